// The main shell's state on a real settings store and real line operations: section order,
// More, rail entries with access lines, section switches, page renewal, Back and the
// two-step exit on the test clock; the ticker bar registry and run times; the connectivity
// monitor against a loopback server.
#include "core/secretvault.h"
#include "core/serverclient.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "core/pauseresume.h"
#include "shell/main/connectivitymonitor.h"
#include "shell/main/linechoice.h"
#include "shell/main/mainshellstate.h"
#include "shell/main/sections.h"
#include "shell/main/tickerbar.h"
#include "sources/lines/lineoperations.h"
#include "sources/providers/hostfailover.h"
#include "support/awaitfuture.h"
#include "support/fakeshellports.h"
#include "support/settingsrig.h"
#include "support/httpserver.h"
#include "support/tempdatadir.h"
#include "support/testca.h"
#include "support/testclock.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <map>

using namespace Sections;
using IntList = QList<int>;
// Stands for "no end date" in the expiryBanner rows, since an int data column cannot hold an empty
// optional; the slot turns it into std::nullopt.
constexpr int kNoDate = std::numeric_limits<int>::min();

namespace {
// One harness per slot. It holds a settings rig with its clock, store and line operations, fake
// ports whose fields the references below alias, and service hooks driven by notifier. Members are
// declared after what they refer to, since members are built in declaration order.
struct Shell
{
    SettingsRig rig;
    TestClock &clock = rig.clock;
    SettingsStore *store = rig.store.get();
    LineOperations *ops = rig.ops.get();
    // What the profile store and the application would answer, and what the shell asked.
    FakeShellPorts fake;
    // Assigning through these aliases sets what the fake ports report, as in s.style =
    // Optik::kino.
    QList<int> &order = fake.order;
    bool &linesInRail = fake.linesInRail;
    bool &startFlag = fake.startFlag;
    Optik &style = fake.style;
    int &profiles = fake.profiles;
    QList<int> &lastTabs = fake.lastTabs;
    QStringList &stopped = fake.stopped;
    int &closes = fake.closes;
    std::optional<int> &daysLeft = fake.daysLeft;
    // What the services the shell listens to would answer; `notifier` stands for their changes.
    std::unique_ptr<QObject> notifier = std::make_unique<QObject>();
    std::optional<qint64> pauseEndMs;
    bool maintenance = false;
    std::optional<StagedUpdateOffer> waiting;
    QStringList calls;
    // The sections whose page this build has; all of them unless a test says otherwise.
    QList<int> built = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    bool chooser = true; // the profile chooser exists

    std::vector<std::unique_ptr<ShellPorts>> portsMade; // outlive every shell made on them

    Shell()
    {
        // The lambda confines QVERIFY's early return to itself, so a failed load is recorded and
        // the rest of the constructor still runs.
        [&] { QVERIFY(rig.load()); }();
        // Line switches asked of the fake go to the real line operations, with false as the second
        // argument.
        fake.switchLine = [this](const QString &id) { return ops->switchLine(id, false); };
        // The "flush" entry is what firstFrameAndLifecycle expects when the shell goes to the
        // background.
        fake.onFlush = [this] { calls << "flush"; };
        // A rename of notifier also signals an account change, which expiryBanner relies on.
        QObject::connect(notifier.get(), &QObject::objectNameChanged, &fake.accountPort, &ShellAccountPort::changed);
    }
    // Appends n lines one at a time, named line0, line1 and so on, each with a loopback URL;
    // indices in outOfBar are stored with leiste "0". A non-negative active then activates that
    // line through the operations, while -1 leaves none active.
    void addLines(int n, int active, const QSet<int> &outOfBar = {})
    {
        for (int i = 0; i < n; ++i) {
            LineMap line;
            line.set("id", QStringLiteral("line%1").arg(i));
            line.set("name", QStringLiteral("Line %1").arg(i));
            line.set("kind", "m3u");
            line.set("url", QStringLiteral("http://127.0.0.1/%1.m3u").arg(i));
            if (outOfBar.contains(i))
                line.set("leiste", "0");
            rig.changeLines([&](LineSettings &lines) { lines.all.append(line); });
        }
        if (active >= 0)
            ops->activateLineMap(store->lines().all.at(active));
    }
    // One placeholder URL per built section; sections not in built get no page.
    QHash<int, QUrl> sectionPages() const
    {
        QHash<int, QUrl> pages;
        for (int n : built)
            pages.insert(n, QUrl(QStringLiteral("qrc:/page/%1.qml").arg(n)));
        return pages;
    }
    // The hooks of the subsystems the build lacks, as if each were there.
    ShellServices later()
    {
        ShellServices s;
        // Leaving switchProfile empty when chooser is false is how railBrandPlaces models a build
        // without a profile chooser.
        if (chooser)
            s.switchProfile = [this] { calls << "switchProfile"; };
        // Every watch hook connects its callback to notifier's rename, within the given context
        // object.
        auto watch = [this](QObject *context, std::function<void()> f) {
            QObject::connect(notifier.get(), &QObject::objectNameChanged, context, f);
        };
        s.providerPauseEndMs = [this] { return pauseEndMs; };
        s.watchProviderPause = watch;
        s.remoteMaintenanceActive = [this] { return maintenance; };
        s.watchRemoteMaintenance = watch;
        s.waitingOffer = [this] { return waiting; };
        s.watchWaitingOffer = watch;
        // The hooks that act only record their name in calls, so a slot can check which ran and in
        // what order.
        s.checkExpiredLineMessage = [this] { calls << "expired"; };
        s.chatUnreadCheck = [this] { calls << "chat"; };
        s.offerUpdateDialog = [this] { calls << "update"; };
        s.offerTmdbKeySetup = [this] { calls << "tmdb"; };
        s.startUpdateCheck = [this] { calls << "check"; };
        return s;
    }
    // Each call builds fresh ports from the fake, the store, the clock, the pages and the hooks;
    // portsMade keeps them alive.
    ShellPorts &ports()
    {
        portsMade.push_back(fake.make(*store, clock, sectionPages(), later()));
        return *portsMade.back();
    }
    std::unique_ptr<MainShellState> make() { return std::make_unique<MainShellState>(ports()); }
};
} // namespace

