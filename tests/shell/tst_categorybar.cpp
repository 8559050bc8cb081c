// The category bar driven by keys only, in a shown window with the test clock: its rows,
// held and single arrow presses, the 400 ms auto-selection, entering it from the shell,
// collapsing, right-to-left and its log lines.

#include "focusfixture.h"
#include "l10n/uitexts.h"
#include "shell/categories/categorybar.h"
#include "support/logtexts.h"

#include <QtTest>

namespace {
// With withNew, the list starts with "__neu__" counting 500. The n others get ids from 100 up, and
// only even indexes carry count 10. For n = 5 that gives counts on 100, 102 and 104, so the live
// total is 30 once the new category's 500 is left out.
QVariantList makeCategories(int n, bool withNew = false)
{
    QVariantList list;
    if (withNew)
        list.append(QVariantMap{{"id", "__neu__"}, {"name", "New"}, {"count", 500}});
    for (int i = 0; i < n; ++i) {
        QVariantMap c{{"id", QString::number(100 + i)}, {"name", QStringLiteral("Category %1").arg(i)}};
        if (i % 2 == 0)
            c.insert("count", 10);
        list.append(c);
    }
    return list;
}
} // namespace

class TestCategoryBar : public QObject
{
    Q_OBJECT
private:
    // A new fixture per test, built in load() and dropped in cleanup(), so each test gets a fresh
    // window, clock and cleared registry.
    std::unique_ptr<FocusFixture> f;
    QQuickItem *host = nullptr;
    // Reaches the state object through the host's bar and that object's logic property, without
    // null checks, so it may only run after a successful load().
    CategoryBarState *bar() const
    {
        return host->property("bar").value<QObject *>()->property("logic").value<CategoryBarState *>();
    }
    // The actions the bar asked the host for, as strings such as "select:100", "fav" or "guide".
    QStringList calls() const { return host->property("calls").toStringList(); }
    void load(const QString &section, const QVariantList &cats, const QVariant &selected = {}, int listed = 0)
    {
        f = std::make_unique<FocusFixture>();
        // Each logTexts() read hands over the lines gathered since the last one, as
        // emptyListLoggedOnce relies on, so this drops anything logged before the host exists.
        logTexts();
        QQmlComponent component(&f->engine, QUrl::fromLocalFile(QStringLiteral(SHELL_TEST_QML_DIR "/CategoryBarHost.qml")));
        QVariantMap initial{{"section", section}, {"cats", cats}, {"listed", listed}};
        // Without a selected id the host's own initial value stands; rowsCountsAndTotal then finds
        // the "alle" row selected.
        if (selected.isValid())
            initial.insert("selected", selected);
        auto *obj = component.createWithInitialProperties(initial);
        QVERIFY2(obj, qPrintable(component.errorString()));
        host = qobject_cast<QQuickItem *>(obj);
        // Setting root makes the fixture's destructor delete the host.
        f->root = host;
        host->setParentItem(f->window.contentItem());
        f->waitFrames(3);
    }
    void enter()
    {
        // Asks the registry, as the shell does, to focus the categories of the bar's section; the
        // frames let focus settle on the selected row.
        QVERIFY(FocusRegistry::instance()->focusCategories(bar()->section()));
        f->waitFrames(3);
    }

private Q_SLOTS:
    void initTestCase() { UiTexts::registerQmlSingleton(); }
    void cleanup()
    {
        // The host belongs to the fixture's root, so only the pointer is dropped here before the
        // fixture deletes it.
        host = nullptr;
        f.reset();
    }

