// A station played through the real media engine from a loopback stream server that sends
// ICY titles between its audio bytes, as internet radio does.
#include "core/log.h"
#include "media/radio/radiodirectory.h"
#include "media/radio/radioplayer.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "support/playersupport.h"
#include "support/httpserver.h"
#include "support/icystream.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Response = HttpServerFixture::Response;

class TestRadioPlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_mp3;
    PlayerRegistry m_registry;
    FixedPlaybackSettings m_playback;
    UnchangedAddresses m_addresses;
    HttpServerFixture m_stream;
    HttpServerFixture m_directoryServer;
    std::unique_ptr<RadioDirectory> m_directory;

    PlayerEnvironment env()
    {
        PlayerEnvironment e(m_registry, m_playback, m_addresses);
        e.videoOutput = QStringLiteral("null");
        e.audioOutput = QStringLiteral("null");
        e.refuseSoftwareHevc = false;
        return e;
    }

    RadioStation station(const QString &id, const QString &path)
    {
        RadioStation s;
        s.stationuuid = id;
        s.name = QStringLiteral("Test FM");
        s.url = m_stream.url(path).toString();
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // 30 s of a tone as 64 kbit/s MP3: 8000 bytes a second.
        m_mp3 = icystream::makeMp3(30);
        QVERIFY(m_mp3.size() > 200000);

        QVERIFY(m_stream.start());
        // The first two seconds carry one title, the rest another; sent at twice real time.
        Response live = icystream::icyResponse(m_mp3, [](int block) { return block < 2 ? QByteArray("Artist - First") : QByteArray("Artist - Second"); });
        m_stream.addRoute("GET", QStringLiteral("/live"), live);
        Response plain(200, m_mp3, "audio/mpeg");
        plain.inSlices(8000, std::chrono::milliseconds(250));
        m_stream.addRoute("GET", QStringLiteral("/plain"), plain);
        m_stream.addRoute("GET", QStringLiteral("/gone"), Response(404, "not here"));

        QVERIFY(m_directoryServer.start());
        m_directoryServer.setFallback([](const HttpServerFixture::Request &) { return Response::json("{\"ok\":true}"); });
        m_directory = std::make_unique<RadioDirectory>(QList<QUrl>{m_directoryServer.baseUrl()});
    }

    void playsAndFollowsTheStreamTitle()
    {
        m_directoryServer.clearRequests();
        RadioPlayer player(*m_directory, env(), 40);
        QSignalSpy titles(&player, &RadioPlayer::streamTitleChanged);
        QVERIFY(player.play(station(QStringLiteral("uuid-1"), QStringLiteral("/live"))));
        QVERIFY(player.controller());
        QVERIFY(player.controller()->isLive());
        QTRY_COMPARE_WITH_TIMEOUT(player.streamTitle(), QStringLiteral("Artist - Second"), 20000);
        QVERIFY(!player.hasFailed());
        QVERIFY(titles.count() >= 1);

        const auto request = m_stream.lastRequest();
        QCOMPARE(request.path, QStringLiteral("/live"));
        QCOMPARE(request.header("Icy-MetaData"), QByteArray("1"));
        QVERIFY(request.header("User-Agent").startsWith("Telvar/"));
        // The play is reported to the directory.
        QVERIFY(m_directoryServer.waitForRequests(1));
        QCOMPARE(m_directoryServer.lastRequest().path, QStringLiteral("/json/url/uuid-1"));
        // A radio player never counts as a film playing: the station check does not wait for it.
        QVERIFY(!m_registry.isPlaybackActive());
    }

    void stationWithoutTitles()
    {
        RadioPlayer player(*m_directory, env(), 100);
        QVERIFY(player.play(station(QStringLiteral("uuid-2"), QStringLiteral("/plain"))));
        QTRY_VERIFY_WITH_TIMEOUT(player.controller()->isPlaying(), 20000);
        QTest::qWait(500);
        QVERIFY(player.streamTitle().isEmpty());
        QVERIFY(!player.hasFailed());
    }

    void unreachableStationFails()
    {
        RadioPlayer player(*m_directory, env(), 100);
        QVERIFY(player.play(station(QStringLiteral("uuid-3"), QStringLiteral("/gone"))));
        QTRY_VERIFY_WITH_TIMEOUT(player.hasFailed(), 20000);
    }

    void onlyNetworkAddressesReachThePlayer()
    {
        LogBuffer::takeAll();
        RadioPlayer player(*m_directory, env(), 100);
        RadioStation s = station(QStringLiteral("uuid-4"), QStringLiteral("/live"));
        s.url = QStringLiteral("httpx:///etc/passwd");
        QVERIFY(!player.play(s));
        QVERIFY(player.hasFailed());
        QVERIFY(!player.controller());
        // The next station starts afresh.
        QVERIFY(player.play(station(QStringLiteral("uuid-5"), QStringLiteral("/plain"))));
        QVERIFY(!player.hasFailed());
        QCOMPARE(player.stationId(), QStringLiteral("uuid-5"));
    }
};

QTEST_GUILESS_MAIN(TestRadioPlayer)
#include "tst_radioplayer.moc"