// Slots with a _data partner run once per row of that table.
class TestMainShell : public QObject
{
    Q_OBJECT
private slots:
    void parseOrder_data();
    void parseOrder();
    void moreList_data();
    void moreList();
    void railEntries_data();
    void railEntries();
    void highlightAndBottomBar();
    void sectionsOfThisBuild_data();
    void sectionsOfThisBuild();
    void selectSectionBookkeeping();
    void changeSignalsFollowTheirValues_data();
    void changeSignalsFollowTheirValues();
    void pagesRenewOnSettingsChange();
    void expandAndHeader();
    void backAndExit();
    void backClassicHomePath();
    void railKeys();
    void switchLineFromRail();
    void tickerRegistry();
    void tickerRuns_data();
    void tickerRuns();
    void connectivity_data();
    void connectivity();
    void connectivityUsers();
    void expiryBanner_data();
    void expiryBanner();
    void pauseBanner();
    void railBrandPlaces_data();
    void railBrandPlaces();
    void firstFrameAndLifecycle();
    void stagedUpdateNotice();
    void lineChoice();
};

void TestMainShell::parseOrder_data()
{
    QTest::addColumn<IntList>("stored");
    QTest::addColumn<IntList>("parsed");
    // An empty list yields the default order; 9 and 7 always close the list, in that order.
    QTest::newRow("empty") << IntList{} << IntList{0, 8, 1, 2, 3, 9, 7};
    QTest::newRow("only closers") << IntList{7, 9} << IntList{9, 7};
    // Values outside the known sections are dropped before 9 and 7 are appended.
    QTest::newRow("out of range") << IntList{12, -1, 3} << IntList{3, 9, 7};
    // A stored 9 is moved to the end rather than kept in its place.
    QTest::newRow("more first") << IntList{9, 1} << IntList{1, 9, 7};
}

void TestMainShell::parseOrder()
{
    QFETCH(IntList, stored);
    QFETCH(IntList, parsed);
    QCOMPARE(parseSectionOrder(stored), parsed);
    // Parsing an already parsed order gives it back unchanged.
    QCOMPARE(parseSectionOrder(parsed), parsed);
}

void TestMainShell::moreList_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<IntList>("order");
    QTest::addColumn<bool>("radio");
    QTest::addColumn<bool>("skipStart");
    QTest::addColumn<IntList>("more");
    // In the tiles style, 8 stays listed under More even though the default order holds it; radio
    // on adds 10 before 5.
    QTest::newRow("tiles radio off") << int(Optik::kacheln) << IntList{} << false << false << IntList{8, 5, 6, 11};
    QTest::newRow("tiles radio on") << int(Optik::kacheln) << IntList{} << true << false << IntList{8, 10, 5, 6, 11};
    // In the classic style everything in the order stays off the More list, leaving 10, 5, 6, 11
    // in that order.
    QTest::newRow("classic radio off") << int(Optik::klassisch) << IntList{0, 8, 1, 2, 3, 9, 7} << false << false
                                       << IntList{5, 6, 11};
    QTest::newRow("classic radio on") << int(Optik::klassisch) << IntList{0, 8, 1, 2, 3, 9, 7} << true << false
                                      << IntList{10, 5, 6, 11};
    // Sections 0, 2 and 3 missing from the order land under More. Section 0 is listed only when
    // skipStart is false, the not-expanded case.
    QTest::newRow("start missing, expanded") << int(Optik::klassisch) << IntList{8, 1, 9, 7} << false << true
                                             << IntList{2, 3, 5, 6, 11};
    QTest::newRow("start missing, not expanded") << int(Optik::klassisch) << IntList{8, 1, 9, 7} << false << false
                                                 << IntList{0, 2, 3, 5, 6, 11};
}

void TestMainShell::sectionsOfThisBuild_data()
{
    // rail is the expected rail order, first the section the shell opens on, and more the expected
    // More list.
    QTest::addColumn<int>("style");
    QTest::addColumn<IntList>("built");
    QTest::addColumn<IntList>("rail");
    QTest::addColumn<int>("first");
    QTest::addColumn<IntList>("more");
    // Only the settings have a page: the shell opens on More with its navigation shown.
    QTest::newRow("classic, settings only") << int(Optik::klassisch) << IntList{7} << IntList{9, 7} << 9 << IntList{};
    // A style whose start page is missing brings no navigation of its own: the shell acts classic.
    QTest::newRow("tiles, settings only") << int(Optik::kacheln) << IntList{7} << IntList{9, 7} << 9 << IntList{};
    // Without a start page a user with a line lands in live TV.
    QTest::newRow("classic, live and sport") << int(Optik::klassisch) << IntList{1, 7, 11} << IntList{1, 9, 7} << 1
                                             << IntList{11};
    // With the start page built, the shell opens on it and keeps its navigation hidden.
    QTest::newRow("start built") << int(Optik::klassisch) << IntList{0, 7} << IntList{0, 9, 7} << 0 << IntList{};
}

void TestMainShell::sectionsOfThisBuild()
{
    QFETCH(int, style);
    QFETCH(IntList, built);
    QFETCH(IntList, rail);
    QFETCH(int, first);
    QFETCH(IntList, more);
    Shell s;
    s.style = Optik(style);
    s.built = built;
    s.addLines(3, 0); // lines join only above catalogue sections that are there
    auto shell = s.make();
    QCOMPARE(shell->railSections(), rail);
    QCOMPARE(shell->currentSection(), first);
    QCOMPARE(shell->isVisited(first), true);
    // Navigation is shown from the start exactly when the shell does not open on section 0.
    QCOMPARE(shell->navigationShown(), first != 0);
    QCOMPARE(shell->moreSections(), more);
    // The first line's rail entry, 100, appears only when live TV (1) has a page.
    QCOMPARE(shell->railEntries().contains(100), built.contains(1));
    // A section without a page is never shown: its rail entry stands in.
    shell->selectSection(2);
    QCOMPARE(shell->currentSection(), 9);
    QVERIFY(!shell->isVisited(2));
    // Activating the rail entry of search, unbuilt in every row, also ends on More.
    shell->activateRailEntry(8);
    QCOMPARE(shell->currentSection(), 9);
    // Settings (7) is built in every row, so selecting it works.
    shell->selectSection(7);
    QCOMPARE(shell->currentSection(), 7);
    // Back leads to the exit question, not round in circles.
    if (first != 0) {
        shell->onBack();
        shell->onBack();
        QCOMPARE(s.closes, 1);
    }
}

