/*
 * Holds process-wide focus settings in one lazily created instance, shared by C++ through
 * instance() and by QML through create(). C++ ownership keeps the JS engine from deleting it. The
 * clock falls back to the system clock, and log lines are dropped when no sink is set.
 */
#include "shell/focus/focusenvironment.h"

#include "core/clock.h"
#include "shell/focus/focusutil.h"

FocusEnvironment *FocusEnvironment::instance()
{
    static FocusEnvironment *env = new FocusEnvironment;
    return env;
}

FocusEnvironment *FocusEnvironment::create(QQmlEngine *, QJSEngine *engine)
{
    auto *env = instance();
    engine->setObjectOwnership(env, QJSEngine::CppOwnership);
    return env;
}

void FocusEnvironment::setTvMode(bool on)
{
    if (m_tvMode == on)
        return;
    m_tvMode = on;
    Q_EMIT tvModeChanged();
}

void FocusEnvironment::setRightToLeft(bool on)
{
    if (m_rightToLeft == on)
        return;
    m_rightToLeft = on;
    Q_EMIT rightToLeftChanged();
}

Clock *FocusEnvironment::clock() const
{
    return m_clock ? m_clock : Clock::system();
}

void FocusEnvironment::log(const QString &line) const
{
    if (m_logSink)
        m_logSink(line);
}

int FocusEnvironment::mirrorArrowKey(int key) const
{
    // Mirrors against the window's active focus item, or a null item when no window is set.
    return FocusUtil::mirrorArrowKey(key, m_window ? m_window->activeFocusItem() : nullptr);
}
