/*
 * Owns up to Multiview::kPlaces slots, each a shared MultiviewSlot holding its source, its
 * TilePlayer and its state, and drives them from keys, taps and menus. Visible slots start one at
 * a time through a queue. pumpQueue starts a tile, then waits until its token is completed by the
 * first picture, an error, the picture watchdog or the queue timer armed after opening. Every slot
 * carries a generation that startTile and closeSlot raise, and each player callback captures it,
 * so stale events do nothing. Live tiles are watched for stalls and stream end and are reconnected
 * unless they drop too often. The read functions turn this state into QVariant lists for QML,
 * keyed by place and by video surface.
 */
#include "live/screens/multiviewscreen.h"

#include "core/applifecycle.h"
#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "playback/playercontroller.h"
#include "sources/providers/hostfailover.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

// One occupied place. The player is owned through unique_ptr until closeSlot releases it.
// generation, signalToken and subscriptions tie asynchronous player events to the start that
// produced them.
struct MultiviewSlot
{
    MultiviewSource source;
    std::unique_ptr<TilePlayer> player;
    TileState state = TileState::loading;
    std::optional<TileError> error;
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    bool playing = true;
    // Raised on every start and every close; a callback that captured an older value returns
    // without effect.
    int generation = 0;
    // Connections made by startTile, all cut together in closeSlot.
    QList<QMetaObject::Connection> subscriptions;
    ClockTimer *pictureWatchdog = nullptr;
    ClockTimer *stallTimer = nullptr;
    qint64 lastPositionMs = 0;
    int stallTicks = 0;
    // Token of the queue wait this slot's latest start belongs to, 0 before any start.
    // completeSignal ignores any token that is not the current wait.
    int signalToken = 0;
    int surface = 0; // the video surface that draws this tile wherever it stands
};

