#include "app/multiviewlauncher.h"

#include "app/approot.h"
#include "core/futures.h"
#include "profiles/history.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/lines/activeline.h"
#include "sources/store/movielistcache.h"

#include <algorithm>

namespace {
constexpr const char *kPageUrl = "qrc:/qt/qml/Telvar/Live/screens/qml/MultiviewPage.qml";
constexpr const char *kPickerUrl = "qrc:/qt/qml/Telvar/Live/screens/qml/MultiviewPicker.qml";

bool matches(const QString &title, const QString &text)
{
    return text.isEmpty() || title.contains(text, Qt::CaseInsensitive);
}

// One provider call on a source of its own that lives until the answer is in.
template <typename T, typename Call, typename Pick>
QFuture<QList<PickerHit>> fromProvider(const SourceConnection &connection, const CatalogueSources &sources, Call call,
                                       Pick pick)
{
    return askOnce<T>(sources.open(connection), call).then([pick](const ProviderResult<T> &r) {
        return r.ok() ? pick(r.value) : QList<PickerHit>{};
    });
}
} // namespace

LineMultiviewCatalogue::LineMultiviewCatalogue(ActiveLine &line, CatalogueSources sources, MovieListCache &movies,
                                               ProfileServices &profiles, QObject *parent)
    : QObject(parent), m_line(line), m_sources(std::move(sources)), m_movies(movies), m_profiles(profiles)
{
}

QFuture<QList<PickerHit>> LineMultiviewCatalogue::liveMatching(const QString &text)
{
    return fromProvider<QList<Channel>>(
        m_line.connection(), m_sources, [](CatalogueSource &c) { return c.liveChannels(); },
        [text](const QList<Channel> &channels) {
            QList<PickerHit> hits;
            for (const Channel &ch : channels)
                if (matches(ch.name, text))
                    hits << PickerHit{PickerArea::live, ch.id, ch.name, QString(), ch.url, std::nullopt};
            return hits;
        });
}

QFuture<QList<PickerHit>> LineMultiviewCatalogue::moviesMatching(const QString &text)
{
    auto promise = startedPromise<QList<PickerHit>>();
    whenFinished(m_movies.movies(), this, [promise, text](const MovieListCache::MovieList &r) {
        QList<PickerHit> hits;
        if (r.ok())
            for (const Movie &m : r.value)
                if (matches(m.name, text))
                    hits << PickerHit{PickerArea::vod, m.id, m.name, QString(), m.url, m.year};
        fulfil(promise, hits);
    });
    return promise->future();
}

QFuture<QList<PickerHit>> LineMultiviewCatalogue::seriesMatching(const QString &text)
{
    return fromProvider<QList<Series>>(
        m_line.connection(), m_sources, [](CatalogueSource &c) { return c.series(); },
        [text](const QList<Series> &list) {
            QList<PickerHit> hits;
            for (const Series &s : list)
                if (matches(s.name, text))
                    hits << PickerHit{PickerArea::series, s.id, s.name, QString(), QString(), s.year};
            return hits;
        });
}

QFuture<QList<PickerHit>> LineMultiviewCatalogue::allLive()
{
    return liveMatching(QString());
}

QFuture<QList<PickerHit>> LineMultiviewCatalogue::browse(PickerArea area)
{
    if (area == PickerArea::series) {
        // The series in progress, most recently watched first.
        QList<QPair<qint64, SeriesProgress>> items = m_profiles.history().seriesInProgress().items();
        items.removeIf([](const auto &i) { return i.second.del; });
        std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.second.at > b.second.at; });
        QList<PickerHit> hits;
        for (const auto &i : items)
            hits << PickerHit{PickerArea::series, int(i.first), i.second.title, QString(), QString(), std::nullopt};
        return readyFuture(hits);
    }
    if (area != PickerArea::vod)
        return allLive();
    // The movies in progress, newest first, with their addresses from the movie list.
    QList<QPair<qint64, ResumePoint>> items = m_profiles.history().continueWatchingMovies().items();
    items.removeIf([](const auto &i) { return i.second.del || isDone(i.second); });
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.second.at > b.second.at; });
    auto promise = startedPromise<QList<PickerHit>>();
    whenFinished(m_movies.movies(), this, [promise, items](const MovieListCache::MovieList &r) {
        QHash<qint64, Movie> byId;
        if (r.ok())
            for (const Movie &m : r.value)
                byId.insert(m.id, m);
        QList<PickerHit> hits;
        for (const auto &i : items)
            if (const auto it = byId.constFind(i.first); it != byId.constEnd())
                hits << PickerHit{PickerArea::vod, it->id, it->name, QString(), it->url, it->year};
        fulfil(promise, hits);
    });
    return promise->future();
}

