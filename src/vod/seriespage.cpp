/*
 * Holds the state of one series' detail page and drives its episode player. The constructor builds
 * the EpisodePlayer for this series and passes on its changes. open() records the series, opens a
 * catalogue client and asks for the series information; when that arrives, the seasons go to the
 * player and at most one start option runs. The display getters combine that information with the
 * catalogue's Series and the profile's history. Actions go through the player or VodDownloads.
 * close() runs only once, and m_closed makes late callbacks do nothing.
 */
#include "vod/seriespage.h"

#include "recordings/downloadmanager.h"
#include "recordings/recordingfiles.h"
#include "recordings/screens/recordingsscreens.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "profiles/favourites.h"
#include "profiles/history.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/providers/hostfailover.h"
#include "sources/store/rememberedlists.h"

#include <cmath>

namespace {
// The kind key under which the profile's favourites store this page's bookmark and watchlist
// entries.
const QString kKind = QStringLiteral("series");

// Pads to at least two digits without cutting: 3 gives "03", 12 gives "12", 123 stays "123".
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
} // namespace

// The division is done in floating point before std::round, so 2730 s (45.5 min) gives "46 Min."
// and 2670 s (44.5) gives "45 Min."; 20 s gives "0 Min.".
QString episodeMinutesText(int seconds)
{
    return QStringLiteral("%1 Min.").arg(qint64(std::round(seconds / 60.0)));
}

// m_series is set before the body runs, so ref() already carries the series' id, name and year
// when the player is built.
SeriesPageState::SeriesPageState(SeriesPageServices services, Series series, bool resumeOnOpen,
                                 bool playFromStartOnOpen, QObject *parent)
    : QObject(parent), m_s(std::move(services)), m_series(std::move(series)), m_resumeOnOpen(resumeOnOpen),
      m_playFromStartOnOpen(playFromStartOnOpen)
{
    m_player = std::make_unique<EpisodePlayer>(m_s.player, ref());
    connect(m_player.get(), &DetailPagePlayer::changed, this, &SeriesPageState::changed);
    // Without a downloads service the revision never changes, and canDownload stays false.
    if (m_s.downloads)
        connect(m_s.downloads, &VodDownloads::runningChanged, this, [this] {
            // QML bindings that read downloadRevision re-evaluate, which makes them ask
            // episodeTask again for each row.
            ++m_downloadRevision;
            emit downloadsChanged();
        });
}

SeriesPageState::~SeriesPageState()
{
    close();
}

void SeriesPageState::open()
{
    // The series is recorded as soon as the page opens, whether or not its information arrives.
    m_s.remembered.rememberSeries(m_series);
    HostFailover *failover = m_s.player.failover;
    // Without a failover a default SourceConnection is used; with one, the connection comes from
    // the configured lines.
    const SourceConnection connection =
        failover ? SourceConnection::fromSettings(m_s.player.settings.lines(), *failover) : SourceConnection{};
    m_client = m_s.sources.open(connection);
    // The callback can arrive after close(), so m_closed turns it into a no-op.
    whenFinished(m_client->seriesInfo(m_series.id), this, [this](const ProviderResult<SeriesInfo> &result) {
        if (m_closed)
            return;
        // Loading ends even on failure, so the page stops waiting and keeps the catalogue's own
        // fields.
        m_infoLoading = false;
        if (result.ok()) {
            m_info = result.value;
            m_player->setSeasons(m_info->seasons);
        }
        emit changed();
        if (!result.ok())
            return; // no episode starts by itself
        // When both flags are set, playing from the start wins over resuming.
        if (m_playFromStartOnOpen)
            playFirstEpisodeOnOpen();
        else if (m_resumeOnOpen)
            resumeSeriesOnOpen();
    });
    // The player is set up here, whatever the outcome of the information request.
    m_player->init(false);
    emit changed();
}

void SeriesPageState::close()
{
    // Closing twice (explicit close() and then the destructor) stops the player and emits closed
    // only once.
    if (m_closed)
        return;
    m_closed = true;
    m_player->close();
    emit closed();
}

// --- what the page shows --------------------------------------------------------------------------

QString SeriesPageState::releaseLine() const
{
    // The date is taken in this order: provider release date, the catalogue's stored date, the
    // bare year, then the unknown-year text.
    const auto l = L::current();
    std::optional<QDateTime> date = m_info ? m_info->releaseDate : std::nullopt;
    if (!date)
        date = m_series.storedDate;
    if (date && date->isValid())
        return l->releasedOn(formatDayDate(date->date()));
    if (m_series.year)
        return QString::number(*m_series.year);
    return l->yearUnknown();
}

