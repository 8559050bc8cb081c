// The on-screen keyboard and the TV text field: layouts per language, geometry, the
// geometric key moves, and typing with keys only through a real Qt Quick window.
#include "keyboarddriver.h"

#include "core/log.h"
#include "l10n/localecontroller.h"
#include "l10n/uitexts.h"
#include "shell/focus/focusenvironment.h"
#include "shell/input/onscreenkeyboard.h"
#include "support/logtexts.h"
#include "support/testclock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Checks the on-screen keyboard in two ways: pure layout and geometry functions are called
// directly with data-driven rows, and the rest drives a real window built from kForm with key
// events only. makeForm switches the shared FocusEnvironment between TV and hardware mode before
// building the form, so each UI test must call it first. openKeyboardOn then focuses a field and
// presses Return, and the keyboarddriver helpers (find, type, arrowTo, confirm) move and press
// keys. Hold times come from m_clock, which initTestCase installs before any form exists. The
// macro links in the statically built plugin so that "import Telvar.Shell" in the QML resolves.
Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

using namespace keyboarddriver;

namespace {
// Each callback wraps its text in brackets, so an empty result still shows up as "[]" and a double
// call shows as two groups. The first field has inputAction "next" and reports through onEdited;
// the second hides its text and reports through onSubmitted.
const char *kForm = R"(
import QtQuick
import Telvar.Shell
Column {
    width: 600; height: 400; y: 40; x: 40
    spacing: 20
    property string edits: ""
    property string submits: ""
    TvTextField { objectName: "first"; width: 400; label: "Server"; inputAction: "next"
                  onEdited: (t) => parent.edits += "[" + t + "]" ; autofocusField: true }
    TvTextField { objectName: "second"; width: 400; label: "Secret"; obscureText: true
                  onSubmitted: (t) => parent.submits += "[" + t + "]" }
}
)";
}

// Test cases run in Qt Test's declaration order and share one clock and the FocusEnvironment
// singleton.
class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rows_data();
    void rows();
    void geometry_data();
    void geometry();
    void keyMoves_data();
    void keyMoves();
    void typingInTvMode();
    void longPressGivesCapital_data();
    void longPressGivesCapital();
    void dismissKeepsEverything();
    void hardwareEditing();
    void logLimit();
    void narrowWindowKeepsKeyboardInside();

private:
    // Members are destroyed in reverse order, so the root item goes first, then the window, then
    // the engine that created the item.
    struct Form
    {
        QQmlEngine engine;
        QQuickWindow window;
        std::unique_ptr<QQuickItem> root;
    };
    // The form is returned even when the QML fails to build; root is then null, and callers must
    // check it.
    std::unique_ptr<Form> makeForm(bool tv, QSize size = {1280, 720});
    bool openKeyboardOn(Form &f, const QString &field);
    void shoot(QQuickWindow &window, const QString &name);

    // Fake time for the keyboard's long-press detection; tests advance it instead of sleeping.
    TestClock m_clock;
};

// Both registrations must happen before the first QML form is compiled and before any key is held.
void TestKeyboard::initTestCase()
{
    UiTexts::registerQmlSingleton();
    FocusEnvironment::instance()->setClock(&m_clock);
}

// Row count is six plus the accent rows: digits, three letter rows, the accents, then two
// punctuation rows.
void TestKeyboard::rows_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("letters1");
    QTest::addColumn<QString>("letters3");
    QTest::addColumn<QStringList>("accents");
    QTest::addColumn<int>("accentLines");
    // accentLines is checked against accentLineCount on its own and need not match the number of
    // accent rows: el lists two accent rows and ru one, yet both expect 3.
    QTest::newRow("de") << "de" << "qwertzuiopü" << "yxcvbnmß" << QStringList() << 0;
    QTest::newRow("en") << "en" << "qwertyuiop" << "zxcvbnm" << QStringList() << 0;
    QTest::newRow("fr") << "fr" << "qwertyuiop" << "zxcvbnm" << QStringList{"àâçéèêëîïôûù"} << 1;
    QTest::newRow("el") << "el" << "qwertyuiop" << "zxcvbnm"
                        << QStringList{"αβγδεζηθικλμνξοπρστυφχψω", "άέήίόύώϊϋς"} << 3;
    QTest::newRow("ru") << "ru" << "qwertyuiop" << "zxcvbnm"
                        << QStringList{"йцукенгшщзхъфывапролджэёячсмитьбю"} << 3;
    QTest::newRow("zh") << "zh" << "qwertyuiop" << "zxcvbnm" << QStringList() << 0;
    // The language code goes through keyboardLanguage first, so "iw" must yield the same layout as
    // en.
    QTest::newRow("iw reads he") << "iw" << "qwertyuiop" << "zxcvbnm" << QStringList() << 0;
}

