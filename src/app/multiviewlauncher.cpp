/*
 * Backs multiview with the global search and the navigator. SearchMultiviewCatalogue turns search
 * results into picker rows, loads a series' episodes from the active line and reads resume points
 * from the profile history. MultiviewLauncher shows at most one multiview screen and one picker at
 * a time. Each is created per request, registered as its page's property and shown, and it is
 * popped only while it is still on top and current.
 */
#include "app/multiviewlauncher.h"

#include "app/approot.h"
#include "metadata/search/searchcatalogue.h"
#include "core/futures.h"
#include "profiles/history.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/lines/activeline.h"

#include <algorithm>

namespace {
constexpr const char *kPageUrl = "qrc:/qt/qml/Telvar/Live/screens/qml/MultiviewPage.qml";
constexpr const char *kPickerUrl = "qrc:/qt/qml/Telvar/Live/screens/qml/MultiviewPicker.qml";

// Values outside the three cases fall back to the live area.
SearchArea searchAreaOf(PickerArea area)
{
    switch (area) {
    case PickerArea::live: return SearchArea::live;
    case PickerArea::vod: return SearchArea::vod;
    case PickerArea::series: return SearchArea::series;
    }
    return SearchArea::live;
}

// The search's hits as the picker's rows; anything but a channel, movie or series is left out.
QList<PickerHit> pickerHits(const QList<SearchResult> &results)
{
    QList<PickerHit> hits;
    for (const SearchResult &r : results) {
        const QString subtitle = r.subtitle.value_or(QString());
        if (const auto *ch = std::get_if<Channel>(&r.item))
            hits << PickerHit{PickerArea::live, ch->id, ch->name, subtitle, ch->url, std::nullopt};
        else if (const auto *m = std::get_if<Movie>(&r.item))
            hits << PickerHit{PickerArea::vod, m->id, m->name, subtitle, m->url, m->year};
        else if (const auto *se = std::get_if<Series>(&r.item))
            hits << PickerHit{PickerArea::series, se->id, se->name, subtitle, QString(), se->year};
    }
    return hits;
}
} // namespace

SearchMultiviewCatalogue::SearchMultiviewCatalogue(SearchCatalogue &search, ActiveLine &line, CatalogueSources sources,
                                                   ProfileServices &profiles, QObject *parent)
    : QObject(parent), m_search(search), m_line(line), m_sources(std::move(sources)), m_profiles(profiles)
{
}

QFuture<QList<PickerHit>> SearchMultiviewCatalogue::allLive()
{
    auto promise = startedPromise<QList<PickerHit>>();
    whenFinished(m_search.allLive(), this,
                 [promise](const QList<SearchResult> &results) { fulfil(promise, pickerHits(results)); });
    return promise->future();
}

// The live area goes through allLive; the others go through the search's browse for the matching
// area.
QFuture<QList<PickerHit>> SearchMultiviewCatalogue::browse(PickerArea area)
{
    if (area == PickerArea::live)
        return allLive();
    auto promise = startedPromise<QList<PickerHit>>();
    whenFinished(m_search.browse(searchAreaOf(area)), this,
                 [promise](const QList<SearchResult> &results) { fulfil(promise, pickerHits(results)); });
    return promise->future();
}

QFuture<QList<PickerHit>> SearchMultiviewCatalogue::search(PickerArea area, const QString &text)
{
    auto promise = startedPromise<QList<PickerHit>>();
    // A failed area, or one a newer query overtook, lists nothing.
    whenFinished(m_search.search(searchAreaOf(area), text), this,
                 [promise](const SearchAnswer &a) { fulfil(promise, a.ok() ? pickerHits(a.hits) : QList<PickerHit>{}); });
    return promise->future();
}

QFuture<QList<Episode>> SearchMultiviewCatalogue::episodes(int seriesId)
{
    // The source is opened for the active line's connection at call time and held by the callback
    // until the answer comes.
    const std::shared_ptr<CatalogueSource> source = m_sources.open(m_line.connection());
    auto promise = startedPromise<QList<Episode>>();
    whenFinished(source->seriesInfo(seriesId), this, [source, promise](const ProviderResult<SeriesInfo> &r) {
        // A failed answer gives an empty list. Otherwise the seasons' episodes are joined in
        // ascending season key order, so keys 1 then 2 put season 1's episodes first.
        QList<Episode> all;
        if (r.ok())
            for (auto it = r.value.seasons.cbegin(); it != r.value.seasons.cend(); ++it) // QMap: ascending
                all << it.value();
        fulfil(promise, all);
    });
    return promise->future();
}

