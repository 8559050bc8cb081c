/*
 * Builds the shared harness for key-driven focus tests. The constructor points the
 * FocusEnvironment singleton at this fixture's clock, window and log list and empties the
 * FocusRegistry. The destructor takes those hooks away again, so the next fixture starts from
 * blank singletons. load() creates one QML page under the window's content item and keeps it in
 * root. press() and the focus helpers act on that window, and waitFrames() is the point where
 * tests sync with drawn frames.
 */
#include "focusfixture.h"

#include "support/quickitems.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

FocusFixture::FocusFixture()
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *env = FocusEnvironment::instance();
    env->setClock(&clock);
    env->setTvMode(true);
    env->setRightToLeft(false);
    env->setWindow(&window);
    // Every line the focus code logs is kept in logLines, so tests can compare exact texts.
    env->setLogSink([this](const QString &line) { logLines.append(line); });
    FocusRegistry::instance()->clear();
    window.resize(1280, 720);
    window.setColor(QColor(0x10, 0x18, 0x20));
    window.show();
    window.requestActivate();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window))
        qWarning("test window did not become active");
}

FocusFixture::~FocusFixture()
{
    auto *env = FocusEnvironment::instance();
    // The page is deleted while the environment still points at this fixture's clock, window and
    // log sink; the hooks are cleared only afterwards.
    delete root;
    root = nullptr;
    env->setLogSink(nullptr);
    env->setClock(nullptr);
    env->setWindow(nullptr);
    env->canPopPage = nullptr;
    env->popPage = nullptr;
    FocusRegistry::instance()->clear();
}

QQuickItem *FocusFixture::load(const QString &file)
{
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(SHELL_TEST_QML_DIR "/") + file));
    QObject *obj = component.create();
    if (!obj) {
        qWarning() << component.errors();
        return nullptr;
    }
    root = qobject_cast<QQuickItem *>(obj);
    root->setParentItem(window.contentItem());
    waitFrames(2);
    return root;
}

QQuickItem *FocusFixture::item(const QString &objectName) const
{
    return root ? findItem(root, objectName) : nullptr;
}

QString FocusFixture::focusedName() const
{
    QQuickItem *f = focused();
    return f ? f->objectName() : QString();
}

void FocusFixture::clearFocus()
{
    // Walks from the focused item up to, but not including, the content item and clears focus on
    // each level, so no enclosing scope keeps a remembered focused child.
    for (QQuickItem *i = focused(); i && i != window.contentItem(); i = i->parentItem())
        i->setFocus(false);
}

void FocusFixture::focusScopeOnly(QQuickItem *scope)
{
    for (QQuickItem *i = focused(); i && i != scope; i = i->parentItem())
        i->setFocus(false);
    scope->forceActiveFocus();
}

bool FocusFixture::press(int key, bool repeat)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QGuiApplication::sendEvent(&window, &down);
    const bool accepted = down.isAccepted();
    // A repeat is sent without a release, the way a held key arrives. The result reports only
    // whether the press was accepted.
    if (!repeat) {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QGuiApplication::sendEvent(&window, &up);
    }
    return accepted;
}

bool FocusFixture::waitFrames(int n)
{
    QSignalSpy spy(&window, &QQuickWindow::frameSwapped);
    while (spy.count() < n) {
        window.update();
        if (!spy.wait(2000))
            return false;
    }
    // Let the queued after-frame steps of this frame run.
    QCoreApplication::processEvents();
    return true;
}
