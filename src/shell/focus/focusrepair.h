#pragma once
// FocusRepair: in TV mode, looks at the focus 400 ms and 900 ms after a page was pushed or
// replaced another and, when focus sits on a page or region instead of a control, focuses
// the top-most, left-most visible control below the top bar. The application root installs
// one as an observer of its page navigator.

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>

// What a page navigator tells its observers. `route` is the page's root item; `isPageRoute`
// is false for dialogs, pop-ups and menus.
class NavigatorObserver
{
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(QQuickItem *route, bool isPageRoute) = 0;
    virtual void didReplace(QQuickItem *newRoute, bool isPageRoute) = 0;
    virtual void didPop(QQuickItem *route) = 0;
    virtual void didRemove(QQuickItem *route) = 0;
};

class FocusRepair : public QObject, public NavigatorObserver
{
    Q_OBJECT
public:
    // `currentRoute` answers which route is on top of the navigator now.
    explicit FocusRepair(std::function<QQuickItem *()> currentRoute, QObject *parent = nullptr);

    void didPush(QQuickItem *route, bool isPageRoute) override;
    void didReplace(QQuickItem *newRoute, bool isPageRoute) override;
    void didPop(QQuickItem *) override {}
    void didRemove(QQuickItem *) override {}

    // One check: when the primary focus is a focus scope, focuses its first visible control.
    void check(QQuickItem *route);

private:
    void schedule(QQuickItem *route, bool isPageRoute);

    std::function<QQuickItem *()> m_currentRoute;
};
