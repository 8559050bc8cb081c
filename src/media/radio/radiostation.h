#pragma once
// One radio station of the public directory, in the form the directory delivers it and in the
// form a profile's own list stores it, and the result of the last station check.
#include "core/orderedjson.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Stations without a group are listed under this name; it is never stored in a station.
inline constexpr char kNoGroupName[] = "Ohne Rubrik";
// The group filter value that shows every station; a filter value, never a stored group.
inline constexpr char kAllGroupsFilter[] = "__alle__";
// The group under which a profile's older radio favourites are taken over.
inline constexpr char kFavouritesGroup[] = "Favoriten";

struct RadioStation
{
    QString group;       // the user's group ("Rubrik"); empty for none
    QString stationuuid; // the directory's id; the identity of a station
    QString name;
    QString url;         // the stream address, beginning with "http"
    std::optional<QString> favicon; // never the empty text
    QStringList tags;
    QString country;
    QString language;
    QString codec;
    qint64 bitrate = 0;    // kbit/s; 0 = unknown
    qint64 clickcount = 0; // the directory's play count

    // A station, or none when the value is no object or lacks id, name or an http(s)
    // address. A read key that holds another JSON type is an error: `error` then says which
    // key and the result is none (the caller decides whether that ends its whole reading).
    static std::optional<RadioStation> fromJson(const QJsonValue &value, QString *error = nullptr);
    OrderedJson toJson() const;
    RadioStation withGroup(const QString &newGroup) const;

    bool operator==(const RadioStation &other) const { return stationuuid == other.stationuuid; }
};

// "{bitrate} kbit/s", the codec in capitals and the country, the present ones joined by
// "  ·  "; the empty text when none is present.
QString stationDetailLine(const RadioStation &station);

// Whether an address may go to the player or a probe: http or https with a host. The stored
// form only promises that the text begins with "http", which "httpx:" or "http:/x" also do.
bool isNetworkStreamAddress(const QString &address);

struct RadioFindings
{
    std::optional<QDateTime> checkTime; // when the last check ended; none before the first
    QStringList deadIds;                // ids that did not answer, in probe order
    QMap<QString, qint64> added;        // carried in the file; written empty by every check
    QMap<QString, qint64> gone;         // likewise

    bool isEmpty() const { return !checkTime && deadIds.isEmpty() && added.isEmpty() && gone.isEmpty(); }

    // Never none: a value that is no object gives the empty findings. A key of another JSON
    // type, or a time outside the range of dates, sets `error` and gives the empty findings.
    static RadioFindings fromJson(const QJsonValue &value, QString *error = nullptr);
    OrderedJson toJson() const;
};
