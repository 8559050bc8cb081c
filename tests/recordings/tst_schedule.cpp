// Planned recordings: the stored plans, their timers on the test clock, the wall-clock look
// after the machine slept, and what a plan records.

#include "recordings/scheduledrecordings.h"
#include "recordingsrig.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using Response = HttpServerFixture::Response;

class ScheduleTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        // The 300 KiB body goes out in 16 KiB slices 100 ms apart, so one download takes about two
        // seconds of real time and is still running when the test looks at it and when the window
        // ends.
        server.addRoute("GET", "/live/demo/secret/42.ts",
                        Response(200, QByteArray(300 * 1024, 'x'), "video/mp2t").inSlices(16 * 1024, std::chrono::milliseconds(100)));
    }

    // The server is shared by all tests, so its request log is cleared first and requestCount()
    // counts only this test's requests.
    void init() { server.clearRequests(); }

    void planStartStop()
    {
        RecordingsRig rig(true);
        useXtreamLine(rig);
        ScheduledRecordings plans(rig.settings.dir.path(), rig.settings.clock, *rig.settings.store, *rig.downloads);
        plans.load();
        const QDateTime now = rig.settings.clock.now();
        // In schedule() the first time is the window's end and the second is its start, as the
        // other tests bear out. Here the start is 60 s ahead and the end 120 s ahead.
        const ScheduleResult planned = awaitFuture(plans.schedule(QStringLiteral("Das Erste"), now.addSecs(120), now.addSecs(60), 42,
                                                                  server.url("/live/demo/secret/42.ts").toString(),
                                                                  QStringLiteral("Tagesschau")));
        QCOMPARE(planned.outcome, ScheduleOutcome::planned);
        // The plan names the line and the channel, never the access data.
        waitForPendingFileWrites();
        const QByteArray stored = rig.settings.dir.read(QStringLiteral("scheduled_recordings.json"));
        // The active line's password is in the stream URL given to schedule(), but it must not
        // reach the file; the line id and stream id are stored instead.
        QVERIFY(!stored.contains("secret"));
        const QJsonObject entry = QJsonDocument::fromJson(stored).array().first().toObject();
        QCOMPARE(entry.value(QStringLiteral("streamId")).toInt(), 42);
        // "a" is the id that useXtreamLine() gives the active line.
        QCOMPARE(entry.value(QStringLiteral("lineId")).toString(), QStringLiteral("a"));
        QVERIFY(!entry.contains(QStringLiteral("streamUrl")));

        // 60 s on the test clock reaches the start: the plan leaves both the list and the file,
        // and a download task appears.
        rig.settings.clock.advance(60000);
        QTRY_COMPARE(plans.entries().size(), 0);
        QTRY_COMPARE(rig.downloads->tasks().size(), 1);
        RecordingTask *task = rig.downloads->tasks().first();
        QCOMPARE(task->title(), QStringLiteral("Das Erste - Tagesschau"));
        QTRY_VERIFY(server.requestCount("/live/demo/secret/42.ts") >= 1);
        // Data has arrived if either the byte count or the file on disk has grown.
        QTRY_VERIFY(task->bytes() > 0 || QFileInfo(task->file()).size() > 0);
        waitForPendingFileWrites();
        QCOMPARE(QJsonDocument::fromJson(rig.settings.dir.read(QStringLiteral("scheduled_recordings.json"))).array().size(), 0);
        rig.settings.clock.advance(60000); // the end of the window
        // Ending the window stops the task, which then counts as done, not failed, and leaves a
        // non-empty file.
        QTRY_VERIFY_WITH_TIMEOUT(!task->isRunning(), 10000);
        QCOMPARE(task->status().state, RecordingState::done);
        QVERIFY(QFileInfo(task->file()).size() > 0);
    }

    void windowsAlreadyOpenOrOver()
    {
        RecordingsRig rig(true);
        useXtreamLine(rig);
        ScheduledRecordings plans(rig.settings.dir.path(), rig.settings.clock, *rig.settings.store, *rig.downloads);
        plans.load();
        const QDateTime now = rig.settings.clock.now();
        // The start lies 60 s in the past and the end 600 s ahead, so recording starts at once and
        // the result carries the running task.
        const ScheduleResult running = awaitFuture(plans.schedule(QStringLiteral("K"), now.addSecs(600), now.addSecs(-60), 42, {},
                                                                  QStringLiteral("Jetzt")));
        QCOMPARE(running.outcome, ScheduleOutcome::started);
        QVERIFY(running.task && running.task->isRunning());
        const ScheduleResult over = awaitFuture(plans.schedule(QStringLiteral("K"), now.addSecs(-60), now.addSecs(-600), 42, {},
                                                               QStringLiteral("Vorbei")));
        QCOMPARE(over.outcome, ScheduleOutcome::failed); // nothing will be recorded
        running.task->stopByUser();
        QTRY_VERIFY_WITH_TIMEOUT(!running.task->isRunning(), 10000);
    }

    void startsAfterTheMachineSlept()
    {
        RecordingsRig rig(true);
        useXtreamLine(rig);
        ScheduledRecordings plans(rig.settings.dir.path(), rig.settings.clock, *rig.settings.store, *rig.downloads, 1000);
        plans.load();
        const QDateTime now = rig.settings.clock.now();
        // The plan starts in one hour and ends in two.
        awaitFuture(plans.schedule(QStringLiteral("K"), now.addSecs(7200), now.addSecs(3600), 42, {}, QStringLiteral("Später")));
        // The wall clock jumped an hour while timers stood still.
        rig.settings.clock.setWallTimeUs(rig.settings.clock.nowUs() + 3601LL * 1000 * 1000);
        // This small advance gives the plans a turn. Seeing the wall time already 3601 s on, past
        // the start, they start the task although its one-hour timer has not run down.
        rig.settings.clock.advance(1000);
        QTRY_COMPARE(rig.downloads->tasks().size(), 1);
        RecordingTask *task = rig.downloads->tasks().first();
        QVERIFY(task->isRunning());
        // Another hour puts the wall time 7201 s past the first now, beyond the end at 7200 s, so
        // the next tick stops the task.
        rig.settings.clock.setWallTimeUs(rig.settings.clock.nowUs() + 3600LL * 1000 * 1000);
        rig.settings.clock.advance(1000);
        QTRY_VERIFY_WITH_TIMEOUT(!task->isRunning(), 10000);
    }

    void plansSurviveARestart()
    {
        RecordingsRig rig(true);
        useXtreamLine(rig);
        const qint64 now = rig.settings.clock.nowMs();
        // Four raw entries: one whose window is already over, one whose id is a number, and two
        // future ones that carry a stream URL instead of a stream id.
        const QJsonArray stored{
            QJsonObject{{"id", "old"}, {"channelName", "A"}, {"streamId", 1}, {"title", "past"}, {"start", now - 7200000}, {"end", now - 3600000}},
            QJsonObject{{"id", 17}, {"streamId", 1}, {"start", now}, {"end", now + 1000}}, // a mistyped entry
            QJsonObject{{"id", "url"}, {"channelName", "B"}, {"streamId", 0}, {"streamUrl", "http://h/live/u/p/123.ts"},
                        {"start", now + 3600000}, {"end", now + 7200000}},
            QJsonObject{{"id", "m3u"}, {"channelName", "C"}, {"streamId", 0}, {"streamUrl", "http://m3u.example/ch7"},
                        {"title", "Film"}, {"start", now + 3600000}, {"end", now + 7200000}},
        };
        rig.settings.dir.write(QStringLiteral("scheduled_recordings.json"), QJsonDocument(stored).toJson());
        ScheduledRecordings plans(rig.settings.dir.path(), rig.settings.clock, *rig.settings.store, *rig.downloads);
        plans.load();
        QCOMPARE(plans.entries().size(), 2);
        // The entry whose URL ends in a numbered .ts path under /live/ becomes stream id 123 and
        // loses its URL; since it has no title, it gets "Aufnahme".
        const ScheduledRecording &converted = plans.entries().at(0);
        QCOMPARE(converted.streamId, 123);
        QVERIFY(converted.streamUrl.isEmpty());
        QCOMPARE(converted.title, QStringLiteral("Aufnahme"));
        // The URL is rebuilt from the active line's host, user and password, not from the parts of
        // the stored URL.
        QCOMPARE(plans.liveStreamUrl(converted), QStringLiteral("http://127.0.0.1:%1/live/demo/secret/123.ts").arg(server.port()));
        QCOMPARE(plans.liveStreamUrl(plans.entries().at(1)), QStringLiteral("http://m3u.example/ch7"));
        waitForPendingFileWrites();
        const QJsonArray saved = QJsonDocument::fromJson(rig.settings.dir.read(QStringLiteral("scheduled_recordings.json"))).array();
        // Loading also wrote the cleaned list back, without the converted entry's URL.
        QCOMPARE(saved.size(), 2);
        QVERIFY(!saved.at(0).toObject().contains(QStringLiteral("streamUrl")));

        // Removing a plan stops its timer: it never starts.
        plans.remove(QStringLiteral("url"));
        plans.remove(QStringLiteral("m3u"));
        // 3700 s passes both starts at 3600 s; processEvents() lets any timer that is due fire
        // before the check.
        rig.settings.clock.advance(3700000);
        QCoreApplication::processEvents();
        QVERIFY(rig.downloads->tasks().isEmpty());
    }

private:
    void useXtreamLine(RecordingsRig &rig)
    {
        // The line points at the test server, so stream URLs built from it reach the route set up
        // in initTestCase().
        const QString host = server.baseUrl().toString();
        rig.settings.changeLines([&](LineSettings &l) {
            l.all = {lineOf(QStringLiteral("a"), host, QStringLiteral("demo"), QStringLiteral("secret"))};
            l.activeId = QStringLiteral("a");
            l.host = host;
            l.user = QStringLiteral("demo");
            l.password = QStringLiteral("secret");
            l.kind = SourceKind::xtream;
        });
    }

    HttpServerFixture server;
};

QTEST_GUILESS_MAIN(ScheduleTest)
#include "tst_schedule.moc"