QString SeriesPageState::runTimeText() const
{
    // A run time of zero or less counts as unknown, and the empty text hides it.
    if (m_info && m_info->episodeRunTime && *m_info->episodeRunTime > 0)
        return L::current()->minutesPerEpisode(*m_info->episodeRunTime);
    return {};
}

QString SeriesPageState::ratingText() const
{
    // Zero counts as no rating. Others get one decimal, so 8 shows as "8.0".
    if (m_info && m_info->rating && *m_info->rating > 0)
        return QString::number(*m_info->rating, 'f', 1);
    return {};
}

QVariant SeriesPageState::ageRating() const
{
    // Without facts the empty FilmFacts answers, so the property is undefined.
    const FilmFacts &facts = m_s.facts ? *m_s.facts : FilmFacts::none();
    const std::optional<int> rating = facts.seriesAgeRating(m_series.id);
    return rating ? QVariant(*rating) : QVariant();
}

QString SeriesPageState::plot() const
{
    // Text that is only whitespace counts as missing. The provider's plot wins over the
    // catalogue's.
    if (m_info && m_info->plot && !m_info->plot->trimmed().isEmpty())
        return *m_info->plot;
    if (m_series.plot && !m_series.plot->trimmed().isEmpty())
        return *m_series.plot;
    return L::current()->noDescriptionAvailable();
}

bool SeriesPageState::bookmarked() const
{
    return m_s.player.profiles.favourites().isBookmarked(kKind, m_series.id);
}

QVariantList SeriesPageState::seasonsVariant() const
{
    // Seasons are walked in the map's key order, so the selector lists them by ascending season
    // number, each with its episode count.
    QVariantList out;
    if (!m_info)
        return out;
    const auto l = L::current();
    for (auto it = m_info->seasons.cbegin(); it != m_info->seasons.cend(); ++it)
        out << QVariantMap{{QStringLiteral("number"), it.key()},
                           {QStringLiteral("label"), l->seasonWithCount(it.key(), int(it->size()))}};
    return out;
}

int SeriesPageState::shownSeason() const
{
    // A selected season is returned even when the information holds no such season.
    if (m_selectedSeason)
        return *m_selectedSeason;
    if (!m_info || m_info->seasons.isEmpty())
        return -1;
    return m_info->seasons.firstKey();
}

int SeriesPageState::shownSeasonIndex() const
{
    if (!m_info)
        return -1;
    // Yields -1 when the shown season is not among the keys, for example after selecting a season
    // that does not exist.
    return int(m_info->seasons.keys().indexOf(shownSeason()));
}

QString SeriesPageState::episodeSubtitle(const Episode &episode) const
{
    // Only the parts that are known are joined. A valid date plus 2700 s gives "<date> • 45 Min.",
    // and a saved resume point adds a third part.
    QStringList parts;
    if (episode.releaseDate && episode.releaseDate->isValid())
        parts << formatDayDate(episode.releaseDate->date());
    if (episode.durationSecs && *episode.durationSecs > 0)
        parts << episodeMinutesText(*episode.durationSecs);
    if (std::optional<ResumePoint> point = m_s.player.profiles.history().episodeResume(episode.id))
        parts << L::current()->resumeAt(formatPlayTime(point->pos));
    return parts.join(QStringLiteral(" • "));
}

bool SeriesPageState::isEpisodeWatched(int episodeId) const
{
    const ResumePoint *point = m_s.player.profiles.history().episodePoint(episodeId);
    // An episode counts as watched only when history holds a point for it and that point counts as
    // done.
    return point && isEpisodeDone(*point);
}

QVariantList SeriesPageState::episodesVariant() const
{
    QVariantList out;
    if (!m_info)
        return out;
    // The mark is chosen in this order: the episode now in the player is "current" even if it was
    // watched, then "watched", otherwise "play".
    const int current = m_player->currentEpisodeId();
    // With no seasons, shownSeason() is -1 and value() gives an empty list, so no rows appear.
    for (const Episode &e : m_info->seasons.value(shownSeason())) {
        const QString mark = e.id == current ? QStringLiteral("current")
                           : isEpisodeWatched(e.id) ? QStringLiteral("watched")
                                                    : QStringLiteral("play");
        out << QVariantMap{{QStringLiteral("id"), e.id},
                           {QStringLiteral("number"), e.number},
                           {QStringLiteral("title"), e.title},
                           {QStringLiteral("subtitle"), episodeSubtitle(e)},
                           {QStringLiteral("mark"), mark}};
    }
    return out;
}

