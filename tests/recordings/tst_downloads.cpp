// Downloads and live recordings against the loopback server: resume by range, servers that
// ignore or break ranges, HTML answers, redirects, silence, stalls, cancelling, the quota
// given back, and live streams that drop and reconnect.

#include "../playback/testmedia.h"
#include "l10n/l.h"
#include "recordingsrig.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"

#include <algorithm>

#include <QRegularExpression>
#include <QProcess>
#include <QTest>

#include <atomic>

using Response = HttpServerFixture::Response;
using Request = HttpServerFixture::Request;

namespace {
// Each byte depends on its position, so a range placed wrongly shows up as a mismatch. The i / 251
// term shifts the pattern every 251 bytes: i = 0 gives 'a', i = 1 gives 'h', and i = 251 gives
// (1757 + 1) % 26 = 16, i.e. 'q'.
QByteArray bodyOf(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char('a' + (i * 7 + i / 251) % 26);
    return b;
}

// Reads the start offset of an open-ended "bytes=N-" header, e.g. "bytes=1048576-" gives 1048576.
// A missing header or any other form gives -1.
qint64 rangeFrom(const Request &r)
{
    static const QRegularExpression re(QStringLiteral(R"(bytes=(\d+)-)"));
    const auto m = re.match(QString::fromLatin1(r.header("Range")));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Honours ranges; the first `drops` answers are cut after `cut` body bytes.
HttpServerFixture::Handler rangeServer(QByteArray body, int drops, qint64 cut, std::shared_ptr<std::atomic<int>> served)
{
    // The lambda holds its own copies of body, drops and cut. served is shared, so the answer
    // count survives copies of the handler.
    return [=](const Request &r) {
        // n is the number of answers served before this one.
        const int n = (*served)++;
        // A request without a range is served from 0.
        const qint64 from = std::max<qint64>(0, rangeFrom(r));
        // A start at or past the end gets 416, with the total size in the Content-Range.
        if (from >= body.size())
            return Response(416).withHeader("Content-Range", "bytes */" + QByteArray::number(body.size()));
        Response resp(206, body.mid(from), "video/mp4");
        resp.withHeader("Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(body.size() - 1)
                                             + '/' + QByteArray::number(body.size()));
        // The first `drops` answers stop after `cut` body bytes, wherever they started.
        if (n < drops)
            resp.droppedAfter(cut);
        return resp;
    };
}

// Named states give readable QCOMPARE failures. Any value outside the four cases maps to an empty
// string.
QString finalState(RecordingTask *t)
{
    switch (t->status().state) {
    case RecordingState::running: return QStringLiteral("running");
    case RecordingState::done: return QStringLiteral("done");
    case RecordingState::error: return QStringLiteral("error");
    case RecordingState::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}
} // namespace

class DownloadsTest : public QObject
{
    Q_OBJECT
private slots:
    // One server runs for all test functions.
    void initTestCase() { QVERIFY(server.start()); }
    void init()
    {
        // Routes and recorded requests are cleared before each test, so request counts start at
        // zero.
        server.clearRoutes();
        server.clearRequests();
    }

    void resumesFromThePartFile()
    {
        RecordingsRig rig;
        // 3 MiB + 17 bytes = 3145745. If every attempt reaches its cut, the answers end at 1 MiB
        // and 2 MiB, and the third, from 2097152, brings the last 1048593 bytes.
        const QByteArray body = bodyOf(3 * 1024 * 1024 + 17);
        auto served = std::make_shared<std::atomic<int>>(0);
        server.addRoute("GET", "/movie/u/p/7.mkv", rangeServer(body, 2, 1024 * 1024, served));
        const DownloadStart start = awaitFuture(rig.downloads->downloadMovie(QStringLiteral("http://c/p.jpg"), 5400, 12,
                                                                 server.url("/movie/u/p/7.mkv").toString(),
                                                                 QStringLiteral("Film: Teil 1/2?")));
        QVERIFY(start.task);
        // While the task runs, a lookup by the same URL returns it.
        QCOMPARE(rig.downloads->runningVodTask(server.url("/movie/u/p/7.mkv").toString()), start.task);
        QTRY_VERIFY_WITH_TIMEOUT(!start.task->isRunning(), 20000);
        QCOMPARE(finalState(start.task), QStringLiteral("done"));
        // ':', '/' and '?' in the title each become '_', and the extension comes from the URL.
        QCOMPARE(start.task->file(), rig.recordingsFolder() + QStringLiteral("/Film_ Teil 1_2_.mkv"));
        QFile file(start.task->file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        QCOMPARE(rig.files(), QStringList{QStringLiteral("Film_ Teil 1_2_.mkv")}); // no .part left
        const QList<Request> requests = server.requests();
        // The first attempt asks from offset 0 even with nothing on disk yet.
        QCOMPARE(requests.first().header("Range"), QByteArray("bytes=0-"));
        // A loaded machine may let the watchdog end an attempt before its first byte; some later
        // attempt still has to go on from what the .part file holds.
        QVERIFY(std::any_of(requests.begin() + 1, requests.end(), [](const Request &r) { return rangeFrom(r) > 0; }));
        QCOMPARE(requests.first().header("User-Agent"), QByteArray("Telvar/1.19.369"));
    }

    // How a server's answer to a resumed request ends the download.
    void serverAnswers_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("message");
        // "ignore" keeps answering 200 with the whole body. The download still ends done, and the
        // file equals the body, as checked below.
        QTest::newRow("range ignored") << "ignore" << "done" << "";
        QTest::newRow("unknown total") << "star" << "done" << "";
        // "elsewhere" answers a resumed request with a range starting at 0, and the task ends with
        // the five-drops message.
        QTest::newRow("range elsewhere") << "elsewhere" << "error" << "five";
        QTest::newRow("html") << "html" << "error" << "Server lieferte keine Videodatei (HTTP 200, text/html; charset=utf-8)";
        // "complete" answers 416 with a total equal to the 200 KiB the first answer delivered.
        QTest::newRow("416 at the end") << "complete" << "done" << "";
    }
    void serverAnswers()
    {
        QFETCH(QString, behaviour);
        RecordingsRig rig;
        const QByteArray body = bodyOf(600 * 1024);
        // The first answer to every behaviour except html stops after 200 KiB of the 600 KiB.
        const qint64 cut = 200 * 1024;
        auto served = std::make_shared<std::atomic<int>>(0);
        server.addRoute("GET", "/m.mp4", [=](const Request &r) {
            const int n = (*served)++;
            const qint64 from = std::max<qint64>(0, rangeFrom(r));
            // The html behaviour sends the login page on every request, including the first.
            if (behaviour == QLatin1String("html"))
                return Response(200, "<html>login</html>", "text/html; charset=utf-8");
            if (behaviour == QLatin1String("complete") && n > 0)
                return Response(416).withHeader("Content-Range", "bytes */" + QByteArray::number(cut));
            Response resp(200, body, "video/mp4");
            if (n > 0 && behaviour == QLatin1String("star"))
                resp = Response(206, body.mid(from), "video/mp4")
                           .withHeader("Content-Range", "bytes " + QByteArray::number(from) + "-1/*");
            if (n > 0 && behaviour == QLatin1String("elsewhere"))
                resp = Response(206, body, "video/mp4")
                           .withHeader("Content-Range", "bytes 0-" + QByteArray::number(body.size() - 1) + '/'
                                                            + QByteArray::number(body.size()));
            if (n == 0)
                resp.droppedAfter(cut);
            return resp;
        });
        const DownloadStart start = awaitFuture(rig.downloads->downloadMovie({}, {}, {}, server.url("/m.mp4").toString(),
                                                                 QStringLiteral("M")));
        QVERIFY(start.task);
        QTRY_VERIFY_WITH_TIMEOUT(!start.task->isRunning(), 20000);
        QFETCH(QString, state);
        QCOMPARE(finalState(start.task), state);
        QFETCH(QString, message);
        // A data row cannot call L, so "five" is replaced at run time by the localized text.
        if (message == QLatin1String("five"))
            message = L::current()->downloadDroppedFiveTimes();
        QCOMPARE(start.task->message(), message);
        if (behaviour == QLatin1String("ignore")) {
            QFile file(start.task->file());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), body);
        }
        if (behaviour == QLatin1String("elsewhere")) {
            // The part that came first is not overwritten by the wrong range.
            QFile part(start.task->file() + QStringLiteral(".part"));
            QVERIFY(part.open(QIODevice::ReadOnly));
            // The .part still holds exactly the first 200 KiB and no byte of the wrong range.
            QCOMPARE(part.readAll(), body.left(cut));
        }
        if (behaviour == QLatin1String("html"))
            QVERIFY(rig.files().isEmpty());
    }

