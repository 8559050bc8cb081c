#pragma once
// The intro: the first screen of every start. It plays the intro video (or, for a
// rebranded build, animates its logo), can be skipped at any moment, and hands over to the
// onboarding question or the start route. While the video plays, the start-up's
// background jobs wait behind the intro gate, at most 25 s.
//
// This is the intro's logic; the root view draws it (layers, logo, animation curves), and
// the start-up answers what the intro asks of the application (IntroHost).

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;
#include "playback/playercontroller.h"

// One-shot completion with a 25 s timer.
class IntroGate : public QObject
{
    Q_OBJECT
public:
    explicit IntroGate(Clock *clock = nullptr, QObject *parent = nullptr);

    // Starts the 25 s timer unless one is armed already. The gate opens (released())
    // at the latest when it fires.
    void arm();
    // Cancels the timer and opens the gate unless it is open already.
    void release();
    bool isReleased() const { return m_released; }

Q_SIGNALS:
    void released();

private:
    Clock *m_clock;
    ClockTimer *m_timer = nullptr;
    bool m_released = false;
};

struct IntroEnvironment
{
    Clock *clock = nullptr;     // null: the system clock
    IntroGate *gate = nullptr;  // null: the controller's own
    // Branding decisions.
    bool usesDrawnLogo = true;
    bool videoIntro = false;
    bool zoomIntro = false;
    bool showsBackgroundOnly = false;
    bool introSound = false;      // the brand asks for sound
    bool hasIntroSound = false;   // the brand ships an intro sound
};

// What the intro asks of the rest of the application: settings, the start route, the next
// frame and its players.
class IntroHost
{
public:
    virtual ~IntroHost() = default;
    // The setting that switches the intro's film and sound off (`introOff`).
    virtual bool introOff() const = 0;
    virtual bool canSkipProfilePicker() const = 0;
    virtual bool shouldShowOnboarding() const = 0;
    virtual void fetchStatusCached() = 0;
    virtual void openStartRoute() = 0;
    virtual void openOnboarding() = 0;
    // Runs a step after the next drawn frame.
    virtual void afterNextFrame(std::function<void()> step) = 0;
    // A new, not yet initialised player for local media.
    virtual std::unique_ptr<PlayerController> makePlayer() = 0;
};

class IntroController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root view creates the intro with its environment.")
    Q_PROPERTY(bool videoShown READ videoShown NOTIFY videoShownChanged)
    Q_PROPERTY(bool animationRunning READ animationRunning NOTIFY animationRunningChanged)
    Q_PROPERTY(int animationDurationMs READ animationDurationMs NOTIFY animationRunningChanged)
    Q_PROPERTY(PlayerController *videoPlayer READ videoPlayer NOTIFY videoShownChanged)
public:
    // `host` outlives the controller.
    IntroController(IntroEnvironment environment, IntroHost &host, QObject *parent = nullptr);
    ~IntroController() override;

    bool videoShown() const { return m_videoShown; }
    bool animationRunning() const { return m_animationStarted; }
    int animationDurationMs() const { return m_env.zoomIntro ? 6000 : 4000; }
    PlayerController *videoPlayer() const { return m_video.get(); }
    bool isFinished() const { return m_finished; }

    // When the page is set up, before its first frame.
    Q_INVOKABLE void start();
    // A tap or click anywhere, or the back action.
    Q_INVOKABLE void skip() { finish(); }
    // A key-down while the page has the focus; true when the key ends the intro (and is
    // consumed).
    Q_INVOKABLE bool keyPressed(int key);
    // The drawn animation ran to its end.
    Q_INVOKABLE void animationCompleted();
    // The page goes away.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void videoShownChanged();
    void animationRunningChanged();
    void focusRequested();

private:
    void finish();
    void playVideo();
    void videoFailed();
    void startAnimation();
    void playSound();
    void awaitFirstPicture(int generation, qint64 startedMs, std::function<void()> then);
    void afterFrame(std::function<void()> step);
    Clock *clock() const;
    IntroGate *gate() const;
    static void dropPlayer(std::unique_ptr<PlayerController> player);

    IntroEnvironment m_env;
    IntroHost &m_host;
    std::unique_ptr<PlayerController> m_video;
    std::unique_ptr<PlayerController> m_sound;
    ClockTimer *m_fallback = nullptr;
    bool m_videoShown = false;
    bool m_finished = false;
    bool m_gone = false;
    bool m_animationStarted = false;
    int m_videoGeneration = 0;
};
