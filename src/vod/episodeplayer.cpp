/*
 * Extends the page player for series episodes. playEpisode looks for a resume point in the
 * episode's own record, or else in the series progress, then reuses the base open path. Progress
 * is saved per episode against the series. When an episode ends, it is marked seen and the next
 * one starts; after the last one, a notice shows and playback stops. onPosition raises the
 * next-episode offer inside the offer window, and dismissing the offer keeps it away until another
 * episode starts. m_closing turns saveProgress into a plain save for stopping.
 */
#include "vod/episodeplayer.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "playback/bufferregulator.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"

EpisodeRef episodeRefOf(const Episode &episode)
{
    return EpisodeRef{episode.id, episode.title, episode.season, episode.number, episode.durationSecs};
}

namespace {
QString episodeCode(const Episode &e)
{
    // The numbers are not padded: season 1, episode 2 gives "S1E2".
    return QStringLiteral("S%1E%2").arg(e.season).arg(e.number);
}
} // namespace

// Starts with an empty Movie as the current item, filled by playEpisode, and with the player-path
// flag set to true.
EpisodePlayer::EpisodePlayer(DetailPlayerServices services, SeriesRef series, QObject *parent)
    : DetailPagePlayer(services, Movie{}, true, parent), m_series(std::move(series))
{
    m_noticeTimer = m_clock->createTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(kNoticeMs);
    // The notice clears itself kNoticeMs after it was shown.
    connect(m_noticeTimer, &ClockTimer::timeout, this, [this] {
        m_notice.clear();
        emit changed();
    });
}

EpisodePlayer::~EpisodePlayer()
{
    // Before the base goes, so that the episode's own saving runs.
    close();
}

void EpisodePlayer::setSeasons(QMap<int, QList<Episode>> seasons)
{
    m_seasons = std::move(seasons);
    emit changed();
}

bool EpisodePlayer::nextEpisodeControl() const
{
    return !m_s.settings.playback().nextEpisodeOff && nextEpisode().has_value();
}

void EpisodePlayer::playEpisode(const Episode &episode)
{
    // Needs a ready player.
    if (!m_ready || m_closed)
        return;
    stopSeek(false);
    std::optional<qint64> found;
    // The episode's own point comes first; the series progress is used only when it points at this
    // exact season and number.
    if (std::optional<ResumePoint> point = m_s.profiles.history().episodeResume(episode.id))
        found = point->pos;
    else if (std::optional<SeriesProgress> progress = m_s.profiles.history().seriesProgress(m_series.id, m_series.title, m_series.year);
             progress && progress->season == episode.season && progress->episodeNum == episode.number)
        found = progress->pos;
    m_pendingStart = ResumeRules::startPosition(found);
    QString line = QStringLiteral("FORTSCHRITT gelesen: ") + episodeCode(episode) + QStringLiteral(" → ");
    if (!found)
        line += QStringLiteral("nichts gemerkt");
    else
        line += QString::number(*found / 1000) + QLatin1Char('s');
    if (found && !m_pendingStart)
        line += QStringLiteral(" (unter 30 s, Start von vorn)");
    appendLog(line);
    m_openStart = m_pendingStart;
    m_deferredStart.reset();
    m_lastSavedMs = 0;
    // The per-episode flags are reset so that seen-marking, end handling and the offer work again.
    // Position and length are zeroed so the old episode's values reach neither saveProgress nor
    // the offer before the engine reports.
    m_seenRecorded = m_endHandled = m_offerDismissed = m_offerShown = false;
    m_episode = episode;
    // The base helpers see the episode through m_current, which has only its id, title and URL.
    m_current = Movie{};
    m_current.id = episode.id;
    m_current.name = episode.title;
    m_current.url = episode.url;
    m_playbackMode = true;
    m_errorText.clear();
    m_fullScreen = true;
    m_positionMs = 0;
    m_durationMs = 0;
    emit changed();
    emit positionChanged();
    emit focusRequested(QStringLiteral("video"));
    showControls();
    m_buffer->restart();
    openStream(episode.url, m_pendingStart);
    armStartGuard();
}

std::optional<Episode> EpisodePlayer::nextEpisode() const
{
    if (!m_episode)
        return std::nullopt;
    // Takes the smallest number above the current one in the same season, in any order. Failing
    // that, it takes the lowest-numbered episode of the first later season that has any. Example:
    // at S1E10, with season 1 ending at 10 and season 3 holding 4 and 2, the next is season 3,
    // episode 2.
    std::optional<Episode> best;
    for (const Episode &e : m_seasons.value(m_episode->season))
        if (e.number > m_episode->number && (!best || e.number < best->number))
            best = e;
    if (best)
        return best;
    for (auto it = m_seasons.upperBound(m_episode->season); it != m_seasons.end(); ++it) {
        if (it->isEmpty())
            continue;
        return *std::min_element(it->begin(), it->end(),
                                 [](const Episode &a, const Episode &b) { return a.number < b.number; });
    }
    return std::nullopt;
}

bool EpisodePlayer::offerWindowReached(qint64 positionMs, qint64 durationMs)
{
    if (durationMs <= 0)
        return false;
    // The window opens at 92 %, or with at most kOfferLeftMs left, whichever comes first; there is
    // no window without a length.
    return double(positionMs) / double(durationMs) >= 0.92 || durationMs - positionMs <= kOfferLeftMs;
}

