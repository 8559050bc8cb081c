/*
 * Drives the small live preview beside the channel list. setInputs and setMounted feed update,
 * which may wait out a short delay before start makes or reuses a PlayerController; continueStart
 * then opens the address without blocking. A generation counter, raised by stop and by unmounting,
 * lets each waiting step see that its start is no longer wanted, and m_busy with m_startWanted
 * lets only one start run at a time. After open returns, a no-picture timer and the player's
 * first-frame and software-decoding signals decide whether the stream stays. handOver passes the
 * running player to the full-screen page in a PreviewHandover record, and takeBack or an unmount
 * settles who owns it afterwards.
 */
#include "live/screens/previewcontroller.h"
#include "live/screens/previewsupport.h"

#include "core/clock.h"
#include "core/log.h"
#include "playback/playercontroller.h"
#include "sources/providers/hostfailover.h"

#include <QFutureWatcher>

PreviewController::PreviewController(Clock &clock, const PlayerEnvironment &players, QObject *parent)
    : QObject(parent), m_players(players), m_clock(clock)
{
}

PreviewController::~PreviewController()
{
    // Unmounting in the destructor releases the player, or leaves it to the full-screen page,
    // before this object's children are destroyed.
    setMounted(false);
}

qint64 PreviewController::nowMs() const
{
    // Durations use the monotonic clock, so delays and logged timings do not jump when wall time
    // changes; handOver converts back to wall time.
    return m_clock.monotonicMs();
}