void TestMainShell::moreList()
{
    QFETCH(int, style);
    QFETCH(IntList, order);
    QFETCH(bool, radio);
    QFETCH(bool, skipStart);
    QFETCH(IntList, more);
    // moreSections is checked as a free function on a parsed order, without a shell.
    QCOMPARE(moreSections(Optik(style), parseSectionOrder(order), skipStart, radio), more);
}

void TestMainShell::railEntries_data()
{
    // lines and active feed addLines, and outOfBar marks lines stored with leiste "0". inRail and
    // startFlag set the fake's flags, and entries is the expected rail.
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("active");
    QTest::addColumn<IntList>("outOfBar");
    QTest::addColumn<bool>("inRail");
    QTest::addColumn<bool>("startFlag");
    QTest::addColumn<IntList>("entries");
    QTest::newRow("three lines, second active")
        << 3 << 1 << IntList{} << true << true << IntList{0, 8, 100, 101, 1, 2, 3, 102, 9, 7};
    QTest::newRow("one line") << 1 << 0 << IntList{} << true << true << IntList{0, 8, 1, 2, 3, 9, 7};
    // With one of two lines out of the bar only one remains, and a single line gets no entries.
    QTest::newRow("only the active in the bar")
        << 2 << 0 << IntList{1} << true << true << IntList{0, 8, 1, 2, 3, 9, 7};
    // The active line stays listed even when stored with leiste 0, and then all three come before
    // the catalogue sections.
    QTest::newRow("active listed despite leiste 0")
        << 3 << 2 << IntList{2} << true << true << IntList{0, 8, 100, 101, 102, 1, 2, 3, 9, 7};
    // With no active line the catalogue sections 1, 2 and 3 drop out, and only the line entries
    // stand between 8 and 9.
    QTest::newRow("no active line") << 2 << -1 << IntList{} << true << true << IntList{0, 8, 100, 101, 9, 7};
    QTest::newRow("lines off") << 3 << 1 << IntList{} << false << true << IntList{0, 8, 1, 2, 3, 9, 7};
    QTest::newRow("start hidden") << 1 << 0 << IntList{} << true << false << IntList{8, 1, 2, 3, 9, 7};
}

void TestMainShell::railEntries()
{
    QFETCH(int, lines);
    QFETCH(int, active);
    QFETCH(IntList, outOfBar);
    QFETCH(bool, inRail);
    QFETCH(bool, startFlag);
    QFETCH(IntList, entries);
    Shell s;
    s.addLines(lines, active, QSet<int>(outOfBar.begin(), outOfBar.end()));
    s.linesInRail = inRail;
    s.startFlag = startFlag;
    auto shell = s.make();
    QCOMPARE(shell->railEntries(), entries);
    // The line bar needs lines on the rail and at least two lines in the bar.
    QCOMPARE(shell->lineBarShown(), inRail && shell->lineBar().size() >= 2);
}

void TestMainShell::highlightAndBottomBar()
{
    Shell s;
    auto shell = s.make();
    // Recordings (6) light up More (9) on the rail and take position 5 in the bottom bar.
    shell->selectSection(6);
    QCOMPARE(shell->selectedEntry(), 9); // recordings live under More
    QCOMPARE(shell->bottomBarIndex(), 5);
    shell->selectSection(2);
    QCOMPARE(shell->selectedEntry(), 2);
    // For section 4, currentEntry gives 1 with the entries {1, 2} and 9 with none.
    QCOMPARE(Sections::currentEntry(4, {1, 2}), 1);
    QCOMPARE(Sections::currentEntry(4, {}), 9);
    // An index of -1, or one past the last line, gives an empty name; a blank stored name gives
    // some non-empty fallback.
    QCOMPARE(shell->lineName(-1), QString());
    s.addLines(1, 0);
    s.rig.changeLines([](LineSettings &lines) { lines.all[0].set("name", "   "); });
    QVERIFY(!shell->lineName(0).isEmpty());
    QCOMPARE(shell->lineName(1), QString());
    // A section number outside the known range is labelled "?".
    QCOMPARE(shell->sectionLabel(12), QStringLiteral("?"));
}

void TestMainShell::selectSectionBookkeeping()
{
    Shell s;
    auto shell = s.make();
    // A fresh classic shell opens on the start page with nothing else visited.
    QCOMPARE(shell->currentSection(), 0);
    QVERIFY(!shell->isVisited(8));
    shell->selectSection(8);
    // Search (8) becomes the last content section, and selecting 6 does not replace it.
    QCOMPARE(shell->lastContentSection(), 8);
    // ShellStatus is a process-wide instance that reports the shown section and its key.
    QCOMPARE(ShellStatus::instance()->shownSection(), 8);
    QCOMPARE(ShellStatus::instance()->currentSectionKey(), QStringLiteral("search"));
    shell->selectSection(6);
    QCOMPARE(shell->lastContentSection(), 8);
    shell->selectSection(4);
    shell->selectSection(3);
    // Of 8, 6, 4 and 3, only 3 is recorded in lastTabs.
    QCOMPARE(s.lastTabs, IntList{3});
    QVERIFY(shell->isVisited(8) && shell->isVisited(6) && shell->isVisited(3) && !shell->isVisited(1));
    shell->selectSection(7);
    // returnToContent leaves settings for the section shown last before them, 3.
    shell->returnToContent();
    QCOMPARE(shell->currentSection(), 3);
}

