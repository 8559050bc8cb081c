// The decoder probes and capability lines over decoder lists, the readers of libmpv's and
// VA-API's answers, and the real reading on this machine.

#include "l10n/l.h"
#include "playback/decoderlist.h"
#include "playback/decoders.h"

#include <QDir>
#include <QTest>

#include <clocale>

using Decoders = QList<VideoDecoderInfo>;
using OptionalBool = std::optional<bool>;
using OptionalSize = std::optional<DecoderSize>;
using OptionalFormats = std::optional<QStringList>;
Q_DECLARE_METATYPE(Decoders)
Q_DECLARE_METATYPE(OptionalBool)
Q_DECLARE_METATYPE(OptionalSize)
Q_DECLARE_METATYPE(OptionalFormats)
Q_DECLARE_METATYPE(VaProfileAnswer)

namespace {

VideoDecoderInfo hardware(const char *mime, int width = 0, int height = 0, bool tenBit = false)
{
    return {QLatin1String(mime), true, false, tenBit, width, height};
}

VideoDecoderInfo software(const char *mime)
{
    return {QLatin1String(mime), false, true, false, 0, 0};
}

QVariantMap mpvEntry(const char *codec, const char *driver)
{
    return {{QStringLiteral("codec"), QLatin1String(codec)},
            {QStringLiteral("driver"), QLatin1String(driver)},
            {QStringLiteral("description"), QStringLiteral("-")}};
}

QStringList mimeTypes(const Decoders &decoders)
{
    QStringList out;
    for (const VideoDecoderInfo &d : decoders)
        out << d.mimeType;
    return out;
}

} // namespace