// For fr there are 7 rows: digits at 0, letters 1 to 3, the accent row at 4, and punctuation at 5
// and 6. Row 2 is not checked.
void TestKeyboard::rows()
{
    QFETCH(QString, language);
    QFETCH(QString, letters1);
    QFETCH(QString, letters3);
    QFETCH(QStringList, accents);
    QFETCH(int, accentLines);
    const QString code = keyboardLanguage(language);
    const QList<QStringList> rows = keyboardRows(code);
    QCOMPARE(rows.size(), 6 + accents.size());
    QCOMPARE(rows[0].join(QString()), QStringLiteral("1234567890"));
    QCOMPARE(rows[1].join(QString()), letters1);
    QCOMPARE(rows[3].join(QString()), letters3);
    for (int i = 0; i < accents.size(); ++i)
        QCOMPARE(rows[4 + i].join(QString()), accents[i]);
    QCOMPARE(rows[rows.size() - 2].join(QString()), QStringLiteral("-.;:/,!?@_"));
    QCOMPARE(rows.last().join(QString()), QStringLiteral("'\"()&+*=%€#"));
    QCOMPARE(accentLineCount(code), accentLines);
    // Letter detection does not depend on the language: accented letters count, while digits and
    // symbols do not.
    QVERIFY(isLetterKey(QStringLiteral("é")));
    QVERIFY(!isLetterKey(QStringLiteral("1")));
    QVERIFY(!isLetterKey(QStringLiteral("@")));
}

void TestKeyboard::geometry_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<qreal>("keyHeight");
    QTest::addColumn<qreal>("keyWidth");
    QTest::newRow("720p en") << QSizeF(1280, 720) << "en" << false << 44.0 << 46.0;
    QTest::newRow("900x600 el") << QSizeF(900, 600) << "el" << true << 37.2 << 46.0;
    QTest::newRow("small height clamps") << QSizeF(900, 300) << "el" << true << 30.0 << 46.0;
    // The expected width works back from a 572 px grid: 12 columns of key plus 6 px spacing give
    // 572/12 - 6 ≈ 41.67 px keys. The two horizontal margins must then fit in the remaining 128
    // px.
    QTest::newRow("700 wide") << QSizeF(700, 720) << "de" << false << 44.0 << (572.0 / 12 - 6);
}

// The tolerance check avoids exact floating comparison of derived sizes.
void TestKeyboard::geometry()
{
    QFETCH(QSizeF, window);
    QFETCH(QString, language);
    QFETCH(bool, compact);
    QFETCH(qreal, keyHeight);
    QFETCH(qreal, keyWidth);
    const KeyboardGeometry g = keyboardGeometry(window, language);
    QCOMPARE(g.compact, compact);
    QVERIFY(qAbs(g.keyHeight - keyHeight) < 1e-9);
    QVERIFY(qAbs(g.keyWidth - keyWidth) < 1e-9);
    // Twelve columns, each a key plus 6 px spacing, capped at 640. At 720p this gives 12 × (46 +
    // 6) = 624.
    QCOMPARE(g.contentWidth, std::min(640.0, 12 * (g.keyWidth + 6)));
    // The grid plus outer and inner horizontal margins on both sides must fit in the window width.
    QVERIFY(g.contentWidth + 2 * (g.outerH + g.innerH) <= window.width());
}

