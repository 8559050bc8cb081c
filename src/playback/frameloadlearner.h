#pragma once
// The player's picture path and what it learns of the device's frame load. A player on
// the safe picture path copies frames through memory ("copy") unless the direct path has
// proven twice as fast; every status probe's sample of frames drawn and dropped moves the
// learned minimum and the upper limit of the path in use, which the settings keep.

#include "playback/playerenvironment.h"

#include <QString>

#include <optional>

class Clock;
struct PlayerOptions;

struct PixelRateSample
{
    int width = 0;
    int height = 0;
    double fps = 0.0;
    double droppedPerSecond = 0.0;
    std::optional<QString> hwdecCurrent;
};

class FrameLoadLearner
{
public:
    FrameLoadLearner(bool isLive, bool safePicturePath, PlaybackSettingsAccess &settings, Clock *clock);

    // "mediacodec" (direct) or "mediacodec-copy"; decided once per player.
    QString hwdecMode();
    QString decoderPathName(); // "copy" or "direct"
    // The factor a stream opened now is drawn at: the chosen picture size for live TV on the
    // safe picture path, else 1.0.
    double pictureScale();
    // The stream about to open is drawn at pictureScale(); answers it.
    double startStream();
    // The factor the current stream is drawn at.
    double currentScale() const { return m_currentScale; }

    // One sample: the stream's frame rate and size, the engine's count of dropped frames so
    // far, the seconds of stream in the buffer and the decoder in use.
    void learn(std::optional<double> fps, std::optional<int> width, std::optional<int> height,
               std::optional<qint64> dropCount, std::optional<double> cacheSeconds,
               const std::optional<QString> &hwdecCurrent);

    std::optional<PixelRateSample> lastSample() const { return m_lastSample; }
    bool pictureBottleneck() const { return m_pictureBottleneck; }

private:
    bool m_isLive;
    bool m_safePicturePath;
    PlaybackSettingsAccess &m_settings;
    Clock *m_clock;
    std::optional<QString> m_hwdecMode;
    double m_currentScale = 1.0;
    // Kept for the player's whole life, across its streams.
    std::optional<qint64> m_prevDropCount;
    std::optional<qint64> m_prevSampleMs;
    bool m_pictureBottleneck = false;
    std::optional<PixelRateSample> m_lastSample;
};

// "1.0" at full size, else the factor as chosen ("0.75", "0.5").
QString pictureScaleText(double scale);
