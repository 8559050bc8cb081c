/*
 * Runs the intro's sequence: start either finishes at once, plays the video, or starts the drawn
 * animation. A failed video falls back to the animation, and finish opens onboarding or the start
 * route once. IntroGate is a one-shot release with a 25 s timeout, and the controller releases it
 * when the animation starts, on finish and on dispose. m_gone stops every deferred step after
 * dispose, and m_videoGeneration invalidates the first-picture polls of a dropped video. Players
 * leave through dropPlayer, which stops them and deletes them later.
 */
#include "playback/intro.h"

#include "core/clock.h"
#include "core/log.h"
#include "playback/playercontroller.h"


IntroGate::IntroGate(Clock *clock, QObject *parent) : QObject(parent), m_clock(clock ? clock : Clock::system()) {}

void IntroGate::arm()
{
    // Arming again, or after release, does nothing, so there is at most one timer.
    if (m_timer || m_released)
        return;
    m_timer = m_clock->createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, &IntroGate::release);
    m_timer->start(25000);
}

void IntroGate::release()
{
    if (m_timer)
        m_timer->stop();
    // A second release emits no second released().
    if (m_released)
        return;
    m_released = true;
    Q_EMIT released();
}

IntroController::IntroController(IntroEnvironment environment, IntroHost &host, QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_host(host)
{
    // Without a given gate the controller makes its own, owned as a child.
    if (!m_env.gate)
        m_env.gate = new IntroGate(m_env.clock, this);
}

IntroController::~IntroController()
{
    dispose();
}

Clock *IntroController::clock() const
{
    return m_env.clock ? m_env.clock : Clock::system();
}

IntroGate *IntroController::gate() const
{
    return m_env.gate;
}

void IntroController::afterFrame(std::function<void()> step)
{
    QPointer<IntroController> self(this);
    // The QPointer covers destruction and m_gone covers dispose, so a step queued before either is
    // skipped.
    auto guarded = [self, step] {
        if (self && !self->m_gone)
            step();
    };
    m_host.afterNextFrame(guarded);
}

void IntroController::dropPlayer(std::unique_ptr<PlayerController> player)
{
    if (!player)
        return;
    // Stopped, then disposed in the background; errors do not matter any more.
    PlayerController *p = player.release();
    try {
        if (p->isInitialized())
            p->stop();
    } catch (...) {
    }
    p->deleteLater();
}

void IntroController::start()
{
    m_host.fetchStatusCached();
    afterFrame([this] { Q_EMIT focusRequested(); });

    const bool introOff = m_host.introOff();
    // A skippable profile picker skips the intro: the gate is released and finish runs after the
    // next frame.
    if (m_host.canSkipProfilePicker()) {
        gate()->release();
        afterFrame([this] { finish(); });
        return;
    }
    // With usesDrawnLogo and introOff both true, the intro finishes after one frame. With
    // usesDrawnLogo false, introOff and no videoIntro, the animation starts.
    if ((m_env.usesDrawnLogo || m_env.videoIntro) && !introOff) {
        playVideo();
        return;
    }
    if (m_env.usesDrawnLogo) {
        afterFrame([this] { finish(); });
        return;
    }
    startAnimation();
}

void IntroController::playVideo()
{
    // Each attempt gets a new generation, so polls of an earlier attempt stop.
    const int generation = ++m_videoGeneration;
    try {
        auto player = m_host.makePlayer();
        player->init();
        // dispose may have run during init.
        if (m_gone) {
            dropPlayer(std::move(player));
            return;
        }
        m_video = std::move(player);
        PlayerController *video = m_video.get();
        connect(video, &PlayerController::completedChanged, this, [this](bool done) {
            if (done)
                finish();
        });
        connect(video, &PlayerController::errorOccurred, this, [this] { videoFailed(); });

        m_fallback = clock()->createTimer(this);
        m_fallback->setSingleShot(true);
        connect(m_fallback, &ClockTimer::timeout, this, &IntroController::finish);
        // The fallback timer finishes the intro even if the video never completes: after 20 s with
        // videoIntro, after 15 s otherwise.
        m_fallback->start(m_env.videoIntro ? 20000 : 15000);

        // This blocks until the open is done, and dispose may run meanwhile, hence the check
        // below.
        video->open(QStringLiteral("asset:///assets/vorspann.mp4"), false).waitForFinished();
        if (m_gone)
            return;
        m_videoShown = true;
        Q_EMIT videoShownChanged();
        awaitFirstPicture(generation, clock()->monotonicMs(), [this, generation] {
            if (m_gone || generation != m_videoGeneration || !m_video)
                return;
            try {
                // A video intro stays muted unless the brand asks for sound.
                if (m_env.videoIntro && !m_env.introSound)
                    m_video->setVolume(0);
                appendLog(QStringLiteral("VORSPANN: Video laeuft"));
                m_video->play();
            } catch (const std::exception &e) {
                appendLog(QStringLiteral("VORSPANN: Start fehlgeschlagen (%1)").arg(QString::fromUtf8(e.what())));
                videoFailed();
            }
        });
    } catch (const std::exception &e) {
        appendLog(QStringLiteral("VORSPANN: Start fehlgeschlagen (%1)").arg(QString::fromUtf8(e.what())));
        // An exception after m_video is set goes through videoFailed. One before that starts the
        // animation directly, unless it runs already or the intro is gone.
        if (m_video)
            videoFailed();
        else if (!m_gone && !m_animationStarted)
            startAnimation();
    }
}

void IntroController::awaitFirstPicture(int generation, qint64 startedMs, std::function<void()> then)
{
    if (m_gone || generation != m_videoGeneration || !m_video)
        return;
    bool picture = false;
    try {
        picture = m_video->readVideoInfo().has_value();
    } catch (...) {
    }
    // Polls every 60 ms for video info. After 2000 ms without a picture the step runs anyway, one
    // frame later.
    if (picture || clock()->monotonicMs() - startedMs >= 2000) {
        afterFrame(then);
        return;
    }
    QPointer<IntroController> self(this);
    clock()->singleShot(60, this, [self, generation, startedMs, then] {
        if (self)
            self->awaitFirstPicture(generation, startedMs, then);
    });
}

void IntroController::videoFailed()
{
    // Only the first failure of a live video acts; later errors are ignored once the animation
    // runs.
    if (m_gone || m_animationStarted || !m_video)
        return;
    appendLog(QStringLiteral("VORSPANN: Video fehlgeschlagen — Ersatz gezeichnet"));
    // Disconnecting first keeps the dying player's completedChanged and errorOccurred from
    // reaching finish or videoFailed.
    disconnect(m_video.get(), nullptr, this, nullptr);
    dropPlayer(std::move(m_video));
    ++m_videoGeneration;
    if (m_fallback) {
        m_fallback->stop();
        m_fallback->deleteLater();
        m_fallback = nullptr;
    }
    if (m_videoShown) {
        m_videoShown = false;
        Q_EMIT videoShownChanged();
    }
    startAnimation();
}

void IntroController::startAnimation()
{
    gate()->release();
    m_animationStarted = true;
    Q_EMIT animationRunningChanged();
    const bool introOff = m_host.introOff();
    // Sound plays only for background-only brands that ask for it and ship it, and only when the
    // intro is not switched off.
    if (m_env.showsBackgroundOnly && m_env.introSound && m_env.hasIntroSound && !introOff)
        playSound();
}

void IntroController::animationCompleted()
{
    QPointer<IntroController> self(this);
    // Waits 700 ms after the animation's end before finishing.
    clock()->singleShot(700, this, [self] {
        if (self)
            self->finish();
    });
}

void IntroController::playSound()
{
    try {
        auto player = m_host.makePlayer();
        player->init();
        // finish or dispose may have run while the player started.
        if (m_gone || m_finished) {
            dropPlayer(std::move(player));
            return;
        }
        m_sound = std::move(player);
        m_sound->open(QStringLiteral("asset:///assets/brand/intro_ton.mp3"), true).waitForFinished();
        appendLog(QStringLiteral("VORSPANN: Ton zum Startbild laeuft"));
    } catch (const std::exception &e) {
        appendLog(QStringLiteral("VORSPANN: Ton zum Startbild fehlgeschlagen (%1)").arg(QString::fromUtf8(e.what())));
    }
}

bool IntroController::keyPressed(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_Escape:
        finish();
        return true;
    // Any other key is left unconsumed.
    default:
        return false;
    }
}

void IntroController::finish()
{
    // Runs at most once, and never after dispose.
    if (m_gone || m_finished)
        return;
    m_finished = true;
    gate()->release();
    if (m_host.shouldShowOnboarding())
        m_host.openOnboarding();
    else
        m_host.openStartRoute();
}

void IntroController::dispose()
{
    if (m_gone)
        return;
    m_gone = true;
    // Releasing here keeps background jobs from waiting out the full 25 s.
    gate()->release();
    if (m_fallback) {
        m_fallback->stop();
        m_fallback->deleteLater();
        m_fallback = nullptr;
    }
    if (m_video)
        disconnect(m_video.get(), nullptr, this, nullptr);
    // dropPlayer ignores an empty pointer, so a missing video or sound player is fine.
    dropPlayer(std::move(m_video));
    dropPlayer(std::move(m_sound));
}
