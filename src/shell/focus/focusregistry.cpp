/*
 * Keeps per-key tables of focus callbacks and nodes that screens fill and the shell reads, plus
 * two retrying focus requests. Callbacks are stored with a handle drawn from one counter shared by
 * all three callback tables, so removal by an older handle never deletes a newer entry under the
 * same key; nodes are matched by pointer for the same reason. focusWhenReady and restoreFocus each
 * capture a generation number per request, and every retry step compares it with the current one,
 * stopping once a newer request was made. Both wait for a rendered frame, pause on the environment
 * clock, then wait another frame before the next try.
 */
#include "shell/focus/focusregistry.h"

#include "core/clock.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusutil.h"

#include <QQuickWindow>

// Created on first use and never deleted; C++ and QML share this one object.
FocusRegistry *FocusRegistry::instance()
{
    static FocusRegistry *registry = new FocusRegistry;
    return registry;
}

FocusRegistry *FocusRegistry::create(QQmlEngine *, QJSEngine *engine)
{
    auto *r = instance();
    // CppOwnership keeps the QML engine from deleting the shared instance.
    engine->setObjectOwnership(r, QJSEngine::CppOwnership);
    return r;
}

FocusRegistry::Handle FocusRegistry::put(QHash<QString, Entry> &table, const QString &key,
                                         FocusCallback fn)
{
    // Handles start at 1 and are never reused, not even after clear(). A second registration under
    // the same key replaces the first.
    const Handle h = ++m_nextHandle;
    table.insert(key, Entry{h, std::move(fn)});
    return h;
}

void FocusRegistry::remove(QHash<QString, Entry> &table, const QString &key, Handle h)
{
    auto it = table.find(key);
    // Removal with a handle that is no longer the key's leaves the newer entry alone. For example,
    // page A registers handle 3, page B replaces it with 4, and A's removal with 3 then does
    // nothing.
    if (it != table.end() && it->handle == h)
        table.erase(it);
}

QQuickItem *FocusRegistry::putNode(QHash<QString, QPointer<QQuickItem>> &table, const QString &key,
                                   QQuickItem *node)
{
    // The QPointer clears itself when the node is destroyed, so a later lookup under this key
    // gives null.
    table.insert(key, node);
    return node;
}

void FocusRegistry::removeNode(QHash<QString, QPointer<QQuickItem>> &table, const QString &key,
                               QQuickItem *node)
{
    auto it = table.find(key);
    // Matched by pointer, so a page removing its own node never takes away a successor's node
    // under the same key.
    if (it != table.end() && it->data() == node)
        table.erase(it);
}

FocusRegistry::Handle FocusRegistry::registerContent(const QString &key, FocusCallback fn)
{
    return put(m_content, key, std::move(fn));
}
FocusRegistry::Handle FocusRegistry::registerCategoryCallback(const QString &key, FocusCallback fn)
{
    return put(m_categories, key, std::move(fn));
}
FocusRegistry::Handle FocusRegistry::registerBackHandler(const QString &key, FocusCallback fn)
{
    return put(m_back, key, std::move(fn));
}
void FocusRegistry::unregisterContent(const QString &key, Handle h) { remove(m_content, key, h); }
void FocusRegistry::unregisterCategoryCallback(const QString &key, Handle h)
{
    remove(m_categories, key, h);
}
void FocusRegistry::unregisterBackHandler(const QString &key, Handle h) { remove(m_back, key, h); }

QQuickItem *FocusRegistry::registerCategoryNode(const QString &key, QQuickItem *node)
{
    return putNode(m_categoryNodes, key, node);
}
QQuickItem *FocusRegistry::registerToolbarNode(const QString &key, QQuickItem *node)
{
    return putNode(m_toolbarNodes, key, node);
}
QQuickItem *FocusRegistry::registerTopRowNode(const QString &key, QQuickItem *node)
{
    return putNode(m_topRowNodes, key, node);
}
void FocusRegistry::unregisterCategoryNode(const QString &key, QQuickItem *node)
{
    removeNode(m_categoryNodes, key, node);
}
void FocusRegistry::unregisterToolbarNode(const QString &key, QQuickItem *node)
{
    removeNode(m_toolbarNodes, key, node);
}
void FocusRegistry::unregisterTopRowNode(const QString &key, QQuickItem *node)
{
    removeNode(m_topRowNodes, key, node);
}

FocusCallback FocusRegistry::wrap(const QJSValue &fn) const
{
    // A value that is not callable, a thrown error and a falsy result all count as not having
    // taken focus.
    return [fn]() mutable {
        if (!fn.isCallable())
            return false;
        const QJSValue result = fn.call();
        return !result.isError() && result.toBool();
    };
}