namespace {
// Tiles play through PlayerController.
class ControllerTilePlayer : public TilePlayer
{
public:
    // Takes the controller out of its unique_ptr and parents it to this object, so it goes when
    // the tile player is deleted.
    explicit ControllerTilePlayer(std::unique_ptr<PlayerController> controller)
        : m_controller(controller.release())
    {
        m_controller->setParent(this);
        connect(m_controller->firstFrameWatch(), &FirstFrameWatch::firstFrame, this, &TilePlayer::firstPicture);
        connect(m_controller, &PlayerController::errorOccurred, this, &TilePlayer::errorText);
        // The controller reports microseconds and tile signals use milliseconds, so 1500000 us
        // becomes 1500 ms.
        connect(m_controller, &PlayerController::positionChanged, this,
                [this](qint64 us) { emit positionChanged(us / 1000); });
        connect(m_controller, &PlayerController::durationChanged, this,
                [this](qint64 us) { emit durationChanged(us / 1000); });
        connect(m_controller, &PlayerController::playingChanged, this, &TilePlayer::playingChanged);
        connect(m_controller, &PlayerController::completedChanged, this, &TilePlayer::completedChanged);
    }
    void init() override { m_controller->init(); }
    QFuture<void> open(const QString &url, std::optional<qint64> startMs) override
    {
        std::optional<qint64> startUs;
        // Converts back to microseconds: a start at 90000 ms opens at 90000000 us.
        if (startMs)
            startUs = *startMs * 1000;
        return m_controller->open(url, true, startUs);
    }
    void setVolume(double volume) override { m_controller->setVolume(volume); }
    void togglePause() override { m_controller->playOrPause(); }
    void seek(qint64 positionMs) override { m_controller->seek(positionMs * 1000); }
    void closeLater() override
    {
        // The tile has let go of the player already; the video surface drops it before the
        // next turn of the event loop, then the engine goes.
        disconnect(m_controller, nullptr, this, nullptr);
        // stop and dispose each sit in their own try, so a throwing stop still lets dispose and
        // deleteLater run.
        QTimer::singleShot(0, this, [this] {
            try {
                if (m_controller->isInitialized())
                    m_controller->stop();
            } catch (...) {
            }
            try {
                m_controller->dispose();
            } catch (...) {
            }
            // The tile player deletes itself, and its child controller goes with it.
            deleteLater();
        });
    }
    PlayerController *controller() override { return m_controller; }

private:
    PlayerController *m_controller;
};

// Turns a caught exception into text for onSlotError's classification.
QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

std::unique_ptr<TilePlayer> ControllerTilePlayerFactory::make(bool live, bool small)
{
    // Wraps a controller chosen for the tile's kind and size in a TilePlayer.
    return std::make_unique<ControllerTilePlayer>(multiviewSlotController(m_players, live, small));
}

// The sources are only stored here; nothing plays until open().
MultiviewScreen::MultiviewScreen(MultiviewServices services, QList<MultiviewSource> sources, QObject *parent)
    : QObject(parent), m_s(services), m_initial(std::move(sources))
{
}

MultiviewScreen::~MultiviewScreen()
{
    // dispose returns at once if it has already run.
    dispose();
}

QString MultiviewScreen::errorMessage(TileError error)
{
    const auto l = L::current();
    // tryOtherPath and other share the same "not opened" message.
    switch (error) {
    case TileError::deviceFull: return l->multiviewDeviceFull();
    case TileError::providerRefused: return l->multiviewProviderRefused();
    case TileError::tryOtherPath:
    case TileError::other: return l->multiviewNotOpened();
    }
    return {};
}

void MultiviewScreen::open()
{
    // Opening happens once, and never after dispose.
    if (m_opened || m_disposed)
        return;
    m_opened = true;
    if (m_s.lifecycle)
        connect(m_s.lifecycle, &AppLifecycle::changed, this, &MultiviewScreen::onLifecycle);
    if (m_s.windowGuard)
        m_s.windowGuard(QStringLiteral("Multiview"));
    const PlaybackSettings &p = m_s.settings.playback();
    // The place limit comes from the manual setting through Multiview::clampCount; the clamp below
    // drops initial sources beyond it.
    m_limit = Multiview::clampCount(p.multiviewManual);
    // The single-tile warning shows only when no manual count is set and the measurement found one
    // tile.
    m_singleWarning = p.multiviewManual == 0 && p.multiviewMeasured == 1;
    // For example, three initial sources with a limit of 2 fill two places.
    const int count = std::clamp(int(m_initial.size()), 0, m_limit);
    m_layout = Multiview::startingLayout(count, m_limit);
    // Each initial source goes through replaceSlot, which queues it only if its place is visible
    // in the starting layout.
    for (int i = 0; i < count; ++i)
        replaceSlot(i, m_initial.at(i));
    // The hint hides after kHintMs; dispose deletes this timer.
    m_hintTimer = m_s.clock.createTimer(this);
    m_hintTimer->setSingleShot(true);
    connect(m_hintTimer, &ClockTimer::timeout, this, [this] {
        m_hintVisible = false;
        emit changed();
    });
    m_hintTimer->start(kHintMs);
    appendLog(QStringLiteral("MULTIVIEW auf: grenze=%1 start=%2 gemessen=%3 manuell=%4")
                  .arg(m_limit)
                  .arg(count)
                  .arg(p.multiviewMeasured)
                  .arg(p.multiviewManual));
    emit changed();
}

void MultiviewScreen::dispose()
{
    // Runs once; later calls, the destructor's included, return.
    if (m_disposed)
        return;
    m_disposed = true;
    // The timers are deleted first so none can fire into a screen being torn down.
    delete m_hintTimer;
    m_hintTimer = nullptr;
    delete m_controlsTimer;
    m_controlsTimer = nullptr;
    delete m_queueTimer;
    m_queueTimer = nullptr;
    if (m_s.lifecycle)
        disconnect(m_s.lifecycle, nullptr, this, nullptr);
    // Each slot leaves the start queue before it closes, so pumpQueue cannot start it again.
    for (const SlotPtr &slot : m_slots)
        if (slot) {
            m_queue.removeAll(slot);
            closeSlot(slot);
        }
    // A screen that was never opened leaves the settings untouched and emits neither signal.
    if (!m_opened)
        return;
    m_s.settings.setMultiviewWindowRunning(false);
    appendLog(QStringLiteral("MULTIVIEW zu"));
    emit changed();
    emit closed();
}

int MultiviewScreen::placeOf(const SlotPtr &slot) const
{
    // A null slot is never matched. -1 also means the slot was replaced or removed from every
    // place.
    for (int i = 0; i < Multiview::kPlaces; ++i)
        if (slot && m_slots[i] == slot)
            return i;
    return -1;
}

bool MultiviewScreen::isVisible(int place) const
{
    // Places below visibleTiles for the current layout and limit are shown; the rest keep their
    // slot without a player.
    return place >= 0 && place < Multiview::visibleTiles(m_layout, m_limit);
}

// Returns the lowest surface index no slot uses, or 0 if all are taken. replaceSlot calls it after
// emptying the place, so at most kPlaces - 1 surfaces are in use then.
int MultiviewScreen::freeSurface() const
{
    for (int surface = 0; surface < Multiview::kPlaces; ++surface) {
        bool used = false;
        for (const SlotPtr &slot : m_slots)
            used = used || (slot && slot->surface == surface);
        if (!used)
            return surface;
    }
    return 0;
}

void MultiviewScreen::replaceSlot(int place, const MultiviewSource &source)
{
    if (place < 0 || place >= Multiview::kPlaces || m_disposed)
        return;
    // The old slot is closed and its place emptied first, which frees its surface for the new
    // slot.
    if (m_slots[place]) {
        removeSlot(m_slots[place]);
        m_slots[place].reset();
    }
    // A fresh slot object, so callbacks still holding the old slot's weak pointer find it in no
    // place.
    auto slot = std::make_shared<MultiviewSlot>();
    slot->source = source;
    slot->surface = freeSurface();
    m_slots[place] = slot;
    emit changed();
    // A slot in a hidden place waits in loading state without a player; setLayout queues it once
    // the place becomes visible.
    if (isVisible(place)) {
        m_queue.append(slot);
        runStartQueue();
    }
}

void MultiviewScreen::removeSlot(const SlotPtr &slot)
{
    m_queue.removeAll(slot);
    closeSlot(slot);
}

void MultiviewScreen::closeSlot(const SlotPtr &slot)
{
    if (!slot)
        return;
    // Raising the generation first makes any callback already queued for this slot ignore itself.
    ++slot->generation;
    delete slot->pictureWatchdog;
    slot->pictureWatchdog = nullptr;
    delete slot->stallTimer;
    slot->stallTimer = nullptr;
    for (const auto &c : std::as_const(slot->subscriptions))
        disconnect(c);
    slot->subscriptions.clear();
    if (slot->player) {
        // The slot gives up ownership and parent, so the player lives only until the deferred
        // cleanup in closeLater.
        TilePlayer *player = slot->player.release();
        player->setParent(nullptr);
        emit changed(); // the surface lets go of the controller first
        player->closeLater();
    }
    // A start the queue waits for will not report any more.
    if (slot->signalToken)
        completeSignal(slot->signalToken);
}

void MultiviewScreen::runStartQueue()
{
    // Guards against re-entry. While a start is awaited, new entries only join the queue and are
    // taken when the wait ends.
    if (m_queueRunning)
        return;
    m_queueRunning = true;
    pumpQueue();
}

void MultiviewScreen::pumpQueue()
{
    // Slots that left their place, or whose place became hidden while waiting, are skipped.
    while (!m_queue.isEmpty() && !m_disposed) {
        const SlotPtr slot = m_queue.takeFirst();
        const int place = placeOf(slot);
        if (place < 0 || !isVisible(place))
            continue;
        // Each start gets a fresh token. m_signalDone records whether the start already completed
        // during startTile.
        m_waitToken = ++m_signalCounter;
        m_signalDone = false;
        slot->signalToken = m_waitToken;
        // While m_starting is set, completeSignal only marks the wait done instead of re-entering
        // pumpQueue, and this loop moves on itself.
        m_starting = true;
        startTile(slot, place, m_waitToken);
        m_starting = false;
        if (!m_signalDone)
            return; // the signal or the 5 s wait goes on
    }
    // Reached only when the queue is empty or the screen is disposed.
    m_queueRunning = false;
}

void MultiviewScreen::completeSignal(int token)
{
    // Late or repeated completions for an older start are ignored, so each wait ends exactly once.
    if (token != m_waitToken || m_signalDone)
        return;
    m_signalDone = true;
    if (m_queueTimer)
        m_queueTimer->stop();
    if (!m_starting)
        pumpQueue();
}

void MultiviewScreen::startTile(const SlotPtr &slot, int place, int token)
{
    // The new generation makes callbacks from any earlier player of this slot harmless.
    const int g = ++slot->generation;
    const bool live = slot->source.kind == MultiviewKind::live;
    std::unique_ptr<TilePlayer> player = m_s.players.make(live, Multiview::isSmallPlace(m_layout, place));
    appendLog(QStringLiteral("MULTIVIEW platz=%1 mpv").arg(place));
    try {
        player->init();
    } catch (const std::exception &e) {
        // The player goes to its deferred close and the unique_ptr is released, so it is not
        // deleted before that cleanup runs. Completing the token lets the next tile start.
        player->closeLater();
        player.release();
        onSlotError(slot, g, describe(e));
        completeSignal(token);
        return;
    }
    // If the screen was disposed, the slot's generation moved on or the slot left its place, the
    // new player is closed unused and the queue moves on.
    if (m_disposed || slot->generation != g || placeOf(slot) < 0) {
        player.release()->closeLater();
        completeSignal(token);
        return;
    }
    player->setParent(this);
    slot->player = std::move(player);
    slot->state = TileState::loading;
    slot->error.reset();
    emit changed();
    // The volume follows the sound focus: 100 for m_sound's place, 0 for every other.
    setVolumeFor(slot, place);
    // Callbacks hold only a weak pointer and this start's generation, so a freed or restarted slot
    // turns them into no-ops.
    std::weak_ptr<MultiviewSlot> weak = slot;
    TilePlayer *p = slot->player.get();
    slot->subscriptions << connect(p, &TilePlayer::firstPicture, this, [this, weak, g] {
        if (auto s = weak.lock())
            onFirstPicture(s, g);
    });
    slot->subscriptions << connect(p, &TilePlayer::errorText, this, [this, weak, g](const QString &text) {
        if (auto s = weak.lock())
            onSlotError(s, g, text);
    });
    if (live) {
        // Stall detection. Any change of position resets the tick count, and the timer below
        // counts ticks without movement.
        slot->stallTicks = 0;
        slot->subscriptions << connect(p, &TilePlayer::positionChanged, this, [weak](qint64 ms) {
            if (auto s = weak.lock(); s && ms != s->lastPositionMs) {
                s->lastPositionMs = ms;
                s->stallTicks = 0;
            }
        });
        // A live stream that reports completion counts as a drop; onTileDropped reconnects it or
        // gives up.
        slot->subscriptions << connect(p, &TilePlayer::completedChanged, this, [this, weak, g](bool completed) {
            if (auto s = weak.lock(); s && completed && s->generation == g)
                onTileDropped(s, QStringLiteral("Ende des Stroms"));
        });
        slot->stallTimer = m_s.clock.createTimer(this);
        connect(slot->stallTimer, &ClockTimer::timeout, this, [this, weak, g] {
            if (auto s = weak.lock())
                onStallTick(s, g);
        });
        // closeSlot deletes this timer, so each start gets its own.
        slot->stallTimer->start(kStallTickMs);
    } else {
        // Film tiles record position, duration and playing state. changed() is emitted only while
        // the controls overlay shows that tile.
        const auto follow = [this, weak] {
            if (auto s = weak.lock(); s && m_controlsPlace >= 0 && placeOf(s) == m_controlsPlace)
                emit changed();
        };
        slot->subscriptions << connect(p, &TilePlayer::positionChanged, this, [weak, follow](qint64 ms) {
            if (auto s = weak.lock())
                s->positionMs = ms;
            follow();
        });
        slot->subscriptions << connect(p, &TilePlayer::durationChanged, this, [weak, follow](qint64 ms) {
            if (auto s = weak.lock())
                s->durationMs = ms;
            follow();
        });
        slot->subscriptions << connect(p, &TilePlayer::playingChanged, this, [weak, follow](bool playing) {
            if (auto s = weak.lock())
                s->playing = playing;
            follow();
        });
    }
    // Fails the tile if no first picture arrives within kPictureWatchdogMs.
    slot->pictureWatchdog = m_s.clock.createTimer(this);
    slot->pictureWatchdog->setSingleShot(true);
    connect(slot->pictureWatchdog, &ClockTimer::timeout, this, [this, weak, g] {
        if (auto s = weak.lock())
            onPictureWatchdog(s, g);
    });
    slot->pictureWatchdog->start(kPictureWatchdogMs);

    // When a failover service is present, it may rewrite the URL before opening.
    const QString url = m_s.failover ? m_s.failover->rewrite(slot->source.url) : slot->source.url;
    QFuture<void> opened;
    try {
        opened = p->open(url, slot->source.startMs);
    } catch (const std::exception &e) {
        onSlotError(slot, g, describe(e));
        completeSignal(token);
        return;
    }
    // The watcher is parented to the screen and deletes itself once the open finishes.
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, weak, g, token] {
        watcher->deleteLater();
        const SlotPtr s = weak.lock();
        try {
            // waitForFinished rethrows an exception stored in the future, which is how a failed
            // open reaches onSlotError.
            watcher->future().waitForFinished();
        } catch (const std::exception &e) {
            if (s)
                onSlotError(s, g, describe(e));
            completeSignal(token);
            return;
        }
        // If the slot is gone, the screen is disposed or a newer start exists, this result is
        // stale and only the queue wait is released.
        if (!s || m_disposed || s->generation != g) {
            completeSignal(token);
            return;
        }
        onOpened(s, g, token);
    });
    watcher->setFuture(opened);
}