std::optional<Episode> SeriesPageState::findEpisode(int episodeId) const
{
    if (!m_info)
        return std::nullopt;
    // A linear search across all seasons that returns the first episode with the id.
    for (const QList<Episode> &season : m_info->seasons)
        for (const Episode &e : season)
            if (e.id == episodeId)
                return e;
    return std::nullopt;
}

std::optional<Episode> SeriesPageState::resumeEpisode() const
{
    if (!m_info)
        return std::nullopt;
    // Progress is looked up by id, name and year together, so the label and the button read the
    // same entry.
    const std::optional<SeriesProgress> progress =
        m_s.player.profiles.history().seriesProgress(m_series.id, m_series.name, m_series.year);
    if (!progress)
        return std::nullopt;
    // By id in the progress' season, by id in any season, then by number in that season: the
    // button and the resume on open always agree.
    const QList<Episode> season = m_info->seasons.value(progress->season);
    for (const Episode &e : season)
        if (e.id == progress->episodeId)
            return e;
    if (std::optional<Episode> anywhere = findEpisode(progress->episodeId))
        return anywhere;
    for (const Episode &e : season)
        if (e.number == progress->episodeNum)
            return e;
    return std::nullopt;
}

QString SeriesPageState::resumeLabel() const
{
    const std::optional<SeriesProgress> progress =
        m_s.player.profiles.history().seriesProgress(m_series.id, m_series.name, m_series.year);
    // No label before the player is ready, so the button cannot offer something resume() would
    // ignore.
    if (!progress || !m_player->ready())
        return {};
    const std::optional<Episode> episode = resumeEpisode();
    // The label is hidden when the episode to resume is already in the player, whether it matches
    // by the found episode's id or by the stored one.
    if (!episode || episode->id == m_player->currentEpisodeId() || progress->episodeId == m_player->currentEpisodeId())
        return {};
    qint64 position = progress->pos;
    // The episode's own resume point, when one exists, replaces the position stored with the
    // series progress.
    if (std::optional<ResumePoint> point = m_s.player.profiles.history().episodeResume(progress->episodeId))
        position = point->pos;
    // Season 2, episode 5 gives "S02E05" followed by the title stored in the progress. A position
    // of 0 leaves out the time part.
    QString what = QStringLiteral("S") + twoDigits(episode->season) + QStringLiteral("E") + twoDigits(episode->number)
                 + QLatin1Char(' ') + progress->title;
    const auto l = L::current();
    if (position != 0)
        what += QLatin1Char(' ') + l->fromTime(formatPlayTime(position));
    return l->resumeEpisode(what);
}

// --- actions -----------------------------------------------------------------------------------------

void SeriesPageState::selectSeason(int season)
{
    // The season is not checked against the information; an unknown one shows no episodes and
    // index -1.
    m_selectedSeason = season;
    emit changed();
}

void SeriesPageState::playEpisode(int episodeId)
{
    // Ids that are not in the loaded information are ignored.
    if (std::optional<Episode> e = findEpisode(episodeId))
        m_player->playEpisode(*e);
}

void SeriesPageState::resume()
{
    if (!m_player->ready())
        return;
    if (std::optional<Episode> e = resumeEpisode()) {
        // The list switches to the season of the episode that starts, so its row shows as current.
        m_selectedSeason = e->season;
        m_player->playEpisode(*e);
    }
}

void SeriesPageState::toggleWatchlist()
{
    m_s.player.profiles.favourites().toggleWatchlist(kKind, m_series.id);
    // The favourites change is not observed here, so changed makes the bookmarked property be read
    // again.
    emit changed();
}

void SeriesPageState::playFirstEpisodeOnOpen()
{
    // first() is the lowest season key, so "from the start" means the lowest season.
    if (!m_info || m_info->seasons.isEmpty())
        return;
    const QList<Episode> &lowest = m_info->seasons.first();
    if (lowest.isEmpty())
        return;
    // min_element keeps the first of equal numbers, so duplicates resolve to the earlier list
    // entry.
    const Episode first = *std::min_element(lowest.begin(), lowest.end(),
                                            [](const Episode &a, const Episode &b) { return a.number < b.number; });
    // The series' history starts over at its first episode; the other episodes keep their marks.
    m_s.player.profiles.history().saveEpisodeProgress(m_series.id, episodeRefOf(first), 0, 0, m_series.name, m_series.year);
    m_player->playEpisode(first);
}