bool EpisodePlayer::autoNextEpisodeDue() const
{
    return !m_s.settings.playback().nextEpisodeOff && !m_offerDismissed && m_episode && m_durationMs > 0
        && nextEpisode().has_value() && offerWindowReached(m_positionMs, m_durationMs);
}

void EpisodePlayer::saveEpisode(qint64 positionMs)
{
    // Updates m_lastSavedMs, from which the 5 s step rule measures. Callers make sure m_episode is
    // set.
    m_lastSavedMs = positionMs;
    m_s.profiles.history().saveEpisodeProgress(m_series.id, episodeRefOf(*m_episode), positionMs, m_durationMs, m_series.title,
                                     m_series.year);
}

void EpisodePlayer::saveProgress()
{
    // Needs a current episode rather than playback mode.
    if (!m_episode || m_durationMs == 0 || m_positionMs < ResumeRules::kMinimumMs)
        return;
    if (m_closing) {
        // Stop keeps the point where it is, also within the last seconds of a paused episode:
        // stopping never starts the next one. An episode already recorded as seen stays so.
        if (!m_seenRecorded && m_positionMs != m_lastSavedMs)
            saveEpisode(m_positionMs);
        return;
    }
    // More than kEndMarginMs left, or still playing, means a step save. A paused episode within
    // its last kEndMarginMs counts as ended.
    if (m_durationMs - m_positionMs > kEndMarginMs || m_playing) {
        if (std::abs(m_positionMs - m_lastSavedMs) >= ResumeRules::kSaveStepMs)
            saveEpisode(m_positionMs);
        return;
    }
    onEpisodeEnded();
}

void EpisodePlayer::onPosition(qint64 us)
{
    DetailPagePlayer::onPosition(us);
    if (m_closed || !m_episode)
        return;
    const bool due = autoNextEpisodeDue();
    // changed and focus are sent only when the offer flips; the focus moves to the offer's node
    // when it appears.
    if (due != m_offerShown) {
        m_offerShown = due;
        emit changed();
        if (due)
            emit focusRequested(QStringLiteral("naechste-folge"));
    }
}

void EpisodePlayer::onCompleted(bool completed)
{
    // Replaces the base completion, so no full-length save and no endOfMedia happen for episodes.
    if (completed && m_episode && !m_closed)
        onEpisodeEnded();
}

void EpisodePlayer::onEpisodeEnded()
{
    if (!m_episode || m_closed)
        return;
    const Episode ended = *m_episode;
    const std::optional<Episode> next = nextEpisode();
    // Both completion and saveProgress can lead here. Seen is recorded once, together with the
    // next episode's ref, and the end is handled once.
    if (!m_seenRecorded) {
        m_seenRecorded = true;
        m_s.profiles.history().markEpisodeSeen(m_series.id, episodeRefOf(ended), m_durationMs,
                                     next ? std::optional<EpisodeRef>(episodeRefOf(*next)) : std::nullopt,
                                     m_series.title, m_series.year);
    }
    if (m_endHandled)
        return;
    m_endHandled = true;
    // After the last episode, the notice shows and playback stops. The stop's save is skipped,
    // because the episode is already marked seen.
    if (!next) {
        m_notice = L::current()->lastEpisodeFinished();
        m_noticeTimer->start();
        stopPlayback();
        return;
    }
    // The next episode opens without stopping the engine first; openStream replaces the current
    // open.
    playEpisode(*next);
}

void EpisodePlayer::playNextEpisode()
{
    stopSeek(false);
    if (const std::optional<Episode> next = nextEpisode())
        playEpisode(*next);
}

void EpisodePlayer::dismissNextEpisodeOffer()
{
    m_offerDismissed = true;
    m_offerShown = false;
    emit changed();
    emit focusRequested(QStringLiteral("video"));
}

void EpisodePlayer::stopPlayback()
{
    m_startGuard->stop();
    m_deferredStart.reset();
    // m_closing makes saveProgress store the exact position instead of ending the episode. The id
    // is read before m_episode is cleared, and closedOnEpisode is sent only when it is nonzero.
    m_closing = true;
    saveProgress();
    m_closing = false;
    if (m_controller->isInitialized())
        m_controller->stop();
    const int episodeId = currentEpisodeId();
    m_episode.reset();
    m_playbackMode = false;
    m_fullScreen = false;
    m_offerShown = false;
    emit changed();
    if (episodeId != 0)
        emit closedOnEpisode(episodeId);
}

void EpisodePlayer::saveOnClose()
{
    // Called from close, and tested by the current episode rather than playback mode. It saves
    // beyond 30 s with a length unless the episode is already seen, and it logs in either case.
    if (!m_episode)
        return;
    const QString at = QStringLiteral("%1 bei %2s von %3s")
                           .arg(episodeCode(*m_episode))
                           .arg(m_positionMs / 1000)
                           .arg(m_durationMs / 1000);
    if (m_durationMs > 0 && m_positionMs > ResumeRules::kMinimumMs) {
        if (!m_seenRecorded)
            saveEpisode(m_positionMs);
        appendLog(QStringLiteral("FORTSCHRITT gespeichert beim Verlassen: ") + at);
    } else {
        appendLog(QStringLiteral("FORTSCHRITT NICHT gespeichert: ") + at
                  + QStringLiteral(" (unter der Schwelle von 30 s oder ohne Laufzeit)"));
    }
}
