// The focus layer on the demo pages: frames, the sliding highlight, arrow-key moves, the
// registry's requests and repairs, and the entry into sections and the rail.

#include "focusfixture.h"

#include "shell/focus/arrownavigator.h"
#include "shell/focus/focuscontainers.h"
#include "shell/focus/focushighlightscope.h"
#include "shell/focus/focusrepair.h"
#include "shell/focus/shellfocus.h"
#include "shell/focus/focusutil.h"
#include "shell/focus/tvfocusable.h"

#include <QImage>

namespace {
TvFocusable *wrapperOf(QQuickItem *control)
{
    for (QQuickItem *p = control; p; p = p->parentItem())
        if (auto *w = qobject_cast<TvFocusable *>(p))
            return w;
    return nullptr;
}

FocusHighlightScope *scopeIn(FocusFixture &f, const QString &name)
{
    return qobject_cast<FocusHighlightScope *>(f.item(name));
}
} // namespace

class TestFocus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ownFrameOutsideScope();
    void scopeFramePaintedAroundItem();
    void scopeSlideTiming_data();
    void scopeSlideTiming();
    void scopeFrameLeavesAndReturns();
    void wrapperLaidOutAfterFocus();
    void gridMoves_data();
    void gridMoves();
    void heldKeysAreSpaced();
    void rightToLeftPastEnd();
    void lazyListWrapsBothWays();
    void registryKeepsNewerEntries();
    void focusWhenReady();
    void focusWhenReadyGivesWayAndLogs();
    void restoreFocus();
    void focusRepairAfterPush();
    void contentScopeEntryAndLeftEdge();
    void toolbarEscape();
    void enterSectionSchedules();
    void focusRailGivesUp();
};

// Outside a scope the wrapper draws its own frame; focus does not move its child.
void TestFocus::ownFrameOutsideScope()
{
    FocusFixture f;
    QVERIFY(f.load("Grid.qml"));
    QQuickItem *g0 = f.item("g0");
    TvFocusable *w = wrapperOf(g0);
    const QPointF before = g0->mapToScene(QPointF(0, 0));
    QVERIFY(!w->showOwnFrame());
    g0->forceActiveFocus();
    QVERIFY(w->showOwnFrame());
    QCOMPARE(g0->mapToScene(QPointF(0, 0)), before);
    QCOMPARE(w->width(), 208.0); // the 4 px inner line takes its room whether shown or not
    f.item("g1")->forceActiveFocus();
    QVERIFY(!w->showOwnFrame());
    QVERIFY(wrapperOf(f.item("g1"))->showOwnFrame());
}

// The scope's frame: fill 61/255 white over the item, white 4 px inside its edge, black
// 2 px outside it; the wrapper itself draws nothing.
void TestFocus::scopeFramePaintedAroundItem()
{
    FocusFixture f;
    QVERIFY(f.load("List500.qml"));
    FocusHighlightScope *scope = scopeIn(f, "scope");
    QQuickItem *row2 = f.item("row2");
    TvFocusable *w = wrapperOf(row2);
    f.clock.advance(1000);
    row2->forceActiveFocus();
    QCOMPARE(scope->currentItem(), w);
    QVERIFY(!w->showOwnFrame());
    QVERIFY(scope->frameVisible());
    QTRY_COMPARE(scope->frameRect(), QRectF(w->mapToItem(scope, QPointF(0, 0)), w->size()));
    QVERIFY(f.waitFrames(2));
    const QImage img = f.window.grabWindow();
    const QRectF r = QRectF(w->mapToScene(QPointF(0, 0)), w->size());
    const qreal dpr = img.devicePixelRatio();
    auto px = [&](qreal x, qreal y) { return img.pixelColor(int(x * dpr), int(y * dpr)); };
    const int midY = int(r.center().y());
    QCOMPARE(px(r.right() - 2, midY).rgb(), QColor(Qt::white).rgb());  // inner white band
    QCOMPARE(px(r.right() + 1, midY).rgb(), QColor(Qt::black).rgb());  // outer black line
    QCOMPARE(px(r.right() + 4, midY).rgb(), QColor(0x10, 0x18, 0x20).rgb()); // background
    const QColor fill = px(r.center().x(), midY);           // #203040 under 61/255 white
    QVERIFY2(qAbs(fill.red() - (0x20 + (255 - 0x20) * 61 / 255)) <= 2, qPrintable(fill.name()));
}

