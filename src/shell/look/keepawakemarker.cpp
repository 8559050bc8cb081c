#include "keepawakemarker.h"

#include "l10n/l.h"
#include "platform/platform.h"

#include <cmath>

namespace {
int g_activeCount = 0;

void platformKeepAwake(bool on)
{
    // The platform may show the reason to the user, so it comes in the UI language.
    platform::setKeepAwake(on, on ? L::current()->keepAwakeReason() : QString());
}

std::function<void(bool)> &applier()
{
    static std::function<void(bool)> apply = platformKeepAwake;
    return apply;
}
} // namespace

KeepAwakeMarker::KeepAwakeMarker(QQuickItem *parent) : QQuickItem(parent) {}

KeepAwakeMarker::~KeepAwakeMarker()
{
    // Leaving the screen while counted gives the count back.
    if (m_lastActive) {
        m_lastActive = false;
        --g_activeCount;
        applyKeepAwake();
    }
}

void KeepAwakeMarker::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    emit activeChanged();
    if (m_inserted)
        update();
}

void KeepAwakeMarker::componentComplete()
{
    QQuickItem::componentComplete();
    // A marker created active counts at once.
    m_inserted = true;
    update();
}

void KeepAwakeMarker::update()
{
    if (m_active == m_lastActive)
        return;
    m_lastActive = m_active;
    g_activeCount += m_active ? 1 : -1;
    applyKeepAwake();
}

int KeepAwakeMarker::activeCount() { return g_activeCount; }

void KeepAwakeMarker::setApplier(std::function<void(bool)> apply)
{
    applier() = apply ? std::move(apply) : platformKeepAwake;
}

void KeepAwakeMarker::applyKeepAwake()
{
    // Started without waiting; the platform ignores its own failures.
    applier()(g_activeCount > 0);
}
