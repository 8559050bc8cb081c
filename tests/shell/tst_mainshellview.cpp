// The shell's QML with its state on a real settings store: the rail in TV mode, the bottom
// bar outside it, the More page; screenshots written for a look at the layout.
#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "core/theme.h"
#include "l10n/uitexts.h"
#include "shell/main/mainshellstate.h"
#include "shell/main/connectivitymonitor.h"
#include "shell/main/linechoice.h"
#include "shell/focus/focusregistry.h"
#include "shell/focus/focusenvironment.h"
#include "core/clock.h"
#include "support/fakeshellports.h"
#include "support/quickitems.h"
#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QtTest>

// Drives the shell's QML against a real settings store to check the shared singletons, the section
// icons, the layout of rail, bottom bar and banners, the brand header, and the line chip and
// picker. Each test builds a QQmlEngine with the resource import path, creates a component from
// inline QML, parents it to a QQuickWindow and waits for exposure before it looks up items by
// objectName. The shell tests first wait for the store's load future, then write look and line
// settings through SettingsRig, then build ShellPorts from FakeShellPorts so the shell reads that
// state. FocusEnvironment is a process-wide singleton, so tests that switch it to TV mode or
// right-to-left set it back at the end. Screenshots are saved into TELVAR_SCREENSHOT_DIR, and the
// plugin import links the Telvar.Shell module in statically so its import resolves.
Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

namespace {
// Items by name through the item tree (delegates and dialogs included).
} // namespace

// Each slot makes its own engine and window; only the singletons carry state from one slot to the
// next.
class TestMainShellView : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every slot, so each component below can reach the UiTexts singleton.
    void initTestCase() { UiTexts::registerQmlSingleton(); }
    void qmlSeesTheSameInstances();
    void sectionIconsDraw_data();
    void sectionIconsDraw();
    void layout_data();
    void layout();
    void brandHeader_data();
    void brandHeader();
    void lineChipKeys();
    void linePicker();
};

void TestMainShellView::qmlSeesTheSameInstances()
{
    // The shared objects are one each for C++ and QML: what C++ sets, QML reads.
    QQmlEngine engine;
    // The Telvar.Shell module is found under this resource path; without it the import fails and
    // create() returns null.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // rightToLeft is a binding rather than a one-time copy, so it must follow a change made later
    // from C++.
    component.setData("import QtQml\nimport Telvar.Shell\nQtObject {\n"
                      "  property var env: FocusEnvironment\n  property var registry: FocusRegistry\n"
                      "  property var status: ShellStatus\n  property var theme: Theme\n"
                      "  property var monitor: ConnectivityMonitor\n"
                      "  property bool rightToLeft: FocusEnvironment.rightToLeft\n}",
                      QUrl("qrc:/singletons.qml"));
    // The object has no parent, so the unique_ptr owns it; it is null when the QML has an error.
    std::unique_ptr<QObject> o(component.create());
    QVERIFY2(o, qPrintable(component.errorString()));
    // Each property must hold the very pointer that C++ uses; a second instance made for QML would
    // compare unequal here.
    QCOMPARE(o->property("env").value<QObject *>(), FocusEnvironment::instance());
    QCOMPARE(o->property("registry").value<QObject *>(), FocusRegistry::instance());
    QCOMPARE(o->property("status").value<QObject *>(), ShellStatus::instance());
    QCOMPARE(o->property("theme").value<QObject *>(), AppTheme::instance());
    QCOMPARE(o->property("monitor").value<QObject *>(), ConnectivityMonitor::instance());
    // Set back to false afterwards because the environment outlives this test and the later ones
    // expect left-to-right.
    FocusEnvironment::instance()->setRightToLeft(true);
    QVERIFY(o->property("rightToLeft").toBool());
    FocusEnvironment::instance()->setRightToLeft(false);
}