void TestFocus::scopeSlideTiming_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("duration");
    QTest::addColumn<bool>("linear");
    QTest::newRow("held 45 ms") << 45 << 56 << true;
    QTest::newRow("held 100 ms") << 100 << 125 << true;
    QTest::newRow("30 ms floor") << 30 << 50 << true;
    QTest::newRow("250 ms eased") << 250 << 170 << false;
    QTest::newRow("300 ms eased") << 300 << 170 << false;
}

// Moves within 250 ms slide linearly in 1.25 times the interval, else 170 ms eased.
void TestFocus::scopeSlideTiming()
{
    QFETCH(int, interval);
    QFETCH(int, duration);
    QFETCH(bool, linear);
    FocusFixture f;
    QVERIFY(f.load("List500.qml"));
    FocusHighlightScope *scope = scopeIn(f, "scope");
    f.item("row8")->forceActiveFocus();
    f.clock.advance(1000);
    QVERIFY(f.press(Qt::Key_Down));
    QCOMPARE(scope->slideDuration(), 170);
    QVERIFY(!scope->slideLinear());
    for (int i = 0; i < 3; ++i) {
        f.clock.advance(interval);
        QVERIFY(f.press(Qt::Key_Down));
    }
    QCOMPARE(f.focusedName(), QString("row12"));
    QCOMPARE(scope->slideDuration(), duration);
    QCOMPARE(scope->slideLinear(), linear);
    // The list ends with the focused row in the middle of the viewport.
    QQuickItem *list = f.item("list");
    TvFocusable *w = wrapperOf(f.item("row12"));
    QTRY_VERIFY(!scope->scrollTarget());
    const qreal centre = w->mapToItem(list, QPointF(0, w->height() / 2)).y();
    QVERIFY2(qAbs(centre - list->height() / 2) < 1, qPrintable(QString::number(centre)));
    QTRY_COMPARE(scope->frameRect().top(), w->mapToItem(scope, QPointF(0, 0)).y());
}

// Focus leaving the list hides the frame; coming back after 100 ms shows it at once.
void TestFocus::scopeFrameLeavesAndReturns()
{
    FocusFixture f;
    QVERIFY(f.load("Demo.qml"));
    FocusHighlightScope *scope = scopeIn(f, "gridScope");
    f.item("tile0")->forceActiveFocus();
    QVERIFY(scope->frameVisible());
    f.item("rail0")->forceActiveFocus();
    QVERIFY(!scope->frameVisible());
    QVERIFY(!scope->currentItem());
    f.clock.advance(500);
    f.item("tile1")->forceActiveFocus();
    TvFocusable *w = wrapperOf(f.item("tile1"));
    QCOMPARE(scope->frameRect(), QRectF(w->mapToItem(scope, QPointF(0, 0)), w->size()));
    // A jump farther than the viewport scrolls at once and shows the frame without a slide.
    FocusFixture l;
    QVERIFY(l.load("List500.qml"));
    FocusHighlightScope *listScope = scopeIn(l, "scope");
    QQuickItem *list = l.item("list");
    list->setProperty("cacheBuffer", 2400);
    QVERIFY(l.waitFrames(2));
    l.item("row0")->forceActiveFocus();
    l.clock.advance(500);
    QQuickItem *row30 = l.item("row30");
    QVERIFY(row30);
    row30->forceActiveFocus();
    QVERIFY(!listScope->scrollTarget());
    QCOMPARE(list->property("contentY").toReal(), 30 * 60 + 30 - 300.0);
    TvFocusable *rw = wrapperOf(row30);
    QCOMPARE(listScope->frameRect(), QRectF(rw->mapToItem(listScope, QPointF(0, 0)), rw->size()));
}

