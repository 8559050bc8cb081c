// The change-signal mailbox against a loopback HTTPS server that serves bk/{id}.json: the
// test writes the file's body, the mailbox polls it on the test clock.

#include "core/log.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/notices/mailbox.h"
#include "support/testca.h"
#include "support/testclock.h"

#include <QJsonDocument>
#include <QMutex>
#include <QtTest>

namespace {

// The id the tests adopt: 32 lowercase hex characters, the only form idsOfTheWrongFormAreIgnored
// lets through, since the uppercase, 31- and 33-character variants are all refused there.
const QString kId = QStringLiteral("0123456789abcdef0123456789abcdef");

// What the route handler answers for bk/{kId}.json; serve() writes it from the test and the
// handler reads it per request, both under the mutex.
struct FileState
{
    QMutex lock;
    // The default body, with all three counters at 1, is only seen if a test adopts the id before
    // calling serve().
    QByteArray body = R"({"f": 1, "c": 1, "s": 1})";
    int status = 200;
};

} // namespace

class MailboxTest : public QObject
{
    Q_OBJECT

    HttpServerFixture m_server;
    // Held by shared_ptr so that initTestCase can copy the pointer into the route handler, which
    // keeps the state alive for as long as the route exists.
    std::shared_ptr<FileState> m_file = std::make_shared<FileState>();

    // Swaps the served body and status under the lock, so the next request the mailbox makes sees
    // exactly this pair.
    void serve(const QByteArray &body, int status = 200)
    {
        QMutexLocker l(&m_file->lock);
        m_file->body = body;
        m_file->status = status;
    }

    // One mailbox per test on its own TestClock, so timers fire only when the test advances the
    // clock; the two counters record how often each callback ran.
    struct Rig
    {
        TestClock clock;
        std::unique_ptr<Mailbox> box;
        int remoteSetupRuns = 0;
        int chatRuns = 0;
        Rig(const HttpServerFixture &server)
        {
            ServerClientConfig c;
            c.appToken = QStringLiteral("token-for-tests");
            c.roots = {TestCa::primary().caCertificate()};
            c.serverHost = QStringLiteral("127.0.0.1");
            // The mailbox points at the server root and trusts only the primary test CA for
            // 127.0.0.1.
            box = std::make_unique<Mailbox>(server.url(QStringLiteral("/")), c, clock);
            // The callbacks capture this and bump the Rig's own counters, which the tests then
            // compare against the expected runs.
            box->setRemoteSetupCallback([this] { ++remoteSetupRuns; });
            box->setChatCallback([this] { ++chatRuns; });
        }
    };

    // Adopts the id and waits for the baseline check.
    void adopt(Rig &rig)
    {
        // Counts requests for the id's file before and after setId: the first check after adopting
        // an id must be exactly one request, and the timer is pending again once it is done.
        const int before = m_server.requestCount(QStringLiteral("/bk/%1.json").arg(kId));
        rig.box->setId(kId);
        QTRY_VERIFY(rig.box->timerPending());
        QCOMPARE(m_server.requestCount(QStringLiteral("/bk/%1.json").arg(kId)), before + 1);
    }

private slots:
    // The route handler captures m_file by copy and reads body and status under the lock for each
    // GET, so a later serve() changes the next answer without touching the route.
    void initTestCase()
    {
        QVERIFY(m_server.startTls(TestCa::primary()));
        m_server.addRoute("GET", QStringLiteral("/bk/%1.json").arg(kId), [file = m_file](const HttpServerFixture::Request &) {
            QMutexLocker l(&file->lock);
            return HttpServerFixture::Response::json(file->body, file->status);
        });
    }

    // Calls logTexts() before each test, so changedCounters compares only the BRIEFKASTEN lines
    // its own check wrote.
    void init() { logTexts(); }

