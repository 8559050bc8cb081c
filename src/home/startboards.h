#pragma once
// What the start page shows of the catalogue: the boards of new arrivals with their cache
// file in the line's folder, the encoding of one board, and the continue-watching
// candidates. The computation itself runs over the lists the shared caches load.

#include "profiles/profile.h"
#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"

#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ChannelStore;
class Clock;
class FilmFacts;
class NewItemsStore;

// One board: a movie or a series.
struct FeedItem
{
    std::optional<Movie> movie;
    std::optional<Series> series;

    bool isSeries() const { return series.has_value(); }
    // "v<id>" for a movie, "s<id>" for a series.
    QString key() const;
    int id() const;
    QString title() const;
    QString cover() const;
    std::optional<QString> plot() const;

    // One entry of the cache's "tafeln"; every key is written, absent values as null.
    QJsonObject toMap() const;
    // None when the map does not decode; a movie's address is rebuilt for `connection`.
    static std::optional<FeedItem> fromMap(const QJsonObject &map, const SourceConnection &connection);
};

// The extension a board keeps of its movie's address: the text after the last "." when it
// is a plain file extension, else "mp4".
QString boardExtension(const QString &url);

// The profile's window of new arrivals: startH clamped to 1..2160 hours.
qint64 newArrivalsWindowMs(const Profile &profile);
// t is at least 1 and lies at most the window before now.
bool isRecentWithin(qint64 t, qint64 nowMs, qint64 windowMs);
// "24|true|true|||false|12" for the defaults.
QString boardFingerprint(const Profile &profile);

namespace BoardCache {
struct Content
{
    qint64 standMs = 0;
    QJsonArray maps;
};
// "<line folder>/tafeln_<profile id>.json"; none for a line without a folder.
std::optional<QString> file(ChannelStore &store, const QString &profileId);
// None for a missing or unreadable file, a wrong fingerprint or a value of the wrong type.
std::optional<Content> read(ChannelStore &store, const QString &profileId, const QString &fingerprint);
// Failures are swallowed; the future completes either way.
QFuture<void> write(ChannelStore &store, const QString &profileId, const QString &fingerprint,
                    const QJsonArray &maps, qint64 nowMs);
} // namespace BoardCache

// The one kids rule the start page applies to movies and series alike: the provider's
// adult flag and adult titles, the allowed and adult categories, and a known age rating
// within the limit. Everything passes for a profile that is not a kids profile.
struct KidsScope
{
    Profile profile;
    QHash<QString, Category> vodCategories;    // by id
    QHash<QString, Category> seriesCategories; // by id
    const FilmFacts *facts = nullptr;
    bool movieAllowed(const Movie &movie) const;
    bool seriesAllowed(const Series &series) const;
};

// Walks the lists in steps, so that a background run can pause between them.
class BoardWalk
{
public:
    static constexpr int kMaxBoards = 8;
    BoardWalk(KidsScope scope, QList<Movie> movies, QList<Series> series, const NewItemsStore &newItems,
              qint64 nowMs);
    // Looks at up to `count` more items; false once every item was seen.
    bool step(int count);
    // The newest boards, at most kMaxBoards.
    QList<FeedItem> result() const;

private:
    struct Kept
    {
        qint64 time;
        FeedItem item;
    };
    KidsScope m_scope;
    QList<Movie> m_movies;
    QList<Series> m_series;
    const NewItemsStore &m_newItems;
    qint64 m_now;
    qint64 m_window;
    qsizetype m_next = 0;
    QList<Kept> m_kept;
};

// A continue-watching candidate.
struct ContinueItem
{
    bool isSeries = false;
    qint64 id = 0;
    qint64 positionMs = 0;
    int season = 0;
    int episode = 0;
    qint64 at = 0;
    bool operator==(const ContinueItem &) const = default;
};

struct SeriesProgress;
struct ResumePoint;
// Newest first; equal times: the same kind by id ascending, else the series first.
QList<ContinueItem> continueCandidates(const QList<QPair<qint64, SeriesProgress>> &series,
                                       const QList<QPair<qint64, ResumePoint>> &movies);

// "<m> min", "<h> h", "<h> h <m> min"; empty for none or 0.
QString runTimeText(std::optional<int> seconds);
// The rating with one decimal and a comma: "7,5".
QString ratingText(double rating);

// What the classic page's header calls the line.
struct HeaderTitleInputs
{
    QString brandName;
    bool rebranded = false;
    QString lineName;        // the active line's name
    QString serverDisplay;   // the address as the line shows it
    QString serverAddress;
    QString userName;
};
// The brand when rebranded, else the line's name, else the shown address when it differs
// from the address, else the address without scheme and port. Never the user name: the
// header is seen by everyone in the room.
QString startHeaderTitle(const HeaderTitleInputs &in);

// "Resume: <title> · S01E04 from 23:10".
QString continueLabelText(const QString &title, bool isSeries, int season, int episode, qint64 positionMs);

// The new arrivals of the tiles and cinema pages.
struct NewArrivals
{
    static constexpr int kMax = 20;
    QList<Movie> movies; // newest first
    QList<Series> series;
    int movieTotal = 0;
    int seriesTotal = 0;
};
// Movies and series that pass the kids rule count into the totals; those with a cover that
// came in within the window are the arrivals. Without new series, the most recently
// changed ones stand in. `series` none: the series list failed, none of them counts.
NewArrivals arrivalsOf(const KidsScope &scope, const QList<Movie> &movies, const std::optional<QList<Series>> &series,
                       const NewItemsStore &newItems, qint64 nowMs);
