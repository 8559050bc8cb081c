/*
 * Drives the full-screen live player. It keeps the channel list and index, a PlayerController
 * (possibly taken over from a preview handover), and clock timers that each trigger one step.
 * start() initialises and subscribes to the controller, then startPlayback() picks a quality
 * variant and opens its address. Controller events feed automation that retries, switches host,
 * falls back, or steps between variants. Generation counters let late asynchronous answers be
 * ignored after a newer start, most state changes end in rebuild(), and dispose() stops all timers
 * and connections.
 */
#include "live/liveplayer.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "diagnostics/watchdog.h"
#include "l10n/l.h"
#include "profiles/kidsfilter.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "playback/videoformat.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/qualityvariants.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

QString oneDecimal(double seconds)
{
    return QString::number(seconds, 'f', 1);
}

bool sameStream(const Channel &a, const Channel &b)
{
    return a.id == b.id;
}

} // namespace

QString playerErrorText(const QString &text)
{
    // Only this one code is mapped to a localised text; every other text is returned unchanged.
    if (text == QLatin1String("HEVC_OHNE_GPU"))
        return L::current()->livePlayerHevcWithoutGpu();
    return text;
}

// Retry 0 waits 10,000 ms and retry 1 waits 15,000 ms. From 2 on there is no delay, which callers
// take as giving up.
std::optional<qint64> noPictureRetryDelayMs(int retries)
{
    if (retries >= 2)
        return std::nullopt;
    return 5000LL * (retries + 2);
}

LivePlayerState::LivePlayerState(LivePlayerArgs args, LivePlayerServices services, QObject *parent)
    : QObject(parent), m_args(std::move(args)), m_s(services),
      m_clock(services.clock ? services.clock : Clock::system()), m_controller(services.controller)
{
    // A handed-over controller replaces the services' controller. m_fromPreview then makes start()
    // skip init and lets startPlayback() keep the running stream.
    if (m_args.handover && m_args.handover->controller) {
        m_controller = m_args.handover->controller;
        m_fromPreview = true;
    }
    // startIndex is clamped into range. With no channels the index stays 0, and currentChannel()
    // falls back to a static empty Channel.
    m_index = m_args.channels.isEmpty() ? 0 : std::clamp(m_args.startIndex, 0, int(m_args.channels.size()) - 1);
    m_startedAtMs = nowMs();
    m_noPictureTimer = timer(true);
    m_reconnectTimer = timer(true);
    m_deinterlaceTimer = timer(true);
    m_startStrategyTimer = timer(true);
    m_measurementTimer = timer(true);
    m_goodVariantTimer = timer(true);
    // The stability timer is the only repeating one. It keeps firing every kStabilityMs while
    // armStabilityCheck finds at least two variants.
    m_stabilityTimer = timer(false);
    m_hideTimer = timer(true);
    m_zapTimer = timer(true);
    m_toastTimer = timer(true);

    connect(m_noPictureTimer, &ClockTimer::timeout, this, [this] {
        // A timeout that arrives after the first picture, or after the page is no longer shown,
        // does nothing.
        if (shown() && !m_pictureSeen)
            onNoPicture();
    });
    connect(m_startStrategyTimer, &ClockTimer::timeout, this, &LivePlayerState::applyStartStrategy);
    connect(m_measurementTimer, &ClockTimer::timeout, this, &LivePlayerState::measureQuality);
    connect(m_goodVariantTimer, &ClockTimer::timeout, this, &LivePlayerState::rememberGoodVariant);
    connect(m_stabilityTimer, &ClockTimer::timeout, this, &LivePlayerState::stepUpWhenStable);
    connect(m_hideTimer, &ClockTimer::timeout, this, [this] {
        if (!shown())
            return;
        Q_EMIT focusVideo();
        m_controlsVisible = false;
        rebuild();
    });
    connect(m_zapTimer, &ClockTimer::timeout, this, [this] {
        if (!shown() || m_args.channels.isEmpty())
            return;
        const Channel &c = m_args.channels.at(m_index);
        // The channel counts as adult by its name or by its category. This flag goes to
        // rememberLastChannel with the id.
        const bool adult = isAdultName(c.name)
                           || (c.categoryId && m_s.ports.isAdultCategory(*c.categoryId));
        m_s.ports.rememberLastChannel(c.id, adult);
        // Zapping is debounced: zapBy and zapTo restart this timer, so only the index reached last
        // is remembered and played.
        startPlayback();
    });
    connect(m_toastTimer, &ClockTimer::timeout, this, [this] {
        m_toast.clear();
        Q_EMIT toastChanged();
    });
}

LivePlayerState::~LivePlayerState()
{
    dispose();
}

qint64 LivePlayerState::nowMs() const
{
    return m_clock->nowMs();
}

ClockTimer *LivePlayerState::timer(bool singleShot)
{
    ClockTimer *t = m_clock->createTimer(this);
    t->setSingleShot(singleShot);
    return t;
}

bool LivePlayerState::bundle() const
{
    return m_s.settings.content().bundleChannels;
}

bool LivePlayerState::bufferAutoOn() const
{
    return m_s.settings.playback().bufferAutomatic;
}

QString LivePlayerState::groupKey(const Channel &channel) const
{
    return QualityVariants::keyOf(channel);
}

const Channel &LivePlayerState::currentChannel() const
{
    if (m_chosenVariant)
        return *m_chosenVariant;
    static const Channel none;
    return m_args.channels.isEmpty() ? none : m_args.channels.at(m_index);
}

QObject *LivePlayerState::controllerObject() const
{
    return m_controller;
}

void LivePlayerState::setError(const std::optional<QString> &text)
{
    m_errorText = text;
    rebuild();
}

QString LivePlayerState::bufferLabel()
{
    const int seconds = m_controller && m_controller->isInitialized() ? m_controller->bufferSeconds() : 0;
    return QString::number(seconds);
}

// --- page start and teardown --------------------------------------------------------------

void LivePlayerState::start()
{
    // Runs once. Repeated calls, and calls after dispose, return at once.
    if (m_shown || m_disposed)
        return;
    m_shown = true;
    if (m_s.activity)
        m_s.activity->notePlaybackStarted();
    if (m_args.handover)
        connect(m_args.handover, &PreviewHandover::lost, this, &LivePlayerState::onPreviewLost);

    // init: a handed-over controller is already running.
    if (!m_fromPreview && m_controller && !m_controller->isInitialized()) {
        try {
            // An init failure shows an error and returns before subscribe(), so no controller
            // signal reaches this object and nothing is opened.
            m_controller->init();
        } catch (const std::exception &e) {
            appendLog(QStringLiteral("LIVE-PLAYER Start fehlgeschlagen: ") + QString::fromUtf8(e.what()));
            setError(L::current()->livePlayerCannotStart());
            return;
        }
    }
    m_volume = m_s.settings.playback().volume;
    if (m_controller && m_controller->isInitialized())
        m_controller->setVolume(m_volume);
    subscribe();

    const Channel &onScreen = currentChannel();
    const int good = m_s.variants.goodVariantOf(groupKey(onScreen));
    // A remembered good variant replaces the on-screen channel before the first open, unless it is
    // already that channel.
    if (good > 0 && good != onScreen.id) {
        for (const Channel &v : variants())
            if (v.id == good) {
                m_chosenVariant = v;
                break;
            }
    }
    // With a preview, the preview's own stream wins over the remembered good variant, so the
    // handover can keep playing what is on screen.
    if (m_fromPreview && m_args.handover) {
        m_chosenVariant.reset();
        for (const Channel &v : variants())
            if (v.id == m_args.handover->channel.id) {
                m_chosenVariant = v;
                break;
            }
    }
    armStabilityCheck();
    rebuild();
    startPlayback();
}

