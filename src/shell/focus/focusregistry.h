#pragma once
// FocusRegistry: the app-wide tables in which every screen registers, under its section key
// ("start", "live", "vod", …) or a region key, how the shell can move focus into it: its
// content and category callbacks, its category, toolbar and top-row nodes, and its own
// handling of Back. A new registration under a key replaces the old one; removal takes the
// entry away only while it is still the caller's, so a page disposed after its successor
// registered leaves the successor's entry alone.
//
// Also here: `focusWhenReady`, a focus request that keeps trying until the node is built and
// stops as soon as the user put focus elsewhere, and `restoreFocus` after a dialog or page
// closed. Both retry on frames and the clock and each has its own request generation.

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <functional>
#include <optional>

using FocusCallback = std::function<bool()>;

class FocusRegistry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static FocusRegistry *instance();
    static FocusRegistry *create(QQmlEngine *, QJSEngine *);

    // Callbacks are registered with a handle (returned) that their removal names.
    using Handle = quint64;
    Handle registerContent(const QString &key, FocusCallback fn);
    Handle registerCategoryCallback(const QString &key, FocusCallback fn);
    Handle registerBackHandler(const QString &key, FocusCallback fn);
    void unregisterContent(const QString &key, Handle h);
    void unregisterCategoryCallback(const QString &key, Handle h);
    void unregisterBackHandler(const QString &key, Handle h);

    Q_INVOKABLE QQuickItem *registerCategoryNode(const QString &key, QQuickItem *node);
    Q_INVOKABLE QQuickItem *registerToolbarNode(const QString &key, QQuickItem *node);
    Q_INVOKABLE QQuickItem *registerTopRowNode(const QString &key, QQuickItem *node);
    Q_INVOKABLE void unregisterCategoryNode(const QString &key, QQuickItem *node);
    Q_INVOKABLE void unregisterToolbarNode(const QString &key, QQuickItem *node);
    Q_INVOKABLE void unregisterTopRowNode(const QString &key, QQuickItem *node);

    // The same for screens written in QML: the function is called without arguments and its
    // result read as a bool.
    Q_INVOKABLE double registerContentFunction(const QString &key, const QJSValue &fn);
    Q_INVOKABLE double registerCategoryFunction(const QString &key, const QJSValue &fn);
    Q_INVOKABLE double registerBackFunction(const QString &key, const QJSValue &fn);
    Q_INVOKABLE void unregisterContentFunction(const QString &key, double handle);
    Q_INVOKABLE void unregisterCategoryFunction(const QString &key, double handle);
    Q_INVOKABLE void unregisterBackFunction(const QString &key, double handle);

    // Runs the content callback of the key; false when none is registered.
    Q_INVOKABLE bool focusContent(const QString &key);
    // The category callback when it answers true, else the category node when it can take
    // focus; false otherwise.
    Q_INVOKABLE bool focusCategories(const QString &key);
    Q_INVOKABLE QQuickItem *toolbarNode(const QString &key) const;
    Q_INVOKABLE QQuickItem *lookup(const QString &key) const;
    QQuickItem *categoryNode(const QString &key) const;
    // The Back handler's answer; none when the key has no handler.
    std::optional<bool> backHandler(const QString &key);

    // Requests focus on `node` after the next frames: up to 12 tries 120 ms apart, while no
    // other control takes focus; a newer request ends older ones. When every try failed a
    // "FOKUS: " line names the request.
    Q_INVOKABLE void focusWhenReady(QQuickItem *node, const QString &name);

    // After a dialog or page closed: up to 10 tries 150 ms apart, only while no control
    // holds focus (the first try also when one does, if a node was given), focuses the node,
    // else the section's content, else the navigation rail.
    Q_INVOKABLE void restoreFocus(QQuickItem *node = nullptr, const QString &sectionKey = QString());

    // Set by the shell while it is built in TV mode, cleared otherwise: send the focus back
    // to the navigation rail (with `first`: its first entry).
    std::function<void(bool first)> railFocusCallback;
    std::function<void()> railFirstFocusCallback;

    int whenReadyGeneration() const { return m_whenReadyGeneration; }
    int restoreGeneration() const { return m_restoreGeneration; }

    // Forgets every registration (tests start from empty tables).
    void clear();

private:
    // One instance for C++ and QML (see FocusEnvironment).
    FocusRegistry() = default;
    struct Entry
    {
        Handle handle;
        FocusCallback fn;
    };
    Handle put(QHash<QString, Entry> &table, const QString &key, FocusCallback fn);
    static void remove(QHash<QString, Entry> &table, const QString &key, Handle h);
    static QQuickItem *putNode(QHash<QString, QPointer<QQuickItem>> &table, const QString &key,
                               QQuickItem *node);
    static void removeNode(QHash<QString, QPointer<QQuickItem>> &table, const QString &key,
                           QQuickItem *node);
    FocusCallback wrap(const QJSValue &fn) const;

    void whenReadyTry(QPointer<QQuickItem> node, QPointer<QQuickItem> previous, QString name,
                      int generation, int tryNumber);
    void restoreTry(QPointer<QQuickItem> node, QString sectionKey, bool hadNode, int generation,
                    int triesLeft);
    QQuickWindow *windowFor(const QQuickItem *node) const;

    QHash<QString, Entry> m_content, m_categories, m_back;
    QHash<QString, QPointer<QQuickItem>> m_categoryNodes, m_toolbarNodes, m_topRowNodes;
    Handle m_nextHandle = 0;
    int m_whenReadyGeneration = 0;
    int m_restoreGeneration = 0;
};

// A real control holds the focus: a primary focus that is attached, can take focus and is
// not a focus scope.
bool realNodeHoldsFocus(const QQuickWindow *window);
