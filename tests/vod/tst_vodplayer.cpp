// The detail page's player: the resume rules on their boundaries, and the real engine on a
// 40 s clip served on loopback, opened on a closed port first so that the host failover
// moves it to the working address, resumed beyond 30 s, with the controls' and the seek
// overlay's timers on the test clock and the point saved when the page closes.

#include "core/futures.h"
#include "core/log.h"
#include "playback/playbacksettings.h"
#include "playback/playerregistry.h"
#include "profiles/profileservices.h"
#include "support/playersupport.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "vod/detailplayer.h"

#include "../playback/testmedia.h"
#include "vodrig.h"

#include <QSignalSpy>
#include <QtTest>

// The ResumeRules cases are plain table checks; each playback case builds its own ModelRig and
// DetailPagePlayer, moves the player's timers by advancing the rig's settings clock, and uses QTRY
// waits to give the real engine wall time.
class TestVodPlayer : public QObject
{
    Q_OBJECT
    TestMedia m_media;

private slots:
    // Rows sit on the 30 s boundary: a stored point of 20 s, or of exactly 30000 ms, starts from
    // the beginning, and only 30001 ms is handed back as the start. A resume of -1 stands for no
    // stored point.
    void startPosition_data()
    {
        QTest::addColumn<qint64>("resume");
        QTest::addColumn<qint64>("start"); // -1: from the beginning
        QTest::newRow("none") << qint64(-1) << qint64(-1);
        QTest::newRow("20 s") << qint64(20000) << qint64(-1);
        QTest::newRow("exactly 30 s") << qint64(30000) << qint64(-1);
        QTest::newRow("30.001 s") << qint64(30001) << qint64(30001);
    }
    void startPosition()
    {
        QFETCH(qint64, resume);
        QFETCH(qint64, start);
        // The -1 sentinel becomes an empty optional, so the none row reaches the rule with nothing
        // stored, and value_or(-1) turns an empty answer back into the column's -1.
        const auto got = ResumeRules::startPosition(resume < 0 ? std::nullopt : std::optional<qint64>(resume));
        QCOMPARE(got.value_or(-1), start);
    }

