/*
 * Adapts the active preferences, the guide cache, the live-player launcher and the recording plans
 * to the interfaces the sports classes take, then builds the sports service, ticker, schedule
 * builder and fixture actions over them. The adapters live in unique_ptr members. The four
 * services are children of this object, made in dependency order so each gets parts that are
 * already built. startTicker connects the ticker to the ticker bar and must come after
 * construction.
 */
#include "app/sportswiring.h"

#include "core/futures.h"
#include "core/serverclient.h"
#include "app/liveplayerlauncher.h"
#include "live/epgcache.h"
#include "recordings/scheduledrecordings.h"
#include "sports/fixtureactions.h"
#include "profiles/activepreferences.h"
#include "shell/main/tickerbar.h"
#include "sports/sportschedule.h"
#include "sports/sportsprofile.h"
#include "sports/sportsservice.h"
#include "sports/sportsticker.h"

// The active profile's sports choices, read from its preferences at every use.
class ProfileSportsChoices : public SportsProfile
{
public:
    explicit ProfileSportsChoices(ActivePreferences &preferences) : m_preferences(preferences) {}

    SportsPrefs sportsPrefs() const override
    {
        const Preferences &p = m_preferences.prefs();
        // Built anew from the current preferences on every call, so a profile switch shows at the
        // next read.
        return {p.tickerMode, p.sports, p.sportLeagues, p.sportClubs, p.tickerGoals};
    }
    bool isLeagueSelected(const QString &country, const QString &league, const QString &edition) const override
    {
        return m_preferences.isLeagueSelected(country, league, edition);
    }
    void setSportLeagues(const SportSelection &selection) override { m_preferences.setSportLeagues(selection); }

private:
    ActivePreferences &m_preferences;
};

// The schedule reads the channels' guides from the shared cache.
class EpgProgrammeGuides : public ProgrammeGuides
{
public:
    explicit EpgProgrammeGuides(EpgCache &cache) : m_cache(cache) {}

    QFuture<QList<Programme>> programmesFor(int streamId) override
    {
        auto promise = startedPromise<QList<Programme>>();
        // The cache is the callback's context, so the answer arrives only while the cache exists;
        // only its programme list reaches the schedule.
        whenFinished(m_cache.programmesFor(streamId), &m_cache,
                     [promise](const EpgAnswer &answer) { fulfil(promise, answer.programmes); });
        return promise->future();
    }

private:
    EpgCache &m_cache;
};

// A listing's channel opens in the full-screen live player; the wait ends when its page goes.
class LaunchedFixturePlayer : public FixturePlayer
{
public:
    explicit LaunchedFixturePlayer(LivePlayerLauncher &launcher) : m_launcher(launcher) {}

    QFuture<void> openLive(const Channel &channel, const QList<Channel> &variantList) override
    {
        // A launch that fails, or one that leaves no current page, gives a ready future, so the
        // caller does not wait.
        if (!m_launcher.open({channel}, 0, variantList) || !m_launcher.current())
            return readyFuture();
        auto closed = startedPromise<void>();
        // The player page's destruction ends the wait; with the launcher as context, the
        // connection drops if the launcher goes first.
        QObject::connect(m_launcher.current(), &QObject::destroyed, &m_launcher, [closed] { closed->finish(); });
        return closed->future();
    }

private:
    LivePlayerLauncher &m_launcher;
};

// A listing's recording goes into the scheduled recordings.
class PlannedFixtureRecorder : public FixtureRecorder
{
public:
    explicit PlannedFixtureRecorder(ScheduledRecordings &plans) : m_plans(plans) {}

    QFuture<void> schedule(const QString &channelName, qint64 startMs, qint64 endMs, int streamId,
                           const QString &streamUrl, const QString &title) override
    {
        auto done = startedPromise<void>();
        // The returned future ends once the plans answer, whatever the ScheduleResult says; the
        // times are converted from epoch milliseconds.
        whenFinished(m_plans.schedule(channelName, QDateTime::fromMSecsSinceEpoch(endMs),
                                      QDateTime::fromMSecsSinceEpoch(startMs), streamId, streamUrl, title),
                     &m_plans, [done](const ScheduleResult &) { done->finish(); });
        return done->future();
    }

private:
    ScheduledRecordings &m_plans;
};

SportsWiring::SportsWiring(const QUrl &serverBase, const ServerClientConfig &server, ActivePreferences &preferences,
                           EpgCache &guides, LivePlayerLauncher &player, ScheduledRecordings &plans, Clock &clock,
                           QObject *parent)
    : QObject(parent), m_choices(std::make_unique<ProfileSportsChoices>(preferences)),
      m_guides(std::make_unique<EpgProgrammeGuides>(guides)),
      m_player(std::make_unique<LaunchedFixturePlayer>(player)),
      m_recorder(std::make_unique<PlannedFixtureRecorder>(plans))
{
    // The service comes first because the ticker and schedule take it, and the actions take the
    // schedule, so this order is required.
    m_service = new SportsService(serverBase, server, *m_choices, clock, this);
    m_ticker = new SportsTicker(*m_service, *m_choices, clock, this);
    m_schedule = new SportScheduleBuilder(*m_service, *m_choices, *m_guides, clock, this);
    m_actions = new FixtureActions(*m_schedule, *m_player, *m_recorder, clock, this);
}

// Deleted in reverse order of construction. Without these deletes, the QObject base would delete
// the children only after the unique_ptr adapters they reference were already destroyed.
SportsWiring::~SportsWiring()
{
    // The services hold the adapters: they go first.
    delete m_actions;
    delete m_schedule;
    delete m_ticker;
    delete m_service;
}

void SportsWiring::startTicker()
{
    // Forwards each ticker text to TickerBar::show and passes back its result.
    m_ticker->setDisplay([](const QString &text) { return TickerBar::show(text); });
    m_ticker->start();
}
