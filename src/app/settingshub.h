#pragma once
// What the settings section's page shows, read from the settings and the profiles on every
// change: whether the kids lock holds, which warning card stands above the tiles, and the
// values the tiles' summaries name. The page itself (SettingsHubPage.qml) walks its tile list
// and binds to this.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ProfileServices;
class SettingsStore;

class SettingsHubState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    Q_PROPERTY(int accessMode READ accessMode NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY changed)
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(QString unprotectedNames READ unprotectedNames NOTIFY changed)
    Q_PROPERTY(QString warningPage READ warningPage NOTIFY changed)
    Q_PROPERTY(QString warningProfileId READ warningProfileId NOTIFY changed)
    Q_PROPERTY(bool radio READ radio NOTIFY changed)
    Q_PROPERTY(bool tvMode READ tvMode NOTIFY changed)
    Q_PROPERTY(QString recordingsPath READ recordingsPath NOTIFY changed)
    Q_PROPERTY(QString activeProfileName READ activeProfileName NOTIFY changed)
    Q_PROPERTY(int profileCount READ profileCount NOTIFY changed)
    Q_PROPERTY(bool pinChecking READ pinChecking NOTIFY changed)

public:
    // How the settings are open to the active profile.
    enum Access {
        Open = 0,           // not a kids profile: everything, no card
        PinOnly = 1,        // kids profile, some adult profile has a PIN: the lock card until unlocked
        OpenWithNotice = 2, // kids profile, no adult PIN: everything, with the warning that it stands open
    };
    Q_ENUM(Access)

    SettingsHubState(SettingsStore &settings, ProfileServices &profiles, QObject *parent = nullptr);

    int accessMode() const;
    bool locked() const { return accessMode() == PinOnly && !m_unlocked; }
    bool unlocked() const { return m_unlocked; }
    // "" (no card), "open" (no adult profile has a PIN) or "unprotected" (some adult
    // profiles can be reached from the kids profile without one). Never while locked.
    QString warning() const;
    QString unprotectedNames() const;
    // The warning card's action: the one adult profile without a PIN gets its own page,
    // otherwise the list of profiles.
    QString warningPage() const;
    QString warningProfileId() const;
    bool radio() const;
    bool tvMode() const;
    QString recordingsPath() const;
    QString activeProfileName() const;
    int profileCount() const;
    bool pinChecking() const { return m_checking; }

    // The lock card's action: an adult profile's PIN opens the settings until the user leaves.
    Q_INVOKABLE void unlockWithPin(const QString &pin);
    // Another section was chosen, or the app went to the background or came back.
    Q_INVOKABLE void shownSectionChanged();
    // The extra-content page's switch.
    Q_INVOKABLE void setRadio(bool on);

Q_SIGNALS:
    void changed();
    void pinRejected(const QString &message);
    // The lock closed again while pages opened from the hub may still lie above it.
    void relocked();

private:
    SettingsStore &m_settings;
    ProfileServices &m_profiles;
    bool m_unlocked = false;
    bool m_checking = false;
};
