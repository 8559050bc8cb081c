// The hidden key sequence, the native key channel, the lifecycle watcher, pause and resume,
// and the start route's decisions.
#include "app/lifecycle.h"
#include "app/panickeys.h"
#include "app/startroute.h"
#include "core/log.h"
#include "core/pauseresume.h"
#include "support/testclock.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using K = LogicalKey;
Q_DECLARE_METATYPE(QList<LogicalKey>)
Q_DECLARE_METATYPE(QList<int>)

class TstAppKeys : public QObject
{
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
    void qtKeysOfOrdinaryUse();
    void nativeChannel();
    void pauseResume();
    void statusFetchIsShared();
    void lifecycleWatcher();
    void startRoute_data();
    void startRoute();
    void onboarding();
};

void TstAppKeys::sequence_data()
{
    QTest::addColumn<QList<LogicalKey>>("keys");
    QTest::addColumn<QList<int>>("gapsMs"); // before each key
    QTest::addColumn<bool>("wipes");
    const QList<int> even = {0, 400, 400, 400, 400, 400};
    QTest::newRow("channel down up, page down, three enters")
        << QList<K>{K::channelDown, K::channelUp, K::pageDown, K::enter, K::enter, K::enter} << even << true;
    QTest::newRow("media keys and select keys mixed")
        << QList<K>{K::mediaNext, K::mediaPrevious, K::channelDown, K::select, K::numpadEnter, K::gameButtonA} << even << true;
    QTest::newRow("arrow in between empties the history")
        << QList<K>{K::channelDown, K::channelUp, K::arrowDown, K::channelDown, K::enter, K::enter, K::enter}
        << QList<int>{0, 400, 400, 400, 400, 400, 400} << false;
    QTest::newRow("double press within 150 ms is not recorded")
        << QList<K>{K::channelDown, K::channelUp, K::channelUp, K::channelDown, K::enter, K::enter}
        << QList<int>{0, 400, 100, 400, 400, 400} << false;
    QTest::newRow("spread over 6 s")
        << QList<K>{K::channelDown, K::channelUp, K::channelDown, K::enter, K::enter, K::enter}
        << QList<int>{0, 1200, 1200, 1200, 1200, 1300} << false;
    QTest::newRow("ordinary paging then enter")
        << QList<K>{K::pageDown, K::pageDown, K::pageDown, K::pageUp, K::enter, K::enter, K::enter}
        << QList<int>{0, 400, 400, 400, 400, 400, 400} << false;
    QTest::newRow("enters while paging")
        << QList<K>{K::pageDown, K::enter, K::pageUp, K::enter, K::pageDown, K::enter, K::enter}
        << QList<int>{0, 400, 400, 400, 400, 400, 400} << false;
}

void TstAppKeys::sequence()
{
    QFETCH(QList<LogicalKey>, keys);
    QFETCH(QList<int>, gapsMs);
    QFETCH(bool, wipes);
    TestClock clock;
    PanicKeys p(&clock);
    int wiped = 0;
    p.panicWipe = [&] { ++wiped; };
    bool lastConsumed = false;
    for (int i = 0; i < keys.size(); ++i) {
        clock.advance(gapsMs.at(i));
        lastConsumed = p.onKey(keys.at(i));
        if (i + 1 < keys.size())
            QVERIFY(!lastConsumed);
    }
    QCOMPARE(wiped, wipes ? 1 : 0);
    QCOMPARE(lastConsumed, wipes);
    if (wipes)
        QCOMPARE(p.historySize(), 0);
}

void TstAppKeys::qtKeysOfOrdinaryUse()
{
    TestClock clock;
    PanicKeys p(&clock);
    int wiped = 0;
    p.panicWipe = [&] { ++wiped; };
    auto press = [&](int key, bool repeat = false, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        clock.advance(300);
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
        return p.onHardwareKey(e);
    };
    // Arrow paging, held keys and Enter presses as in a list: never a wipe.
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Down);
        press(Qt::Key_Up);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        press(Qt::Key_Return);
        press(Qt::Key_Return);
    }
    press(Qt::Key_PageDown);
    press(Qt::Key_PageUp, true); // a repeat does not count
    press(Qt::Key_PageDown);
    press(Qt::Key_Return);
    press(Qt::Key_Enter, false, Qt::KeypadModifier);
    press(Qt::Key_Return);
    QCOMPARE(wiped, 0);
    // Key-ups do not count either; the real sequence does.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
    QVERIFY(!p.onHardwareKey(up));
    press(Qt::Key_PageDown);
    press(Qt::Key_PageUp);
    press(Qt::Key_PageDown);
    press(Qt::Key_Return);
    press(Qt::Key_Enter, false, Qt::KeypadModifier);
    QVERIFY(press(Qt::Key_Select));
    QCOMPARE(wiped, 1);
}

void TstAppKeys::nativeChannel()
{
    TestClock clock;
    PanicKeys p(&clock);
    int wiped = 0;
    p.panicWipe = [&] { ++wiped; };
    LogBuffer::takeAll();
    p.onNativeKey(QStringLiteral("taste"), 20); // arrow down: passed as key events
    QVERIFY(LogBuffer::takeAll().isEmpty());
    for (int i = 0; i < 10; ++i) {
        clock.advance(90);
        p.onNativeKey(QStringLiteral("taste"), 300 + i);
    }
    const auto lines = LogBuffer::takeAll();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().text.endsWith(QLatin1String("TASTE nativ unbekannt: 0x12c")));
    p.onNativeKey(QStringLiteral("andere"), 167);
    p.onNativeKey(QStringLiteral("taste"), QStringLiteral("167"));
    QCOMPARE(p.historySize(), 0);
    clock.advance(1100);
    for (int code : {167, 166, 93, 66, 23, 160}) {
        p.onNativeKey(QStringLiteral("taste"), code);
        clock.advance(300);
    }
    QCOMPARE(wiped, 1);
    const auto keyLines = LogBuffer::takeAll();
    QVERIFY(!keyLines.isEmpty());
    QVERIFY(keyLines.first().text.endsWith(QLatin1String("TASTE nativ: 0xa7")));
}