void TestMainShellView::sectionIconsDraw_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<bool>("filled");
    // Sections 0 to 11, each in outline and filled form, give 24 rows.
    for (int n = 0; n < 12; ++n) {
        QTest::addRow("%d outline", n) << n << false;
        QTest::addRow("%d filled", n) << n << true;
    }
}

// Every section's icon shows ink in the rendered frame (no empty box of a missing glyph).
void TestMainShellView::sectionIconsDraw()
{
    QFETCH(int, section);
    QFETCH(bool, filled);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    // A 64 by 64 black window with the icon at 16,16 and sized 32 puts the glyph in the middle
    // with a margin round it.
    window.resize(64, 64);
    window.setColor(Qt::black);
    QQmlComponent component(&engine);
    // %1 takes the section number and %2 the QML literal true or false.
    component.setData(QStringLiteral("import Telvar.Shell\nSectionIcon { x: 16; y: 16; size: 32; color: \"#FF00FF00\"; "
                                     "section: %1; filled: %2 }").arg(section).arg(filled ? "true" : "false").toUtf8(),
                      QUrl("qrc:/icon.qml"));
    std::unique_ptr<QQuickItem> icon(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(icon, qPrintable(component.errorString()));
    icon->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Counts pixels that are clearly green and hardly red; on a black background with a pure green
    // colour, only the glyph's strokes pass, and faint antialiased edges may fall below 100.
    auto ink = [&] {
        const QImage shot = window.grabWindow();
        int green = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                green += qGreen(shot.pixel(x, y)) > 100 && qRed(shot.pixel(x, y)) < 60;
        return green;
    };
    // Retried until more than 20 such pixels show, because an early frame may come before the
    // glyph is drawn; the failure message carries the last count.
    QTRY_VERIFY2(ink() > 20, qPrintable(QString::number(ink())));
}

void TestMainShellView::layout_data()
{
    QTest::addColumn<bool>("tv");
    QTest::addColumn<QString>("logoPos");
    // An empty logoPos keeps the profile in the rail header and "oben" moves it to the rail foot,
    // as the checks below expect; the desktop row checks the bottom bar instead.
    QTest::newRow("tv") << true << "";
    QTest::newRow("tv, profile at the foot") << true << "oben";
    QTest::newRow("desktop") << false << "";
}

void TestMainShellView::layout()
{
    QFETCH(bool, tv);
    QFETCH(QString, logoPos);
    SettingsRig rig;
    SettingsStore &store = *rig.store;
    const TempDataDir &dir = rig.dir;
    // The store loads asynchronously; the lambda keeps a copy of the load future and is polled for
    // up to ten seconds before any setting is changed.
    QVERIFY(QTest::qWaitFor([f = store.load()] { return f.isFinished(); }, 10000));
    rig.changeLook([tv](LookSettings &look) { look.tvMode = tv; });
    FocusEnvironment::instance()->setTvMode(tv); // as the start-up sets it from the settings
    // Lines l0 and l1 are appended in separate changes, then l0 is made active.
    for (int i = 0; i < 2; ++i) {
        LineMap line;
        line.set("id", QStringLiteral("l%1").arg(i));
        line.set("name", QStringLiteral("Line %1").arg(i));
        rig.changeLines([&](LineSettings &lines) { lines.all.append(line); });
    }
    rig.changeLines([](LineSettings &lines) { lines.activeId = "l0"; });
    FakeShellPorts fake;
    fake.profiles = 3;
    fake.profileName = QStringLiteral("Mara");
    fake.logoPos = logoPos;
    // Together with active maintenance and a pause ending in the future, these values give each of
    // the three banners a reason to show.
    fake.daysLeft = 3;
    ShellServices services;
    services.remoteMaintenanceActive = [] { return true; };
    // 3600000 ms puts the pause end one hour after now.
    services.providerPauseEndMs = [] { return std::optional<qint64>(QDateTime::currentMSecsSinceEpoch() + 3600000); };
    // Every section has a page here (an empty one), and the profile chooser exists.
    dir.write(QStringLiteral("Page.qml"), "import QtQuick\nItem {}\n");
    QHash<int, QUrl> pages;
    // Sections 0 to 11 except 9 get the same empty page; 9 has no page URL and is the entry
    // activated below to enter More.
    for (int n = 0; n < 12; ++n)
        if (n != 9)
            pages.insert(n, QUrl::fromLocalFile(dir.file(QStringLiteral("Page.qml"))));
    services.switchProfile = [] {};
    // The shell only receives a raw pointer to the ports; because they are declared before the
    // engine, window and shell, they are destroyed after them.
    const std::unique_ptr<ShellPorts> ports = fake.make(store, *Clock::system(), pages, services);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.setColor(Qt::black);
    QQmlComponent component(&engine);
    component.setData("import Telvar.Shell\nMainShell { width: 1280; height: 720 }", QUrl("qrc:/shell-view.qml"));
    std::unique_ptr<QQuickItem> shell(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties({{"ports", QVariant::fromValue(ports.get())}})));
    QVERIFY2(shell, qPrintable(component.errorString()));
    shell->setParentItem(window.contentItem());
    window.show();
    // value<MainShellState *>() yields null when the property holds some other type, which the
    // next check catches.
    auto *state = shell->property("state").value<MainShellState *>();
    QVERIFY(state);
    state->expandShell(); // live TV with the navigation
    // Outside TV mode section 9, the one without a page, is selected.
    state->selectSection(tv ? 8 : 9); // in TV mode near the rail's top, so its header shows
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const QImage image = window.grabWindow();
    // Each data row gets its own file name, so no row overwrites another's screenshot.
    const QString name = tv ? (logoPos.isEmpty() ? QStringLiteral("shell_tv.png") : QStringLiteral("shell_tv_foot.png"))
                            : QStringLiteral("shell_desktop.png");
    QVERIFY(image.save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath(name)));
    // The three banners stand on top in their order; the expiry one carries its text.
    auto *maintenance = shell->findChild<QQuickItem *>("maintenanceBanner");
    auto *expiry = shell->findChild<QQuickItem *>("expiryBanner");
    auto *pause = shell->findChild<QQuickItem *>("pauseBanner");
    QVERIFY(maintenance && expiry && pause);
    QVERIFY(maintenance->isVisible() && expiry->isVisible() && pause->isVisible());
    QVERIFY(maintenance->y() < expiry->y() && expiry->y() < pause->y());
    // The profile controls: in the rail (TV) at the top or the foot, else the bar's button.
    auto *headerProfile = shell->findChild<QQuickItem *>("railHeaderProfile");
    auto *footerProfile = shell->findChild<QQuickItem *>("railFooterProfile");
    auto *profileButton = shell->findChild<QQuickItem *>("profileButton");
    QVERIFY(headerProfile && footerProfile && profileButton);
    // All three profile controls exist in every mode and only their visibility changes: header in
    // TV with an empty logoPos, foot in TV with "oben", bar button outside TV.
    QCOMPARE(headerProfile->isVisible(), tv && logoPos.isEmpty());
    QCOMPARE(footerProfile->isVisible(), tv && logoPos == "oben");
    QCOMPARE(profileButton->isVisible(), !tv);
    auto *brand = shell->findChild<QQuickItem *>("brandName");
    QVERIFY(brand);
    // No display name is set in this test, so the label falls back to the product name.
    QCOMPARE(brand->property("text").toString(), QStringLiteral("Telvar"));
    if (tv) {
        // After the first frame the rail's entry of the shown section holds the focus, in its frame;
        // Down moves it along the rail.
        auto *search = findItem(shell.get(), "rail-8");
        QVERIFY(search);
        QTRY_VERIFY(search->hasActiveFocus());
        // The entry's grandparent draws the focus frame itself, which showOwnFrame reports.
        QVERIFY(search->parentItem()->parentItem()->property("showOwnFrame").toBool());
        QTest::keyClick(&window, Qt::Key_Down);
        // Down from rail-8 lands on rail-line-0, so the rail's line entries follow section 8.
        QTRY_VERIFY(findItem(shell.get(), "rail-line-0")->hasActiveFocus());
        // Into More: its first card takes the focus, Down moves on, OK opens that section.
        state->activateRailEntry(9);
        // The More page's sections come from the state; at least two are needed to test Down
        // between cards.
        const QList<int> more = state->moreSections();
        QVERIFY(more.size() >= 2);
        QTRY_VERIFY(findItem(shell.get(), QStringLiteral("weitere-%1").arg(more.at(0)))
                    && findItem(shell.get(), QStringLiteral("weitere-%1").arg(more.at(0)))->hasActiveFocus());
        // The page lays its cards out with the frame after the focus moved in.
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.update();
        QTRY_VERIFY(frames.count() >= 1);
        QTest::keyClick(&window, Qt::Key_Down);
        QTRY_VERIFY(findItem(shell.get(), QStringLiteral("weitere-%1").arg(more.at(1)))
                    && findItem(shell.get(), QStringLiteral("weitere-%1").arg(more.at(1)))->hasActiveFocus());
        // Return opens the focused card's section, so the current section becomes the second More
        // entry.
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(state->currentSection(), more.at(1));
    }
    if (!tv) {
        auto *lineBar = shell->findChild<QQuickItem *>("lineBar");
        QVERIFY(lineBar && lineBar->isVisible());
    }
    // The rail stands at the left in TV mode only; the bar at the foot only outside it.
    const QColor railColour = image.pixelColor(2, 700);
    const QColor footColour = image.pixelColor(1275, 715);
    // Both in the theme's surface colour of the accent (aurum).
    const QColor surface = AppTheme::instance()->railBackground();
    // Pins the rail surface colour; the pixel checks then need exact equality, and the black
    // window colour differs from it.
    QCOMPARE(surface, QColor(0x25, 0x20, 0x18));
    if (tv) {
        QCOMPARE(railColour, surface);
        // In TV mode the corner point shows no bar surface.
        QVERIFY(footColour != surface);
    } else {
        QCOMPARE(footColour, surface);
    }
    FocusEnvironment::instance()->setTvMode(false);
}

