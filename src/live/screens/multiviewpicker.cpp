/*
 * Holds the search text, the chosen area and the current result lists, and turns each change into
 * a catalogue request. setText restarts a single-shot debounce timer, while submit and setArea
 * search at once. Every request takes a new m_generation, so an answer that arrives after a newer
 * request, or after close, is dropped. pick returns a source map for a channel or a movie; for a
 * series it loads the episodes and progress that pickEpisode and back then work on. finish turns
 * the chosen QVariant back into a MultiviewSource once and asks the page to close.
 */
#include "live/screens/multiviewpicker.h"

#include "core/clock.h"
#include "core/futures.h"
#include "l10n/l.h"

#include <QPointer>
#include <QVariantMap>

MultiviewPicker::MultiviewPicker(MultiviewPickerCatalogue &catalogue, Clock &clock, QObject *parent)
    : QObject(parent), m_catalogue(catalogue), m_clock(clock)
{
}

MultiviewPicker::~MultiviewPicker()
{
    // Marks the page unmounted and deletes the debounce timer, so neither a pending search nor a
    // late catalogue answer acts on this object.
    close();
}

void MultiviewPicker::open()
{
    m_mounted = true;
    runSearch();
}

void MultiviewPicker::close()
{
    // Once m_mounted is cleared, runSearch and every pending completion lambda return early.
    m_mounted = false;
    delete m_debounce;
    m_debounce = nullptr;
}

void MultiviewPicker::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The timer is created on the first edit and reused for later ones; its timeout runs the
    // search for whatever m_text holds by then.
    if (!m_debounce) {
        m_debounce = m_clock.createTimer(this);
        m_debounce->setSingleShot(true);
        connect(m_debounce, &ClockTimer::timeout, this, &MultiviewPicker::runSearch);
    }
    m_debounce->start(kDebounceMs);
}

void MultiviewPicker::submit()
{
    // The pending debounced search is stopped so the immediate search is not followed by a second,
    // identical one.
    if (m_debounce)
        m_debounce->stop();
    runSearch();
}

void MultiviewPicker::setArea(int area)
{
    // QML passes a raw int. Values outside the enum (0 to 2 for live, vod, series) and the current
    // area are ignored.
    if (area < 0 || area > int(PickerArea::series) || area == int(m_area))
        return;
    m_area = PickerArea(area);
    // Changing the area drops any open series and the old hits, so nothing stale shows until the
    // new answer comes.
    m_series.reset();
    m_progress.reset();
    m_hits.clear();
    emit changed();
    runSearch();
}

void MultiviewPicker::runSearch()
{
    if (!m_mounted)
        return;
    // Each search takes a new generation. The completion compares it, so if run 4 finishes after
    // run 5 has started, run 4's answer is discarded.
    const int run = ++m_generation;
    const QString text = m_text.trimmed();
    m_loading = true;
    emit changed();
    // Fewer than two trimmed characters means browsing. For example, "a " trims to "a" and
    // browses: all channels for live, the items in progress for vod and series.
    const bool browsing = text.size() < 2;
    QFuture<QList<PickerHit>> list;
    if (browsing)
        list = m_area == PickerArea::live ? m_catalogue.allLive() : m_catalogue.browse(m_area);
    else
        list = m_catalogue.search(m_area, text);
    // The area is captured now because m_area can change before the future finishes.
    const PickerArea area = m_area;
    whenFinished(list, this, [this, run, browsing, area](const QList<PickerHit> &hits) {
        if (!m_mounted || run != m_generation)
            return;
        m_loading = false;
        m_hits = hits;
        // The continue heading shows only over the browse lists of movies and series, never over
        // the live list or search results.
        m_continueHeading = browsing && area != PickerArea::live;
        emit changed();
    });
}

QVariant MultiviewPicker::pick(int row)
{
    // An out-of-range row returns a null QVariant, which fromVariant reads as no source.
    if (row < 0 || row >= m_hits.size())
        return {};
    const PickerHit hit = m_hits.at(row);
    switch (hit.area) {
    case PickerArea::live:
        return toVariant({MultiviewKind::live, hit.title, hit.url, std::nullopt});
    case PickerArea::vod:
        // A movie carries the catalogue's resume position, so the tile starts where the profile
        // stopped.
        return toVariant({MultiviewKind::film, hit.title, hit.url, m_catalogue.movieResumeMs(hit)});
    case PickerArea::series:
        break;
    }
    // A series opens its episode list instead of closing the page. The new generation also cancels
    // the effect of any search still in flight.
    const int run = ++m_generation;
    m_series = hit;
    m_episodes.clear();
    m_loading = true;
    // Progress is read at once, while the episodes arrive later through the future.
    m_progress = m_catalogue.seriesProgress(hit);
    emit changed();
    whenFinished(m_catalogue.episodes(hit.id), this, [this, run](const QList<Episode> &episodes) {
        if (!m_mounted || run != m_generation)
            return;
        m_loading = false;
        m_episodes = episodes;
        emit changed();
    });
    return {};
}