// The member is taken by reference so it is nulled here; deleteLater rather than delete lets this
// run inside that timer's own timeout handler, as the start timer's lambda does.
void PreviewController::cancelTimer(ClockTimer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

void PreviewController::setSupport(PreviewSupport *support)
{
    // The old support is disconnected first, so a replaced support no longer triggers updates.
    if (m_support)
        disconnect(m_support, nullptr, this, nullptr);
    m_support = support;
    if (m_support)
        connect(m_support, &PreviewSupport::changed, this, [this] {
            // Support changes, such as loaded marks or a channel marked software, alter refusal,
            // so a mounted panel decides again at once.
            emit changed();
            if (m_mounted)
                update();
        });
}

bool PreviewController::isRefused(const Channel &channel) const
{
    // A channel is refused when the device refuses any preview or its id carries a software mark
    // that has not expired; without support nothing is refused.
    return m_support && (m_support->deviceRefusal() || m_support->isMarkedSoftware(channel.id));
}

bool PreviewController::isShowingPicture() const
{
    // A picture is drawn when a player exists and either the selected channel is the one opening
    // on it or the player is handed over to full screen.
    return m_player && ((m_channel && m_openingId == m_channel->id) || m_handover);
}

bool PreviewController::isShown() const
{
    return m_channel && m_shownId == m_channel->id;
}

void PreviewController::setInputs(std::optional<Channel> channel, std::optional<Channel> playChannel, bool active,
                                  bool previewSwitch)
{
    const auto idOf = [](const std::optional<Channel> &c) { return c ? std::optional<int>(c->id) : std::nullopt; };
    // Only the ids of the selection and the played variant, plus active, trigger a new decision.
    // For example, channel 7 given again under a new name is stored, but the running stream is
    // kept.
    const bool same = idOf(channel) == idOf(m_channel) && idOf(playChannel) == idOf(m_playChannel) && active == m_active;
    m_channel = std::move(channel);
    m_playChannel = std::move(playChannel);
    m_active = active;
    m_switch = previewSwitch;
    if (!same && m_mounted)
        update();
    // Emitted even when nothing was decided again, so bound properties such as selectedId read the
    // new values.
    emit changed();
}

void PreviewController::update()
{
    // While handed over, the player belongs to the full-screen page; takeBack schedules the next
    // update.
    if (m_handover)
        return;
    cancelTimer(m_startTimer);
    const std::optional<int> selected = m_channel ? std::optional<int>(m_channel->id) : std::nullopt;
    // Moving the selection away from the shown channel voids its no-picture watch; while the
    // selection stays, a running watch is left alone.
    if (selected != m_shownId)
        cancelTimer(m_noPictureTimer);
    if (const std::optional<QString> reason = m_support ? m_support->deviceRefusal() : std::nullopt) {
        // The level only decides whether the line is written again.
        const int level = m_support->performanceLevel();
        if (level != m_lastLoggedLevel) {
            m_lastLoggedLevel = level;
            appendLog(QStringLiteral("VORSCHAU aus — %1, Stufe %2").arg(*reason).arg(level));
        }
        stop();
        return;
    }
    if (!m_active || !m_channel) {
        stop();
        return;
    }
    if (m_channel->id == m_shownId)
        return; // running, or given up after no picture while it stays selected
    // Refusal is checked on the played variant, not on the selected channel.
    if (isRefused(played())) {
        stop();
        return;
    }
    if (m_statusText) {
        m_statusText.reset();
        emit changed();
    }
    const qint64 now = nowMs();
    // A start scheduled less than kStartDelayMs after the previous one waits that long; otherwise
    // it fires on the next event-loop turn. For example, with selections at 0, 100 and 250 ms, the
    // first fires at once. The second waits until 280 but is cancelled at 250 by the third, which
    // waits until 430 because 250-100 < 180.
    const bool delayed = m_selectedAtMs && now - *m_selectedAtMs < kStartDelayMs;
    m_selectedAtMs = now;
    m_startTimer = m_clock.createTimer(this);
    m_startTimer->setSingleShot(true);
    // The channels are copied into the lambda, so the start uses the selection as it was when
    // scheduled.
    const Channel channel = *m_channel;
    const Channel play = played();
    connect(m_startTimer, &ClockTimer::timeout, this, [this, channel, play] {
        cancelTimer(m_startTimer);
        if (m_mounted)
            start(channel, play);
    });
    m_startTimer->start(delayed ? kStartDelayMs : 0);
}

void PreviewController::start(const Channel &channel, const Channel &play)
{
    // Only one start runs at a time. A later request only raises a flag, and finishStart then
    // calls update, which schedules again from the current selection rather than from these
    // arguments.
    if (m_busy) {
        m_startWanted = true;
        return;
    }
    m_busy = true;
    // Captured before the player is made, so a stop or unmount during the start makes the
    // generation differ.
    const int generation = m_generation;
    if (!m_player) {
        PlayerOptions options;
        options.isLive = true;
        auto *player = new PlayerController(options, m_players, this);
        try {
            player->init();
            player->setBufferSeconds(kBufferSeconds);
        } catch (const std::exception &e) {
            disposePlayer(player);
            m_playing = play;
            failStart(QString::fromUtf8(e.what()));
            return;
        }
        // If the panel went away or a stop came meanwhile, the new player is thrown away and the
        // start ends.
        if (!m_mounted || generation != m_generation) {
            disposePlayer(player);
            finishStart();
            return;
        }
        m_player = player;
    }
    if (m_openingId != channel.id) {
        // The picture surface is built for the new channel before its stream opens.
        m_openingId = channel.id;
        emit changed();
    }
    continueStart(channel, play, generation);
}

void PreviewController::continueStart(const Channel &channel, const Channel &play, int generation)
{
    PlayerController *player = m_player;
    // Resets the first-picture flag before the open, so the no-picture watch covers this stream.
    watchFirstPicture();
    m_playing = play;
    m_openedAtMs = nowMs();
    const QString address = m_failover ? m_failover->rewrite(play.url) : play.url;
    QFuture<void> opened;
    try {
        opened = player->open(address);
    } catch (const std::exception &e) {
        failStart(QString::fromUtf8(e.what()));
        return;
    }
    auto *watcher = new QFutureWatcher<void>(this);
    // The guard notices a player that was deleted or replaced while open was running.
    QPointer<PlayerController> guard(player);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, guard, channel, generation] {
        watcher->deleteLater();
        try {
            // waitForFinished rethrows an exception stored in the finished future, which is how a
            // failed open reaches failStart.
            watcher->future().waitForFinished();
        } catch (const std::exception &e) {
            failStart(QString::fromUtf8(e.what()));
            return;
        }
        if (!m_mounted || generation != m_generation || guard != m_player) {
            // The start is no longer wanted; whoever replaced or cleared the player owns it.
            if (guard && guard != m_player && guard->parent() == this)
                disposePlayer(guard);
            finishStart();
            return;
        }
        // The channel counts as shown once open returns, not at the first frame; from then on
        // update leaves it alone while it stays selected.
        m_shownId = channel.id;
        // If a frame arrived before open returned, no watch is needed; otherwise the 8000 ms of
        // kNoPictureMs start counting from now.
        if (!m_firstPictureSeen) {
            cancelTimer(m_noPictureTimer);
            m_noPictureTimer = m_clock.createTimer(this);
            m_noPictureTimer->setSingleShot(true);
            connect(m_noPictureTimer, &ClockTimer::timeout, this,
                    [this, id = channel.id, p = QPointer<PlayerController>(guard)] { onNoPicture(id, p); });
            m_noPictureTimer->start(kNoPictureMs);
        }
        emit changed();
        finishStart();
    });
    watcher->setFuture(opened);
}