void TestMainShell::changeSignalsFollowTheirValues_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("moved");   // signals that must go out
    QTest::addColumn<QStringList>("unmoved"); // signals that must not
    // Each row names a change, the Changed signals that must fire once, and those that must stay
    // silent.
    QTest::newRow("section switch") << "select"
                                    << QStringList{"currentSectionChanged", "selectedEntryChanged", "revisionChanged"}
                                    << QStringList{"settingsCounterChanged", "headerShownChanged", "profileNameChanged",
                                                   "expiryShownChanged"};
    QTest::newRow("header") << "header" << QStringList{"headerShownChanged", "navigationShownChanged"}
                            << QStringList{"expandedChanged", "currentSectionChanged"};
    QTest::newRow("settings saved") << "settings" << QStringList{"settingsCounterChanged", "revisionChanged"}
                                    << QStringList{"currentSectionChanged", "railEntriesChanged", "profileNameChanged"};
    QTest::newRow("profile renamed") << "profile" << QStringList{"profileNameChanged", "revisionChanged"}
                                     << QStringList{"currentSectionChanged", "settingsCounterChanged",
                                                    "profileAvatarChanged"};
    QTest::newRow("account ends soon") << "account" << QStringList{"expiryShownChanged", "expiryTextChanged"}
                                       << QStringList{"revisionChanged", "pauseShownChanged", "expiryExpiredChanged"};
}

// Each property of the shell and its parts signals its own change, and only when its value
// moved, so a binding on one does not run for every change of the shell.
void TestMainShell::changeSignalsFollowTheirValues()
{
    QFETCH(QString, change);
    QFETCH(QStringList, moved);
    QFETCH(QStringList, unmoved);
    Shell s;
    s.fake.profileName = QStringLiteral("Ada");
    auto shell = s.make();
    // One spy per Changed signal declared by the shell, its banners and its brand. Starting at
    // methodOffset leaves out QObject's own signals such as objectNameChanged.
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
    for (QObject *part : std::initializer_list<QObject *>{shell.get(), shell->banners(), shell->brand()}) {
        const QMetaObject *type = part->metaObject();
        for (int i = type->methodOffset(); i < type->methodCount(); ++i) {
            const QMetaMethod method = type->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name().endsWith("Changed"))
                spies[QString::fromLatin1(method.name())] = std::make_unique<QSignalSpy>(part, method);
        }
    }
    // The row's change is made only once every spy is in place.
    if (change == "select")
        shell->selectSection(2);
    else if (change == "header")
        shell->requestHeader();
    else if (change == "settings")
        s.store->bumpChangeCounter();
    else if (change == "profile") {
        // The profile port reads the name from the fake, so the name changes before changed() is
        // emitted.
        s.fake.profileName = QStringLiteral("Ada Lovelace");
        emit s.fake.profilePort.changed();
    } else if (change == "account") {
        s.daysLeft = 3;
        emit s.fake.accountPort.changed();
    }
    for (const QString &name : moved) {
        // Checking the key first makes a misspelled signal name fail instead of passing; moved
        // signals must fire exactly once.
        QVERIFY2(spies.count(name), qPrintable(name));
        QVERIFY2(spies.at(name)->count() == 1, qPrintable(name));
    }
    for (const QString &name : unmoved) {
        QVERIFY2(spies.count(name), qPrintable(name));
        QVERIFY2(spies.at(name)->isEmpty(), qPrintable(name));
    }
}

void TestMainShell::pagesRenewOnSettingsChange()
{
    Shell s;
    auto shell = s.make();
    // The keys of live TV and the start page are kept to compare after the store's change counter
    // moves.
    const QString live = shell->pageKey(1), start = shell->pageKey(0);
    QVERIFY(start.startsWith("start-"));
    // Search (8) has no page key at all.
    QCOMPARE(shell->pageKey(8), QString());
    QSignalSpy changed(shell.get(), &MainShellState::settingsCounterChanged);
    s.store->bumpChangeCounter();
    QCOMPARE(changed.count(), 1);
    // A settings change renews the keys of live TV and the start page; 5 stays keyless and 6 keeps
    // its "rec-" prefix.
    QVERIFY(shell->pageKey(1) != live);
    QVERIFY(shell->pageKey(0) != start);
    QCOMPARE(shell->pageKey(5), QString());
    QCOMPARE(shell->pageKey(6).left(4), QStringLiteral("rec-"));
    s.style = Optik::kino;
    // The start key follows the style the ports report: kino gives a "kino-" key without another
    // settings change.
    QVERIFY(shell->pageKey(0).startsWith("kino-"));
}

void TestMainShell::expandAndHeader()
{
    Shell s;
    auto shell = s.make();
    // The classic start page begins collapsed; requestHeader shows the navigation without leaving
    // section 0.
    QVERIFY(!shell->navigationShown());
    shell->requestHeader();
    QVERIFY(shell->navigationShown());
    QCOMPARE(shell->currentSection(), 0);
    QSignalSpy focus(shell.get(), &MainShellState::focusRequested);
    // Expanding moves to live TV (1) without touching lastTabs.
    shell->expandShell();
    QCOMPARE(shell->currentSection(), 1);
    QVERIFY(s.lastTabs.isEmpty());
    // Outside TV mode too the navigation takes the focus from the hidden start page.
    QVERIFY(focus.wait(1000));
    QCOMPARE(focus.last().at(0).toInt(), 1);
    // Once the shell is expanded, the start page is gone from both the rail and More.
    QVERIFY(!shell->railEntries().contains(0));
    QVERIFY(!shell->moreSections().contains(0));

    // The classic style with the start page hidden begins at live TV.
    s.startFlag = false;
    // Each s.make() builds a new shell on fresh ports that carry the changed flag.
    QCOMPARE(s.make()->currentSection(), 1);
    // Without an account there is nothing new to show: the start is not the start page.
    s.startFlag = true;
    s.rig.changeLines([](LineSettings &l) { l.withoutAccess = true; });
    QVERIFY(s.make()->currentSection() != 0);
}

void TestMainShell::backAndExit()
{
    Shell s;
    // In the tiles style, Back from a section returns to the start page, and Back from there asks
    // to exit.
    s.style = Optik::kacheln;
    auto shell = s.make();
    QSignalSpy notices(shell.get(), &MainShellState::noticeRequested);
    shell->selectSection(2);
    shell->onBack();
    QCOMPARE(shell->currentSection(), 0);
    shell->onBack();
    // The exit notice carries its text and a duration of 2000 ms.
    QCOMPARE(notices.last().at(0).toString(), L::current()->pressBackAgainToExit());
    QCOMPARE(notices.last().at(1).toInt(), 2000);
    // 1999 ms later, a second press from the start page closes the app once and records "App
    // beenden" in stopped.
    s.clock.advance(1999);
    shell->onBack();
    QCOMPARE(s.closes, 1);
    QCOMPARE(s.stopped, QStringList{"App beenden"});

    // 2.5 s apart: the notice twice, no exit.
    auto second = s.make();
    QSignalSpy again(second.get(), &MainShellState::noticeRequested);
    second->onBack();
    s.clock.advance(2500);
    second->onBack();
    QCOMPARE(s.closes, 1);
    // The presses lie 2500 ms apart, more than the 2000 ms window.
    QCOMPARE(again.count(), 4); // each press dismisses the old notice, then shows its own
    // Exactly 2 s is already too late.
    s.clock.advance(2000);
    second->onBack();
    QCOMPARE(s.closes, 1);
}

