/*
 * Watches the live-match feed and turns score changes of relevant matches into short ticker
 * messages. A reused timer calls poll(), which first lets the service apply the catalogue's league
 * moves and then fetches live matches for check(). check() compares each match's "score|status"
 * state with the one stored under its "home|away" key, and hands new text to the display callback.
 * Relevance and mode come from the profile's current preferences at each call, and a quiet
 * back-off deadline makes polls return early while nothing relevant runs.
 */
#include "sports/sportsticker.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "l10n/l.h"
#include "sports/sportsprofile.h"
#include "sports/sportsservice.h"

#include <QSet>

namespace {

// Two matches between the same home and away teams share one key, and so one stored state.
QString matchKey(const LiveMatch &m)
{
    return m.home + QLatin1Char('|') + m.away;
}

QString score(const LiveMatch &m)
{
    return QString::number(m.goalsHome) + QLatin1Char(':') + QString::number(m.goalsAway);
}

} // namespace

SportsTicker::SportsTicker(SportsService &service, SportsProfile &profile, Clock &clock, QObject *parent)
    : QObject(parent), m_service(service), m_profile(profile), m_clock(clock)
{
}

SportsTicker::~SportsTicker() = default;

SportTickerMode SportsTicker::parseMode(const std::optional<QString> &stored, const QStringList &sports,
                                        const QStringList &clubs)
{
    // A stored mode name that parses wins; otherwise the mode follows from the lists: no sports
    // gives off, sports without clubs gives selection, and any club gives club.
    if (stored) {
        if (const std::optional<SportTickerMode> mode = enumFromName<SportTickerMode>(*stored))
            return *mode;
    }
    if (sports.isEmpty())
        return SportTickerMode::off;
    return clubs.isEmpty() ? SportTickerMode::selection : SportTickerMode::club;
}

SportTickerMode SportsTicker::mode() const
{
    const SportsPrefs prefs = m_profile.sportsPrefs();
    return parseMode(prefs.tickerMode, prefs.sports, prefs.clubs);
}

bool SportsTicker::isRunning() const
{
    return m_timer && m_timer->isActive();
}

void SportsTicker::start()
{
    // Stopping first means a second start() only restarts the period. The timer is created and
    // connected once, so poll() is never connected twice.
    stop();
    const SportsPrefs prefs = m_profile.sportsPrefs();
    const SportTickerMode current = parseMode(prefs.tickerMode, prefs.sports, prefs.clubs);
    if (current == SportTickerMode::off)
        return;
    if (!m_timer) {
        m_timer = m_clock.createTimer(this);
        connect(m_timer, &ClockTimer::timeout, this, [this] { poll(); });
    }
    m_timer->setSingleShot(false);
    m_timer->start(kPollMs);
    // Checks at once rather than waiting a full period.
    poll();
    appendLog(QStringLiteral("SPORTTICKER an: ") + enumName(current) + QStringLiteral(", ") +
              prefs.sports.join(QLatin1Char(',')));
}

void SportsTicker::stop()
{
    if (m_timer)
        m_timer->stop();
}

void SportsTicker::restart()
{
    // Clearing the states makes every running match count as new again, and clearing the deadline
    // lifts the back-off.
    m_lastStates.clear();
    m_nextCheckAtMs.reset();
    start();
}

bool SportsTicker::isRelevant(SportTickerMode mode, const SportsPrefs &prefs, const QString &sport,
                              const QString &league, const QString &home, const QString &away)
{
    switch (mode) {
    case SportTickerMode::off:
        return false;
    case SportTickerMode::club:
        return prefs.clubs.contains(home) || prefs.clubs.contains(away);
    case SportTickerMode::selection:
        // An empty sports list admits every sport.
        if (!prefs.sports.isEmpty() && !prefs.sports.contains(sport))
            return false;
        if (!prefs.leagues.isEmpty()) {
            // Every league list is tried, not only the one for this sport; an empty list admits
            // any league.
            for (const QStringList &leagues : prefs.leagues) {
                if (leagues.isEmpty() || leagues.contains(league))
                    return true;
            }
            return false;
        }
        return true;
    case SportTickerMode::all:
        return true;
    }
    return false;
}

