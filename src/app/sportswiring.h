#pragma once
// The sports services of one run: the feed client, the ticker that reports into the ticker
// bar of the player pages, and the schedule builder over the shared programme guides. All
// of them read the active profile's sports choices through one adapter over its preferences.

#include <QObject>
#include <QUrl>

#include <memory>

class ActivePreferences;
class Clock;
class EpgCache;
class EpgProgrammeGuides;
class FixtureActions;
class LaunchedFixturePlayer;
class LivePlayerLauncher;
class PlannedFixtureRecorder;
class ScheduledRecordings;
class ProfileSportsChoices;
class SportScheduleBuilder;
class SportsService;
class SportsTicker;
struct ServerClientConfig;

class SportsWiring : public QObject
{
    Q_OBJECT
public:
    // `player` and `plans`: where a listing's action opens a channel and plans a recording.
    SportsWiring(const QUrl &serverBase, const ServerClientConfig &server, ActivePreferences &preferences,
                 EpgCache &guides, LivePlayerLauncher &player, ScheduledRecordings &plans, Clock &clock,
                 QObject *parent = nullptr);
    ~SportsWiring() override;

    // Once, after the first screen: the ticker shows its messages in the ticker bar.
    void startTicker();

    SportsService &service() const { return *m_service; }
    SportsTicker &ticker() const { return *m_ticker; }
    SportScheduleBuilder &schedule() const { return *m_schedule; }
    FixtureActions &actions() const { return *m_actions; }

private:
    std::unique_ptr<ProfileSportsChoices> m_choices;
    std::unique_ptr<EpgProgrammeGuides> m_guides;
    std::unique_ptr<LaunchedFixturePlayer> m_player;
    std::unique_ptr<PlannedFixtureRecorder> m_recorder;
    SportsService *m_service = nullptr;
    SportsTicker *m_ticker = nullptr;
    SportScheduleBuilder *m_schedule = nullptr;
    FixtureActions *m_actions = nullptr;
};
