/*
 * Derives a video format from the engine's codec, gamma and pixel format strings: a MIME type, a
 * 10-bit flag and an HDR kind. It also answers hardware-decoder questions from the platform's
 * decoder list.
 */
#include "playback/videoformat.h"

#include "playback/decoderlist.h"

QString VideoFormatInfo::text() const
{
    // Example: HEVC with a 10-bit PQ source gives "video/hevc 10bit PQ".
    QString t = mimeType;
    if (tenBit)
        t += QStringLiteral(" 10bit");
    if (hdrKind)
        t += QLatin1Char(' ') + *hdrKind;
    return t;
}

std::optional<VideoFormatInfo> videoFormatOf(const std::optional<QString> &codec,
                                             const std::optional<QString> &gamma,
                                             const std::optional<QString> &pixelFormat)
{
    if (!codec)
        return std::nullopt;
    // Matching is by lowercase substring, and the order matters: "hevc" is tested before "avc"
    // because "hevc" contains "avc". An unknown codec gives no format at all.
    const QString c = codec->toLower();
    auto any = [&](std::initializer_list<const char *> words) {
        for (const char *w : words)
            if (c.contains(QLatin1String(w)))
                return true;
        return false;
    };
    QString mime;
    if (any({"hevc", "h265", "h.265"}))
        mime = QStringLiteral("video/hevc");
    else if (any({"h264", "h.264", "avc"}))
        mime = QStringLiteral("video/avc");
    else if (any({"av1"}))
        mime = QStringLiteral("video/av01");
    else if (any({"vp9"}))
        mime = QStringLiteral("video/x-vnd.on2.vp9");
    else if (any({"vp8"}))
        mime = QStringLiteral("video/x-vnd.on2.vp8");
    else if (any({"mpeg2", "mpeg-2"}))
        mime = QStringLiteral("video/mpeg2");
    else if (any({"mpeg4", "mpeg-4"}))
        mime = QStringLiteral("video/mp4v-es");
    else
        return std::nullopt;

    const QString pix = pixelFormat.value_or(QString()).toLower();
    const QString gam = gamma.value_or(QString()).toLower();
    VideoFormatInfo info;
    info.mimeType = mime;
    // Any "10" or "12" in the pixel format counts, so "yuv420p10le" gives true. A PQ or HLG gamma
    // also sets the flag, whatever the pixel format says.
    info.tenBit = pix.contains(QLatin1String("10")) || pix.contains(QLatin1String("12"))
        || pix.contains(QLatin1String("p010")) || gam.contains(QLatin1String("pq"))
        || gam.contains(QLatin1String("hlg"));
    // "pq" must match exactly here, while "st2084" or "smpte2084" may appear anywhere in the
    // gamma.
    if (gam == QLatin1String("pq") || gam.contains(QLatin1String("st2084")) || gam.contains(QLatin1String("smpte2084")))
        info.hdrKind = QStringLiteral("PQ");
    else if (gam.contains(QLatin1String("hlg")) || gam.contains(QLatin1String("arib")))
        info.hdrKind = QStringLiteral("HLG");
    return info;
}

QList<VideoDecoderInfo> listVideoDecoders()
{
    return platformDecoderReading().decoders;
}

std::optional<bool> hasHardwareDecoder(const QString &mimeType, bool tenBit)
{
    return hasHardwareDecoder(listVideoDecoders(), mimeType, tenBit);
}

std::optional<bool> probeHardwareDecoders()
{
    // An unknown answer for HEVC makes the whole probe unknown. If HEVC has no hardware decoder,
    // the AVC answer decides, and an unknown AVC answer counts as false.
    const auto hevc = hasHardwareDecoder(QStringLiteral("video/hevc"));
    if (!hevc)
        return std::nullopt;
    if (*hevc)
        return true;
    return hasHardwareDecoder(QStringLiteral("video/avc")).value_or(false);
}

int platformApiLevel()
{
    return 0;
}