// A wrapper that gains focus before it has a size is picked up once it is laid out within
// two frames; one that never gets a size draws its own frame.
void TestFocus::wrapperLaidOutAfterFocus()
{
    FocusFixture f;
    QVERIFY(f.load("List500.qml"));
    FocusHighlightScope *scope = scopeIn(f, "scope");
    TvFocusable *w = wrapperOf(f.item("row1"));
    w->setHeight(0);
    f.item("row1")->forceActiveFocus();
    QVERIFY(!scope->currentItem());
    QVERIFY(w->showOwnFrame());
    w->setHeight(60);
    QTRY_COMPARE(scope->currentItem(), w);
    QVERIFY(!w->showOwnFrame());

    TvFocusable *late = wrapperOf(f.item("row3"));
    late->setWidth(0);
    f.item("row3")->forceActiveFocus();
    QVERIFY(f.waitFrames(4));
    QVERIFY(!scope->currentItem());
    QVERIFY(late->showOwnFrame());
}

void TestFocus::gridMoves_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("escapeUp");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("handled");
    // 9 tiles in 4 columns: rows g0..g3, g4..g7, g8; heights alternate 100/101 px.
    QTest::newRow("down into ragged row") << "g5" << int(Qt::Key_Down) << false << "g8" << true;
    QTest::newRow("down same column") << "g2" << int(Qt::Key_Down) << false << "g6" << true;
    QTest::newRow("down wraps to top") << "g8" << int(Qt::Key_Down) << false << "g0" << true;
    QTest::newRow("up wraps to bottom") << "g1" << int(Qt::Key_Up) << false << "g8" << true;
    QTest::newRow("up escapes") << "g1" << int(Qt::Key_Up) << true << "toolbar" << true;
    QTest::newRow("right in row") << "g1" << int(Qt::Key_Right) << false << "g2" << true;
    QTest::newRow("right at end runs pastEnd") << "g3" << int(Qt::Key_Right) << false << "g3" << true;
    QTest::newRow("left at start passes on") << "g4" << int(Qt::Key_Left) << false << "g4" << false;
    QTest::newRow("other key ignored") << "g4" << int(Qt::Key_Return) << false << "g4" << false;
}

void TestFocus::gridMoves()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(bool, escapeUp);
    QFETCH(QString, to);
    QFETCH(bool, handled);
    FocusFixture f;
    QVERIFY(f.load("Grid.qml"));
    f.root->property("navigator").value<ArrowNavigator *>()->setEscapeUp(escapeUp);
    f.item(from)->forceActiveFocus();
    QCOMPARE(f.press(key), handled);
    QCOMPARE(f.focusedName(), to);
}

// Held Down moves at most every 100 ms outside a scope (45 ms inside one, see the slide
// timing); a held Right moves once.
void TestFocus::heldKeysAreSpaced()
{
    FocusFixture f;
    QVERIFY(f.load("Grid.qml"));
    f.item("g0")->forceActiveFocus();
    f.clock.advance(1000);
    QVERIFY(f.press(Qt::Key_Down, true));
    QCOMPARE(f.focusedName(), QString("g4"));
    f.clock.advance(60);
    QVERIFY(f.press(Qt::Key_Down, true)); // swallowed
    QCOMPARE(f.focusedName(), QString("g4"));
    f.clock.advance(40);
    QVERIFY(f.press(Qt::Key_Down, true));
    QCOMPARE(f.focusedName(), QString("g8"));
    QVERIFY(f.press(Qt::Key_Right));
    f.item("g0")->forceActiveFocus();
    QVERIFY(f.press(Qt::Key_Right));
    QCOMPARE(f.focusedName(), QString("g1"));
    f.clock.advance(200);
    QVERIFY(f.press(Qt::Key_Right, true));
    QCOMPARE(f.focusedName(), QString("g1"));

    // Inside a scope 45 ms is enough.
    FocusFixture s;
    QVERIFY(s.load("List500.qml"));
    s.item("row0")->forceActiveFocus();
    s.clock.advance(1000);
    QVERIFY(s.press(Qt::Key_Down, true));
    s.clock.advance(44);
    QVERIFY(s.press(Qt::Key_Down, true));
    QCOMPARE(s.focusedName(), QString("row1"));
    s.clock.advance(1);
    QVERIFY(s.press(Qt::Key_Down, true));
    QCOMPARE(s.focusedName(), QString("row2"));
}

