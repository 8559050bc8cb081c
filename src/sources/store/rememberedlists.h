#pragma once
// The profile's remembered titles (in progress and on the watch list) loaded through the
// remembered-list cache instead of the provider's whole series list or movie list. A load
// whose wanted ids are all in the cache answers from the file without a request; otherwise
// it fetches the whole list once, keeps the wanted and remembered titles, and rewrites the
// cache with them.
//
// The profile's side (its id and its remembered ids) comes in through Sources, which the
// start-up wires to the profile store.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/rememberedcache.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ChannelStore;

class RememberedLists : public QObject
{
    Q_OBJECT
public:
    using SeriesList = ProviderResult<QList<Series>>;
    using MovieList = ProviderResult<QList<Movie>>;

    struct Sources
    {
        std::function<QString()> profileId;                 // the active profile
        std::function<QList<qint64>()> seriesRemembered;    // its series in progress, then its watch list
        std::function<QList<qint64>()> moviesRemembered;    // its movies to continue, then its watch list
        std::function<SourceConnection()> connection;       // the active line's; rebuilds movie addresses
        std::function<QFuture<SeriesList>()> allSeries;     // else the connection's whole series list
        std::function<QFuture<MovieList>()> allMovies;      // the shared movie list, else the connection's
        CatalogueSources catalogue;                            // for the lists loaded here
    };

    RememberedLists(ChannelStore *store, Sources sources, QObject *parent = nullptr);
    ~RememberedLists() override;

    std::optional<RememberedCache> readRememberedCache(const QString &kind) const;
    QFuture<void> writeRememberedCache(const QString &kind, const RememberedCache &cache) const;

    // Fails only when the whole list is needed and cannot be fetched; nothing is written then.
    QFuture<SeriesList> loadRememberedSeries(const QList<qint64> &wanted);
    QFuture<MovieList> loadMovieBookmarks(const QList<qint64> &wanted);

    // Adds an opened title to an existing cache that lacks it; never creates a file.
    QFuture<void> rememberSeries(const Series &series);
    QFuture<void> rememberMovie(const Movie &movie);

private:
    ChannelStore *m_store;
    Sources m_sources;
};
