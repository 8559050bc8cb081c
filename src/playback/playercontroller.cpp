/*
 * Drives one media engine for one player. init creates the engine with fixed start-up options and
 * property observers. open and continueOpen check the address, build the header and protocol lists
 * and load the stream, while onPropertyChanged and onFileEvent turn engine notifications into the
 * controller's signals. An EngineErrorFilter, a TrackModel, the first-frame tracker, frame-load
 * learning and a StatusProbe work on the controller's state alongside it. Methods that talk to the
 * engine throw PlayerStateError before init or after dispose, and dispose is final: init does
 * nothing on a disposed controller.
 */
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

// The demuxer option string. Its protocol_whitelist is set for each address in continueOpen.
QString lavfOptions(const QString &protocols)
{
    return QStringLiteral("seg_max_retry=5,strict=experimental,protocol_whitelist=[%1]").arg(protocols);
}

const QString kNetworkProtocols = QStringLiteral("http,https,tls,tcp,crypto");

// An empty or non-numeric value becomes nullopt rather than 0, so an unknown width stays apart
// from a width of 0.
std::optional<int> toInt(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString noHeaderBreaks(QString s)
{
    // A header value with a line break would smuggle further header lines into the request.
    s.remove(QLatin1Char('\r'));
    // \r is dropped and \n becomes a space, so "a\r\nb" becomes "a b".
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

} // namespace

QString logDecimal(double value)
{
    // Shortest form, with ".0" appended only to plain whole numbers: 3 gives "3.0", 2.5 stays
    // "2.5", and 1e+20 keeps its exponent.
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1String("inf"))
        && !s.contains(QLatin1String("nan")))
        s += QStringLiteral(".0");
    return s;
}

// ---------------------------------------------------------------------------------------
// Construction, init, dispose

PlayerController::PlayerController(const PlayerOptions &options, const PlayerEnvironment &environment,
                                   QObject *parent)
    : QObject(parent), m_options(options), m_env(environment),
      m_errors(*this, m_firstFrame, m_env.effectiveClock(), this), m_tracks(*this, this),
      m_frameLoad(options.isLive, options.safePicturePath, m_env.settings(), m_env.effectiveClock()),
      m_probe(*this, m_frameLoad, m_env.settings(), m_env.registry(), m_env.effectiveClock(),
              {m_env.refuseSoftwareHevc, m_env.platformName}, this)
{
    connect(&m_errors, &EngineErrorFilter::errorOccurred, this, &PlayerController::errorOccurred);
    connect(&m_tracks, &TrackModel::trackInfoChanged, this, &PlayerController::trackInfoChanged);
    connect(&m_probe, &StatusProbe::softwareHevcRefused, this, &PlayerController::onSoftwareHevcRefused);
}

PlayerController::~PlayerController()
{
    // dispose returns at once when it has already run, so an earlier explicit dispose makes this a
    // no-op.
    dispose();
}

qint64 PlayerController::bufferBytesForSeconds(qint64 seconds)
{
    // Bytes for a buffer length: seconds × 1572864, held to 16777216..201326592. e.g. 10 s gives
    // 15728640, raised to 16777216, and 120 s gives 188743680.
    return std::clamp<qint64>(seconds * 1572864LL, 16777216LL, 201326592LL);
}

