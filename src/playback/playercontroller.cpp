#include "playback/playercontroller.h"

#include "core/clock.h"
#include "core/log.h"
#include "playback/mediaengine.h"
#include "playback/playerregistry.h"
#include "playback/streamaddress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QUrl>

#include <cmath>

namespace {

const QString kUserAgentHeader = QStringLiteral("User-Agent");
constexpr int kErrorDelayMs = 1200;
// A burst of engine errors is decided one by one, 1.2 s each; waiting errors beyond this
// many are dropped (the oldest first) so that the newest still shows within seconds.
constexpr size_t kMaxWaitingErrors = 4;

QString lavfOptions(const QString &protocols)
{
    return QStringLiteral("seg_max_retry=5,strict=experimental,protocol_whitelist=[%1]").arg(protocols);
}

const QString kNetworkProtocols = QStringLiteral("http,https,tls,tcp,crypto");

std::optional<int> toInt(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<double> parseDouble(const std::optional<QString> &s)
{
    if (!s)
        return std::nullopt;
    bool ok = false;
    const double d = s->toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<qint64> parseInt(const std::optional<QString> &s)
{
    if (!s)
        return std::nullopt;
    bool ok = false;
    const qint64 n = s->toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<int> asInt(const std::optional<qint64> &v)
{
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

QString noHeaderBreaks(QString s)
{
    // A header value with a line break would smuggle further header lines into the request.
    s.remove(QLatin1Char('\r'));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

QString mpix(double rate)
{
    return QString::number(rate / 1000000.0, 'f', 0);
}

} // namespace

QString logDecimal(double value)
{
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1String("inf"))
        && !s.contains(QLatin1String("nan")))
        s += QStringLiteral(".0");
    return s;
}

// ---------------------------------------------------------------------------------------
// FirstFrameWatch

void FirstFrameWatch::reset()
{
    ++m_openCount;
    m_armed = false;
    m_seen = false;
    m_awaitingStart = false;
}

void FirstFrameWatch::disarm()
{
    ++m_openCount;
    m_armed = false;
}

void FirstFrameWatch::arm(std::optional<int> width, std::optional<int> sampleRate)
{
    m_armed = true;
    m_awaitingStart = false;
    check(width, sampleRate);
}

void FirstFrameWatch::armAfterStart()
{
    m_armed = true;
    m_awaitingStart = true;
}

void FirstFrameWatch::check(std::optional<int> width, std::optional<int> sampleRate)
{
    if (!m_armed || m_seen || m_awaitingStart)
        return;
    if (width.value_or(0) < 1 && sampleRate.value_or(0) < 1)
        return;
    m_seen = true;
    if (!m_closed)
        Q_EMIT firstFrame();
}

// ---------------------------------------------------------------------------------------
// Construction, init, dispose

PlayerController::PlayerController(const PlayerOptions &options, const PlayerEnvironment &environment,
                                   QObject *parent)
    : QObject(parent), m_options(options), m_env(environment)
{
}

PlayerController::~PlayerController()
{
    dispose();
}

qint64 PlayerController::bufferBytesForSeconds(qint64 seconds)
{
    return std::clamp<qint64>(seconds * 1572864LL, 16777216LL, 201326592LL);
}

int PlayerController::bufferSeconds()
{
    if (!m_bufferSeconds)
        m_bufferSeconds = m_env.settings.bufferSeconds(m_options.isLive);
    return *m_bufferSeconds;
}

void PlayerController::requireEngine() const
{
    if (!m_engine)
        throw PlayerStateError();
}

void PlayerController::setOrThrow(const QString &name, const QVariant &value)
{
    QString error;
    if (!m_engine->setProperty(name, value, &error))
        throw PlayerEngineError(QStringLiteral("%1: %2").arg(name, error));
}

std::shared_ptr<MpvCore> PlayerController::mpvCore() const
{
    return m_engine ? m_engine->mpvCore() : nullptr;
}

void PlayerController::init()
{
    if (m_engine || m_disposed)
        return;
    auto engine = m_env.makeEngine();
    const QString bytes = QString::number(bufferBytesForSeconds(bufferSeconds()));
    QList<QPair<QString, QString>> opts = {
        {QStringLiteral("title"), QStringLiteral("Telvar")},
        {QStringLiteral("vo"), QStringLiteral("null")},
        {QStringLiteral("demuxer-max-bytes"), bytes},
        {QStringLiteral("demuxer-max-back-bytes"), bytes},
        {QStringLiteral("demuxer-lavf-o"), lavfOptions(kNetworkProtocols)},
        {QStringLiteral("idle"), QStringLiteral("yes")},
        {QStringLiteral("pause"), QStringLiteral("yes")},
        {QStringLiteral("keep-open"), QStringLiteral("yes")},
        {QStringLiteral("audio-display"), QStringLiteral("no")},
        {QStringLiteral("network-timeout"), QStringLiteral("5")},
        {QStringLiteral("scale"), QStringLiteral("bilinear")},
        {QStringLiteral("dscale"), QStringLiteral("bilinear")},
        {QStringLiteral("dither"), QStringLiteral("no")},
        {QStringLiteral("cache-on-disk"), QStringLiteral("yes")},
        {QStringLiteral("hr-seek"), QStringLiteral("yes")},
        {QStringLiteral("hr-seek-framedrop"), QStringLiteral("no")},
        {QStringLiteral("correct-downscaling"), QStringLiteral("no")},
        {QStringLiteral("linear-downscaling"), QStringLiteral("no")},
        {QStringLiteral("sigmoid-upscaling"), QStringLiteral("no")},
        {QStringLiteral("hdr-compute-peak"), QStringLiteral("no")},
        {QStringLiteral("subs-fallback"), QStringLiteral("yes")},
        {QStringLiteral("subs-with-matching-audio"), QStringLiteral("yes")},
        {QStringLiteral("osc"), QStringLiteral("no")},
        {QStringLiteral("osd-level"), QStringLiteral("0")},
        {QStringLiteral("sub-ass"), QStringLiteral("no")},
        {QStringLiteral("sub-visibility"), QStringLiteral("no")},
        {QStringLiteral("secondary-sub-visibility"), QStringLiteral("no")},
        // Provider playlists must not make the engine run a downloader.
        {QStringLiteral("ytdl"), QStringLiteral("no")},
        {QStringLiteral("input-default-bindings"), QStringLiteral("no")},
        {QStringLiteral("config"), QStringLiteral("no")},
        // The engine accepts any certificate unless told otherwise, and stream paths carry
        // the user name and password: an impostor on an https stream must be refused.
        {QStringLiteral("tls-verify"), QStringLiteral("yes")},
    };
    const QString caFile = m_env.effectiveTlsCaFile();
    if (!caFile.isEmpty())
        opts.append({QStringLiteral("tls-ca-file"), caFile});
    if (!m_env.audioOutput.isEmpty())
        opts.append({QStringLiteral("ao"), m_env.audioOutput});
    QString error;
    if (!engine->create(opts, QStringLiteral("error"), &error)) {
        engine->destroy();
        throw PlayerEngineError(QStringLiteral("Player konnte nicht erstellt werden: %1").arg(error));
    }
    m_engine = std::move(engine);

    m_env.effectiveRegistry()->registerPlayer(this);
    hwdecMode();

    try {
        // The render-context output can only start once the video item has made its render
        // context; until then the engine keeps its "null" output, so a stream opened before
        // the picture exists plays on instead of failing for want of an output.
        if (!needsRenderContext())
            setOrThrow(QStringLiteral("vo"), m_env.videoOutput);
        setOrThrow(QStringLiteral("hwdec"), QStringLiteral("auto"));
        setOrThrow(QStringLiteral("vid"), QStringLiteral("auto"));
        setOrThrow(QStringLiteral("cache"), QStringLiteral("yes"));
        setBufferSeconds(bufferSeconds());
        setOrThrow(QStringLiteral("cache-pause-wait"), QStringLiteral("2"));
        if (m_options.isLive) {
            setOrThrow(QStringLiteral("demuxer-lavf-analyzeduration"), QStringLiteral("0.2"));
            setOrThrow(QStringLiteral("demuxer-lavf-probesize"), QStringLiteral("600000"));
        }
    } catch (...) {
        dispose();
        throw;
    }

    MediaEngine *e = m_engine.get();
    m_subscriptions.append(connect(e, &MediaEngine::propertyChanged, this, &PlayerController::onPropertyChanged));
    m_subscriptions.append(connect(e, &MediaEngine::logMessage, this, &PlayerController::onLogMessage));
    m_subscriptions.append(connect(e, &MediaEngine::fileEvent, this, &PlayerController::onFileEvent));
    if (m_options.observeStreamTitle)
        e->observe(QStringLiteral("metadata")); // a failure only costs the title
    for (const char *name : {"track-list", "sub-text", "pause", "eof-reached", "time-pos", "duration",
                             "paused-for-cache", "width", "audio-params/samplerate"})
        e->observe(QString::fromLatin1(name));
    Q_EMIT initializedChanged();
}

void PlayerController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_engine)
        m_env.effectiveRegistry()->unregisterPlayer(this);
    stopTimers();
    delete m_errorTimer;
    m_errorTimer = nullptr;
    m_errorQueue.clear();
    m_currentError.reset();
    for (const auto &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    m_sourcesClosed = true;
    m_firstFrame.close();
    if (m_engine) {
        m_engine->destroy();
        m_engine.reset();
        Q_EMIT initializedChanged();
    }
}

// ---------------------------------------------------------------------------------------
// Opening

void PlayerController::resetStreamInfo()
{
    m_hevcLocked = false;
    m_fpsRefreshed = false;
    m_streamCache.clear();
    m_trackSignature.clear();
    m_lastTrackInfo.reset();
    m_lastSubtitleTrackLine.clear();
    m_subtitleTextCount = 0;
}

QFuture<void> PlayerController::open(const QString &url, bool play, std::optional<qint64> startUs,
                                     const HeaderList &headers)
{
    if (m_env.effectiveRegistry()->appInBackground()) {
        appendLog(QStringLiteral("PLAYER OEFFNEN ABGELEHNT — App im Hintergrund"));
        return QtFuture::makeReadyFuture();
    }
    m_lastPositionUs.reset();
    m_completed.reset();
    resetStreamInfo();
    m_firstFrame.reset();

    StreamResolver resolver;
    if (url.startsWith(QLatin1String("stalker://")))
        resolver = m_env.resolveStalker;
    else if (url.startsWith(QLatin1String("ard://")))
        resolver = m_env.resolveArd;

    if (!resolver) {
        QPromise<void> promise;
        promise.start();
        try {
            continueOpen(url, play, startUs, headers);
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
        return promise.future();
    }

    const int generation = m_firstFrame.openCount();
    QPointer<PlayerController> self(this);
    return resolver(url).then(this, [self, generation, url, play, startUs, headers](QString resolved) {
        // A newer open or a stop while the address was resolved wins over this one.
        if (!self || self->m_firstFrame.openCount() != generation)
            return;
        self->continueOpen(resolved.isEmpty() ? url : resolved, play, startUs, headers);
    });
}

QString PlayerController::resolveLocalAddress(const QString &url, bool *ok) const
{
    *ok = false;
    if (url.startsWith(QLatin1String("asset:///"))) {
        const QString root = QDir::cleanPath(m_env.assetFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                          : m_env.assetFolder);
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + url.mid(9));
        if (!path.startsWith(root + QLatin1Char('/')))
            return {};
        *ok = true;
        return path;
    }
    const QUrl u(url);
    if (u.isLocalFile()) {
        *ok = true;
        return u.toLocalFile();
    }
    if (u.scheme().isEmpty() && QDir::isAbsolutePath(url)) {
        *ok = true;
        return url;
    }
    return {};
}

void PlayerController::continueOpen(const QString &url, bool play, std::optional<qint64> startUs,
                                    const HeaderList &headers)
{
    requireEngine();

    // Options a playlist appended to the address ("…|user-agent=…") are this stream's own
    // headers; they win over the caller's, which win over the product's User-Agent.
    const StreamAddress address = splitStreamOptions(url);
    QStringList fields{kUserAgentHeader + QStringLiteral(": ") + m_env.effectiveUserAgent()};
    QStringList names{kUserAgentHeader};
    auto addHeader = [&](const QString &name, const QString &value) {
        const QString clean = noHeaderBreaks(name).trimmed();
        const QString line = clean + QStringLiteral(": ") + noHeaderBreaks(value);
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names[i].compare(clean, Qt::CaseInsensitive) == 0) {
                fields[i] = line;
                return;
            }
        }
        names.append(clean);
        fields.append(line);
    };
    for (const auto &[name, value] : headers)
        addHeader(name, value);
    for (const auto &[name, value] : address.headers)
        addHeader(name, value);

