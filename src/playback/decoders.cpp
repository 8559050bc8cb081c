/*
 * Answers questions about a decoder list: whether a hardware decoder takes a format, the largest
 * picture size over the hardware decoders, which audio formats are present, and one readable line
 * per format. Every query treats an empty list as "nothing known", so the optional answers return
 * none and the lines come back empty. Formats are matched by MIME type against two fixed tables
 * that give each one its display name, and the lines follow the tables' order, with video first.
 */
#include "playback/decoders.h"

#include "l10n/l.h"

#include <algorithm>

namespace {

struct NamedFormat
{
    const char *mimeType;
    const char *name;
};

// The table order is the order of the capability lines. A format missing from these tables gets no
// line, even when the list holds it.
constexpr NamedFormat videoFormats[] = {
    {"video/avc", "H.264"},     {"video/hevc", "HEVC (H.265)"}, {"video/av01", "AV1"},
    {"video/x-vnd.on2.vp9", "VP9"}, {"video/mp4v-es", "MPEG-4"},  {"video/mpeg2", "MPEG-2"},
};

constexpr NamedFormat audioFormats[] = {
    {"audio/aac", "AAC"},
    {"audio/ac3", "AC-3 (Dolby Digital)"},
    {"audio/eac3", "E-AC-3 (Dolby Digital Plus)"},
    {"audio/vnd.dts", "DTS"},
    {"audio/vnd.dts.hd", "DTS-HD"},
    {"audio/truehd", "TrueHD"},
    {"audio/opus", "Opus"},
    {"audio/flac", "FLAC"},
};

} // namespace

std::optional<bool> hasHardwareDecoder(const QList<VideoDecoderInfo> &decoders, const QString &mimeType, bool tenBit)
{
    if (decoders.isEmpty())
        return std::nullopt;
    return std::any_of(decoders.begin(), decoders.end(), [&](const VideoDecoderInfo &d) {
        return d.mimeType == mimeType && d.hardware && (!tenBit || d.tenBit);
    });
}

std::optional<DecoderSize> decoderMaxSize(const QList<VideoDecoderInfo> &decoders)
{
    if (decoders.isEmpty())
        return std::nullopt;
    DecoderSize size;
    for (const VideoDecoderInfo &d : decoders) {
        if (!d.hardware)
            continue;
        // Width and height are maximised separately. For example, decoders of 4096x2160 and
        // 3840x4096 give 4096x4096, a size no single decoder may take.
        size.width = std::max(size.width, d.maxWidth);
        size.height = std::max(size.height, d.maxHeight);
    }
    return size;
}

std::optional<QStringList> audioFormatsFromDecoders(const QList<VideoDecoderInfo> &decoders)
{
    if (decoders.isEmpty())
        return std::nullopt;
    QStringList out;
    for (const VideoDecoderInfo &d : decoders) {
        if (d.mimeType.startsWith(QLatin1String("audio/")) && !out.contains(d.mimeType))
            out << d.mimeType;
    }
    return out;
}

QStringList decoderCapabilityLines(const QList<VideoDecoderInfo> &decoders, const L &texts)
{
    QStringList lines;
    if (decoders.isEmpty())
        return lines;
    for (const auto &[mime, nameText] : videoFormats) {
        const QString name = QString::fromUtf8(nameText);
        bool any = false;
        bool hardware = false;
        int width = 0;
        int height = 0;
        for (const VideoDecoderInfo &d : decoders) {
            // Here a decoder counts as hardware when it is not softwareOnly. A decoder with
            // neither flag set therefore counts here, though hasHardwareDecoder and decoderMaxSize
            // pass it over.
            if (d.mimeType != QLatin1String(mime))
                continue;
            any = true;
            if (d.softwareOnly)
                continue;
            hardware = true;
            width = std::max(width, d.maxWidth);
            height = std::max(height, d.maxHeight);
        }
        // An H.264 software-only entry plus one of 1920x1080 gives "up to 1920×1080". Hardware
        // entries that tell no size give the plain hardware line. Only software-only entries give
        // the software line.
        if (!any)
            lines << texts.decoderNotPresent(name);
        else if (hardware && width >= 1 && height >= 1)
            lines << texts.decoderHardwareUpTo(name, width, height);
        else if (hardware)
            lines << texts.decoderHardware(name);
        else
            lines << texts.decoderSoftwareOnly(name);
    }
    for (const auto &[mime, nameText] : audioFormats) {
        const QString name = QString::fromUtf8(nameText);
        const QLatin1String wanted(mime); // clang 14 cannot capture a structured binding
        // Audio lines ask only whether the format is present; whether it runs in hardware plays no
        // part.
        const bool present = std::any_of(decoders.begin(), decoders.end(),
                                         [&](const VideoDecoderInfo &d) { return d.mimeType == wanted; });
        lines << (present ? texts.decoderPresent(name) : texts.decoderNotPresent(name));
    }
    return lines;
}
