// The window's full screen against a fake window layer: the wish applies only while a video
// view is on screen, F11 and Alt+Enter flip and store it, other keys pass.

#include "shell/main/windowmode.h"
#include "support/awaitfuture.h"
#include "support/settingsrig.h"

#include <QKeyEvent>
#include <QWindow>
#include <QtTest>

namespace {

class FakeWindowLayer : public WindowLayer
{
public:
    void setFullScreen(bool on) override { calls.append(on); }
    QList<bool> calls;
};

} // namespace

class TestWindowMode : public QObject
{
    Q_OBJECT
private slots:
    void menusStayInTheWindow()
    {
        SettingsRig rig;
        QVERIFY(rig.load());
        FakeWindowLayer layer;
        WindowMode mode(*rig.store, layer);
        QVERIFY(mode.fullScreenOn());
        QWindow window;
        // No video view: F11 is not caught, and nothing reaches the window layer.
        QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
        QVERIFY(!mode.handleKey(f11));
        QCoreApplication::sendEvent(&window, &f11);
        QVERIFY(layer.calls.isEmpty());

        // Two views on top of each other: closing the upper keeps full screen, the last one
        // leaves it whatever the wish says.
        mode.registerScope();
        mode.registerScope();
        QCOMPARE(layer.calls, (QList<bool>{true, true}));
        mode.unregisterScope();
        QCOMPARE(layer.calls.last(), true);
        mode.unregisterScope();
        QCOMPARE(layer.calls.last(), false);
        mode.unregisterScope(); // nothing left to close
        QCOMPARE(layer.calls.size(), 4);
        mode.resumed(); // back from the background with no video: nothing to send
        QCOMPARE(layer.calls.size(), 4);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("F11") << int(Qt::Key_F11) << 0 << false << true;
        QTest::newRow("F11 held (repeat)") << int(Qt::Key_F11) << 0 << true << false;
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << false << true;
        QTest::newRow("Alt+keypad Enter") << int(Qt::Key_Enter) << int(Qt::AltModifier | Qt::KeypadModifier) << false << true;
        QTest::newRow("Return alone") << int(Qt::Key_Return) << 0 << false << false;
        QTest::newRow("Alt+A") << int(Qt::Key_A) << int(Qt::AltModifier) << false << false;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(bool, toggles);
        SettingsRig rig;
        QVERIFY(rig.load());
        FakeWindowLayer layer;
        WindowMode mode(*rig.store, layer);
        mode.registerScope();
        QCOMPARE(layer.calls, QList<bool>{true});

        // Sent to a window: the application-wide filter sees it before any control does.
        QWindow window;
        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), repeat);
        QCoreApplication::sendEvent(&window, &event);
        QCOMPARE(mode.fullScreenOn(), !toggles);
        QCOMPARE(layer.calls, toggles ? (QList<bool>{true, false}) : QList<bool>{true});
        if (toggles) {
            QTRY_COMPARE(rig.file().value("fensterVollbild"), QJsonValue(false));
            // Back from the background with a video on screen: the wish is sent again.
            mode.resumed();
            QCOMPARE(layer.calls.last(), false);
        }
    }

    // With the stored wish off, a video keeps the window normal; F11 switches to full
    // screen and stores the wish, which the next run starts from.
    void storedWishOff()
    {
        SettingsRig rig;
        QVERIFY(rig.load());
        awaitFuture(rig.store->setFullScreenWindow(false));
        FakeWindowLayer layer;
        {
            WindowMode mode(*rig.store, layer);
            mode.registerScope();
            QCOMPARE(layer.calls, QList<bool>{false});
            QVERIFY(!mode.fullScreenOn());
            QWindow window;
            QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &f11);
            QCOMPARE(layer.calls, (QList<bool>{false, true}));
            QTRY_COMPARE(rig.file().value("fensterVollbild"), QJsonValue(true));
            mode.unregisterScope();
            QCOMPARE(layer.calls.last(), false);
        }
        rig.renew();
        QVERIFY(rig.load());
        QVERIFY(rig.store->look().fullScreenWindow);
    }
};

QTEST_MAIN(TestWindowMode)
#include "tst_windowmode.moc"
