/*
 * AppNavigator drives a QML page stack only through signals and mirrors its state from the stack's
 * reports: request emits navigate, and didShow, called with the new depth, keeps one route (a
 * promise of the page's result) and one name per page in step with that depth. C++ callers get a
 * page's result as a future, QML callers through a callback. AppRoot is the object served to each
 * QML engine; it follows settings, locale and profiles, rebuilds the theme accent on their
 * changes, and chooses the first page after the intro and onboarding.
 */
#include "app/approot.h"

#include "app/settingshub.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "core/theme.h"
#include "l10n/localecontroller.h"
#include "playback/intro.h"
#include "playback/playerenvironment.h"
#include "profiles/profilelist.h"
#include "shell/focus/focusrepair.h"

#include <QQmlEngine>

namespace {
// Routes answer with a bool (confirm dialogs) or an int (pickers); none is undefined.
QJSValue routeValueToJs(const QVariant &value)
{
    // All integer kinds come out as a JS int through toInt; any other type, including the empty
    // QVariant of a route closed without an answer, becomes undefined.
    switch (value.typeId()) {
    case QMetaType::Bool: return QJSValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QJSValue(value.toInt());
    case QMetaType::Double: return QJSValue(value.toDouble());
    case QMetaType::QString: return QJSValue(value.toString());
    default: return QJSValue(QJSValue::UndefinedValue);
    }
}
} // namespace

AppNavigator::AppNavigator(QObject *parent) : QObject(parent) {}

// A second registration of a name replaces its URL, and an empty map drops properties registered
// before.
void AppNavigator::registerPage(const QString &name, const QUrl &url, QVariantMap properties)
{
    m_pages.insert(name, url);
    if (properties.isEmpty())
        m_pageProperties.remove(name);
    else
        m_pageProperties.insert(name, std::move(properties));
}

// Refused until stackReady and for an unknown name; pops pass an empty name, which skips the
// lookup. m_pendingName holds the name only while navigate is emitted, so only handlers run during
// the emit see it.
bool AppNavigator::request(const QString &how, const QString &name, int fadeMs)
{
    if (!m_stackReady)
        return false;
    if (!name.isEmpty() && !m_pages.contains(name)) {
        appendLog(QStringLiteral("NAVIGATION: Seite nicht vorhanden: ") + name);
        return false;
    }
    m_history.append(how + QLatin1Char(':') + name);
    m_pendingName = name;
    emit navigate(how, m_pages.value(name), name, fadeMs);
    m_pendingName.clear();
    return true;
}

void AppNavigator::clear()
{
    if (!m_stackReady)
        return;
    emit clearRequested();
    // Marked not ready before routes are completed, so any request made meanwhile is refused;
    // every open route finishes with an empty value, topmost first.
    m_stackReady = false;
    while (!m_routes.isEmpty())
        complete(m_routes.takeLast(), QVariant());
    m_names.clear();
    m_current = nullptr;
    if (m_depth != 0) {
        m_depth = 0;
        emit depthChanged();
    }
}

bool AppNavigator::push(const QString &name, int fadeMs) { return request(QStringLiteral("push"), name, fadeMs); }

bool AppNavigator::pushWith(const QString &name, const QVariantMap &properties, int fadeMs)
{
    m_pendingProperties = properties;
    const bool pushed = request(QStringLiteral("push"), name, fadeMs);
    m_pendingProperties.clear();
    return pushed;
}

QVariantMap AppNavigator::pageProperties(const QString &name) const
{
    // Example: registered {a:1} and pushWith {a:2, b:3} give {a:1, b:3}; outside that request only
    // the registered map is returned.
    QVariantMap properties = m_pageProperties.value(name);
    if (name == m_pendingName) {
        // What the start-up registered is what the page needs to work: a caller adds to it
        // but does not replace it.
        for (auto it = m_pendingProperties.cbegin(); it != m_pendingProperties.cend(); ++it)
            if (!properties.contains(it.key()))
                properties.insert(it.key(), it.value());
    }
    return properties;
}
bool AppNavigator::replaceTop(const QString &name, int fadeMs) { return request(QStringLiteral("replace"), name, fadeMs); }
bool AppNavigator::replaceAll(const QString &name, int fadeMs) { return request(QStringLiteral("replaceAll"), name, fadeMs); }