    // Each address gets the protocols its kind of source needs and no more: a provider's
    // playlist must not reach local files, and only the local players open files at all.
    QString target = address.url;
    QString protocols;
    const QString scheme = QUrl(target).scheme().toLower();
    bool isLocal = false;
    const QString localPath = resolveLocalAddress(target, &isLocal);
    if (isLocal || target.startsWith(QLatin1String("asset:"))) {
        if (!m_options.localMedia || !isLocal) {
            appendLog(QStringLiteral("PLAYER OEFFNEN ABGELEHNT — Adresse passt nicht zu diesem Player: %1").arg(url));
            throw PlayerEngineError(QStringLiteral("Adresse nicht erlaubt"));
        }
        // An asset the bundle does not hold fails at once rather than as a late engine error.
        if (url.startsWith(QLatin1String("asset:")) && !QFileInfo::exists(localPath))
            throw PlayerEngineError(QStringLiteral("Datei fehlt: %1").arg(url.mid(9)));
        target = localPath;
        protocols = QStringLiteral("file");
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        protocols = kNetworkProtocols;
    } else if (scheme == QLatin1String("udp") || scheme == QLatin1String("rtp") || scheme == QLatin1String("rtsp")) {
        // RTSP carries its media over RTP, on UDP or inside its TCP connection.
        protocols = kNetworkProtocols + QStringLiteral(",udp,rtp");
    } else if (scheme == QLatin1String("rtmp") || scheme == QLatin1String("rtmps")) {
        protocols = kNetworkProtocols + QStringLiteral(",rtmp,rtmps");
    } else {
        appendLog(QStringLiteral("PLAYER OEFFNEN ABGELEHNT — Adresse passt nicht zu diesem Player: %1").arg(url));
        throw PlayerEngineError(QStringLiteral("Adresse nicht erlaubt"));
    }