class TestDecoders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As the start-up does: libmpv refuses other numeric locales.
        std::setlocale(LC_NUMERIC, "C");
    }

    void probes_data()
    {
        QTest::addColumn<Decoders>("decoders");
        QTest::addColumn<OptionalBool>("avc");
        QTest::addColumn<OptionalBool>("hevc10");
        QTest::addColumn<OptionalSize>("maxSize");
        QTest::addColumn<OptionalFormats>("audio");
        QTest::newRow("empty list: nothing known")
            << Decoders{} << OptionalBool{} << OptionalBool{} << OptionalSize{} << OptionalFormats{};
        QTest::newRow("software only")
            << Decoders{software("video/avc"), software("audio/aac"), software("audio/eac3"), software("audio/aac")}
            << OptionalBool(false) << OptionalBool(false) << OptionalSize(DecoderSize{0, 0})
            << OptionalFormats(QStringList{"audio/aac", "audio/eac3"});
        QTest::newRow("hevc hardware without 10 bit")
            << Decoders{hardware("video/hevc", 4096, 2304), software("video/avc")} << OptionalBool(false)
            << OptionalBool(false) << OptionalSize(DecoderSize{4096, 2304}) << OptionalFormats(QStringList{});
        QTest::newRow("10 bit on one of two; sizes taken each on its own")
            << Decoders{hardware("video/hevc", 8192, 2160), hardware("video/hevc", 4096, 4320, true),
                        hardware("video/avc", 1920, 1080)}
            << OptionalBool(true) << OptionalBool(true) << OptionalSize(DecoderSize{8192, 4320})
            << OptionalFormats(QStringList{});
    }

    void probes()
    {
        QFETCH(Decoders, decoders);
        QFETCH(OptionalBool, avc);
        QFETCH(OptionalBool, hevc10);
        QFETCH(OptionalSize, maxSize);
        QFETCH(OptionalFormats, audio);
        QCOMPARE(hasHardwareDecoder(decoders, QStringLiteral("video/avc")), avc);
        QCOMPARE(hasHardwareDecoder(decoders, QStringLiteral("video/hevc"), true), hevc10);
        QCOMPARE(decoderMaxSize(decoders), maxSize);
        QCOMPARE(audioFormatsFromDecoders(decoders), audio);
    }

    void capabilityLines()
    {
        const auto en = L::forLocale(QStringLiteral("en"));
        QCOMPARE(decoderCapabilityLines({}, *en), QStringList());
        // A hardware entry without a size, and one that tells only its width, give no size.
        const Decoders decoders{hardware("video/avc", 1920, 1080), hardware("video/avc", 3840, 0), software("video/avc"),
                                hardware("video/hevc"), software("video/x-vnd.on2.vp9"),
                                hardware("video/av01", 0, 4320), software("audio/aac"), software("audio/vnd.dts")};
        QCOMPARE(decoderCapabilityLines(decoders, *en),
                 QStringList({"H.264: Hardware, up to 3840×1080", "HEVC (H.265): Hardware", "AV1: Hardware",
                              "VP9: software only", "MPEG-4: not present", "MPEG-2: not present", "AAC: present",
                              "AC-3 (Dolby Digital): not present", "E-AC-3 (Dolby Digital Plus): not present",
                              "DTS: present", "DTS-HD: not present", "TrueHD: not present", "Opus: not present",
                              "FLAC: not present"}));
        const auto de = L::forLocale(QStringLiteral("de"));
        QCOMPARE(decoderCapabilityLines(decoders, *de).first(), QStringLiteral("H.264: Hardware, bis 3840×1080"));
    }

    void mpvList_data()
    {
        QTest::addColumn<QVariantList>("list");
        QTest::addColumn<QStringList>("mimeTypes");
        QTest::newRow("formats we name") << QVariantList{mpvEntry("h264", "h264"), mpvEntry("hevc", "hevc"),
                                                         mpvEntry("vp9", "libvpx-vp9"), mpvEntry("mpeg2video", "mpeg2video"),
                                                         mpvEntry("mpeg4", "mpeg4"), mpvEntry("av1", "libdav1d")}
                                         << QStringList{"video/avc", "video/hevc", "video/x-vnd.on2.vp9", "video/mpeg2",
                                                        "video/mp4v-es", "video/av01"};
        QTest::newRow("audio, DTS also for DTS-HD")
            << QVariantList{mpvEntry("aac", "aac"), mpvEntry("aac", "aac_fixed"), mpvEntry("dts", "dca"),
                            mpvEntry("truehd", "truehd"), mpvEntry("eac3", "eac3")}
            << QStringList{"audio/aac", "audio/aac", "audio/vnd.dts", "audio/vnd.dts.hd", "audio/truehd", "audio/eac3"};
        QTest::newRow("hardware wrappers and the accelerator-only AV1 left out")
            << QVariantList{mpvEntry("h264", "h264_v4l2m2m"), mpvEntry("hevc", "hevc_qsv"), mpvEntry("h264", "h264_cuvid"),
                            mpvEntry("av1", "av1"), mpvEntry("av1", "libaom-av1")}
            << QStringList{"video/av01"};
        QTest::newRow("unnamed formats and broken entries")
            << QVariantList{mpvEntry("vp8", "libvpx"), QVariant(QStringLiteral("h264")), QVariantMap{}}
            << QStringList{};
    }

    void mpvList()
    {
        QFETCH(QVariantList, list);
        QFETCH(QStringList, mimeTypes);
        const Decoders decoders = decodersFromMpvList(list);
        QCOMPARE(::mimeTypes(decoders), mimeTypes);
        for (const VideoDecoderInfo &d : decoders)
            QVERIFY(d.softwareOnly && !d.hardware);
    }

    void vaProfiles_data()
    {
        QTest::addColumn<VaProfileAnswer>("answer");
        QTest::addColumn<Decoders>("decoders");
        constexpr quint32 yuv420 = 0x1;
        constexpr quint32 yuv420_10 = 0x100;
        constexpr quint32 notTold = 0x80000000u;
        QTest::newRow("H.264 High") << VaProfileAnswer{7, yuv420, 4096, 4096}
                                    << Decoders{hardware("video/avc", 4096, 4096)};
        QTest::newRow("HEVC Main 10 by its profile, size not told")
            << VaProfileAnswer{18, notTold, 0, 0} << Decoders{hardware("video/hevc", 0, 0, true)};
        QTest::newRow("AV1 main takes 10 bit by its profile")
            << VaProfileAnswer{32, yuv420, 8192, 4352} << Decoders{hardware("video/av01", 8192, 4352, true)};
        QTest::newRow("10-bit surfaces on a profile of 8 bit")
            << VaProfileAnswer{19, yuv420 | yuv420_10, 4096, 2304} << Decoders{hardware("video/x-vnd.on2.vp9", 4096, 2304, true)};
        QTest::newRow("VP9 profile 0") << VaProfileAnswer{19, yuv420, 4096, 2304}
                                       << Decoders{hardware("video/x-vnd.on2.vp9", 4096, 2304)};
        QTest::newRow("10 bit not told for an 8-bit profile")
            << VaProfileAnswer{6, notTold, 4096, 4096} << Decoders{hardware("video/avc", 4096, 4096)};
        QTest::newRow("JPEG and VC-1 are not ours") << VaProfileAnswer{12, yuv420, 16384, 16384} << Decoders{};
        QTest::newRow("negative sizes count as not told")
            << VaProfileAnswer{1, yuv420, -1, -1} << Decoders{hardware("video/mpeg2")};
    }

    void vaProfiles()
    {
        QFETCH(VaProfileAnswer, answer);
        QFETCH(Decoders, decoders);
        QCOMPARE(decodersFromVaProfiles({answer}), decoders);
    }

    void vdpauProfiles()
    {
        // HEVC Main 10 with its size, H.264 High, an unsupported AV1 and MPEG-1, which is not ours.
        const QList<VdpauProfileAnswer> answers{
            {101, true, 8192, 8192}, {8, true, 4096, 4096}, {107, false, 8192, 8192}, {0, true, 4096, 4096}};
        QCOMPARE(decodersFromVdpauProfiles(answers),
                 Decoders({hardware("video/hevc", 8192, 8192, true), hardware("video/avc", 4096, 4096)}));
    }

    // This machine's own list: libmpv's software decoders; hardware only where a render node
    // answers.
    void realReading()
    {
        const PlatformDecoderReading r = readPlatformDecoders();
        const QStringList mimes = mimeTypes(r.decoders);
        for (const char *mime : {"video/avc", "video/hevc", "video/mpeg2", "audio/aac", "audio/ac3"})
            QVERIFY2(mimes.contains(QLatin1String(mime)), mime);
        if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty()) {
            QVERIFY(r.notes.contains(QStringLiteral("VA-API: kein Geraet")));
            QCOMPARE(hasHardwareDecoder(r.decoders, QStringLiteral("video/avc")), OptionalBool(false));
            QCOMPARE(decoderMaxSize(r.decoders), OptionalSize(DecoderSize{0, 0}));
        }
    }
};

QTEST_GUILESS_MAIN(TestDecoders)
#include "tst_decoders.moc"
