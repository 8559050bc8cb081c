#pragma once
// PlayerController: the one object through which every picture and sound of Telvar plays.
// Each player surface makes its own, calls init() once, opens one stream after another,
// and disposes it when it leaves. It owns one media engine (libmpv) and adds the IPTV
// engine configuration, the User-Agent and caller headers on every open, refusal in the
// background, the first-picture signal, the jump-back log and the ICY title. It composes
// the parts that watch the stream: the filter for engine errors that turn out harmless
// (EngineErrorFilter), the status probe (StatusProbe), decoder-path and frame-load
// learning (FrameLoadLearner) and the track list (TrackModel).

#include "playback/engineerrorfilter.h"
#include "playback/firstframewatch.h"
#include "playback/frameloadlearner.h"
#include "playback/playerenvironment.h"
#include "playback/playerstream.h"
#include "playback/statusprobe.h"
#include "playback/trackinfo.h"
#include "playback/trackmodel.h"
#include "playback/videoformat.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <stdexcept>

class ClockTimer;
class MediaEngine;
struct MpvCore;

// Raised by every engine operation before init() or after dispose().
class PlayerStateError : public std::logic_error
{
public:
    PlayerStateError() : std::logic_error("PlayerController.init() wurde nicht aufgerufen.") {}
};

// An engine failure: creation, a property write of the set-up, loading a file.
class PlayerEngineError : public std::runtime_error
{
public:
    explicit PlayerEngineError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct PlayerOptions
{
    std::optional<int> width;  // fixed size of the video texture; none: the video's own
    std::optional<int> height;
    bool safePicturePath = false;
    bool observeStreamTitle = false; // follow the ICY title (radio)
    bool isLive = false;
    // Plays local files (the local-video player, the intro); every other player opens
    // network addresses only.
    bool localMedia = false;
};

class PlayerController : public QObject, public PlayerStream
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A player surface creates its controller in C++.")
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(bool buffering READ isBuffering NOTIFY bufferingChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY initializedChanged)
    // Playback position and duration in microseconds (0 while unknown).
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
public:
    using HeaderList = QList<QPair<QString, QString>>;

    PlayerController(const PlayerOptions &options, const PlayerEnvironment &environment, QObject *parent = nullptr);
    ~PlayerController() override;

    const PlayerOptions &options() const { return m_options; }
    const PlayerEnvironment &environment() const { return m_env; }
    bool isLive() const { return m_options.isLive; }
    bool isInitialized() const override { return m_engine != nullptr; }
    bool isLibmpvEngine() const override;
    bool isFileLoaded() const override { return m_fileLoaded; }

    // Creates the engine, applies the configuration, registers with the player registry
    // and subscribes to the engine. Throws PlayerEngineError when the engine refuses.
    void init();
    // Opens a stream; the future completes when the engine has taken the file (at once
    // unless a private address had to be resolved first) and carries a PlayerStateError
    // or PlayerEngineError when that failed.
    QFuture<void> open(const QString &url, bool play = true, std::optional<qint64> startUs = std::nullopt,
                       const HeaderList &headers = {});
    void play();
    void pause();
    void playOrPause();
    void seek(qint64 positionUs);
    void stop();
    void setVolume(double volume);
    void setBufferSeconds(int seconds);
    void setDeinterlace(bool on);
    // Whether the video output renders through a render context that a video item makes
    // (the "libmpv" output); such an output is attached by attachVideoOutput().
    bool needsRenderContext() const;
    // Switches the engine to the video output once the video item's render context exists;
    // a stream that already plays moves onto it.
    void attachVideoOutput();
    // The picture moves to another video item: the engine draws into no output meanwhile, so
    // the stream plays on while the old item's render context is freed.
    void detachVideoOutput();
    std::optional<QString> readProperty(const QString &name) const override;
    bool hasMediaContent() const override;
    void dispose();

    int bufferSeconds();
    static qint64 bufferBytesForSeconds(qint64 seconds);

    // Tracks.
    std::optional<TrackInfo> trackInfo() const { return m_tracks.info(); }
    void selectAudioTrack(const QString &id);
    void selectSubtitle(const std::optional<QString> &id);