void LivePlayerState::subscribe()
{
    if (!m_controller)
        return;
    PlayerController *c = m_controller;
    // The connections are collected so that dispose() can cut exactly these, leaving the
    // controller's other listeners alone.
    m_subscriptions << connect(c, &PlayerController::bufferingChanged, this, &LivePlayerState::onBuffering);
    m_subscriptions << connect(c, &PlayerController::playingChanged, this, [this](bool p) {
        if (!shown())
            return;
        if (p != m_playing) {
            m_playing = p;
            rebuild();
        }
        // On each start of playing, the deinterlace check runs once per start and the measurement
        // is re-armed. The good-variant timer is re-armed only once a picture has been seen.
        if (p) {
            applyDeinterlace();
            armMeasurement();
            if (m_pictureSeen)
                armGoodVariantTimer();
        }
    });
    m_subscriptions << connect(c->firstFrameWatch(), &FirstFrameWatch::firstFrame, this,
                               &LivePlayerState::onFirstPicture);
    m_subscriptions << connect(c, &PlayerController::errorOccurred, this, &LivePlayerState::onPlayerError);
    // A completed stream is treated as a dropped connection and reopened through reconnect's rate
    // limit.
    m_subscriptions << connect(c, &PlayerController::completedChanged, this, [this](bool done) {
        if (done)
            reconnect();
    });
}

void LivePlayerState::dispose()
{
    // Idempotent. The destructor calls it too, so an explicit dispose followed by destruction does
    // the teardown once.
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_shown && m_s.activity)
        m_s.activity->notePlaybackEnded();
    m_s.buffer.dispose();
    for (ClockTimer *t : {m_noPictureTimer, m_reconnectTimer, m_deinterlaceTimer, m_startStrategyTimer,
                          m_measurementTimer, m_goodVariantTimer, m_stabilityTimer, m_hideTimer, m_zapTimer,
                          m_toastTimer})
        t->stop();
    for (const auto &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    if (m_args.handover)
        disconnect(m_args.handover, nullptr, this, nullptr);
    // The controller is left running when it belongs to the preview and the preview still draws
    // the picture.
    const bool keepForPreview = m_args.handover && m_args.handover->controller == m_controller
                                && m_args.handover->previewDrawsPicture;
    if (m_controller && !keepForPreview)
        m_controller->dispose();
    Q_EMIT disposed();
}

// --- channel start --------------------------------------------------------------------------

void LivePlayerState::startPlayback()
{
    if (m_disposed || m_args.channels.isEmpty())
        return;
    showControls();
    const qint64 now = nowMs();
    m_startedAtMs = now;
    // Per-start state is reset so stutters, tried variants and up-switch blocks from the previous
    // channel do not carry over.
    m_stutterTimes.clear();
    m_deinterlaceChecked = false;
    m_upgradesHeld = false;
    m_lastUpSwitchAtMs.reset();
    m_upBlockedUntilMs.reset();
    m_triedVariants.clear();
    m_singleBufferRaised = false;
    armStabilityCheck();
    leaveArchive();

    const QList<Channel> allowed = allowedVariants();
    const QList<Channel> all = variants();
    std::optional<Channel> manualVariant;
    // A manual choice of 0 means none. It is only used further down when every variant is switched
    // off.
    const int manual = m_s.variants.manualChoiceOf(groupKey(currentChannel()));
    if (manual != 0)
        for (const Channel &v : all)
            if (v.id == manual) {
                manualVariant = v;
                break;
            }
    m_startTarget.reset();
    m_categoryRawVariant.reset();
    m_startStrategyTimer->stop();

    std::optional<Channel> rawOfCategory;
    // With bundling and a category, the first variant in that category becomes the raw target. If
    // the category itself is raw, any variant in it qualifies; otherwise only one whose name reads
    // as raw.
    if (bundle() && m_args.categoryId && !m_args.categoryId->isEmpty()) {
        for (const Channel &v : all) {
            if (v.categoryId != m_args.categoryId)
                continue;
            if (m_args.categoryIsRaw || QualityVariants::isRaw(v.name)) {
                rawOfCategory = v;
                break;
            }
        }
    }
    const bool takeOverPreview = m_fromPreview && m_args.handover;
    // The order of cases matters. The manual choice applies only when no variant is allowed;
    // otherwise the category's raw variant, otherwise the bundling rule.
    if (allowed.isEmpty() && manualVariant) {
        m_chosenVariant = manualVariant;
    } else if (rawOfCategory) {
        m_categoryRawVariant = rawOfCategory;
        appendLog(QStringLiteral("AUTOMATIK [Start] RAW aus der Kategorie — ") + rawOfCategory->name);
        if (takeOverPreview) {
            // When the preview is taken over, the raw variant becomes a later target instead of an
            // immediate switch, unless the preview already shows it.
            if (!sameStream(currentChannel(), *rawOfCategory))
                m_startTarget = rawOfCategory;
        } else {
            m_chosenVariant = rawOfCategory;
        }
    } else if (bundle()) {
        const QList<Channel> list = allowed.isEmpty() ? all : allowed;
        std::optional<Channel> good;
        const int goodId = m_s.variants.goodVariantOf(groupKey(currentChannel()));
        if (goodId != 0)
            for (const Channel &v : list)
                if (v.id == goodId) {
                    good = v;
                    break;
                }
        // The list is best first, so a reverse search finds the lowest rank at or above 720.
        // Example: ranks 1080, 720 and 480 give target 720 and start 480. The switch to 720 comes
        // later through applyStartStrategy.
        std::optional<Channel> target = good;
        if (!target)
            for (auto it = list.crbegin(); it != list.crend(); ++it)
                if (rankOf(*it) >= 720) {
                    target = *it;
                    break;
                }
        std::optional<Channel> start;
        if (takeOverPreview) {
            start = currentChannel();
        } else {
            start = good;
            if (!start)
                for (auto it = list.crbegin(); it != list.crend(); ++it)
                    if (rankOf(*it) >= 0) {
                        start = *it;
                        break;
                    }
            // When no variant has a known rank (all below 0), the last one in the list is started.
            if (!start && !list.isEmpty())
                start = list.last();
            m_chosenVariant = start;
        }
        if (target && start && target->id != start->id)
            m_startTarget = target;
    }

    m_errorText.reset();
    m_nowNext.clear();
    rebuild();
    loadNowNext();
    logZap();
    m_s.buffer.restart();

    // Each start takes a new generation. An open callback from an earlier start then writes no
    // timing line.
    const int generation = ++m_startGeneration;
    const qint64 t0 = m_clock->monotonicMs();
    // When the page is not shown, the variant is still chosen and the labels rebuilt, but nothing
    // is opened.
    if (!shown())
        return;
    if (takeOverPreview) {
        m_fromPreview = false;
        PreviewHandover *h = m_args.handover;
        // If the preview already plays the chosen stream, it is not reopened. Only the address is
        // recorded, and the watch gets the remaining time, at least 500 ms; for example, a preview
        // started 2,000 ms ago leaves kWatchMs minus 2,000.
        if (currentChannel().id == h->channel.id) {
            m_openedUrl = m_s.failover.rewrite(currentChannel().url);
            appendLog(QStringLiteral("VOLLBILD uebernimmt die Vorschau — %1 (%2)")
                          .arg(currentChannel().name,
                               h->firstPictureSeen ? QStringLiteral("Bild laeuft")
                                                   : QStringLiteral("erstes Bild kommt noch")));
            if (!h->firstPictureSeen) {
                const qint64 since = h->previewStartedAtMs ? now - *h->previewStartedAtMs : 0;
                armNoPictureWatch(std::max<qint64>(500, kWatchMs - since));
            } else {
                onFirstPicture();
            }
            return;
        }
    }
    const QString name = currentChannel().name;
    openStreamUrl(currentChannel().url, [this, generation, t0, name] {
        if (generation != m_startGeneration)
            return;
        appendLog(QStringLiteral("ZAPP-TEILE open=%1ms — %2").arg(m_clock->monotonicMs() - t0).arg(name));
    });
}

