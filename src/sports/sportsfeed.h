#pragma once
// The records of the sports feed on the maker's server and their decoders. The feed is four
// kinds of JSON file under "/sport/": the running matches ("live.json"), the catalogue of
// countries and leagues with the moved selection keys ("filter.json"), one fixture file per
// sport ("fussball.json" …) and the event channels' programme ("dazn.json").
//
// The decoders keep the files' member order (the catalogue's countries and leagues are listed
// in it). A field that holds a value of the wrong type fails the whole file (FeedDecodeError);
// an element that lacks what it needs is only dropped.

#include "core/enums.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A whole file that does not decode by its typing rules.
class FeedDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A list of pairs that keeps the order it was built in, looked up by key.
template <typename V>
struct OrderedList
{
    QList<QPair<QString, V>> items;
    const V *find(const QString &key) const
    {
        for (const auto &item : items) {
            if (item.first == key)
                return &item.second;
        }
        return nullptr;
    }
    bool isEmpty() const { return items.isEmpty(); }
    qsizetype size() const { return items.size(); }
};

struct LiveMatch
{
    std::optional<Sport> sport;
    QString league;
    QString home;
    QString away;
    int goalsHome = 0;
    int goalsAway = 0;
    QString status; // "NS": not started; any other non-empty status: running

    bool isRunning() const { return !status.isEmpty() && status != QLatin1String("NS"); }
    bool operator==(const LiveMatch &) const = default;
};

struct SportLeagueInfo
{
    int count = 0;
    int tier = 9; // lower values are the top tiers
    bool operator==(const SportLeagueInfo &) const = default;
};

struct SportCountry
{
    int count = 0;
    OrderedList<SportLeagueInfo> leagues; // by tier ascending, equal tiers in file order
};

struct SportCatalogue
{
    OrderedList<SportCountry> countries;
    // Country under which other countries' leagues count too -> "{country}|{league}" -> count.
    OrderedList<OrderedList<int>> editions;
};

using SportCatalogues = OrderedList<SportCatalogue>; // keyed by the sport's stored name

struct SportFixture
{
    Sport sport = Sport::football;
    QString competition;
    QString title;
    std::optional<QString> home;
    std::optional<QString> away;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QStringList channels; // broadcaster names, lower case
    QString country;
    QString league;
    int tier = 9;
    QString edition; // a second country under which the fixture counts for a selection
    bool allDay = false;
};

struct SportBroadcast
{
    QString title;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString sport;
    QString competition;
};

// A profile's league selection: country -> leagues, an empty list meaning all of them.
using SportSelection = QMap<QString, QStringList>;

struct SportKeyMoves
{
    QMap<QString, QStringList> moves; // old key -> new keys
    QSet<QString> knownKeys;          // "{country}|" and "{country}|{league}" of the catalogue

    // The selection brought up to date, or none when nothing changes.
    std::optional<SportSelection> apply(const SportSelection &selection) const;
};

// "{A: [x, y], B: []}": a selection as the log writes it.
QString selectionText(const SportSelection &selection);

// The decoders of whole bodies. Each answers none when the body is not an object or lacks
// the list (or object) it is read from, and throws FeedDecodeError under the typing rules.
namespace SportsFeed {
std::optional<QList<LiveMatch>> decodeLive(const QByteArray &body);
std::optional<QList<SportFixture>> decodeFixtures(const QByteArray &body);
std::optional<QList<SportBroadcast>> decodeEventProgramme(const QByteArray &body);
// The catalogue and, when the file has any, the key moves.
struct CatalogueFile
{
    std::optional<SportCatalogues> catalogue;
    std::optional<SportKeyMoves> keyMoves;
};
CatalogueFile decodeCatalogue(const QByteArray &body);
} // namespace SportsFeed
