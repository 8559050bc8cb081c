#pragma once
// What the machine can decode, as the performance test and the log ask it: one entry per
// decoder with its format, whether it runs in hardware and how large a picture it takes.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class L;

struct VideoDecoderInfo
{
    QString mimeType; // "video/avc", "audio/aac", ...
    bool hardware = false;
    bool softwareOnly = false;
    bool tenBit = false;
    int maxWidth = 0; // 0 when the decoder does not tell
    int maxHeight = 0;

    bool operator==(const VideoDecoderInfo &) const = default;
};

struct DecoderSize
{
    int width = 0;
    int height = 0;

    bool operator==(const DecoderSize &) const = default;
};

// Whether a hardware decoder takes the format (with 10 bit asked: one that also takes 10
// bit); none when the list is empty, which means nothing is known.
std::optional<bool> hasHardwareDecoder(const QList<VideoDecoderInfo> &decoders, const QString &mimeType,
                                       bool tenBit = false);
// The largest width and the largest height over the hardware decoders, each taken on its own;
// (0, 0) without a hardware decoder; none for an empty list.
std::optional<DecoderSize> decoderMaxSize(const QList<VideoDecoderInfo> &decoders);
// The audio formats the list holds, each once, in the order of first appearance; none for an
// empty list.
std::optional<QStringList> audioFormatsFromDecoders(const QList<VideoDecoderInfo> &decoders);
// One line per video format and then one per audio format of the fixed tables, in the
// catalogue's language ("H.264: Hardware, up to 3840×2160", "AAC: present"); empty for an
// empty list.
QStringList decoderCapabilityLines(const QList<VideoDecoderInfo> &decoders, const L &texts);
