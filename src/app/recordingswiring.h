#pragma once
// The recordings services of one run and what the screens need of them: the TV guide's
// Record goes to the planned recordings and tells what came of it; portal and library
// addresses are resolved before anything is fetched.

#include "live/liveplayer.h"
#include "live/screens/tvguide.h"
#include "recordings/downloadmanager.h"
#include "recordings/screens/recordingsscreens.h"

#include <QObject>

#include <memory>

class Clock;
class HostFailover;
class ProfileServices;
class RecordingMetaStore;
class RecordingsFolder;
class DailyDownloadCounter;
class ScheduledRecordings;
class SettingsStore;

// Asks the players' address resolver, as the players do.
class PlayerAddressResolver : public PlayAddressResolver
{
public:
    explicit PlayerAddressResolver(const PlayerEnvironment &players) : m_players(players) {}
    QFuture<QString> resolve(const QString &address) override;

private:
    const PlayerEnvironment &m_players;
};

class GuideRecordings : public RecordingScheduler
{
public:
    explicit GuideRecordings(ScheduledRecordings &plans) : m_plans(plans) {}
    QFuture<RecordingOutcome> schedule(const RecordingRequest &request) override;

private:
    ScheduledRecordings &m_plans;
};

// The live player's record control: a plan that starts at once, and its task as the page's
// recording.
class PlayerRecordings : public LiveRecorder
{
public:
    PlayerRecordings(ScheduledRecordings &plans, Clock &clock) : m_plans(plans), m_clock(clock) {}
    QFuture<LiveRecordingStart> record(const QString &channelName, const QDateTime &end, int streamId,
                                       const QString &streamUrl, const QString &title) override;

private:
    ScheduledRecordings &m_plans;
    Clock &m_clock;
};

class AppNavigator;

// The recordings screens' pages on the root navigator; the folder picker answers through it.
class NavigatorRecordingsPages : public RecordingsPages
{
    Q_OBJECT
public:
    explicit NavigatorRecordingsPages(AppNavigator &navigator, QObject *parent = nullptr)
        : RecordingsPages(parent), m_navigator(navigator)
    {
    }
    bool openPlayer(LocalVideoPlayerState *page) override;
    bool openFolder(RecordingsFolderPageState *page) override;
    bool close() override;
    QFuture<QString> chooseFolder(const QString &start) override;

private:
    AppNavigator &m_navigator;
};

class RecordingsWiring : public QObject
{
    Q_OBJECT
public:
    // The local-video player and the downloads' address resolution go through `players`,
    // which outlives the wiring.
    RecordingsWiring(const QString &dataFolder, const QString &downloadsFolder, Clock &clock, SettingsStore &settings,
                     ProfileServices &profiles, HostFailover *failover, const PlayerEnvironment &players,
                     QObject *parent = nullptr);
    ~RecordingsWiring() override;

    // Reads the plans and arms them (once, at start-up).
    void load();

    DownloadManager &downloads() { return *m_downloads; }
    ScheduledRecordings &plans() { return *m_plans; }
    RecordingScheduler &guide() { return *m_guide; }
    LiveRecorder &player() { return *m_player; }
    // The recordings screens over these services, their pages on `navigator`.
    RecordingsScreens *makeScreens(SettingsStore &settings, AppNavigator &navigator, Clock *clock, QObject *parent);

private:
    const PlayerEnvironment &m_players;
    PlayerAddressResolver m_resolver;
    std::unique_ptr<RecordingsFolder> m_folder;
    std::unique_ptr<DailyDownloadCounter> m_quota;
    std::unique_ptr<RecordingMetaStore> m_meta;
    std::unique_ptr<DownloadManager> m_downloads;
    std::unique_ptr<ScheduledRecordings> m_plans;
    std::unique_ptr<GuideRecordings> m_guide;
    std::unique_ptr<PlayerRecordings> m_player;
};
