/*
 * Builds the recordings services in dependency order and adapts them for the guide, the live
 * player and the screens. The folder, quota counter and metadata store feed the download manager,
 * which resolves addresses through m_resolver. The scheduled recordings run on the download
 * manager, and the guide and player adapters sit on the plans. Each adapter turns the plans'
 * ScheduleResult into its caller's result type through a promise fulfilled in a continuation.
 */
#include "app/recordingswiring.h"

#include "app/approot.h"
#include "core/clock.h"
#include "core/futures.h"
#include "playback/playerenvironment.h"
#include "recordings/downloadstores.h"
#include "recordings/recordingfiles.h"
#include "recordings/scheduledrecordings.h"

QFuture<QString> PlayerAddressResolver::resolve(const QString &address)
{
    if (address.startsWith(QLatin1String("stalker://")))
        return m_players.addresses().resolveStalker(address);
    if (address.startsWith(QLatin1String("ard://")))
        return m_players.addresses().resolveArd(address);
    return readyFuture(address);
}

QFuture<RecordingOutcome> GuideRecordings::schedule(const RecordingRequest &r)
{
    auto promise = startedPromise<RecordingOutcome>();
    // Start and end are milliseconds since the epoch; the plans take the end before the start.
    whenFinished(m_plans.schedule(r.channelName, QDateTime::fromMSecsSinceEpoch(r.endMs), QDateTime::fromMSecsSinceEpoch(r.startMs),
                                  r.streamId, r.streamUrl, r.title),
                 &m_plans, [promise](const ScheduleResult &result) {
                     // The plans' started, planned and failed map to started, scheduled and
                     // failed.
                     switch (result.outcome) {
                     case ScheduleOutcome::started: return fulfil(promise, RecordingOutcome::started);
                     case ScheduleOutcome::planned: return fulfil(promise, RecordingOutcome::scheduled);
                     case ScheduleOutcome::failed: return fulfil(promise, RecordingOutcome::failed);
                     }
                 });
    return promise->future();
}

namespace {
// A recording task as the live player sees it.
class TaskRecording : public LiveRecording
{
public:
    explicit TaskRecording(RecordingTask *task) : LiveRecording(task), m_task(task)
    {
        // The task's status changes are forwarded as the generic change signal, so the player
        // reacts without knowing the task type.
        connect(task, &RecordingTask::statusChanged, this, &LiveRecording::changed);
    }
    bool isRunning() const override { return m_task->isRunning(); }
    qint64 bytes() const override { return m_task->bytes(); }
    QString file() const override { return m_task->file(); }
    QDateTime startedAt() const override { return m_task->startedAt(); }
    void stop(bool discard) override
    {
        // The discard flag is set before the stop, so the stop already sees it.
        if (discard)
            m_task->setDiscard(true);
        m_task->stopByUser();
    }

private:
    RecordingTask *m_task;
};
} // namespace

QFuture<LiveRecordingStart> PlayerRecordings::record(const QString &channelName, const QDateTime &end, int streamId,
                                                     const QString &streamUrl, const QString &title)
{
    auto promise = startedPromise<LiveRecordingStart>();
    // The start time is the clock's current time, so the plan begins at once.
    whenFinished(m_plans.schedule(channelName, end, m_clock.now(), streamId, streamUrl, title), &m_plans,
                 [promise](const ScheduleResult &result) {
                     LiveRecordingStart start;
                     // With a task, the result carries a wrapper around it. Without one, it
                     // carries the plan's error, and when that is empty too, neither field is
                     // filled here.
                     if (result.task)
                         start.recording = new TaskRecording(result.task);
                     else if (!result.error.isEmpty())
                         start.error = result.error;
                     fulfil(promise, start);
                 });
    return promise->future();
}

RecordingsWiring::RecordingsWiring(const QString &dataFolder, const QString &downloadsFolder, Clock &clock,
                                   SettingsStore &settings, ProfileServices &profiles, HostFailover *failover,
                                   const PlayerEnvironment &players, QObject *parent)
    : QObject(parent), m_players(players), m_resolver(players)
{
    // The folder, quota counter and metadata store are made before the download manager, which is
    // given them. It also gets the address resolver, a member declared before all the services.
    m_folder = std::make_unique<RecordingsFolder>(settings, downloadsFolder, dataFolder);
    m_quota = std::make_unique<DailyDownloadCounter>(dataFolder, settings, clock);
    m_meta = std::make_unique<RecordingMetaStore>(dataFolder);
    m_downloads = std::make_unique<DownloadManager>(clock, profiles, failover, *m_folder, *m_quota, *m_meta, &m_resolver);
    m_plans = std::make_unique<ScheduledRecordings>(dataFolder, clock, settings, *m_downloads);
    m_guide = std::make_unique<GuideRecordings>(*m_plans);
    m_player = std::make_unique<PlayerRecordings>(*m_plans, clock);
}

// The resets release the services in the reverse of construction, as member destruction would, but
// independent of declaration order. The folder, quota counter and metadata store go afterwards
// with the members.
RecordingsWiring::~RecordingsWiring()
{
    // Plans go before the engine they start recordings on.
    m_player.reset();
    m_guide.reset();
    m_plans.reset();
    m_downloads.reset();
}

void RecordingsWiring::load()
{
    m_plans->load();
}

namespace {
constexpr const char *kPlayerPage = "LocalVideoPlayerPage";
constexpr const char *kPlayerPageUrl = "qrc:/qt/qml/Telvar/Recordings/screens/qml/LocalVideoPlayerPage.qml";
constexpr const char *kFolderPage = "RecordingsFolderPage";
constexpr const char *kFolderPageUrl = "qrc:/qt/qml/Telvar/Recordings/screens/qml/RecordingsFolderPage.qml";
} // namespace

bool NavigatorRecordingsPages::openPlayer(LocalVideoPlayerState *page)
{
    m_navigator.registerPage(QString::fromLatin1(kPlayerPage), QUrl(QString::fromLatin1(kPlayerPageUrl)),
                             {{QStringLiteral("page"), QVariant::fromValue<QObject *>(page)}});
    return m_navigator.push(QString::fromLatin1(kPlayerPage));
}

bool NavigatorRecordingsPages::openFolder(RecordingsFolderPageState *page)
{
    m_navigator.registerPage(QString::fromLatin1(kFolderPage), QUrl(QString::fromLatin1(kFolderPageUrl)),
                             {{QStringLiteral("page"), QVariant::fromValue<QObject *>(page)}});
    return m_navigator.push(QString::fromLatin1(kFolderPage));
}

bool NavigatorRecordingsPages::close()
{
    return m_navigator.pop();
}

QFuture<QString> NavigatorRecordingsPages::chooseFolder(const QString &start)
{
    QVariantMap properties;
    // An empty start leaves the picker without a start folder.
    if (!start.isEmpty())
        properties.insert(QStringLiteral("startFolder"), start);
    // The picker's result is converted to a string; an empty variant gives an empty string.
    return m_navigator.pushForResultWith(QStringLiteral("FolderPicker"), properties)
        .then([](const QVariant &chosen) { return chosen.toString(); });
}

RecordingsScreens *RecordingsWiring::makeScreens(SettingsStore &settings, AppNavigator &navigator, Clock *clock,
                                                 QObject *parent)
{
    // The page opener is a child of parent, like the screens object.
    auto *pages = new NavigatorRecordingsPages(navigator, parent);
    return new RecordingsScreens(RecordingsScreenServices{*m_downloads, *m_plans, settings, *pages,
                                                          m_players, clock},
                                 parent);
}