// Overlays skip request: no history entry, route or name is kept for them.
bool AppNavigator::showOverlay(const QString &name)
{
    if (!m_stackReady || !m_pages.contains(name))
        return false;
    emit overlayRequested(m_pages.value(name), name);
    return true;
}

bool AppNavigator::popToFirst()
{
    return m_stackReady && request(QStringLiteral("popToFirst"), QString(), 0);
}

bool AppNavigator::pop()
{
    return popWith(QVariant());
}

bool AppNavigator::popWith(const QVariant &result)
{
    if (!m_stackReady || !canPop())
        return false;
    // Held only around the request, so a didShow run during the emit gives it to the topmost route
    // it completes.
    m_popResult = result;
    const bool done = request(QStringLiteral("pop"), QString(), 0);
    m_popResult = QVariant();
    return done;
}

void AppNavigator::complete(const RouteResult &route, const QVariant &value)
{
    // Null routes stand for pages pushed without a result and are ignored; a route takes one value
    // and finishes.
    if (!route)
        return;
    route->addResult(value);
    route->finish();
}

QFuture<QVariant> AppNavigator::pushForResult(const QString &name, int fadeMs)
{
    return pushRoute(name, {}, fadeMs, nullptr);
}

QFuture<QVariant> AppNavigator::pushForResultWith(const QString &name, const QVariantMap &properties, int fadeMs)
{
    return pushRoute(name, properties, fadeMs, nullptr);
}

QFuture<QVariant> AppNavigator::pushRoute(const QString &name, const QVariantMap &properties, int fadeMs,
                                          bool *pushedOut)
{
    // The started promise sits in m_pushing during the push, so a didShow run during the emit
    // takes it as the new page's route. If it is not on the stack afterwards, the future finishes
    // at once with an empty value, and pushedOut says which case happened.
    auto route = std::make_shared<QPromise<QVariant>>();
    route->start();
    QFuture<QVariant> result = route->future();
    m_pushing = route;
    const bool pushed = pushWith(name, properties, fadeMs);
    m_pushing.reset();
    const bool onStack = pushed && m_routes.contains(route);
    if (!onStack)
        complete(route, QVariant());
    if (pushedOut)
        *pushedOut = onStack;
    return result;
}

bool AppNavigator::pushForResult(const QString &name, const QJSValue &callback, int fadeMs)
{
    return pushQml(name, {}, callback, fadeMs);
}

bool AppNavigator::pushForResultWith(const QString &name, const QVariantMap &properties, const QJSValue &callback,
                                     int fadeMs)
{
    return pushQml(name, properties, callback, fadeMs);
}

bool AppNavigator::pushQml(const QString &name, const QVariantMap &properties, const QJSValue &callback, int fadeMs)
{
    bool pushed = false;
    QFuture<QVariant> result = pushRoute(name, properties, fadeMs, &pushed);
    QJSValue call = callback;
    // The callback is copied into the continuation; a value that is not callable is ignored, and
    // the answer reaches it converted by routeValueToJs.
    whenFinished(result, this, [call](const QVariant &value) mutable {
        if (call.isCallable())
            call.call({routeValueToJs(value)});
    });
    return pushed;
}

QJSValue AppNavigator::boundClose(QQuickItem *place, const QVariant &result)
{
    QQmlEngine *engine = place ? qmlEngine(place) : nullptr;
    if (!engine)
        return QJSValue(QJSValue::UndefinedValue);
    // Builds a JS closure bound to this navigator, the item and the converted result, so QML can
    // give a button a function that closes the route with a fixed answer; without an engine for
    // the item it gives undefined.
    QJSValue make = engine->evaluate(QStringLiteral(
        "(function(navigator, place, value) { return function() { navigator.closeRoute(place, value) } })"));
    return make.call({engine->newQObject(this), engine->newQObject(place), routeValueToJs(result)});
}

bool AppNavigator::closeRoute(QQuickItem *place, const QVariant &result)
{
    // A button of a dialog that has already gone is not on screen any more.
    if (!place || !place->window())
        return false;
    // It pops the top page with the result; place only serves to refuse a button no longer in a
    // window.
    return popWith(result);
}

void AppNavigator::stackReady()
{
    m_stackReady = true;
}

