#pragma once
// What the diagnostics read from and act on outside themselves: the UI's image cache, the
// window's frames, the platform's memory map. Each is a small interface that the start-up
// fills with the real thing and a test with its own.

#include <QString>
#include <optional>
#include <QVariantMap>
#include <QtGlobal>

// The image cache of the UI.
class ImageCacheControl
{
public:
    virtual ~ImageCacheControl() = default;
    struct Usage
    {
        int images = 0;     // completed images held
        int pending = 0;    // images still being decoded
        int live = 0;       // images held as in use on screen
        qint64 bytes = 0;   // bytes held
        qint64 maxBytes = 0;
        int maxEntries = 0;
    };
    virtual Usage usage() const = 0;
    virtual void setLimits(qint64 maxBytes, int maxEntries) = 0;
    // Drops completed and pending images; with `dropLive` also the ones in use on screen.
    virtual void clear(bool dropLive) = 0;
};

// One drawn frame, each time in microseconds on one steady clock.
struct FrameTiming
{
    qint64 vsyncStartUs = 0;
    qint64 buildStartUs = 0;
    qint64 buildEndUs = 0;
    qint64 rasterStartUs = 0;
    qint64 rasterEndUs = 0;
};

// Gets every drawn frame. Called on the thread that finished the frame (the render thread
// where the window renders on one), so an implementation must be safe to call from there and
// must not allocate: it runs once per frame.
class FrameSink
{
public:
    virtual ~FrameSink() = default;
    virtual void onFrame(const FrameTiming &timing) = 0;
};

// What the window tells about its display and the frames it wants.
class DisplayFrames
{
public:
    virtual ~DisplayFrames() = default;
    // Refresh rate of the first display in Hz; 0 when none is known.
    virtual double refreshRateHz() const = 0;
    // Frames the window has begun (its animations advanced) and not yet shown.
    virtual int framesWaiting() const = 0;
};

// The platform's view of memory: an empty map where the platform tells nothing.
// Keys: totalPssMb, nativePssMb, graphicsMb, dalvikPssMb, geraeteKlasseMb, availMb, totalMb,
// thresholdMb, lowMemory, screenW, screenH, density, densityDpi, videoViews.
class PlatformMemory
{
public:
    virtual ~PlatformMemory() = default;
    virtual QVariantMap memoryMap() = 0;
};

// A map value that counts only as a whole number (not a fraction, not a text).
std::optional<qint64> wholeValue(const QVariantMap &map, const QString &key);
