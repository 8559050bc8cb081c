#pragma once
// Drives the on-screen keyboard the way a remote control does: arrow keys towards a key,
// then OK. Shared by the tests of the keyboard and of the screens that use it.

#include "support/testclock.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace keyboarddriver {

inline QQuickItem *topItem(QQuickWindow *window)
{
    QQuickItem *root = window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return root;
}

inline QQuickItem *find(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *hit = find(child, name))
            return hit;
    }
    return nullptr;
}

inline QQuickItem *find(QQuickWindow *window, const QString &name)
{
    return find(topItem(window), name);
}

inline QPointF centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

// Arrow keys until `target` holds the focus; false when it is not reached.
// A list that rebuilds its rows under the keys may delete `target` on the way: then the
// answer is false and the caller looks the row up again.
inline bool arrowTo(QQuickWindow *window, QQuickItem *target)
{
    const QPointer<QQuickItem> alive(target);
    for (int i = 0; i < 80; ++i) {
        QQuickItem *focus = window->activeFocusItem();
        if (!focus || !alive)
            return false;
        if (focus == target)
            return true;
        const QPointF f = centreOf(focus);
        const QPointF t = centreOf(target);
        int key;
        if (std::abs(t.y() - f.y()) >= focus->height() / 2)
            key = t.y() > f.y() ? Qt::Key_Down : Qt::Key_Up;
        else
            key = t.x() > f.x() ? Qt::Key_Right : Qt::Key_Left;
        QTest::keyClick(window, Qt::Key(key));
    }
    return alive && window->activeFocusItem() == target;
}

// Types `text` on the open keyboard; capitals by holding OK for half a second.
inline bool type(QQuickWindow *window, const QString &text, TestClock *clock = nullptr)
{
    for (const QChar c : text) {
        const QString name = c == QLatin1Char(' ') ? QStringLiteral("key-space") : QStringLiteral("key-") + c.toLower();
        QQuickItem *key = find(window, name);
        if (!key || !arrowTo(window, key))
            return false;
        if (c.isUpper() && clock) {
            QTest::keyPress(window, Qt::Key_Return);
            clock->advance(500);
            QTest::keyRelease(window, Qt::Key_Return);
        } else {
            QTest::keyClick(window, Qt::Key_Return);
        }
    }
    return true;
}

inline bool confirm(QQuickWindow *window)
{
    QQuickItem *ok = find(window, QStringLiteral("key-confirm"));
    if (!ok || !arrowTo(window, ok))
        return false;
    QTest::keyClick(window, Qt::Key_Return);
    return true;
}

} // namespace keyboarddriver