void AppNavigator::didShow(QQuickItem *page, int depth, const QString &how)
{
    // Keep one result slot per page; routes that leave answer their opener.
    if (how == QLatin1String("push")) {
        // The route being pushed, null for a plain push, takes the new top slot.
        m_routes.append(m_pushing);
    } else if (how == QLatin1String("replace")) {
        // The replaced page's route finishes without a value before the new one takes its slot.
        if (!m_routes.isEmpty())
            complete(m_routes.takeLast(), QVariant());
        m_routes.append(m_pushing);
    } else if (how == QLatin1String("replaceAll")) {
        while (!m_routes.isEmpty())
            complete(m_routes.takeLast(), QVariant());
        m_routes.append(m_pushing);
    } else {
        // Any other kind counts as a pop: routes above the new depth finish, the topmost with
        // m_popResult and those beneath it empty. Example: depth 4 to 2 gives route 4 the result
        // and route 3 no value.
        bool topmost = true;
        while (m_routes.size() > depth) {
            complete(m_routes.takeLast(), topmost ? m_popResult : QVariant());
            topmost = false;
        }
    }
    // If fewer routes than pages are known, null routes are added at the front, so the top slot
    // stays the top page's.
    while (m_routes.size() < depth)
        m_routes.prepend(RouteResult());
    // The first page shown, with no pending name and no names yet, is named RootPage; otherwise
    // the pending name is used, empty for pops.
    const QString name = m_pendingName.isEmpty() && m_names.isEmpty() ? QStringLiteral("RootPage") : m_pendingName;
    if (how == QLatin1String("push")) {
        m_names.append(name);
    } else if (how == QLatin1String("replace")) {
        if (!m_names.isEmpty())
            m_names.removeLast();
        m_names.append(name);
    } else if (how == QLatin1String("replaceAll")) {
        m_names = {name};
    }
    // Pops change names only here, so m_names never holds more entries than the depth.
    while (m_names.size() > depth)
        m_names.removeLast();
    m_current = page;
    if (m_depth != depth) {
        m_depth = depth;
        emit depthChanged();
    }
    // Observers hear of the change once the state above is updated; push and replace kinds pass
    // true, anything else is reported as a pop.
    for (NavigatorObserver *o : std::as_const(m_observers)) {
        if (how == QLatin1String("push"))
            o->didPush(page, true);
        else if (how == QLatin1String("replace") || how == QLatin1String("replaceAll"))
            o->didReplace(page, true);
        else
            o->didPop(page);
    }
    emit pageShown();
}

AppRoot::AppRoot(QObject *parent)
    : QObject(parent), m_theme(AppTheme::instance()), m_navigator(new AppNavigator(this))
{
}

namespace {
// One AppRoot per QML engine, held by QPointer so a destroyed root reads back as null; serveTo
// removes an engine's entry when the engine is destroyed.
QHash<QQmlEngine *, QPointer<AppRoot>> &servedRoots()
{
    static QHash<QQmlEngine *, QPointer<AppRoot>> roots;
    return roots;
}
} // namespace

void AppRoot::serveTo(QQmlEngine *engine)
{
    servedRoots().insert(engine, this);
    connect(engine, &QObject::destroyed, engine, [engine] { servedRoots().remove(engine); });
}

AppRoot *AppRoot::servedTo(QQmlEngine *engine)
{
    return servedRoots().value(engine);
}

QString AppRoot::effectiveAccent() const
{
    if (m_profiles)
        return m_profiles->effectiveAccent();
    return m_settings ? m_settings->look().accent : QString();
}

void AppRoot::setSettingsHub(SettingsHubState *hub, AutostartControl *autostart, WindowMode *windowMode)
{
    m_settingsHub = hub;
    m_autostart = autostart;
    m_windowMode = windowMode;
    emit settingsHubChanged();
}

void AppRoot::follow(SettingsStore *settings, LocaleController *locale, ProfileList *profiles)
{
    m_settings = settings;
    m_profiles = profiles;
    if (settings) {
        connect(settings, &SettingsStore::changeCounterChanged, this, &AppRoot::rebuild);
        connect(settings, &SettingsStore::marginChanged, this, &AppRoot::marginChanged);
    }
    if (profiles)
        connect(profiles, &ProfileList::profileRevisionChanged, this, &AppRoot::rebuild);
    if (locale)
        connect(locale, &LocaleController::chosenLanguageChanged, this, &AppRoot::rebuild);
    // Settings change counter, profile revision and chosen language each trigger a rebuild; one
    // runs at once so the accent is set before any change.
    rebuild();
}

