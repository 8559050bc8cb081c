#pragma once
// The sports ticker: every 2 minutes it looks at the running matches of the feed and hands
// short score messages to the ticker bar at the foot of the player pages. What it reports
// follows the active profile's ticker mode, its chosen sports, leagues and favourite clubs,
// and its goal-alert switch, all read again at every poll. While nothing relevant runs, a
// full check happens at most every 6 minutes.

#include "core/enums.h"
#include "sports/sportsfeed.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class Clock;
class ClockTimer;
class SportsProfile;
class SportsService;
struct SportsPrefs;

class SportsTicker : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kPollMs = 2LL * 60 * 1000;
    static constexpr qint64 kQuietBackOffMs = 6LL * 60 * 1000;

    // Shows a message; false when no ticker bar is on screen.
    using Display = std::function<bool(const QString &)>;

    SportsTicker(SportsService &service, SportsProfile &profile, Clock &clock, QObject *parent = nullptr);
    ~SportsTicker() override;

    void setDisplay(Display display) { m_display = std::move(display); }

    static SportTickerMode parseMode(const std::optional<QString> &stored, const QStringList &sports,
                                     const QStringList &clubs);
    SportTickerMode mode() const;

    void start();
    void stop();
    void restart();
    QFuture<void> poll();

    bool isRelevant(const QString &sport, const QString &league, const QString &home, const QString &away) const;
    bool anyRelevantRunning(const QList<LiveMatch> &matches) const;
    std::optional<QString> messageFor(const LiveMatch &match, const std::optional<QString> &previous) const;

    bool isRunning() const;
    std::optional<qint64> nextCheckAtMs() const { return m_nextCheckAtMs; }
    int lastStateCount() const { return int(m_lastStates.size()); }

private:
    static bool isRelevant(SportTickerMode mode, const SportsPrefs &prefs, const QString &sport,
                           const QString &league, const QString &home, const QString &away);
    void check(const QList<LiveMatch> &matches);

    SportsService &m_service;
    SportsProfile &m_profile;
    Clock &m_clock;
    Display m_display;
    ClockTimer *m_timer = nullptr;
    std::optional<qint64> m_nextCheckAtMs;
    QHash<QString, QString> m_lastStates; // "{home}|{away}" -> "{goalsHome}:{goalsAway}|{status}"
};