int PlayerController::bufferSeconds()
{
    // Read from the settings once, then cached. setBufferSeconds overwrites the cache.
    if (!m_bufferSeconds)
        m_bufferSeconds = m_env.settings().bufferSeconds(m_options.isLive);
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
    // A second init, or an init after dispose, does nothing.
    if (m_engine || m_disposed)
        return;
    auto engine = m_env.makeEngine();
    // The forward and the back cache get the same byte limit, derived from the buffer seconds.
    const QString bytes = QString::number(bufferBytesForSeconds(bufferSeconds()));
    // Start-up options given when the engine is created. It starts idle and paused with the null
    // video output, so nothing plays before open and the real output is set afterwards.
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
    // A CA file is added only when one is set; otherwise only tls-verify is given.
    const QString caFile = m_env.effectiveTlsCaFile();
    if (!caFile.isEmpty())
        opts.append({QStringLiteral("tls-ca-file"), caFile});
    if (!m_env.audioOutput.isEmpty())
        opts.append({QStringLiteral("ao"), m_env.audioOutput});
    QString error;
    // On failure the engine is destroyed here, because m_engine does not hold it yet.
    if (!engine->create(opts, QStringLiteral("error"), &error)) {
        engine->destroy();
        throw PlayerEngineError(QStringLiteral("Player konnte nicht erstellt werden: %1").arg(error));
    }
    m_engine = std::move(engine);

    // Registered only once m_engine is set; dispose unregisters only under the same condition.
    m_env.registry().registerPlayer(this);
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
        // Sets readahead, cache seconds and max bytes through the same 3..120 clamp that later
        // changes use.
        setBufferSeconds(bufferSeconds());
        setOrThrow(QStringLiteral("cache-pause-wait"), QStringLiteral("2"));
        // Live streams are probed for at most 0.2 s and 600000 bytes.
        if (m_options.isLive) {
            setOrThrow(QStringLiteral("demuxer-lavf-analyzeduration"), QStringLiteral("0.2"));
            setOrThrow(QStringLiteral("demuxer-lavf-probesize"), QStringLiteral("600000"));
        }
    } catch (...) {
        // A failed property undoes the whole init. dispose destroys the engine and marks the
        // controller disposed, so it cannot be initialized again.
        dispose();
        throw;
    }

    MediaEngine *e = m_engine.get();
    // The connections are kept so that dispose can cut them before the engine is destroyed.
    m_subscriptions.append(connect(e, &MediaEngine::propertyChanged, this, &PlayerController::onPropertyChanged));
    m_subscriptions.append(connect(e, &MediaEngine::logMessage, &m_errors, &EngineErrorFilter::addLogLine));
    m_subscriptions.append(connect(e, &MediaEngine::fileEvent, this, &PlayerController::onFileEvent));
    if (m_options.observeStreamTitle)
        e->observe(QStringLiteral("metadata")); // a failure only costs the title
    // These are the names onPropertyChanged branches on; a name added here needs a branch there.
    for (const char *name : {"track-list", "sub-text", "pause", "eof-reached", "time-pos", "duration",
                             "paused-for-cache", "width", "audio-params/samplerate"})
        e->observe(QString::fromLatin1(name));
    Q_EMIT initializedChanged();
}