    setOrThrow(QStringLiteral("http-header-fields"), fields);
    setOrThrow(QStringLiteral("demuxer-lavf-o"), lavfOptions(protocols));
    setOrThrow(QStringLiteral("pause"), play ? QStringLiteral("no") : QStringLiteral("yes"));
    if (startUs && *startUs >= 1)
        setOrThrow(QStringLiteral("start"), QString::number(double(*startUs) / 1e6, 'f', 6));
    else
        setOrThrow(QStringLiteral("start"), QStringLiteral("none"));
    // The chosen picture size, read at every open as the settings page promises ("from the
    // next picture you open"): frames are scaled down before they are drawn.
    m_pictureScale = pictureScale();
    setOrThrow(QStringLiteral("vf"), m_pictureScale < 1.0
                   ? QStringLiteral("lavfi-scale=w=[trunc(iw*%1/2)*2]:h=[trunc(ih*%1/2)*2]")
                         .arg(QString::number(m_pictureScale, 'g', 4))
                   : QString());
    const bool replacing = m_fileLoaded;
    QString error;
    if (!m_engine->command({QStringLiteral("loadfile"), target, QStringLiteral("replace")}, &error))
        throw PlayerEngineError(QStringLiteral("loadfile: %1").arg(error));

    if (replacing) {
        // A zap: the engine still reports the old stream's picture and sound until the new
        // one starts, and that must not pass for the new stream's first picture.
        m_videoWidth.reset();
        m_sampleRate.reset();
        m_firstFrame.armAfterStart();
    } else {
        m_firstFrame.arm(asInt(parseInt(readProperty(QStringLiteral("width")))),
                         asInt(parseInt(readProperty(QStringLiteral("audio-params/samplerate")))));
    }
}

// ---------------------------------------------------------------------------------------
// Simple operations

void PlayerController::play()
{
    requireEngine();
    m_engine->setProperty(QStringLiteral("pause"), QStringLiteral("no"));
}

void PlayerController::pause()
{
    requireEngine();
    m_engine->setProperty(QStringLiteral("pause"), QStringLiteral("yes"));
}

