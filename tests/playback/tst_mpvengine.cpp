// The controller on the real libmpv engine, with null audio and video outputs, playing
// media that ffmpeg makes at test time.

#include "testmedia.h"
#include "support/playersupport.h"
#include "support/logtexts.h"
#include "support/httpserver.h"
#include "support/testca.h"
#include "support/testclock.h"

#include "core/log.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>


namespace {

// Whether something listens on the loopback port, read from the kernel's socket table so
// that the check itself does not take the one connection a listening ffmpeg accepts.
bool listensOnLoopback(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && cols[1] == local && cols[3] == "0A")
            return true;
    }
    return false;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestMpvEngine : public QObject
{
    Q_OBJECT

    TestMedia m_media;
    PlayerRegistry m_registry;
    FixedPlaybackSettings m_playback;
    UnchangedAddresses m_addresses;

    PlayerEnvironment env(Clock *clock = nullptr, PlaybackSettingsAccess *settings = nullptr)
    {
        PlayerEnvironment e(m_registry, settings ? *settings : m_playback, m_addresses);
        e.clock = clock;
        e.videoOutput = QStringLiteral("null");
        e.audioOutput = QStringLiteral("null");
        e.refuseSoftwareHevc = false;
        return e;
    }
    std::unique_ptr<PlayerController> local(const PlayerEnvironment &e)
    {
        PlayerOptions o;
        o.localMedia = true;
        auto c = std::make_unique<PlayerController>(o, e);
        c->init();
        return c;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_media.isValid()); }
    void init() { LogBuffer::takeAll(); }

    void playsH264TsToTheEnd()
    {
        const QString file = m_media.h264Ts();
        QVERIFY(!file.isEmpty());
        auto c = local(env());
        QSignalSpy first(c->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        QSignalSpy completed(c.get(), &PlayerController::completedChanged);
        QSignalSpy durations(c.get(), &PlayerController::durationChanged);
        c->open(file).waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(c->isPlaying(), 10000);
        QVERIFY(c->hasMediaContent());
        const auto info = c->readVideoInfo();
        QVERIFY(info);
        QCOMPARE(info->width, 320);
        QCOMPARE(info->height, 240);
        QCOMPARE(c->videoFormat()->text(), QStringLiteral("video/avc"));
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() && completed.last().first().toBool(), 15000);
        QVERIFY(!durations.isEmpty());
        QVERIFY(qAbs(durations.last().first().toLongLong() - 3000000) < 300000);
        QCOMPARE(first.count(), 1);
        QVERIFY(!c->isPlaying());
    }

    void audioOnlyFiresFirstPicture()
    {
        const QString file = m_media.aacOnly();
        QVERIFY(!file.isEmpty());
        auto c = local(env());
        QSignalSpy first(c->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        c->open(file).waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);
        QVERIFY(!c->readVideoInfo());
        QVERIFY(!c->videoFormat());
    }

    void tracksOfAnMkv()
    {
        const QString file = m_media.mkvWithTracks();
        QVERIFY(!file.isEmpty());
        auto c = local(env());
        QSignalSpy infos(c.get(), &PlayerController::trackInfoChanged);
        c->open(file, false).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(c->trackInfo() && c->trackInfo()->subtitleTracks.size() == 3 && c->trackInfo()->selectedAudio, 10000);
        TrackInfo info = *c->trackInfo();
        QCOMPARE(info.audioTracks.size(), 2);
        QCOMPARE(trackLabel(info.audioTracks[0], "Original"), QStringLiteral("Deutsch · AAC Stereo"));
        QCOMPARE(trackLabel(info.audioTracks[1], "Original"), QStringLiteral("English · AAC Mono"));
        QCOMPARE(info.selectedAudio, std::optional<QString>("1"));
        QCOMPARE(trackLabel(info.subtitleTracks[2], "Original"), QStringLiteral("Français"));
        const QStringList lines = logTexts().filter("UNTERTITEL ");
        QVERIFY(!lines.isEmpty());
        // The line is written again as the track list fills in; on a loaded machine the first one
        // may come before the audio track is chosen, the last one names it.
        QVERIFY2(lines.last().startsWith("UNTERTITEL 3 Spuren, Ton=ger: #1 ger „\" subrip"), qPrintable(lines.join('\n')));
        QVERIFY2(lines.last().contains(" · #3 fre „\" subrip"), qPrintable(lines.last()));

        c->selectAudioTrack("2");
        QTRY_COMPARE(c->trackInfo()->selectedAudio, std::optional<QString>("2"));
        c->selectSubtitle(QStringLiteral("3"));
        QTRY_COMPARE(c->trackInfo()->selectedSubtitle, std::optional<QString>("3"));
        c->selectSubtitle(std::nullopt);
        QTRY_COMPARE(c->trackInfo()->selectedSubtitle, std::optional<QString>());
    }

    void hevcHdrFormatAndSoftwareLock()
    {
        const QString file = m_media.hevcMain10Hdr();
        QVERIFY(!file.isEmpty());
        TestClock clock;
        PlayerEnvironment e = env(&clock);
        e.refuseSoftwareHevc = true; // as the Windows build does
        e.platformName = QStringLiteral("linux");
        auto c = local(e);
        QSignalSpy errors(c.get(), &PlayerController::errorOccurred);
        c->open(file).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(c->isPlaying() && c->readVideoInfo(), 10000);
        QTRY_COMPARE(c->videoFormat()->text(), QStringLiteral("video/hevc 10bit PQ"));
        clock.advance(5000);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("HEVC_OHNE_GPU"));
        QCOMPARE(logTexts().filter("HEVC-SOFTWARE gesperrt (linux): hwdec=no codec=").size(), 1);
        QTRY_VERIFY(!c->isPlaying());
    }

    void interlacedIsSeen()
    {
        const QString file = m_media.interlaced1080();
        QVERIFY(!file.isEmpty());
        auto c = local(env());
        c->open(file, false).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(c->isInterlaced().has_value(), 10000);
        QCOMPARE(c->isInterlaced(), std::optional<bool>(true));
        c->setDeinterlace(true);
        QCOMPARE(c->readProperty("deinterlace"), std::optional<QString>("yes"));
    }

    // With hwdec "auto" libmpv tries the hardware decoders first; where none opens it logs
    // "Could not open codec." and decodes in software. A stream opened paused shows its
    // first picture all the same and must not report that as a player error.
    void pausedOpenHidesOvercomeDecoderErrors_data()
    {
        QTest::addColumn<bool>("play");
        QTest::newRow("opened paused") << false;
        QTest::newRow("playing") << true;
    }

    void pausedOpenHidesOvercomeDecoderErrors()
    {
        QFETCH(bool, play);
        const QString file = m_media.h264Ts(30); // still playing when the errors are decided
        QVERIFY(!file.isEmpty());
        static QStringList overcome;
        overcome.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (m.contains(QLatin1String("(nicht fatal, Wiedergabe laeuft)")))
                overcome << m;
        });
        TestClock clock;
        auto c = local(env(&clock));
        QCOMPARE(c->readProperty("hwdec"), std::optional<QString>("auto"));
        QSignalSpy errors(c.get(), &PlayerController::errorOccurred);
        c->open(file, play).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(c->firstFrameWatch()->seen(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(c->readProperty("hwdec-current").has_value(), 10000);
        QCoreApplication::processEvents();
        clock.advance(1200 * 5);
        qInstallMessageHandler(previous);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(c->isPlaying(), play);
        if (overcome.isEmpty())
            QSKIP("this machine's decoders opened without an engine error");
        QVERIFY2(overcome.first().startsWith("vd (nicht fatal"), qPrintable(overcome.first()));
    }

    void unreachableStreamReportsError_data()
    {
        QTest::addColumn<bool>("play");
        QTest::newRow("playing") << true;
        QTest::newRow("opened paused") << false;
    }

    void unreachableStreamReportsError()
    {
        QFETCH(bool, play);
        auto c = std::make_unique<PlayerController>(PlayerOptions{}, env());
        c->init();
        QSignalSpy errors(c.get(), &PlayerController::errorOccurred);
        c->open(QStringLiteral("http://user:geheim@127.0.0.1:1/live/user/geheim/1.ts"), play).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
        for (const auto &e : errors)
            QVERIFY2(!e.first().toString().contains("geheim"), qPrintable(e.first().toString()));
    }

    void streamOverHttpCarriesHeaders()
    {
        const QString file = m_media.h264Ts();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        HttpServerFixture server;
        QVERIFY(server.start());
        server.addRoute("GET", "/live/u/p/1.ts", HttpServerFixture::Response(200, f.readAll(), "video/mp2t"));

        auto c = std::make_unique<PlayerController>(PlayerOptions{}, env());
        c->init();
        QSignalSpy first(c->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        c->open(server.url("/live/u/p/1.ts").toString(), true, std::nullopt, {{"Referer", "http://portal/"}})
            .waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);
        QVERIFY(server.requestCount("/live/u/p/1.ts") >= 1);
        const auto request = server.requests().first();
        QCOMPARE(request.header("User-Agent"), QByteArray("Telvar/1.19.369"));
        QCOMPARE(request.header("Referer"), QByteArray("http://portal/"));

        server.clearRequests();
        c->open(server.url("/live/u/p/1.ts").toString(), true, std::nullopt, {{"User-Agent", "Box/2"}}).waitForFinished();
        QVERIFY(server.waitForRequests(1));
        QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("Box/2"));
    }

    // A live player on the safe picture path draws the chosen picture size: the engine's
    // output frames are half the stream's size.
    void pictureSizeScalesLiveFrames()
    {
        const QString file = m_media.h264Ts();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        HttpServerFixture server;
        QVERIFY(server.start());
        server.addRoute("GET", "/live/u/p/2.ts", HttpServerFixture::Response(200, f.readAll(), "video/mp2t"));
        FixedPlaybackSettings halfSize;
        halfSize.videoScale = 0.5;
        PlayerEnvironment e = env(nullptr, &halfSize);
        PlayerOptions o;
        o.isLive = true;
        o.safePicturePath = true;
        auto c = std::make_unique<PlayerController>(o, e);
        c->init();
        QSignalSpy first(c->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        c->open(server.url("/live/u/p/2.ts").toString()).waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(c->readProperty("video-out-params/w"), std::optional<QString>("160"), 10000);
        QCOMPARE(c->readProperty("video-out-params/h"), std::optional<QString>("120"));
        QCOMPARE(c->readProperty("width"), std::optional<QString>("320")); // the stream itself is untouched
    }

    void playsRtmpListedByProviders()
    {
        // ffmpeg serves the stream over RTMP on loopback, as a provider's media server would.
        const QString file = m_media.h264Ts();
        QVERIFY(!file.isEmpty());
        const quint16 port = freeLoopbackPort();
        const QString address = QStringLiteral("rtmp://127.0.0.1:%1/live/stream").arg(port);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                                                file, "-c", "copy", "-f", "flv", "-listen", "1", address});
        QVERIFY(ffmpeg.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(listensOnLoopback(port), 10000);

        auto c = std::make_unique<PlayerController>(PlayerOptions{}, env());
        c->init();
        QSignalSpy first(c->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        c->open(address).waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 15000);
        c->dispose();
        ffmpeg.kill();
        ffmpeg.waitForFinished();
    }

    void httpsStreamsCheckTheCertificate_data()
    {
        QTest::addColumn<QString>("trust"); // system, unrelated, server
        QTest::addColumn<bool>("plays");
        QTest::newRow("impostor under the system's trust") << "system" << false;
        QTest::newRow("impostor under another authority") << "unrelated" << false;
        QTest::newRow("certificate of a trusted authority") << "server" << true;
    }

    void httpsStreamsCheckTheCertificate()
    {
        QFETCH(QString, trust);
        QFETCH(bool, plays);
        const TestCa &ca = TestCa::primary();
        QVERIFY2(ca.isValid() && TestCa::unrelated().isValid(), qPrintable(ca.errorString()));
        const QString file = m_media.h264Ts();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        HttpServerFixture server;
        QVERIFY(server.startTls(ca));
        server.addRoute("GET", "/live/u/geheim/1.ts", HttpServerFixture::Response(200, f.readAll(), "video/mp2t"));

        PlayerEnvironment e = env();
        QTemporaryDir dir;
        if (trust != QLatin1String("system")) {
            const QString pem = dir.filePath(QStringLiteral("ca.pem"));
            QFile out(pem);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write((trust == QLatin1String("server") ? ca : TestCa::unrelated()).caCertificate().toPem());
            out.close();
            e.tlsCaFile = pem;
        }
        auto c = std::make_unique<PlayerController>(PlayerOptions{}, e);
        c->init();
        QSignalSpy first(c->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        QSignalSpy errors(c.get(), &PlayerController::errorOccurred);
        c->open(server.url("/live/u/geheim/1.ts").toString()).waitForFinished();
        if (plays) {
            QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
        QCOMPARE(first.count(), 0);
        QCOMPARE(server.requestCount("/live/u/geheim/1.ts"), 0); // nothing was sent to the impostor
    }

    void playlistCannotReachLocalFiles()
    {
        const QString file = m_media.h264Ts();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        HttpServerFixture server;
        QVERIFY(server.start());
        server.addRoute("GET", "/seg.ts", HttpServerFixture::Response(200, f.readAll(), "video/mp2t"));
        auto playlist = [](const QString &segment) {
            return QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                  "#EXTINF:3.0,\n%1\n#EXT-X-ENDLIST\n").arg(segment).toUtf8();
        };
        server.addRoute("GET", "/good.m3u8", HttpServerFixture::Response(200, playlist(server.url("/seg.ts").toString()), "application/vnd.apple.mpegurl"));
        server.addRoute("GET", "/evil.m3u8", HttpServerFixture::Response(200, playlist(QUrl::fromLocalFile(file).toString()), "application/vnd.apple.mpegurl"));

        auto good = std::make_unique<PlayerController>(PlayerOptions{}, env());
        good->init();
        QSignalSpy goodFirst(good->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        good->open(server.url("/good.m3u8").toString()).waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(goodFirst.count(), 1, 10000);

        auto evil = std::make_unique<PlayerController>(PlayerOptions{}, env());
        evil->init();
        QSignalSpy evilFirst(evil->firstFrameWatch(), &FirstFrameWatch::firstFrame);
        QSignalSpy errors(evil.get(), &PlayerController::errorOccurred);
        evil->open(server.url("/evil.m3u8").toString()).waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
        QCOMPARE(evilFirst.count(), 0);
    }

    void networkPlayerRefusesFiles()
    {
        const QString file = m_media.h264Ts();
        auto c = std::make_unique<PlayerController>(PlayerOptions{}, env());
        c->init();
        QVERIFY_THROWS_EXCEPTION(PlayerEngineError, c->open(file).waitForFinished());
    }
};

QTEST_GUILESS_MAIN(TestMpvEngine)
#include "tst_mpvengine.moc"
