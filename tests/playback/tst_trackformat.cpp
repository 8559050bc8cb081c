// Track labels and the video-format rules.

#include "playback/trackinfo.h"
#include "playback/videoformat.h"

#include <QDir>
#include <QTest>

#include <clocale>

class TestTrackFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a track's fields and its expected label; an empty string or a zero count
    // means labels() leaves that field unset.
    void labels_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        // The title already names the language, so it is not repeated; the side layout shows as
        // plain 5.1.
        QTest::newRow("title already contained") << "eac3" << "5.1(side)" << 0 << "ger" << "Deutsch"
                                                 << "Deutsch · E-AC-3 (Dolby Digital Plus) 5.1";
        // With no layout, a count of 2 reads Stereo, and a title that is not a language name
        // follows the codec part.
        QTest::newRow("count instead of layout") << "aac" << "" << 2 << "" << "Kommentar" << "AAC Stereo · Kommentar";
        // With nothing set, the label falls back to Spur and the id.
        QTest::newRow("nothing known") << "" << "" << 0 << "" << "" << "Spur 3";
        // The title is trimmed, and und gives no language part.
        QTest::newRow("title only") << "" << "" << 0 << "und" << " Regie " << "Regie";
        // orig takes the text passed as trackLabel's second argument.
        QTest::newRow("original") << "" << "" << 0 << "orig" << "" << "Original";
        // Unlisted language codes appear as given; unlisted codecs are upper-cased, as in the next
        // row.
        QTest::newRow("unlisted language") << "" << "" << 0 << "xx" << "" << "xx";
        QTest::newRow("unlisted codec") << "h264" << "" << 0 << "" << "" << "H264";
        QTest::newRow("truehd beats ac3") << "truehd" << "7.1" << 0 << "eng" << "" << "English · TrueHD 7.1";
        QTest::newRow("dca") << "dca" << "mono" << 0 << "fre" << "" << "Français · DCA (DTS) Mono";
        QTest::newRow("ac3 6ch") << "ac3" << "" << 6 << "tur" << "" << "Türkçe · AC-3 (Dolby Digital) 5.1";
        // A count of 3 has no channel name, so only the codec shows.
        QTest::newRow("odd count") << "mp3" << "" << 3 << "" << "" << "MP3";
    }
    // Fields are set only for non-empty columns; the id is always 3, which the fallback row
    // expects.
    void labels()
    {
        QFETCH(QString, codec);
        QFETCH(QString, layout);
        QFETCH(int, channels);
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, label);
        TrackDescription t;
        t.id = "3";
        if (!codec.isEmpty())
            t.codec = codec;
        if (!layout.isEmpty())
            t.channels = layout;
        if (channels)
            t.channelCount = channels;
        if (!lang.isEmpty())
            t.language = lang;
        if (!title.isEmpty())
            t.title = title;
        QCOMPARE(trackLabel(t, "Original"), label);
    }

    void formats_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<QString>("pix");
        QTest::addColumn<QString>("text"); // empty: no format
        // A pixel format with 10 or 12 bits adds 10bit, and pq gives PQ.
        QTest::newRow("hevc hdr10") << "hevc" << "pq" << "yuv420p10" << "video/hevc 10bit PQ";
        // smpte2084 is the same transfer as pq; an 8-bit pixel format adds no 10bit tag.
        QTest::newRow("st2084 8-bit") << "hevc" << "smpte2084" << "yuv420p" << "video/hevc PQ";
        QTest::newRow("arib 8-bit") << "h264" << "arib-std-b67" << "yuv420p" << "video/avc HLG";
        // hlg adds 10bit even with an 8-bit pixel format, unlike arib-std-b67 in the row above.
        QTest::newRow("hlg") << "hevc" << "hlg" << "yuv420p" << "video/hevc 10bit HLG";
        QTest::newRow("p010") << "av1" << "bt.1886" << "p010" << "video/av01 10bit";
        QTest::newRow("mpeg-4") << "MPEG-4 part 2" << "" << "" << "video/mp4v-es";
        QTest::newRow("mpeg2") << "mpeg2video" << "" << "" << "video/mpeg2";
        // A 12-bit pixel format is also labelled 10bit.
        QTest::newRow("vp9") << "vp9" << "" << "yuv420p12" << "video/x-vnd.on2.vp9 10bit";
        // An unknown codec gives no format, whatever the transfer.
        QTest::newRow("unknown") << "theora" << "pq" << "" << "";
    }
    // Empty columns become nullopt; each row also checks that a missing codec never yields a
    // format.
    void formats()
    {
        QFETCH(QString, codec);
        QFETCH(QString, gamma);
        QFETCH(QString, pix);
        QFETCH(QString, text);
        const auto f = videoFormatOf(codec, gamma.isEmpty() ? std::nullopt : std::optional<QString>(gamma),
                                     pix.isEmpty() ? std::nullopt : std::optional<QString>(pix));
        QCOMPARE(f ? f->text() : QString(), text);
        QVERIFY(!videoFormatOf(std::nullopt, gamma, pix));
    }

    // The questions answer from this machine's decoder list: libmpv's software decoders, and
    // hardware only where a VA-API render node answers.
    void decodersFromThePlatformList()
    {
        std::setlocale(LC_NUMERIC, "C"); // as the start-up does, for libmpv
        QVERIFY(!listVideoDecoders().isEmpty());
        // Without a render node the hardware answers must be false; with one, the result depends
        // on the machine and is not checked.
        if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty()) {
            QCOMPARE(hasHardwareDecoder("video/hevc", true), std::optional<bool>(false));
            QCOMPARE(probeHardwareDecoders(), std::optional<bool>(false));
        }
        QCOMPARE(platformApiLevel(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTrackFormat)
#include "tst_trackformat.moc"
