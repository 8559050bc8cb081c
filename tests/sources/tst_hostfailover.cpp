// Address failover on the test clock.
#include "core/log.h"
#include "sources/providers/hostfailover.h"
#include "support/testclock.h"

#include <QtTest>

using M = AdressModus;

// Each test builds its own failover on its own TestClock, so time moves only through advance() and
// the thresholds can be hit to the millisecond.
class TestHostFailover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Drains the shared log buffer before each test, so a test that counts log entries sees only
    // the lines its own calls wrote.
    void init() { LogBuffer::takeAll(); }
    void switchesAfterThresholdAndBack();
    void successRestartsTheClock();
    void failureOnOtherAddressChangesNothing();
    void forcedAndSingleAddressesNeverSwitch();
    void offAddressesAreNeverUsed();
    void prefixesAndRewrite();
    void failoverUrlAfterSwitch();
    void configureKeepsAddressInUse();
    void hiddenAddressesStayOutOfTheLog();
};

void TestHostFailover::switchesAfterThresholdAndBack()
{
    TestClock clock;
    HostFailover f(&clock);
    f.configure({"http://a/", " http://b "}, {});
    QCOMPARE(f.currentUrl(), QStringLiteral("http://a"));
    QVERIFY(!f.reportFailure("http://a"));
    // The outage is timed from the first failure. Failures at 0 s and 10 s stay below the
    // threshold, and the one at 20 s switches, giving the "20s" and "3 Fehlschlaege" of the log
    // line.
    clock.advance(10000);
    QVERIFY(!f.reportFailure("http://a"));
    clock.advance(10000);
    QCOMPARE(f.reportFailure("http://a"), std::optional<QString>("http://b"));
    QCOMPARE(f.currentUrl(), QStringLiteral("http://b"));
    const QList<LogEntry> log = LogBuffer::takeAll();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().text, QStringLiteral("ADRESSE gewechselt nach 20s Ausfall (3 Fehlschlaege): http://a → http://b"));

    // Away from the preferred address the threshold is 5 s.
    QVERIFY(!f.reportFailure("http://b"));
    // The clock runs from the failure at 20 s on b, so 4999 ms later is one millisecond short and
    // the next millisecond reaches the 5 s mark.
    clock.advance(4999);
    QVERIFY(!f.reportFailure("http://b"));
    clock.advance(1);
    QCOMPARE(f.reportFailure("http://b"), std::optional<QString>("http://a"));
}

void TestHostFailover::successRestartsTheClock()
{
    TestClock clock;
    HostFailover f(&clock);
    f.configure({"http://a", "http://b"}, {});
    // Failure at 0 s, success at 15 s: the success ends the outage, so the failure at 21 s starts
    // a fresh 20 s window that closes at 41 s.
    f.reportFailure("http://a");
    clock.advance(15000);
    f.reportSuccess("http://a");
    QVERIFY(!f.isFailing());
    clock.advance(6000);
    QVERIFY(!f.reportFailure("http://a"));
    clock.advance(19000);
    QVERIFY(!f.reportFailure("http://a"));
    clock.advance(1000);
    QVERIFY(f.reportFailure("http://a"));
    // A stream URL's success counts for the address it runs on.
    f.reportFailure("http://b");
    f.reportUrlSuccess("http://b/live/u/p/1.ts");
    QVERIFY(!f.isFailing());
}

void TestHostFailover::failureOnOtherAddressChangesNothing()
{
    TestClock clock;
    HostFailover f(&clock);
    f.configure({"http://a", "http://b"}, {});
    QVERIFY(!f.reportFailure("http://b"));
    QVERIFY(!f.isFailing());
    clock.advance(60000);
    QVERIFY(!f.reportFailure("http://b"));
    QCOMPARE(f.currentUrl(), QStringLiteral("http://a"));
}

void TestHostFailover::forcedAndSingleAddressesNeverSwitch()
{
    TestClock clock;
    HostFailover f(&clock);
    // "an" forces the second address on, which makes it current and turns switching off even
    // though the others are on automatic.
    f.configure({"http://a", "http://b", "http://c"}, {M::auto_, M::an});
    QCOMPARE(f.currentUrl(), QStringLiteral("http://b"));
    QVERIFY(!f.canSwitch());
    f.reportFailure("http://b");
    clock.advance(60000);
    QVERIFY(!f.reportFailure("http://b"));
    QCOMPARE(f.currentUrl(), QStringLiteral("http://b"));

    // With one address there is nowhere to go, and the failure is not even counted as an outage.
    f.configure({"http://only"}, {});
    f.reportFailure("http://only");
    clock.advance(60000);
    QVERIFY(!f.reportFailure("http://only"));
    QVERIFY(!f.isFailing());

    f.configure({}, {});
    QCOMPARE(f.currentUrl(), QString());
}