// In a right-to-left layout the key toward the end of the reading direction is Left.
void TestFocus::rightToLeftPastEnd()
{
    FocusFixture f;
    QVERIFY(f.load("Grid.qml"));
    QSignalSpy pastEnd(f.root, SIGNAL(pastEnd()));
    f.item("g3")->forceActiveFocus();
    QVERIFY(f.press(Qt::Key_Right));
    QCOMPARE(pastEnd.count(), 1);
    FocusEnvironment::instance()->setRightToLeft(true);
    QVERIFY(!f.press(Qt::Key_Right)); // mirrored: toward the start, passed on
    f.item("g0")->forceActiveFocus();
    QVERIFY(f.press(Qt::Key_Left));
    QCOMPARE(pastEnd.count(), 2);
    QCOMPARE(FocusUtil::mirrorArrowKey(Qt::Key_Up, f.focused()), int(Qt::Key_Up));
    QCOMPARE(FocusUtil::mirrorArrowKey(Qt::Key_Left, nullptr), int(Qt::Key_Left));
}

// Up in the first row of a lazily built 500-row list jumps to its end and lands on the last
// row; Down there wraps back to the first.
void TestFocus::lazyListWrapsBothWays()
{
    FocusFixture f;
    QVERIFY(f.load("List500.qml"));
    QQuickItem *list = f.item("list");
    f.item("row0")->forceActiveFocus();
    for (int i = 1; i <= 12; ++i) {
        f.clock.advance(300);
        QVERIFY(f.press(Qt::Key_Down));
        QCOMPARE(f.focusedName(), QStringLiteral("row%1").arg(i));
        QVERIFY(f.waitFrames(1));
    }
    f.item("row0")->forceActiveFocus();
    QTRY_COMPARE(list->property("contentY").toReal(), 0.0);
    f.clock.advance(300);
    QVERIFY(f.press(Qt::Key_Up));
    QTRY_COMPARE(f.focusedName(), QString("row499"));
    f.clock.advance(300);
    QVERIFY(f.press(Qt::Key_Down));
    QTRY_COMPARE(f.focusedName(), QString("row0"));
}

void TestFocus::registryKeepsNewerEntries()
{
    FocusRegistry *reg = FocusRegistry::instance();
    reg->clear();
    int calls = 0;
    const auto first = reg->registerContent("vod", [&] { calls += 1; return true; });
    const auto second = reg->registerContent("vod", [&] { calls += 10; return true; });
    reg->unregisterContent("vod", first); // the older page goes after the newer registered
    QVERIFY(reg->focusContent("vod"));
    QCOMPARE(calls, 10);
    reg->unregisterContent("vod", second);
    QVERIFY(!reg->focusContent("vod"));
    QVERIFY(!reg->backHandler("live").has_value());
    reg->registerBackHandler("live", [] { return false; });
    QCOMPARE(reg->backHandler("live"), std::optional<bool>(false));
    QQuickItem a, b;
    reg->registerToolbarNode("vod", &a);
    reg->registerToolbarNode("vod", &b);
    reg->unregisterToolbarNode("vod", &a);
    QCOMPARE(reg->toolbarNode("vod"), &b);
    reg->clear();
}

// A node built 500 ms after the request is focused on the first try after it exists; of two
// quick requests only the second keeps trying.
void TestFocus::focusWhenReady()
{
    FocusFixture f;
    QVERIFY(f.load("Grid.qml"));
    QQuickItem *g2 = f.item("g2");
    QQuickItem *g6 = f.item("g6");
    g2->setVisible(false); // "not built yet": cannot take focus
    FocusRegistry::instance()->focusWhenReady(g6, "erste");
    FocusRegistry::instance()->focusWhenReady(g2, "zweite");
    for (int i = 0; i < 4; ++i) {
        QTRY_COMPARE(f.clock.activeTimerCount(), 1);
        f.clock.advance(120);
    }
    QVERIFY(f.focusedName().isEmpty());
    g2->setVisible(true);
    QTRY_COMPARE(f.focusedName(), QString("g2"));
    QTRY_COMPARE(f.clock.activeTimerCount(), 0);
}

