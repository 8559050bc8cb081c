#include "app/approot.h"

#include "core/log.h"
#include "core/settingsstore.h"
#include "core/theme.h"
#include "l10n/localecontroller.h"
#include "shell/focus/focusrepair.h"

namespace {
QPointer<AppRoot> g_root;
}

AppNavigator::AppNavigator(QObject *parent) : QObject(parent) {}

void AppNavigator::registerPage(const QString &name, const QUrl &url)
{
    m_pages.insert(name, url);
}

bool AppNavigator::request(const QString &how, const QString &name, int fadeMs)
{
    if (!m_stackReady)
        return false;
    if (!name.isEmpty() && !m_pages.contains(name)) {
        appendLog(QStringLiteral("NAVIGATION: Seite nicht vorhanden: ") + name);
        return false;
    }
    m_history.append(how + QLatin1Char(':') + name);
    emit navigate(how, m_pages.value(name), name, fadeMs);
    return true;
}

bool AppNavigator::push(const QString &name, int fadeMs) { return request(QStringLiteral("push"), name, fadeMs); }
bool AppNavigator::replaceTop(const QString &name, int fadeMs) { return request(QStringLiteral("replace"), name, fadeMs); }
bool AppNavigator::replaceAll(const QString &name, int fadeMs) { return request(QStringLiteral("replaceAll"), name, fadeMs); }

bool AppNavigator::popToFirst()
{
    return m_stackReady && request(QStringLiteral("popToFirst"), QString(), 0);
}

bool AppNavigator::pop()
{
    return m_stackReady && canPop() && request(QStringLiteral("pop"), QString(), 0);
}

void AppNavigator::stackReady()
{
    m_stackReady = true;
}

void AppNavigator::didShow(QQuickItem *page, int depth, const QString &how)
{
    m_current = page;
    if (m_depth != depth) {
        m_depth = depth;
        emit depthChanged();
    }
    for (NavigatorObserver *o : std::as_const(m_observers)) {
        if (how == QLatin1String("push"))
            o->didPush(page, true);
        else if (how == QLatin1String("replace") || how == QLatin1String("replaceAll"))
            o->didReplace(page, true);
        else
            o->didPop(page);
    }
}

AppRoot::AppRoot(QObject *parent)
    : QObject(parent), m_theme(new AppTheme(this)), m_navigator(new AppNavigator(this))
{
}

AppRoot *AppRoot::instance() { return g_root; }
void AppRoot::setInstance(AppRoot *root) { g_root = root; }

QString AppRoot::effectiveAccent() const
{
    if (profileAccent) {
        const QString p = profileAccent();
        if (!p.isEmpty())
            return p;
    }
    return m_settings ? m_settings->values().accent : QString();
}

void AppRoot::follow(SettingsStore *settings, LocaleController *locale)
{
    m_settings = settings;
    if (settings)
        connect(settings, &SettingsStore::changeCounterChanged, this, &AppRoot::rebuild);
    if (locale)
        connect(locale, &LocaleController::chosenLanguageChanged, this, &AppRoot::rebuild);
    rebuild();
}

void AppRoot::rebuild()
{
    m_theme->setAccent(appAccentFromName(effectiveAccent()));
    ++m_rebuild;
    emit rebuildCounterChanged();
}

void AppRoot::showRootMessage(const QString &text)
{
    if (m_messageArea)
        emit messageRequested(text, kMessageMs);
}

QString AppRoot::maskedText(const QString &text) const
{
    return maskSecrets(text);
}

void AppRoot::openSettingsFromError()
{
    if (!m_navigator->hasStack())
        return;
    m_navigator->popToFirst();
    m_navigator->push(QStringLiteral("SettingsHubPage"));
}

void AppRoot::introFinished()
{
    const StartRouteInputs in = startRouteInputs ? startRouteInputs() : StartRouteInputs{};
    if (shouldShowOnboarding(in) && m_navigator->replaceTop(QString::fromLatin1(kOnboardingPage), 400))
        return;
    openStartRoute();
}

void AppRoot::onboardingDone()
{
    openStartRoute();
}

void AppRoot::openStartRoute()
{
    const StartRouteInputs in = startRouteInputs ? startRouteInputs() : StartRouteInputs{};
    const StartDecision d = decideStartRoute(in);
    if (d.setsInstantTvPending)
        instantTvPending() = true;
    m_navigator->replaceTop(firstScreenPageName(d.screen), d.transitionMs);
}
