#pragma once
// The application-wide record of open and playing players; the services owner makes the one
// instance and hands it to every place that makes players. Cloud sync waits while an
// on-demand player plays and flushes when the last one stops; going to the background
// pauses on-demand players and stops live ones; quitting and the wipe of line data stop
// all; a player created in the background is silenced at once.

#include "core/applifecycle.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class PlayerController;

class PlayerRegistry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int openPlayerCount READ openPlayerCount NOTIFY openPlayerCountChanged)
    Q_PROPERTY(bool appInBackground READ appInBackground WRITE setAppInBackground NOTIFY appInBackgroundChanged)
public:
    explicit PlayerRegistry(QObject *parent = nullptr);
    ~PlayerRegistry() override;

    void registerPlayer(PlayerController *controller);
    void unregisterPlayer(PlayerController *controller);

    void pauseAll(const QString &reason);
    void stopAll(const QString &reason);

    QList<PlayerController *> openPlayers() const;
    QList<PlayerController *> playingPlayers() const;
    bool isPlaybackActive() const { return !m_playing.isEmpty(); }
    int openPlayerCount() const { return m_openCount; }

    // Set while the application is paused or detached, cleared when it resumes.
    bool appInBackground() const { return m_appInBackground; }
    void setAppInBackground(bool on);
    // Whether the application lifecycle is "resumed" (not merely inactive or hidden).
    bool lifecycleResumed() const { return m_resumed; }
    void setLifecycleResumed(bool on) { m_resumed = on; }

    // The lifecycle rules: paused or detached pauses the on-demand players and stops the live
    // ones (the state's name is the reason) and marks the app as in the background; resumed
    // clears the mark; inactive and hidden leave it.
    void onLifecycle(LifecycleState state);
    // Follows the application's lifecycle (once per run, by the start-up).
    void followLifecycle(AppLifecycle *lifecycle);

Q_SIGNALS:
    void openPlayerCountChanged();
    void appInBackgroundChanged();
    // The last playing on-demand player stopped or closed.
    void allIdle(const QString &reason);

private:
    void idleCheck(const QString &reason);
    void forEachOpen(const QString &what, const QString &reason, const std::function<void(PlayerController *)> &act);
    void setCount(int n);

    QList<PlayerController *> m_open;
    QList<PlayerController *> m_playing;
    QHash<PlayerController *, QMetaObject::Connection> m_watches;
    int m_openCount = 0;
    bool m_appInBackground = false;
    bool m_resumed = true;
    QPointer<AppLifecycle> m_lifecycle;
};
