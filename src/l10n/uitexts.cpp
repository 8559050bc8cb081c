/*
 * Exposes to QML, as the singleton L of Telvar.L10n 1.0, the catalogue of the controller's current
 * language. On each chosenLanguageChanged it loads the catalogue anew and emits languageChanged so
 * bindings re-read their texts.
 */
#include "l10n/uitexts.h"

#include "l10n/localecontroller.h"

#include <QQmlEngine>

UiTexts::UiTexts(LocaleController &controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_l(L::forLocale(controller.currentLanguageCode()))
{
    connect(&controller, &LocaleController::chosenLanguageChanged, this, &UiTexts::switchLanguage);
}

QString UiTexts::languageCode() const
{
    return m_l->localeName();
}

void UiTexts::switchLanguage()
{
    m_l = L::forLocale(m_controller.currentLanguageCode());
    emit languageChanged();
}

void UiTexts::registerQmlSingleton()
{
    // Once per process: every engine made later finds the type.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Qt calls this factory once per engine, so each engine gets its own UiTexts bound to the
    // application-wide controller.
    qmlRegisterSingletonType<UiTexts>("Telvar.L10n", 1, 0, "L", [](QQmlEngine *, QJSEngine *) -> QObject * {
        return new UiTexts(LocaleController::instance());
    });
}