    void changedCounters_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("line");  // empty: no line, no callback
        QTest::addColumn<int>("remoteSetupRuns");
        QTest::addColumn<int>("chatRuns");
        // Counter f drives the remote-setup callback and c the chat callback. In "both move", c
        // goes from 5 to 6.9, which counts as 6, so both change and the log line reads "f,c". In
        // "fraction cut", 2.2 and 2.9 both count as 2, so nothing fires. A missing counter or a
        // null one counts as 0.
        QTest::newRow("f moves") << QByteArray(R"({"f": 3, "c": 5})") << QByteArray(R"({"f": 4, "c": 5})")
                                 << "BRIEFKASTEN: f" << 1 << 0;
        QTest::newRow("both move") << QByteArray(R"({"f": 3, "c": 5})") << QByteArray(R"({"f": 4, "c": 6.9})")
                                   << "BRIEFKASTEN: f,c" << 1 << 1;
        QTest::newRow("counter disappears") << QByteArray(R"({"f": 3, "c": 2})") << QByteArray(R"({"f": 3})")
                                            << "BRIEFKASTEN: c" << 0 << 1;
        QTest::newRow("null is 0") << QByteArray(R"({"f": 0, "c": 0})") << QByteArray(R"({"f": null, "c": 0})")
                                   << QString() << 0 << 0;
        QTest::newRow("fraction cut") << QByteArray(R"({"f": 2.2, "c": 1})") << QByteArray(R"({"f": 2.9, "c": 1})")
                                      << QString() << 0 << 0;
        // A change of s alone is not a counter change: no line and no callback.
        QTest::newRow("only the stamp") << QByteArray(R"({"f": 1, "c": 1, "s": 1})") << QByteArray(R"({"f": 1, "c": 1, "s": 2})")
                                        << QString() << 0 << 0;
        // The last three rows give a second body that is not a usable object, so the check leaves
        // the baseline as it was and fires nothing.
        QTest::newRow("not an object") << QByteArray(R"({"f": 1})") << QByteArray(R"([1, 2])") << QString() << 0 << 0;
        QTest::newRow("counter of the wrong type") << QByteArray(R"({"f": 1})") << QByteArray(R"({"f": "2"})")
                                                   << QString() << 0 << 0;
        QTest::newRow("truncated") << QByteArray(R"({"f": 1})") << QByteArray(R"({"f": 2)") << QString() << 0 << 0;
    }
    // Serves the first body as the baseline, then the second, and runs one explicit check; the
    // expected log line and callback counts come from the row.
    void changedCounters()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, line);
        Rig rig(m_server);
        serve(first);
        adopt(rig);
        // The baseline fires nothing, whatever it holds.
        QCOMPARE(rig.remoteSetupRuns + rig.chatRuns, 0);
        serve(second);
        awaitFuture(rig.box->check());
        // At most one BRIEFKASTEN line is expected, and an empty line in the row means the list
        // must be empty.
        QCOMPARE(logTexts().filter(QStringLiteral("BRIEFKASTEN")), line.isEmpty() ? QStringList() : QStringList{line});
        QTEST(rig.remoteSetupRuns, "remoteSetupRuns");
        QTEST(rig.chatRuns, "chatRuns");
    }

    // A failed check changes nothing: after a 500 the next good answer compares with the
    // last good one.
    void failedCheckKeepsTheBaseline()
    {
        Rig rig(m_server);
        serve(R"({"f": 1, "c": 1})");
        adopt(rig);
        // A 500 with a non-JSON body: the check fails and must leave the baseline f 1, c 1 in
        // place.
        serve("kaputt", 500);
        awaitFuture(rig.box->check());
        serve(R"({"f": 1, "c": 2})");
        awaitFuture(rig.box->check());
        // Compared with the last good answer, only c moved from 1 to 2, so there is one chat
        // callback and no remote-setup callback.
        QCOMPARE(rig.chatRuns, 1);
        QCOMPARE(rig.remoteSetupRuns, 0);
    }

    void idsOfTheWrongFormAreIgnored()
    {
        Rig rig(m_server);
        const int before = m_server.requestCount();
        // Uppercase hex, 31 characters, 33 characters, a number and a 33-character path-like
        // string: setId must refuse each of them.
        for (const QJsonValue &v : {QJsonValue(kId.toUpper()), QJsonValue(kId.left(31)), QJsonValue(kId + u'0'),
                                    QJsonValue(42), QJsonValue(QStringLiteral("../../etc/passwd00000000000000000"))})
            rig.box->setId(v);
        QVERIFY(!rig.box->id());
        QVERIFY(!rig.box->timerPending());
        // With no id adopted, an explicit check must not reach the server at all.
        awaitFuture(rig.box->check());
        QCOMPARE(m_server.requestCount(), before);
    }

    // Every remote-setup poll hands over the same id; that must not reset the baseline.
    void sameIdKeepsTheBaseline()
    {
        Rig rig(m_server);
        serve(R"({"f": 1, "c": 1})");
        adopt(rig);
        serve(R"({"f": 2, "c": 1})");
        const int before = m_server.requestCount();
        // Handing over the id that is already adopted sends no request; the check that follows
        // still compares against the old baseline, so f moving from 1 to 2 fires remote setup
        // once.
        rig.box->setId(kId);
        QCOMPARE(m_server.requestCount(), before);
        awaitFuture(rig.box->check());
        QCOMPARE(rig.remoteSetupRuns, 1);
    }

    // The timer checks every 300 s without chat, and the counters it sees fire callbacks.
    void timerPolls()
    {
        Rig rig(m_server);
        serve(R"({"f": 1, "c": 1})");
        adopt(rig);
        // With no chat activity noted, the mailbox polls at the idle interval.
        QCOMPARE(rig.box->interval(), Mailbox::kIdleIntervalMs);
        serve(R"({"f": 1, "c": 2})");
        const int before = m_server.requestCount();
        // One millisecond short of the idle interval nothing is asked; the last millisecond lets
        // the timer fire a check.
        rig.clock.advance(Mailbox::kIdleIntervalMs - 1);
        QCOMPARE(m_server.requestCount(), before);
        rig.clock.advance(1);
        QTRY_COMPARE(rig.chatRuns, 1);
        // Checked, then armed again: exactly one timer pending.
        QTRY_VERIFY(rig.box->timerPending());
        // After the timer's check the mailbox arms a new timer instead of adding one, so the clock
        // holds exactly one active timer.
        QCOMPARE(rig.clock.activeTimerCount(), 1);
    }

    // The stamp changes while the user typed 30 s ago and the chat opened 5 minutes ago:
    // 15 s for a minute, then 60 s, then 300 s after 3 minutes without input.
    void intervalFollowsChatAndStamp()
    {
        Rig rig(m_server);
        serve(R"({"f": 1, "c": 1, "s": 10})");
        adopt(rig);
        // Chat is noted at t=0 and input at t=270 s; after the further 30 s, the chat was opened
        // 300 s ago and the last input was 30 s ago.
        rig.box->noteChatActivity();
        rig.clock.advance(270'000);
        rig.box->noteUserActivity();
        rig.clock.advance(30'000);
        serve(R"({"f": 1, "c": 1, "s": 11})");
        // The stamp s moves from 10 to 11, which marks a recent change, and that gives the fast
        // interval.
        awaitFuture(rig.box->check());
        QVERIFY(rig.box->recentChange());
        QVERIFY(rig.box->chatActive());
        QCOMPARE(rig.box->interval(), Mailbox::kFastIntervalMs);
        // Wall time is moved 60 s (60'000'000 µs) ahead: the change is no longer recent and input
        // is 90 s old, so the chat interval applies.
        rig.clock.setWallTimeUs(rig.clock.nowUs() + 60'000'000);
        QVERIFY(!rig.box->recentChange());
        QCOMPARE(rig.box->interval(), Mailbox::kChatIntervalMs);
        // Another 90 s makes the input 180 s old, which is 3 minutes without input, so the idle
        // interval applies again.
        rig.clock.setWallTimeUs(rig.clock.nowUs() + 90'000'000);
        QCOMPARE(rig.box->interval(), Mailbox::kIdleIntervalMs);
    }

    // Input that makes the chat active re-arms the running 300 s timer at once.
    void userActivityShortensTheRunningTimer()
    {
        Rig rig(m_server);
        serve(R"({"f": 1, "c": 1})");
        adopt(rig);
        rig.box->noteChatActivity();  // chat opened, but no input known yet
        QCOMPARE(rig.box->interval(), Mailbox::kIdleIntervalMs);
        // Input while the chat is open makes the chat active. The request count below shows that
        // the timer armed at the idle interval was re-armed to the chat interval right away.
        rig.box->noteUserActivity();
        const int before = m_server.requestCount();
        rig.clock.advance(Mailbox::kChatIntervalMs);
        QTRY_COMPARE(m_server.requestCount(), before + 1);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(MailboxTest)
#include "tst_mailbox.moc"