void TestMainShellView::brandHeader_data()
{
    QTest::addColumn<QString>("logo"); // "good", "broken" or none
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<bool>("pictureShown");
    QTest::addColumn<QString>("name"); // empty: no name label
    // A name of only spaces counts as none and gives the product name; " Mein TV " shows trimmed;
    // a loaded logo hides the label; a logo that fails to load falls back to the name.
    QTest::newRow("no display logo") << "" << "  " << false << "Telvar";
    QTest::newRow("display name") << "" << " Mein TV " << false << "Mein TV";
    QTest::newRow("display logo") << "good" << "" << true << "";
    QTest::newRow("display logo fails") << "broken" << "Mein TV" << false << "Mein TV";
}

void TestMainShellView::brandHeader()
{
    QFETCH(QString, logo);
    QFETCH(QString, displayName);
    QFETCH(bool, pictureShown);
    QFETCH(QString, name);
    SettingsRig rig;
    SettingsStore &store = *rig.store;
    const TempDataDir &dir = rig.dir;
    QVERIFY(QTest::qWaitFor([f = store.load()] { return f.isFinished(); }, 10000));
    // Captured by reference because displayName is a local read inside the settings change.
    rig.changeLook([&](LookSettings &look) {
        look.tvMode = true;
        look.displayName = displayName;
    });
    const QString picture = QDir(dir.path()).filePath("logo.png");
    if (logo == "good") {
        // The good case writes a valid 160 by 40 PNG; the broken case writes plain text under the
        // same name so that loading fails.
        QImage image(160, 40, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
    } else if (logo == "broken") {
        QFile f(picture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    if (!logo.isEmpty())
        rig.changeLook([&](LookSettings &look) { look.displayLogoUrl = "  " + QUrl::fromLocalFile(picture).toString() + " "; });
    FakeShellPorts fake;
    // No profiles and an empty page map leave the header with only the brand to show.
    fake.profiles = 0;
    const std::unique_ptr<ShellPorts> ports = fake.make(store, *Clock::system(), {});

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    QQmlComponent component(&engine);
    component.setData("import Telvar.Shell\nMainShell { width: 1280; height: 720 }", QUrl("qrc:/brand-view.qml"));
    std::unique_ptr<QQuickItem> shell(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties({{"ports", QVariant::fromValue(ports.get())}})));
    QVERIFY2(shell, qPrintable(component.errorString()));
    shell->setParentItem(window.contentItem());
    window.show();
    shell->property("state").value<MainShellState *>()->expandShell();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QQuickItem *picture1 = shell->findChild<QQuickItem *>("displayLogo");
    QQuickItem *label = shell->findChild<QQuickItem *>("brandName");
    QVERIFY(picture1 && label);
    // Waiting for status 1 first keeps the visibility check from passing while the image is still
    // loading.
    if (pictureShown)
        QTRY_COMPARE(picture1->property("status").toInt(), 1); // Image.Ready
    // Retried because a failed load is reported asynchronously and only then hides the picture.
    QTRY_COMPARE(picture1->isVisible(), pictureShown);
    QTRY_COMPARE(label->isVisible(), !name.isEmpty());
    if (!name.isEmpty())
        QCOMPARE(label->property("text").toString(), name);
}

namespace {
// Holds the settings rig, a LineChoice on its store, the engine, the window and the root item for
// the chip and picker tests; members are destroyed in reverse order, so root goes before the
// window and engine, and choice before the rig that owns the store.
struct PickerWindow
{
    SettingsRig rig;
    SettingsStore &store = *rig.store;
    LineChoice choice{&store};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    // Waits for the store, adds lines l0 upward named "Line n", marks active, then builds the QML
    // with choice as its required property; returns false on a load timeout, a QML error or a
    // window that is never exposed.
    bool start(int lines, const QString &active)
    {
        if (!QTest::qWaitFor([f = store.load()] { return f.isFinished(); }, 10000))
            return false;
        for (int i = 0; i < lines; ++i) {
            LineMap line;
            line.set("id", QStringLiteral("l%1").arg(i));
            line.set("name", QStringLiteral("Line %1").arg(i));
            rig.changeLines([&](LineSettings &all) { all.all.append(line); });
        }
        rig.changeLines([&](LineSettings &all) { all.activeId = active; });
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(800, 600);
        QQmlComponent component(&engine);
        // The chip's nextNode is below, the target of Down; taps counts chip taps, and results
        // collects each chosen index plus "none" for each dismissal.
        component.setData(R"(import QtQuick
import Telvar.Shell
Item {
    width: 800; height: 600
    required property LineChoice choice
    property int taps: 0
    property var results: []
    property alias chip: chip
    property alias picker: picker
    property alias below: below
    LineSwitchChip { id: chip; lines: choice; x: 20; y: 20; nextNode: below; onTapped: parent.taps++ }
    Item { id: below; objectName: "below"; y: 80; width: 10; height: 10; activeFocusOnTab: true }
    LinePickerDialog {
        id: picker
        lines: choice
        onChosen: (i) => parent.results = parent.results.concat([i])
        onDismissed: parent.results = parent.results.concat(["none"])
    }
})", QUrl("qrc:/picker-view.qml"));
        root.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"choice", QVariant::fromValue(&choice)}})));
        if (!root) {
            qWarning() << component.errorString();
            return false;
        }
        root->setParentItem(window.contentItem());
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // Also inside the dialog, which stands in the window's overlay.
    static QQuickItem *find(QQuickItem *in, const QString &name) { return findItem(in, name); }
    // Searches from the window's content item, so items in the dialog's overlay are found as well.
    QQuickItem *item(const char *name) const { return find(window.contentItem(), QString::fromLatin1(name)); }
    // Read afresh on each call so the QTRY comparisons see new results.
    QVariantList results() const { return root->property("results").toList(); }
};
} // namespace