void TestKeyboard::narrowWindowKeepsKeyboardInside()
{
    // The plain rule gives 30 px keys and a 432 px grid, wider than a 400 px window.
    const KeyboardGeometry g = keyboardGeometry(QSizeF(400, 720), QStringLiteral("en"));
    QVERIFY(g.contentWidth + 2 * (g.outerH + g.innerH) <= 400);
    // The narrow case must shrink keys below the plain 30 px rule yet keep them at least 20 px
    // wide.
    QVERIFY(g.keyWidth >= 20);

    auto f = makeForm(true, {400, 720});
    QVERIFY(openKeyboardOn(*f, QStringLiteral("first")));
    QQuickItem *keypad = find(&f->window, QStringLiteral("tastenfeld"));
    QVERIFY(keypad);
    // Mapping the item's full rectangle into scene coordinates catches overflow caused by any
    // parent offset, such as the form's x of 40.
    const QRectF r = keypad->mapRectToScene(QRectF(0, 0, keypad->width(), keypad->height()));
    QVERIFY2(r.left() >= 0 && r.right() <= 400, qPrintable(QStringLiteral("%1..%2").arg(r.left()).arg(r.right())));
    // These keys sit at the right ends of the widest rows: the top letter row, the last
    // punctuation row and the action row.
    for (const QString &name : {QStringLiteral("key-p"), QStringLiteral("key-#"), QStringLiteral("key-confirm")}) {
        QQuickItem *key = find(&f->window, name);
        QVERIFY(key);
        QVERIFY(key->mapRectToScene(QRectF(0, 0, key->width(), key->height())).right() <= 400);
    }
    shoot(f->window, QStringLiteral("keyboard_400.png"));
}

// TV mode is set on the singleton before the QML is created, so the fields pick up the mode as
// they are built.
std::unique_ptr<TestKeyboard::Form> TestKeyboard::makeForm(bool tv, QSize size)
{
    FocusEnvironment::instance()->setTvMode(tv);
    auto f = std::make_unique<Form>();
    // The plugin's QML modules are served from this resource path; without it the import in kForm
    // fails.
    f->engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    f->window.resize(size);
    f->window.setColor(QColor(0x10, 0x0D, 0x0A));
    QQmlComponent component(&f->engine);
    // The base URL gives the inline QML a location for error messages and relative lookups.
    component.setData(kForm, QUrl(QStringLiteral("qrc:/keyboard-form.qml")));
    f->root.reset(qobject_cast<QQuickItem *>(component.create()));
    if (!f->root) {
        qWarning() << component.errorString();
        return f;
    }
    // Parenting to the content item puts the form in the window's scene so it is drawn and gets
    // key events.
    f->root->setParentItem(f->window.contentItem());
    f->window.show();
    f->window.requestActivate();
    return f;
}

// Returns false instead of failing, so callers can QVERIFY the result. Readiness means key-q
// exists and holds active focus, which is where the keyboard puts focus when it opens.
bool TestKeyboard::openKeyboardOn(Form &f, const QString &field)
{
    if (!f.root || !QTest::qWaitForWindowExposed(&f.window))
        return false;
    QQuickItem *item = find(&f.window, field);
    if (!item)
        return false;
    item->forceActiveFocus();
    // In TV mode, Return on a focused field opens the keyboard.
    QTest::keyClick(&f.window, Qt::Key_Return);
    const bool ok = QTest::qWaitFor([&] { return find(&f.window, QStringLiteral("key-q")) && f.window.activeFocusItem()
                                        && f.window.activeFocusItem()->objectName() == QLatin1String("key-q"); });
    if (!ok)
        qWarning() << "keyboard not ready: key-q" << find(&f.window, QStringLiteral("key-q")) << "focus" << f.window.activeFocusItem();
    return ok;
}

// The file name is taken relative to the build-time screenshot directory.
void TestKeyboard::shoot(QQuickWindow &window, const QString &name)
{
    const QImage image = window.grabWindow();
    QVERIFY(image.save(QDir(QStringLiteral(TELVAR_SCREENSHOT_DIR)).filePath(name)));
}

// Targets follow key positions on screen rather than list order. Changes to key widths or to the
// action row's layout therefore change the expected names, such as key-7 below confirm.
void TestKeyboard::keyMoves_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");
    QTest::newRow("left wraps to the row's end") << "key-q" << int(Qt::Key_Left) << "key-p";
    QTest::newRow("right wraps to the row's start") << "key-p" << int(Qt::Key_Right) << "key-q";
    QTest::newRow("up from digits wraps to the action row") << "key-1" << int(Qt::Key_Up) << "key-space";
    QTest::newRow("down from the action row wraps to digits") << "key-confirm" << int(Qt::Key_Down) << "key-7";
    QTest::newRow("up from confirm goes to the nearest key") << "key-confirm" << int(Qt::Key_Up) << "key-=";
    QTest::newRow("down to the next row") << "key-q" << int(Qt::Key_Down) << "key-a";
    QTest::newRow("backspace is in its row") << "key-m" << int(Qt::Key_Right) << "key-backspace";
}

