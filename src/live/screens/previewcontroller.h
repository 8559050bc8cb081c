#pragma once
// The live preview: plays the selected channel small beside the channel list and hands its
// running player to the full-screen live player, so the picture goes on without the stream
// being opened again, and takes it back afterwards.
//
// Starts are delayed by 180 ms when the previous one was scheduled less than 180 ms before,
// so a quick walk through the list opens one stream at its end. A start checks after every
// wait that it is still wanted (the `generation` that every stop raises); a start asked for
// while another is under way is remembered and runs when that one has finished. Without a
// first picture 8 s after open returned the connection is closed and not tried again while
// the channel stays selected.

#include "live/liveplayer.h"
#include "sources/providers/catalogue.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <optional>

class Clock;
class ClockTimer;
class HostFailover;
class PreviewSupport;
#include "playback/playercontroller.h"

class PreviewController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The live screen owns its preview.")
    Q_PROPERTY(PlayerController *player READ player NOTIFY changed)
    Q_PROPERTY(bool showingPicture READ isShowingPicture NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool active READ previewActive NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(int selectedId READ selectedIdOrZero NOTIFY changed)
    Q_PROPERTY(bool refused READ selectionRefused NOTIFY changed)
public:
    static constexpr qint64 kStartDelayMs = 180;
    static constexpr qint64 kNoPictureMs = 8000;
    static constexpr int kBufferSeconds = 4;

    // Its player is made with `players`.
    PreviewController(Clock &clock, const PlayerEnvironment &players, QObject *parent = nullptr);
    ~PreviewController() override;

    void setFailover(HostFailover *failover) { m_failover = failover; }
    void setSupport(PreviewSupport *support);

    // The screen's inputs; the preview re-decides when the selection, the played variant or
    // `active` changed.
    void setInputs(std::optional<Channel> channel, std::optional<Channel> playChannel, bool active, bool previewSwitch);
    // The panel is on screen (true) or has gone (false: the player is released, or left to
    // the full-screen player during a hand-over).
    Q_INVOKABLE void setMounted(bool mounted);

    PlayerController *player() const { return m_player; }
    bool isShowingPicture() const;
    // The device or the channel keeps the preview off (the panel shows the logo).
    bool isRefused(const Channel &channel) const;
    bool selectionRefused() const { return m_channel && isRefused(played()); }
    bool isShown() const;
    bool failed() const { return m_statusText.has_value(); }
    bool previewActive() const { return m_active; }
    bool expanded() const { return m_expanded; }
    int selectedIdOrZero() const { return m_channel ? m_channel->id : 0; }
    std::optional<int> shownChannelId() const { return m_shownId; }
    std::optional<int> openingChannelId() const { return m_openingId; }
    bool busy() const { return m_busy; }
    int generation() const { return m_generation; }
    bool firstPictureSeen() const { return m_firstPictureSeen; }
    PreviewHandover *handover() const { return m_handover; }

    void update();
    // The hand-over to the full-screen player; false when nothing of the selection runs.
    bool handOver();
    // Back from full screen: goes on with `channelId` (what the full-screen player played
    // last) unless the player was given up.
    void takeBack(std::optional<int> channelId);
    void stop();

Q_SIGNALS:
    void changed();

private:
    PlayerEnvironment m_players;
    Channel played() const { return m_playChannel.value_or(*m_channel); }
    void scheduleStart();
    void start(const Channel &channel, const Channel &played);
    void continueStart(const Channel &channel, const Channel &played, int generation);
    void finishStart();
    void failStart(const QString &error);
    void watchFirstPicture();
    void onFirstPicture();
    void onNoPicture(int channelId, PlayerController *player);
    void onSoftwareDecoding(const QString &notice, PlayerController *player);
    void cancelTimer(ClockTimer *&timer);
    static void disposePlayer(PlayerController *player);
    qint64 nowMs() const;

    Clock &m_clock;
    HostFailover *m_failover = nullptr;
    QPointer<PreviewSupport> m_support;
    std::optional<int> m_lastLoggedLevel;
    std::optional<Channel> m_channel;
    std::optional<Channel> m_playChannel;
    bool m_active = false;
    bool m_switch = true;
    bool m_mounted = true;

    QPointer<PlayerController> m_player;
    std::optional<int> m_shownId;
    std::optional<int> m_openingId;
    std::optional<Channel> m_playing;
    std::optional<QString> m_statusText;
    bool m_busy = false;
    bool m_startWanted = false; // a start was asked for while another was under way
    int m_generation = 0;
    bool m_firstPictureSeen = false;
    std::optional<qint64> m_selectedAtMs;
    std::optional<qint64> m_openedAtMs;
    ClockTimer *m_startTimer = nullptr;
    ClockTimer *m_noPictureTimer = nullptr;
    QPointer<PlayerController> m_firstPictureSource;
    QMetaObject::Connection m_firstPictureConnection;
    QMetaObject::Connection m_softwareConnection;
    QPointer<PreviewHandover> m_handover;
    bool m_expanded = false;
};