void TestMainShell::backClassicHomePath()
{
    Shell s;
    auto shell = s.make();
    shell->onBack(); // collapsed classic start page: opens the shell at live TV
    QCOMPARE(shell->currentSection(), 1);
    QVERIFY(shell->expanded());
    shell->selectSection(6); // under More
    shell->onBack();
    QCOMPARE(shell->currentSection(), 9);
    shell->onBack(); // outside TV mode: straight to the exit question
    // A recorded back-press time shows the exit question was reached.
    QVERIFY(shell->lastBackPressUs().has_value());
}

void TestMainShell::railKeys()
{
    Shell s;
    // Three profiles give the rail a profile entry to step onto.
    s.profiles = 3;
    auto shell = s.make();
    QSignalSpy focus(shell.get(), &MainShellState::focusRequested);
    // Down from search (8) moves focus to the next rail entry, live TV (1); false as the second
    // argument marks a single press.
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Down, false, 8, false));
    QCOMPARE(focus.last().at(0).toInt(), 1);
    // Held down: at most one step per 100 ms.
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Down, true, 1, false));
    const int after = focus.count();
    s.clock.advance(50);
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Down, true, 2, false));
    QCOMPARE(focus.count(), after);
    s.clock.advance(60);
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Down, true, 2, false));
    QCOMPARE(focus.count(), after + 1);
    // Past the last entry onto the profile entry (logo not on top, several profiles).
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Down, false, 7, false));
    // -2 is the focus index for the profile entry.
    QCOMPARE(focus.last().at(0).toInt(), -2);
    // From the profile entry back up to the last entry.
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Up, false, -1, true));
    // -1 with a true last argument starts from the profile entry; Up returns to settings (7), the
    // last rail entry.
    QCOMPARE(focus.last().at(0).toInt(), 7);
    // Recordings (not on the rail) count from More.
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Up, false, 6, false));
    // From recordings (6) the shell steps as it would from More (9), and the entry above 9 is 3.
    QCOMPARE(focus.last().at(0).toInt(), 3);
    // A key with no rail meaning, and Down from -1 when not on the profile entry, are reported as
    // unhandled.
    QVERIFY(!shell->railKeys()->railKey(Qt::Key_A, false, 1, false));
    QVERIFY(!shell->railKeys()->railKey(Qt::Key_Down, false, -1, false));
    // OK opens another section; Left asks to exit.
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Return, false, 2, false));
    QCOMPARE(shell->currentSection(), 2);
    QVERIFY(shell->railKeys()->railKey(Qt::Key_Left, false, 2, false));
    QVERIFY(shell->lastBackPressUs().has_value());
}

void TestMainShell::switchLineFromRail()
{
    Shell s;
    s.addLines(3, 0);
    auto shell = s.make();
    // The line switch runs through the real operations, so the store's change counter must rise.
    const int before = s.store->changeCounter();
    // 102 is the rail entry of the third line, index 2.
    shell->activateRailEntry(102);
    // The switch completes later, hence QTRY; afterwards the shell is in live TV (1).
    QTRY_COMPARE(shell->currentSection(), 1);
    QCOMPARE(s.store->lines().activeId, QStringLiteral("line2"));
    QVERIFY(s.store->changeCounter() > before);
    QCOMPARE(shell->activeLineIndex(), 2);

    // Live not on the rail: the first of movies and series that is.
    s.order = {8, 3, 2};
    // profileChanged makes the shell pick up the new order.
    shell->profileChanged();
    shell->selectSection(8);
    // 100 is the first line. From search the shell goes to 3, the first of 3 and 2 in the order.
    shell->switchLineFromRail(100);
    QTRY_COMPARE(shell->currentSection(), 3);
    QCOMPARE(s.store->lines().activeId, QStringLiteral("line0"));
    // Outside the list: nothing.
    shell->selectSection(8);
    // Only three lines exist, so entry 105 changes nothing.
    shell->switchLineFromRail(105);
    QCOMPARE(shell->currentSection(), 8);
}

void TestMainShell::tickerRegistry()
{
    // With no bar registered, show and isShown both report false.
    QVERIFY(!TickerBar::show("nobody"));
    QVERIFY(!TickerBar::isShown());
    // A bar becomes a target only once it is active.
    auto older = std::make_unique<TickerBarState>();
    QVERIFY(!TickerBar::isShown()); // not active: not a target
    older->setActive(true);
    auto newer = std::make_unique<TickerBarState>();
    newer->setActive(true);
    // The most recently activated bar receives the text; the other stays empty.
    QVERIFY(TickerBar::show("Goal"));
    QCOMPARE(newer->text(), QStringLiteral("Goal"));
    QVERIFY(!older->hasText());
    // Reactivating older makes it the newest active bar, so the next text goes to it.
    older->setActive(false);
    older->setActive(true);
    QVERIFY(TickerBar::onTickerText("Second"));
    QCOMPARE(older->text(), QStringLiteral("Second"));
    // Unmounting older hands the target back to newer.
    older->unmount();
    QVERIFY(TickerBar::show("Third"));
    QCOMPARE(newer->text(), QStringLiteral("Third"));
    // Destroying the last bar leaves none shown.
    newer.reset();
    QVERIFY(!TickerBar::isShown());
}

