/*
 * Builds the full-screen live player's page and answers its requests. open() retires any previous
 * page, makes a player controller or borrows the preview's, wraps it in a buffer regulator and
 * gives both, with the variant stores and this launcher's ports, to a new LivePlayerState
 * registered as the page's "player". The launcher keeps at most one current state, controller and
 * buffer, and the state's disposed signal clears them. The ports serve guide entries, timeshift
 * addresses, the timed account probe, last-channel memory and leaving. InstantTvStart opens this
 * player over the main shell with the live model's choice.
 */
#include "app/liveplayerlauncher.h"

#include "app/approot.h"
#include "app/startroute.h"
#include "core/applifecycle.h"
#include "core/clock.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "live/epgcache.h"
#include "live/livetvmodel.h"
#include "playback/bufferregulator.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "playback/streammeasurement.h"
#include "playback/variantstores.h"
#include "playback/videoformat.h"
#include "profiles/activepreferences.h"
#include "profiles/profileservices.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/qualityvariants.h"
#include "sources/providers/xtreamsource.h"

#include <QUrl>

namespace {
constexpr const char *kPageUrl = "qrc:/qt/qml/Telvar/App/qml/LivePlayerPage.qml";
}

// Success and every non-HTTP kind count as an answer (true). Among HTTP errors, refusal, either
// timeout and network failure give false, cancellation gives none, and any other HTTP error still
// shows the server answered.
std::optional<bool> accountProbeAnswer(const ProviderError &error)
{
    if (error.ok() || error.kind != ProviderError::Kind::Http)
        return true;
    switch (error.http) {
    case HttpError::Refused:
    case HttpError::ConnectTimeout:
    case HttpError::ReceiveTimeout:
    case HttpError::Network:
        return false;
    case HttpError::Canceled:
        return std::nullopt;
    default:
        return true;
    }
}

namespace {

// The live player's view of the variant stores.
class StoredVariants : public LiveVariantStores
{
public:
    StoredVariants(StreamQualityStore &quality, VariantChoiceStore &choices, GoodVariantStore &good)
        : m_quality(quality), m_choices(choices), m_good(good)
    {
    }
    int goodVariantOf(const QString &key) override { return m_good.goodVariantOf(key); }
    void rememberGoodVariant(const QString &key, int id) override { m_good.remember(key, id); }
    void forgetGoodVariant(const QString &key) override { m_good.forget(key); }
    int manualChoiceOf(const QString &key) override { return m_choices.manualChoiceOf(key); }
    void setManualChoice(const QString &key, int id) override { m_choices.setManualChoice(key, id); }
    // Inverts the choice store: a variant left out of the included set is switched off.
    bool isSwitchedOff(const QString &key, int id) override { return !m_choices.isIncluded(key, id); }
    QFuture<void> setIncluded(const QString &key, int id, bool included) override
    {
        return m_choices.setIncluded(key, id, included);
    }
    int rankOf(const Channel &channel) override { return QualityVariants::qualityRank(channel, &m_quality); }
    bool hasMeasurement(int id) override { return m_quality.measurementOf(id).has_value(); }
    void recordMeasurement(int id, const VideoInfo &info, std::optional<bool> interlaced, qint64 atMs) override
    {
        // Height is raised to at least 1, so a reported height of 0 is stored as 1; the other
        // fields are kept as reported.
        m_quality.record(id, StreamMeasurement{info.width, std::max(1, info.height), info.kbps, info.fps, interlaced, atMs});
    }
    QString measurementLabel(int id) override
    {
        const std::optional<StreamMeasurement> m = m_quality.measurementOf(id);
        return m ? m->label() : QStringLiteral("-");
    }
    int measurementVersion() override { return m_quality.version(); }

private:
    StreamQualityStore &m_quality;
    VariantChoiceStore &m_choices;
    GoodVariantStore &m_good;
};

// The buffer regulation of one page's player.
class RegulatedBuffer : public LiveBufferControl
{
public:
    RegulatedBuffer(PlayerController &player, SettingsStore &settings, Clock *clock)
        : m_regulator(player, settings, true, clock)
    {
    }
    void restart() override { m_regulator.restart(); }
    void onStutter() override { m_regulator.onStutter(); }
    bool canGrow() override { return m_regulator.canGrow(); }
    void dispose() override { m_regulator.dispose(); }

private:
    BufferRegulator m_regulator;
};

} // namespace