void LivePlayerState::openStreamUrl(const QString &url, std::function<void()> then)
{
    if (!m_controller || m_disposed)
        return;
    // The failover-rewritten address is remembered. checkAddress later compares it with a fresh
    // rewrite to see whether the host has moved since.
    m_openedUrl = m_s.failover.rewrite(url);
    QFuture<void> opened;
    try {
        // A throw from open() is logged, and `then` is not run for this attempt.
        opened = m_controller->open(*m_openedUrl);
    } catch (const std::exception &e) {
        appendLog(QStringLiteral("LIVE-PLAYER Oeffnen fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The continuation runs whether the open succeeded or failed. Only disposal stops `then`.
    whenFinished(opened, this, [this, opened, then = std::move(then)]() mutable {
        try {
            opened.waitForFinished();
        } catch (const std::exception &e) {
            // Through the log's masking only; the no-picture watch decides what the user sees.
            appendLog(QStringLiteral("LIVE-PLAYER Oeffnen fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        }
        if (then && !m_disposed)
            then();
    });
}

void LivePlayerState::logZap()
{
    // Every new open resets the retry count and arms a fresh watch. A fast start gets the short
    // watch once, then the flag is consumed.
    m_retries = 0;
    appendLog(QStringLiteral("ZAPPEN → %1 (Vorrat %2s%3)")
                  .arg(currentChannel().name, bufferLabel(),
                       bufferAutoOn() ? QStringLiteral(", gelernt") : QStringLiteral(", fest")));
    armNoPictureWatch(m_fastStart ? kFastWatchMs : kWatchMs);
    m_fastStart = false;
}

void LivePlayerState::armNoPictureWatch(qint64 ms)
{
    m_noPictureTimer->stop();
    // Raising the watch generation turns any pending checkAddress answer from an earlier watch
    // into a no-op.
    ++m_watchGeneration;
    m_pictureSeen = false;
    m_watchArmedAtMs = nowMs();
    m_noPictureTimer->start(ms);
}

void LivePlayerState::onNoPicture()
{
    if (!shown() || m_pictureSeen)
        return;
    const QString name = currentChannel().name;
    // In the background nothing is judged and the watch is not re-armed. The next open arms it
    // again.
    if (m_s.registry && m_s.registry->appInBackground()) {
        appendLog(QStringLiteral("KEIN BILD — App im Hintergrund, keine Wertung: ") + name);
        return;
    }
    appendLog(QStringLiteral("KEIN BILD nach %1s — %2")
                  .arg(m_watchArmedAtMs ? oneDecimal((nowMs() - *m_watchArmedAtMs) / 1000.0) : QStringLiteral("?"),
                       name));
    const int generation = m_watchGeneration;
    // The address is checked first. If it switched host and reopened, that replaces any retry or
    // fallback.
    checkAddress(false, [this, generation](bool moved) {
        if (!shown() || m_pictureSeen || generation != m_watchGeneration || moved)
            return;
        const QString name = currentChannel().name;
        // With one allowed variant, or automation off, the same stream is retried with growing
        // delays until noPictureRetryDelayMs gives up. Otherwise another variant is tried.
        if (isAutomationOff() || allowedVariants().size() < 2) {
            const std::optional<qint64> delay = noPictureRetryDelayMs(m_retries);
            if (!delay) {
                appendLog(QStringLiteral("KEIN BILD — aufgegeben nach %1 Neuversuchen: %2").arg(m_retries).arg(name));
                setError(L::current()->livePlayerNotBroadcasting());
                return;
            }
            ++m_retries;
            appendLog(QStringLiteral("KEIN BILD — Neuversuch %1, wartet %2s: %3")
                          .arg(m_retries)
                          .arg(*delay / 1000)
                          .arg(name));
            armNoPictureWatch(*delay);
            m_s.buffer.restart();
            openStreamUrl(currentChannel().url);
            return;
        }
        fallBack();
    });
}

void LivePlayerState::checkAddress(bool fromError, std::function<void(bool)> then)
{
    const QString url = m_openedUrl.value_or(QString());
    // If the current failover state would rewrite the opened address, the host has already moved,
    // so the page switches without probing.
    if (m_s.failover.rewrite(url) != url) {
        then(switchHostAndReopen());
        return;
    }
    if (!m_s.failover.canSwitch()) {
        then(false);
        return;
    }
    whenFinished(probeAccountCached(), this, [this, fromError, url, then](std::optional<bool> answer) {
        if (!shown()) {
            then(false);
            return;
        }
        // The page stays on the same host when the account answers yes, or when no answer arrives
        // during a no-picture watch, and the address is still unrewritten. A no, or no answer
        // after a player error, switches the host.
        if ((answer && *answer) || (!answer && !fromError)) {
            if (answer && *answer)
                appendLog(QStringLiteral("ADRESSE antwortet — kein Ausfall der Adresse, nur dieser Sender: ")
                          + currentChannel().name);
            if (m_s.failover.rewrite(url) == url) {
                then(false);
                return;
            }
        }
        then(switchHostAndReopen());
    });
}

QFuture<std::optional<bool>> LivePlayerState::probeAccountCached()
{
    const qint64 now = nowMs();
    // Callers within kProbeShareMs of the last probe get the same future, even one that has
    // finished, so bursts of failures share one account request.
    if (m_probeFuture && now - m_probeStartedAtMs < kProbeShareMs)
        return *m_probeFuture;
    m_probeStartedAtMs = now;
    m_probeFuture = m_s.ports.probeAccount();
    return *m_probeFuture;
}

bool LivePlayerState::switchHostAndReopen()
{
    const std::optional<QString> newUrl = m_s.failover.failoverUrl(m_openedUrl.value_or(QString()));
    // Without a failover address it returns false, and the caller carries on with its own retry or
    // fallback.
    if (!newUrl)
        return false;
    if (m_controller && m_controller->isInitialized()) {
        try {
            // A failing stop is ignored, because the new address is opened right after.
            m_controller->stop();
        } catch (...) {
        }
    }
    if (shown()) {
        m_loading = true;
        m_errorText.reset();
        rebuild();
        armNoPictureWatch(kWatchMs);
        m_s.buffer.restart();
        openStreamUrl(*newUrl);
    }
    return true;
}

void LivePlayerState::fallBack()
{
    const qint64 now = nowMs();
    // Fallbacks happen at most once per kFallbackGapMs; calls in between do nothing.
    if (now - m_lastFallbackAtMs < kFallbackGapMs)
        return;
    m_lastFallbackAtMs = now;
    const QString name = currentChannel().name;
    if (isAutomationOff()) {
        appendLog(QStringLiteral("AUTOMATIK [aus — kein Wechsel] %1: neuer Versuch auf derselben Stufe").arg(name));
        reconnect();
        return;
    }
    const QList<Channel> allowed = allowedVariants();
    if (allowed.size() < 2)
        return;
    // The current variant is marked tried, then the first untried allowed one is played. When all
    // have been tried, the set is cleared and the broadcast error is shown.
    m_triedVariants.insert(currentChannel().id);
    const Channel *next = nullptr;
    for (const Channel &v : allowed)
        if (!m_triedVariants.contains(v.id)) {
            next = &v;
            break;
        }
    if (!next) {
        m_triedVariants.clear();
        if (shown())
            setError(L::current()->livePlayerNotBroadcasting());
        return;
    }
    // Upgrades are held after a fallback, so the stability and start-strategy steps do not switch
    // back to the variant that failed.
    m_upgradesHeld = true;
    appendLog(QStringLiteral("AUTOMATIK [Ausweichen — kein Bild nach 5 s] %1 → %2").arg(name, next->name));
    setError(std::nullopt);
    playVariant(*next);
}

void LivePlayerState::playVariant(const Channel &variant)
{
    m_chosenVariant = variant;
    leaveArchive();
    rebuild();
    const qint64 now = nowMs();
    m_lastSwitchAtMs = now;
    m_startedAtMs = now;
    m_stutterTimes.clear();
    m_deinterlaceChecked = false;
    logZap();
    m_s.buffer.restart();
    openStreamUrl(variant.url);
}

void LivePlayerState::reconnect()
{
    if (!shown())
        return;
    auto reopenSame = [this] {
        if (!shown())
            return;
        m_lastReconnectAtMs = nowMs();
        m_loading = true;
        leaveArchive();
        rebuild();
        m_s.buffer.restart();
        openStreamUrl(currentChannel().url);
    };
    // Reconnects more than kReconnectGapMs apart reopen at once.
    if (nowMs() - m_lastReconnectAtMs >= kReconnectGapMs) {
        reopenSame();
        return;
    }
    // A reconnect soon after the last one waits a fixed 3 s first.
    if (m_reconnectTimer->isActive())
        return;
    // The previous lambda is removed, so a timeout runs exactly one reopenSame.
    disconnect(m_reconnectTimer, nullptr, this, nullptr);
    connect(m_reconnectTimer, &ClockTimer::timeout, this, reopenSame);
    m_reconnectTimer->start(kReconnectGapMs);
}

void LivePlayerState::reopen()
{
    if (m_disposed)
        return;
    leaveArchive();
    m_errorText.reset();
    if (shown())
        rebuild();
    logZap();
    m_s.buffer.restart();
    openStreamUrl(currentChannel().url);
    showControls();
}

void LivePlayerState::onPreviewLost()
{
    if (!shown())
        return;
    appendLog(QStringLiteral("VOLLBILD zeichnet selbst — Vorschau verschwunden"));
    rebuild();
    reconnect();
}

void LivePlayerState::applyDeinterlace()
{
    if (m_deinterlaceChecked)
        return;
    m_deinterlaceChecked = true;
    m_deinterlaceRound = 0;
    // isInterlaced is polled every 400 ms for at most six polls (about 2.4 s). The first definite
    // answer is applied, and no answer leaves deinterlacing unchanged.
    disconnect(m_deinterlaceTimer, nullptr, this, nullptr);
    connect(m_deinterlaceTimer, &ClockTimer::timeout, this, [this] {
        if (!shown() || !m_controller || !m_controller->isInitialized())
            return;
        const std::optional<bool> interlaced = m_controller->isInterlaced();
        if (interlaced) {
            m_controller->setDeinterlace(*interlaced);
            return;
        }
        if (++m_deinterlaceRound < 6)
            m_deinterlaceTimer->start(400);
    });
    m_deinterlaceTimer->start(400);
}

void LivePlayerState::onPlayerError(const QString &text)
{
    const int generation = m_watchGeneration;
    checkAddress(true, [this, generation, text](bool moved) {
        if (!shown() || generation != m_watchGeneration || moved)
            return;
        // A decoding stall sets no error text but still leads to a fallback.
        if (!text.contains(QLatin1String("VIDEO_DECODING_STALLED"))) {
            // The engine's detail goes to the log only (masked there); the screen says it in
            // the user's language.
            appendLog(QStringLiteral("LIVE-PLAYER Fehler: %1 — %2").arg(text, currentChannel().name));
            setError(text == QLatin1String("HEVC_OHNE_GPU") ? text : L::current()->livePlayerStreamFailed());
        }
        fallBack();
    });
}

void LivePlayerState::loadNowNext()
{
    // Only the newest request's answer is applied; an answer for a channel zapped away from is
    // dropped.
    const int generation = ++m_nowNextGeneration;
    const int streamId = currentChannel().id;
    whenFinished(m_s.ports.nowNext(streamId), this, [this, generation](const QList<Programme> &list) {
        if (!shown() || generation != m_nowNextGeneration)
            return;
        m_nowNext = list;
        rebuild();
    });
}

void LivePlayerState::onLifecycle(bool toBackground, bool resumed)
{
    if (!shown())
        return;
    // Returning from the background after having been there reopens the stream instead of trusting
    // the old connection.
    if (toBackground) {
        m_wasInBackground = true;
    } else if (resumed && m_wasInBackground) {
        m_wasInBackground = false;
        reopen();
    }
}

// --- variants -------------------------------------------------------------------------------

QList<Channel> LivePlayerState::variants()
{
    const Channel &on = currentChannel();
    const int version = m_s.variants.measurementVersion();
    // The result is cached by channel id, address and measurement version, so new measurements
    // re-rank the list.
    if (m_variantCache.channelId == on.id && m_variantCache.channelUrl == on.url && m_variantCache.version == version)
        return m_variantCache.result;
    const QString key = groupKey(on);
    QList<Channel> same;
    if (!key.isEmpty())
        for (const Channel &c : std::as_const(m_args.lookupChannels))
            if (QualityVariants::keyOf(c) == key)
                same << c;
    QList<Channel> result;
    if (!same.isEmpty()) {
        // Best first by the rank the stores know (measured height, else the name's).
        const QualityVariants::Groups groups = QualityVariants::groupVariants(same);
        // Only the first group is taken, then ordered best first by rankOf. stable_sort keeps the
        // group's order among equal ranks.
        for (int i = 0; i < groups.count(0); ++i)
            result << same.at(groups.members.at(groups.starts.at(0) + i));
        std::stable_sort(result.begin(), result.end(),
                         [this](const Channel &a, const Channel &b) { return rankOf(a) > rankOf(b); });
    }
    m_variantCache = {on.id, on.url, version, result};
    return result;
}

QList<Channel> LivePlayerState::allowedVariants()
{
    const QString key = groupKey(currentChannel());
    QList<Channel> out;
    for (const Channel &v : variants())
        if (!m_s.variants.isSwitchedOff(key, v.id))
            out << v;
    return out;
}

bool LivePlayerState::isAutomationOff()
{
    // Automation counts as off when every variant is switched off, or when the variant on screen
    // is.
    if (allowedVariants().isEmpty())
        return true;
    return m_s.variants.isSwitchedOff(groupKey(currentChannel()), currentChannel().id);
}

// --- automation -----------------------------------------------------------------------------

void LivePlayerState::onFirstPicture()
{
    if (m_pictureSeen)
        return;
    const Channel on = currentChannel();
    if (m_watchArmedAtMs)
        appendLog(QStringLiteral("ERSTES BILD nach %1s — %2").arg(oneDecimal((nowMs() - *m_watchArmedAtMs) / 1000.0), on.name));
    // A variant is remembered as good at first picture only after a fallback tried others. The
    // category's raw variant is never remembered.
    if (!m_triedVariants.isEmpty() && !(m_categoryRawVariant && sameStream(*m_categoryRawVariant, on)))
        m_s.variants.rememberGoodVariant(groupKey(on), on.id);
    m_pictureSeen = true;
    m_retries = 0;
    armMeasurement();
    m_noPictureTimer->stop();
    m_firstPictureAtMs = nowMs();
    // The planned switch to a better variant is scheduled only once a picture is seen.
    if (m_startTarget)
        m_startStrategyTimer->start(kStartStrategyMs);
    m_triedVariants.clear();
    armGoodVariantTimer();
    if (m_loading) {
        m_loading = false;
        rebuild();
    }
    if (m_errorText && shown())
        setError(std::nullopt);
}

void LivePlayerState::applyStartStrategy()
{
    const std::optional<Channel> target = m_startTarget;
    m_startTarget.reset();
    if (!shown() || !target || m_upgradesHeld || isAutomationOff())
        return;
    const QString name = currentChannel().name;
    // A stutter after the first picture keeps the light start variant; m_startTarget is already
    // cleared, so the switch is not attempted again.
    if (m_firstPictureAtMs && m_lastStutterAtMs && *m_lastStutterAtMs > *m_firstPictureAtMs) {
        appendLog(QStringLiteral("AUTOMATIK [Start] bleibt leicht — %1 hakte in den ersten Sekunden").arg(name));
        return;
    }
    QString reason;
    if (m_categoryRawVariant && sameStream(*m_categoryRawVariant, *target)) {
        reason = QStringLiteral("Start: Vorschau, dann RAW");
    } else {
        // No switch when the current variant already ranks at least as high as the target.
        if (rankOf(currentChannel()) >= rankOf(*target))
            return;
        reason = QStringLiteral("Start: erst schnell, dann besser");
    }
    m_fastStart = true;
    switchVariant(*target, reason);
}

void LivePlayerState::armMeasurement()
{
    m_measurementTimer->stop();
    m_measureRetries = 0;
    m_measurementTimer->start(kMeasureMs);
}

void LivePlayerState::measureQuality()
{
    if (!shown() || !m_controller || !m_controller->isInitialized())
        return;
    const Channel on = currentChannel();
    const std::optional<VideoInfo> info = m_controller->readVideoInfo();
    if (!info)
        return;
    // The address is reported working as soon as video information exists, even if the channel
    // changed during the read.
    m_s.failover.reportUrlSuccess(m_openedUrl.value_or(QString()));
    if (currentChannel().id != on.id)
        return;
    const std::optional<bool> interlaced = m_controller->isInterlaced();
    m_s.variants.recordMeasurement(on.id, *info, interlaced, nowMs());
    appendLog(QStringLiteral("QUALITAET gemessen %1: %2 (roh %3x%4, %5 kbit/s, %6 fps)")
                  .arg(on.name, m_s.variants.measurementLabel(on.id))
                  .arg(info->width)
                  .arg(info->height)
                  .arg(info->kbps)
                  .arg(oneDecimal(info->fps)));
    // Up to two extra measurements, kMeasureRepeatMs apart, are taken while bitrate or frame rate
    // is still missing.
    if ((info->kbps < 1 || info->fps <= 0) && m_measureRetries < 2) {
        ++m_measureRetries;
        m_measurementTimer->start(kMeasureRepeatMs);
    }
    rebuild();
}

void LivePlayerState::armGoodVariantTimer()
{
    m_goodVariantTimer->stop();
    m_goodVariantTimer->start(kGoodVariantMs);
}

void LivePlayerState::rememberGoodVariant()
{
    if (!shown())
        return;
    // Reached after kGoodVariantMs with no buffering, since buffering stops this timer. The
    // step-down history and stutter series are forgotten.
    m_steppedDown.clear();
    m_stutterSeriesStartMs.reset();
    const Channel &on = currentChannel();
    if (m_categoryRawVariant && sameStream(*m_categoryRawVariant, on))
        return;
    m_s.variants.rememberGoodVariant(groupKey(on), on.id);
}

void LivePlayerState::armStabilityCheck()
{
    m_stabilityTimer->stop();
    // Only groups with at least two variants get the repeating stability check.
    if (variants().size() >= 2)
        m_stabilityTimer->start(kStabilityMs);
}

void LivePlayerState::stepUpWhenStable()
{
    if (!shown() || m_upgradesHeld || isAutomationOff() || !bundle())
        return;
    const qint64 now = nowMs();
    if (m_upBlockedUntilMs && now < *m_upBlockedUntilMs)
        return;
    // Upgrades need kStableForMs since the start, since the last switch and since the last
    // stutter.
    if (now - m_startedAtMs < kStableForMs || now - m_lastSwitchAtMs < kStableForMs)
        return;
    if (m_lastStutterAtMs && now - *m_lastStutterAtMs < kStableForMs)
        return;
    if (m_categoryRawVariant) {
        if (!sameStream(*m_categoryRawVariant, currentChannel())) {
            m_lastUpSwitchAtMs = now;
            switchVariant(*m_categoryRawVariant, QStringLiteral("zurueck auf RAW — 4 Minuten ohne Aussetzer"));
        }
        return;
    }
    const QList<Channel> allowed = allowedVariants();
    if (allowed.size() < 2)
        return;
    const int current = rankOf(currentChannel());
    std::optional<Channel> nextUp;
    // The list is best first, so the last variant ranked above the current one is the next step
    // up. Example: ranks 1080, 720 and 480 on 480 give 720.
    for (const Channel &v : allowed)
        if (rankOf(v) > current)
            nextUp = v;
    if (nextUp) {
        m_lastUpSwitchAtMs = now;
        switchVariant(*nextUp, QStringLiteral("hoch — 4 Minuten ohne Aussetzer"));
    }
}

void LivePlayerState::onBuffering(bool buffering)
{
    if (buffering) {
        // When the picture is the bottleneck, the buffer is left as it is.
        if (m_controller && m_controller->pictureBottleneck()) {
            appendLog(QStringLiteral("PUFFER nicht erhoeht — Engpass ist das Bild, nicht die Leitung (Vorrat %1s)")
                          .arg(bufferLabel()));
        } else if (variants().size() >= 2) {
            m_s.buffer.onStutter();
        } else if (!m_singleBufferRaised && m_controller && m_controller->isInitialized()) {
            m_singleBufferRaised = true;
            const int now = m_controller->bufferSeconds();
            const int s = now > 7 ? now : 8;
            appendLog(QStringLiteral("PUFFER einmalig auf %1s (eine Stufe, keine weitere Regelung)").arg(s));
            m_controller->setBufferSeconds(s);
        }
    }
    if (shown() && m_loading != buffering) {
        m_loading = buffering;
        rebuild();
    }
    if (!buffering)
        return;
    m_goodVariantTimer->stop();
    judgeStutter();
}

void LivePlayerState::judgeStutter()
{
    const qint64 now = nowMs();
    m_lastStutterAtMs = now;
    if (now - m_startedAtMs < kStutterJudgedFromMs)
        return;
    // A stutter within kUpStutterMs of an up-switch blocks upgrades for kUpBlockMs and steps down
    // at once.
    if (m_lastUpSwitchAtMs && now - *m_lastUpSwitchAtMs < kUpStutterMs) {
        m_lastUpSwitchAtMs.reset();
        m_upBlockedUntilMs = now + kUpBlockMs;
        stepDown();
        return;
    }
    m_stutterTimes << now;
    // Only stutters within kStutterWindowMs are counted, and three are needed.
    m_stutterTimes.removeIf([now](qint64 t) { return now - t > kStutterWindowMs; });
    if (m_stutterTimes.size() < 3)
        return;
    if (!m_stutterSeriesStartMs)
        m_stutterSeriesStartMs = m_stutterTimes.first();
    // While the buffer can still grow and the series is younger than kBufferSeriesMs, only the
    // count is cleared. The series start stays, so a later series is judged from the first
    // stutter.
    if (bufferAutoOn() && m_s.buffer.canGrow() && now - *m_stutterSeriesStartMs < kBufferSeriesMs) {
        m_stutterTimes.clear();
        return;
    }
    m_stutterTimes.clear();
    m_stutterSeriesStartMs.reset();
    m_deinterlaceChecked = false;
    stepDown();
}

void LivePlayerState::stepDown()
{
    if (isAutomationOff())
        return;
    const QList<Channel> allowed = allowedVariants();
    if (allowed.size() < 2)
        return;
    const Channel on = currentChannel();
    // Stepped-down variants are excluded until rememberGoodVariant clears the set, so a chain of
    // steps never returns to one of them.
    m_steppedDown.insert(on.id);
    const int current = rankOf(on);
    QList<Channel> candidates;
    for (const Channel &v : allowed)
        if (v.id != on.id && !m_steppedDown.contains(v.id)
            && !(m_categoryRawVariant && v.id == m_categoryRawVariant->id))
            candidates << v;
    std::optional<Channel> pick;
    if (!m_categoryRawVariant) {
        // Candidates are best first. The first ranked one below the current is the highest lower
        // step; failing that, the lowest one above; failing that, an unranked one.
        for (const Channel &v : candidates)
            if (rankOf(v) >= 0 && rankOf(v) < current) {
                pick = v;
                break;
            }
        if (!pick)
            for (auto it = candidates.crbegin(); it != candidates.crend(); ++it)
                if (rankOf(*it) > current) {
                    pick = *it;
                    break;
                }
        if (!pick)
            for (const Channel &v : candidates)
                if (rankOf(v) < 0) {
                    pick = v;
                    break;
                }
    } else {
        const bool onRaw = sameStream(on, *m_categoryRawVariant);
        // While the category's raw variant is set, it is never a candidate. Off raw, or on a
        // measured raw with a positive rank, only lower ranks qualify; on an unmeasured raw, the
        // best ranked candidate is taken.
        if (!onRaw || (m_s.variants.hasMeasurement(on.id) && current > 0)) {
            for (const Channel &v : candidates)
                if (rankOf(v) >= 0 && rankOf(v) < current) {
                    pick = v;
                    break;
                }
        } else {
            for (const Channel &v : candidates)
                if (rankOf(v) >= 0) {
                    pick = v;
                    break;
                }
        }
    }
    if (!pick) {
        // When nothing is left to step to, the remembered good variant of the group is forgotten.
        m_s.variants.forgetGoodVariant(groupKey(on));
        return;
    }
    switchVariant(*pick, QStringLiteral("runter — es ruckelte trotz mehr Vorrat"));
}

void LivePlayerState::switchVariant(const Channel &variant, const QString &reason)
{
    // Asking for the variant already on screen does nothing, not even a log line.
    if (variant.id == currentChannel().id)
        return;
    appendLog(QStringLiteral("AUTOMATIK [%1] %2 → %3 (Vorrat %4s)")
                  .arg(reason, currentChannel().name, variant.name, bufferLabel()));
    setError(std::nullopt);
    playVariant(variant);
}

// --- screen and input -----------------------------------------------------------------------

void LivePlayerState::showControls()
{
    m_hideTimer->stop();
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        rebuild();
    }
    // Every call restarts the hide timer, so controls stay up for kControlsMs after the last
    // activity.
    m_hideTimer->start(kControlsMs);
}

bool LivePlayerState::onKey(int key, bool autoRepeat, bool barsFocused, bool rightToLeft)
{
    if (autoRepeat)
        return false;
    // In right-to-left layouts the horizontal keys are swapped before handling, so Left still
    // opens the list on the leading side.
    if (rightToLeft) {
        if (key == Qt::Key_Left)
            key = Qt::Key_Right;
        else if (key == Qt::Key_Right)
            key = Qt::Key_Left;
    }
    if (barsFocused) {
        if (key == Qt::Key_Escape || key == Qt::Key_Back) {
            Q_EMIT focusVideo();
            showControls();
            return true;
        }
        return false;
    }
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_ChannelUp:
        zapBy(1);
        return true;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_ChannelDown:
        zapBy(-1);
        return true;
    case Qt::Key_Right:
        Q_EMIT channelListRequested();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        showControls();
        Q_EMIT focusPause();
        return true;
    default:
        return false;
    }
}

void LivePlayerState::onWheel(int angleDeltaY)
{
    if (angleDeltaY == 0)
        return;
    const qint64 now = nowMs();
    // A gesture is a run of wheel events at most 300 ms apart. Its first event zaps; later events
    // zap only once 700 ms have passed since the gesture began and 600 ms since the last zap.
    const bool newGesture = !m_lastWheelAtMs || now - *m_lastWheelAtMs > 300;
    m_lastWheelAtMs = now;
    if (newGesture) {
        m_wheelGestureStartMs = now;
    } else if (now - m_wheelGestureStartMs <= 700 || now - m_lastWheelZapAtMs <= 600) {
        return;
    }
    m_lastWheelZapAtMs = now;
    // A negative delta is scrolling down.
    zapBy(angleDeltaY < 0 ? 1 : -1);
}

void LivePlayerState::onMousePress(int button, qreal x, qreal y)
{
    if (button == Qt::BackButton || button == Qt::RightButton) {
        close();
        return;
    }
    // A left click in the top-left 96 by 96 corner closes only while the controls are visible.
    if (button == Qt::LeftButton && m_controlsVisible && x < 96 && y < 96)
        close();
}

void LivePlayerState::onPointerMoved()
{
    showControls();
}

void LivePlayerState::zapBy(int delta)
{
    const int count = int(m_args.channels.size());
    if (count <= 1 || m_disposed)
        return;
    m_chosenVariant.reset();
    // The index wraps both ways: with index 0, delta -1 and 5 channels, ((-1 % 5) + 5) % 5 gives
    // 4.
    m_index = ((m_index + delta) % count + count) % count;
    rebuild();
    m_zapTimer->stop();
    m_zapTimer->start(kZapDelayMs);
}

void LivePlayerState::zapTo(int index)
{
    if (index < 0 || index >= m_args.channels.size() || m_disposed)
        return;
    // Choosing the channel already shown, with no variant override, does not restart playback.
    if (index == m_index && !m_chosenVariant)
        return;
    m_chosenVariant.reset();
    m_index = index;
    rebuild();
    m_zapTimer->stop();
    m_zapTimer->start(kZapDelayMs);
}

void LivePlayerState::close()
{
    if (m_closing)
        return;
    // The page is closed once, and leave() is called only while it is shown.
    if (shown()) {
        m_closing = true;
        m_s.ports.leave();
    }
}

void LivePlayerState::openMultiview()
{
    if (!m_s.multiview || !m_s.multiview->multiviewAvailable() || m_disposed)
        return;
    const Channel channel = currentChannel();
    if (m_controller)
        m_controller->stop();
    if (m_args.handover)
        m_args.handover->stoppedForMultiview = true;
    m_s.multiview->openMultiviewWith({MultiviewKind::live, channel.name, channel.url, std::nullopt}, true);
}

void LivePlayerState::leaveArchive()
{
    m_livePaused = false;
    m_pausedAtMs.reset();
    m_archiveStart.reset();
}

std::optional<Channel> LivePlayerState::archiveVariant()
{
    // A channel outside any group of quality variants is its own only variant.
    QList<Channel> list = variants();
    if (list.isEmpty())
        list << currentChannel();
    for (const Channel &v : std::as_const(list))
        if (v.hasArchive)
            return v;
    return std::nullopt;
}

void LivePlayerState::togglePause()
{
    showControls();
    if (!m_controller || !m_controller->isInitialized())
        return;
    if (!m_livePaused) {
        m_controller->pause();
        m_pausedAtMs = nowMs();
        m_livePaused = true;
        rebuild();
        return;
    }
    const std::optional<Channel> archive = archiveVariant();
    // Playback resumes live when already in the archive, without an archive variant, or without a
    // pause time.
    if (m_archiveStart || !archive || !m_pausedAtMs) {
        m_controller->play();
        m_livePaused = false;
        rebuild();
        return;
    }
    // The live stream went on meanwhile: continue from the moment of the pause, out of the
    // archive, with three hours to spare.
    const qint64 pausedAt = *m_pausedAtMs;
    // Example: a pause of 10 minutes asks for 190 minutes of archive.
    const int minutes = int((nowMs() - pausedAt) / 60000) + 180;
    playArchive(QDateTime::fromMSecsSinceEpoch(pausedAt), minutes, archive->id);
}

std::optional<Programme> LivePlayerState::runningProgramme() const
{
    for (const Programme &p : m_nowNext)
        if (isProgrammeRunningNow(p, *m_clock))
            return p;
    return std::nullopt;
}

void LivePlayerState::restartProgramme()
{
    const std::optional<Channel> archive = archiveVariant();
    const std::optional<Programme> programme = runningProgramme();
    QString text;
    if (!archive) {
        text = L::current()->programmeNoArchive();
    } else if (!programme) {
        text = L::current()->programmeRestartNoEpg();
    } else {
        const qint64 minutes = (programme->endMs - programme->startMs) / 60000;
        // Example: a 45-minute programme asks for 50 minutes; a zero or negative length asks for
        // 180.
        const int duration = minutes > 0 ? int(minutes) + 5 : 180;
        if (!playArchive(programme->start(), duration, archive->id))
            return;
        text = L::current()->programmeFromStart(programme->title);
    }
    showToast(text);
}

bool LivePlayerState::playArchive(const QDateTime &start, int minutes, int streamId)
{
    if (m_disposed)
        return false;
    const std::optional<QString> url = m_s.ports.timeshiftUrl(minutes, start.toLocalTime(), streamId);
    if (!url) {
        // A line without archive addresses: nothing changes.
        showToast(L::current()->programmeNoArchive());
        return false;
    }
    m_archiveStart = start;
    m_livePaused = false;
    m_pausedAtMs.reset();
    m_errorText.reset();
    if (shown())
        rebuild();
    logZap();
    m_s.buffer.restart();
    openStreamUrl(*url);
    return true;
}

void LivePlayerState::pickVariant(int row)
{
    showControls();
    const QList<Channel> list = variants();
    if (row < 0 || row >= list.size())
        return;
    const Channel picked = list.at(row);
    m_upgradesHeld = true;
    m_s.variants.setManualChoice(groupKey(currentChannel()), picked.id);
    switchVariant(picked);
}

void LivePlayerState::onVariantTicked(int row, bool ticked)
{
    const QList<Channel> list = variants();
    if (row < 0 || row >= list.size())
        return;
    const Channel variant = list.at(row);
    whenFinished(m_s.variants.setIncluded(groupKey(currentChannel()), variant.id, ticked), this,
                 [this, name = variant.name, ticked] {
                     appendLog(QStringLiteral("AUTOMATIK-AUSWAHL %1: %2")
                                   .arg(name, ticked ? QStringLiteral("dabei") : QStringLiteral("raus")));
                     Q_EMIT changed();
                 });
}

void LivePlayerState::showToast(const QString &text)
{
    showToastFor(text, kToastMs);
}

void LivePlayerState::showToastFor(const QString &text, qint64 ms)
{
    if (!shown())
        return;
    m_toast = text;
    Q_EMIT toastChanged();
    m_toastTimer->stop();
    m_toastTimer->start(ms);
}

// --- recording --------------------------------------------------------------------------------

void LivePlayerState::toggleRecording()
{
    showControls();
    if (!m_s.recorder)
        return;
    if (!recording()) {
        // The choices as of now: the programme that runs, then fixed lengths from now.
        m_recordChoices.clear();
        const qint64 now = nowMs();
        QString title = L::current()->recordingDefaultTitle();
        for (const Programme &p : std::as_const(m_nowNext)) {
            if (!p.isRunningAt(now))
                continue;
            title = p.title;
            m_recordChoices.append(QVariantMap{{QStringLiteral("label"), L::current()->nowPlaying(p.title)},
                                               {QStringLiteral("detail"), L::current()->untilTime(formatClockTime(p.end()))},
                                               {QStringLiteral("title"), p.title},
                                               {QStringLiteral("endMs"), p.endMs},
                                               {QStringLiteral("programme"), true}});
            break;
        }
        for (int minutes : {30, 45, 60, 90, 120})
            m_recordChoices.append(QVariantMap{{QStringLiteral("label"), L::current()->recordMinutesEntry(minutes)},
                                               {QStringLiteral("detail"), QString()},
                                               {QStringLiteral("title"), title},
                                               {QStringLiteral("minutes"), minutes},
                                               {QStringLiteral("programme"), false}});
        Q_EMIT recordChoicesChanged();
        Q_EMIT recordDialogRequested();
        return;
    }
    // A recording is stopped straight away only after kShortRecordingMs; a shorter one asks
    // whether to discard it.
    if (nowMs() - m_recording->startedAt().toMSecsSinceEpoch() >= kShortRecordingMs) {
        const QString file = m_recording->file();
        const bool written = m_recording->bytes() > 0;
        m_recording->stop(false);
        m_recording = nullptr;
        Q_EMIT recordingChanged();
        // Only what reached the disk is called saved.
        showToastFor(written ? L::current()->recordingSaved(file)
                             : L::current()->nothingCouldBeWritten(QFileInfo(file).path()),
                     kRecordNoticeMs);
        return;
    }
    Q_EMIT shortRecordingQuestion();
}

void LivePlayerState::answerShortRecording(bool discard)
{
    if (!m_recording)
        return;
    m_recording->stop(discard);
    m_recording = nullptr;
    Q_EMIT recordingChanged();
}

void LivePlayerState::chooseRecording(int row)
{
    if (!m_s.recorder || row < 0 || row >= m_recordChoices.size() || recording())
        return;
    const QVariantMap choice = m_recordChoices.at(row).toMap();
    // A fixed length counts from the moment of the choice.
    const qint64 endMs = choice.value(QStringLiteral("programme")).toBool()
        ? choice.value(QStringLiteral("endMs")).toLongLong()
        : nowMs() + choice.value(QStringLiteral("minutes")).toLongLong() * 60000;
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(endMs);
    const Channel &channel = currentChannel();
    // The recorder answers later. QPointer lets the callback tell whether this object still exists
    // before it is touched.
    QPointer<LivePlayerState> self(this);
    whenFinished(m_s.recorder->record(channel.name, end, channel.id, channel.url, choice.value(QStringLiteral("title")).toString()),
                 this, [self, end](const LiveRecordingStart &started) {
                     if (!self || !self->shown())
                         return;
                     if (started.error) {
                         self->showToastFor(L::current()->recordingCouldNotStart(*started.error), kRecordNoticeMs);
                         return;
                     }
                     self->m_recording = started.recording;
                     if (self->m_recording) {
                         connect(self->m_recording, &LiveRecording::changed, self, &LivePlayerState::recordingChanged,
                                 Qt::UniqueConnection);
                         Q_EMIT self->recordingChanged();
                         self->showToastFor(L::current()->recordingRunsUntil(formatClockTime(end)), kRecordNoticeMs);
                     } else {
                         // Nothing runs: the window had passed or the start failed.
                         self->showToastFor(L::current()->recordingCouldNotStart(L::current()->guideRecordingFailed()),
                                            kRecordNoticeMs);
                     }
                 });
}

QString LivePlayerState::recordingBadge() const
{
    if (!recording())
        return QString();
    // Bytes are shown as rounded MiB; for example, 1.5 MiB shows as 2.
    return L::current()->recordingBadge(int(std::llround(double(m_recording->bytes()) / 1048576.0)));
}

QString LivePlayerState::recordHeading() const
{
    return L::current()->recordChannel(currentChannel().name);
}

// --- what the screen shows ------------------------------------------------------------------

QString LivePlayerState::channelLine() const
{
    return QStringLiteral("%1 / %2  •  %3")
        .arg(m_index + 1)
        .arg(m_args.channels.size())
        .arg(currentChannel().name);
}

QString LivePlayerState::logo() const
{
    return currentChannel().logo.value_or(QString());
}

std::optional<Programme> LivePlayerState::nowProgramme() const
{
    if (m_nowNext.isEmpty())
        return std::nullopt;
    for (const Programme &p : m_nowNext)
        if (isProgrammeRunningNow(p, *m_clock))
            return p;
    // When nothing is running now, the first entry is shown as the current programme.
    return m_nowNext.first();
}

QString LivePlayerState::nowLine() const
{
    const std::optional<Programme> now = nowProgramme();
    if (!now)
        return L::current()->livePlayerNoEpg();
    return L::current()->livePlayerNow(formatClockTime(now->start()) + QStringLiteral("–") + formatClockTime(now->end()),
                                       now->title);
}

QString LivePlayerState::nextLine() const
{
    const std::optional<Programme> now = nowProgramme();
    if (!now)
        return {};
    // The next line is the first entry starting later than the programme shown as running.
    for (const Programme &p : m_nowNext)
        if (p.startMs > now->startMs)
            return L::current()->livePlayerNext(formatClockTime(p.start()) + QStringLiteral("–") + formatClockTime(p.end()),
                                                p.title);
    return {};
}

bool LivePlayerState::qualityChipShown()
{
    return variants().size() >= 2;
}

bool LivePlayerState::automationOff()
{
    return allowedVariants().isEmpty();
}

QString LivePlayerState::qualityChip() const
{
    return QualityVariants::heightLabel(QualityVariants::qualityHeight(currentChannel().name));
}

bool LivePlayerState::drawsOwnPicture() const
{
    return !(m_args.handover && m_args.handover->previewDrawsPicture);
}

QStringList LivePlayerState::channelNames() const
{
    QStringList out;
    out.reserve(m_args.channels.size());
    for (const Channel &c : m_args.channels)
        out << c.name;
    return out;
}

QVariantList LivePlayerState::variantRows()
{
    QVariantList rows;
    const int on = currentChannel().id;
    const QString key = groupKey(currentChannel());
    for (const Channel &v : variants())
        rows << QVariantMap{{QStringLiteral("name"), v.name},
                            {QStringLiteral("label"), v.variantLabel.value_or(QualityVariants::qualityLabel(v.name))},
                            {QStringLiteral("current"), v.id == on},
                            {QStringLiteral("allowed"), !m_s.variants.isSwitchedOff(key, v.id)},
                            // Empty until the stream was measured; the sheet says so in words.
                            {QStringLiteral("measurement"),
                             m_s.variants.hasMeasurement(v.id) ? m_s.variants.measurementLabel(v.id) : QString()}};
    return rows;
}

void LivePlayerState::setVolume(double value, bool save)
{
    m_volume = value;
    Q_EMIT volumeChanged();
    if (m_controller && m_controller->isInitialized())
        m_controller->setVolume(std::clamp(value, 0.0, 100.0));
    if (save) {
        PlaybackSettings playback = m_s.settings.playback();
        playback.volume = std::clamp(value, 0.0, 100.0);
        m_s.settings.setPlayback(playback);
    }
}

void LivePlayerState::toggleMute()
{
    if (m_volume > 0) {
        m_lastVolume = m_volume;
        setVolume(0, true);
    } else {
        // Unmuting restores the last volume above zero, or 100 when none was kept.
        setVolume(m_lastVolume > 0 ? m_lastVolume : 100.0, true);
    }
}