void PreviewController::failStart(const QString &error)
{
    // The error is masked before it is logged; the first field records whether a player existed.
    appendLog(QStringLiteral("VORSCHAU FEHLER (%1): %2")
                  .arg(m_player ? QStringLiteral("PlayerController") : QStringLiteral("Null"), maskSecrets(error)));
    if (m_mounted) {
        // On screen only the localized note; the details went to the log.
        m_statusText = error;
        emit changed();
    }
    finishStart();
}

void PreviewController::finishStart()
{
    // Every path that ends a start comes here to clear m_busy. A queued request runs only if the
    // selection still differs from what is shown.
    m_busy = false;
    if (m_startWanted) {
        m_startWanted = false;
        if (m_mounted && m_active && m_channel && m_channel->id != m_shownId)
            update();
    }
}

void PreviewController::watchFirstPicture()
{
    cancelTimer(m_noPictureTimer);
    m_firstPictureSeen = false;
    // Signals are connected once per player, so reopening on the same player keeps its
    // connections.
    if (m_firstPictureSource == m_player)
        return;
    // Connections to a previous player are dropped first, so its late signals cannot reach this
    // controller.
    disconnect(m_firstPictureConnection);
    disconnect(m_softwareConnection);
    m_firstPictureSource = m_player;
    if (m_player) {
        m_firstPictureConnection =
            connect(m_player->firstFrameWatch(), &FirstFrameWatch::firstFrame, this, &PreviewController::onFirstPicture);
        m_softwareConnection = connect(m_player, &PlayerController::softwareDecodingNotice, this,
                                       [this, p = QPointer<PlayerController>(m_player)](const QString &notice) {
                                           onSoftwareDecoding(notice, p);
                                       });
    }
}

void PreviewController::onSoftwareDecoding(const QString &notice, PlayerController *player)
{
    // A stream that decodes in software is too heavy for a picture beside the list: its
    // channel keeps the preview off for a while (it still opens in full screen).
    if (!m_mounted || m_handover || !player || player != m_player || !m_playing || !m_support)
        return;
    appendLog(QStringLiteral("VORSCHAU zu — %1 laeuft in Software (%2)").arg(m_playing->name, notice));
    // markSoftware emits changed, so through the support connection a mounted panel runs update
    // again, which now finds the channel refused.
    m_support->markSoftware(m_playing->id);
    stop();
}

void PreviewController::onFirstPicture()
{
    // Timing is logged only for the first frame after an open. Clearing m_selectedAtMs lets the
    // next selection start without the delay.
    if (!m_firstPictureSeen && m_openedAtMs) {
        const qint64 now = nowMs();
        // For example, 1500 ms gives "1.5".
        const auto seconds = [](qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); };
        appendLog(QStringLiteral("VORSCHAU BILD nach %1s ab Wahl, %2s ab Oeffnen — %3")
                      .arg(m_selectedAtMs ? seconds(now - *m_selectedAtMs) : QStringLiteral("?"),
                           seconds(now - *m_openedAtMs), m_playing ? m_playing->name : QStringLiteral("?")));
        m_selectedAtMs.reset();
    }
    m_firstPictureSeen = true;
    cancelTimer(m_noPictureTimer);
}

void PreviewController::onNoPicture(int channelId, PlayerController *player)
{
    cancelTimer(m_noPictureTimer);
    // Nothing happens if the picture came, the player changed, or the shown channel moved on since
    // the timer was armed.
    if (!m_mounted || m_firstPictureSeen || !player || player != m_player || m_shownId != channelId)
        return;
    appendLog(QStringLiteral("VORSCHAU KEIN BILD nach 8s — %1 (kein Neuversuch, Verbindung geschlossen)")
                  .arg(m_channel ? m_channel->name : QStringLiteral("?")));
    try {
        // Only the stream stops. The player and m_shownId stay, so update's same-id check keeps it
        // from reopening while the channel stays selected.
        player->stop();
    } catch (...) {
    }
    m_openingId.reset();
    m_statusText = QStringLiteral("no picture");
    emit changed();
}

