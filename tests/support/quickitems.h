#pragma once

#include <QQuickItem>
#include <QString>

// The first item under `in` (itself included, depth first) with this object name. Screen tests
// that look for what a user can see ask for visible items only: a page may keep hidden copies
// of a control (a closed sheet, a delegate being replaced) under the same name.
enum class ItemVisibility { Any, VisibleOnly };

inline QQuickItem *findItem(QQuickItem *in, const QString &name, ItemVisibility visibility = ItemVisibility::Any)
{
    if (in->objectName() == name && (visibility == ItemVisibility::Any || in->isVisible()))
        return in;
    for (QQuickItem *child : in->childItems())
        if (QQuickItem *hit = findItem(child, name, visibility))
            return hit;
    return nullptr;
}