// The user moving focus ends the request; a node that is never built logs once after 12
// tries.
void TestFocus::focusWhenReadyGivesWayAndLogs()
{
    FocusFixture f;
    QVERIFY(f.load("Grid.qml"));
    QQuickItem *g2 = f.item("g2");
    g2->setVisible(false);
    FocusRegistry::instance()->focusWhenReady(g2, "Film/Test");
    QTRY_COMPARE(f.clock.activeTimerCount(), 1);
    f.item("g5")->forceActiveFocus(); // the user moves on
    f.clock.advance(120);
    QVERIFY(f.waitFrames(2));
    QCOMPARE(f.clock.activeTimerCount(), 0);
    QCOMPARE(f.focusedName(), QString("g5"));

    QQuickItem orphan; // never in the tree
    f.clearFocus();
    FocusRegistry::instance()->focusWhenReady(&orphan, "Einstellungen offen");
    for (int i = 0; i < 11; ++i) {
        QTRY_COMPARE(f.clock.activeTimerCount(), 1);
        QVERIFY(f.logLines.isEmpty());
        f.clock.advance(120);
    }
    QTRY_COMPARE(f.logLines.size(), 1);
    QCOMPARE(f.logLines.first(), QString("FOKUS: Einstellungen offen nicht erreicht (imBaum=false, jetzt=null)"));
}

void TestFocus::restoreFocus()
{
    FocusFixture f;
    QVERIFY(f.load("Grid.qml"));
    f.item("g5")->forceActiveFocus();
    FocusRegistry::instance()->restoreFocus(f.item("g1"));
    QTRY_COMPARE(f.focusedName(), QString("g1")); // the first try takes it from g5

    int railCalls = 0;
    FocusRegistry::instance()->railFocusCallback = [&](bool first) {
        QVERIFY(!first);
        ++railCalls;
    };
    f.clearFocus();
    FocusRegistry::instance()->restoreFocus();
    QTRY_COMPARE(railCalls, 1);
    // Nothing took focus: it tries again 150 ms later, up to 10 tries.
    for (int i = 2; i <= 10; ++i) {
        QTRY_COMPARE(f.clock.activeTimerCount(), 1);
        f.clock.advance(150);
        QTRY_COMPARE(railCalls, i);
    }
    QVERIFY(f.waitFrames(2));
    QCOMPARE(f.clock.activeTimerCount(), 0);
}

// In TV mode a page that opens with focus on its own scope gets its top-left control below
// the top bar 400 ms later; one that focused a control itself is left alone.
void TestFocus::focusRepairAfterPush()
{
    FocusFixture f;
    QVERIFY(f.load("Demo.qml"));
    QQuickItem *page = f.root->property("content").value<QQuickItem *>();
    QQuickItem *current = page;
    FocusRepair repair([&] { return current; });
    page->forceActiveFocus();
    QVERIFY(page->flags() & QQuickItem::ItemIsFocusScope);
    repair.didPush(page, true);
    f.clock.advance(399);
    QCOMPARE(f.focused(), page);
    f.clock.advance(1);
    QCOMPARE(f.focusedName(), QString("tile0"));

    f.item("tile3")->forceActiveFocus();
    repair.didPush(page, true);
    f.clock.advance(900);
    QCOMPARE(f.focusedName(), QString("tile3"));

    f.focusScopeOnly(page);
    repair.didPush(page, false); // a dialog
    current = nullptr;
    repair.didPush(page, true);  // no longer the current route by the time it checks
    f.clock.advance(900);
    QCOMPARE(f.focused(), page);

    FocusEnvironment::instance()->setTvMode(false);
    current = page;
    f.focusScopeOnly(page);
    repair.didPush(page, true);
    f.clock.advance(900);
    QCOMPARE(f.focused(), page);
}

