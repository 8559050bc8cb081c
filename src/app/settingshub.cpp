/*
 * Derives the settings page's lock, warning card and tile values from the settings store and the
 * profiles' PIN rules, reading each one fresh when asked. One changed signal stands for every
 * property and is raised by the store, by the profile list and by the PIN check itself. Unlocking
 * is asynchronous: unlockWithPin marks a check in flight, and its completion either unlocks until
 * shownSectionChanged closes the lock again or reports why the PIN was refused.
 */
#include "app/settingshub.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "profiles/profilelist.h"
#include "profiles/profilepins.h"
#include "profiles/profileservices.h"

#include <QStringList>

#include <cmath>

// When any of these four sources fires, QML re-reads every property, because all of them notify on
// changed.
SettingsHubState::SettingsHubState(SettingsStore &settings, ProfileServices &profiles, QObject *parent)
    : QObject(parent), m_settings(settings), m_profiles(profiles)
{
    connect(&settings, &SettingsStore::changeCounterChanged, this, &SettingsHubState::changed);
    connect(&settings, &SettingsStore::contentChanged, this, &SettingsHubState::changed);
    connect(&settings, &SettingsStore::lookChanged, this, &SettingsHubState::changed);
    connect(&profiles.list(), &ProfileList::profileRevisionChanged, this, &SettingsHubState::changed);
}

int SettingsHubState::accessMode() const
{
    switch (m_profiles.pins().settingsAccessMode()) {
    case EinstellungenZugang::frei:
        return Open;
    case EinstellungenZugang::nurMitPin:
        return PinOnly;
    case EinstellungenZugang::offenMitHinweis:
        return OpenWithNotice;
    }
    // This is reached only for a value outside the three listed, and such a value counts as Open.
    return Open;
}

QString SettingsHubState::warning() const
{
    const int mode = accessMode();
    // This is checked before the lock: a kids profile with no adult PIN gets the "open" card, and
    // locked is false in this mode.
    if (mode == OpenWithNotice)
        return QStringLiteral("open");
    if (locked())
        return QString();
    return m_profiles.pins().unprotectedAdults(m_profiles.list().activeProfile()).isEmpty()
               ? QString()
               : QStringLiteral("unprotected");
}

QString SettingsHubState::unprotectedNames() const
{
    QStringList names;
    for (const Profile &p : m_profiles.pins().unprotectedAdults(m_profiles.list().activeProfile()))
        names.append(p.name);
    return names.join(QStringLiteral(", "));
}

QString SettingsHubState::warningPage() const
{
    // Exactly one adult profile without a PIN leads to that profile's own page; none, or two or
    // more, lead to the list of profiles.
    return m_profiles.pins().adultProfilesWithoutPin().size() == 1 ? QStringLiteral("ProfileSettingsPage")
                                                             : QStringLiteral("ProfilesPage");
}

QString SettingsHubState::warningProfileId() const
{
    const QList<Profile> without = m_profiles.pins().adultProfilesWithoutPin();
    // The id is empty unless there is exactly one such profile, which matches the page that
    // warningPage chooses.
    return without.size() == 1 ? without.constFirst().id : QString();
}

bool SettingsHubState::radio() const
{
    return m_settings.content().radio;
}

bool SettingsHubState::tvMode() const
{
    return m_settings.look().tvMode;
}

QString SettingsHubState::recordingsPath() const
{
    return m_settings.content().recordingsPath.value_or(QString());
}

QString SettingsHubState::activeProfileName() const
{
    return m_profiles.list().activeProfile().name;
}

int SettingsHubState::profileCount() const
{
    return int(m_profiles.list().profiles().size());
}

void SettingsHubState::unlockWithPin(const QString &pin)
{
    // The call is ignored while a check runs or when nothing is locked, so repeated taps start
    // only one check.
    if (m_checking || !locked())
        return;
    m_checking = true;
    emit changed();
    whenFinished(m_profiles.pins().checkAdultPin(pin), this, [this](PinCheck result) {
        m_checking = false;
        if (result == PinCheck::Accepted) {
            m_unlocked = true;
        } else if (result == PinCheck::Wait) {
            // The wait is rounded up to whole seconds and is at least one: 2500 ms gives 3, and 0
            // ms gives 1.
            const int seconds = int(std::ceil(double(m_profiles.pins().pinRetryInMs()) / 1000.0));
            emit pinRejected(L::current()->pinTryAgainInSeconds(std::max(1, seconds)));
        } else {
            emit pinRejected(L::current()->wrongPin());
        }
        // This is raised on every outcome, so pinChecking and locked are re-read once the check
        // ends.
        emit changed();
    });
}

void SettingsHubState::shownSectionChanged()
{
    if (!m_unlocked)
        return;
    // The unlock is always dropped, but relocked is raised only when the current mode is PinOnly.
    m_unlocked = false;
    emit changed();
    if (accessMode() == PinOnly)
        emit relocked();
}

void SettingsHubState::setRadio(bool on)
{
    ContentSettings content = m_settings.content();
    // Setting the value it already has saves nothing and bumps no counter.
    if (content.radio == on)
        return;
    content.radio = on;
    // The change counter is bumped once the save finishes, whatever the WriteResult says.
    m_settings.setContent(content);
    // The shell offers the radio section only while it is on: every screen must see it.
    whenFinished(m_settings.save(), this, [this](const WriteResult &) { m_settings.bumpChangeCounter(); });
}
