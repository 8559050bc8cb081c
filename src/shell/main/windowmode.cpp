/*
 * Decides whether the native window is full screen. The user's stored wish is applied only while
 * at least one PlayerFullScreenScope is registered. The wish is read from the settings lazily,
 * once, on the first apply or toggle. Scopes are counted; the first scope installs an
 * application-wide event filter that turns F11 or Alt+Enter into a toggle, and the filter is
 * removed when the count drops back to zero. Each scope registers after its QML component
 * completes, and unregisters when it is destroyed or gets another window mode.
 */
#include "shell/main/windowmode.h"

#include "core/settingsstore.h"

#include <QCoreApplication>
#include <QKeyEvent>

WindowMode::WindowMode(SettingsStore &settings, WindowLayer &layer, QObject *parent)
    : QObject(parent), m_settings(settings), m_layer(layer)
{
}

WindowMode::~WindowMode()
{
    // The filter exists only while scopes are counted, so it is removed only then; the instance
    // check covers an application object that is already gone.
    if (m_scopes > 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool WindowMode::fullScreenOn() const
{
    return m_on;
}

void WindowMode::settleOnce()
{
    if (m_settled)
        return;
    m_settled = true;
    // m_on starts as true before the store is read; this first call replaces it with the stored
    // value and signals only if the two differ.
    const bool stored = m_settings.look().fullScreenWindow;
    if (stored != m_on) {
        m_on = stored;
        emit fullScreenOnChanged();
    }
}

void WindowMode::applyFullScreen()
{
    settleOnce();
    // With no scope registered the window is always set to normal, whatever the wish.
    m_layer.setFullScreen(m_scopes >= 1 && m_on);
}

void WindowMode::toggleFullScreen()
{
    settleOnce();
    m_on = !m_on;
    emit fullScreenOnChanged();
    applyFullScreen();
    // The wish is stored after the window was switched, so the next settleOnce in a later run
    // starts from it.
    m_settings.setFullScreenWindow(m_on);
}

void WindowMode::registerScope()
{
    // `before` holds the old count, so only the step from 0 to 1 installs the filter and it is
    // never installed twice.
    const int before = m_scopes++;
    emit scopesChanged();
    // Every key reaches this filter before the focused control.
    if (before == 0 && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    applyFullScreen();
}

void WindowMode::unregisterScope()
{
    // An unbalanced call is ignored, which keeps the count from going below zero.
    if (m_scopes == 0)
        return;
    if (--m_scopes == 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    emit scopesChanged();
    applyFullScreen();
}

bool WindowMode::handleKey(const QKeyEvent &event)
{
    // Key releases and auto-repeats are ignored, so a held F11 toggles only once.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat() || m_scopes < 1)
        return false;
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    if (event.key() == Qt::Key_F11 || (enter && event.modifiers().testFlag(Qt::AltModifier))) {
        toggleFullScreen();
        return true;
    }
    return false;
}

void WindowMode::resumed()
{
    // After a return from the background the window state is set again only while a video view
    // shows.
    if (m_scopes >= 1)
        applyFullScreen();
}

bool WindowMode::eventFilter(QObject *watched, QEvent *event)
{
    // A key reaches the filter once per object it is delivered to (window, then items); the
    // window sees it first, so only the window's delivery counts.
    if (event->type() == QEvent::KeyPress && watched && watched->isWindowType())
        return handleKey(static_cast<const QKeyEvent &>(*event));
    return QObject::eventFilter(watched, event);
}

PlayerFullScreenScope::PlayerFullScreenScope(QQuickItem *parent) : QQuickItem(parent)
{
}

PlayerFullScreenScope::~PlayerFullScreenScope()
{
    // m_mode is a QPointer and reads null once the WindowMode is destroyed, so no call reaches a
    // gone object.
    if (m_registered && m_mode)
        m_mode->unregisterScope();
}

void PlayerFullScreenScope::setWindowMode(WindowMode *mode)
{
    if (m_mode == mode)
        return;
    if (m_registered && m_mode)
        m_mode->unregisterScope();
    m_registered = false;
    m_mode = mode;
    // Before the component is complete only the pointer is stored; componentComplete registers
    // later, so a scope set up in QML registers once.
    if (isComponentComplete() && m_mode) {
        m_mode->registerScope();
        m_registered = true;
    }
    emit windowModeChanged();
}

void PlayerFullScreenScope::componentComplete()
{
    QQuickItem::componentComplete();
    // m_registered prevents a second registration when setWindowMode already registered after
    // completion.
    if (m_mode && !m_registered) {
        m_mode->registerScope();
        m_registered = true;
    }
}
