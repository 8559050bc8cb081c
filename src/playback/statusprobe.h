#pragma once
// The status probe of a playing stream: 5 s after playback starts, then every minute for
// three more, then every five minutes it reads the decoder, picture and buffer figures,
// writes them to the log and hands the frame sample to the frame-load learner. Once per
// stream, 30 s in, it reads the frame rate again (the container's first guess is often
// wrong). Where HEVC could only be decoded in software and the platform refuses that, the
// probe says so and the player stops.

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class Clock;
class ClockTimer;
class FrameLoadLearner;
class PlaybackSettingsAccess;
class PlayerRegistry;
class PlayerStream;

class StatusProbe : public QObject
{
    Q_OBJECT
public:
    struct Platform
    {
        bool refuseSoftwareHevc = false;
        QString name; // carried by the refusal's log line
    };

    StatusProbe(const PlayerStream &stream, FrameLoadLearner &frameLoad, const PlaybackSettingsAccess &settings,
                const PlayerRegistry &registry, Clock *clock, Platform platform, QObject *parent = nullptr);

    // The player started or stopped playing: the probe starts over, or its timers stop.
    void playingChanged(bool playing);
    void stop();
    // A new stream: the figures of the last one are forgotten.
    void resetStream();
    // One probe now.
    void run();

    int probeCount() const { return m_probeCount; }
    std::optional<double> cacheSeconds() const { return m_cacheSeconds; }
    // A figure as the last probe read it; none before the first probe of the stream.
    std::optional<QString> cached(const QString &name) const { return m_streamCache.value(name, std::nullopt); }

Q_SIGNALS:
    // The stream is HEVC that this machine decodes only in software, and the platform
    // refuses that.
    void softwareHevcRefused();

private:
    void startProbeTimer(qint64 ms, bool singleShot);
    void onProbeTimer();
    void refreshFrameRate();
    std::optional<QString> cachedFigure(const char *name) const;

    const PlayerStream &m_stream;
    FrameLoadLearner &m_frameLoad;
    const PlaybackSettingsAccess &m_settings;
    const PlayerRegistry &m_registry;
    Clock *m_clock;
    Platform m_platform;

    ClockTimer *m_probeTimer = nullptr;
    enum class Stage { First, Minute, FiveMinutes } m_stage = Stage::First;
    int m_probeCount = 0;
    ClockTimer *m_fpsTimer = nullptr;
    QHash<QString, std::optional<QString>> m_streamCache;
    bool m_fpsRefreshed = false;
    bool m_hevcLocked = false;
    std::optional<double> m_cacheSeconds;
};