void MultiviewScreen::onOpened(const SlotPtr &slot, int, int token)
{
    // The volume is set again once the stream has opened.
    const int place = placeOf(slot);
    if (place >= 0)
        setVolumeFor(slot, place);
    // Only the current, unfinished wait arms the queue timer. If the first picture or an error
    // already completed it, nothing is left to wait for.
    if (token != m_waitToken || m_signalDone)
        return;
    // After a successful open, the queue waits at most kQueueWaitMs for the first picture before
    // starting the next tile.
    if (!m_queueTimer) {
        m_queueTimer = m_s.clock.createTimer(this);
        m_queueTimer->setSingleShot(true);
        connect(m_queueTimer, &ClockTimer::timeout, this, [this] { completeSignal(m_waitToken); });
    }
    m_queueTimer->start(kQueueWaitMs);
}

void MultiviewScreen::onFirstPicture(const SlotPtr &slot, int generation)
{
    if (slot->generation != generation || m_disposed)
        return;
    if (slot->pictureWatchdog)
        slot->pictureWatchdog->stop();
    // changed() is emitted only on the change into running.
    if (slot->state != TileState::running) {
        slot->state = TileState::running;
        slot->error.reset();
        emit changed();
    }
    // The first picture ends the queue wait for this start.
    completeSignal(slot->signalToken);
}

