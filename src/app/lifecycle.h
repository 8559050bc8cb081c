#pragma once
// The application-wide lifecycle watcher: flushes data when the app goes to the background
// or closes, and runs the server checks when it comes back (at most once per 5 minutes).
// The flushes and checks are registered by the start-up as their services exist.

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class Clock;

enum class LifecycleState { resumed, inactive, hidden, paused, detached };
LifecycleState lifecycleFromQt(Qt::ApplicationState state);

class AppLifecycleWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kChecksSpacingUs = 300LL * 1000 * 1000;

    explicit AppLifecycleWatcher(Clock *clock, QObject *parent = nullptr);

    // Started without waiting when the app is paused or closes (sync flush, guide save).
    QList<std::function<void()>> onBackground;
    // Started without waiting, in order, on a resume (sync revision, remote setup, chat).
    QList<std::function<void()>> resumeChecks;

    void handle(LifecycleState state);
    std::optional<qint64> lastChecksUs() const { return m_lastChecksUs; }

    // Follows the application's state changes and its quit.
    void attach(QObject *application);

private:
    Clock *m_clock;
    std::optional<qint64> m_lastChecksUs;
};

void logSessionEndClean();
