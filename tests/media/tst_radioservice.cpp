// The station check against loopback stream servers that answer, stall or refuse, on the
// test clock: the findings, radio.json, the due rule and the delayed automatic check.
#include "core/jsonfile.h"
#include "media/radio/radioservice.h"
#include "media/radio/stationstore.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Response = HttpServerFixture::Response;

struct Profiles : RadioProfiles
{
    QStringList ids;
    QStringList profileIds() const override { return ids; }
};

struct Playback : FilmPlayback
{
    bool active = false;
    bool isPlaybackActive() const override { return active; }
};

// An internet radio stream: ICY headers, then audio bytes in pieces, far longer than a probe
// stays.
Response icyStream()
{
    // The 256 KiB body goes out in 4096-byte slices every 50 ms, which is 64 slices or about 3.2
    // seconds, so the server is still sending when the probe has its answer.
    Response r(200, QByteArray(256 * 1024, '\x55'), "audio/mpeg");
    r.withHeader("icy-name", "Test FM").withHeader("icy-metaint", "16000").inSlices(4096, std::chrono::milliseconds(50));
    return r;
}

// One day in microseconds, the unit of TestClock::nowUs and of the ages given to setCheckTime; 30
// * kDayUs is 2,592,000,000,000.
const qint64 kDayUs = 86400LL * 1000000;

} // namespace

// Each test gets a fresh data folder, test clock, loopback server, station store and service from
// init, and cleanup deletes them again, so no findings file or station list carries over between
// tests.
class TestRadioService : public QObject
{
    Q_OBJECT

    TempDataDir *m_dir = nullptr;
    TestClock *m_clock = nullptr;
    HttpServerFixture *m_server = nullptr;
    StationStore *m_store = nullptr;
    // Unlike the objects created with new, these two members live for the whole test run, so init
    // has to reset their fields for each test.
    Profiles m_profiles;
    Playback m_playback;
    // The service is given the folder, clock, store, profiles and playback, so init builds it
    // after them and cleanup deletes it before them.
    RadioService *m_service = nullptr;

    // Builds a station whose id and name are both id and whose address points at a route of this
    // test's server; every other field keeps its default.
    RadioStation station(const QString &id, const QString &path)
    {
        RadioStation s;
        s.stationuuid = id;
        s.name = id;
        s.url = m_server->url(path).toString();
        return s;
    }

    // Waits for queued writes first, or the read could see an older file or none at all; text that
    // is not a JSON object gives an empty object.
    QJsonObject writtenFindings() const
    {
        waitForPendingFileWrites();
        return QJsonDocument::fromJson(m_dir->read(QString::fromLatin1(RadioService::kFileName))).object();
    }

    // Writes a findings file whose check time lies usBeforeNow in the past and has the service
    // load it; the age is in microseconds but the file holds milliseconds, so 29 days
    // (2,505,600,000,000 us) is subtracted from nowUs and the result is divided by 1000, and a
    // negative age puts the time in the future.
    void setCheckTime(qint64 usBeforeNow)
    {
        m_dir->write(QString::fromLatin1(RadioService::kFileName),
                     QStringLiteral("{\"befund\":{\"geprueftAm\":%1,\"tot\":[],\"dazu\":{},\"weg\":{}}}")
                         .arg((m_clock->nowUs() - usBeforeNow) / 1000)
                         .toUtf8());
        // The load is awaited so that the checkDue or checkLater call that follows sees the
        // written check time.
        awaitFuture(m_service->loadFindings());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = new TempDataDir;
        m_clock = new TestClock;
        m_server = new HttpServerFixture;
        QVERIFY(m_server->start());
        // The four routes cover the probe outcomes: a playing ICY stream, a 404, a connection that
        // never sends a byte, and a 200 with an empty body.
        m_server->addRoute("GET", QStringLiteral("/live"), icyStream());
        m_server->addRoute("GET", QStringLiteral("/gone"), Response(404, "not here"));
        m_server->addRoute("GET", QStringLiteral("/stall"), Response::silence());
        m_server->addRoute("GET", QStringLiteral("/empty"), Response(200, QByteArray(), "audio/mpeg"));
        m_store = new StationStore(m_dir->path());
        // Profiles 1 and 2 exist in every test; stations stored under any other profile id, such
        // as 9 in the check test, are not probed.
        m_profiles.ids = {QStringLiteral("1"), QStringLiteral("2")};
        m_playback.active = false;
        m_service = new RadioService(m_dir->path(), m_clock, *m_store, m_profiles, m_playback);
        // Reads off the log lines written during setup, so that a test's own logTexts() comparison
        // sees only what the test itself caused.
        logTexts();
    }
    void cleanup()
    {
        delete m_service;
        delete m_store;
        delete m_server;
        delete m_clock;
        // Queued file writes of the deleted store and service may still be running, so they are
        // waited for before the folder is removed.
        waitForPendingFileWrites();
        delete m_dir;
    }