QFuture<QList<PickerHit>> LineMultiviewCatalogue::search(PickerArea area, const QString &text)
{
    switch (area) {
    case PickerArea::live: return liveMatching(text);
    case PickerArea::vod: return moviesMatching(text);
    case PickerArea::series: return seriesMatching(text);
    }
    return readyFuture(QList<PickerHit>{});
}

QFuture<QList<Episode>> LineMultiviewCatalogue::episodes(int seriesId)
{
    const std::shared_ptr<CatalogueSource> source = m_sources.open(m_line.connection());
    auto promise = startedPromise<QList<Episode>>();
    whenFinished(source->seriesInfo(seriesId), this, [source, promise](const ProviderResult<SeriesInfo> &r) {
        QList<Episode> all;
        if (r.ok())
            for (auto it = r.value.seasons.cbegin(); it != r.value.seasons.cend(); ++it) // QMap: ascending
                all << it.value();
        fulfil(promise, all);
    });
    return promise->future();
}

std::optional<qint64> LineMultiviewCatalogue::movieResumeMs(const PickerHit &movie)
{
    const auto point = m_profiles.history().movieResume(movie.id, movie.title, movie.year);
    if (!point || point->del || isDone(*point))
        return std::nullopt;
    return point->pos;
}

std::optional<PickerSeriesProgress> LineMultiviewCatalogue::seriesProgress(const PickerHit &series)
{
    const auto progress = m_profiles.history().seriesProgress(series.id, series.title, series.year);
    if (!progress || progress->del)
        return std::nullopt;
    return PickerSeriesProgress{progress->episodeId, progress->pos};
}

MultiviewLauncher::MultiviewLauncher(Services services, QObject *parent) : QObject(parent), m_s(services)
{
    // The page exists in this build; each opening hands it its own screen.
    m_s.navigator.registerPage(QString::fromLatin1(kPage), QUrl(QString::fromLatin1(kPageUrl)));
}

void MultiviewLauncher::openMultiview(const QList<MultiviewSource> &sources)
{
    if (!m_s.navigator.hasStack() || m_current)
        return;
    MultiviewServices services{m_s.settings, m_s.clock, m_s.players, *this, m_s.failover, m_s.lifecycle,
                               m_s.windowGuard};
    auto *screen = new MultiviewScreen(services, sources, this);
    connect(screen, &MultiviewScreen::leaveRequested, this, [this, screen] {
        if (m_s.navigator.currentPageName() == QLatin1String(kPage) && m_current == screen)
            m_s.navigator.pop();
    });
    connect(screen, &MultiviewScreen::closed, screen, &QObject::deleteLater, Qt::QueuedConnection);
    m_s.navigator.registerPage(QString::fromLatin1(kPage), QUrl(QString::fromLatin1(kPageUrl)),
                               {{QStringLiteral("screen"), QVariant::fromValue<QObject *>(screen)}});
    if (!m_s.navigator.push(QString::fromLatin1(kPage))) {
        screen->deleteLater();
        return;
    }
    m_current = screen;
    screen->open();
}

QFuture<std::optional<MultiviewSource>> MultiviewLauncher::chooseContent()
{
    auto promise = startedPromise<std::optional<MultiviewSource>>();
    if (m_picker || !m_s.navigator.hasStack()) {
        fulfil(promise, std::optional<MultiviewSource>{});
        return promise->future();
    }
    auto *picker = new MultiviewPicker(m_s.catalogue, m_s.clock, this);
    m_picker = picker;
    connect(picker, &MultiviewPicker::closeRequested, this, [this, picker] {
        if (m_s.navigator.currentPageName() == QLatin1String(kPickerPage) && m_picker == picker)
            m_s.navigator.pop();
    });
    m_s.navigator.registerPage(QString::fromLatin1(kPickerPage), QUrl(QString::fromLatin1(kPickerUrl)),
                               {{QStringLiteral("picker"), QVariant::fromValue<QObject *>(picker)}});
    whenFinished(m_s.navigator.pushForResult(QString::fromLatin1(kPickerPage)), picker,
                 [promise, picker](const QVariant &) {
                     fulfil(promise, picker->result());
                     picker->deleteLater();
                 });
    return promise->future();
}
