#pragma once
// The player a movie's page carries inside it: the start with its resume point and the 15 s
// start guard, the engine's notifications, the rules that save the resume point, the
// controls with their auto-hide, the seek jumps and scans, full screen, the quality
// variants and the host failover. One player belongs to one page and lives as long as it.

#include "playback/playercontroller.h"
#include "playback/playerenvironment.h"
#include "sources/providers/catalogue.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class BufferRegulator;
class Clock;
class ClockTimer;
class HostFailover;
class ProfileServices;
class SettingsStore;

struct DetailPlayerServices
{
    ProfileServices &profiles;
    SettingsStore &settings;
    HostFailover *failover = nullptr; // none: the stream's own address only
    Clock *clock = nullptr;
    PlayerEnvironment environment;
    // Sync's check whether another device uploaded (it pulls what is newer), so that a resume
    // point watched there is used here; none: no check.
    std::function<QFuture<void>()> syncCheck = {};
};

// A play time as "mm:ss", from one hour on as "h:mm:ss".
QString formatPlayTime(qint64 ms);

// The resume rules, on milliseconds.
namespace ResumeRules {
inline constexpr qint64 kMinimumMs = 30000;
inline constexpr qint64 kSaveStepMs = 5000;
// The position a start uses: only a point beyond 30 s.
std::optional<qint64> startPosition(std::optional<qint64> resumeMs);
bool isFinished(qint64 positionMs, qint64 durationMs);
} // namespace ResumeRules

class DetailPagePlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The movie page makes its player.")
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool playbackMode READ playbackMode NOTIFY changed)
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool buffering READ buffering NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY positionChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY positionChanged)
    Q_PROPERTY(double progress READ progress NOTIFY positionChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(QString seekOverlay READ seekOverlay NOTIFY changed)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY changed)
    Q_PROPERTY(int currentVariant READ currentVariant NOTIFY changed)
    Q_PROPERTY(QVariantList variants READ variantsVariant NOTIFY changed)
    Q_PROPERTY(PlayerController *controller READ controller CONSTANT)
    Q_PROPERTY(bool stutterOffer READ stutterOffer NOTIFY changed)
