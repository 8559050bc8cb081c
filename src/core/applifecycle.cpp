/*
 * Names the lifecycle states and moves the one shared state, emitting changed once for each state
 * passed.
 */
#include "core/applifecycle.h"

QString lifecycleName(LifecycleState state)
{
    switch (state) {
    case LifecycleState::resumed: return QStringLiteral("resumed");
    case LifecycleState::inactive: return QStringLiteral("inactive");
    case LifecycleState::hidden: return QStringLiteral("hidden");
    case LifecycleState::paused: return QStringLiteral("paused");
    case LifecycleState::detached: break;
    }
    return QStringLiteral("detached");
}

void AppLifecycle::report(LifecycleState target)
{
    // Once detached, every later report is ignored.
    if (m_state == target || m_state == LifecycleState::detached)
        return;
    auto step = [this](LifecycleState s) {
        m_state = s;
        emit changed(s);
    };
    if (!m_state || target == LifecycleState::detached) {
        step(target);
        return;
    }
    // resumed, inactive, hidden and paused lie on one line; walk it one state at a time.
    const int from = int(*m_state);
    const int to = int(target);
    const int dir = to > from ? 1 : -1;
    // Example: resumed to paused emits inactive, hidden, paused; paused back to resumed emits
    // hidden, inactive, resumed.
    for (int s = from + dir; s != to + dir; s += dir)
        step(LifecycleState(s));
}