    void probeAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("answers");
        QTest::newRow("stream") << "/live" << true;
        QTest::newRow("404") << "/gone" << false;
        // The stall route accepts the request but sends nothing, so only the probe's receive
        // time-out ends it.
        QTest::newRow("no bytes within 6 s") << "/stall" << false;
        QTest::newRow("empty body") << "/empty" << false;
    }
    // Besides the answer, every row checks the request headers: the probe asks for ICY metadata
    // with Icy-MetaData set to 1 and sends a fixed User-Agent, also on the routes that fail.
    void probeAnswers()
    {
        QFETCH(QString, path);
        QFETCH(bool, answers);
        QFuture<bool> probe = m_service->probe(station(QStringLiteral("x"), path));
        // Test time moves only once the server holds the request: on a loaded machine the
        // receive time-out must not fire before the request has even arrived.
        QTRY_COMPARE(m_server->requestCount(path), 1);
        // Handing awaitFuture the test clock lets the stalling row reach its time-out on test time
        // rather than in real seconds.
        QCOMPARE(awaitFuture(probe, m_clock, 500), answers);
        const auto request = m_server->lastRequest();
        QCOMPARE(request.header("Icy-MetaData"), QByteArray("1"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Telvar/1.0"));
    }

    // Two refusals: a loopback port with no listener, and a scheme other than http or https, which
    // must be turned down before any connection is made, as the unchanged request count shows.
    void probeRefusedAndOddAddresses()
    {
        RadioStation s = station(QStringLiteral("x"), QStringLiteral("/live"));
        // unusedPort names a port with no listener, so the connection is refused at once instead
        // of being held open.
        s.url = QStringLiteral("http://127.0.0.1:%1/live").arg(HttpServerFixture::unusedPort());
        QVERIFY(!awaitFuture(m_service->probe(s), m_clock, 500));
        const int before = m_server->requestCount();
        s.url = QStringLiteral("httpfile:///etc/passwd");
        QVERIFY(!awaitFuture(m_service->probe(s), m_clock, 500));
        QCOMPARE(m_server->requestCount(), before);
    }

    // The four entries under profiles 1 and 2 name three distinct stations, because "gone" is
    // stored in both; the check probes "gone" only once, logs 3 stations and 2 silent ones, and
    // leaves both entries of profile 2 in the store.
    void checkMarksSilentStationsOnceAndDeletesNothing()
    {
        awaitFuture(m_store->load());
        m_store->add(QStringLiteral("1"), station(QStringLiteral("live"), QStringLiteral("/live")));
        m_store->add(QStringLiteral("1"), station(QStringLiteral("gone"), QStringLiteral("/gone")));
        m_store->add(QStringLiteral("2"), station(QStringLiteral("stall"), QStringLiteral("/stall")));
        m_store->add(QStringLiteral("2"), station(QStringLiteral("gone"), QStringLiteral("/gone")));
        // A deleted profile's list stays in the file but is not probed.
        m_store->add(QStringLiteral("9"), station(QStringLiteral("old"), QStringLiteral("/gone")));
        waitForPendingFileWrites();
        // The store's writes are finished and their log lines read off, so that the later log
        // comparison holds only the check's summary line.
        logTexts();

        QSignalSpy published(m_service, &RadioService::findingsChanged);
        QFuture<void> check = m_service->checkStations();
        // The stations are probed one after another; test time moves only once the stalling
        // one is held, so on a loaded machine the answering stream is never overtaken by a
        // receive time-out of the test clock.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(QStringLiteral("/stall")), 1, 20000);
        awaitFuture(check, m_clock, 500);
        // Exactly one findingsChanged for the whole check, not one per station.
        QCOMPARE(published.count(), 1);
        // The dead list names each silent station once, "gone" included despite its two entries,
        // and the answering "live" is not in it.
        QCOMPARE(m_service->findings().deadIds, (QStringList{"gone", "stall"}));
        QVERIFY(m_service->isSilent(QStringLiteral("stall")));
        QVERIFY(!m_service->isSilent(QStringLiteral("live")));
        const qint64 checkedAt = m_service->findings().checkTime->toMSecsSinceEpoch();
        // The recorded time must lie within the last second of test time, which shows it is taken
        // from the test clock.
        QVERIFY(checkedAt > m_clock->nowMs() - 1000 && checkedAt <= m_clock->nowMs());
        QCOMPARE(m_server->requestCount(QStringLiteral("/gone")), 1);
        QCOMPARE(logTexts(), QStringList{"RADIO-PFLEGE: 3 eigene Sender geprueft, 2 antworten nicht"});
        QCOMPARE(m_store->stationsOf(QStringLiteral("2")).size(), 2);

        const QJsonObject file = writtenFindings();
        // The file holds the single key "befund"; the compact dump below lists its inner keys
        // alphabetically because QJsonObject keeps its keys sorted, which is not the order in
        // which they are written.
        QCOMPARE(file.keys(), QStringList{"befund"});
        QCOMPARE(QJsonDocument(file).toJson(QJsonDocument::Compact),
                 QStringLiteral("{\"befund\":{\"dazu\":{},\"geprueftAm\":%1,\"tot\":[\"gone\",\"stall\"],\"weg\":{}}}")
                     .arg(checkedAt)
                     .toUtf8());
        // A check that has just finished makes the next one not due.
        QVERIFY(!m_service->checkDue());
    }

    // With an empty store, the check still logs its summary, records a check time and writes a
    // file with an empty dead list.
    void checkOfNoStations()
    {
        awaitFuture(m_service->checkStations(), m_clock);
        QCOMPARE(logTexts(), QStringList{"RADIO-PFLEGE: 0 eigene Sender geprueft, 0 antworten nicht"});
        QVERIFY(m_service->findings().deadIds.isEmpty());
        QVERIFY(m_service->findings().checkTime);
        waitForPendingFileWrites();
        // Comparing the raw bytes shows the order in which the keys are written, geprueftAm, tot,
        // dazu and weg, rather than the sorted order QJsonObject would give.
        QCOMPARE(m_dir->read(QString::fromLatin1(RadioService::kFileName)),
                 QStringLiteral("{\"befund\":{\"geprueftAm\":%1,\"tot\":[],\"dazu\":{},\"weg\":{}}}").arg(m_service->findings().checkTime->toMSecsSinceEpoch()).toUtf8());
    }

    void dueRule_data()
    {
        QTest::addColumn<qint64>("agoUs");
        QTest::addColumn<bool>("due");
        // The rows sit around the 30-day line: exactly 30 days is due, one second less is not, and
        // a check time in the future is never due.
        QTest::newRow("exactly 30 days") << 30 * kDayUs << true;
        QTest::newRow("30 days minus a second") << 30 * kDayUs - 1000000 << false;
        QTest::newRow("29 days") << 29 * kDayUs << false;
        QTest::newRow("in the future") << -kDayUs << false;
        QTest::newRow("a year") << 365 * kDayUs << true;
    }
    void dueRule()
    {
        QFETCH(qint64, agoUs);
        QFETCH(bool, due);
        // A fresh service that has no findings counts as due.
        QVERIFY(m_service->checkDue()); // no check yet
        setCheckTime(agoUs);
        QCOMPARE(m_service->checkDue(), due);
    }

    // Each file here lacks a usable "befund" object or has a wrong type inside it; every one
    // leaves the findings empty and the check due, so a damaged file does not hold back the check.
    void findingsFileThatGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("no befund") << QByteArray("{\"andere\":1}");
        QTest::newRow("null befund") << QByteArray("{\"befund\":null}");
        QTest::newRow("befund is a list") << QByteArray("{\"befund\":[1]}");
        // "tot" given as text rejects the whole findings, although geprueftAm is valid.
        QTest::newRow("wrong type inside") << QByteArray("{\"befund\":{\"geprueftAm\":1000,\"tot\":\"a\"}}");
        QTest::newRow("not JSON") << QByteArray("befund");
        // A list at the top level is refused even though its element holds valid findings.
        QTest::newRow("top level list") << QByteArray("[{\"befund\":{\"geprueftAm\":1000}}]");
    }
    void findingsFileThatGivesNothing()
    {
        QFETCH(QByteArray, file);
        m_dir->write(QString::fromLatin1(RadioService::kFileName), file);
        awaitFuture(m_service->loadFindings());
        QVERIFY(m_service->findings().isEmpty());
        QVERIFY(m_service->checkDue());
    }

    // The number 7 in the dead list is read as the text "7", the counts under "dazu" are kept, and
    // loading emits findingsChanged exactly once.
    void storedFindingsAreRead()
    {
        m_dir->write(QString::fromLatin1(RadioService::kFileName),
                     QByteArray("{\"befund\":{\"geprueftAm\":1772366400000,\"tot\":[\"a\",7],\"dazu\":{\"k\":2},\"weg\":{}}}"));
        QSignalSpy published(m_service, &RadioService::findingsChanged);
        awaitFuture(m_service->loadFindings());
        QCOMPARE(published.count(), 1);
        QCOMPARE(m_service->findings().deadIds, (QStringList{"a", "7"}));
        QCOMPARE(m_service->findings().added.value(QStringLiteral("k")), 2);
    }

    // checkLater first waits kCheckDelayMs of test time, so one millisecond short sends no
    // request; after that it polls playback every kPlaybackPollMs and holds back while a film
    // plays, here for ten poll steps.
    void automaticCheckWaitsTwoMinutesThenForPlayback()
    {
        // A check 31 days ago makes the automatic check due.
        setCheckTime(31 * kDayUs);
        awaitFuture(m_store->load());
        m_store->add(QStringLiteral("1"), station(QStringLiteral("live"), QStringLiteral("/live")));
        waitForPendingFileWrites();
        m_playback.active = true;
        QFuture<void> later = m_service->checkLater();
        m_clock->advance(RadioService::kCheckDelayMs - 1);
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount(), 0);
        m_clock->advance(10 * RadioService::kPlaybackPollMs);
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount(), 0); // a film plays: the check waits
        QVERIFY(!later.isFinished());
        m_playback.active = false;
        // One poll step releases the wait; the probe then runs on real time only, so a loaded
        // machine's slow loopback answer is never overtaken by a probe time-out on test time.
        m_clock->advance(RadioService::kPlaybackPollMs);
        awaitFuture(later);
        QCOMPARE(m_server->requestCount(QStringLiteral("/live")), 1);
        // The answering stream leaves the dead list empty, and the finished check makes the next
        // one not due.
        QVERIFY(m_service->findings().deadIds.isEmpty());
        QVERIFY(!m_service->checkDue());
    }

    // With the last check only 29 days old, checkLater hands back an already finished future and
    // sends no request, even after ten delays of test time.
    void noAutomaticCheckWhenNotDue()
    {
        setCheckTime(29 * kDayUs);
        awaitFuture(m_store->load());
        m_store->add(QStringLiteral("1"), station(QStringLiteral("live"), QStringLiteral("/live")));
        QFuture<void> later = m_service->checkLater();
        QVERIFY(later.isFinished());
        m_clock->advance(10 * RadioService::kCheckDelayMs);
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount(), 0);
    }

    // With an empty folder path, both objects still work in memory: loading and checking succeed
    // and the check records a time, but findingsFile is empty.
    void withoutFolderNothingIsWritten()
    {
        StationStore store{QString()};
        RadioService service(QString(), m_clock, store, m_profiles, m_playback);
        awaitFuture(service.loadFindings());
        awaitFuture(service.checkStations(), m_clock);
        QVERIFY(service.findings().checkTime);
        QVERIFY(service.findingsFile().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRadioService)
#include "tst_radioservice.moc"