public:
    static constexpr qint64 kStartGuardMs = 15000;
    static constexpr qint64 kControlsHideMs = 5000;
    static constexpr qint64 kScanStopMs = 3000;
    static constexpr qint64 kJumpOverlayMs = 1200;
    static constexpr qint64 kScanTickMs = 1000;
    static constexpr qint64 kRedrawSpacingMs = 500;
    static constexpr int kStuttersForOffer = 3;
    // How long the page waits for sync's check before it goes on without it.
    static constexpr qint64 kSyncCheckMs = 3000;

    // `pageMovie` starts as the current item; `playerPath` is the page's player-path flag.
    DetailPagePlayer(DetailPlayerServices services, Movie pageMovie, std::optional<bool> playerPath = std::nullopt,
                     QObject *parent = nullptr);
    ~DetailPagePlayer() override;

    bool ready() const { return m_ready; }
    bool playbackMode() const { return m_playbackMode; }
    bool fullScreen() const { return m_fullScreen; }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    QString errorText() const { return m_errorText; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    QString positionText() const;
    QString durationText() const;
    double progress() const;
    bool controlsVisible() const { return m_controlsVisible; }
    QString seekOverlay() const { return m_seekOverlay; }
    QString currentTitle() const { return m_current.name; }
    const Movie &currentItem() const { return m_current; }
    std::optional<QString> currentUrl() const { return m_currentUrl; }
    int currentVariant() const;
    QVariantList variantsVariant() const;
    PlayerController *controller() const { return m_controller.get(); }
    bool stutterOffer() const { return m_stutterOffer; }

    // Given by the page: the quality variants, best first, and the category names for their
    // labels.
    void setVariants(const QList<Movie> &variants, const QHash<QString, QString> &categoryNames);
    // The page's sync check; the start of playback waits for it.
    void setSyncCheck(QFuture<void> check) { m_syncCheck = check; }
    // The check `init` started (given at most kSyncCheckMs); finished when there is none.
    QFuture<void> syncCheck() const { return m_syncCheck ? *m_syncCheck : QFuture<void>(); }

    // Starts sync's check, then creates the engine; `autoplay` starts at once (once the
    // check is done).
    Q_INVOKABLE void init(bool autoplay);
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE virtual void stopPlayback();
    Q_INVOKABLE void showControls();
    Q_INVOKABLE void onVideoTap();
    Q_INVOKABLE void toStart();
    Q_INVOKABLE void toEnd();
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void jump(int direction);
    Q_INVOKABLE void seekScan(int direction);
    Q_INVOKABLE void seekScanHeld(int direction);
    Q_INVOKABLE void stopSeek(bool redraw = true);
    Q_INVOKABLE void seekToFraction(double value);
    Q_INVOKABLE void toggleFullScreen();
    // The top bar's back, the exit key and the system back in full screen.
    Q_INVOKABLE virtual void exitFullScreen();
    Q_INVOKABLE void switchVariant(int index);
    Q_INVOKABLE void keepStutter() { m_stutterOffer = false; emit changed(); }
    // The page goes: saves the point, disposes the engine.
    void close();

    virtual void saveProgress();
    bool isFinished() const { return ResumeRules::isFinished(m_positionMs, m_durationMs); }
    qint64 restartPosition() const;

Q_SIGNALS:
    void changed();
    void positionChanged();
    // The focus goes to a node of the player: "video", "play-btn", "poster-play".
    void focusRequested(const QString &node);
    void endOfMedia();

protected:
    // What the page's item keeps when the page goes with it open.
    virtual void saveOnClose();
    void openStream(const QString &url, std::optional<qint64> startMs);
    void armStartGuard();
    void onStartGuard();
    void onPlaying(bool playing);
    void onBuffering(bool buffering);
    void onError(const QString &text);
    void onDuration(qint64 us);
    virtual void onPosition(qint64 us);
    virtual void onCompleted(bool completed);
    bool failoverRetry();
    void hideControls();
    void seekScanStep();
    void seekMs(qint64 ms);
    void showOverlay(const QString &text);
    void saveFinishedOnce();
    void startSyncCheck();

    DetailPlayerServices m_s;
    Clock *m_clock;
    Movie m_pageMovie;
    Movie m_current;
    std::optional<bool> m_playerPath;
    QList<Movie> m_variants;
    QHash<QString, QString> m_categoryNames;
    std::unique_ptr<PlayerController> m_controller;
    std::unique_ptr<BufferRegulator> m_buffer;
    std::optional<QFuture<void>> m_syncCheck;
    std::optional<QFuture<void>> m_lastOpen;
    bool m_closed = false;
    bool m_ready = false;
    bool m_playbackMode = false;
    bool m_fullScreen = false;
    bool m_playing = false;
    bool m_buffering = false;
    QString m_errorText;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    std::optional<qint64> m_pendingStart;
    std::optional<qint64> m_openStart;
    std::optional<qint64> m_deferredStart;
    std::optional<QString> m_currentUrl;
    qint64 m_lastSavedMs = 0;
    bool m_finishedSaved = false;
    int m_seekStepIndex = 0;
    int m_seekDirection = 0;
    QString m_seekOverlay;
    bool m_controlsVisible = true;
    qint64 m_lastRedrawMs = 0;
    int m_openGeneration = 0;
    int m_stutters = 0;
    bool m_stutterOffer = false;
    ClockTimer *m_startGuard = nullptr;
    ClockTimer *m_scanTimer = nullptr;
    ClockTimer *m_seekStopTimer = nullptr;
    ClockTimer *m_hideTimer = nullptr;
};