void MultiviewScreen::onPictureWatchdog(const SlotPtr &slot, int generation)
{
    // A stale generation or an already running tile keeps its state.
    if (slot->generation != generation || m_disposed || slot->state == TileState::running)
        return;
    appendLog(QStringLiteral("MULTIVIEW platz=%1 kein Bild nach %2 s (mpv)")
                  .arg(placeOf(slot))
                  .arg(kPictureWatchdogMs / 1000));
    // The tile is marked failed, but its player is not closed here.
    slot->state = TileState::failed;
    slot->error = TileError::other;
    emit changed();
    completeSignal(slot->signalToken);
}

void MultiviewScreen::onStallTick(const SlotPtr &slot, int generation)
{
    // No ticks are counted while the app is in the background, before the tile runs, or for a
    // stale generation.
    if (slot->generation != generation || m_background || slot->state != TileState::running || m_disposed)
        return;
    ++slot->stallTicks;
    // Both sides are multiplied by kStallTickMs, so the drop fires on the kStallTicks-th tick
    // without movement.
    if (slot->stallTicks * kStallTickMs >= kStallTicks * kStallTickMs)
        onTileDropped(slot, QStringLiteral("steht seit 8 s"));
}

void MultiviewScreen::onTileDropped(const SlotPtr &slot, const QString &reason)
{
    const int place = placeOf(slot);
    if (place < 0 || m_disposed)
        return;
    const qint64 now = m_s.clock.monotonicMs();
    // Drops are counted per URL rather than per place, so a channel keeps its history across
    // reconnects.
    QList<qint64> &times = m_dropHistory[slot->source.url];
    times.append(now);
    // Entries older than kDropWindowMs are pruned after the new one is added. For example, three
    // drops all inside the window make count 3.
    times.removeIf([now](qint64 t) { return now - t > kDropWindowMs; });
    const int count = int(times.size());
    // The third drop inside the window gives up; the first two reconnect through replaceSlot with
    // the same source.
    const bool giveUp = count >= 3;
    appendLog(QStringLiteral("MULTIVIEW platz=%1 Sender abgerissen (%2), %3. Mal in %4 min%5")
                  .arg(place)
                  .arg(reason)
                  .arg(count)
                  .arg(kDropWindowMs / 60000)
                  .arg(giveUp ? QStringLiteral(" — aufgegeben") : QStringLiteral(" — neu verbinden")));
    if (giveUp) {
        // Repeated drops are a stream that keeps breaking off, not a refusal the provider
        // answered: the tile tells that it could not be opened.
        closeSlot(slot);
        // The state is set after closeSlot, so the tile keeps its place and shows the error with
        // no player. The "neu" menu entry clears the history and restarts it.
        slot->state = TileState::failed;
        slot->error = TileError::other;
        emit changed();
    } else {
        // Reconnecting builds a fresh slot in the same place, which joins the start queue.
        replaceSlot(place, slot->source);
    }
}

void MultiviewScreen::onSlotError(const SlotPtr &slot, int generation, const QString &text)
{
    if (slot->generation != generation || m_disposed)
        return;
    const int place = placeOf(slot);
    // Whether any other tile is running is passed to the classifier together with the error text.
    bool othersRunning = false;
    for (const SlotPtr &other : m_slots)
        othersRunning = othersRunning || (other && other != slot && other->state == TileState::running);
    const TileError kind = Multiview::classifyTileError(text, othersRunning);
    appendLog(QStringLiteral("MULTIVIEW platz=%1 fehler=%2 (mpv, andere=%3): %4")
                  .arg(place)
                  .arg(tileErrorName(kind), othersRunning ? QStringLiteral("true") : QStringLiteral("false"), text));
    // A running tile whose error text names unsupported audio decoding keeps playing; the error is
    // logged only.
    if (slot->state == TileState::running && text.contains(QLatin1String("AUDIO_DECODING_UNSUPPORTED")))
        return;
    slot->state = TileState::failed;
    slot->error = kind;
    emit changed();
    // closeSlot also completes the queue wait if this start was the one awaited.
    closeSlot(slot);
}

void MultiviewScreen::setVolumeFor(const SlotPtr &slot, int place)
{
    if (!slot || !slot->player)
        return;
    // Exceptions from setting the volume are swallowed, so one tile cannot stop applyVolumes for
    // the rest.
    try {
        slot->player->setVolume(place == m_sound ? 100 : 0);
    } catch (...) {
    }
}

void MultiviewScreen::applyVolumes()
{
    for (int i = 0; i < Multiview::kPlaces; ++i)
        setVolumeFor(m_slots[i], i);
}