std::optional<qint64> SearchMultiviewCatalogue::movieResumeMs(const PickerHit &movie)
{
    const auto point = m_profiles.history().movieResume(movie.id, movie.title, movie.year);
    // There is no resume point when the movie has no history, when its entry is deleted or when it
    // counts as done.
    if (!point || point->del || isDone(*point))
        return std::nullopt;
    return point->pos;
}

std::optional<PickerSeriesProgress> SearchMultiviewCatalogue::seriesProgress(const PickerHit &series)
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

bool MultiviewLauncher::multiviewAvailable() const
{
    // Available only with a navigator stack and no multiview screen already open.
    return m_s.navigator.hasStack() && !m_current;
}

void MultiviewLauncher::openMultiviewWith(const MultiviewSource &source, bool replacingPage)
{
    openMultiview({source}, replacingPage);
}

void MultiviewLauncher::openMultiview(const QList<MultiviewSource> &sources, bool replacingPage)
{
    // A second open while a screen is current is ignored.
    if (!m_s.navigator.hasStack() || m_current)
        return;
    MultiviewServices services{m_s.settings, m_s.clock, m_s.players, *this, m_s.failover, m_s.lifecycle,
                               m_s.windowGuard};
    auto *screen = new MultiviewScreen(services, sources, this);
    // Pops only when the multiview page is on top and this screen is still current, so a late
    // request never pops another page.
    connect(screen, &MultiviewScreen::leaveRequested, this, [this, screen] {
        if (m_s.navigator.currentPageName() == QLatin1String(kPage) && m_current == screen)
            m_s.navigator.pop();
    });
    // After closed the screen is deleted through a queued call rather than from inside the
    // emission.
    connect(screen, &MultiviewScreen::closed, screen, &QObject::deleteLater, Qt::QueuedConnection);
    // Registered again, now with this screen as the page's "screen" property.
    m_s.navigator.registerPage(QString::fromLatin1(kPage), QUrl(QString::fromLatin1(kPageUrl)),
                               {{QStringLiteral("screen"), QVariant::fromValue<QObject *>(screen)}});
    const bool shown = replacingPage ? m_s.navigator.replaceTop(QString::fromLatin1(kPage))
                                     : m_s.navigator.push(QString::fromLatin1(kPage));
    // A refused page deletes the screen and leaves m_current unchanged, so a later call may try
    // again.
    if (!shown) {
        screen->deleteLater();
        return;
    }
    m_current = screen;
    // The screen is opened only after its page is shown and it has become current.
    screen->open();
}

QFuture<std::optional<MultiviewSource>> MultiviewLauncher::chooseContent()
{
    auto promise = startedPromise<std::optional<MultiviewSource>>();
    // If a picker is already open or there is no navigator stack, the call resolves at once with
    // no content.
    if (m_picker || !m_s.navigator.hasStack()) {
        fulfil(promise, std::optional<MultiviewSource>{});
        return promise->future();
    }
    auto *picker = new MultiviewPicker(m_s.catalogue, m_s.clock, this);
    m_picker = picker;
    connect(picker, &MultiviewPicker::closeRequested, this, [this, picker] {
        // As with the screen's leave, the page is popped only while the picker page is on top and
        // this picker is current.
        if (m_s.navigator.currentPageName() == QLatin1String(kPickerPage) && m_picker == picker)
            m_s.navigator.pop();
    });
    m_s.navigator.registerPage(QString::fromLatin1(kPickerPage), QUrl(QString::fromLatin1(kPickerUrl)),
                               {{QStringLiteral("picker"), QVariant::fromValue<QObject *>(picker)}});
    // The navigator's own result is ignored and the picker's result becomes the answer. The
    // callback, bound to the picker, then deletes it later.
    whenFinished(m_s.navigator.pushForResult(QString::fromLatin1(kPickerPage)), picker,
                 [promise, picker](const QVariant &) {
                     fulfil(promise, picker->result());
                     picker->deleteLater();
                 });
    return promise->future();
}