// The content callback focuses the top-left control (top-right when mirrored); Left at the
// content's edge goes to the categories, else to the rail.
void TestFocus::contentScopeEntryAndLeftEdge()
{
    FocusFixture f;
    QVERIFY(f.load("Demo.qml"));
    QVERIFY(FocusRegistry::instance()->focusContent("vod"));
    QCOMPARE(f.focusedName(), QString("tile0"));
    QCOMPARE(f.item("content-vod"), f.root->property("content").value<QQuickItem *>());

    int railCalls = 0;
    FocusRegistry::instance()->railFocusCallback = [&](bool) { ++railCalls; };
    QVERIFY(f.press(Qt::Key_Left));
    QCOMPARE(railCalls, 1);
    FocusRegistry::instance()->registerCategoryNode("vod", f.item("rail2"));
    QVERIFY(f.press(Qt::Key_Left));
    QCOMPARE(f.focusedName(), QString("rail2"));
    QCOMPARE(railCalls, 1);
    // Categories that are the content's own first control (as in the settings): from there Left
    // goes on to the rail instead of staying put.
    FocusRegistry::instance()->registerCategoryNode("vod", f.item("tile0"));
    f.item("tile0")->forceActiveFocus();
    QVERIFY(f.press(Qt::Key_Left));
    QCOMPARE(railCalls, 2);

    f.item("tile1")->forceActiveFocus();
    QVERIFY(f.press(Qt::Key_Left));
    QCOMPARE(f.focusedName(), QString("tile0")); // the navigator moves inside the grid

    FocusEnvironment::instance()->setRightToLeft(true);
    QVERIFY(FocusRegistry::instance()->focusContent("vod"));
    QCOMPARE(f.focusedName(), QString("tile3"));
    f.root->property("content").value<ContentFocusScope *>()->setVisible(false);
    QVERIFY(!FocusRegistry::instance()->focusContent("vod"));
}

void TestFocus::toolbarEscape()
{
    FocusFixture f;
    QVERIFY(f.load("Demo.qml"));
    FocusRegistry *reg = FocusRegistry::instance();
    // The grid's navigator wraps Up, so escaping needs its own top row registered.
    f.item("item1")->forceActiveFocus();
    QVERIFY(f.press(Qt::Key_Up));
    QVERIFY(f.focusedName().startsWith("tile")); // the plain upward move into the grid
    reg->registerTopRowNode("vod", f.item("gridScope"));
    f.item("tile2")->forceActiveFocus();
    QVERIFY(f.press(Qt::Key_Up)); // no toolbar registered: consumed, focus stays
    QCOMPARE(f.focusedName(), QString("tile2"));
    reg->registerToolbarNode("vod", f.item("toolbar"));
    QVERIFY(f.press(Qt::Key_Up));
    QCOMPARE(f.focusedName(), QString("toolbar"));
    // Right at the end of a row whose navigator has no pastEnd handler travels on.
    f.item("item2")->forceActiveFocus();
    QVERIFY(!f.press(Qt::Key_Right));
    QCOMPARE(f.focusedName(), QString("item2"));
}

// A fake shell around the demo page's rail.
class DemoShell : public ShellFocusHost
{
public:
    explicit DemoShell(FocusFixture &f) : f(f) {}
    bool isMounted() const override { return true; }
    bool isTopPage() const override { return true; }
    int currentSection() const override { return section; }
    QList<int> railEntries() const override { return {0, 1, 2, 9}; }
    int currentEntry(int s) const override { return s; }
    QQuickItem *railNode(int entry) const override
    {
        const int i = railEntries().indexOf(entry);
        return i < 0 || entry == missingEntry ? nullptr : f.item(QStringLiteral("rail%1").arg(i));
    }
    QString sectionKey(int s) const override
    {
        static const QStringList keys{"start", "live", "vod", "series", "mediathek", "library",
                                      "recordings", "settings", "search", "weitere", "radio", "sport"};
        return keys.value(s);
    }
    void showRail() override { ++railShown; }
    QQuickItem *shellScope() const override { return f.root; }
    QQuickWindow *window() const override { return &f.window; }

    FocusFixture &f;
    int section = 1;
    int missingEntry = -1;
    int railShown = 0;
};

