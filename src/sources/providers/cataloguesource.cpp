/*
 * Supplies the defaults shared by every whole-list source and the factory that picks a line's
 * source by its kind. WholeListSource answers a per-category request by fetching its whole list
 * and passing it through a category filter inside mapResult. It builds a series' seasons by
 * grouping that series' episodes, and it answers movie details, completion and account info with
 * ready futures that carry empty or unchanged values. CatalogueSources::open switches on the
 * connection's kind and hands Xtream lines to openXtream. catalogueLoadLine formats the timing
 * line that is logged after a catalogue load.
 */
#include "sources/providers/cataloguesource.h"

#include "sources/providers/ardlibrary.h"
#include "sources/providers/m3usource.h"
#include "sources/providers/stalkerclient.h"
#include "sources/providers/xtreamdecoders.h"
#include "sources/providers/xtreamsource.h"

namespace {

// The value of a successful result changed by `change`; a failure passes as it is.
template <typename T, typename In, typename F>
QFuture<ProviderResult<T>> mapResult(QFuture<ProviderResult<In>> in, F change)
{
    // The promise is started first so its future can be returned at once; a failed input keeps its
    // error and never reaches `change`.
    auto promise = startedPromise<ProviderResult<T>>();
    in.then([promise, change](const ProviderResult<In> &r) {
          fulfil(promise, r.ok() ? ProviderResult<T>::success(change(r.value)) : ProviderResult<T>::failure(r.error));
      }).onCanceled([promise] { fulfil(promise, ProviderResult<T>()); });
    return promise->future();
}

} // namespace

QFuture<ProviderResult<QList<Channel>>> WholeListSource::liveChannels(const std::optional<QString> &categoryId)
{
    Q_UNUSED(categoryId);
    // The category is ignored, so every call yields the line's whole channel list.
    return allChannels();
}

QFuture<ProviderResult<QList<Movie>>> WholeListSource::movies(const std::optional<QString> &categoryId)
{
    return mapResult<QList<Movie>>(allMovies(), [categoryId](const QList<Movie> &all) {
        return filterMoviesByCategory(all, categoryId);
    });
}

QFuture<ProviderResult<QList<Series>>> WholeListSource::series(const std::optional<QString> &categoryId)
{
    return mapResult<QList<Series>>(allSeries(), [categoryId](const QList<Series> &all) {
        return filterSeriesByCategory(all, categoryId);
    });
}

QFuture<ProviderResult<SeriesInfo>> WholeListSource::seriesInfo(int seriesId)
{
    // Episodes are grouped by season number in list order; seasons 2, 1, 2 give season 1 with one
    // episode and season 2 with two, kept in their original order, while QMap sorts the season
    // keys.
    return mapResult<SeriesInfo>(episodes(seriesId), [](const QList<Episode> &episodes) {
        SeriesInfo info;
        for (const Episode &e : episodes)
            info.seasons[e.season].append(e);
        return info;
    });
}

QFuture<ProviderResult<QJsonObject>> WholeListSource::movieInfo(int movieId)
{
    Q_UNUSED(movieId);
    return readyFuture(ProviderResult<QJsonObject>::success(QJsonObject()));
}

QFuture<ProviderResult<Movie>> WholeListSource::completeMovie(const Movie &movie)
{
    return readyFuture(ProviderResult<Movie>::success(movie));
}

QFuture<ProviderResult<ProviderAccountInfo>> WholeListSource::accountInfo()
{
    return readyFuture(ProviderResult<ProviderAccountInfo>::success(ProviderAccountInfo()));
}

QString catalogueLoadLine(const QString &what, int items, qint64 rawChars, qint64 networkMs, qint64 totalMs)
{
    // Characters are divided by 1048576 and shown with one decimal, so 3,145,728 characters read
    // "3.0"; the parsing time is the total minus the network time.
    return QStringLiteral("LADEN %1: %2 Eintraege, %3 MB Text, Netz %4ms, Zerlegen %5ms")
        .arg(what)
        .arg(items)
        .arg(QString::number(double(rawChars) / 1048576.0, 'f', 1))
        .arg(networkMs)
        .arg(totalMs - networkMs);
}

std::shared_ptr<CatalogueSource> CatalogueSources::open(const SourceConnection &connection) const
{
    switch (connection.kind) {
    case SourceKind::ard:
        return ArdLibrarySource::create(clock);
    case SourceKind::stalker:
        return PortalSource::create(connection);
    case SourceKind::m3u:
        return M3uSource::create(connection, clock);
    case SourceKind::xtream:
        // Xtream leaves the switch by break, so it reaches the Xtream opener below, as does any
        // kind value not listed in the switch.
        break;
    }
    return openXtream(connection);
}

std::shared_ptr<XtreamSource> CatalogueSources::openXtream(const SourceConnection &connection) const
{
    // The deleter calls deleteLater instead of delete, so the source is destroyed through the
    // event loop after its last holder lets it go.
    return std::shared_ptr<XtreamSource>(new XtreamSource(connection, *this), [](XtreamSource *s) { s->deleteLater(); });
}