void TestMainShell::tickerRuns_data()
{
    // strip and textWidth are widths in pixels, and ms is the expected run duration.
    QTest::addColumn<double>("strip");
    QTest::addColumn<double>("textWidth");
    QTest::addColumn<int>("ms");
    // The rows agree with (strip + text) / 120 px per second, held between 5000 and 45000 ms: 1412
    // / 120 = 11.767 s and 1600 / 120 = 13.333 s. 340 px rises to the floor and 10280 px stops at
    // the ceiling.
    QTest::newRow("1280 strip, 132 text") << 1280.0 << 132.0 << 11767;
    QTest::newRow("1000 strip, 600 text") << 1000.0 << 600.0 << 13333;
    QTest::newRow("short") << 300.0 << 40.0 << 5000;
    QTest::newRow("long") << 1280.0 << 9000.0 << 45000;
}

void TestMainShell::tickerRuns()
{
    QFETCH(double, strip);
    QFETCH(double, textWidth);
    QFETCH(int, ms);
    QCOMPARE(TickerBar::runDurationMs(strip, textWidth), ms);

    // A local bar, once active, becomes the ticker target.
    TickerBarState bar;
    bar.setActive(true);
    QVERIFY(TickerBar::show("A running score"));
    // The bar takes its text width from measureText of the shown text.
    QCOMPARE(bar.textWidth(), TickerBarState::measureText("A running score"));
    QVERIFY(bar.textWidth() > 32);
    // A strip of width 0 means layout has not happened, so no run starts.
    bar.startRun(0); // not laid out yet
    QVERIFY(!bar.runStarted());
    bar.startRun(strip);
    QVERIFY(bar.runStarted());
    QCOMPARE(bar.durationMs(), TickerBar::runDurationMs(strip, bar.textWidth()));
    // Halving the strip later still reports the duration from the width the run started with.
    bar.startRun(strip / 2); // a width change keeps the run's duration
    QCOMPARE(bar.durationMs(), TickerBar::runDurationMs(strip, bar.textWidth()));
    QSignalSpy stops(&bar, &TickerBarState::stopRun);
    // Replacing the text stops the current run with a single stopRun.
    TickerBar::show("Replaced");
    QCOMPARE(stops.count(), 1);
    QVERIFY(!bar.runStarted());
    // Finishing the run clears the text but leaves the bar registered.
    bar.runCompleted();
    QVERIFY(!bar.hasText());
    QVERIFY(TickerBar::isShown()); // stays registered
}

void TestMainShell::connectivity_data()
{
    QTest::addColumn<int>("status"); // 0: closed port
    QTest::addColumn<bool>("online");
    // Any HTTP answer, even 404 or 500, counts as online; only a failed connection counts against
    // it.
    QTest::newRow("404") << 404 << true;
    QTest::newRow("500") << 500 << true;
    QTest::newRow("200") << 200 << true;
    QTest::newRow("closed port") << 0 << false;
}

void TestMainShell::connectivity()
{
    QFETCH(int, status);
    QFETCH(bool, online);
    // The TLS server uses the test CA, which the monitor's config trusts below.
    QVERIFY2(TestCa::primary().isValid(), qPrintable(TestCa::primary().errorString()));
    HttpServerFixture server;
    QVERIFY(server.startTls(TestCa::primary()));
    QUrl url = server.url("/version.json");
    if (status)
        server.addRoute("HEAD", "/version.json", HttpServerFixture::Response(status));
    else {
        // A port is taken from a throwaway listener and closed again, so the URL points at a local
        // port with no listener.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url.setPort(probe.serverPort());
        probe.close();
    }
    ServerClientConfig config;
    config.roots = {TestCa::primary().caCertificate()};
    config.serverHost = QStringLiteral("127.0.0.1");
    TestClock clock;
    // The monitor runs on the test clock, so its interval passes only when the clock is advanced.
    ConnectivityMonitor monitor(url, config, &clock);
    QSignalSpy done(&monitor, &ConnectivityMonitor::checkFinished);
    monitor.start();
    QVERIFY(done.wait(10000));
    if (online) {
        QCOMPARE(monitor.online(), std::optional<bool>(true));
        return;
    }
    QCOMPARE(monitor.online(), std::nullopt); // one failure is not yet offline
    QCOMPARE(monitor.failures(), 1);
    // Advancing one interval triggers the second check; two failures make online false and offline
    // true.
    clock.advance(ConnectivityMonitor::kIntervalMs);
    QVERIFY(done.wait(10000));
    QCOMPARE(monitor.online(), std::optional<bool>(false));
    QVERIFY(monitor.offline());
}

void TestMainShell::connectivityUsers()
{
    HttpServerFixture server;
    QVERIFY(server.startTls(TestCa::primary()));
    server.addRoute("HEAD", "/version.json", HttpServerFixture::Response(204));
    ServerClientConfig config;
    config.roots = {TestCa::primary().caCertificate()};
    config.serverHost = QStringLiteral("127.0.0.1");
    TestClock clock;
    ConnectivityMonitor monitor(server.url("/version.json"), config, &clock);
    QSignalSpy done(&monitor, &ConnectivityMonitor::checkFinished);
    monitor.start();
    // start() counts users, and the second user gets no check of its own.
    monitor.start(); // a second banner: no second immediate check
    QVERIFY(done.wait(10000));
    QCOMPARE(monitor.checksSent(), 1);
    // With two users the first stop keeps the monitor running, and its next check goes out after
    // one interval.
    monitor.stop();
    QVERIFY(monitor.running());
    clock.advance(ConnectivityMonitor::kIntervalMs);
    QVERIFY(done.wait(10000));
    QCOMPARE(monitor.checksSent(), 2);
    // The second stop ends polling: three more intervals send nothing, and the last result stays.
    monitor.stop();
    QVERIFY(!monitor.running());
    clock.advance(ConnectivityMonitor::kIntervalMs * 3);
    QCOMPARE(monitor.checksSent(), 2);
    QCOMPARE(monitor.online(), std::optional<bool>(true)); // kept while stopped
    monitor.stop(); // below zero users: nothing
    QCOMPARE(monitor.users(), 0);
}