void MultiviewScreen::setLayout(MultiviewLayout layout)
{
    if (layout == m_layout || m_disposed)
        return;
    // The visible count is taken for the new layout before switching to it.
    const int visible = Multiview::visibleTiles(layout, m_limit);
    m_layout = layout;
    // The sound moves to place 0 when its place is no longer shown.
    if (m_sound >= visible)
        m_sound = 0;
    bool queued = false;
    for (int i = 0; i < Multiview::kPlaces; ++i) {
        const SlotPtr slot = m_slots[i];
        if (!slot)
            continue;
        if (i < visible) {
            // A newly visible place starts unless it already has a player, is queued or has
            // failed; a failed tile waits for a retry.
            if (!slot->player && slot->state != TileState::failed && !m_queue.contains(slot)) {
                m_queue.append(slot);
                queued = true;
            }
        } else {
            // A hidden place loses its player and queue entry but keeps its source, and returns to
            // loading so showing it again restarts it.
            if (slot->player || m_queue.contains(slot)) {
                m_queue.removeAll(slot);
                closeSlot(slot);
            }
            slot->state = TileState::loading;
            slot->error.reset();
        }
    }
    emit changed();
    // The queue runs once for all slots queued above.
    if (queued)
        runStartQueue();
    applyVolumes();
}

void MultiviewScreen::onLifecycle(LifecycleState state)
{
    if (m_disposed)
        return;
    // Going to the background only sets the flag and the setting. The players keep running, but
    // stall ticks are ignored meanwhile.
    if (state == LifecycleState::paused || state == LifecycleState::detached) {
        m_background = true;
        m_s.settings.setMultiviewWindowRunning(false);
    } else if (state == LifecycleState::resumed && m_background) {
        m_background = false;
        // On return, every visible live tile is rebuilt from its source; film tiles stay as they
        // were.
        for (int i = 0; i < Multiview::kPlaces; ++i)
            if (m_slots[i] && isVisible(i) && m_slots[i]->source.kind == MultiviewKind::live)
                replaceSlot(i, m_slots[i]->source);
    }
}

// --- keys ----------------------------------------------------------------------------------

QStringList MultiviewScreen::topButtonKeys() const
{
    // The layout button is offered only when the limit allows more than one layout.
    QStringList keys;
    if (Multiview::choices(m_limit).size() > 1)
        keys << QStringLiteral("ansicht");
    keys << QStringLiteral("beenden");
    return keys;
}

bool MultiviewScreen::onKey(int key, bool repeat)
{
    if (m_disposed)
        return false;
    // Select, Return and Enter all count as OK.
    const bool ok = key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
    std::optional<TileDirection> direction;
    switch (key) {
    case Qt::Key_Left: direction = TileDirection::left; break;
    case Qt::Key_Right: direction = TileDirection::right; break;
    case Qt::Key_Up: direction = TileDirection::up; break;
    case Qt::Key_Down: direction = TileDirection::down; break;
    default: break;
    }
    // 1. Media keys steer a film tile that has the sound.
    if (isControllable(m_sound)) {
        // Media keys act only while the sound tile is a film or episode with a player; otherwise
        // they fall through unconsumed.
        switch (key) {
        case Qt::Key_MediaPlay:
        case Qt::Key_MediaPause:
        case Qt::Key_MediaTogglePlayPause: tileControl(m_sound, QStringLiteral("pause")); return true;
        case Qt::Key_AudioRewind: tileControl(m_sound, QStringLiteral("zurueck")); return true;
        case Qt::Key_AudioForward: tileControl(m_sound, QStringLiteral("vor")); return true;
        default: break;
        }
    }
    // 2. The controls of a place.
    if (m_controlsPlace >= 0) {
        // With the controls shown, left and right seek, OK toggles pause, and up or down closes
        // the controls.
        if (isControllable(m_controlsPlace)) {
            if (direction == TileDirection::left) {
                tileControl(m_controlsPlace, QStringLiteral("zurueck"));
                return true;
            }
            if (direction == TileDirection::right) {
                tileControl(m_controlsPlace, QStringLiteral("vor"));
                return true;
            }
            if (ok) {
                // A held OK key does not toggle pause over and over, but it is still consumed.
                if (!repeat)
                    tileControl(m_controlsPlace, QStringLiteral("pause"));
                return true;
            }
            if (direction) {
                hideControls();
                return true;
            }
        } else {
            // Controls for a tile that can no longer be controlled are closed, and the key is then
            // handled normally.
            hideControls();
        }
    }
    // 3.
    const QStringList buttons = topButtonKeys();
    // The top-bar focus is clamped because the button list can shrink to one button when only one
    // layout is allowed.
    if (m_topBarFocus > int(buttons.size()) - 1)
        m_topBarFocus = int(buttons.size()) - 1;
    // 4. Keys without a direction.
    if (!direction) {
        const bool layoutKey = key == Qt::Key_Menu || key == Qt::Key_Info || key == Qt::Key_M;
        // Other keys without a direction are left to the caller.
        if (!ok && !layoutKey)
            return false;
        if (repeat)
            return true;
        if (ok) {
            // A negative m_topBarFocus means the tiles have focus. OK on an empty tile opens the
            // picker; on an occupied tile it opens that tile's menu.
            if (m_topBarFocus < 0) {
                if (!m_slots[m_sound])
                    chooseContent(m_sound);
                else
                    emit menuRequested(m_sound);
            } else {
                pressTopButton(m_topBarFocus);
            }
        } else {
            // Menu, Info and M cycle to the next layout.
            setLayout(Multiview::next(m_layout, m_limit));
        }
        return true;
    }
    // 5. Arrows on the tiles.
    if (m_topBarFocus < 0) {
        const int visible = Multiview::visibleTiles(m_layout, m_limit);
        const int target = Multiview::neighbourTile(m_layout, m_sound, *direction, visible);
        // Up from a tile whose neighbour lookup returns the same place moves focus to the first
        // top-bar button.
        if (target != m_sound || direction != TileDirection::up) {
            focusTile(target);
        } else {
            m_topBarFocus = 0;
            emit changed();
        }
        return true;
    }
    // 6. Arrows in the top bar.
    switch (*direction) {
    // Focus stays within the buttons, and down returns it to the tiles.
    case TileDirection::right: m_topBarFocus = std::min(m_topBarFocus + 1, int(buttons.size()) - 1); break;
    case TileDirection::left: m_topBarFocus = std::max(m_topBarFocus - 1, 0); break;
    case TileDirection::down: m_topBarFocus = -1; break;
    case TileDirection::up: break;
    }
    emit changed();
    return true;
}