// Without a clock in the services the system clock is used. The stores wrapper is made once and
// shared by every page this launcher opens.
LivePlayerLauncher::LivePlayerLauncher(Services services, QObject *parent)
    : QObject(parent), m_s(services), m_clock(services.clock ? services.clock : Clock::system()),
      m_stores(std::make_unique<StoredVariants>(services.quality, services.choices, services.goodVariants))
{
    // Each store reads its file once a run; long before a channel opens full screen.
    if (!m_s.goodVariants.isLoaded())
        m_s.goodVariants.load();
    if (!m_s.choices.isLoaded())
        m_s.choices.load();
}

// m_state is a QPointer, so a state already deleted is skipped; a remaining one is disposed before
// it is deleted.
LivePlayerLauncher::~LivePlayerLauncher()
{
    if (m_state)
        m_state->dispose();
    delete m_state;
}

bool LivePlayerLauncher::open(const QList<Channel> &channels, int index, const QList<Channel> &lookup,
                              const std::optional<QString> &categoryId, bool categoryIsRaw, PreviewHandover *handover)
{
    return open(LivePlayerArgs{channels, index, categoryId, categoryIsRaw, lookup, handover});
}

bool LivePlayerLauncher::open(LivePlayerArgs args)
{
    // With no channels or no navigator stack the result is false, and any current page stays as it
    // is.
    if (args.channels.isEmpty() || !m_s.navigator.hasStack())
        return false;
    const bool replacing = m_state != nullptr;
    // The old state is disposed at once but deleted later through the event loop, not during this
    // call.
    if (m_state) {
        m_state->dispose();
        m_state->deleteLater();
    }
    // The buffer's regulator was built on the old player, so it goes before that player's
    // controller is released for later deletion.
    m_buffer.reset();
    if (m_controller)
        m_controller.release()->deleteLater();
    PlayerController *controller = nullptr;
    PreviewHandover *handover = args.handover;
    // A controller handed over by the preview is reused and controller stays null; otherwise a new
    // live controller is made here and owned by m_controller.
    if (!handover || !handover->controller) {
        PlayerOptions options;
        options.isLive = true;
        options.safePicturePath = m_s.settings.playback().safeLiveDecoder;
        m_controller = std::make_unique<PlayerController>(options, m_s.players);
        controller = m_controller.get();
    }
    if (args.lookupChannels.isEmpty())
        args.lookupChannels = args.channels;
    PlayerController *player = controller ? controller : handover->controller.data();
    auto buffer = std::make_unique<RegulatedBuffer>(*player, m_s.settings, m_clock);
    // The services get controller, which is null for a handed-over player, while the buffer wraps
    // whichever player is in use.
    LivePlayerServices services{controller,  m_s.failover,
                                *m_stores,   *buffer,
                                *this,       m_s.activity,
                                &m_s.players.registry(), m_clock,
                                m_s.settings, m_s.recorder, m_s.multiview};
    auto *state = new LivePlayerState(std::move(args), std::move(services), this);
    m_state = state;
    m_buffer = std::move(buffer);
    // Back from the background the live stream is opened anew.
    connect(&m_s.lifecycle, &AppLifecycle::changed, state, [state](LifecycleState s) {
        // The first flag is true for paused or detached, the second for resumed; inactive gives
        // false for both.
        state->onLifecycle(s == LifecycleState::paused || s == LifecycleState::detached, s == LifecycleState::resumed);
    });
    // The disposed state is deleted later. The members are cleared only if it is still current, so
    // a page already replaced by a newer open leaves the newer player and buffer alone.
    connect(state, &LivePlayerState::disposed, this, [this, state] {
        state->deleteLater();
        if (m_state == state) {
            m_state = nullptr;
            m_buffer.reset();
            if (m_controller)
                m_controller.release()->deleteLater();
        }
    });
    m_s.navigator.registerPage(QString::fromLatin1(kPage), QUrl(QString::fromLatin1(kPageUrl)),
                               {{QStringLiteral("player"), QVariant::fromValue<QObject *>(state)}});
    return replacing ? m_s.navigator.replaceTop(QString::fromLatin1(kPage)) : m_s.navigator.push(QString::fromLatin1(kPage));
}

QFuture<QList<Programme>> LivePlayerLauncher::nowNext(int streamId)
{
    // Any guide answer finishes the future with its programme list; the answer's other fields are
    // not looked at.
    auto promise = startedPromise<QList<Programme>>();
    whenFinished(m_s.guide.programmesFor(streamId), this, [promise](const EpgAnswer &answer) {
        promise->addResult(answer.programmes);
        promise->finish();
    });
    return promise->future();
}

