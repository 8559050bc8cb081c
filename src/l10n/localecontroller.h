#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

/// Holds the UI language the user chose (from the settings or the active
/// profile) and resolves the effective language: the chosen one, else the first
/// of the device's preferred languages that Telvar offers, else English.
///
/// The controller does not read the settings itself: the start-up calls
/// applyAppLanguage() with the settings' `appLanguage` (and again whenever the
/// stored language or the active profile's language changes), and listens to
/// chosenLanguageChanged() to rebuild the views.
class LocaleController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString chosenLanguage READ chosenLanguage WRITE setChosenLanguage NOTIFY chosenLanguageChanged)

public:
    using DeviceLocales = std::function<QStringList()>;

    /// deviceLocales gives the device's preferred locales, most preferred first;
    /// by default the system's UI languages.
    explicit LocaleController(DeviceLocales deviceLocales = {}, QObject *parent = nullptr);

    /// The application-wide controller.
    static LocaleController &instance();

    /// The chosen locale, empty while the language follows the device.
    QString chosenLanguage() const { return m_chosen; }
    void setChosenLanguage(const QString &locale);
    /// Start-up step and profile switch: the stored language, empty for none.
    void applyAppLanguage(const QString &appLanguage);

    /// The effective locale over the given locales (most preferred first).
    QString resolve(const QStringList &locales) const;
    /// resolve() over the device's preferred locales.
    QString current() const;
    /// The language code of current(), deprecated codes replaced.
    QString currentLanguageCode() const;
    QStringList deviceLocales() const;

signals:
    /// The chosen locale changed: every view rebuilds in the new language.
    void chosenLanguageChanged();

private:
    DeviceLocales m_deviceLocales;
    QString m_chosen;
};

/// Start-up step: empties the L::current() cache on every change of the
/// controller's language.
void watchLocaleChanges(LocaleController &controller);