void PreviewController::stop()
{
    // Raising the generation makes any start still waiting on init or open discard its result.
    ++m_generation;
    cancelTimer(m_noPictureTimer);
    QPointer<PlayerController> player = m_player;
    // Computed before the clearing, so changed is emitted only on a real change.
    const bool changedState = player || m_shownId || m_openingId;
    m_player = nullptr;
    m_shownId.reset();
    m_openingId.reset();
    if (player)
        disposePlayer(player);
    if (changedState)
        emit changed();
}

void PreviewController::disposePlayer(PlayerController *player)
{
    if (!player)
        return;
    // stop is tried only on an initialized player, and its exceptions are swallowed, so dispose
    // and deletion still run when it throws.
    try {
        if (player->isInitialized())
            player->stop();
    } catch (...) {
    }
    player->dispose();
    player->deleteLater();
}

bool PreviewController::handOver()
{
    // Only a player already showing the selected channel is handed over.
    if (!m_player || !m_channel || m_shownId != m_channel->id)
        return false;
    cancelTimer(m_noPictureTimer);
    auto *record = new PreviewHandover(this);
    record->controller = m_player;
    record->channel = played();
    record->firstPictureSeen = m_firstPictureSeen;
    if (m_openedAtMs)
        record->previewStartedAtMs = m_clock.nowMs() - (nowMs() - *m_openedAtMs);
    // The full-screen page draws the running picture itself: the stream goes on without
    // being opened again, and the page owns the player until it closes.
    record->previewDrawsPicture = false;
    // While m_handover is set, update returns early and isShowingPicture stays true.
    m_handover = record;
    m_expanded = true;
    appendLog(QStringLiteral("VORSCHAU wird gross — %1").arg(m_channel->name));
    emit changed();
    return true;
}

void PreviewController::takeBack(std::optional<int> channelId)
{
    if (!m_handover)
        return;
    PreviewHandover *record = m_handover;
    m_handover = nullptr;
    m_expanded = false;
    // Read before the record is scheduled for deletion.
    const bool givenUp = record->stoppedForMultiview;
    record->deleteLater();
    if (m_player && !m_player->isInitialized()) {
        // The full-screen page released the player when it closed; the next start makes one.
        m_player->deleteLater();
        m_player = nullptr;
    }
    // Resumes with the full-screen channel, marked as shown and as seen, so no reopen and no
    // no-picture watch follow.
    if (!givenUp && channelId && m_player) {
        m_shownId = channelId;
        m_openingId = channelId;
        m_firstPictureSeen = true;
        emit changed();
        return;
    }
    m_shownId.reset();
    m_openingId.reset();
    emit changed();
    QPointer<PreviewController> self = this;
    // Deferred to the next event-loop turn behind a QPointer, since the controller may be
    // unmounted or destroyed before then.
    m_clock.singleShot(0, this, [self] {
        if (self && self->m_mounted)
            self->update();
    });
}

void PreviewController::setMounted(bool mounted)
{
    if (mounted == m_mounted)
        return;
    m_mounted = mounted;
    if (mounted) {
        update();
        return;
    }
    // Unmounting raises the generation just as stop does, so pending starts discard their result.
    ++m_generation;
    cancelTimer(m_startTimer);
    cancelTimer(m_noPictureTimer);
    disconnect(m_firstPictureConnection);
    disconnect(m_softwareConnection);
    m_firstPictureSource = nullptr;
    PlayerController *player = m_player;
    m_player = nullptr;
    m_shownId.reset();
    m_openingId.reset();
    if (m_handover) {
        // The player belongs to the full-screen player now.
        PreviewHandover *record = m_handover;
        m_handover = nullptr;
        m_expanded = false;
        // Unparented, so destroying this controller cannot delete the player the page now owns.
        if (player)
            player->setParent(nullptr);
        // The record lives as long as the player the full-screen page now owns.
        record->setParent(player);
        record->previewLost();
    } else if (player) {
        disposePlayer(player);
    }
}