void PlayerController::playOrPause()
{
    requireEngine();
    m_engine->command({QStringLiteral("cycle"), QStringLiteral("pause")});
}

void PlayerController::seek(qint64 positionUs)
{
    requireEngine();
    m_engine->command({QStringLiteral("seek"), QString::number(double(positionUs) / 1e6, 'f', 6),
                       QStringLiteral("absolute")});
}

void PlayerController::stop()
{
    requireEngine();
    m_firstFrame.disarm();
    m_engine->command({QStringLiteral("stop")});
}

void PlayerController::setVolume(double volume)
{
    requireEngine();
    m_engine->setProperty(QStringLiteral("volume"), QString::number(volume, 'f', 2));
}

void PlayerController::setBufferSeconds(int seconds)
{
    requireEngine();
    const int s = std::clamp(seconds, 3, 120);
    m_bufferSeconds = s;
    setOrThrow(QStringLiteral("demuxer-readahead-secs"), QString::number(s));
    setOrThrow(QStringLiteral("cache-secs"), QString::number(s));
    setOrThrow(QStringLiteral("demuxer-max-bytes"), QString::number(bufferBytesForSeconds(s)));
}

void PlayerController::setDeinterlace(bool on)
{
    requireEngine();
    m_engine->setProperty(QStringLiteral("deinterlace"), on ? QStringLiteral("yes") : QStringLiteral("no"));
}

bool PlayerController::needsRenderContext() const
{
    return m_env.videoOutput == QLatin1String("libmpv");
}

void PlayerController::attachVideoOutput()
{
    requireEngine();
    if (!needsRenderContext())
        return;
    // A stream that already plays gets its video chain rebuilt on the new output: the
    // track is dropped first, the output changed, then the track selected again. Changing
    // the output under a running chain alone left the picture stalled now and then.
    const bool streamOpen = readProperty(QStringLiteral("path")).has_value();
    if (streamOpen)
        m_engine->setProperty(QStringLiteral("vid"), QStringLiteral("no"));
    setOrThrow(QStringLiteral("vo"), m_env.videoOutput);
    if (streamOpen)
        setOrThrow(QStringLiteral("vid"), QStringLiteral("auto"));
}


std::optional<QString> PlayerController::readProperty(const QString &name) const
{
    requireEngine();
    auto v = m_engine->property(name);
    if (!v)
        return std::nullopt;
    const QString t = v->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

bool PlayerController::hasMediaContent() const
{
    requireEngine();
    for (const EngineTrack &t : parseTrackList(m_engine->node(QStringLiteral("track-list")))) {
        if (t.type == QLatin1String("video"))
            return true;
        if (t.type == QLatin1String("audio") && !isPseudoTrackId(t.description.id))
            return true;
    }
    return parseDouble(readProperty(QStringLiteral("duration"))).value_or(0.0) >= 1e-6;
}

// ---------------------------------------------------------------------------------------
// Engine events

void PlayerController::onPropertyChanged(const QString &name, const QVariant &value)
{
    if (!m_engine)
        return;
    if (name == QLatin1String("pause")) {
        m_paused = value.isValid() ? value.toBool() : true;
        updatePlaying();
    } else if (name == QLatin1String("eof-reached")) {
        const bool eof = value.isValid() && value.toBool();
        if (m_completed != eof) {
            m_completed = eof;
            Q_EMIT completedChanged(eof);
        }
        updatePlaying();
    } else if (name == QLatin1String("time-pos")) {
        if (value.isValid())
            handlePosition(qint64(std::llround(value.toDouble() * 1e6)));
    } else if (name == QLatin1String("duration")) {
        if (value.isValid()) {
            const qint64 d = qint64(std::llround(value.toDouble() * 1e6));
            if (m_duration != d) {
                m_duration = d;
                Q_EMIT durationChanged(d);
            }
        }
    } else if (name == QLatin1String("paused-for-cache")) {
        const bool b = value.isValid() && value.toBool();
        if (m_buffering != b) {
            m_buffering = b;
            Q_EMIT bufferingChanged(b);
        }
    } else if (name == QLatin1String("width")) {
        m_videoWidth = toInt(value);
        checkFirstFrame();
    } else if (name == QLatin1String("audio-params/samplerate")) {
        m_sampleRate = toInt(value);
        checkFirstFrame();
    } else if (name == QLatin1String("track-list")) {
        m_trackList = value;
        rebuildTracks();
    } else if (name == QLatin1String("sub-text")) {
        const QString text = value.isValid() ? value.toString() : QString();
        if (text != m_subtitleText) {
            m_subtitleText = text;
            Q_EMIT subtitleTextChanged();
        }
        logSubtitleText(value);
    } else if (name == QLatin1String("metadata")) {
        readStreamTitle();
    }
}

void PlayerController::onFileEvent(const QString &event)
{

    if (event == QLatin1String("start-file") || event == QLatin1String("file-loaded"))
        m_firstFrame.streamStarted();
    if (event == QLatin1String("file-loaded"))
        m_fileLoaded = true;
    else if (event == QLatin1String("start-file") || event == QLatin1String("end-file") || event == QLatin1String("idle"))
        m_fileLoaded = false;
    updatePlaying();
}

void PlayerController::updatePlaying()
{
    // At the end of a file the engine keeps it open without pausing: that is no playing.
    const bool playing = m_fileLoaded && !m_paused && !m_completed.value_or(false);
    if (m_playing == playing)
        return;
    m_playing = playing;
    handlePlaying(playing);
    Q_EMIT playingChanged(playing);
}

void PlayerController::handlePlaying(bool playing)
{
    Clock *clock = m_env.effectiveClock();
    if (playing) {
        if (!m_probeTimer) {
            m_probeCount = 0;
            m_probeStage = ProbeStage::First;
            startProbeTimer(5000, true);
        }
        if (!m_fpsTimer) {
            m_fpsTimer = clock->createTimer(this);
            m_fpsTimer->setSingleShot(false);
            connect(m_fpsTimer, &ClockTimer::timeout, this, &PlayerController::refreshFrameRate);
            m_fpsTimer->start(30000);
        }
    } else {
        stopTimers();
    }
}

void PlayerController::handlePosition(qint64 us)
{
    if (m_lastPositionUs && *m_lastPositionUs - us > 2000000) {
        const qint64 backMs = (*m_lastPositionUs - us) / 1000;
        appendLog(QStringLiteral("SPRUNG zurueck um %1s (von %2s auf %3s) — niemand hat gesprungen")
                      .arg(logDecimal(double(backMs) / 1000.0))
                      .arg(*m_lastPositionUs / 1000000)
                      .arg(us / 1000000));
    }
    m_lastPositionUs = us;
    if (m_position != us) {
        m_position = us;
        Q_EMIT positionChanged(us);
    }
}

void PlayerController::checkFirstFrame()
{
    m_firstFrame.check(m_videoWidth, m_sampleRate);
}

// ---------------------------------------------------------------------------------------
// Error filter

void PlayerController::onLogMessage(const QString &prefix, const QString &level, const QString &text)
{
    if (level != QLatin1String("error"))
        return;
    static const QStringList modules = {QStringLiteral("file"), QStringLiteral("vd"), QStringLiteral("ad"),
                                        QStringLiteral("cplayer"), QStringLiteral("stream")};
    const bool counts = modules.contains(prefix)
        || (prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("tcp:")));
    if (!counts || m_sourcesClosed)
        return;
    // A repeat of an error that already waits adds nothing.
    for (const PendingError &p : m_errorQueue)
        if (p.prefix == prefix && p.text == text && p.openCount == m_firstFrame.openCount())
            return;
    if (m_errorQueue.size() >= kMaxWaitingErrors)
        m_errorQueue.pop_front();
    m_errorQueue.push_back({prefix, text, m_firstFrame.seen(), m_firstFrame.openCount()});
    if (!m_currentError)
        startNextError();
}

