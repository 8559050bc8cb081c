#pragma once
// The one way into the full-screen live player: open(channels, index, …) makes the page's
// player and state and shows the page. The start-up makes one launcher and hands it to the
// screens that open channels (the live TV screen, instant TV).

#include "live/liveplayer.h"
#include "live/livetvmodel.h"
#include "shell/focus/focusrepair.h"
#include "playback/playerenvironment.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppLifecycle;
class AppNavigator;
class EpgCache;
class GoodVariantStore;
class StreamQualityStore;
class VariantChoiceStore;
class BufferRegulator;
class LiveSession;
class PlaybackActivity;
class ProfileServices;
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
        ProfileServices &profiles;
        LiveSession &session;
        PlayerEnvironment players; // the players are made with it
        CatalogueSources sources; // the account probe goes through the request cap
        StreamQualityStore &quality;
        VariantChoiceStore &choices;
        GoodVariantStore &goodVariants;
        AppLifecycle &lifecycle;
        PlaybackActivity *activity = nullptr;
        Clock *clock = nullptr;
        LiveRecorder *recorder = nullptr; // none: the page offers no record control
        MultiviewOpener *multiview = nullptr; // none: the page offers no multiview button
    };

    explicit LivePlayerLauncher(Services services, QObject *parent = nullptr);
    ~LivePlayerLauncher() override;

    // Shows the live player on `channels` at `index`; `lookup` is the list in which the
    // variants of a channel are looked up (the whole catalogue). False when nothing to show.
    bool open(const QList<Channel> &channels, int index, const QList<Channel> &lookup,
              const std::optional<QString> &categoryId = std::nullopt, bool categoryIsRaw = false,
              PreviewHandover *handover = nullptr);
    bool open(LivePlayerArgs args);

    // The page on screen, for tests and diagnostics; null when none.
    LivePlayerState *current() const { return m_state; }

private:
    QFuture<QList<Programme>> nowNext(int streamId) override;
    QFuture<std::optional<bool>> probeAccount() override;
    void rememberLastChannel(int streamId, bool adult) override;
    bool isAdultCategory(const QString &categoryId) override;
    void leave() override;
    std::optional<QString> timeshiftUrl(int minutes, const QDateTime &start, int streamId) override;

    Services m_s;
    Clock *m_clock;
    std::unique_ptr<LiveVariantStores> m_stores;
    QPointer<LivePlayerState> m_state;
    std::unique_ptr<PlayerController> m_controller;
    std::unique_ptr<LiveBufferControl> m_buffer;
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
