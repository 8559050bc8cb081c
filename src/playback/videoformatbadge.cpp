/*
 * A playingChanged connection to the controller drives it: onPlaying starts a repeating poll
 * timer, poll reads the video format until it carries an HDR kind or the tries run out, and reveal
 * shows the badge and arms a single-shot hide timer. Both timers come from the controller's clock
 * and are torn down by stopPoll and stopHide.
 */
#include "playback/videoformatbadge.h"

#include "core/clock.h"
#include "playback/playercontroller.h"

VideoFormatBadgeModel::VideoFormatBadgeModel(QObject *parent) : QObject(parent) {}

VideoFormatBadgeModel::~VideoFormatBadgeModel()
{
    stopPoll();
    stopHide();
}

void VideoFormatBadgeModel::setController(PlayerController *controller)
{
    if (m_controller == controller)
        return;
    // The old controller's signal, its timers and a shown badge are all dropped, so nothing from
    // it can reveal or hide the badge later.
    disconnect(m_conn);
    stopPoll();
    stopHide();
    if (m_revealed) {
        m_revealed = false;
        Q_EMIT revealedChanged();
    }
    m_controller = controller;
    if (controller)
        m_conn = connect(controller, &PlayerController::playingChanged, this, &VideoFormatBadgeModel::onPlaying);
    Q_EMIT controllerChanged();
}

void VideoFormatBadgeModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

void VideoFormatBadgeModel::onPlaying(bool playing)
{
    if (!playing || !m_active || !m_controller)
        return;
    // Each start of playback begins afresh: a running poll is removed and the tries are counted
    // from zero again.
    stopPoll();
    m_tries = 0;
    m_poll = m_controller->environment().effectiveClock()->createTimer(this);
    m_poll->setSingleShot(false);
    connect(m_poll, &ClockTimer::timeout, this, &VideoFormatBadgeModel::poll);
    m_poll->start(kPollMs);
}

void VideoFormatBadgeModel::poll()
{
    if (++m_tries > kMaxTries)
        stopPoll(); // this last poll still reads
    if (!m_active || !m_controller)
        return;
    std::optional<VideoFormatInfo> format;
    try {
        format = m_controller->videoFormat();
    } catch (...) {
        return;
    }
    if (!format || !format->hdrKind)
        return;
    stopPoll();
    reveal(*format->hdrKind);
}

void VideoFormatBadgeModel::reveal(const QString &kind)
{
    stopHide();
    m_hdrKind = kind;
    m_hide = m_controller->environment().effectiveClock()->createTimer(this);
    m_hide->setSingleShot(true);
    connect(m_hide, &ClockTimer::timeout, this, [this] {
        stopHide();
        m_revealed = false;
        Q_EMIT revealedChanged();
    });
    m_hide->start(kShowMs);
    m_revealed = true;
    Q_EMIT revealedChanged();
}

void VideoFormatBadgeModel::stopPoll()
{
    if (m_poll) {
        m_poll->stop();
        // deleteLater rather than delete, because stopPoll and stopHide also run from inside the
        // same timer's timeout (poll, the hide lambda).
        m_poll->deleteLater();
        m_poll = nullptr;
    }
}

void VideoFormatBadgeModel::stopHide()
{
    if (m_hide) {
        m_hide->stop();
        m_hide->deleteLater();
        m_hide = nullptr;
    }
}