void TestMainShell::expiryBanner_data()
{
    QTest::addColumn<int>("days"); // kNoDate: no end date stored
    QTest::addColumn<QString>("text"); // empty: hidden
    QTest::addColumn<bool>("expired");
    QTest::newRow("no end date") << kNoDate << QString() << false;
    // The banner appears from 7 days left down to 0; at 8 days it stays hidden.
    QTest::newRow("8 days") << 8 << QString() << false;
    QTest::newRow("7 days") << 7 << L::current()->accessExpiresInDays(7) << false;
    QTest::newRow("1 day") << 1 << L::current()->accessExpiresInDays(1) << false;
    QTest::newRow("today") << 0 << L::current()->accessExpiresToday() << false;
    // A negative count means expired, with its own text and flag.
    QTest::newRow("expired") << -1 << L::current()->accessExpired() << true;
}

void TestMainShell::expiryBanner()
{
    QFETCH(int, days);
    QFETCH(QString, text);
    QFETCH(bool, expired);
    Shell s;
    auto shell = s.make();
    QSignalSpy banners(shell->banners(), &ShellBanners::expiryShownChanged);
    QVERIFY(!shell->banners()->expiryShown());
    s.daysLeft = days == kNoDate ? std::nullopt : std::optional<int>(days);
    // The rename reaches both the account port and the watch hooks, so the shell rereads the days
    // left.
    s.notifier->setObjectName("account");
    // The account status reaches the banner; its signal goes out only when it comes to show.
    QCOMPARE(!banners.isEmpty(), !text.isEmpty());
    QCOMPARE(s.calls, QStringList{"expired"}); // the account status also runs the expiry check
    QCOMPARE(shell->banners()->expiryShown(), !text.isEmpty());
    QCOMPARE(shell->banners()->expiryText(), text);
    QCOMPARE(shell->banners()->expiryExpired(), expired);
    // Closed, it stays away for the life of the shell, whatever the account does later.
    shell->banners()->closeExpiry();
    s.daysLeft = -3;
    s.notifier->setObjectName("account again");
    QVERIFY(!shell->banners()->expiryShown());
    // A new shell on the same account shows the banner again, so the closed flag belongs to a
    // single shell.
    QVERIFY(s.make()->banners()->expiryShown());
}

void TestMainShell::pauseBanner()
{
    Shell s;
    // The wall clock is set to 09:00 on one day; the pause ends at 14:05 that day or the next.
    s.clock.setWallTimeUs(QDateTime(QDate(2026, 3, 10), QTime(9, 0)).toMSecsSinceEpoch() * 1000);
    auto shell = s.make();
    const QLocale en(QStringLiteral("en"));
    const QDateTime now = s.clock.now();
    const QDateTime today = QDateTime(QDate(2026, 3, 10), QTime(14, 5));
    const QDateTime tomorrow = QDateTime(QDate(2026, 3, 11), QTime(14, 5));
    // An end on the same day shows as the short time only; another day shows the short date, a
    // comma and the time.
    QCOMPARE(formatTimeWithDay(today, now, en), en.toString(QTime(14, 5), QLocale::ShortFormat));
    QCOMPARE(formatTimeWithDay(tomorrow, now, en),
             en.toString(QDate(2026, 3, 11), QLocale::ShortFormat) + ", " + en.toString(QTime(14, 5), QLocale::ShortFormat));

    QVERIFY(!shell->banners()->pauseShown());
    // No rename follows, yet pauseShown already reflects the new end read from the hook.
    s.pauseEndMs = today.toMSecsSinceEpoch();
    QVERIFY(shell->banners()->pauseShown());
    // The banner text is formatted in the UI language's locale, not in the English one used above.
    const QLocale ui(LocaleController::instance().currentLanguageCode());
    QCOMPARE(shell->banners()->pauseText(), L::current()->providerPauseNotice(formatTimeWithDay(today, now, ui)));
    // Once the wall clock reaches the end, the pause counts as over.
    s.clock.setWallTimeUs(today.toMSecsSinceEpoch() * 1000); // the pause has ended
    QVERIFY(!shell->banners()->pauseShown());
    s.pauseEndMs = tomorrow.toMSecsSinceEpoch();
    QVERIFY(shell->banners()->pauseShown());
    // closePause hides the banner although the pause still lies ahead.
    shell->banners()->closePause();
    QVERIFY(!shell->banners()->pauseShown());

    // The maintenance banner follows the session and has no close flag.
    QVERIFY(!shell->banners()->maintenanceShown());
    s.maintenance = true;
    QVERIFY(shell->banners()->maintenanceShown());

    // appDisplayName trims the custom name and falls back to the brand when nothing is left.
    QCOMPARE(appDisplayName("  ", "Brand"), QStringLiteral("Brand"));
    QCOMPARE(appDisplayName(" Mine ", "Brand"), QStringLiteral("Mine"));
}

void TestMainShell::railBrandPlaces_data()
{
    // logoPos is the stored logo position ("", "oben" or "unten") and profiles the profile count.
    // The three flags say where the brand and the profile entry appear.
    QTest::addColumn<QString>("logoPos");
    QTest::addColumn<int>("profiles");
    QTest::addColumn<bool>("brandTop");
    QTest::addColumn<bool>("profileTop");
    QTest::addColumn<bool>("profileFoot");
    // A single profile never gets a profile entry. With several, the entry sits at the top unless
    // the logo is "oben", where it moves to the foot.
    QTest::newRow("default, one profile") << "" << 1 << true << false << false;
    QTest::newRow("default, three profiles") << "" << 3 << true << true << false;
    QTest::newRow("oben, three profiles") << "oben" << 3 << true << false << true;
    QTest::newRow("oben, one profile") << "oben" << 1 << true << false << false;
    // "unten" takes the brand off the top.
    QTest::newRow("unten, three profiles") << "unten" << 3 << false << true << false;
    QTest::newRow("unten, one profile") << "unten" << 1 << false << false << false;
}