QVariant MultiviewPicker::pickEpisode(int row)
{
    // An open series is required, and m_series also supplies the title built below.
    if (!m_series || row < 0 || row >= m_episodes.size())
        return {};
    const Episode &e = m_episodes.at(row);
    std::optional<qint64> start;
    // Only the episode named by the series progress gets a start position; every other episode
    // opens without startMs.
    if (m_progress && m_progress->episodeId == e.id)
        start = m_progress->positionMs;
    // For example, series "X", season 2, episode 5 gives "X · S2 E5".
    const QString title = m_series->title + QStringLiteral(" · S") + QString::number(e.season) + QStringLiteral(" E")
                          + QString::number(e.number);
    return toVariant({MultiviewKind::episode, title, e.url, start});
}

bool MultiviewPicker::back()
{
    // Returns false when no series is open, so the caller closes the page itself.
    if (!m_series)
        return false;
    ++m_generation; // an episode load still under way is no longer wanted
    m_series.reset();
    m_progress.reset();
    m_episodes.clear();
    m_loading = false;
    emit changed();
    return true;
}

void MultiviewPicker::finish(const QVariant &source)
{
    // Only the first call counts, so a second finish cannot overwrite the result or emit
    // closeRequested twice.
    if (m_finished)
        return;
    m_finished = true;
    // A null variant, or a map without a url, leaves the result empty; that is how Back closes the
    // page without a source.
    m_result = fromVariant(source);
    close();
    emit closeRequested();
}

QString MultiviewPicker::title() const
{
    return m_series ? m_series->title : L::current()->multiviewChooseContent();
}

QVariantList MultiviewPicker::rows() const
{
    QVariantList out;
    for (const PickerHit &hit : m_hits)
        out << QVariantMap{{QStringLiteral("title"), hit.title},
                           {QStringLiteral("subtitle"), hit.subtitle},
                           {QStringLiteral("area"), int(hit.area)}};
    return out;
}

QVariantList MultiviewPicker::episodeRows() const
{
    QVariantList out;
    // Computed once, so only the first episode that matches the progress is marked as the resume
    // row.
    const int resume = focusEpisode();
    for (int i = 0; i < m_episodes.size(); ++i) {
        const Episode &e = m_episodes.at(i);
        QString line = QStringLiteral("S") + QString::number(e.season) + QStringLiteral(" · E") + QString::number(e.number);
        const bool isResume = m_progress && m_progress->episodeId == e.id;
        if (isResume)
            line += QStringLiteral(" · ") + L::current()->continueWatching() + QLatin1Char(' ')
                    + Multiview::formatTileTime(m_progress->positionMs);
        out << QVariantMap{{QStringLiteral("title"), e.title},
                           {QStringLiteral("line"), line},
                           {QStringLiteral("resume"), isResume && i == resume}};
    }
    return out;
}

int MultiviewPicker::focusEpisode() const
{
    // Falls back to row 0 when there is no progress or its episode is not in the list.
    if (m_progress)
        for (int i = 0; i < m_episodes.size(); ++i)
            if (m_episodes.at(i).id == m_progress->episodeId)
                return i;
    return 0;
}

QString MultiviewPicker::emptyText() const
{
    // No empty text shows while loading, so the hint does not flash before results arrive.
    if (m_loading)
        return {};
    if (m_series)
        return m_episodes.isEmpty() ? L::current()->nothingFound() : QString();
    if (!m_hits.isEmpty())
        return {};
    // The two-letter hint appears only while browsing movies or series with nothing in progress.
    // An empty live list says nothing was found.
    if (m_text.trimmed().size() < 2 && m_area != PickerArea::live)
        return L::current()->multiviewEnterTwoLetters();
    return L::current()->nothingFound();
}

QVariant MultiviewPicker::toVariant(const MultiviewSource &source)
{
    QVariantMap map{{QStringLiteral("kind"), int(source.kind)},
                    {QStringLiteral("title"), source.title},
                    {QStringLiteral("url"), source.url}};
    // startMs is written only when present, so fromVariant can tell no start apart from a start at
    // 0.
    if (source.startMs)
        map.insert(QStringLiteral("startMs"), *source.startMs);
    return map;
}

std::optional<MultiviewSource> MultiviewPicker::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    // A map without a url counts as no source.
    if (map.isEmpty() || !map.contains(QStringLiteral("url")))
        return std::nullopt;
    MultiviewSource source;
    const int kind = map.value(QStringLiteral("kind")).toInt();
    // Kind 1 maps to film and 2 to episode. Any other value, including a missing key read as 0,
    // falls back to live.
    source.kind = kind == 1 ? MultiviewKind::film : kind == 2 ? MultiviewKind::episode : MultiviewKind::live;
    source.title = map.value(QStringLiteral("title")).toString();
    source.url = map.value(QStringLiteral("url")).toString();
    if (map.contains(QStringLiteral("startMs")))
        source.startMs = map.value(QStringLiteral("startMs")).toLongLong();
    return source;
}
