#pragma once
// The full-screen live player: one PlayerController for the page's whole life, every channel
// the user zaps to played in it. This object is the page's state and logic: the start of a
// channel (which quality variant first), opening through the host failover, the no-picture
// watch with its retries, the address check, the fall-back to another variant, reconnect,
// the take-over of a running preview, the automation that moves between variants while a
// channel plays, and what the screen shows and how it answers keys, wheel and pointer.
//
// Every open belongs to one start (startGeneration) and every no-picture judgement to one
// arming (watchGeneration): an answer that comes back after a newer start or arming is
// dropped, so an overtaken open never decides anything.

#include "live/multiview/multiviewopener.h"
#include "live/programme.h"
#include "sources/providers/catalogue.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class HostFailover;
class PlaybackActivity;
class PlayerController;
class PlayerRegistry;
class SettingsStore;
struct VideoInfo;

// What the variant stores remember per group of quality variants: the good variant, the
// hand-picked one, the switched-off ones, and the measured streams.
class LiveVariantStores
{
public:
    virtual ~LiveVariantStores() = default;
    virtual int goodVariantOf(const QString &groupKey) = 0;
    virtual void rememberGoodVariant(const QString &groupKey, int streamId) = 0;
    virtual void forgetGoodVariant(const QString &groupKey) = 0;
    virtual int manualChoiceOf(const QString &groupKey) = 0;
    virtual void setManualChoice(const QString &groupKey, int streamId) = 0;
    virtual bool isSwitchedOff(const QString &groupKey, int streamId) = 0;
    // Whether the automation may move to this variant by itself; finishes once stored.
    virtual QFuture<void> setIncluded(const QString &groupKey, int streamId, bool included) = 0;
    // The measured height when the stream was measured, else the rank of its name.
    virtual int rankOf(const Channel &channel) = 0;
    virtual bool hasMeasurement(int streamId) = 0;
    virtual void recordMeasurement(int streamId, const VideoInfo &info, std::optional<bool> interlaced, qint64 atMs) = 0;
    // The label of the stored measurement, "-" when none.
    virtual QString measurementLabel(int streamId) = 0;
    // Raised by every stored measurement; the variant order is computed anew after it.
    virtual int measurementVersion() = 0;
};

// The buffer regulation of the page's player.
class LiveBufferControl
{
public:
    virtual ~LiveBufferControl() = default;
    virtual void restart() = 0;
    virtual void onStutter() = 0;
    virtual bool canGrow() = 0;
    virtual void dispose() = 0;
};

// What the page asks of the rest of the application.
class LivePlayerPorts
{
public:
    virtual ~LivePlayerPorts() = default;
    // Programmes of the stream; an empty list when there are none or the request failed.
    virtual QFuture<QList<Programme>> nowNext(int streamId) = 0;
    // Whether the line's server answers: true, false, or none (not an Xtream line, cancelled).
    virtual QFuture<std::optional<bool>> probeAccount() = 0;
    virtual void rememberLastChannel(int streamId, bool adult) = 0;
    virtual bool isAdultCategory(const QString &categoryId) = 0;
    // Leaves the page (back to the screen below it).
    virtual void leave() = 0;
    // The provider's archive address of the stream: `minutes` from `start` on; none when
    // the active line has no archive addresses.
    virtual std::optional<QString> timeshiftUrl(int minutes, const QDateTime &start, int streamId) = 0;
};

// The running preview of the chosen channel, handed over by the live TV screen.
class PreviewHandover : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QPointer<PlayerController> controller;
    Channel channel;
    bool firstPictureSeen = false;
    std::optional<qint64> previewStartedAtMs;
    bool stoppedForMultiview = false;
    bool previewDrawsPicture = true;

    // The preview panel went away while the page is open.
    void previewLost()
    {
        previewDrawsPicture = false;
        Q_EMIT lost();
    }

Q_SIGNALS:
    void lost();
};

// A recording started from the page: what its badge and its stop need.
class LiveRecording : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isRunning() const = 0;
    virtual qint64 bytes() const = 0;
    virtual QString file() const = 0;
    virtual QDateTime startedAt() const = 0;
    // Stops it; with `discard` its file is deleted when it ends.
    virtual void stop(bool discard) = 0;

Q_SIGNALS:
    void changed();
};

struct LiveRecordingStart
{
    QPointer<LiveRecording> recording; // none: the window had passed or the start failed
    std::optional<QString> error;      // the plan could not be saved
};

// Where the record control plans its recording, which starts at once.
class LiveRecorder
{
public:
    virtual ~LiveRecorder() = default;
    virtual QFuture<LiveRecordingStart> record(const QString &channelName, const QDateTime &end, int streamId,
                                               const QString &streamUrl, const QString &title) = 0;
};