void TstAppKeys::pauseResume()
{
    TestClock clock;
    PauseResume s(&clock);
    QSignalSpy spy(&s, &PauseResume::resumeCounterChanged);
    QVERIFY(!s.noteResumedAfterPause()); // no stamp
    s.rememberFirstTime();
    clock.advance(5000);
    s.rememberFirstTime(); // the first counts
    clock.advance(294000);
    QVERIFY(!s.noteResumedAfterPause()); // 299 s
    QCOMPARE(s.resumeCounter(), 0);
    s.rememberFirstTime();
    clock.advance(300000);
    QVERIFY(s.noteResumedAfterPause()); // exactly 300 s
    s.rememberFirstTime();
    clock.advance(3600000);
    QVERIFY(s.noteResumedAfterPause());
    QCOMPARE(s.resumeCounter(), 2);
    QCOMPARE(spy.count(), 2);
    QVERIFY(!s.pauseStampUs());
}

void TstAppKeys::statusFetchIsShared()
{
    TestClock clock;
    PauseResume s(&clock);
    s.fetchStatusCached();
    s.fetchStatusCached();
    QCOMPARE(s.fetchCount(), 1);
    auto forced = s.fetchStatusCached(true);
    QCOMPARE(s.fetchCount(), 2);
    forced.waitForFinished();
    QVERIFY(!forced.result().has_value());
    resumeProbe(s, true).waitForFinished();
    QCOMPARE(s.fetchCount(), 3);
}

void TstAppKeys::lifecycleWatcher()
{
    TestClock clock;
    AppLifecycleWatcher w(&clock);
    QStringList ran;
    w.onBackground = {[&] { ran << QStringLiteral("flush"); }};
    w.resumeChecks = {[&] { ran << QStringLiteral("check"); }};
    LogBuffer::takeAll();
    w.handle(LifecycleState::resumed); // first resume always checks
    clock.advance(120000);
    w.handle(LifecycleState::hidden);
    w.handle(LifecycleState::paused);
    w.handle(LifecycleState::resumed); // 2 min later: no checks
    clock.advance(180000);
    w.handle(LifecycleState::resumed); // 5 min after the last checks
    QCOMPARE(ran, (QStringList{"check", "flush", "check"}));
    w.handle(LifecycleState::detached);
    QCOMPARE(ran.last(), QStringLiteral("flush"));
    const auto lines = LogBuffer::takeAll();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().text.endsWith(QLatin1String("SITZUNG ENDE sauber")));
}

void TstAppKeys::startRoute_data()
{
    QTest::addColumn<bool>("hasLine");
    QTest::addColumn<bool>("withoutAccess");
    QTest::addColumn<int>("profiles");
    QTest::addColumn<bool>("instantTv");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("fadeMs");
    QTest::newRow("instant start, no PIN") << true << false << 1 << true << "" << "MainShell" << 0;
    QTest::newRow("instant start with PIN") << true << false << 1 << true << "1234" << "ProfilePickerPage" << 500;
    QTest::newRow("no instant start") << true << false << 2 << false << "" << "ProfilePickerPage" << 500;
    QTest::newRow("no line, profiles exist") << false << false << 2 << true << "" << "SourceSetupPage" << 500;
    QTest::newRow("no line, without access") << false << true << 1 << true << "" << "ProfilePickerPage" << 500;
    QTest::newRow("no profile, usable line") << true << false << 0 << false << "" << "ProfilePickerPage" << 500;
}

void TstAppKeys::startRoute()
{
    QFETCH(bool, hasLine);
    QFETCH(bool, withoutAccess);
    QFETCH(int, profiles);
    QFETCH(bool, instantTv);
    QFETCH(QString, pin);
    QFETCH(QString, page);
    QFETCH(int, fadeMs);
    StartRouteInputs in;
    in.hasLine = hasLine;
    in.withoutAccess = withoutAccess;
    in.profileCount = profiles;
    if (profiles > 0)
        in.activeProfile = StartProfile{instantTv, pin};
    const StartDecision d = decideStartRoute(in);
    QCOMPARE(firstScreenPageName(d.screen), page);
    QCOMPARE(d.transitionMs, fadeMs);
    QCOMPARE(d.setsInstantTvPending, page == QLatin1String("MainShell"));
}

void TstAppKeys::onboarding()
{
    StartRouteInputs in;
    in.tvMode = true;
    in.marginQuestionShown = 1;
    QVERIFY(shouldShowOnboarding(in));
    in.marginQuestionShown = 2;
    QVERIFY(!shouldShowOnboarding(in));
    in.marginQuestionShown = 0;
    in.marginAsked = true;
    QVERIFY(!shouldShowOnboarding(in));
    in.marginAsked = false;
    in.tvMode = false;
    QVERIFY(!shouldShowOnboarding(in));
}

QTEST_GUILESS_MAIN(TstAppKeys)
#include "tst_app_keys.moc"