void PlayerController::startNextError()
{
    if (m_errorQueue.empty() || m_disposed)
        return;
    m_currentError = m_errorQueue.front();
    m_errorQueue.pop_front();
    // A waiting error belongs to the stream it arrived with; one opened since makes it moot.
    m_currentErrorOpenCount = m_currentError->openCount;
    if (!m_errorTimer) {
        m_errorTimer = m_env.effectiveClock()->createTimer(this);
        m_errorTimer->setSingleShot(true);
        connect(m_errorTimer, &ClockTimer::timeout, this, &PlayerController::decideError);
    }
    m_errorTimer->start(kErrorDelayMs);
}

void PlayerController::decideError()
{
    if (!m_currentError)
        return;
    const PendingError error = *m_currentError;
    m_currentError.reset();
    if (!m_engine || m_disposed)
        return;
    // An error that came before the stream's first picture and was followed by it was
    // overcome by the engine, paused or not: libmpv logs "Could not open codec." while it
    // tries hardware decoders and then decodes in software, and a stream opened paused
    // shows its first picture without ever playing.
    const bool overcome = !error.afterFirstPicture && m_firstFrame.seen() && m_fileLoaded;
    const bool harmless = m_firstFrame.openCount() != m_currentErrorOpenCount
        || (isPlaying() && (m_firstFrame.seen() || hasMediaContent())) || overcome;
    if (harmless)
        qDebug().noquote() << error.prefix + QStringLiteral(" (nicht fatal, Wiedergabe laeuft): ") + maskSecrets(error.text);
    else if (!m_sourcesClosed)
        Q_EMIT errorOccurred(maskSecrets(error.text));
    startNextError();
}

// ---------------------------------------------------------------------------------------
// Tracks

void PlayerController::rebuildTracks()
{
    if (!m_engine || m_sourcesClosed)
        return;
    const QList<EngineTrack> tracks = parseTrackList(m_trackList);
    int realAudio = 0;
    QStringList audioIds, subIds;
    QString currentAudio = QStringLiteral("no"), currentSub = QStringLiteral("no");
    for (const EngineTrack &t : tracks) {
        if (t.type == QLatin1String("audio")) {
            audioIds << t.description.id;
            if (!isPseudoTrackId(t.description.id))
                ++realAudio;
            if (t.selected)
                currentAudio = t.description.id;
        } else if (t.type == QLatin1String("sub")) {
            subIds << t.description.id;
            if (t.selected)
                currentSub = t.description.id;
        }
    }
    const int known = m_lastTrackInfo ? int(m_lastTrackInfo->audioTracks.size()) : 0;
    // The engine reports empty lists between files and at the end of one; a published
    // list only grows for the rest of the stream.
    if (realAudio < known || (realAudio == 0 && m_lastTrackInfo))
        return;
    const QString signature = QStringList{audioIds.join(QLatin1Char(',')), subIds.join(QLatin1Char(',')),
                                          currentAudio + QLatin1Char(',') + currentSub}
                                  .join(QLatin1Char('|'));
    if (signature == m_trackSignature)
        return;
    m_trackSignature = signature;

    TrackInfo info;
    for (const EngineTrack &t : tracks) {
        if (isPseudoTrackId(t.description.id))
            continue;
        if (t.type == QLatin1String("audio")) {
            info.audioTracks.append(t.description);
        } else if (t.type == QLatin1String("sub")) {
            TrackDescription d;
            d.id = t.description.id;
            d.title = t.description.title;
            d.language = t.description.language;
            info.subtitleTracks.append(d);
        }
    }
    if (!isPseudoTrackId(currentAudio))
        info.selectedAudio = currentAudio;
    if (!isPseudoTrackId(currentSub))
        info.selectedSubtitle = currentSub;
    m_lastTrackInfo = info;
    Q_EMIT trackInfoChanged(info);
    if (!info.subtitleTracks.isEmpty())
        logSubtitleTracks();
}