bool SportsTicker::isRelevant(const QString &sport, const QString &league, const QString &home,
                              const QString &away) const
{
    const SportsPrefs prefs = m_profile.sportsPrefs();
    return isRelevant(parseMode(prefs.tickerMode, prefs.sports, prefs.clubs), prefs, sport, league, home, away);
}

bool SportsTicker::anyRelevantRunning(const QList<LiveMatch> &matches) const
{
    const SportsPrefs prefs = m_profile.sportsPrefs();
    const SportTickerMode current = parseMode(prefs.tickerMode, prefs.sports, prefs.clubs);
    for (const LiveMatch &m : matches) {
        // Matches whose sport is unknown never count.
        if (m.sport && m.isRunning() && isRelevant(current, prefs, enumName(*m.sport), m.league, m.home, m.away))
            return true;
    }
    return false;
}

std::optional<QString> SportsTicker::messageFor(const LiveMatch &match, const std::optional<QString> &previous) const
{
    const QString teams = match.home + QStringLiteral(" - ") + match.away;
    if (!previous) {
        if (!match.isRunning())
            return std::nullopt;
        return teams + QStringLiteral("  ") + score(match) + QStringLiteral("  ") + match.status +
               QStringLiteral("  ·  ") + match.league;
    }
    // The stored state is "score|status", so the part before '|' is the earlier score. A
    // status-only change, such as "45'" to "HT", gives no message.
    const QString before = previous->left(previous->indexOf(QLatin1Char('|')));
    if (before == score(match) || !m_profile.sportsPrefs().tickerGoals)
        return std::nullopt;
    QString text = L::current()->tickerGoal() + QStringLiteral("  ") + teams + QStringLiteral("  ") + score(match);
    if (!match.status.isEmpty())
        text += QStringLiteral("  ") + match.status;
    return text;
}

QFuture<void> SportsTicker::poll()
{
    // Without a display there is nobody to show messages to, so the feed is not fetched.
    if (mode() == SportTickerMode::off || !m_display)
        return readyFuture();
    // During the back-off, timer ticks every 2 minutes are skipped until 6 minutes have passed.
    if (m_nextCheckAtMs && m_clock.monotonicMs() < *m_nextCheckAtMs)
        return readyFuture();
    auto done = startedPromise<void>();
    // The league moves are applied before the live list is read, so relevance uses the updated
    // league selection.
    whenFinished(m_service.applyKeyMoves(), this, [this, done] {
        whenFinished(m_service.liveMatches(), this, [this, done](const QList<LiveMatch> &matches) {
            check(matches);
            done->finish();
        });
    });
    return done->future();
}

void SportsTicker::check(const QList<LiveMatch> &matches)
{
    // One relevant running match lifts the back-off; otherwise the next check waits
    // kQuietBackOffMs from now.
    if (anyRelevantRunning(matches))
        m_nextCheckAtMs.reset();
    else
        m_nextCheckAtMs = m_clock.monotonicMs() + kQuietBackOffMs;

    // A match that left the live list has ended: its state goes, so the map stays as small
    // as the list.
    QSet<QString> present;
    for (const LiveMatch &m : matches)
        present.insert(matchKey(m));
    for (auto it = m_lastStates.begin(); it != m_lastStates.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_lastStates.erase(it);
    }

    const SportsPrefs prefs = m_profile.sportsPrefs();
    const SportTickerMode current = parseMode(prefs.tickerMode, prefs.sports, prefs.clubs);
    for (const LiveMatch &m : matches) {
        if (!m.sport || !isRelevant(current, prefs, enumName(*m.sport), m.league, m.home, m.away))
            continue;
        const QString key = matchKey(m);
        const QString state = score(m) + QLatin1Char('|') + m.status;
        const auto last = m_lastStates.constFind(key);
        // An unchanged state is skipped without building a message.
        if (last != m_lastStates.constEnd() && *last == state)
            continue;
        const std::optional<QString> previous =
            last != m_lastStates.constEnd() ? std::optional<QString>(*last) : std::nullopt;
        const std::optional<QString> message = messageFor(m, previous);
        // The state is stored even when no message follows, so a match first seen before kick-off
        // is later compared by score only.
        m_lastStates.insert(key, state);
        if (!message)
            continue;
        // When no bar is on screen, the loop stops. Later matches keep their old state and are
        // compared again at the next poll.
        if (!m_display || !m_display(*message))
            return;
    }
}
