#pragma once
// The root of the UI: the page navigator that services and the start-up reach without a view
// (push, pop, replace all), the root message area, and the theme from the effective accent.
// The root window's QML carries out what the navigator asks and reports what it did.

#include "app/autostart.h"
#include "app/settingshub.h"
#include "app/startroute.h"
#include "core/theme.h"
#include "shell/main/windowmode.h"

#include <QFuture>
#include <QHash>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppTheme;

class IntroController;
class NavigatorObserver;
class ProfileList;
class SettingsStore;
class LocaleController;

class AppNavigator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
public:
    explicit AppNavigator(QObject *parent = nullptr);

    // Pages that exist in this build, by name. A name without a page answers as absent.
    // `properties` are the page's required properties, set as each page of the name is made.
    void registerPage(const QString &name, const QUrl &url, QVariantMap properties = {});
    QStringList pageNames() const { return m_pages.keys(); }
    // The registered properties, with those the page is being pushed with on top.
    Q_INVOKABLE QVariantMap pageProperties(const QString &name) const;
    Q_INVOKABLE bool hasPage(const QString &name) const { return m_pages.contains(name); }
    QUrl pageUrl(const QString &name) const { return m_pages.value(name); }

    // False (and nothing happens) while the stack is not there or the page is absent.
    Q_INVOKABLE bool push(const QString &name, int fadeMs = 0);
    // Pushes the page with these properties set besides the registered ones (a picker's start
    // folder and extensions, say).
    Q_INVOKABLE bool pushWith(const QString &name, const QVariantMap &properties, int fadeMs = 0);
    Q_INVOKABLE bool replaceTop(const QString &name, int fadeMs = 0);
    Q_INVOKABLE bool replaceAll(const QString &name, int fadeMs = 0);
    Q_INVOKABLE bool popToFirst();
    Q_INVOKABLE bool pop();
    // Shows a registered page over the current one without putting it on the stack: a dialog
    // flow that removes itself when it ends. False while the stack is not there or the page
    // is absent.
    Q_INVOKABLE bool showOverlay(const QString &name);
    bool canPop() const { return m_depth > 1; }

    // Routes that answer their opener: a confirm dialog (true or false), a picker (the row's
    // index). The future finishes when the route closes, with the value it was closed with,
    // or with an invalid QVariant (none) when it went in any other way (Back, replaced).
    // An absent page answers none at once.
    QFuture<QVariant> pushForResult(const QString &name, int fadeMs = 0);
    // The same for QML: `callback` gets the value, or undefined for none.
    Q_INVOKABLE bool pushForResult(const QString &name, const QJSValue &callback, int fadeMs = 0);
    // The same with properties for the page, as pushWith.
    QFuture<QVariant> pushForResultWith(const QString &name, const QVariantMap &properties, int fadeMs = 0);
    Q_INVOKABLE bool pushForResultWith(const QString &name, const QVariantMap &properties, const QJSValue &callback,
                                       int fadeMs = 0);
    // Closes the topmost route of the stack that `place` is on, with `result` for its opener.
    // Nothing happens when the place is no longer on screen.
    Q_INVOKABLE bool closeRoute(QQuickItem *place, const QVariant &result);

    // What the buttons of confirm dialogs and pickers call. closeDialog* take the place at the
    // moment of the press; popWith* are bound to the place where the dialog's content was
    // built and give back the button's callback.
    Q_INVOKABLE bool closeDialogTrue(QQuickItem *place) { return closeRoute(place, true); }
    Q_INVOKABLE bool closeDialogFalse(QQuickItem *place) { return closeRoute(place, false); }
    Q_INVOKABLE QJSValue popWithTrue(QQuickItem *place) { return boundClose(place, true); }
    Q_INVOKABLE QJSValue popWithFalse(QQuickItem *place) { return boundClose(place, false); }
    Q_INVOKABLE QJSValue popWithIndex(QQuickItem *place, int index) { return boundClose(place, index); }

    void addObserver(NavigatorObserver *observer) { m_observers.append(observer); }
    bool hasStack() const { return m_stackReady; }
    // Takes every page off the stack (the root window's teardown); nothing can be shown after.
    void clear();
    // The name of the page on top, for diagnostics and tests ("" before the first one).
    QString currentPageName() const { return m_names.isEmpty() ? QString() : m_names.last(); }
    int depth() const { return m_depth; }
    QQuickItem *currentPage() const { return m_current; }
    QStringList history() const { return m_history; }

    // Called by the root window's QML.
    Q_INVOKABLE void stackReady();
    Q_INVOKABLE void didShow(QQuickItem *page, int depth, const QString &how);