bool MultiviewScreen::back()
{
    // Back first closes the controls, then leaves the maximised layout, and only then asks to
    // leave; false tells the caller to close the screen.
    if (m_controlsPlace >= 0) {
        hideControls();
        return true;
    }
    if (m_layout == MultiviewLayout::maximised) {
        restorePreviousLayout();
        return true;
    }
    emit leaveRequested();
    return false;
}

void MultiviewScreen::tap(int place)
{
    if (place < 0 || place >= Multiview::kPlaces)
        return;
    // Tapping an empty place focuses it and opens the picker. Tapping the sound tile shows its
    // controls; tapping any other tile gives it the sound.
    if (!m_slots[place]) {
        focusTile(place);
        chooseContent(place);
    } else if (place == m_sound) {
        showControls(place);
    } else {
        focusTile(place);
    }
}

void MultiviewScreen::focusTile(int place)
{
    // The focused place and the audible place are the same, and only a visible place can take it.
    if (place == m_sound || place < 0 || !isVisible(place))
        return;
    m_sound = place;
    emit changed();
    applyVolumes();
}

void MultiviewScreen::pressTopButton(int index)
{
    const QStringList buttons = topButtonKeys();
    if (index < 0 || index >= buttons.size())
        return;
    if (buttons.at(index) == QLatin1String("beenden"))
        emit leaveRequested();
    else
        emit layoutPickerRequested();
}

bool MultiviewScreen::isControllable(int place) const
{
    if (place < 0 || place >= Multiview::kPlaces || !m_slots[place])
        return false;
    // Only film and episode tiles that have a player can be paused and seeked.
    return m_slots[place]->source.kind != MultiviewKind::live && m_slots[place]->player;
}

void MultiviewScreen::showControls(int place)
{
    if (!isControllable(place))
        return;
    // The controls hide after kControlsMs, and every call starts that timer again.
    if (!m_controlsTimer) {
        m_controlsTimer = m_s.clock.createTimer(this);
        m_controlsTimer->setSingleShot(true);
        connect(m_controlsTimer, &ClockTimer::timeout, this, &MultiviewScreen::hideControls);
    }
    m_controlsTimer->start(kControlsMs);
    if (m_controlsPlace != place) {
        m_controlsPlace = place;
        emit changed();
    }
}

void MultiviewScreen::hideControls()
{
    if (m_controlsTimer)
        m_controlsTimer->stop();
    if (m_controlsPlace >= 0) {
        m_controlsPlace = -1;
        emit changed();
    }
}

void MultiviewScreen::tileControl(int place, const QString &action)
{
    if (!isControllable(place))
        return;
    const SlotPtr &slot = m_slots[place];
    if (action == QLatin1String("pause")) {
        try {
            slot->player->togglePause();
        } catch (...) {
        }
    } else {
        // Forward skips 30 s and back 10 s, clamped to 0 and to a known duration. For example, at
        // 50 s of 60 s, forward lands on 60 s.
        qint64 target = slot->positionMs + (action == QLatin1String("vor") ? 30000 : -10000);
        if (target < 0)
            target = 0;
        if (slot->durationMs > 0 && target > slot->durationMs)
            target = slot->durationMs;
        // The position is set at once, so the bar moves before the player reports.
        slot->positionMs = target;
        try {
            slot->player->seek(target);
        } catch (...) {
        }
    }
    // Using the controls keeps them open.
    showControls(place);
    emit changed();
}

// --- menus ---------------------------------------------------------------------------------

QString MultiviewScreen::menuTitle(int place) const
{
    if (place < 0 || place >= Multiview::kPlaces || !m_slots[place])
        return {};
    return m_slots[place]->source.title;
}

QVariantList MultiviewScreen::menuEntries(int place) const
{
    if (place < 0 || place >= Multiview::kPlaces)
        return {};
    const auto l = L::current();
    const bool occupied = bool(m_slots[place]);
    const bool maximised = m_layout == MultiviewLayout::maximised;
    QVariantList out;
    const auto add = [&out](const char *key, const char *icon, const QString &label) {
        out << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("label"), label}};
    };
    add("waehlen", "\u2795", occupied ? l->multiviewChooseOtherContent() : l->multiviewChooseContent());
    // Maximise is not offered for place 0 of the maximised layout, which is already the large
    // tile.
    if (occupied && !(maximised && place == 0))
        add("max", "\u25A3", l->multiviewMaximize());
    if (maximised)
        add("zurueck", "\u2199", l->multiviewBackToLayout());
    // "gross" swaps a small place into place 0 outside the maximised layout.
    if (occupied && place >= 1 && !maximised)
        add("gross", "\u2922", l->multiviewShowLarge());
    if (isControllable(place))
        add("steuern", "\u23EF", l->multiviewPauseAndSkip());
    if (occupied && m_slots[place]->state == TileState::failed)
        add("neu", "\u21BB", l->multiviewTryAgain());
    if (Multiview::choices(m_limit).size() > 1)
        add("ansicht", "\u25A6", l->multiviewChangeLayout());
    if (occupied)
        add("weg", "\u2715", l->multiviewRemovePicture());
    return out;
}

