/*
 * Keeps the list of open players, the list of playing on-demand players, an open-player count and
 * a background flag. registerPlayer adds a player and, for an on-demand one, watches its
 * playingChanged signal to keep the playing list current; unregisterPlayer removes it from both
 * lists and drops the watch. Whenever a pause or close leaves the playing list empty, allIdle is
 * emitted. followLifecycle connects the application lifecycle to onLifecycle, which sets the
 * background flag and pauses players through forEachOpen.
 */
#include "playback/playerregistry.h"

#include "core/log.h"
#include "playback/playercontroller.h"

#include <QTimer>

PlayerRegistry::PlayerRegistry(QObject *parent) : QObject(parent) {}

PlayerRegistry::~PlayerRegistry()
{
    // Drops each watch connection still held for players that were never unregistered.
    for (const auto &c : std::as_const(m_watches))
        QObject::disconnect(c);
}

void PlayerRegistry::setCount(int n)
{
    // Emits only on a real change, so registering the same controller again fires no
    // openPlayerCountChanged.
    if (m_openCount == n)
        return;
    m_openCount = n;
    Q_EMIT openPlayerCountChanged();
}

void PlayerRegistry::setAppInBackground(bool on)
{
    if (m_appInBackground == on)
        return;
    m_appInBackground = on;
    Q_EMIT appInBackgroundChanged();
}

void PlayerRegistry::registerPlayer(PlayerController *controller)
{
    if (!controller)
        return;
    // A duplicate registration leaves the list as it is: registering one controller twice still
    // counts 1.
    if (!m_open.contains(controller))
        m_open.append(controller);
    setCount(int(m_open.size()));

    // Live players are never watched, so they never enter m_playing and can neither hold back nor
    // trigger allIdle; the contains check keeps it to one watch per controller.
    if (!controller->isLive() && !m_watches.contains(controller)) {
        auto conn = connect(controller, &PlayerController::playingChanged, this, [this, controller](bool playing) {
            if (playing) {
                if (!m_playing.contains(controller))
                    m_playing.append(controller);
            } else if (m_playing.removeOne(controller)) {
                // Only a player that was in the playing list triggers the check, so a pause from a
                // player that never played emits nothing.
                idleCheck(QStringLiteral("pausiert"));
            }
        });
        // Without a connection the player's playing state is never tracked; only the close in
        // unregisterPlayer runs the idle check for it.
        if (conn)
            m_watches.insert(controller, conn);
        else
            appendLog(QStringLiteral("PLAYER nicht beobachtbar (keine Verbindung) — Abgleich erst beim Schliessen"));
    }

    if (m_appInBackground) {
        appendLog(QStringLiteral("PLAYER im Hintergrund angemeldet — sofort still"));
        // The stop runs from the event loop after this call returns and is skipped if the
        // controller was destroyed in between; an exception from stop is swallowed.
        QPointer<PlayerController> guard(controller);
        QTimer::singleShot(0, this, [guard] {
            if (!guard)
                return;
            try {
                guard->stop();
            } catch (...) {
            }
        });
    }
}

void PlayerRegistry::unregisterPlayer(PlayerController *controller)
{
    // A null or unregistered controller changes nothing here: removeOne finds nothing and the
    // count stays, so no signal.
    m_open.removeOne(controller);
    setCount(int(m_open.size()));
    if (auto it = m_watches.find(controller); it != m_watches.end()) {
        QObject::disconnect(it.value());
        m_watches.erase(it);
    }
    // wasPlaying only picks the reason text; idleCheck looks solely at whether m_playing is empty,
    // so closing a paused player while another plays emits nothing.
    const bool wasPlaying = m_playing.removeOne(controller);
    if (controller && !controller->isLive())
        idleCheck(wasPlaying ? QStringLiteral("geschlossen") : QStringLiteral("geschlossen (pausiert)"));
}

void PlayerRegistry::idleCheck(const QString &reason)
{
    if (m_playing.isEmpty())
        Q_EMIT allIdle(reason);
}

// Players may close (and leave the list) while others are stopped, so work on a guarded copy;
// one player's failure never keeps the rest running.
void PlayerRegistry::forEachOpen(const QString &what, const QString &reason,
                                 const std::function<void(PlayerController *)> &act)
{
    if (m_open.isEmpty())
        return;
    appendLog(QStringLiteral("PLAYER %1 (%2): %3 offen").arg(what, reason, QString::number(m_open.size())));
    QList<QPointer<PlayerController>> copy;
    for (PlayerController *c : std::as_const(m_open))
        copy.append(c);
    for (const auto &c : copy) {
        if (!c)
            continue;
        try {
            act(c);
        } catch (...) {
        }
    }
}

void PlayerRegistry::pauseAll(const QString &reason)
{
    forEachOpen(QStringLiteral("ANHALTEN"), reason, [](PlayerController *c) {
        if (c->isLive())
            c->stop();
        else
            c->pause();
    });
}

void PlayerRegistry::stopAll(const QString &reason)
{
    forEachOpen(QStringLiteral("STOPP"), reason, [](PlayerController *c) { c->stop(); });
}

void PlayerRegistry::onLifecycle(LifecycleState state)
{
    // Every state sets m_resumed, so inactive and hidden clear it while leaving the background
    // flag untouched.
    m_resumed = state == LifecycleState::resumed;
    switch (state) {
    case LifecycleState::paused:
    case LifecycleState::detached:
        // The flag is set before pausing, so a player registered from here on is stopped on
        // arrival.
        setAppInBackground(true);
        pauseAll(lifecycleName(state));
        break;
    case LifecycleState::resumed:
        setAppInBackground(false);
        break;
    case LifecycleState::inactive:
    case LifecycleState::hidden:
        break;
    }
}

void PlayerRegistry::followLifecycle(AppLifecycle *lifecycle)
{
    // Drops the previous lifecycle's connections to this registry, so a second call does not
    // deliver each change twice.
    if (m_lifecycle)
        disconnect(m_lifecycle, nullptr, this, nullptr);
    m_lifecycle = lifecycle;
    // A new run starts in front, whatever the run before it ended with.
    setAppInBackground(false);
    m_resumed = true;
    if (lifecycle)
        connect(lifecycle, &AppLifecycle::changed, this, &PlayerRegistry::onLifecycle);
}

QList<PlayerController *> PlayerRegistry::openPlayers() const
{
    return m_open;
}

QList<PlayerController *> PlayerRegistry::playingPlayers() const
{
    return m_playing;
}