std::optional<QString> LivePlayerLauncher::timeshiftUrl(int minutes, const QDateTime &start, int streamId)
{
    // Only an Xtream line has archive addresses; they carry its access data, so they are
    // made at the moment of use and never kept.
    const SourceConnection connection = SourceConnection::fromSettings(m_s.settings.lines(), m_s.failover);
    // None for a non-Xtream line or an Xtream line with no server address.
    if (connection.kind != SourceKind::xtream || connection.server.isEmpty())
        return std::nullopt;
    return ::timeshiftUrl(connection, minutes, start, streamId);
}

QFuture<std::optional<bool>> LivePlayerLauncher::probeAccount()
{
    const SourceConnection connection = SourceConnection::fromSettings(m_s.settings.lines(), m_s.failover);
    if (connection.kind != SourceKind::xtream)
        return readyFuture<std::optional<bool>>(std::nullopt);
    auto promise = startedPromise<std::optional<bool>>();
    auto client = m_s.sources.openXtream(connection);
    // The answer and the timeout race; the shared flag lets only the first of them finish the
    // promise.
    auto done = std::make_shared<bool>(false);
    ClockTimer *timeout = m_clock->createTimer(this);
    timeout->setSingleShot(true);
    // With no answer after kProbeTimeoutMs (6000 ms) the probe gives false, the same as an
    // unreachable server.
    connect(timeout, &ClockTimer::timeout, this, [promise, done, timeout] {
        timeout->deleteLater();
        if (*done)
            return;
        *done = true;
        promise->addResult(false);
        promise->finish();
    });
    timeout->start(kProbeTimeoutMs);
    whenFinished(client->accountInfo(), this,
                 [promise, done, client, timeout](const ProviderResult<ProviderAccountInfo> &result) {
                     // A late answer returns here before touching timeout, which the timeout path
                     // has already scheduled for deletion.
                     if (*done)
                         return;
                     *done = true;
                     // An answer in time stops the timer, so its handler never runs, and then maps
                     // the error through accountProbeAnswer.
                     timeout->stop();
                     timeout->deleteLater();
                     promise->addResult(accountProbeAnswer(result.error));
                     promise->finish();
                 });
    return promise->future();
}

void LivePlayerLauncher::rememberLastChannel(int streamId, bool adult)
{
    m_s.profiles.preferences().rememberLastChannel(streamId, adult);
}

bool LivePlayerLauncher::isAdultCategory(const QString &categoryId)
{
    // Only categories the session already knows as adult count; an unknown id gives false.
    return m_s.session.knownAdultCategoryIds.contains(categoryId);
}

void LivePlayerLauncher::leave()
{
    m_s.navigator.pop();
}

InstantTvStart::InstantTvStart(LiveTvServices services, AppNavigator &navigator, LivePlayerLauncher &launcher,
                               QObject *parent)
    : QObject(parent), m_services(services), m_navigator(navigator), m_launcher(launcher)
{
}

InstantTvStart::~InstantTvStart() = default;

// Called after every push and replace. It starts only when no model exists yet, instant TV is
// pending in the session and the main shell is the current page.
void InstantTvStart::check()
{
    if (m_model || !m_services.session.instantTvPending
        || m_navigator.currentPageName() != QLatin1String(kMainShellPage))
        return;
    m_model = std::make_unique<LiveTvModel>(m_services);
    connect(m_model.get(), &LiveTvModel::openFullScreen, this,
            [this](const QList<Channel> &rows, int index, const QList<Channel> &all) {
                // Instant TV happens once a run; the live screen keeps its own model.
                if (m_model)
                    m_model.release()->deleteLater();
                const std::optional<QString> category =
                    index >= 0 && index < rows.size() ? rows.at(index).categoryId : std::nullopt;
                // With several rows the player zaps through those rows at the chosen index, within
                // their category.
                if (rows.size() > 1) {
                    m_launcher.open(rows, index, all, category);
                    return;
                }
                // A list of one channel: the user zaps through the whole catalogue instead.
                int at = 0;
                // Finds the chosen channel's place in the whole list, and the last match by id
                // wins. For example, rows [id 7] at index 0 with id 7 at position 12 of all opens
                // all at 12. If there is no match, 0 is used.
                for (int i = 0; i < all.size(); ++i)
                    if (index >= 0 && index < rows.size() && all.at(i).id == rows.at(index).id)
                        at = i;
                m_launcher.open(all.isEmpty() ? rows : all, all.isEmpty() ? index : at, all, std::nullopt);
            });
    m_model->open();
}
