#pragma once
// One entry of a channel's programme guide, and the one request that brings guide data from a
// provider: the Xtream short EPG. Guide data exists only for Xtream lines; for every other
// kind a lookup answers an empty list without a request.

#include "sources/providers/providerresult.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class Clock;
class XtreamSource;

struct Programme
{
    QString title;      // "—" when the provider gives none
    qint64 startMs = 0; // ms since the epoch
    qint64 endMs = 0;   // the provider's stop time
    std::optional<QString> description; // line breaks as real line breaks

    QDateTime start() const { return QDateTime::fromMSecsSinceEpoch(startMs); }
    QDateTime end() const { return QDateTime::fromMSecsSinceEpoch(endMs); }
    // Start inclusive, end exclusive.
    bool isRunningAt(qint64 nowMs) const { return nowMs >= startMs && nowMs < endMs; }
    bool operator==(const Programme &) const = default;
};

inline constexpr const char *kProgrammeWithoutTitle = "—";

// The running test for list searches (the first running entry of a list).
bool isProgrammeRunningNow(const Programme &programme, const Clock &clock);
// Local hour and minute, two digits each: "07:05". Every programme time shown uses it.
QString formatClockTime(const QDateTime &time);

// Providers send guide texts in base64 (standard or URL-safe alphabet) or plain: the decoded
// UTF-8 text, else the text as it came; none for an absent or empty text.
std::optional<QString> decodeBase64Text(const QString &text);

// One entry of "epg_listings". None (and no error) when a time stamp is missing or unreadable;
// none with `error` set when the entry cannot be read at all (a title or description that is
// not text, a time outside the representable range), which fails the whole listing.
std::optional<Programme> programmeFromXtream(const QJsonObject &entry, QString *error);

// A get_short_epg reply: the entries of its "epg_listings" in their order; any other shape
// gives an empty list. A body that is not JSON or an entry that is not an object fails it.
ProviderResult<QList<Programme>> decodeShortEpg(const QByteArray &body);

// The short EPG of one stream through the client's request path, on the request cap's guide
// budget; the reply is decoded off the UI thread. Lines of other kinds answer an empty list
// without a request.
QFuture<ProviderResult<QList<Programme>>> fetchShortEpg(XtreamSource &client, int streamId, int limit);