void PlayerController::logSubtitleTracks()
{
    const int count = int(parseInt(readProperty(QStringLiteral("track-list/count"))).value_or(0));
    QStringList entries;
    for (int i = 0; i < count && i < 64; ++i) {
        auto field = [&](const char *name) {
            return readProperty(QStringLiteral("track-list/%1/%2").arg(i).arg(QLatin1String(name)));
        };
        if (field("type") != QStringLiteral("sub"))
            continue;
        QString entry = QStringLiteral("#%1 %2 „%3\" %4")
                            .arg(field("id").value_or(QString()), field("lang").value_or(QStringLiteral("?")),
                                 field("title").value_or(QString()), field("codec").value_or(QStringLiteral("?")));
        QStringList flags;
        const QList<QPair<const char *, const char *>> flagNames = {{"forced", "forced"},
                                                                    {"default", "default"},
                                                                    {"hearing-impaired", "SDH"},
                                                                    {"external", "extern"},
                                                                    {"selected", "AKTIV"}};
        for (const auto &[prop, label] : flagNames)
            if (field(prop) == QStringLiteral("yes"))
                flags << QString::fromLatin1(label);
        if (!flags.isEmpty())
            entry += QStringLiteral(" [") + flags.join(QLatin1Char(',')) + QLatin1Char(']');
        entries << entry;
    }
    const QString lang = readProperty(QStringLiteral("current-tracks/audio/lang")).value_or(QStringLiteral("?"));
    const QString line = QStringLiteral("UNTERTITEL %1 Spuren, Ton=%2: %3")
                             .arg(entries.size())
                             .arg(lang, entries.join(QStringLiteral(" · ")));
    if (line == m_lastSubtitleTrackLine)
        return;
    m_lastSubtitleTrackLine = line;
    m_subtitleTextCount = 0;
    appendLog(line);
}

void PlayerController::logSubtitleText(const QVariant &value)
{
    if (m_subtitleTextCount >= 12 || !value.isValid())
        return;
    QStringList kept;
    for (const QString &l : value.toString().split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            kept << l;
    QString text = kept.join(QStringLiteral(" / ")).trimmed();
    if (text.isEmpty())
        return;
    ++m_subtitleTextCount;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 80)
        text = text.left(80) + QStringLiteral("…");
    const qint64 seconds = m_position.value_or(0) / 1000000;
    appendLog(QStringLiteral("UNTERTITEL-TEXT bei %1s (Spur %2): „%3\"")
                  .arg(seconds)
                  .arg(readProperty(QStringLiteral("sid")).value_or(QStringLiteral("?")), text));
}

void PlayerController::selectAudioTrack(const QString &id)
{
    requireEngine();
    for (const EngineTrack &t : parseTrackList(m_engine->node(QStringLiteral("track-list")))) {
        if (t.type == QLatin1String("audio") && t.description.id == id) {
            m_engine->setProperty(QStringLiteral("aid"), id);
            return;
        }
    }
}

void PlayerController::selectSubtitle(const std::optional<QString> &id)
{
    requireEngine();
    if (!id) {
        m_engine->setProperty(QStringLiteral("sid"), QStringLiteral("no"));
        return;
    }
    for (const EngineTrack &t : parseTrackList(m_engine->node(QStringLiteral("track-list")))) {
        if (t.type == QLatin1String("sub") && t.description.id == *id) {
            m_engine->setProperty(QStringLiteral("sid"), *id);
            return;
        }
    }
}

void PlayerController::readStreamTitle()
{
    if (m_sourcesClosed)
        return;
    std::optional<QString> title;
    try {
        title = readProperty(QStringLiteral("metadata/by-key/icy-title"));
    } catch (...) {
    }
    if (title == m_lastStreamTitle)
        return;
    m_lastStreamTitle = title;
    Q_EMIT streamTitleChanged(title.value_or(QString()));
}

// ---------------------------------------------------------------------------------------
// Decoder paths and frame-load learning

QString PlayerController::hwdecMode()
{
    if (!m_hwdecMode) {
        if (!m_options.safePicturePath) {
            m_hwdecMode = QStringLiteral("mediacodec");
        } else {
            const double direct = m_env.settings.learnedRate(QStringLiteral("direct"));
            const double copy = m_env.settings.learnedRate(QStringLiteral("copy"));
            m_hwdecMode = (direct > 50000000.0 && direct >= 2.0 * copy) ? QStringLiteral("mediacodec")
                                                                         : QStringLiteral("mediacodec-copy");
        }
    }
    return *m_hwdecMode;
}

namespace {
// "1.0" at full size, else the factor as chosen ("0.75", "0.5").
QString stageText(double scale)
{
    return scale >= 1.0 ? QStringLiteral("1.0") : QString::number(scale, 'g', 3);
}
} // namespace