    // Rows bracket each boundary by a second. 92 % counts as finished, so 23 of 25 min is finished
    // but 2:01 left is not, and 18 of 20 min (90 %) is not finished while 1104000 of 1200000 ms,
    // exactly 92 %, is. For a one-hour film, 8 min left (86.7 %) is unfinished and 7:59 left is
    // finished. A length of 0 is never finished.
    void finished_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("finished");
        QTest::newRow("unknown length") << qint64(5000) << qint64(0) << false;
        QTest::newRow("100 min at 93 min") << qint64(93 * 60000) << qint64(100 * 60000) << true;
        QTest::newRow("100 min with exactly 8 min left") << qint64(92 * 60000) << qint64(100 * 60000) << true; // 92 %
        QTest::newRow("1 h with 8 min left") << qint64(52 * 60000) << qint64(60 * 60000) << false;
        QTest::newRow("1 h with 7:59 left") << qint64(52 * 60000 + 1000) << qint64(60 * 60000) << true;
        QTest::newRow("25 min, 2 min left") << qint64(23 * 60000) << qint64(25 * 60000) << true;
        QTest::newRow("25 min, 2:01 left") << qint64(23 * 60000 - 1000) << qint64(25 * 60000) << false;
        QTest::newRow("20 min, 2 min left") << qint64(18 * 60000) << qint64(20 * 60000) << false;
        QTest::newRow("20 min at 92 %") << qint64(1104000) << qint64(20 * 60000) << true;
    }
    void finished()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, finished);
        QCOMPARE(ResumeRules::isFinished(position, duration), finished);
    }

    void realPlaybackFailsOverAndResumes()
    {
        QVERIFY(m_media.isValid());
        const QString file = m_media.h264Ts(40);
        QVERIFY(!file.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        HttpServerFixture server;
        QVERIFY(server.start());
        const QByteArray clip = f.readAll();
        addClipRoute(server, QStringLiteral("/movie/demo/secret/77.ts"), clip);
        // A loopback port with nothing listening, so every attempt on this address fails.
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(HttpServerFixture::unusedPort());

        ModelRig rig;
        rig.failover.configure({closed, server.baseUrl().toString()}, {});
        // The closed address has been failing for longer than the switch needs.
        rig.failover.reportFailure(closed);
        rig.settings.clock.advance(rig.failover.thresholdMs() + 1000);
        // 31000 of 40000 ms is above the 30 s line of startPosition and, at 77.5 %, far from
        // finished, so the player must seek to it instead of starting at 0.
        rig.profiles->history().saveMovieResume(77, 31000, 40000, QStringLiteral("Clip"), 2020);

        PlayerRegistry registry;
        StorePlaybackSettings playback(*rig.settings.store, &rig.settings.clock);
        UnchangedAddresses addresses;
        PlayerEnvironment env(registry, playback, addresses);
        env.videoOutput = QStringLiteral("null");
        env.audioOutput = QStringLiteral("null");
        Movie movie;
        movie.id = 77;
        movie.name = QStringLiteral("Clip");
        movie.year = 2020;
        // The URL names the closed address; the currentUrl check below shows the player put the
        // working server's base in its place and kept the path.
        movie.url = closed + QStringLiteral("/movie/demo/secret/77.ts");
        auto player = std::make_unique<DetailPagePlayer>(
            DetailPlayerServices{*rig.profiles, *rig.settings.store, &rig.failover, &rig.settings.clock, env}, movie);
        // With autoplay, init alone enters playback mode and full screen, with no startPlayback
        // call.
        player->init(true); // autoplay
        QVERIFY(player->playbackMode());
        QVERIFY(player->fullScreen());
        // Twenty seconds of wall time for the real engine to open the stream through the failover
        // and learn its length.
        QTRY_VERIFY_WITH_TIMEOUT(player->playing() && player->durationMs() > 0, 20000);
        QVERIFY(server.requestCount(QStringLiteral("/movie/demo/secret/77.ts")) >= 1);
        QCOMPARE(player->currentUrl().value_or(QString()), server.baseUrl().toString() + QStringLiteral("/movie/demo/secret/77.ts"));
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() >= 31000, 10000); // resumed, not from 0
        QVERIFY(player->errorText().isEmpty());

        // Controls hide 5 s after the last use while playing; the jump overlay goes after 1.2 s.
        QVERIFY(player->controlsVisible());
        // No events are processed after the advance, so the hide must happen inside the clock's
        // advance; exactly kControlsHideMs is enough.
        rig.settings.clock.advance(DetailPagePlayer::kControlsHideMs);
        QVERIFY(!player->controlsVisible());
        player->jump(-1);
        QVERIFY(!player->seekOverlay().isEmpty());
        rig.settings.clock.advance(DetailPagePlayer::kJumpOverlayMs);
        QVERIFY(player->seekOverlay().isEmpty());
        // The start guard has nothing to rescue once the length is known.
        rig.settings.clock.advance(DetailPagePlayer::kStartGuardMs);
        QVERIFY(player->errorText().isEmpty());

        // Waits until playback is past 30 s again after the jump back, and ends well before the 40
        // s end, so the saved point is one that would be resumed.
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > 30000 && player->positionMs() < 37000, 10000);
        const qint64 at = player->positionMs();
        // Destroying the player saves the point; the history is read right after, with no wait.
        player.reset(); // the page closes
        const auto point = rig.profiles->history().movieResume(77, QStringLiteral("Clip"), 2020);
        QVERIFY(point.has_value());
        // 2 s of slack covers playback moving on between reading at and the save; the stored
        // length must be within 0.5 s of the clip's 40 s.
        QVERIFY2(std::abs(point->pos - at) < 2000, qPrintable(QString::number(point->pos)));
        QVERIFY(std::abs(point->dur - 40000) < 500);
    }

    // A stream that never delivers a picture: after 15 s the guard logs and shows its rescue.
    void startGuardRescuesASilentStream()
    {
        HttpServerFixture server;
        QVERIFY(server.start());
        // This route never gives the player a picture, so the start guard is the only thing that
        // ends the wait.
        server.addRoute("GET", "/movie/demo/secret/5.ts", HttpServerFixture::Response::silence());
        ModelRig rig;
        PlayerServices players;
        PlayerEnvironment env = players.environment();
        env.videoOutput = QStringLiteral("null");
        env.audioOutput = QStringLiteral("null");
        Movie movie;
        movie.id = 5;
        movie.name = QStringLiteral("Silent");
        movie.url = server.url("/movie/demo/secret/5.ts").toString();
        logTexts(); // empties the buffer
        DetailPagePlayer player(DetailPlayerServices{*rig.profiles, *rig.settings.store, nullptr, &rig.settings.clock, env}, movie);
        // Without autoplay the page opens outside playback mode until startPlayback is called.
        player.init(false);
        QVERIFY(!player.playbackMode());
        player.startPlayback();
        // The clock moves only after the server has seen the request, so the stream is already
        // being fetched when the guard's time runs out.
        QVERIFY(server.waitForRequests(1));
        // One millisecond short of kStartGuardMs leaves no error, and the last millisecond brings
        // the rescue text, so the guard fires at exactly its limit.
        rig.settings.clock.advance(DetailPagePlayer::kStartGuardMs - 1);
        QVERIFY(player.errorText().isEmpty());
        rig.settings.clock.advance(1);
        QCOMPARE(player.errorText(), QStringLiteral("This movie cannot be played on this device right now. The error has been noted in the log."));
        QVERIFY(logTexts().contains(QStringLiteral("START-WAECHTER: \"Silent\" steht nach 15s bei null (exohalf=true) — Rettung")));
        // The rescue shows a message but leaves playback mode on; only stopPlayback leaves both
        // playback mode and full screen.
        QVERIFY(player.playbackMode()); // the stream stays open
        player.stopPlayback();
        QVERIFY(!player.playbackMode() && !player.fullScreen());
    }

    // Opening the page starts sync's check once; an autoplay start waits for it, but never
    // longer than 3 s, and the page redraws when the wait ends.
    void startWaitsForTheSyncCheck_data()
    {
        QTest::addColumn<qint64>("answerMs"); // when the check finishes; -1: never
        QTest::addColumn<qint64>("startMs");  // when playback starts
        QTest::newRow("answered after 1 s") << qint64(1000) << qint64(1000);
        QTest::newRow("no answer: 3 s") << qint64(-1) << qint64(DetailPagePlayer::kSyncCheckMs);
    }
    void startWaitsForTheSyncCheck()
    {
        QFETCH(qint64, answerMs);
        QFETCH(qint64, startMs);
        ModelRig rig;
        PlayerServices players;
        PlayerEnvironment env = players.environment();
        env.videoOutput = QStringLiteral("null");
        env.audioOutput = QStringLiteral("null");
        Movie movie;
        movie.id = 6;
        movie.name = QStringLiteral("Elsewhere");
        movie.url = QStringLiteral("http://127.0.0.1:9/movie/demo/secret/6.ts");
        int checks = 0;
        // Stays open until the test finishes it, so the check's future is pending while the clock
        // runs.
        const auto answer = startedPromise<void>();
        DetailPlayerServices services{*rig.profiles, *rig.settings.store, nullptr, &rig.settings.clock, env};
        // Counts every call; the counts of 1 after init and after the start show that the page
        // asks only once.
        services.syncCheck = [&checks, answer] {
            ++checks;
            return answer->future();
        };
        DetailPagePlayer player(services, movie);
        QSignalSpy redraws(&player, &DetailPagePlayer::changed);
        player.init(true); // autoplay
        QCOMPARE(checks, 1);
        // The page reports ready while it still waits for the check, but it is not yet in playback
        // mode.
        QVERIFY(player.ready());
        QVERIFY(!player.playbackMode());
        // Nothing starts up to one millisecond before the start time, even after queued events are
        // handled.
        rig.settings.clock.advance(startMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!player.playbackMode());
        redraws.clear();
        rig.settings.clock.advance(1);
        // The answered row finishes the check at the 1 s mark; the unanswered row relies on the 3
        // s cap alone.
        if (answerMs == startMs)
            answer->finish();
        QTRY_VERIFY(player.playbackMode());
        QVERIFY(redraws.count() >= 1);
        QCOMPARE(checks, 1);
        player.stopPlayback();
        // Finishes the promise left pending by the unanswered row before the player and the
        // promise go out of scope.
        if (!answer->future().isFinished())
            answer->finish();
    }
};

QTEST_GUILESS_MAIN(TestVodPlayer)
#include "tst_vodplayer.moc"