void SeriesPageState::resumeSeriesOnOpen()
{
    // This check matters on the retry path, which re-enters after an asynchronous sync check that
    // may outlast the page.
    if (m_closed)
        return;
    // The player is set up when the page opens; one that could not be set up starts nothing.
    if (!m_player->ready())
        return;
    // The episode to resume may have been watched on another device: sync's check first.
    if (const QFuture<void> check = m_player->syncCheck(); !check.isFinished()) {
        // After the check, the whole method runs again, so readiness and closing are checked anew
        // before anything plays.
        whenFinished(check, this, [this] { resumeSeriesOnOpen(); });
        return;
    }
    const std::optional<Episode> episode = resumeEpisode();
    if (!episode)
        return;
    // Same as resume(): the list switches to the played episode's season before playback starts.
    m_selectedSeason = episode->season;
    emit changed();
    m_player->playEpisode(*episode);
}

// --- downloads -----------------------------------------------------------------------------

QObject *SeriesPageState::episodeTask(int episodeId) const
{
    if (!m_s.downloads)
        return nullptr;
    const std::optional<Episode> episode = findEpisode(episodeId);
    // Running downloads are found by the episode's URL, not by its id.
    return episode ? m_s.downloads->runningTask(episode->url) : nullptr;
}

void SeriesPageState::downloadList(const QList<Episode> &episodes, const QString &label)
{
    if (!m_s.downloads || episodes.isEmpty())
        return;
    // One entry per episode, carrying its duration, the file extension taken from its URL, a title
    // built from series, season and episode number, and the URL.
    QList<EpisodeDownloadEntry> entries;
    for (const Episode &e : episodes)
        entries.append(EpisodeDownloadEntry{e.durationSecs, downloadExtension(e.url),
                                            VodDownloads::episodeTitle(m_series.name, e.season, e.number, e.title), e.url});
    const FilmFacts &facts = m_s.facts ? *m_s.facts : FilmFacts::none();
    // The series' stored age rating and the label that names the batch (episode, season or
    // complete series) go with the entries.
    m_s.downloads->downloadEpisodes(this, cover(), entries, facts.seriesAgeRating(m_series.id), m_series.name, label);
}

void SeriesPageState::openMultiview()
{
    const std::optional<Episode> &episode = m_player->currentEpisode();
    // Nothing happens without a multiview opener, when multiview is unavailable, or when no
    // episode is in the player.
    if (!m_s.multiview || !m_s.multiview->multiviewAvailable() || !episode)
        return;
    // The position is read before playback stops, so multiview starts where the page's player
    // stood.
    const qint64 positionMs = m_player->positionMs();
    // Unlike the resume label, the numbers are not padded: season 2, episode 5 gives "Name · S2
    // E5".
    const QString title = m_series.name + QStringLiteral(" · S") + QString::number(episode->season) + QStringLiteral(" E")
                          + QString::number(episode->number);
    const MultiviewSource source{MultiviewKind::episode, title, episode->url, positionMs};
    if (m_player->playbackMode())
        m_player->stopPlayback();
    m_s.multiview->openMultiviewWith(source, false);
}

void SeriesPageState::downloadEpisode(int episodeId)
{
    // A second request for an episode that is already downloading is ignored.
    if (episodeTask(episodeId))
        return; // the row asks before it stops a running one
    if (const std::optional<Episode> episode = findEpisode(episodeId))
        downloadList({*episode}, L::current()->episodeWord());
}

void SeriesPageState::downloadSeason()
{
    // The shown season's episodes; an empty season is dropped by downloadList.
    if (m_info)
        downloadList(m_info->seasons.value(shownSeason()), L::current()->seasonNumber(shownSeason()));
}

void SeriesPageState::downloadAllSeasons()
{
    if (!m_info)
        return;
    QList<Episode> all;
    // Seasons are joined in ascending key order, so the batch goes from the lowest season to the
    // highest.
    for (const QList<Episode> &season : m_info->seasons)
        all += season;
    downloadList(all, L::current()->completeSeries());
}

void SeriesPageState::stopDownload(QObject *task)
{
    if (m_s.downloads)
        m_s.downloads->stop(task);
}