    void rowsCountsAndTotal_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("total");
        QTest::newRow("live sums all but the new category") << "live" << "30";
        QTest::newRow("vod") << "vod" << "30";
        QTest::newRow("radio shows no total") << "radio" << "";
    }
    void rowsCountsAndTotal()
    {
        QFETCH(QString, section);
        QFETCH(QString, total);
        load(section, makeCategories(5, true));
        // Four fixed rows come first, then one row per category keyed "cat:" plus its id, in list
        // order.
        const auto &rows = bar()->rowsModel()->rows();
        QStringList keys;
        for (const auto &r : rows)
            keys << r.key;
        QCOMPARE(keys, (QStringList{"guide", "fav", "fav18", "alle", "cat:__neu__", "cat:100", "cat:101", "cat:102",
                                    "cat:103", "cat:104"}));
        QCOMPARE(rows.at(1).count, QStringLiteral("3"));
        QCOMPARE(rows.at(2).count, QStringLiteral("0")); // no count given
        QCOMPARE(rows.at(5).count, QStringLiteral("10"));
        QCOMPARE(rows.at(6).count, QString()); // a category without a count shows none
        QVERIFY(rows.at(3).selected);
        QCOMPARE(bar()->headerTotal(), total);
    }

    void emptyListLoggedOnce()
    {
        load("live", {});
        QCOMPARE(bar()->rowsModel()->rowCount(), 4); // the fixed rows and "All"
        QStringList lines = logTexts();
        QCOMPARE(lines.count(QStringLiteral("Kategorienleiste live: LEER")), 1);
        host->setProperty("listed", 5); // a rebuild without categories logs nothing new
        f->waitFrames(2);
        QVERIFY(!logTexts().contains(QStringLiteral("Kategorienleiste live: LEER")));
        host->setProperty("cats", makeCategories(2));
        f->waitFrames(3);
        // Two categories give 6 rows: the 4 fixed ones plus 2. The window height may vary, so only
        // its digits are matched.
        QVERIFY(logTexts().filter(QRegularExpression("^Kategorienleiste live: 2 Kategorien, 6 Zeilen, Fenster \\d+px$"))
                    .size()
                == 1);
        // Emptying the list again logs LEER anew; only repeated rebuilds while already empty stay
        // silent.
        host->setProperty("cats", QVariantList());
        f->waitFrames(2);
        QVERIFY(logTexts().contains(QStringLiteral("Kategorienleiste live: LEER")));
    }

    // 1,200 categories: entering jumps to the selected one far down, held Down moves at
    // most one row per 45 ms and stops at the end, a single press wraps to the top.
    void heldKeysAndWrapOverLongList()
    {
        // Id 1295 is category 1195, row 1199 after the fixed rows. Listed 5000 is above the limit
        // that turns off selection on rest, which the end of the test checks.
        load("live", makeCategories(1200), "1295", 5000);
        enter();
        QCOMPARE(f->focusedName(), QStringLiteral("cat-cat:1295"));
        QVERIFY(!bar()->entering()); // the focus gain consumed the flag
        QVERIFY(!bar()->autoSelectPending());

        // Repeats every 20 ms: only every third one (60 ms apart) moves.
        int moved = 0;
        QString last = f->focusedName();
        // With the 45 ms spacing, a move at 60 ms makes the repeats at 80 and 100 ms, only 20 and
        // 40 ms later, be dropped. The repeat at 120 ms moves again, ending on 1297.
        for (int i = 0; i < 6; ++i) {
            f->clock.advance(20);
            f->press(Qt::Key_Down, true);
            f->waitFrames(1);
            if (f->focusedName() != last)
                ++moved;
            last = f->focusedName();
        }
        QCOMPARE(moved, 2);
        QCOMPARE(f->focusedName(), QStringLiteral("cat-cat:1297"));
        // Five repeats 50 ms apart could each move, but only two rows remain after 1297. A held
        // key stops at 1299 instead of wrapping.
        for (int i = 0; i < 5; ++i) {
            f->clock.advance(50);
            f->press(Qt::Key_Down, true);
            f->waitFrames(1);
        }
        QCOMPARE(f->focusedName(), QStringLiteral("cat-cat:1299")); // held: stays at the end
        f->press(Qt::Key_Down);
        f->waitFrames(4); // the far row is built after a frame or two
        QCOMPARE(f->focusedName(), QStringLiteral("cat-guide")); // single press: wraps
        f->press(Qt::Key_Up);
        f->waitFrames(4);
        QCOMPARE(f->focusedName(), QStringLiteral("cat-cat:1299"));
        // More than 1,000 listed: resting selects nothing.
        f->clock.advance(1000);
        QVERIFY(calls().isEmpty());
    }

    void autoSelectAfterRest_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("steps"); // Down presses from the entered "All" row
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("category after 400 ms") << "live" << 1 << QStringList{"select:100"};
        QTest::newRow("live: All after 400 ms") << "live" << 0 << QStringList{"select:all"};
        QTest::newRow("vod: resting on All selects nothing") << "vod" << 0 << QStringList{};
    }
    void autoSelectAfterRest()
    {
        QFETCH(QString, section);
        QFETCH(int, steps);
        QFETCH(QStringList, expected);
        load(section, makeCategories(3), "101", 10);
        enter();
        QCOMPARE(f->focusedName(), QStringLiteral("cat-cat:101"));
        // Up to "All" (two rows up), then the given number of rows down.
        f->press(Qt::Key_Up);
        f->press(Qt::Key_Up);
        for (int i = 0; i < steps; ++i)
            f->press(Qt::Key_Down);
        f->waitFrames(1);
        // The rest counts from the last press, because the presses were sent without advancing the
        // clock. 399 ms fires nothing and the next millisecond fires the selection.
        f->clock.advance(399);
        QVERIFY(calls().isEmpty());
        f->clock.advance(1);
        QCOMPARE(calls(), expected);
        QVERIFY(bar()->rootScope()->hasActiveFocus()); // the focus stays in the bar
    }

    void rightActivatesOrEntersContent_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("favActive");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("guide row: straight into the content") << "guide" << false << QStringList{};
        QTest::newRow("favourites not shown: call, then content") << "fav" << false << QStringList{"fav"};
        QTest::newRow("favourites shown: content without a call") << "fav" << true << QStringList{};
        QTest::newRow("another category: select") << "cat:102" << false << QStringList{"select:102"};
        QTest::newRow("the shown category: content") << "cat:101" << false << QStringList{};
    }
    void rightActivatesOrEntersContent()
    {
        QFETCH(QString, row);
        QFETCH(bool, favActive);
        QFETCH(QStringList, expected);
        load("live", makeCategories(3), "101", 10);
        // The favourites flag must be in place before the bar is entered and the fav row is
        // pressed.
        host->setProperty("favActive", favActive);
        f->waitFrames(2);
        enter();
        // Puts focus on the row named by its key directly, without arrow presses.
        bar()->focusRow(bar()->indexOfKey(row));
        f->waitFrames(2);
        QCOMPARE(f->focusedName(), "cat-" + row);
        QVERIFY(f->press(Qt::Key_Right));
        f->waitFrames(3);
        QCOMPARE(calls(), expected);
        QCOMPARE(f->focusedName(), QStringLiteral("content0"));
        // Leaving collapses the inline bar to its strip; entering brings it back.
        QVERIFY(bar()->collapsed());
        // The collapsed bar keeps a 44 px strip.
        QCOMPARE(host->property("bar").value<QQuickItem *>()->width(), 44.0);
        enter();
        QVERIFY(!bar()->collapsed());
        QVERIFY(bar()->rootScope()->hasActiveFocus());
    }

    void okOnGuideOpensIt()
    {
        load("live", makeCategories(2));
        enter();
        bar()->focusRow(bar()->indexOfKey("guide"));
        f->waitFrames(2);
        f->press(Qt::Key_Return);
        QCOMPARE(calls(), QStringList{"guide"});
    }

    void leftRepeatsAndKeyUps()
    {
        load("live", makeCategories(3), "101", 10);
        bool railCalled = false;
        // The callback holds a reference to this test's local, so it is set back to null before
        // the test returns.
        FocusRegistry::instance()->railFocusCallback = [&](bool) { railCalled = true; };
        enter();
        QVERIFY(f->press(Qt::Key_Right, true)); // a repeat is taken without effect
        QVERIFY(f->press(Qt::Key_Left, true));
        QVERIFY(!railCalled);
        QCOMPARE(f->focusedName(), QStringLiteral("cat-cat:101"));
        // A bare Down release shows that the bar leaves key releases unaccepted.
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(&f->window, &up);
        QVERIFY(!up.isAccepted());
        QVERIFY(f->press(Qt::Key_Left));
        QVERIFY(railCalled);
        FocusRegistry::instance()->railFocusCallback = nullptr;
        // Without the rail hook, Left is left to others.
        QVERIFY(!bar()->handleKey(Qt::Key_Left, false));
    }

    void rightToLeftMirrorsTheSideKeys()
    {
        load("live", makeCategories(3), "101", 10);
        // Mirroring is switched on before entering, so Left now leads into the content and Right
        // to the rail.
        FocusEnvironment::instance()->setRightToLeft(true);
        bool railCalled = false;
        FocusRegistry::instance()->railFocusCallback = [&](bool) { railCalled = true; };
        enter();
        f->press(Qt::Key_Down);
        f->waitFrames(1);
        QVERIFY(f->press(Qt::Key_Left)); // towards the content
        QCOMPARE(calls(), QStringList{"select:102"});
        QVERIFY(!railCalled);
        f->waitFrames(3);
        QVERIFY(!bar()->rootScope()->hasActiveFocus()); // the focus went on into the content
        enter();
        QCOMPARE(f->focusedName(), QStringLiteral("cat-cat:101"));
        QVERIFY(f->press(Qt::Key_Right)); // towards the rail
        QVERIFY(railCalled);
        FocusRegistry::instance()->railFocusCallback = nullptr;
        FocusEnvironment::instance()->setRightToLeft(false);
    }

    void backHandlerAnswersWhetherTheBarHoldsFocus()
    {
        load("live", makeCategories(3));
        // False while the bar is registered but not focused, true once entered, and no answer at
        // all after the host is gone.
        QCOMPARE(FocusRegistry::instance()->backHandler("live"), std::optional<bool>(false));
        enter();
        QCOMPARE(FocusRegistry::instance()->backHandler("live"), std::optional<bool>(true));
        // The host is deleted by hand here, so root must be nulled as well, or the fixture
        // destructor would delete it a second time.
        delete host;
        host = nullptr;
        f->root = nullptr;
        QCOMPARE(FocusRegistry::instance()->backHandler("live"), std::nullopt);
        QVERIFY(!FocusRegistry::instance()->focusCategories("live"));
    }
};

QTEST_MAIN(TestCategoryBar)
#include "tst_categorybar.moc"
