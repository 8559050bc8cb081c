#pragma once
// The intro: the first screen of every start. It plays the intro video (or, for a
// rebranded build, animates its logo), can be skipped at any moment, and hands over to the
// onboarding question or the start route. While the video plays, the start-up's
// background jobs wait behind the intro gate, at most 25 s.
//
// This is the intro's logic; the root view draws it (layers, logo, animation curves) and
// wires the callbacks below.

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
    bool introSound = false;    // the brand asks for sound
    bool hasIntroSound = false; // the brand ships an intro sound
    // Settings and start route.
    std::function<bool()> introOff;
    std::function<bool()> canSkipProfilePicker;
    std::function<bool()> shouldShowOnboarding;
    std::function<void()> fetchStatusCached;
    std::function<void()> openStartRoute;
    std::function<void()> openOnboarding;
    // Runs a step after the next drawn frame; empty: on the next turn of the event loop.
    std::function<void(std::function<void()>)> afterNextFrame;
    // Makes the intro's players; empty: local-media controllers on the shared environment.
    std::function<std::unique_ptr<PlayerController>()> makePlayer;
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
    explicit IntroController(IntroEnvironment environment, QObject *parent = nullptr);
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
    std::unique_ptr<PlayerController> makePlayer() const;
    static void dropPlayer(std::unique_ptr<PlayerController> player);

    IntroEnvironment m_env;
    std::unique_ptr<PlayerController> m_video;
    std::unique_ptr<PlayerController> m_sound;
    ClockTimer *m_fallback = nullptr;
    bool m_videoShown = false;
    bool m_finished = false;
    bool m_gone = false;
    bool m_animationStarted = false;
    int m_videoGeneration = 0;
};