// Exactly one arrow press is sent from a focused starting key, and the key that ends up with
// active focus is compared by name.
void TestKeyboard::keyMoves()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);
    auto f = makeForm(true);
    QVERIFY(openKeyboardOn(*f, QStringLiteral("first")));
    QQuickItem *start = find(&f->window, from);
    QVERIFY(start);
    start->forceActiveFocus();
    QTest::keyClick(&f->window, Qt::Key(key));
    QVERIFY(f->window.activeFocusItem());
    QCOMPARE(f->window.activeFocusItem()->objectName(), to);
}

// "ab1.c d" minus the last character, plus "e", gives "ab1.c e".
void TestKeyboard::typingInTvMode()
{
    auto f = makeForm(true);
    QVERIFY(openKeyboardOn(*f, QStringLiteral("first")));
    QVERIFY(type(&f->window, QStringLiteral("ab1.c d")));
    // Backspace removes the last character, then one more is typed.
    QVERIFY(arrowTo(&f->window, find(&f->window, QStringLiteral("key-backspace"))));
    QTest::keyClick(&f->window, Qt::Key_Return);
    QVERIFY(type(&f->window, QStringLiteral("e")));
    QQuickItem *display = find(&f->window, QStringLiteral("keyboardDisplayText"));
    QVERIFY(display);
    QCOMPARE(display->property("text").toString(), QStringLiteral("ab1.c e"));
    shoot(f->window, QStringLiteral("keyboard_typing.png"));
    QVERIFY(confirm(&f->window));

    QQuickItem *first = find(&f->window, QStringLiteral("first"));
    QTRY_COMPARE(first->property("text").toString(), QStringLiteral("ab1.c e"));
    // A single bracketed group shows onEdited fired exactly once on confirm.
    QCOMPARE(f->root->property("edits").toString(), QStringLiteral("[ab1.c e]"));
    // "next" moves on to the field below once the dialog has gone.
    QTRY_COMPARE(f->window.activeFocusItem(), find(&f->window, QStringLiteral("second")));

    // A hidden field: dots on the keyboard, the result goes to onSubmitted.
    QTest::keyClick(&f->window, Qt::Key_Space);
    // Space on the focused second field opens the keyboard again, like Return does.
    QTRY_VERIFY(find(&f->window, QStringLiteral("key-q")));
    QTRY_COMPARE(f->window.activeFocusItem()->objectName(), QStringLiteral("key-q"));
    QVERIFY(type(&f->window, QStringLiteral("pw12")));
    // A hidden field shows one bullet (U+2022) per typed character, so "pw12" shows four and three
    // remain after backspace.
    QCOMPARE(find(&f->window, QStringLiteral("keyboardDisplayText"))->property("text").toString(),
             QString(4, QChar(0x2022)));
    QVERIFY(arrowTo(&f->window, find(&f->window, QStringLiteral("key-backspace"))));
    QTest::keyClick(&f->window, Qt::Key_Return);
    QCOMPARE(find(&f->window, QStringLiteral("keyboardDisplayText"))->property("text").toString(),
             QString(3, QChar(0x2022)));
    shoot(f->window, QStringLiteral("keyboard_password.png"));
    QVERIFY(confirm(&f->window));
    QTRY_COMPARE(f->root->property("submits").toString(), QStringLiteral("[pw1]"));
    QCOMPARE(find(&f->window, QStringLiteral("second"))->property("text").toString(), QStringLiteral("pw1"));
}

// The threshold sits between 490 and 500 ms of held Return. Digits have no capital form and ignore
// the hold.
void TestKeyboard::longPressGivesCapital_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<QString>("typed");
    QTest::newRow("0.5 s gives the capital") << "key-q" << 500 << "Q";
    QTest::newRow("0.49 s gives the small letter") << "key-q" << 490 << "q";
    QTest::newRow("a digit ignores holding") << "key-1" << 900 << "1";
}

// Only the test clock moves between press and release. Real time is not involved, so the result
// depends on the clock installed in initTestCase.
void TestKeyboard::longPressGivesCapital()
{
    QFETCH(QString, key);
    QFETCH(int, heldMs);
    QFETCH(QString, typed);
    auto f = makeForm(true);
    QVERIFY(openKeyboardOn(*f, QStringLiteral("first")));
    QVERIFY(arrowTo(&f->window, find(&f->window, key)));
    QTest::keyPress(&f->window, Qt::Key_Return);
    m_clock.advance(heldMs);
    QTest::keyRelease(&f->window, Qt::Key_Return);
    QCOMPARE(find(&f->window, QStringLiteral("keyboardDisplayText"))->property("text").toString(), typed);
}