void MultiviewScreen::chooseMenuEntry(int place, const QString &key)
{
    if (m_disposed || place < 0 || place >= Multiview::kPlaces)
        return;
    if (key == QLatin1String("waehlen"))
        chooseContent(place);
    else if (key == QLatin1String("max"))
        maximise(place);
    else if (key == QLatin1String("zurueck"))
        restorePreviousLayout();
    else if (key == QLatin1String("gross"))
        makeLarge(place);
    else if (key == QLatin1String("steuern"))
        showControls(place);
    else if (key == QLatin1String("neu")) {
        if (const SlotPtr slot = m_slots[place]) {
            const MultiviewSource source = slot->source;
            // Retrying clears that URL's drop history, so the restart does not count towards
            // giving up.
            m_dropHistory.remove(source.url);
            replaceSlot(place, source);
        }
    } else if (key == QLatin1String("ansicht"))
        emit layoutPickerRequested();
    else if (key == QLatin1String("weg"))
        removeTile(place);
}

static QString layoutName(MultiviewLayout layout)
{
    const auto l = L::current();
    switch (layout) {
    case MultiviewLayout::pictureInPicture: return l->multiviewLayoutPip();
    case MultiviewLayout::sideBySide: return l->multiviewLayoutSideBySide();
    case MultiviewLayout::oneLargeTwoSmall: return l->multiviewLayoutOneLargeTwoSmall();
    case MultiviewLayout::grid: return l->multiviewLayoutGrid();
    case MultiviewLayout::maximised: return l->multiviewLayoutMaximised();
    }
    return {};
}

QVariantList MultiviewScreen::layoutEntries() const
{
    QVariantList out;
    for (MultiviewLayout layout : Multiview::choices(m_limit))
        out << QVariantMap{{QStringLiteral("layout"), int(layout)},
                           {QStringLiteral("name"), layoutName(layout)},
                           {QStringLiteral("current"), layout == m_layout}};
    return out;
}

void MultiviewScreen::chooseLayout(int layout)
{
    // Ints outside the enum are ignored.
    if (m_disposed || layout < 0 || layout > int(MultiviewLayout::maximised))
        return;
    setLayout(MultiviewLayout(layout));
}

void MultiviewScreen::chooseContent(int place)
{
    if (m_disposed)
        return;
    // The picker answers later. The captured place is filled then, and a cancelled picker (no
    // source) changes nothing.
    whenFinished(m_s.content.chooseContent(), this, [this, place](const std::optional<MultiviewSource> &source) {
        if (m_disposed || !source)
            return;
        replaceSlot(place, *source);
        // In the maximised layout the new tile is packed into the small places; in any other
        // layout compactSmallPlaces returns at once.
        compactSmallPlaces();
        emit changed();
        emit focusBack();
    });
}

void MultiviewScreen::swapPlaces(int a, int b)
{
    // Slots move with their players and surfaces, so a video keeps playing while its tile changes
    // place.
    std::swap(m_slots[a], m_slots[b]);
}

void MultiviewScreen::removeTile(int place)
{
    if (place < 0 || place >= Multiview::kPlaces || !m_slots[place])
        return;
    removeSlot(m_slots[place]);
    m_slots[place].reset();
    emit changed();
    // When maximised, removing the large tile moves place 1 into place 0 with the sound, then
    // closes gaps among the small places.
    if (m_layout == MultiviewLayout::maximised) {
        if (place == 0 && m_slots[1]) {
            m_slots[0] = m_slots[1];
            m_slots[1].reset();
            m_sound = 0;
            emit changed();
        }
        compactSmallPlaces();
        applyVolumes();
    }
}

void MultiviewScreen::maximise(int place)
{
    if (place < 0 || place >= Multiview::kPlaces)
        return;
    const bool already = m_layout == MultiviewLayout::maximised;
    // The layout in use before maximising is saved for restorePreviousLayout; maximising again
    // while maximised keeps the saved layout.
    if (!already)
        m_previousLayout = m_layout;
    if (place != 0)
        swapPlaces(place, 0);
    m_sound = 0;
    emit changed();
    if (already) {
        compactSmallPlaces();
        applyVolumes();
        return;
    }
    std::array<bool, Multiview::kPlaces> occupied{};
    for (int i = 0; i < Multiview::kPlaces; ++i)
        occupied[i] = bool(m_slots[i]);
    // compactedOrder reorders the places so occupied slots fill those the maximised layout shows.
    const auto order = Multiview::compactedOrder(occupied, Multiview::visibleTiles(MultiviewLayout::maximised, m_limit));
    std::array<SlotPtr, Multiview::kPlaces> arranged;
    for (int i = 0; i < Multiview::kPlaces; ++i)
        arranged[i] = m_slots[order[i]];
    m_slots = arranged;
    emit changed();
    // setLayout then starts the newly visible slots and closes the hidden ones.
    setLayout(MultiviewLayout::maximised);
}

void MultiviewScreen::makeLarge(int place)
{
    // Place 0 is already the large one, and invalid places are ignored.
    if (place <= 0 || place >= Multiview::kPlaces)
        return;
    swapPlaces(place, 0);
    m_sound = 0;
    emit changed();
    applyVolumes();
}

void MultiviewScreen::restorePreviousLayout()
{
    if (m_layout != MultiviewLayout::maximised)
        return;
    // With no saved layout, leaving the maximised layout goes to picture-in-picture.
    const MultiviewLayout previous = m_previousLayout.value_or(MultiviewLayout::pictureInPicture);
    m_previousLayout.reset();
    setLayout(previous);
}

void MultiviewScreen::compactSmallPlaces()
{
    if (m_layout != MultiviewLayout::maximised)
        return;
    std::array<bool, Multiview::kPlaces> occupied{};
    for (int i = 0; i < Multiview::kPlaces; ++i)
        occupied[i] = bool(m_slots[i]);
    const auto order = Multiview::compactedOrder(occupied, Multiview::visibleTiles(m_layout, m_limit));
    std::array<SlotPtr, Multiview::kPlaces> arranged;
    // The sound follows its slot to its new index; if the sound place was empty, the index stays.
    int sound = m_sound;
    for (int i = 0; i < Multiview::kPlaces; ++i) {
        arranged[i] = m_slots[order[i]];
        if (order[i] == m_sound && m_slots[m_sound])
            sound = i;
    }
    m_slots = arranged;
    m_sound = sound;
    emit changed();
}