void PlayerController::dispose()
{
    if (m_disposed)
        return;
    // Set first, so a call made from inside dispose returns at once.
    m_disposed = true;
    if (m_engine)
        m_env.registry().unregisterPlayer(this);
    // The helpers stop and the engine signals are disconnected before the engine is destroyed.
    m_probe.stop();
    m_errors.close();
    for (const auto &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    // From here on, track-list, metadata and the HEVC refusal no longer reach the models or the
    // signals.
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

QFuture<void> PlayerController::open(const QString &url, bool play, std::optional<qint64> startUs,
                                     const HeaderList &headers)
{
    // In the background an open is refused with a ready future, and no per-stream state is reset.
    if (m_env.registry().appInBackground()) {
        appendLog(QStringLiteral("PLAYER OEFFNEN ABGELEHNT — App im Hintergrund"));
        return QtFuture::makeReadyFuture();
    }
    // Per-stream state is reset before any address resolution starts.
    m_lastPositionUs.reset();
    m_completed.reset();
    m_probe.resetStream();
    m_tracks.reset();
    m_firstFrame.reset();

    const bool stalker = url.startsWith(QLatin1String("stalker://"));
    const bool library = url.startsWith(QLatin1String("ard://"));
    if (!stalker && !library) {
        // A plain address opens synchronously. The promise only carries continueOpen's exception
        // into the returned future, which is already finished when returned.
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

    // The open count is taken now and compared when the address arrives; the QPointer covers a
    // controller that is gone by then.
    const int generation = m_firstFrame.openCount();
    QPointer<PlayerController> self(this);
    StreamAddressResolver &addresses = m_env.addresses();
    return (stalker ? addresses.resolveStalker(url) : addresses.resolveArd(url)).then(this, [self, generation, url, play, startUs, headers](QString resolved) {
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
    // Only an absolute path without a scheme counts; a relative path falls through to the empty
    // result.
    if (u.scheme().isEmpty() && QDir::isAbsolutePath(url)) {
        *ok = true;
        return url;
    }
    return {};
}

void PlayerController::continueOpen(const QString &url, bool play, std::optional<qint64> startUs,
                                    const HeaderList &headers)
{
    // Throws when there is no engine. For a resolved address this ends up in the future returned
    // by open.
    requireEngine();

    // Options a playlist appended to the address ("…|user-agent=…") are this stream's own
    // headers; they win over the caller's, which win over the product's User-Agent.
    const StreamAddress address = splitStreamOptions(url);
    // names[i] is the header name of fields[i]. User-Agent comes first, so a later header of that
    // name in any letter case replaces it.
    QStringList fields{kUserAgentHeader + QStringLiteral(": ") + m_env.effectiveUserAgent()};
    QStringList names{kUserAgentHeader};
    auto addHeader = [&](const QString &name, const QString &value) {
        const QString clean = noHeaderBreaks(name).trimmed();
        // Only the name is trimmed; the value keeps its spaces after the line-break cleanup.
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
    // The caller's headers go in before the address's own, so on a name clash the address's value
    // replaces the caller's.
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
    // An asset: address that failed to resolve (e.g. one leading outside the root) also lands here
    // and is refused, never treated as another scheme.
    if (isLocal || target.startsWith(QLatin1String("asset:"))) {
        // Local files are refused for players without localMedia.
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
        // http and https get only the base network list.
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

    // The merged headers and the per-address whitelist are set before loadfile, so they apply to
    // this stream.
    setOrThrow(QStringLiteral("http-header-fields"), fields);
    setOrThrow(QStringLiteral("demuxer-lavf-o"), lavfOptions(protocols));
    setOrThrow(QStringLiteral("pause"), play ? QStringLiteral("no") : QStringLiteral("yes"));
    // A start below 1 µs, or none at all, sets "none". e.g. 1500000 µs gives "1.500000".
    if (startUs && *startUs >= 1)
        setOrThrow(QStringLiteral("start"), QString::number(double(*startUs) / 1e6, 'f', 6));
    else
        setOrThrow(QStringLiteral("start"), QStringLiteral("none"));
    // The chosen picture size, read at every open as the settings page promises ("from the
    // next picture you open"): frames are scaled down before they are drawn.
    const double scale = m_frameLoad.startStream();
    // A scale of 1 or above clears the filter. The expression keeps both sides even: scale 0.75 on
    // 1920×1080 gives trunc(720)*2 = 1440 and trunc(405)*2 = 810.
    setOrThrow(QStringLiteral("vf"), scale < 1.0
                   ? QStringLiteral("lavfi-scale=w=[trunc(iw*%1/2)*2]:h=[trunc(ih*%1/2)*2]")
                         .arg(QString::number(scale, 'g', 4))
                   : QString());
    // Taken before loadfile, so the choice below follows whether a stream was loaded when this
    // open began.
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
        // On a first open the tracker starts from the engine's current width and sample rate.
        m_firstFrame.arm(asInt(propertyInt(readProperty(QStringLiteral("width")))),
                         asInt(propertyInt(readProperty(QStringLiteral("audio-params/samplerate")))));
    }
}

// ---------------------------------------------------------------------------------------
// Simple operations

void PlayerController::play()
{
    requireEngine();
    // Unlike setOrThrow, a failed set here is ignored, as in the other simple operations.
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
    // The position in µs is sent as seconds with six decimals, e.g. 90000000 gives "90.000000".
    m_engine->command({QStringLiteral("seek"), QString::number(double(positionUs) / 1e6, 'f', 6),
                       QStringLiteral("absolute")});
}

void PlayerController::stop()
{
    requireEngine();
    // The first-frame tracker is disarmed before the engine is told to stop.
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
    // e.g. 200 becomes 120 and 1 becomes 3. The cached value is already changed when a set below
    // throws.
    const int s = std::clamp(seconds, 3, 120);
    m_bufferSeconds = s;
    setOrThrow(QStringLiteral("demuxer-readahead-secs"), QString::number(s));
    setOrThrow(QStringLiteral("cache-secs"), QString::number(s));
    // Only the forward byte limit follows; demuxer-max-back-bytes keeps the value from init.
    setOrThrow(QStringLiteral("demuxer-max-bytes"), QString::number(bufferBytesForSeconds(s)));
}

void PlayerController::setDeinterlace(bool on)
{
    requireEngine();
    m_engine->setProperty(QStringLiteral("deinterlace"), on ? QStringLiteral("yes") : QStringLiteral("no"));
}

bool PlayerController::isLibmpvEngine() const
{
    return m_engine && m_engine->isLibmpv();
}

bool PlayerController::needsRenderContext() const
{
    // Depends only on the environment's configuration, so it holds before init as well.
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

void PlayerController::detachVideoOutput()
{
    requireEngine();
    if (!needsRenderContext())
        return;
    // Freeing a render context under a running output stops the video for good (and a stream
    // without sound with it); a change of output rebuilds the chain on the new one.
    setOrThrow(QStringLiteral("vo"), QStringLiteral("null"));
}

std::optional<QString> PlayerController::readProperty(const QString &name) const
{
    requireEngine();
    auto v = m_engine->property(name);
    if (!v)
        return std::nullopt;
    // A blank or whitespace-only value counts as absent, like a failed read.
    const QString t = v->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

bool PlayerController::hasMediaContent() const
{
    requireEngine();
    // Any video track, or any audio track that is not a pseudo-track, counts. Failing that, a
    // duration of at least 1 µs counts.
    for (const EngineTrack &t : parseTrackList(m_engine->node(QStringLiteral("track-list")))) {
        if (t.type == QLatin1String("video"))
            return true;
        if (t.type == QLatin1String("audio") && !isPseudoTrackId(t.description.id))
            return true;
    }
    return propertyDouble(readProperty(QStringLiteral("duration"))).value_or(0.0) >= 1e-6;
}

// ---------------------------------------------------------------------------------------
// Engine events

void PlayerController::onPropertyChanged(const QString &name, const QVariant &value)
{
    // Notifications that arrive after dispose are dropped once the engine is gone.
    if (!m_engine)
        return;
    if (name == QLatin1String("pause")) {
        // An unset pause value reads as paused.
        m_paused = value.isValid() ? value.toBool() : true;
        updatePlaying();
    } else if (name == QLatin1String("eof-reached")) {
        const bool eof = value.isValid() && value.toBool();
        // m_completed is optional, so the first report, even false, differs from the reset state
        // and is emitted.
        if (m_completed != eof) {
            m_completed = eof;
            Q_EMIT completedChanged(eof);
        }
        updatePlaying();
    } else if (name == QLatin1String("time-pos")) {
        // time-pos in seconds becomes µs, e.g. 12.3456789 gives 12345679.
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
        // Width and sample rate both feed the first-frame check; an unset value becomes nullopt.
        m_videoWidth = toInt(value);
        checkFirstFrame();
    } else if (name == QLatin1String("audio-params/samplerate")) {
        m_sampleRate = toInt(value);
        checkFirstFrame();
    } else if (name == QLatin1String("track-list")) {
        if (!m_sourcesClosed)
            m_tracks.update(value);
    } else if (name == QLatin1String("sub-text")) {
        const QString text = value.isValid() ? value.toString() : QString();
        if (text != m_subtitleText) {
            m_subtitleText = text;
            Q_EMIT subtitleTextChanged();
        }
        // Passed on with every sub-text change, even an unchanged text, with the position (0
        // before the first).
        m_tracks.subtitleTextShown(value, m_position.value_or(0));
    } else if (name == QLatin1String("metadata")) {
        readStreamTitle();
    }
}

void PlayerController::onFileEvent(const QString &event)
{

    // Both events tell the tracker a stream started. Only file-loaded sets m_fileLoaded, which
    // updatePlaying needs.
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
    m_probe.playingChanged(playing);
    Q_EMIT playingChanged(playing);
}

void PlayerController::handlePosition(qint64 us)
{
    // A backward step of more than 2 s is logged. e.g. 125500000 then 120000000 is 5500 ms back,
    // shown as 5.5, from 125 to 120.
    if (m_lastPositionUs && *m_lastPositionUs - us > 2000000) {
        const qint64 backMs = (*m_lastPositionUs - us) / 1000;
        appendLog(QStringLiteral("SPRUNG zurueck um %1s (von %2s auf %3s) — niemand hat gesprungen")
                      .arg(logDecimal(double(backMs) / 1000.0))
                      .arg(*m_lastPositionUs / 1000000)
                      .arg(us / 1000000));
    }
    // The last position is updated on every report; positionChanged is emitted only on a change.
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

void PlayerController::onSoftwareHevcRefused()
{
    // stop throws once the engine is gone, and that is swallowed. The refusal is still reported
    // unless the sources are closed.
    try {
        stop();
    } catch (...) {
    }
    if (!m_sourcesClosed)
        Q_EMIT errorOccurred(QStringLiteral("HEVC_OHNE_GPU"));
}

// ---------------------------------------------------------------------------------------
// Tracks

void PlayerController::selectAudioTrack(const QString &id)
{
    requireEngine();
    // Unknown ids are ignored: aid is set only for an existing audio track.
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
    // nullopt turns subtitles off.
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
        // A failed read counts as no title.
        title = readProperty(QStringLiteral("metadata/by-key/icy-title"));
    } catch (...) {
    }
    // Only a change is emitted; a title that disappears emits an empty string.
    if (title == m_lastStreamTitle)
        return;
    m_lastStreamTitle = title;
    Q_EMIT streamTitleChanged(title.value_or(QString()));
}

// ---------------------------------------------------------------------------------------
// Decoder paths and frame-load learning

void PlayerController::learnFrameLoad(std::optional<double> fps, std::optional<int> width, std::optional<int> height,
                                      std::optional<qint64> dropCount)
{
    // Combines the caller's frame figures with the probe's cache seconds and its cached
    // hwdec-current.
    m_frameLoad.learn(fps, width, height, dropCount, m_probe.cacheSeconds(), m_probe.cached(QStringLiteral("hwdec-current")));
}

// ---------------------------------------------------------------------------------------
// Stream details

std::optional<VideoInfo> PlayerController::readVideoInfo() const
{
    requireEngine();
    // Only the libmpv engine is asked; other engines give nullopt.
    if (!m_engine->isLibmpv())
        return std::nullopt;
    VideoInfo info;
    info.width = int(propertyInt(readProperty(QStringLiteral("video-params/w"))).value_or(0));
    info.height = int(propertyInt(readProperty(QStringLiteral("video-params/h"))).value_or(0));
    // No height means no info, while a width of 0 is still returned. The bitrate is divided by
    // 1000 and rounded.
    if (info.height < 1)
        return std::nullopt;
    info.kbps = int(std::lround(propertyDouble(readProperty(QStringLiteral("video-bitrate"))).value_or(0.0) / 1000.0));
    // estimated-vf-fps first, container-fps as the fallback, 0 when neither is there.
    auto fps = propertyDouble(readProperty(QStringLiteral("estimated-vf-fps")));
    if (!fps)
        fps = propertyDouble(readProperty(QStringLiteral("container-fps")));
    info.fps = fps.value_or(0.0);
    return info;
}

std::optional<bool> PlayerController::isInterlaced() const
{
    requireEngine();
    if (!m_engine->isLibmpv())
        return std::nullopt;
    const auto v = readProperty(QStringLiteral("video-frame-info/interlaced"));
    // Anything other than yes, true, no or false, including an absent value, gives nullopt.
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
        // The probe's cached value is preferred; the engine is read only when the probe has none.
        auto v = m_probe.cached(key);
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
    // Without a known format, the answer for 10-bit HEVC is used.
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
    // Only a known lack of a hardware decoder together with more than 2500000 pixels counts. e.g.
    // 1920×1080 = 2073600 gives false, 2560×1440 = 3686400 gives true.
    return hw.has_value() && !*hw && info->width > 0 && info->height > 0
        && qint64(info->width) * info->height > 2500000;
}

std::unique_ptr<PlayerController> multiviewSlotController(const PlayerEnvironment &environment, bool isLive, bool small)
{
    PlayerOptions o;
    o.isLive = isLive;
    // A slot controller takes the safe-path setting of its kind. Small slots ask for 640×360,
    // others for 1280×720.
    o.safePicturePath = isLive ? environment.settings().safeLive() : environment.settings().safeFilm();
    o.width = small ? 640 : 1280;
    o.height = small ? 360 : 720;
    return std::make_unique<PlayerController>(o, environment);
}
