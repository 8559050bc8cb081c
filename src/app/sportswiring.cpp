#include "app/sportswiring.h"

#include "core/futures.h"
#include "core/serverclient.h"
#include "live/epgcache.h"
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
        whenFinished(m_cache.programmesFor(streamId), &m_cache,
                     [promise](const EpgAnswer &answer) { fulfil(promise, answer.programmes); });
        return promise->future();
    }

private:
    EpgCache &m_cache;
};

SportsWiring::SportsWiring(const QUrl &serverBase, const ServerClientConfig &server, ActivePreferences &preferences,
                           EpgCache &guides, Clock &clock, QObject *parent)
    : QObject(parent), m_choices(std::make_unique<ProfileSportsChoices>(preferences)),
      m_guides(std::make_unique<EpgProgrammeGuides>(guides))
{
    m_service = new SportsService(serverBase, server, *m_choices, clock, this);
    m_ticker = new SportsTicker(*m_service, *m_choices, clock, this);
    m_schedule = new SportScheduleBuilder(*m_service, *m_choices, *m_guides, clock, this);
}

SportsWiring::~SportsWiring()
{
    // The services hold the adapters: they go first.
    delete m_schedule;
    delete m_ticker;
    delete m_service;
}

void SportsWiring::startTicker()
{
    m_ticker->setDisplay([](const QString &text) { return TickerBar::show(text); });
    m_ticker->start();
}
