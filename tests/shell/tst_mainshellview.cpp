// The shell's QML with its state on a real settings store: the rail in TV mode, the bottom
// bar outside it, the More page; screenshots written for a look at the layout.
#include "core/geheimfach.h"
#include "core/settingsstore.h"
#include "l10n/uitexts.h"
#include "shell/main/mainshellstate.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

class TestMainShellView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UiTexts::registerQmlSingleton(); }
    void layout_data();
    void layout();
};

void TestMainShellView::layout_data()
{
    QTest::addColumn<bool>("tv");
    QTest::newRow("tv") << true;
    QTest::newRow("desktop") << false;
}

void TestMainShellView::layout()
{
    QFETCH(bool, tv);
    TempDataDir dir;
    TestClock clock;
    auto keys = std::make_shared<KeyFileStore>(dir.path());
    Geheimfach vault(keys, &clock);
    SettingsStore store(dir.path(), &vault, &clock);
    QVERIFY(QTest::qWaitFor([f = store.load()] { return f.isFinished(); }, 10000));
    store.edit().tvMode = tv;
    for (int i = 0; i < 2; ++i) {
        LineMap line;
        line.set("id", QStringLiteral("l%1").arg(i));
        line.set("name", QStringLiteral("Line %1").arg(i));
        store.edit().playlists.append(line);
    }
    store.edit().activePlaylistId = "l0";
    SettingsStore::setInstance(&store);
    ShellServices services;
    services.profileCount = [] { return 1; };
    MainShellState::setDefaultServices(services);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.setColor(Qt::black);
    QQmlComponent component(&engine);
    component.setData("import Telvar.Shell\nMainShell { width: 1280; height: 720 }", QUrl("qrc:/shell-view.qml"));
    std::unique_ptr<QQuickItem> shell(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(shell, qPrintable(component.errorString()));
    shell->setParentItem(window.contentItem());
    window.show();
    auto *state = shell->property("state").value<MainShellState *>();
    QVERIFY(state);
    state->expandShell(); // live TV with the navigation
    state->selectSection(9);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const QImage image = window.grabWindow();
    const QString out = QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath(
        tv ? QStringLiteral("shell_tv.png") : QStringLiteral("shell_desktop.png"));
    QVERIFY(image.save(out));
    // The rail stands at the left in TV mode only; the bar at the foot only outside it.
    const QColor railColour = image.pixelColor(50, 700);
    const QColor footColour = image.pixelColor(1275, 715);
    if (tv) {
        QCOMPARE(railColour, QColor(0x15, 0x12, 0x0F));
        QVERIFY(footColour != QColor(0x1B, 0x17, 0x12));
    } else {
        QCOMPARE(footColour, QColor(0x1B, 0x17, 0x12));
    }
    SettingsStore::setInstance(nullptr);
}

QTEST_MAIN(TestMainShellView)
#include "tst_mainshellview.moc"
