/*
 * Implements the language choice. setChosenLanguage stores a trimmed value and signals only on a
 * real change. Resolution prefers that value, then the first device locale whose canonical code is
 * supported, then English.
 */
#include "l10n/localecontroller.h"

#include "l10n/catalogue.h"

#include <QLocale>

LocaleController::LocaleController(DeviceLocales deviceLocales, QObject *parent)
    : QObject(parent), m_deviceLocales(std::move(deviceLocales))
{
    // An empty function falls back to the system's UI languages, so deviceLocales() always has
    // something to call.
    if (!m_deviceLocales)
        m_deviceLocales = [] { return QLocale::system().uiLanguages(); };
}

LocaleController &LocaleController::instance()
{
    static LocaleController controller;
    return controller;
}

void LocaleController::setChosenLanguage(const QString &locale)
{
    const QString value = locale.trimmed();
    // Comparing after trimming means " de" after "de" neither signals nor rebuilds the views.
    if (value == m_chosen)
        return;
    m_chosen = value;
    emit chosenLanguageChanged();
}

void LocaleController::applyAppLanguage(const QString &appLanguage)
{
    setChosenLanguage(appLanguage);
}

QString LocaleController::resolve(const QStringList &locales) const
{
    // The chosen value is returned unchecked against the supported list; currentLanguageCode()
    // canonicalises it afterwards.
    if (!m_chosen.isEmpty())
        return m_chosen;
    for (const QString &locale : locales) {
        const QString code = canonicalLanguageCode(locale);
        if (supportedLanguageCodes().contains(code))
            return code;  // the device's country is dropped
    }
    return QStringLiteral("en");
}

QString LocaleController::current() const
{
    return resolve(deviceLocales());
}

QString LocaleController::currentLanguageCode() const
{
    return canonicalLanguageCode(current());
}

QStringList LocaleController::deviceLocales() const
{
    return m_deviceLocales();
}