    void redirects_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("done");
        QTest::newRow("five") << 5 << true;
        QTest::newRow("six") << 6 << false;
    }
    void redirects()
    {
        QFETCH(int, hops);
        RecordingsRig rig;
        // Builds the chain /r0 → /r1 → … → /r<hops>. For five hops that is five redirects before
        // /r5 serves 10 bytes; six hops ends the task in something other than done.
        for (int i = 0; i < hops; ++i)
            server.addRoute("GET", QStringLiteral("/r%1").arg(i),
                            Response::redirect(QStringLiteral("/r%1").arg(i + 1).toLatin1()));
        server.addRoute("GET", QStringLiteral("/r%1").arg(hops), Response(200, "0123456789", "video/mp4"));
        const DownloadStart start = awaitFuture(rig.downloads->downloadMovie({}, {}, {}, server.url("/r0").toString(), QStringLiteral("R")));
        QTRY_VERIFY_WITH_TIMEOUT(!start.task->isRunning(), 20000);
        QFETCH(bool, done);
        QCOMPARE(start.task->status().state == RecordingState::done, done);
    }

    void silentAndStalledServersDoNotHoldTheQueue()
    {
        RecordingsRig rig;
        // One server never answers; the other sends a piece and then nothing.
        server.addRoute("GET", "/silent.mp4", Response::silence());
        const QByteArray body = bodyOf(64 * 1024);
        auto served = std::make_shared<std::atomic<int>>(0);
        server.addRoute("GET", "/stall.mp4", [=](const Request &r) {
            const qint64 from = std::max<qint64>(0, rangeFrom(r));
            Response resp(206, body.mid(from), "video/mp4");
            resp.withHeader("Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(body.size() - 1)
                                                 + '/' + QByteArray::number(body.size()));
            // The first answer sends 1000-byte slices an hour apart, so it stalls after the first
            // slice. Later answers are sent whole from the asked offset.
            if ((*served)++ == 0)
                resp.inSlices(1000, std::chrono::hours(1));
            return resp;
        });
        const DownloadStart silent = awaitFuture(rig.downloads->downloadMovie({}, {}, {}, server.url("/silent.mp4").toString(), QStringLiteral("S")));
        const DownloadStart stalled = awaitFuture(rig.downloads->downloadMovie({}, {}, {}, server.url("/stall.mp4").toString(), QStringLiteral("T")));
        QTRY_VERIFY_WITH_TIMEOUT(!silent.task->isRunning(), 30000);
        // The silent server ends the task with the five-drops message, and no .part is left
        // behind.
        QCOMPARE(silent.task->message(), L::current()->downloadDroppedFiveTimes());
        QVERIFY(!QFile::exists(silent.task->file() + QStringLiteral(".part")));
        QTRY_VERIFY_WITH_TIMEOUT(!stalled.task->isRunning(), 30000);
        QCOMPARE(finalState(stalled.task), QStringLiteral("done"));
        // The stalled download resumes and ends with the full 64 KiB.
        QCOMPARE(QFileInfo(stalled.task->file()).size(), body.size());
    }

    void cancelWhileWaitingGivesTheQuotaBack()
    {
        RecordingsRig rig;
        rig.settings.changeLines([](LineSettings &l) {
            LineMap line = lineOf(QStringLiteral("a"), QStringLiteral("http://h"), QStringLiteral("u"), QStringLiteral("p"));
            // dlmax 2 on the only line, which is also the active one: two downloads fit, and the
            // third reports the quota used up.
            line.set(QStringLiteral("dlmax"), QStringLiteral("2"));
            l.all = {line};
            l.activeId = QStringLiteral("a");
        });
        // 40000 bytes in 1000-byte slices 50 ms apart, so about two seconds of transfer.
        server.addRoute("GET", "/slow.mp4", Response(200, bodyOf(40000), "video/mp4").inSlices(1000, std::chrono::milliseconds(50)));
        server.addRoute("GET", "/next.mp4", Response(200, "x", "video/mp4"));
        RecordingTask *first = awaitFuture(rig.downloads->downloadMovie({}, {}, {}, server.url("/slow.mp4").toString(), QStringLiteral("A"))).task;
        RecordingTask *second = awaitFuture(rig.downloads->downloadMovie({}, {}, {}, server.url("/next.mp4").toString(), QStringLiteral("B"))).task;
        QVERIFY(awaitFuture(rig.downloads->downloadMovie({}, {}, {}, server.url("/next.mp4").toString(), QStringLiteral("C"))).quotaUsedUp);
        second->stopByUser();
        // Waits until at least one request has reached the server, so first is transferring when
        // it is stopped.
        QVERIFY(server.waitForRequests(1));
        first->stopByUser();
        QTRY_VERIFY_WITH_TIMEOUT(!first->isRunning() && !second->isRunning(), 10000);
        QCOMPARE(finalState(first), QStringLiteral("cancelled"));
        QCOMPARE(finalState(second), QStringLiteral("cancelled"));
        QVERIFY(rig.files().isEmpty());
        // The waiting download never sent a request.
        QCOMPARE(server.requestCount("/next.mp4"), 0);
        // The waiting one's count came back, the transferring one's did not.
        QCOMPARE(rig.quota->reserve(5), 1);
    }

    void liveRecordingReconnectsAndAppends()
    {
        TestMedia media;
        // A short H.264 transport stream file. An empty path means none could be made.
        const QString ts = media.h264Ts(3);
        QVERIFY(!ts.isEmpty());
        QFile source(ts);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray stream = source.readAll();
        auto served = std::make_shared<std::atomic<int>>(0);
        server.addRoute("GET", "/live/u/p/5.ts", [=](const Request &) {
            const int n = (*served)++;
            Response resp(200, stream, "video/mp2t");
            // served is shared by both recordings, so the first two answers overall are cut
            // halfway and later answers are whole.
            if (n < 2)
                resp.droppedAfter(stream.size() / 2); // the provider cuts the stream
            return resp;
        });
        RecordingsRig rig;
        logTexts();
        // The end is ten minutes away, so both recordings stop only when the user stops them.
        const QDateTime end = QDateTime::currentDateTime().addSecs(600);
        RecordingTask *first = awaitFuture(rig.downloads->recordLive(server.url("/live/u/p/5.ts").toString(), QStringLiteral("Das Erste - Tagesschau"), end));
        RecordingTask *second = awaitFuture(rig.downloads->recordLive(server.url("/live/u/p/5.ts").toString(), QStringLiteral("Das Erste - Tagesschau"), end));
        QVERIFY(first && second);
        QVERIFY(first->file() != second->file()); // same channel, same minute
        QVERIFY(first->file().endsWith(QLatin1String(".ts")));
        // At least four answers across the two recordings, so each has reconnected after a cut.
        QTRY_VERIFY_WITH_TIMEOUT(*served >= 4, 20000);
        // The first file must reach at least one stream's size from the appended pieces.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(first->file()).size() >= stream.size(), 20000);
        first->stopByUser();
        // Discard is set before the stop, so the second file is removed rather than kept.
        second->setDiscard(true);
        second->stopByUser();
        QTRY_VERIFY_WITH_TIMEOUT(!first->isRunning() && !second->isRunning(), 20000);
        QCOMPARE(finalState(first), QStringLiteral("done"));
        // The bytes counted by the task equal what is on disk.
        QCOMPARE(first->bytes(), QFileInfo(first->file()).size());
        QVERIFY(!QFile::exists(second->file()));
        QVERIFY(logTexts().join(QLatin1Char('\n')).contains(QStringLiteral("AUFNAHME Abschnitt endete:")));
        // What reached the disk is a stream ffprobe reads.
        QProcess probe;
        // Needs ffprobe on the PATH. It prints only the container format name, with no key or
        // section wrapper.
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                               QStringLiteral("format=format_name"), QStringLiteral("-of"),
                                               QStringLiteral("default=nw=1:nk=1"), first->file()});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("mpegts"));
    }

    void liveChannelThatNeverAnswers()
    {
        server.addRoute("GET", "/live/u/p/9.ts", Response(404));
        RecordingsRig rig;
        logTexts();
        RecordingTask *task = awaitFuture(rig.downloads->recordLive(server.url("/live/u/p/9.ts").toString(), QStringLiteral("Kanal - X"),
                                                        QDateTime::currentDateTime().addSecs(600)));
        QTRY_VERIFY_WITH_TIMEOUT(!task->isRunning(), 20000);
        // Against a steady 404 the recording tries exactly five times.
        QCOMPARE(server.requestCount("/live/u/p/9.ts"), 5);
        // The message names the folder of the intended file.
        QCOMPARE(task->message(), L::current()->nothingCouldBeWritten(QFileInfo(task->file()).path()));
        QVERIFY(logTexts().join(QLatin1Char('\n')).contains(QStringLiteral("AUFNAHME OHNE DATEI: ")));
        QVERIFY(!QFile::exists(task->file()));
    }

    void metadataThatCannotBeWrittenStartsNothing()
    {
        server.addRoute("GET", "/live/u/p/3.ts", Response(200, "x", "video/mp2t"));
        RecordingsRig rig;
        // Every write step of recordings_meta.json is cut, whatever the step.
        setWriteFaultHook([](WriteStep, const QString &file) { return file.endsWith(QLatin1String("recordings_meta.json")); });
        RecordingTask *task = awaitFuture(rig.downloads->recordLive(server.url("/live/u/p/3.ts").toString(), QStringLiteral("K - Y"),
                                                        QDateTime::currentDateTime().addSecs(600)));
        setWriteFaultHook({});
        // recordLive yields no task when its metadata cannot be written.
        QVERIFY(!task);
        // One task is still listed, though not running.
        QCOMPARE(rig.downloads->tasks().size(), 1);
        QVERIFY(!rig.downloads->tasks().first()->isRunning());
        // No request reached the stream.
        QCOMPARE(server.requestCount("/live/u/p/3.ts"), 0);
    }

private:
    // Shared by every test function. Routes and requests are reset in init.
    HttpServerFixture server;
};

QTEST_GUILESS_MAIN(DownloadsTest)
#include "tst_downloads.moc"