// Back closes the keyboard without writing anything: the field stays empty and onEdited never
// fires.
void TestKeyboard::dismissKeepsEverything()
{
    auto f = makeForm(true);
    QQuickItem *first = nullptr;
    QVERIFY(openKeyboardOn(*f, QStringLiteral("first")));
    first = find(&f->window, QStringLiteral("first"));
    QVERIFY(type(&f->window, QStringLiteral("xy")));
    QTest::keyClick(&f->window, Qt::Key_Back);
    QTRY_VERIFY(!find(&f->window, QStringLiteral("key-q")));
    QCOMPARE(first->property("text").toString(), QString());
    QCOMPARE(f->root->property("edits").toString(), QString());
    // Confirming an empty text is a result: the field is set (to empty) and told once.
    first->forceActiveFocus();
    QTest::keyClick(&f->window, Qt::Key_Return);
    // The test waits for both the keyboard and its initial focus, because confirm acts on the
    // focused key.
    QTRY_VERIFY(find(&f->window, QStringLiteral("key-confirm")));
    QTRY_COMPARE(f->window.activeFocusItem()->objectName(), QStringLiteral("key-q"));
    QVERIFY(confirm(&f->window));
    QTRY_COMPARE(f->root->property("edits").toString(), QStringLiteral("[]"));
}

// Hardware mode opens no on-screen keyboard. Return hands focus to the field's inner editor,
// tv-field-edit, and typed keys go straight into the field text.
void TestKeyboard::hardwareEditing()
{
    auto f = makeForm(false);
    QVERIFY(f->root && QTest::qWaitForWindowExposed(&f->window));
    QQuickItem *first = find(&f->window, QStringLiteral("first"));
    QQuickItem *second = find(&f->window, QStringLiteral("second"));
    first->forceActiveFocus();
    // Numpad Enter does not start editing; Enter does, with the hardware keyboard.
    QTest::keyClick(&f->window, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f->window.activeFocusItem(), first);
    QTest::keyClick(&f->window, Qt::Key_Return);
    QCOMPARE(f->window.activeFocusItem()->objectName(), QStringLiteral("tv-field-edit"));
    QVERIFY(!find(&f->window, QStringLiteral("key-q")));
    for (char c : {'a', 'b', 'c'})
        QTest::keyClick(&f->window, c);
    QCOMPARE(first->property("text").toString(), QStringLiteral("abc"));
    // Escape ends editing on the field; Down while editing goes to the field below.
    QTest::keyClick(&f->window, Qt::Key_Escape);
    QCOMPARE(f->window.activeFocusItem(), first);
    // Space also starts editing again from the field.
    QTest::keyClick(&f->window, Qt::Key_Space);
    QCOMPARE(f->window.activeFocusItem()->objectName(), QStringLiteral("tv-field-edit"));
    QTest::keyClick(&f->window, Qt::Key_Down);
    QTRY_COMPARE(f->window.activeFocusItem(), second);
}

// The log buffer is emptied first so logTexts sees only the lines from this test.
void TestKeyboard::logLimit()
{
    LogBuffer::takeAll();
    OnScreenKeyboardState state;
    state.setWindowSize(QSizeF(900, 600));
    for (int i = 0; i < 20; ++i)
        state.log(QStringLiteral("Meldung %1").arg(i));
    const QStringList lines = logTexts();
    // Setting the window size writes one geometry line. Its key width of 46 matches the 900x600
    // geometry case.
    QCOMPARE(lines.value(0), QStringLiteral("TASTATUR Schirm 900x600 Dichte 1 Tastenbreite 46"));
    QCOMPARE(lines.value(1), QStringLiteral("TASTATUR Meldung 0"));
    // Of the twenty messages, only 0 to 11 reach the log, so at most twelve follow the geometry
    // line.
    QCOMPARE(lines.last(), QStringLiteral("TASTATUR Meldung 11"));
    QVERIFY(!lines.contains(QStringLiteral("TASTATUR Meldung 12")));
}

// The test binary runs under QTEST_MAIN, which supplies the application object that the QML engine
// and windows need.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