void TestHostFailover::offAddressesAreNeverUsed()
{
    TestClock clock;
    HostFailover f(&clock);
    // The first address is off, so the second is preferred. Failover goes to c after 20 s and back
    // to b after 5 s, stepping over a both times, and nextIndex skips it too.
    f.configure({"http://a", "http://b", "http://c"}, {M::aus});
    QCOMPARE(f.preferredIndex(), 1);
    QCOMPARE(f.currentUrl(), QStringLiteral("http://b"));
    f.reportFailure("http://b");
    clock.advance(20000);
    QCOMPARE(f.reportFailure("http://b"), std::optional<QString>("http://c"));
    f.reportFailure("http://c");
    clock.advance(5000);
    QCOMPARE(f.reportFailure("http://c"), std::optional<QString>("http://b"));
    QCOMPARE(f.nextIndex(2), std::optional<int>(1));
}

void TestHostFailover::prefixesAndRewrite()
{
    TestClock clock;
    HostFailover f(&clock);
    f.configure({"http://h", "http://h/x", "http://b"}, {});
    QCOMPARE(f.knownPrefixOf("http://h/xy/1.ts"), QStringLiteral("http://h"));
    QCOMPARE(f.knownPrefixOf("http://h/x/1.ts"), QStringLiteral("http://h/x"));
    QCOMPARE(f.knownPrefixOf("http://h"), QStringLiteral("http://h"));
    QCOMPARE(f.knownPrefixOf("http://hz/1.ts"), QString());
    QCOMPARE(f.rewrite("http://other/1.ts"), QStringLiteral("http://other/1.ts"));
    QCOMPARE(f.rewrite("http://h/xy/1.ts"), QStringLiteral("http://h/xy/1.ts"));

    // With both h addresses off, b is current, and a URL on a known but unused address has its
    // prefix replaced.
    f.configure({"http://h", "http://h/x", "http://b"}, {M::aus, M::aus});
    QCOMPARE(f.currentUrl(), QStringLiteral("http://b"));
    QCOMPARE(f.rewrite("http://h/xy/1.ts"), QStringLiteral("http://b/xy/1.ts"));
}

void TestHostFailover::failoverUrlAfterSwitch()
{
    TestClock clock;
    HostFailover f(&clock);
    f.configure({"http://a", "http://b"}, {});
    // failoverUrl reports a failure for the address the URL starts with. Once that reaches the
    // threshold and switches, it returns the URL moved to the new address.
    QVERIFY(!f.failoverUrl("http://a/live/u/p/1.ts")); // counts the first failure
    clock.advance(20000);
    QCOMPARE(f.failoverUrl("http://a/live/u/p/1.ts"), std::optional<QString>("http://b/live/u/p/1.ts"));
    // A URL built before the switch moves over without counting a failure.
    QCOMPARE(f.failoverUrl("http://a/movie/u/p/2.mkv"), std::optional<QString>("http://b/movie/u/p/2.mkv"));
    QVERIFY(!f.isFailing());
    QVERIFY(!f.failoverUrl("http://elsewhere/1.ts"));
}

void TestHostFailover::configureKeepsAddressInUse()
{
    TestClock clock;
    HostFailover f(&clock);
    // After the switch to b and a failure there, configuring the same list again keeps b and drops
    // the pending outage. Turning b off then sends it back to a.
    f.configure({"http://a", "http://b"}, {});
    f.reportFailure("http://a");
    clock.advance(20000);
    f.reportFailure("http://a");
    QCOMPARE(f.currentUrl(), QStringLiteral("http://b"));
    f.reportFailure("http://b");
    f.configure({"http://a", "http://b"}, {});
    QCOMPARE(f.currentUrl(), QStringLiteral("http://b"));
    QVERIFY(!f.isFailing());
    f.configure({"http://a", "http://b"}, {M::auto_, M::aus});
    QCOMPARE(f.currentUrl(), QStringLiteral("http://a"));
}

void TestHostFailover::hiddenAddressesStayOutOfTheLog()
{
    TestClock clock;
    HostFailover f(&clock);
    // The third argument hides the addresses: the log still reports the outage but names none of
    // them. Failures at 0 s and 20 s give "2 Fehlschlaege".
    f.configure({"http://secret-a.example", "http://secret-b.example"}, {}, true);
    f.reportFailure("http://secret-a.example");
    clock.advance(20000);
    QVERIFY(f.reportFailure("http://secret-a.example"));
    const QList<LogEntry> log = LogBuffer::takeAll();
    QCOMPARE(log.size(), 1);
    QVERIFY(log.first().text.startsWith(QStringLiteral("ADRESSE gewechselt nach 20s Ausfall (2 Fehlschlaege): ")));
    QVERIFY(!log.first().text.contains(QStringLiteral("secret")));
}

QTEST_GUILESS_MAIN(TestHostFailover)
#include "tst_hostfailover.moc"