Q_SIGNALS:
    // Carried out by the root window: how is "push", "replace", "replaceAll", "popToFirst", "pop".
    void navigate(const QString &how, const QUrl &url, const QString &name, int fadeMs);
    void clearRequested();
    void depthChanged();
    // A page came on top (pushed, replaced, or uncovered by a pop).
    void pageShown();
    void overlayRequested(const QUrl &url, const QString &name);

private:
    using RouteResult = std::shared_ptr<QPromise<QVariant>>;
    bool request(const QString &how, const QString &name, int fadeMs);
    bool popWith(const QVariant &result);
    QJSValue boundClose(QQuickItem *place, const QVariant &result);
    QFuture<QVariant> pushRoute(const QString &name, const QVariantMap &properties, int fadeMs, bool *pushed);
    bool pushQml(const QString &name, const QVariantMap &properties, const QJSValue &callback, int fadeMs);
    static void complete(const RouteResult &route, const QVariant &value);

    QHash<QString, QUrl> m_pages;
    QHash<QString, QVariantMap> m_pageProperties;
    QList<NavigatorObserver *> m_observers;
    bool m_stackReady = false;
    int m_depth = 0;
    QPointer<QQuickItem> m_current;
    QStringList m_history;
    // The names of the pages on the stack, bottom first.
    QStringList m_names;
    QString m_pendingName;
    QVariantMap m_pendingProperties;
    // One entry per page on the stack; set for routes whose opener waits for a value.
    QList<RouteResult> m_routes;
    RouteResult m_pushing;
    QVariant m_popResult;
};

class AppRoot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppTheme *theme READ theme CONSTANT)
    Q_PROPERTY(AppNavigator *navigator READ navigator CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int rebuildCounter READ rebuildCounter NOTIFY rebuildCounterChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool tvMode READ tvMode NOTIFY rebuildCounterChanged)
    Q_PROPERTY(double marginHorizontal READ marginHorizontal NOTIFY marginChanged)
    Q_PROPERTY(double marginVertical READ marginVertical NOTIFY marginChanged)
    Q_PROPERTY(SettingsHubState *settingsHub READ settingsHub NOTIFY settingsHubChanged)
    Q_PROPERTY(AutostartControl *autostart READ autostart NOTIFY settingsHubChanged)
    Q_PROPERTY(WindowMode *windowMode READ windowMode NOTIFY settingsHubChanged)
    Q_PROPERTY(QObject *updates READ updates NOTIFY updatesChanged)
    // The support chat's unread counter (its `value`), for the support entries' badge.
    Q_PROPERTY(QObject *supportUnread READ supportUnread NOTIFY supportUnreadChanged)
    // The run's support chat (chat, settings, sendPort, voice), for the chat screen.
    Q_PROPERTY(QObject *supportChat READ supportChat NOTIFY supportUnreadChanged)