    // Decoder paths and frame-load learning.
    QString hwdecMode() { return m_frameLoad.hwdecMode(); }
    QString decoderPathName() { return m_frameLoad.decoderPathName(); }
    // The factor a stream opened now is drawn at: the chosen picture size for live TV on the
    // safe picture path, else 1.0.
    double pictureScale() { return m_frameLoad.pictureScale(); }
    // A frame sample as the status probe takes it, with the buffer it last read.
    void learnFrameLoad(std::optional<double> fps, std::optional<int> width, std::optional<int> height,
                        std::optional<qint64> dropCount);
    std::optional<PixelRateSample> lastPixelRateSample() const { return m_frameLoad.lastSample(); }
    bool pictureBottleneck() const { return m_frameLoad.pictureBottleneck(); }
    std::optional<double> cacheSeconds() const { return m_probe.cacheSeconds(); }

    // Stream details.
    std::optional<VideoInfo> readVideoInfo() const;
    std::optional<bool> isInterlaced() const;
    std::optional<VideoFormatInfo> videoFormat() const;
    std::optional<bool> hasHardwareDecoderForCurrent() const;
    bool exceedsDeviceDecoder() const;
    int probeCount() const { return m_probe.probeCount(); }

    bool isPlaying() const override { return m_playing.value_or(false); }
    bool isBuffering() const override { return m_buffering.value_or(false); }
    qint64 position() const { return m_position.value_or(0); }
    qint64 duration() const { return m_duration.value_or(0); }
    // For the view's own controls: play or pause, and seek to a position in seconds; both
    // do nothing on a player without engine (a screen must not see the state error).
    Q_INVOKABLE void togglePause()
    {
        if (isInitialized())
            playOrPause();
    }
    Q_INVOKABLE void seekToSeconds(double seconds)
    {
        if (isInitialized())
            seek(qint64(seconds * 1e6));
    }
    QString subtitleText() const { return m_subtitleText; }
    FirstFrameWatch *firstFrameWatch() { return &m_firstFrame; }
    // The libmpv core for the video item; null before init, after dispose and for other engines.
    std::shared_ptr<MpvCore> mpvCore() const;

Q_SIGNALS:
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void positionChanged(qint64 positionUs);
    void durationChanged(qint64 durationUs);
    void bufferingChanged(bool buffering);
    void errorOccurred(const QString &text);
    void streamTitleChanged(const QString &title); // a null string: no title
    void trackInfoChanged(const TrackInfo &info);
    void softwareDecodingNotice(const QString &text);
    void subtitleTextChanged();
    void initializedChanged();

private:
    void requireEngine() const;
    void setOrThrow(const QString &name, const QVariant &value);
    void continueOpen(const QString &url, bool play, std::optional<qint64> startUs, const HeaderList &headers);
    QString resolveLocalAddress(const QString &url, bool *ok) const;

    void onPropertyChanged(const QString &name, const QVariant &value);
    void onFileEvent(const QString &event);
    void onSoftwareHevcRefused();
    void updatePlaying();
    void handlePosition(qint64 us);
    void checkFirstFrame();
    void readStreamTitle();

    PlayerOptions m_options;
    PlayerEnvironment m_env;
    std::unique_ptr<MediaEngine> m_engine;
    QList<QMetaObject::Connection> m_subscriptions;
    FirstFrameWatch m_firstFrame;
    bool m_sourcesClosed = false;
    bool m_disposed = false;

    std::optional<int> m_bufferSeconds;

    // Engine state as last reported.
    bool m_fileLoaded = false;
    bool m_paused = true;
    std::optional<bool> m_playing;
    std::optional<bool> m_completed;
    std::optional<qint64> m_position;
    std::optional<qint64> m_duration;
    std::optional<bool> m_buffering;
    std::optional<int> m_videoWidth;
    std::optional<int> m_sampleRate;
    QString m_subtitleText;

    // Jump-back detector.
    std::optional<qint64> m_lastPositionUs;

    // ICY title.
    std::optional<QString> m_lastStreamTitle;

    // The parts; the frame-load learner lives as long as the controller, across its streams.
    EngineErrorFilter m_errors;
    TrackModel m_tracks;
    FrameLoadLearner m_frameLoad;
    StatusProbe m_probe;
};

// A new, not yet initialised controller for a multiview tile or a channel of the
// performance test: 1280 x 720, or 640 x 360 when small.
std::unique_ptr<PlayerController> multiviewSlotController(const PlayerEnvironment &environment, bool isLive,
                                                          bool small = false);

// A number the way the log writes fractional figures: shortest form, ".0" when whole.
QString logDecimal(double value);