void TestFocus::enterSectionSchedules()
{
    FocusFixture f;
    QVERIFY(f.load("Demo.qml"));
    DemoShell host(f);
    ShellFocus shell(&host);
    FocusRegistry *reg = FocusRegistry::instance();

    FocusEnvironment::instance()->setTvMode(false);
    shell.enterSection(1);
    QVERIFY(f.waitFrames(2));
    QCOMPARE(f.clock.activeTimerCount(), 0);
    FocusEnvironment::instance()->setTvMode(true);

    // "live" without categories: 15 tries of categories only, the content is not tried
    // before the last one, then the directional search gives up to the rail.
    int contentCalls = 0;
    reg->registerContent("live", [&] { ++contentCalls; return false; });
    f.item("rail1")->forceActiveFocus();
    shell.enterSection(1);
    for (int i = 0; i < 15; ++i) {
        QTRY_COMPARE(f.clock.activeTimerCount(), 1);
        f.clock.advance(250);
    }
    QTRY_COMPARE(f.logLines.size(), 1);
    QCOMPARE(contentCalls, 1);
    QCOMPARE(f.logLines.at(0), QString("NAVIGATION: live liess sich nicht betreten — weder Kategorien noch Inhalt noch Symbolleiste"));
    // The directional search from the rail entry moved right, off the rail.
    QVERIFY(f.waitFrames(2));
    QCOMPARE(shell.railFocusedEntry(), -1);
    QCOMPARE(f.logLines.size(), 1);
    f.logLines.clear();

    // "settings" answers from its third try on.
    host.section = 7;
    int tries = 0;
    reg->registerContent("settings", [&] {
        if (++tries < 3)
            return false;
        f.item("item0")->forceActiveFocus();
        return true;
    });
    reg->registerToolbarNode("settings", f.item("toolbar"));
    f.item("rail0")->forceActiveFocus();
    shell.enterSection(7);
    for (int i = 0; i < 2; ++i) {
        QTRY_COMPARE(f.clock.activeTimerCount(), 1);
        f.clock.advance(250);
    }
    QTRY_COMPARE(f.focusedName(), QString("item0"));
    QCOMPARE(tries, 3);

    // Switching section stops an older entry at its next try.
    host.section = 2;
    int vodCalls = 0;
    reg->registerCategoryCallback("vod", [&] { ++vodCalls; return false; });
    shell.enterSection(2);
    QTRY_COMPARE(f.clock.activeTimerCount(), 1);
    host.section = 3;
    f.clock.advance(250);
    QVERIFY(f.waitFrames(2));
    QCOMPARE(vodCalls, 1);
    QCOMPARE(f.clock.activeTimerCount(), 0);

    QCOMPARE(ShellFocus::planEntrySteps("start", 13).size(), 2);
    QCOMPARE(ShellFocus::planEntrySteps("start", 12).size(), 3);
    QCOMPARE(ShellFocus::planEntrySteps("vod", 2).size(), 1);
}

void TestFocus::focusRailGivesUp()
{
    FocusFixture f;
    QVERIFY(f.load("Demo.qml"));
    DemoShell host(f);
    ShellFocus shell(&host);
    host.section = 9;
    host.missingEntry = 9;
    shell.focusRail();
    QCOMPARE(host.railShown, 1);
    for (int i = 0; i < 11; ++i) {
        QTRY_COMPARE(f.clock.activeTimerCount(), 1);
        f.clock.advance(200);
    }
    QTRY_COMPARE(f.logLines.size(), 1);
    QCOMPARE(f.logLines.first(), QString("NAVIGATION: Leiste liess sich nicht besetzen (Eintrag 9 noch nicht im Baum)"));

    host.missingEntry = -1;
    host.section = 2;
    shell.focusRail();
    QTRY_COMPARE(f.focusedName(), QString("rail2"));
    QCOMPARE(shell.railFocusedEntry(), 2);
    shell.focusRail(true);
    QTRY_COMPARE(f.focusedName(), QString("rail0"));
}

QTEST_MAIN(TestFocus)
#include "tst_focus.moc"
