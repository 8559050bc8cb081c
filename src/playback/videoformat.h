#pragma once
// What a player learns about the picture it shows: the codec as a MIME type, 10-bit and
// HDR kind, and the decoder questions built on the platform's list of video decoders.

#include "playback/decoders.h"

#include <QList>
#include <QString>

#include <optional>

struct VideoFormatInfo
{
    QString mimeType;
    bool tenBit = false;
    std::optional<QString> hdrKind; // "PQ" or "HLG"

    // "video/hevc 10bit PQ"
    QString text() const;
    bool operator==(const VideoFormatInfo &) const = default;
};

std::optional<VideoFormatInfo> videoFormatOf(const std::optional<QString> &codec,
                                             const std::optional<QString> &gamma,
                                             const std::optional<QString> &pixelFormat);

struct VideoInfo
{
    int width = 0;
    int height = 1;
    int kbps = 0;
    double fps = 0.0;
};

// The platform's decoder list, read at the first call (which waits for a reading already
// running on another thread) and kept for the run: empty on Windows; on Linux libmpv's
// software decoders and the hardware decoders of VA-API's render nodes.
QList<VideoDecoderInfo> listVideoDecoders();
// none when the platform lists no decoders; else whether a hardware decoder of that type
// (with tenBit: one for 10-bit profiles) is listed.
std::optional<bool> hasHardwareDecoder(const QString &mimeType, bool tenBit = false);
// The start-up question whether hardware decoders exist (none when unknown).
std::optional<bool> probeHardwareDecoders();
// 0 on desktop platforms: the external-player hand-off stays hidden.
int platformApiLevel();