double PlayerController::pictureScale()
{
    // Only live TV on the safe picture path is drawn smaller: there the frames pass through
    // memory, where drawing fewer pixels is what a weak device needs; films and series, and
    // the automatic choice, stay at full size.
    const double chosen = m_env.settings.scale();
    if (!m_options.isLive || decoderPathName() != QLatin1String("copy") || !(chosen > 0.0))
        return 1.0;
    return std::clamp(chosen, 0.4, 1.0);
}

QString PlayerController::decoderPathName()
{
    return hwdecMode() == QLatin1String("mediacodec-copy") ? QStringLiteral("copy") : QStringLiteral("direct");
}

void PlayerController::learnFrameLoad(std::optional<double> fps, std::optional<int> width, std::optional<int> height,
                                      std::optional<qint64> dropCount)
{
    if (!fps || !width || !height)
        return;
    const double load = (*width > 0 && *height > 0 && *fps > 0) ? double(*width) * double(*height) * *fps : 0.0;
    if (load <= 0 || !dropCount)
        return;
    const qint64 now = m_env.effectiveClock()->monotonicMs();
    const auto prevDrops = m_prevDropCount;
    const auto prevMs = m_prevSampleMs;
    m_prevDropCount = dropCount;
    m_prevSampleMs = now;
    if (!prevDrops || !prevMs)
        return;
    if (*dropCount < *prevDrops)
        return;
    const double seconds = double(now - *prevMs) / 1000.0;
    if (seconds < 5.0)
        return;
    const double dropped = double(*dropCount - *prevDrops) / seconds;
    m_pictureBottleneck = dropped > 0.1 * *fps && m_cacheSeconds.value_or(0.0) > 2.0;
    PixelRateSample sample{*width, *height, *fps, dropped, cached("hwdec-current")};
    m_lastSample = sample;
    const QString sampleText = QStringLiteral("%1x%2@%3, Stufe %5, verworfen %4/s")
                                   .arg(*width)
                                   .arg(*height)
                                   .arg(QString::number(*fps, 'f', 0), QString::number(dropped, 'f', 1),
                                        stageText(m_pictureScale));
    const QString path = decoderPathName();
    PlaybackSettingsAccess &settings = m_env.settings;

    const double old = settings.learnedRate(path);
    if (dropped < 0.01 * *fps && (old == 0 || load > old)) {
        appendLog(QStringLiteral("BILDLAST[%1] Mindestwert: %2 MPixel/s (vorher %3) — %4")
                      .arg(path, mpix(load), mpix(old), sampleText));
        if (settings.setLearnedPixelRate)
            settings.setLearnedPixelRate(path, load);
    }
    const double limit = settings.limit(path);
    if (limit > 0 && dropped < 0.01 * *fps && load >= limit) {
        appendLog(QStringLiteral("BILDLAST[%1] Obergrenze aufgehoben (%2 MPixel/s waren zu wenig) — %3")
                      .arg(path, mpix(limit), sampleText));
        if (settings.setPixelObergrenze)
            settings.setPixelObergrenze(path, std::nullopt);
        return;
    }
    if (dropped > 0.1 * *fps) {
        const double candidate = load / *fps * std::max(*fps - dropped, 0.0);
        if (candidate > 0 && (limit == 0 || candidate < limit)) {
            appendLog(QStringLiteral("BILDLAST gelernt [%1] Obergrenze: %2 MPixel/s (vorher %3) — %4")
                          .arg(path, mpix(candidate), mpix(limit), sampleText));
            if (settings.setPixelObergrenze)
                settings.setPixelObergrenze(path, candidate);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Status probe and frame-rate refresh

void PlayerController::startProbeTimer(qint64 ms, bool singleShot)
{
    delete m_probeTimer;
    m_probeTimer = m_env.effectiveClock()->createTimer(this);
    m_probeTimer->setSingleShot(singleShot);
    connect(m_probeTimer, &ClockTimer::timeout, this, &PlayerController::onProbeTimer);
    m_probeTimer->start(ms);
}

void PlayerController::onProbeTimer()
{
    if (!m_engine)
        return;
    switch (m_probeStage) {
    case ProbeStage::First:
        runStatusProbe();
        m_probeStage = ProbeStage::Minute;
        if (m_probeTimer && m_playing.value_or(false))
            startProbeTimer(60000, false);
        break;
    case ProbeStage::Minute:
        runStatusProbe();
        if (++m_probeCount > 2) {
            m_probeStage = ProbeStage::FiveMinutes;
            if (m_probeTimer)
                startProbeTimer(300000, false);
        }
        break;
    case ProbeStage::FiveMinutes:
        runStatusProbe();
        break;
    }
}

void PlayerController::stopTimers()
{
    if (m_probeTimer) {
        m_probeTimer->stop();
        m_probeTimer->deleteLater();
        m_probeTimer = nullptr;
    }
    if (m_fpsTimer) {
        m_fpsTimer->stop();
        m_fpsTimer->deleteLater();
        m_fpsTimer = nullptr;
    }
}

std::optional<QString> PlayerController::cached(const char *name) const
{
    return m_streamCache.value(QString::fromLatin1(name), std::nullopt);
}

void PlayerController::runStatusProbe()
{
    if (!m_engine || !m_engine->isLibmpv())
        return;
    static const char *const cachedNames[] = {"hwdec-current", "hwdec", "video-codec", "width", "height",
                                              "container-fps", "video-params/pixelformat", "video-params/primaries",
                                              "video-params/gamma"};
    if (!cached("width")) {
        for (const char *name : cachedNames)
            m_streamCache.insert(QString::fromLatin1(name), readProperty(QString::fromLatin1(name)));
    }
    const auto estimatedFps = readProperty(QStringLiteral("estimated-vf-fps"));
    const auto dropCount = readProperty(QStringLiteral("frame-drop-count"));
    const auto cacheDuration = readProperty(QStringLiteral("demuxer-cache-duration"));
    m_cacheSeconds = parseDouble(cacheDuration);

    const QString unknown = QStringLiteral("?");
    const auto codec = cached("video-codec");
    const auto hwdecCurrent = cached("hwdec-current");
    if (m_env.refuseSoftwareHevc && !m_hevcLocked && hwdecCurrent == QStringLiteral("no")
        && codec.value_or(QString()).toLower().contains(QLatin1String("hevc")) && (isPlaying() || isBuffering())) {
        m_hevcLocked = true;
        appendLog(QStringLiteral("HEVC-SOFTWARE gesperrt (%1): hwdec=no codec=%2 %3x%4")
                      .arg(m_env.platformName, *codec, cached("width").value_or(unknown),
                           cached("height").value_or(unknown)));
        try {
            stop();
        } catch (...) {
        }
        if (!m_sourcesClosed)
            Q_EMIT errorOccurred(QStringLiteral("HEVC_OHNE_GPU"));
        return;
    }

    auto slashed = [](const std::optional<QString> &v) { return v ? QStringLiteral("/") + *v : QString(); };
    appendLog(QStringLiteral("PLAYER stufe=%14%1 hwdec=%2%3 codec=%4 %5x%6 format=%7%8%9 fps soll=%10 ist=%11 "
                             "verworfen vo=%12 vorrat=%13s")
                  .arg(m_env.settings.scale() == 0.0 ? QStringLiteral(" (Automatik)") : QString(),
                       hwdecCurrent.value_or(unknown), slashed(cached("hwdec")), codec.value_or(unknown),
                       cached("width").value_or(unknown), cached("height").value_or(unknown),
                       cached("video-params/pixelformat").value_or(unknown), slashed(cached("video-params/primaries")),
                       slashed(cached("video-params/gamma")))
                  .arg(cached("container-fps").value_or(unknown), estimatedFps.value_or(unknown),
                       dropCount.value_or(unknown), cacheDuration.value_or(unknown),
                       stageText(m_pictureScale)));

    learnFrameLoad(parseDouble(cached("container-fps")),
                   asInt(parseInt(cached("width"))), asInt(parseInt(cached("height"))), parseInt(dropCount));
}

void PlayerController::refreshFrameRate()
{
    if (!m_engine || !m_engine->isLibmpv())
        return;
    PlayerRegistry *registry = m_env.effectiveRegistry();
    if (registry->appInBackground() || !registry->lifecycleResumed() || m_fpsRefreshed)
        return;
    m_fpsRefreshed = true;
    m_streamCache.insert(QStringLiteral("container-fps"), readProperty(QStringLiteral("container-fps")));
}

// ---------------------------------------------------------------------------------------
// Stream details

std::optional<VideoInfo> PlayerController::readVideoInfo() const
{
    requireEngine();
    if (!m_engine->isLibmpv())
        return std::nullopt;
    VideoInfo info;
    info.width = int(parseInt(readProperty(QStringLiteral("video-params/w"))).value_or(0));
    info.height = int(parseInt(readProperty(QStringLiteral("video-params/h"))).value_or(0));
    if (info.height < 1)
        return std::nullopt;
    info.kbps = int(std::lround(parseDouble(readProperty(QStringLiteral("video-bitrate"))).value_or(0.0) / 1000.0));
    auto fps = parseDouble(readProperty(QStringLiteral("estimated-vf-fps")));
    if (!fps)
        fps = parseDouble(readProperty(QStringLiteral("container-fps")));
    info.fps = fps.value_or(0.0);
    return info;
}

std::optional<bool> PlayerController::isInterlaced() const
{
    requireEngine();
    if (!m_engine->isLibmpv())
        return std::nullopt;
    const auto v = readProperty(QStringLiteral("video-frame-info/interlaced"));
    if (v == QStringLiteral("yes") || v == QStringLiteral("true"))
        return true;
    if (v == QStringLiteral("no") || v == QStringLiteral("false"))
        return false;
    return std::nullopt;
}

std::optional<VideoFormatInfo> PlayerController::videoFormat() const
{
    requireEngine();
    if (!m_engine->isLibmpv())
        return std::nullopt;
    auto take = [&](const char *name) {
        const QString key = QString::fromLatin1(name);
        auto v = m_streamCache.value(key, std::nullopt);
        return v ? v : readProperty(key);
    };
    const auto codec = take("video-codec");
    if (!codec)
        return std::nullopt;
    return videoFormatOf(codec, take("video-params/gamma"), take("video-params/pixelformat"));
}

std::optional<bool> PlayerController::hasHardwareDecoderForCurrent() const
{
    const auto format = videoFormat();
    if (!format)
        return hasHardwareDecoder(QStringLiteral("video/hevc"), true);
    return hasHardwareDecoder(format->mimeType, format->tenBit);
}

bool PlayerController::exceedsDeviceDecoder() const
{
    const auto info = readVideoInfo();
    if (!info)
        return false;
    const auto hw = hasHardwareDecoderForCurrent();
    return hw.has_value() && !*hw && info->width > 0 && info->height > 0
        && qint64(info->width) * info->height > 2500000;
}

std::unique_ptr<PlayerController> multiviewSlotController(bool isLive, bool small, const PlayerEnvironment &environment)
{
    PlayerOptions o;
    o.isLive = isLive;
    o.safePicturePath = isLive ? environment.settings.safeLive() : environment.settings.safeFilm();
    o.width = small ? 640 : 1280;
    o.height = small ? 360 : 720;
    return std::make_unique<PlayerController>(o, environment);
}