struct LivePlayerArgs
{
    QList<Channel> channels;
    int startIndex = 0;
    std::optional<QString> categoryId;
    bool categoryIsRaw = false;
    QList<Channel> lookupChannels;
    QPointer<PreviewHandover> handover;
};

struct LivePlayerServices
{
    PlayerController *controller = nullptr; // made and owned by the caller unless handed over
    HostFailover &failover;
    LiveVariantStores &variants;
    LiveBufferControl &buffer;
    LivePlayerPorts &ports;
    PlaybackActivity *activity = nullptr;
    PlayerRegistry *registry = nullptr; // the app-in-background flag
    Clock *clock = nullptr;
    SettingsStore &settings; // read at each use; the volume and full-screen flag are stored
    LiveRecorder *recorder = nullptr; // none: the record control is not offered
    MultiviewOpener *multiview = nullptr; // none: the multiview button is not offered
};

// The message shown for an error text: the HEVC refusal in words, every other text as it is.
QString playerErrorText(const QString &text);
// How long the next no-picture retry waits (none: no retry left).
std::optional<qint64> noPictureRetryDelayMs(int retries);

class LivePlayerState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *controller READ controllerObject CONSTANT)
    Q_PROPERTY(QString channelLine READ channelLine NOTIFY changed)
    Q_PROPERTY(QString logo READ logo NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(QString errorText READ shownError NOTIFY changed)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(QString nowLine READ nowLine NOTIFY changed)
    Q_PROPERTY(QString nextLine READ nextLine NOTIFY changed)
    Q_PROPERTY(bool livePaused READ livePaused NOTIFY changed)
    Q_PROPERTY(bool qualityChipShown READ qualityChipShown NOTIFY changed)
    Q_PROPERTY(bool automationOff READ automationOff NOTIFY changed)
    Q_PROPERTY(QString qualityChip READ qualityChip NOTIFY changed)
    Q_PROPERTY(bool drawsOwnPicture READ drawsOwnPicture NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(QStringList channelNames READ channelNames CONSTANT)
    Q_PROPERTY(QVariantList variantRows READ variantRows NOTIFY changed)
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool recordOffered READ recordOffered CONSTANT)
    Q_PROPERTY(bool multiviewOffered READ multiviewOffered CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString recordingBadge READ recordingBadge NOTIFY recordingChanged)
    Q_PROPERTY(QString recordHeading READ recordHeading NOTIFY recordChoicesChanged)
    Q_PROPERTY(QVariantList recordChoices READ recordChoices NOTIFY recordChoicesChanged)
    Q_PROPERTY(bool restartOffered READ restartOffered NOTIFY changed)
    Q_PROPERTY(bool archivePlaying READ archivePlaying NOTIFY changed)
public:
    static constexpr qint64 kRecordNoticeMs = 4000;
    static constexpr qint64 kShortRecordingMs = 60000;
    static constexpr qint64 kControlsMs = 5000;
    static constexpr qint64 kZapDelayMs = 180;
    static constexpr qint64 kWatchMs = 5000;
    static constexpr qint64 kFastWatchMs = 3000;
    static constexpr qint64 kFallbackGapMs = 3000;
    static constexpr qint64 kReconnectGapMs = 3000;
    static constexpr qint64 kProbeShareMs = 10000;
    static constexpr qint64 kStartStrategyMs = 10000;
    static constexpr qint64 kMeasureMs = 8000;
    static constexpr qint64 kMeasureRepeatMs = 5000;
    static constexpr qint64 kGoodVariantMs = 180000;
    static constexpr qint64 kStabilityMs = 30000;
    static constexpr qint64 kStableForMs = 240000;
    static constexpr qint64 kUpStutterMs = 90000;
    static constexpr qint64 kUpBlockMs = 600000;
    static constexpr qint64 kStutterWindowMs = 45000;
    static constexpr qint64 kStutterJudgedFromMs = 12000;
    static constexpr qint64 kBufferSeriesMs = 60000;
    static constexpr qint64 kToastMs = 2000;

    LivePlayerState(LivePlayerArgs args, LivePlayerServices services, QObject *parent = nullptr);
    ~LivePlayerState() override;

    // Page start (the page is on screen) and teardown.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();

    // --- channel start and recovery ----------------------------------------------------
    const Channel &currentChannel() const;
    void startPlayback();
    void openStreamUrl(const QString &url, std::function<void()> then = {});
    void logZap();
    void armNoPictureWatch(qint64 ms);
    void onNoPicture();
    void checkAddress(bool fromError, std::function<void(bool moved)> then);
    QFuture<std::optional<bool>> probeAccountCached();
    bool switchHostAndReopen();
    void fallBack();
    void playVariant(const Channel &variant);
    void reconnect();
    Q_INVOKABLE void reopen();
    void onPreviewLost();
    void applyDeinterlace();
    void onPlayerError(const QString &text);
    void loadNowNext();
    void onLifecycle(bool toBackground, bool resumed);

    // --- variants and automation ---------------------------------------------------------
    QList<Channel> variants();
    QList<Channel> allowedVariants();
    bool isAutomationOff();
    void onFirstPicture();
    void applyStartStrategy();
    void armMeasurement();
    void measureQuality();
    void armGoodVariantTimer();
    void rememberGoodVariant();
    void armStabilityCheck();
    void stepUpWhenStable();
    void onBuffering(bool buffering);
    void judgeStutter();
    void stepDown();
    void switchVariant(const Channel &variant, const QString &reason = QStringLiteral("?"));

    // --- screen and input ----------------------------------------------------------------
    Q_INVOKABLE void showControls();
    // A key-down; `barsFocused` when the focus is within the bars. Returns whether handled.
    Q_INVOKABLE bool onKey(int key, bool autoRepeat, bool barsFocused, bool rightToLeft);
    Q_INVOKABLE void onWheel(int angleDeltaY);
    // A mouse press: button as Qt.MouseButton, position in the page.
    Q_INVOKABLE void onMousePress(int button, qreal x, qreal y);
    Q_INVOKABLE void onPointerMoved();
    Q_INVOKABLE void zapBy(int delta);
    // Zaps to a position picked in the channel list.
    Q_INVOKABLE void zapTo(int index);
    Q_INVOKABLE void close();
    // Pauses; resuming plays on, except on the live stream of a channel with an archive,
    // where the picture continues from the moment of the pause out of the archive.
    Q_INVOKABLE void togglePause();
    // Plays the running programme from its start out of the channel's archive.
    Q_INVOKABLE void restartProgramme();
    // Plays the archive of the stream from `start` on, for `minutes`; false when the line
    // has no archive address for it (a message says so).
    bool playArchive(const QDateTime &start, int minutes, int streamId);
    // The first variant of the channel that offers an archive; none when none does.
    std::optional<Channel> archiveVariant();
    bool restartOffered() { return archiveVariant().has_value(); }
    bool archivePlaying() const { return m_archiveStart.has_value(); }
    std::optional<QDateTime> archiveStart() const { return m_archiveStart; }
    // A variant picked by hand in the quality chooser (its row in variantRows).
    Q_INVOKABLE void pickVariant(int row);
    // A tick box of the quality chooser: whether the automation may use that row's variant.
    Q_INVOKABLE void onVariantTicked(int row, bool ticked);
    Q_INVOKABLE void showToast(const QString &text);
    void showToastFor(const QString &text, qint64 ms);

    // --- recording -------------------------------------------------------------------------
    // The record control: offers the choices (recordDialogRequested) while nothing records
    // from this page, else stops the recording, asking first when it ran under a minute.
    Q_INVOKABLE void toggleRecording();
    // The bar's multiview button: this player stops (a preview it came from does not take the
    // channel back) and multiview takes the page's place with the channel.
    Q_INVOKABLE void openMultiview();
    // A row of recordChoices was picked in the record dialog.
    Q_INVOKABLE void chooseRecording(int row);
    // The answer to the short-recording question: delete the file, or keep it.
    Q_INVOKABLE void answerShortRecording(bool discard);
    bool recordOffered() const { return m_s.recorder != nullptr; }
    bool multiviewOffered() const { return m_s.multiview != nullptr; }
    bool recording() const { return m_recording && m_recording->isRunning(); }
    QString recordingBadge() const;
    QString recordHeading() const;
    QVariantList recordChoices() const { return m_recordChoices; }
    // The volume control: shows and sets the value; with `save` it is stored (0..100).
    Q_INVOKABLE void setVolume(double value, bool save);
    Q_INVOKABLE void toggleMute();
    double volume() const { return m_volume; }

    // Read by the screen.
    QObject *controllerObject() const;
    PlayerController *controller() const { return m_controller; }
    QString channelLine() const;
    QString logo() const;
    bool loading() const { return m_loading; }
    bool playing() const { return m_playing; }
    QString shownError() const { return m_errorText ? playerErrorText(*m_errorText) : QString(); }
    std::optional<QString> errorText() const { return m_errorText; }
    bool controlsVisible() const { return m_controlsVisible; }
    QString nowLine() const;
    QString nextLine() const;
    bool livePaused() const { return m_livePaused; }
    bool qualityChipShown();
    bool automationOff();
    QString qualityChip() const;
    bool drawsOwnPicture() const;
    int index() const { return m_index; }
    QStringList channelNames() const;
    QVariantList variantRows();
    QString toast() const { return m_toast; }
    bool closing() const { return m_closing; }
    int retries() const { return m_retries; }
    bool upgradesHeld() const { return m_upgradesHeld; }
    std::optional<int> startTargetId() const
    {
        return m_startTarget ? std::optional<int>(m_startTarget->id) : std::nullopt;
    }
    std::optional<QString> openedUrl() const { return m_openedUrl; }

Q_SIGNALS:
    void changed();
    void toastChanged();
    void recordingChanged();
    void recordChoicesChanged();
    void recordDialogRequested();
    void shortRecordingQuestion();
    // dispose() ran: the page is gone and its player released.
    void disposed();
    void volumeChanged();
    // The focus moves to the picture (videoFocus) or onto the play/pause button.
    void focusVideo();
    void focusPause();
    // Arrow Right: the channel list over the player.
    void channelListRequested();

private:
    bool shown() const { return m_shown && !m_disposed; }
    qint64 nowMs() const;
    ClockTimer *timer(bool singleShot);
    QString groupKey(const Channel &channel) const;
    void setError(const std::optional<QString> &text);
    void rebuild() { Q_EMIT changed(); }
    int rankOf(const Channel &channel) { return m_s.variants.rankOf(channel); }
    QString bufferLabel();
    bool bundle() const;
    bool bufferAutoOn() const;
    std::optional<Programme> nowProgramme() const;
    // The programme with start <= now < end; none when the guide holds none.
    std::optional<Programme> runningProgramme() const;
    // A live address is opened: the archive and the pause are left behind.
    void leaveArchive();
    void subscribe();

    LivePlayerArgs m_args;
    LivePlayerServices m_s;
    Clock *m_clock;
    PlayerController *m_controller;
    bool m_ownsController = false;
    bool m_shown = false;
    bool m_disposed = false;
    QList<QMetaObject::Connection> m_subscriptions;

    // Channel start and recovery.
    int m_index = 0;
    std::optional<Channel> m_chosenVariant;
    std::optional<QString> m_openedUrl;
    bool m_fromPreview = false;
    bool m_wasInBackground = false;
    bool m_loading = false;
    bool m_playing = false;
    std::optional<QString> m_errorText;
    QList<Programme> m_nowNext;
    int m_nowNextGeneration = 0;
    bool m_pictureSeen = false;
    int m_watchGeneration = 0;
    std::optional<qint64> m_watchArmedAtMs;
    ClockTimer *m_noPictureTimer = nullptr;
    int m_retries = 0;
    bool m_fastStart = false;
    int m_startGeneration = 0;
    qint64 m_lastReconnectAtMs = 0;
    qint64 m_lastFallbackAtMs = 0;
    QSet<int> m_triedVariants;
    bool m_upgradesHeld = false;
    bool m_livePaused = false;
    std::optional<qint64> m_pausedAtMs;
    std::optional<QDateTime> m_archiveStart;
    std::optional<QFuture<std::optional<bool>>> m_probeFuture;
    qint64 m_probeStartedAtMs = 0;
    bool m_deinterlaceChecked = false;
    int m_deinterlaceRound = 0;
    ClockTimer *m_deinterlaceTimer = nullptr;
    ClockTimer *m_reconnectTimer = nullptr;

    // Automation.
    qint64 m_startedAtMs = 0;
    qint64 m_lastSwitchAtMs = 0;
    std::optional<qint64> m_lastUpSwitchAtMs;
    std::optional<qint64> m_upBlockedUntilMs;
    std::optional<qint64> m_lastStutterAtMs;
    QList<qint64> m_stutterTimes;
    std::optional<qint64> m_stutterSeriesStartMs;
    QSet<int> m_steppedDown;
    std::optional<Channel> m_categoryRawVariant;
    std::optional<Channel> m_startTarget;
    std::optional<qint64> m_firstPictureAtMs;
    bool m_singleBufferRaised = false;
    int m_measureRetries = 0;
    ClockTimer *m_startStrategyTimer = nullptr;
    ClockTimer *m_measurementTimer = nullptr;
    ClockTimer *m_goodVariantTimer = nullptr;
    ClockTimer *m_stabilityTimer = nullptr;
    struct VariantCache
    {
        int channelId = -1;
        QString channelUrl;
        int version = -1;
        QList<Channel> result;
    } m_variantCache;

    // Screen.
    bool m_controlsVisible = true;
    ClockTimer *m_hideTimer = nullptr;
    ClockTimer *m_zapTimer = nullptr;
    ClockTimer *m_toastTimer = nullptr;
    bool m_closing = false;
    std::optional<qint64> m_lastWheelAtMs;
    qint64 m_wheelGestureStartMs = 0;
    qint64 m_lastWheelZapAtMs = 0;
    QString m_toast;
    QPointer<LiveRecording> m_recording;
    QVariantList m_recordChoices; // label, detail, title, endMs
    double m_volume = 100.0;
    double m_lastVolume = 100.0;
};