public:
    static constexpr int kMessageMs = 4000;
    // For what the user must not miss (the saved passwords cannot be opened).
    static constexpr int kLongMessageMs = 12000;

    explicit AppRoot(QObject *parent = nullptr);
    // `App` in the engine's QML is this root; an engine that was given none fails to load
    // what names it.
    void serveTo(QQmlEngine *engine);
    static AppRoot *servedTo(QQmlEngine *engine);

    AppTheme *theme() const { return m_theme; }
    AppNavigator *navigator() const { return m_navigator; }
    QString title() const { return QStringLiteral("Telvar"); }
    int rebuildCounter() const { return m_rebuild; }
    // What the settings section shows (the kids lock, the tiles' values); set once by the start-up.
    SettingsHubState *settingsHub() const { return m_settingsHub; }
    AutostartControl *autostart() const { return m_autostart; }
    WindowMode *windowMode() const { return m_windowMode; }
    void setSettingsHub(SettingsHubState *hub, AutostartControl *autostart, WindowMode *windowMode);
    // The update tile's and dialogs' flow; set once by the start-up.
    QObject *updates() const { return m_updates; }
    QObject *supportUnread() const { return m_supportUnread; }
    QObject *supportChat() const { return m_supportChat; }
    void setSupportChat(QObject *chat, QObject *counter)
    {
        m_supportChat = chat;
        m_supportUnread = counter;
        emit supportUnreadChanged();
    }
    void setUpdates(QObject *flow)
    {
        m_updates = flow;
        emit updatesChanged();
    }

    // The active profile's accent, else the settings' one.
    QString effectiveAccent() const;
    // Rebuilds on the settings' and the profiles' change counters and on a language change.
    void follow(SettingsStore *settings, LocaleController *locale, ProfileList *profiles = nullptr);
    void rebuild();
    bool tvMode() const;
    // The picture margin in percent (the frame applies it only in TV mode).
    double marginHorizontal() const;
    double marginVertical() const;

    // Shows a text in the root message area for 4 s (or as long as asked); nothing before
    // the area exists.
    Q_INVOKABLE void showRootMessage(const QString &text, int durationMs = kMessageMs);
    Q_INVOKABLE void messageAreaReady() { m_messageArea = true; }
    bool hasMessageArea() const { return m_messageArea; }

    // Error texts reach the screen only masked: they can carry addresses with credentials.
    Q_INVOKABLE QString maskedText(const QString &text) const;
    // The error screen's button: back to the first page, then the settings hub.
    Q_INVOKABLE void openSettingsFromError();

    // The first screen after the intro: the onboarding question or the start route.
    Q_INVOKABLE void introFinished();
    Q_INVOKABLE void onboardingDone();
    // What the start route decides on: the settings, the profiles and the active profile.
    StartRouteInputs startRouteInputs() const;
    // The start route's page after the set-up (or a remote set-up): the profile chooser,
    // or the shell while this build has no chooser. Replaces the whole stack.
    void showHomeRoute();
    // Where a page that fails to build is replaced; empty: the toolkit's own handling.
    QUrl errorScreenUrl;
    Q_INVOKABLE QUrl errorScreen() const { return errorScreenUrl; }
    void openStartRoute();

    // The intro page's controller, owned by the page; null without a start-up around.
    std::function<IntroController *(QQuickItem *page)> makeIntro;
    Q_INVOKABLE IntroController *createIntro(QQuickItem *page);
    // What the intro page draws of the brand: names, font, pictures and the intro's course.
    std::function<QVariantMap()> introLookSource;
    Q_INVOKABLE QVariantMap introLook() const;
    QString versionText() const;

Q_SIGNALS:
    void rebuildCounterChanged();
    void marginChanged();
    void settingsHubChanged();
    void updatesChanged();
    void supportUnreadChanged();
    void messageRequested(const QString &text, int durationMs);

private:
    // The page a route names, or the shell when this build does not have it (logged).
    QString pageOrShell(const QString &name) const;
    AppTheme *m_theme;
    AppNavigator *m_navigator;
    QPointer<SettingsStore> m_settings;
    QPointer<ProfileList> m_profiles;
    int m_rebuild = 0;
    QPointer<SettingsHubState> m_settingsHub;
    QPointer<QObject> m_updates;
    QPointer<QObject> m_supportUnread;
    QPointer<QObject> m_supportChat;
    QPointer<AutostartControl> m_autostart;
    QPointer<WindowMode> m_windowMode;
    bool m_messageArea = false;
};

// `App` in Telvar.App: the one root that the start-up made for the engine, never a second
// one made by the engine.
struct AppRootSingleton
{
    Q_GADGET
    QML_FOREIGN(AppRoot)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
public:
    static AppRoot *create(QQmlEngine *engine, QJSEngine *js)
    {
        AppRoot *root = AppRoot::servedTo(engine);
        if (root)
            js->setObjectOwnership(root, QJSEngine::CppOwnership);
        return root;
    }
};