void TestMainShellView::lineChipKeys()
{
    PickerWindow w;
    QVERIFY(w.start(2, "l1"));
    QQuickItem *chip = w.item("lineChip");
    QVERIFY(chip);
    // With l1 active, the chip shows its name.
    QCOMPARE(w.item("lineChipName")->property("text").toString(), QStringLiteral("Line 1"));
    chip->forceActiveFocus();
    // Up has no target from the chip, so the focus stays put.
    QTest::keyClick(&w.window, Qt::Key_Up);
    QVERIFY(chip->hasActiveFocus());
    // A held Enter opens the picker once: repeats are left alone.
    QTest::keyPress(&w.window, Qt::Key_Return);
    // The last argument marks the event as an auto-repeat; sending it directly delivers it between
    // the press and the release.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&w.window, &repeat);
    QTest::keyRelease(&w.window, Qt::Key_Return);
    // Press, repeat and release together count as a single tap.
    QCOMPARE(w.root->property("taps").toInt(), 1);
    QTest::keyClick(&w.window, Qt::Key_Down);
    // Down follows the chip's nextNode to the item below it.
    QVERIFY(w.item("below")->hasActiveFocus());
}

void TestMainShellView::linePicker()
{
    PickerWindow w;
    // Three lines with l1 active, so row 1 is the active one.
    QVERIFY(w.start(3, "l1"));
    QObject *picker = w.root->property("picker").value<QObject *>();
    QVERIFY(picker);
    // open is called through the meta-object as a method of the QML dialog.
    QMetaObject::invokeMethod(picker, "open");
    QTRY_VERIFY(picker->property("visible").toBool());
    // The dialog opens on the active line, the only one with the check mark.
    QTRY_VERIFY(w.item("lineRow-1") && w.item("lineRow-1")->hasActiveFocus());
    for (int i = 0; i < 3; ++i) {
        QQuickItem *row = w.item(QStringLiteral("lineRow-%1").arg(i).toLatin1().constData());
        QVERIFY(row);
        QQuickItem *mark = PickerWindow::find(row, "activeMark");
        QVERIFY(mark);
        // Only the row of the active line shows its mark.
        QCOMPARE(mark->isVisible(), i == 1);
    }
    const QImage shot = w.window.grabWindow();
    QVERIFY(shot.save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath("line_picker.png")));
    QTest::keyClick(&w.window, Qt::Key_Down);
    QTRY_VERIFY(w.item("lineRow-2")->hasActiveFocus());
    QTest::keyClick(&w.window, Qt::Key_Return);
    // Down moves from row 1 to row 2 and Return chooses it, appending 2.
    QTRY_COMPARE(w.results(), (QVariantList{2}));
    QTRY_VERIFY(!picker->property("visible").toBool());

    // Escape closes without a result; so does Cancel.
    QMetaObject::invokeMethod(picker, "open");
    QTRY_VERIFY(picker->property("visible").toBool());
    QTest::keyClick(&w.window, Qt::Key_Escape);
    QTRY_COMPARE(w.results(), (QVariantList{2, "none"}));
    QMetaObject::invokeMethod(picker, "open");
    QTRY_VERIFY(picker->property("visible").toBool());
    QQuickItem *cancel = w.item("lineCancel");
    QVERIFY(cancel);
    // Invokes the clicked signal directly, running its handlers without a pointer event.
    QMetaObject::invokeMethod(cancel, "clicked");
    QTRY_COMPARE(w.results(), (QVariantList{2, "none", "none"}));
}

// Creates the application object that the windows need and runs the slots in their declared order.
QTEST_MAIN(TestMainShellView)
#include "tst_mainshellview.moc"