double FocusRegistry::registerContentFunction(const QString &key, const QJSValue &fn)
{
    // Handles cross to JavaScript as doubles, which hold integers exactly up to 2^53, and are
    // converted back on removal.
    return double(registerContent(key, wrap(fn)));
}
double FocusRegistry::registerCategoryFunction(const QString &key, const QJSValue &fn)
{
    return double(registerCategoryCallback(key, wrap(fn)));
}
double FocusRegistry::registerBackFunction(const QString &key, const QJSValue &fn)
{
    return double(registerBackHandler(key, wrap(fn)));
}
void FocusRegistry::unregisterContentFunction(const QString &key, double handle)
{
    unregisterContent(key, Handle(handle));
}
void FocusRegistry::unregisterCategoryFunction(const QString &key, double handle)
{
    unregisterCategoryCallback(key, Handle(handle));
}
void FocusRegistry::unregisterBackFunction(const QString &key, double handle)
{
    unregisterBackHandler(key, Handle(handle));
}

bool FocusRegistry::focusContent(const QString &key)
{
    // Copied: the callback may register or remove entries while it runs.
    const auto it = m_content.constFind(key);
    if (it == m_content.constEnd() || !it->fn)
        return false;
    const FocusCallback fn = it->fn;
    return fn();
}

bool FocusRegistry::focusCategories(const QString &key)
{
    const auto it = m_categories.constFind(key);
    // The callback is tried first. When it is missing or declines, the registered node is focused
    // if it can take focus.
    if (it != m_categories.constEnd() && it->fn) {
        const FocusCallback fn = it->fn;
        if (fn())
            return true;
    }
    QQuickItem *node = m_categoryNodes.value(key);
    if (node && FocusUtil::canTakeFocus(node)) {
        node->forceActiveFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

QQuickItem *FocusRegistry::toolbarNode(const QString &key) const
{
    return m_toolbarNodes.value(key);
}

QQuickItem *FocusRegistry::lookup(const QString &key) const
{
    return m_topRowNodes.value(key);
}

QQuickItem *FocusRegistry::categoryNode(const QString &key) const
{
    return m_categoryNodes.value(key);
}

std::optional<bool> FocusRegistry::backHandler(const QString &key)
{
    const auto it = m_back.constFind(key);
    if (it == m_back.constEnd() || !it->fn)
        return std::nullopt;
    const FocusCallback fn = it->fn;
    return fn();
}

void FocusRegistry::clear()
{
    // Registrations and rail callbacks are cleared, but the handle counter and the generations are
    // not, so handles issued earlier never match a later entry.
    m_content.clear();
    m_categories.clear();
    m_back.clear();
    m_categoryNodes.clear();
    m_toolbarNodes.clear();
    m_topRowNodes.clear();
    railFocusCallback = nullptr;
    railFirstFocusCallback = nullptr;
}

bool realNodeHoldsFocus(const QQuickWindow *window)
{
    // A focus scope holding the primary focus does not count, so focus resting only on a scope
    // means no control holds it.
    QQuickItem *f = FocusUtil::primaryFocus(window);
    return f && FocusUtil::canTakeFocus(f) && !(f->flags() & QQuickItem::ItemIsFocusScope);
}

QQuickWindow *FocusRegistry::windowFor(const QQuickItem *node) const
{
    // A node that is null or not yet in a window is resolved against the environment's window, so
    // frames can still be awaited for a node that is being built.
    if (node && node->window())
        return node->window();
    return FocusEnvironment::instance()->window();
}

// ---- focusWhenReady ----

namespace {
// Twelve tries with eleven pauses of 120 ms give a request about 1.3 s, plus the frame waits,
// before it is logged as failed.
constexpr int kWhenReadyTries = 12;
constexpr int kWhenReadyPauseMs = 120;

// Focus is on a control other than the requested one and other than the one that had it
// when the request was made: the user moved on.
bool someoneElseHoldsFocus(const QQuickWindow *w, const QQuickItem *node, const QQuickItem *previous)
{
    QQuickItem *f = FocusUtil::primaryFocus(w);
    // A focus scope or a detached item holding focus is not taken as the user moving on.
    if (!f || (f->flags() & QQuickItem::ItemIsFocusScope) || !f->window())
        return false;
    // Focus inside the requested node, or still on the control that had it when the request was
    // made, does not count either.
    if (FocusUtil::contains(node, f) || f == previous)
        return false;
    return true;
}

bool holds(const QQuickWindow *w, const QQuickItem *node)
{
    // True when FocusUtil::contains finds the window's primary focus within the node; false for a
    // null node.
    return node && FocusUtil::contains(node, FocusUtil::primaryFocus(w));
}
} // namespace

void FocusRegistry::focusWhenReady(QQuickItem *node, const QString &name)
{
    // A new request bumps the generation, which ends every pending try of older requests at its
    // next check.
    const int generation = ++m_whenReadyGeneration;
    QQuickWindow *w = windowFor(node);
    // The current focus holder is kept as `previous` so that it is not taken for the user moving
    // on.
    QPointer<QQuickItem> previous(FocusUtil::primaryFocus(w));
    QPointer<QQuickItem> target(node);
    FocusUtil::afterNextFrame(w, this, [this, target, previous, name, generation] {
        whenReadyTry(target, previous, name, generation, 1);
    });
}

void FocusRegistry::whenReadyTry(QPointer<QQuickItem> node, QPointer<QQuickItem> previous,
                                 QString name, int generation, int tryNumber)
{
    QQuickWindow *w = windowFor(node);
    // Stops on a newer request, when the node already holds focus, or when focus went elsewhere.
    if (generation != m_whenReadyGeneration || holds(w, node))
        return;
    if (someoneElseHoldsFocus(w, node, previous))
        return;
    // A node not yet in a window, or unable to take focus, is skipped on this try, but the request
    // goes on.
    if (node && node->window() && FocusUtil::canTakeFocus(node))
        node->forceActiveFocus(Qt::OtherFocusReason);
    // Whether the forced focus held is checked one frame later, with the same three stop
    // conditions.
    FocusUtil::afterNextFrame(w, this, [this, node, previous, name, generation, tryNumber] {
        QQuickWindow *w = windowFor(node);
        if (generation != m_whenReadyGeneration || holds(w, node)
            || someoneElseHoldsFocus(w, node, previous))
            return;
        // Below twelve tries: pause 120 ms, wait a frame, then try again with tryNumber + 1.
        if (tryNumber < kWhenReadyTries) {
            FocusEnvironment::instance()->clock()->singleShot(
                kWhenReadyPauseMs, this, [this, node, previous, name, generation, tryNumber] {
                    FocusUtil::afterNextFrame(windowFor(node), this,
                                              [this, node, previous, name, generation, tryNumber] {
                                                  whenReadyTry(node, previous, name, generation,
                                                               tryNumber + 1);
                                              });
                });
            return;
        }
        // After the twelfth failed try a diagnostic line names the request, says whether the node
        // is in a window, and gives the current focus holder's objectName, or null.
        QQuickItem *now = FocusUtil::primaryFocus(w);
        const QString label = now && !now->objectName().isEmpty() ? now->objectName()
                                                                  : QStringLiteral("null");
        const bool inTree = node && node->window();
        FocusEnvironment::instance()->log(QStringLiteral("FOKUS: %1 nicht erreicht (imBaum=%2, jetzt=%3)")
                                              .arg(name, inTree ? QStringLiteral("true")
                                                                : QStringLiteral("false"),
                                                   label));
    });
}

// ---- restoreFocus ----

namespace {
constexpr int kRestoreTries = 10;
constexpr int kRestorePauseMs = 150;
} // namespace

void FocusRegistry::restoreFocus(QQuickItem *node, const QString &sectionKey)
{
    // hadNode is kept separately because the QPointer may turn null before the tries run. Only a
    // request that named a node may take focus from a holder, and only on its first try.
    const int generation = ++m_restoreGeneration;
    QPointer<QQuickItem> target(node);
    const bool hadNode = node != nullptr;
    FocusUtil::afterNextFrame(windowFor(node), this, [this, target, sectionKey, hadNode, generation] {
        // triesLeft counts down from 10, so the first try is the one with triesLeft ==
        // kRestoreTries.
        restoreTry(target, sectionKey, hadNode, generation, kRestoreTries);
    });
}

void FocusRegistry::restoreTry(QPointer<QQuickItem> node, QString sectionKey, bool hadNode,
                               int generation, int triesLeft)
{
    if (generation != m_restoreGeneration)
        return;
    QQuickWindow *w = windowFor(node);
    // The first try of a request that names a node still takes the focus from a control
    // that holds it (the one that opened the dialog may still have it); later tries yield.
    if (realNodeHoldsFocus(w) && !(triesLeft == kRestoreTries && hadNode))
        return;
    if (node && FocusUtil::canTakeFocus(node)) {
        node->forceActiveFocus(Qt::OtherFocusReason);
    } else {
        // A missing or unfocusable node falls back to the section's content callback. When there
        // is no section key, no callback, or the callback declines, the rail is focused with first
        // = false.
        const bool moved = !sectionKey.isEmpty() && focusContent(sectionKey);
        if (!moved && railFocusCallback)
            railFocusCallback(false);
    }
    FocusUtil::afterNextFrame(w, this, [this, node, sectionKey, hadNode, generation, triesLeft] {
        if (generation != m_restoreGeneration)
            return;
        // Stops once a real control holds focus or the last try is spent; otherwise it pauses 150
        // ms, waits a frame and tries again with one fewer try left.
        if (realNodeHoldsFocus(windowFor(node)) || triesLeft <= 1)
            return;
        FocusEnvironment::instance()->clock()->singleShot(
            kRestorePauseMs, this, [this, node, sectionKey, hadNode, generation, triesLeft] {
                FocusUtil::afterNextFrame(windowFor(node), this,
                                          [this, node, sectionKey, hadNode, generation, triesLeft] {
                                              restoreTry(node, sectionKey, hadNode, generation,
                                                         triesLeft - 1);
                                          });
            });
    });
}