bool AppRoot::tvMode() const
{
    return m_settings && m_settings->look().tvMode;
}

double AppRoot::marginHorizontal() const
{
    return m_settings ? m_settings->marginHorizontal() : 0.0;
}

double AppRoot::marginVertical() const
{
    return m_settings ? m_settings->marginVertical() : 0.0;
}

void AppRoot::rebuild()
{
    m_theme->setAccent(appAccentFromName(effectiveAccent()));
    ++m_rebuild;
    emit rebuildCounterChanged();
}

void AppRoot::showRootMessage(const QString &text, int durationMs)
{
    if (m_messageArea)
        emit messageRequested(text, durationMs);
}

QString AppRoot::maskedText(const QString &text) const
{
    return maskSecrets(text);
}

void AppRoot::openSettingsFromError()
{
    // Without a stack nothing happens; otherwise the stack returns to its first page and the
    // settings hub is pushed over it.
    if (!m_navigator->hasStack())
        return;
    m_navigator->popToFirst();
    m_navigator->push(QStringLiteral("SettingsHubPage"));
}

StartRouteInputs AppRoot::startRouteInputs() const
{
    // Without settings or profiles the inputs keep their defaults; the active profile is read only
    // when one exists, and its PIN is empty when it has none.
    StartRouteInputs in;
    if (m_settings) {
        const LookSettings &look = m_settings->look();
        in.tvMode = look.tvMode;
        in.marginAsked = look.marginAsked;
        in.marginQuestionShown = look.marginQuestionShown;
        in.withoutAccess = m_settings->lines().withoutAccess;
        in.hasLine = m_settings->hasLine();
    }
    if (m_profiles) {
        in.profileCount = int(m_profiles->profiles().size());
        if (in.profileCount > 0) {
            const Profile active = m_profiles->activeProfile();
            in.activeProfile = StartProfile{active.instantTv, active.hasPin() ? *active.pin : QString()};
        }
    }
    return in;
}

QString AppRoot::pageOrShell(const QString &name) const
{
    if (m_navigator->hasPage(name))
        return name;
    appendLog(QStringLiteral("NAVIGATION: %1 gibt es in diesem Build nicht — Hauptseite stattdessen").arg(name));
    return QString::fromLatin1(kMainShellPage);
}

void AppRoot::introFinished()
{
    const StartRouteInputs in = startRouteInputs();
    // Onboarding replaces the intro page when it is due and registered; if it is missing or the
    // replace is refused, the start route opens instead.
    if (shouldShowOnboarding(in)) {
        const QString onboarding = QString::fromLatin1(kOnboardingPage);
        if (m_navigator->hasPage(onboarding) && m_navigator->replaceTop(onboarding, 400))
            return;
        appendLog(QStringLiteral("NAVIGATION: %1 gibt es in diesem Build nicht — weiter zum Startweg").arg(onboarding));
    }
    openStartRoute();
}

void AppRoot::showHomeRoute()
{
    m_navigator->replaceAll(pageOrShell(firstScreenPageName(FirstScreen::profilePicker)));
}

void AppRoot::onboardingDone()
{
    openStartRoute();
}

void AppRoot::openStartRoute()
{
    const StartDecision d = decideStartRoute(startRouteInputs());
    if (d.setsInstantTvPending)
        instantTvPending() = true;
    m_navigator->replaceTop(pageOrShell(firstScreenPageName(d.screen)), d.transitionMs);
}

IntroController *AppRoot::createIntro(QQuickItem *page)
{
    return makeIntro ? makeIntro(page) : nullptr;
}

QVariantMap AppRoot::introLook() const
{
    QVariantMap look{{QStringLiteral("appName"), QStringLiteral("Telvar")},
                     {QStringLiteral("tagline"), QString()},
                     {QStringLiteral("fontFamily"), QString()},
                     {QStringLiteral("hasLogo"), false},
                     {QStringLiteral("hasBackground"), false},
                     {QStringLiteral("usesDrawnLogo"), true},
                     {QStringLiteral("showsBackgroundOnly"), false},
                     {QStringLiteral("zoomIntro"), false}};
    if (introLookSource) {
        const QVariantMap given = introLookSource();
        for (auto it = given.begin(); it != given.end(); ++it)
            look.insert(it.key(), it.value());
    }
    return look;
}

QString AppRoot::versionText() const
{
    return telvarVersionText();
}