void TestMainShell::railBrandPlaces()
{
    QFETCH(QString, logoPos);
    QFETCH(int, profiles);
    QFETCH(bool, brandTop);
    QFETCH(bool, profileTop);
    QFETCH(bool, profileFoot);
    Shell s;
    s.profiles = profiles;
    s.fake.logoPos = logoPos;
    MainShellState shell(s.ports());
    QCOMPARE(shell.brand()->railHeaderBrand(), brandTop);
    QCOMPARE(shell.brand()->railHeaderProfile(), profileTop);
    QCOMPARE(shell.brand()->railFooterProfile(), profileFoot);

    // Past the rail's end toward the profile entry: down when it sits below, up when above.
    s.rig.changeLook([](LookSettings &look) { look.tvMode = true; });
    QSignalSpy focus(&shell, &MainShellState::focusRequested);
    const QList<int> entries = shell.railEntries();
    // The key heads past the rail's end toward the profile entry: Up from the first entry for
    // "oben", Down from the last otherwise.
    shell.railKeys()->railKey(logoPos == "oben" ? Qt::Key_Up : Qt::Key_Down, false,
                  logoPos == "oben" ? entries.first() : entries.last(), false);
    // Focus index -2 must appear exactly when there are several profiles.
    QCOMPARE(!focus.isEmpty() && focus.last().at(0).toInt() == -2, profiles > 1);

    // Without a profile chooser in the build nothing offers to switch the profile.
    s.chooser = false;
    {
        // The new ports pick up chooser = false through later().
        MainShellState bare(s.ports());
        QVERIFY(!bare.brand()->profileSwitchShown() && !bare.brand()->railHeaderProfile() && !bare.brand()->railFooterProfile());
        QCOMPARE(bare.brand()->railHeaderBrand(), brandTop);
        focus.clear();
        QSignalSpy bareFocus(&bare, &MainShellState::focusRequested);
        const QList<int> bareEntries = bare.railEntries();
        bare.railKeys()->railKey(logoPos == "oben" ? Qt::Key_Up : Qt::Key_Down, false,
                     logoPos == "oben" ? bareEntries.first() : bareEntries.last(), false);
        // Past the end there is then no profile entry to focus.
        QVERIFY(bareFocus.isEmpty());
    }
}

void TestMainShell::firstFrameAndLifecycle()
{
    Shell s;
    auto shell = s.make();
    PauseResume &pause = *s.fake.pause;
    shell->afterFirstFrame();
    shell->afterFirstFrame(); // once only
    // afterFirstFrame does its work once: the hooks fire in the order expired, chat, update, tmdb,
    // and the pause status is fetched once.
    QCOMPARE(s.calls, (QStringList{"expired", "chat", "update", "tmdb"}));
    QCOMPARE(pause.fetchCount(), 1); // the cached probe

    // The daily run while the app is in front forces a new status fetch.
    s.calls.clear();
    // kDailyMs on the test clock triggers the daily run while the app is in front.
    s.clock.advance(MainShellState::kDailyMs);
    QCOMPARE(pause.fetchCount(), 2);

    // Away: the section reads -1, preferences are flushed; the daily run is owed until the resume.
    shell->selectSection(2);
    shell->onShellLifecycle(LifecycleState::hidden);
    // While hidden, ShellStatus reports -1 and flush is recorded; the daily run stays pending.
    QCOMPARE(ShellStatus::instance()->shownSection(), -1);
    QCOMPARE(s.calls, QStringList{"flush"});
    s.clock.advance(MainShellState::kDailyMs);
    QCOMPARE(pause.fetchCount(), 2);
    QVERIFY(shell->probePending());
    // Resuming restores section 2, makes the owed fetch, counts one resume and runs check, then
    // chat.
    shell->onShellLifecycle(LifecycleState::resumed);
    QCOMPARE(ShellStatus::instance()->shownSection(), 2);
    QCOMPARE(pause.fetchCount(), 3);
    QVERIFY(!shell->probePending());
    QCOMPARE(pause.resumeCounter(), 1); // a day away counts as a long pause
    QCOMPARE(s.calls, (QStringList{"flush", "check", "chat"}));
}

void TestMainShell::stagedUpdateNotice()
{
    Shell s;
    auto shell = s.make();
    QSignalSpy notices(shell.get(), &MainShellState::noticeRequested);
    s.waiting = StagedUpdateOffer{412, "4.12", false};
    // An offer that is not staged brings no notice.
    s.notifier->setObjectName("not staged");
    s.waiting = StagedUpdateOffer{412, "4.12", true};
    s.notifier->setObjectName("staged");
    // Republishing the same staged offer for 412 does not repeat the notice.
    s.notifier->setObjectName("published again");
    QTRY_COMPARE(notices.count(), 1);
    QCOMPARE(notices.first().at(0).toString(), L::current()->stagedUpdateNotice("4.12"));
    // The notice stays up for 8000 ms.
    QCOMPARE(notices.first().at(1).toInt(), 8000);
    // A higher build number counts as a new offer and is announced once.
    s.waiting = StagedUpdateOffer{413, "4.13", true};
    s.notifier->setObjectName("newer");
    QTRY_COMPARE(notices.count(), 2);
    // A new shell announces again.
    auto second = s.make();
    QSignalSpy secondNotices(second.get(), &MainShellState::noticeRequested);
    // The first shell still exists; only the new shell's spy is checked.
    s.notifier->setObjectName("for the new shell");
    QTRY_COMPARE(secondNotices.count(), 1);
}

void TestMainShell::lineChoice()
{
    Shell s;
    // LineChoice reads the store directly, without a shell.
    LineChoice lines(s.store);
    // An empty store gives no indices, index -1 and an empty name.
    QVERIFY(lines.lineIndices().isEmpty());
    QCOMPARE(lines.currentLineIndex(), -1);
    QCOMPARE(lines.currentLineName(), QString());
    s.addLines(3, 1);
    s.rig.changeLines([](LineSettings &lines) {
        lines.all[2].set("name", "  ");
        // The third line gets a blank name and the active id, so two lines match that id.
        lines.all[2].set("id", "line1"); // a second line with the active id
    });
    QCOMPARE(lines.lineIndices(), (IntList{0, 1, 2}));
    QCOMPARE(lines.currentLineIndex(), 1); // the first match counts
    // A blank name shows the unnamed-line text; an index past the end gives an empty name.
    QCOMPARE(lines.lineName(2), L::current()->unnamedLine());
    QCOMPARE(lines.lineName(3), QString());
    // An active id that no line carries gives index -1 and an empty name.
    s.rig.changeLines([](LineSettings &lines) { lines.activeId = "nowhere"; });
    QCOMPARE(lines.currentLineIndex(), -1);
    QCOMPARE(lines.currentLineName(), QString());
}

QTEST_MAIN(TestMainShell)
#include "tst_mainshell.moc"