// --- reading -------------------------------------------------------------------------------

QString MultiviewScreen::hintText() const
{
    const auto l = L::current();
    if (m_singleWarning)
        return l->multiviewOnlyOneSmooth() + QLatin1Char('\n') + l->multiviewConnectionHint();
    return l->multiviewConnectionHint();
}

bool MultiviewScreen::anyRunning() const
{
    for (const SlotPtr &slot : m_slots)
        if (slot && slot->state == TileState::running)
            return true;
    return false;
}

static QVariantMap rectMap(const QRectF &r)
{
    return {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()},
            {QStringLiteral("w"), r.width()}, {QStringLiteral("h"), r.height()}};
}

static QString stateName(TileState state)
{
    switch (state) {
    case TileState::loading: return QStringLiteral("laedt");
    case TileState::running: return QStringLiteral("laeuft");
    case TileState::failed: return QStringLiteral("fehler");
    }
    return {};
}

void MultiviewScreen::setStageSize(double width, double height)
{
    // A zero or negative size falls back to 16:9.
    const double aspect = height > 0 && width > 0 ? width / height : 16.0 / 9.0;
    // An unchanged aspect emits nothing.
    if (qFuzzyCompare(aspect, m_stageAspect))
        return;
    m_stageAspect = aspect;
    emit changed();
}

QVariantList MultiviewScreen::places() const
{
    const QList<QRectF> rects = Multiview::tileRects(m_layout, m_stageAspect);
    const int visible = Multiview::visibleTiles(m_layout, m_limit);
    QVariantList out;
    for (int i = 0; i < Multiview::kPlaces; ++i) {
        // A place is shown only if the layout makes it visible and tileRects has a rectangle for
        // it; hidden places get an empty rect.
        const bool shown = i < visible && i < rects.size();
        out << QVariantMap{{QStringLiteral("place"), i},
                           {QStringLiteral("visible"), shown},
                           {QStringLiteral("rect"), rectMap(shown ? rects.at(i) : QRectF())},
                           {QStringLiteral("occupied"), bool(m_slots[i])},
                           {QStringLiteral("small"), Multiview::isSmallPlace(m_layout, i)},
                           {QStringLiteral("sound"), i == m_sound}};
    }
    return out;
}

// Listed per surface, so a video surface keeps its index while its slot moves between places; a
// free surface reports place -1.
QVariantList MultiviewScreen::surfaces() const
{
    const QList<QRectF> rects = Multiview::tileRects(m_layout, m_stageAspect);
    const int visible = Multiview::visibleTiles(m_layout, m_limit);
    QVariantList out;
    for (int surface = 0; surface < Multiview::kPlaces; ++surface) {
        QVariantMap entry{{QStringLiteral("surface"), surface}, {QStringLiteral("place"), -1}};
        for (int i = 0; i < Multiview::kPlaces; ++i) {
            const SlotPtr &slot = m_slots[i];
            if (!slot || slot->surface != surface)
                continue;
            const bool shown = i < visible && i < rects.size();
            entry.insert(QStringLiteral("place"), i);
            entry.insert(QStringLiteral("visible"), shown);
            entry.insert(QStringLiteral("rect"), rectMap(shown ? rects.at(i) : QRectF()));
            entry.insert(QStringLiteral("title"), slot->source.title);
            entry.insert(QStringLiteral("state"), stateName(slot->state));
            entry.insert(QStringLiteral("errorText"), slot->error ? errorMessage(*slot->error) : QString());
            entry.insert(QStringLiteral("sound"), i == m_sound);
            entry.insert(QStringLiteral("small"), Multiview::isSmallPlace(m_layout, i));
            entry.insert(QStringLiteral("player"),
                         QVariant::fromValue<QObject *>(slot->player ? slot->player->controller() : nullptr));
            entry.insert(QStringLiteral("controls"), i == m_controlsPlace && isControllable(i));
            entry.insert(QStringLiteral("playing"), slot->playing);
            // Progress is a fraction from 0 to 1 when the duration is known (30 s of 120 s gives
            // 0.25), and -1 otherwise.
            entry.insert(QStringLiteral("progress"),
                         slot->durationMs > 0 ? std::clamp(double(slot->positionMs) / double(slot->durationMs), 0.0, 1.0)
                                              : -1.0);
            entry.insert(QStringLiteral("positionText"), Multiview::formatTileTime(slot->positionMs));
            entry.insert(QStringLiteral("durationText"),
                         slot->durationMs > 0 ? Multiview::formatTileTime(slot->durationMs) : QString());
        }
        out << entry;
    }
    return out;
}

QVariantList MultiviewScreen::topButtons() const
{
    const auto l = L::current();
    QVariantList out;
    const QStringList keys = topButtonKeys();
    for (int i = 0; i < keys.size(); ++i) {
        const bool layoutButton = keys.at(i) == QLatin1String("ansicht");
        out << QVariantMap{{QStringLiteral("key"), keys.at(i)},
                           {QStringLiteral("label"), layoutButton ? l->multiviewChangeLayout() : l->multiviewExit()},
                           {QStringLiteral("focused"), i == m_topBarFocus}};
    }
    return out;
}

bool MultiviewScreen::occupied(int place) const
{
    return place >= 0 && place < Multiview::kPlaces && m_slots[place];
}

std::optional<MultiviewSource> MultiviewScreen::sourceAt(int place) const
{
    if (!occupied(place))
        return std::nullopt;
    return m_slots[place]->source;
}

std::optional<TileState> MultiviewScreen::stateAt(int place) const
{
    if (!occupied(place))
        return std::nullopt;
    return m_slots[place]->state;
}

std::optional<TileError> MultiviewScreen::errorAt(int place) const
{
    if (!occupied(place))
        return std::nullopt;
    return m_slots[place]->error;
}

qint64 MultiviewScreen::positionAt(int place) const
{
    return occupied(place) ? m_slots[place]->positionMs : 0;
}

bool MultiviewScreen::hasPlayer(int place) const
{
    return occupied(place) && m_slots[place]->player;
}
