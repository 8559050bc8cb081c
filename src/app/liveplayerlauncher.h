#pragma once
// The one way into the full-screen live player: open(channels, index, …) makes the page's
// player and state and shows the page. The start-up makes one launcher and hands it to the
// screens that open channels (the live TV screen, instant TV).

#include "live/liveplayer.h"
#include "live/livetvmodel.h"
#include "shell/focus/focusrepair.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppNavigator;
class EpgCache;
class LiveSession;
class PlaybackActivity;
class ProfileStore;
class SettingsStore;

// The answer of the account probe for a provider failure: the server does not answer
// (false), the request was cancelled (none), anything else means it answered (true).
std::optional<bool> accountProbeAnswer(const ProviderError &error);

class LivePlayerLauncher : public QObject, private LivePlayerPorts
{
    Q_OBJECT
public:
    static constexpr const char *kPage = "LivePlayerPage";
    static constexpr qint64 kProbeTimeoutMs = 6000;

    struct Services
    {
        AppNavigator &navigator;
        SettingsStore &settings;
        HostFailover &failover;
        EpgCache &guide;
        ProfileStore &profiles;
        LiveSession &session;
        PlayerRegistry &players;
        XtreamServices xtream; // the account probe goes through the request cap
        PlaybackActivity *activity = nullptr;
        Clock *clock = nullptr;
    };

    explicit LivePlayerLauncher(Services services, QObject *parent = nullptr);
    ~LivePlayerLauncher() override;

    // Shows the live player on `channels` at `index`; `lookup` is the list in which the
    // variants of a channel are looked up (the whole catalogue). False when nothing to show.
    bool open(const QList<Channel> &channels, int index, const QList<Channel> &lookup,
              const std::optional<QString> &categoryId = std::nullopt, bool categoryIsRaw = false,
              PreviewHandover *handover = nullptr);

    // The page on screen, for tests and diagnostics; null when none.
    LivePlayerState *current() const { return m_state; }
    // The variant stores and the buffer regulation the next pages use.
    void setVariantStores(LiveVariantStores *stores) { m_stores = stores; }
    void setBufferControl(LiveBufferControl *buffer) { m_buffer = buffer; }

private:
    QFuture<QList<Programme>> nowNext(int streamId) override;
    QFuture<std::optional<bool>> probeAccount() override;
    void rememberLastChannel(int streamId, bool adult) override;
    bool isAdultCategory(const QString &categoryId) override;
    void leave() override;

    Services m_s;
    Clock *m_clock;
    LiveVariantStores *m_stores;
    LiveBufferControl *m_buffer;
    QPointer<LivePlayerState> m_state;
    std::unique_ptr<PlayerController> m_controller;
};

// Until the variant stores and the buffer regulation exist, nothing is remembered and the
// buffer keeps its length: the player starts the lightest named variant and moves by rank.
class NoVariantStores : public LiveVariantStores
{
public:
    int goodVariantOf(const QString &) override { return 0; }
    void rememberGoodVariant(const QString &, int) override {}
    void forgetGoodVariant(const QString &) override {}
    int manualChoiceOf(const QString &) override { return 0; }
    void setManualChoice(const QString &, int) override {}
    bool isSwitchedOff(const QString &, int) override { return false; }
    int rankOf(const Channel &channel) override;
    bool hasMeasurement(int) override { return false; }
    void recordMeasurement(int, const VideoInfo &, std::optional<bool>, qint64) override {}
    QString measurementLabel(int) override { return QStringLiteral("-"); }
    int measurementVersion() override { return 0; }
};

class FixedBuffer : public LiveBufferControl
{
public:
    void restart() override {}
    void onStutter() override {}
    bool canGrow() override { return false; }
    void dispose() override {}
};

// Instant TV: when the start skipped the profile picker for a profile that starts at once,
// the live model decides on the last channel as soon as the catalogue is there, and the live
// player opens with it over the main shell.
class InstantTvStart : public QObject, public NavigatorObserver
{
    Q_OBJECT
public:
    InstantTvStart(LiveTvServices services, AppNavigator &navigator, LivePlayerLauncher &launcher,
                   QObject *parent = nullptr);
    ~InstantTvStart() override;

    void didPush(QQuickItem *, bool) override { check(); }
    void didReplace(QQuickItem *, bool) override { check(); }
    void didPop(QQuickItem *) override {}
    void didRemove(QQuickItem *) override {}

private:
    void check();

    LiveTvServices m_services;
    AppNavigator &m_navigator;
    LivePlayerLauncher &m_launcher;
    std::unique_ptr<LiveTvModel> m_model;
};
