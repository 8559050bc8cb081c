#pragma once
// The catalogue of one line, whatever its kind: an Xtream-Codes panel, an M3U playlist, a
// middleware portal or the broadcaster's media library. Every caller asks a source made by
// CatalogueSources for the active line and never needs to know which kind answers.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CategoryOrderStore;
class Clock;
class HostFailover;
class ProviderRequestCap;
class XtreamSource;

struct ProviderAccountInfo
{
    std::optional<QString> status;
    std::optional<QDateTime> expires;
    bool isTrial = false;
    std::optional<int> activeConnections;
    std::optional<int> maxConnections;
};

class CatalogueSource
{
public:
    virtual ~CatalogueSource() = default;

    // The categories of a section: "live", "vod" or "series".
    virtual QFuture<ProviderResult<QList<Category>>> categories(const QString &section) = 0;
    QFuture<ProviderResult<QList<Category>>> liveCategories() { return categories(QStringLiteral("live")); }
    QFuture<ProviderResult<QList<Category>>> vodCategories() { return categories(QStringLiteral("vod")); }
    QFuture<ProviderResult<QList<Category>>> seriesCategories() { return categories(QStringLiteral("series")); }

    // A list, of one category or (none) of the whole catalogue.
    virtual QFuture<ProviderResult<QList<Channel>>> liveChannels(const std::optional<QString> &categoryId = std::nullopt) = 0;
    virtual QFuture<ProviderResult<QList<Movie>>> movies(const std::optional<QString> &categoryId = std::nullopt) = 0;
    virtual QFuture<ProviderResult<QList<Series>>> series(const std::optional<QString> &categoryId = std::nullopt) = 0;

    // A series' seasons with their episodes.
    virtual QFuture<ProviderResult<SeriesInfo>> seriesInfo(int seriesId) = 0;
    // What the provider tells of one movie beyond its list entry; kinds without such details
    // answer an empty object, the movie as it is and an empty account.
    virtual QFuture<ProviderResult<QJsonObject>> movieInfo(int movieId) = 0;
    virtual QFuture<ProviderResult<Movie>> completeMovie(const Movie &movie) = 0;
    virtual QFuture<ProviderResult<ProviderAccountInfo>> accountInfo() = 0;
};

// A source that reads its catalogue whole (a playlist, a portal's lists, the library's
// pages): one category's list is picked from the whole one, a series' seasons are made from
// its episodes, and there are no movie or account details.
class WholeListSource : public CatalogueSource
{
public:
    QFuture<ProviderResult<QList<Channel>>> liveChannels(const std::optional<QString> &categoryId = std::nullopt) override;
    QFuture<ProviderResult<QList<Movie>>> movies(const std::optional<QString> &categoryId = std::nullopt) override;
    QFuture<ProviderResult<QList<Series>>> series(const std::optional<QString> &categoryId = std::nullopt) override;
    QFuture<ProviderResult<SeriesInfo>> seriesInfo(int seriesId) override;
    QFuture<ProviderResult<QJsonObject>> movieInfo(int movieId) override;
    QFuture<ProviderResult<Movie>> completeMovie(const Movie &movie) override;
    QFuture<ProviderResult<ProviderAccountInfo>> accountInfo() override;

    virtual QFuture<ProviderResult<QList<Episode>>> episodes(int seriesId) = 0;

protected:
    // Every channel of the line (these kinds have no list per live category).
    virtual QFuture<ProviderResult<QList<Channel>>> allChannels() = 0;
    virtual QFuture<ProviderResult<QList<Movie>>> allMovies() = 0;
    virtual QFuture<ProviderResult<QList<Series>>> allSeries() = 0;
};

// The maker of every line's source: the start-up fills in what the sources share (clock,
// host failover, request cap) and hands this to whoever asks a line for its catalogue.
struct CatalogueSources
{
    Clock *clock = nullptr;            // else the system clock
    HostFailover *failover = nullptr;  // none: the connection's server only, no failover
    ProviderRequestCap *cap = nullptr; // none: no request cap (only tests leave it out)
    // Whose hidden categories a whole list leaves out; none: nothing hidden.
    const CategoryOrderStore *categoryOrder = nullptr;
    // Where the release dates that completeMovie finds are recorded; none: not recorded.
    std::function<void(int movieId, const std::optional<QDateTime> &date)> releaseDates = {};

    // The source of the line's kind. An Xtream line whose server is unusable still gets its
    // source; its calls fail.
    std::shared_ptr<CatalogueSource> open(const SourceConnection &connection) const;
    // The Xtream source of a line, for what only Xtream panels offer (short guide, catch-up);
    // deleted through the event loop once the last holder lets it go.
    std::shared_ptr<XtreamSource> openXtream(const SourceConnection &connection) const;
};

// One call on a source of its own, which is let go when the answer is in.
template <typename T, typename Call>
QFuture<ProviderResult<T>> askOnce(std::shared_ptr<CatalogueSource> source, Call call)
{
    auto promise = startedPromise<ProviderResult<T>>();
    QFuture<ProviderResult<T>> asked = call(*source);
    asked.then([promise, source](const ProviderResult<T> &r) mutable {
        source.reset();
        fulfil(promise, r);
    }).onCanceled([promise] { fulfil(promise, ProviderResult<T>()); });
    return promise->future();
}

// "LADEN <what>: <n> Eintraege, <x.y> MB Text, Netz <ms>ms, Zerlegen <ms>ms"
QString catalogueLoadLine(const QString &what, int items, qint64 rawChars, qint64 networkMs, qint64 totalMs);
