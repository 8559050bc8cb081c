/*
 * Drives profile choosing for both the full-screen chooser and the shell's dialog: profiles() and
 * unprotectedNotice() feed the pages, choose() either switches at once or emits pinWanted, and
 * submitPin() checks the PIN asynchronously before finishSwitch(). m_checking blocks further
 * choices and entries while a check runs, and pinCheckingChanged tells the page. No request is
 * stored between choose and submitPin; the page passes the id back itself.
 */
#include "profiles/screens/profilescreens.h"

#include "core/futures.h"
#include "l10n/l.h"
#include "profiles/profilelist.h"
#include "profiles/profilepins.h"
#include "profiles/profileservices.h"

#include <QQuickItem>

#include <cmath>

ProfileScreens::ProfileScreens(ProfileServices &profiles, ProfileScreensAppPort &app, QString footLine, QObject *parent)
    : QObject(parent), m_profiles(profiles), m_app(app), m_footLine(std::move(footLine))
{
    connect(&profiles.list(), &ProfileList::profileRevisionChanged, this, &ProfileScreens::changed);
}

QVariantList ProfileScreens::profiles() const
{
    const auto l = L::current();
    const QString active = activeId();
    QVariantList out;
    for (const Profile &p : m_profiles.list().profiles()) {
        QStringList marks;
        if (p.id == active)
            marks << l->active();
        if (p.isKids)
            marks << l->kidsProfile();
        // Only a PIN that can be asked marks the profile: an empty stored text protects nothing.
        if (p.hasPin())
            marks << l->pinProtected();
        out.append(QVariantMap{{QStringLiteral("id"), p.id},
                               {QStringLiteral("name"), p.name},
                               {QStringLiteral("avatarIndex"), p.avatarIndex},
                               {QStringLiteral("isKids"), p.isKids},
                               {QStringLiteral("hasPin"), p.hasPin()},
                               {QStringLiteral("active"), p.id == active},
                               {QStringLiteral("marks"), marks.join(QStringLiteral(" · "))}});
    }
    return out;
}

QString ProfileScreens::activeId() const
{
    return m_profiles.list().activeProfileId();
}

int ProfileScreens::count() const
{
    return int(m_profiles.list().profiles().size());
}

// Names of the adult profiles that the pins service reports as unprotected for the active profile,
// comma-joined into the warning; with none the text is empty.
QString ProfileScreens::unprotectedNotice() const
{
    QStringList names;
    for (const Profile &p : m_profiles.pins().unprotectedAdults(m_profiles.list().activeProfile()))
        names << p.name;
    return names.isEmpty() ? QString() : L::current()->profilesWithoutPinText(names.join(QStringLiteral(", ")));
}

QString ProfileScreens::pinTitle(const QString &id) const
{
    const std::optional<Profile> p = m_profiles.list().profileById(id);
    return L::current()->pinFor(p ? p->name : QString());
}

// A missing place, a running check or an unknown id ends the choice silently.
void ProfileScreens::choose(QQuickItem *place, const QString &id, bool inShell)
{
    if (!place || m_checking)
        return;
    const std::optional<Profile> p = m_profiles.list().profileById(id);
    if (!p)
        return;
    // In the dialog the active profile changes nothing. The chooser screen asks the PIN of
    // the active profile too: it stands before the shell so that a PIN protects the start.
    if (inShell && p->id == activeId())
        return;
    if (!p->hasPin()) {
        finishSwitch(id, inShell);
        return;
    }
    emit pinWanted(place, id, pinTitle(id));
}

void ProfileScreens::submitPin(QQuickItem *place, const QString &id, const QString &pin, bool inShell)
{
    if (!place || m_checking)
        return;
    // Set before the check starts so another tap or entry is refused until the callback clears it.
    m_checking = true;
    emit pinCheckingChanged();
    QPointer<QQuickItem> asked(place);
    whenFinished(m_profiles.pins().checkPin(id, pin), this, [this, asked, id, inShell](PinCheck result) {
        m_checking = false;
        emit pinCheckingChanged();
        // The screen that asked has gone: no notice and no switch.
        if (!asked)
            return;
        if (result == PinCheck::Accepted) {
            finishSwitch(id, inShell);
        } else if (result == PinCheck::Wait) {
            // Rounded up and never below one: 1200 ms shows 2 seconds, 0 ms shows 1.
            const int seconds = int(std::ceil(double(m_profiles.pins().pinRetryInMs()) / 1000.0));
            m_app.showMessage(L::current()->pinTryAgainInSeconds(std::max(1, seconds)), kNoticeMs);
        } else {
            m_app.showMessage(L::current()->wrongPin(), kNoticeMs);
        }
    });
}

// With exactly one profile it is chosen as if tapped, so a PIN on that profile is still asked.
void ProfileScreens::chooserShown(QQuickItem *place)
{
    if (count() == 1)
        choose(place, m_profiles.list().profiles().constFirst().id, false);
}

// switchTo is skipped when the profile is already active, but `switched` is still emitted; only
// the chooser screen moves on to the main shell.
void ProfileScreens::finishSwitch(const QString &id, bool inShell)
{
    if (id != activeId())
        m_profiles.list().switchTo(id);
    emit switched(id);
    if (!inShell)
        m_app.showMainShell();
}
