#include "focusfixture.h"

#include "shell/focus/arrownavigator.h"
#include "shell/focus/focushighlightscope.h"
#include "shell/focus/tvfocusable.h"

class TestFocus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void smoke();
};

void TestFocus::smoke()
{
    FocusFixture f;
    QVERIFY(f.load("List500.qml"));
    QQuickItem *row0 = f.item("row0");
    QVERIFY(row0);
    row0->forceActiveFocus();
    QCOMPARE(f.focusedName(), QString("row0"));
    QVERIFY(f.press(Qt::Key_Down));
    QCOMPARE(f.focusedName(), QString("row1"));
}

QTEST_MAIN(TestFocus)
#include "tst_focus.moc"
