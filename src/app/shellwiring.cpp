/*
 * Builds the shell's three ports over the real services: the active profile and its preferences,
 * the application actions (line switch, player stop, close), and the provider account's remaining
 * days. Each port forwards its source's change signal to its own changed. Its reads go to the
 * service on every call, except the logo position, which is read once. makeShellPorts checks the
 * wiring, makes the ports as children of the given parent and hands them to ShellPorts by
 * reference.
 */
#include "app/shellwiring.h"

#include "playback/playerregistry.h"
#include "profiles/activepreferences.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/lines/lineoperations.h"
#include "sources/providers/provideraccountstatus.h"

namespace {

class ActiveProfilePort : public ShellProfilePort
{
public:
    // Profile edits and preference changes both raise changed, so the shell re-reads every value
    // below.
    ActiveProfilePort(ProfileList &profiles, ActivePreferences &preferences, QObject *parent)
        : ShellProfilePort(parent), m_profiles(profiles), m_preferences(preferences)
    {
        connect(&profiles, &ProfileList::profileRevisionChanged, this, &ShellProfilePort::changed);
        connect(&preferences, &ActivePreferences::prefsChanged, this, &ShellProfilePort::changed);
    }
    QList<int> storedSectionOrder() const override { return m_preferences.prefs().sectionsBar; }
    bool linesInRail() const override { return m_preferences.prefs().linesInBar; }
    bool startFlag() const override { return m_profiles.activeProfile().startPage; }
    // Only the classic start page is in this build; a profile that chose another style
    // gets it too rather than a shell without its menu.
    Optik startStyle() const override { return Optik::klassisch; }
    int profileCount() const override { return int(m_profiles.profiles().size()); }
    QString activeProfileName() const override { return m_profiles.activeProfile().name; }
    QString activeProfileId() const override { return m_profiles.activeProfileId(); }
    int activeProfileAvatar() const override { return m_profiles.activeProfile().avatarIndex; }
    void setLastTab(int section) override { m_preferences.setLastTab(section); }
    void flushPrefs() override { m_preferences.flushPrefs(); }

private:
    ProfileList &m_profiles;
    ActivePreferences &m_preferences;
};

class ApplicationPort : public ShellAppPort
{
public:
    // The logo position is copied here, so a brand value that changes later is not seen by
    // logoPos.
    ApplicationPort(const ShellWiring &w, QObject *parent)
        : ShellAppPort(parent), m_lines(*w.lines), m_players(*w.players), m_logoPos(w.branding->values().logoPos),
          m_instantTvPending(w.instantTvPending), m_close(w.closeApplication)
    {
    }
    QFuture<void> switchLine(const QString &id) override { return m_lines.switchLine(id, false); }
    void stopAllPlayers(const QString &reason) override { m_players.stopAll(reason); }
    // The callback is not tested for emptiness here, because makeShellPorts has already refused a
    // wiring whose closeApplication is empty.
    void closeApplication() override { m_close(); }
    QString logoPos() const override { return m_logoPos; }
    // An empty callback counts as no pending instant TV instead of being called.
    bool instantTvPending() const override { return m_instantTvPending && m_instantTvPending(); }

private:
    LineOperations &m_lines;
    PlayerRegistry &m_players;
    QString m_logoPos;
    std::function<bool()> m_instantTvPending;
    std::function<void()> m_close;
};

class AccountStatusPort : public ShellAccountPort
{
public:
    AccountStatusPort(ProviderAccountStatus &account, QObject *parent) : ShellAccountPort(parent), m_account(account)
    {
        connect(&account, &ProviderAccountStatus::currentChanged, this, &ShellAccountPort::changed);
    }
    // An empty optional from the account status reaches the shell unchanged.
    std::optional<int> daysLeft() const override { return m_account.daysLeft(); }

private:
    ProviderAccountStatus &m_account;
};

} // namespace

ShellPorts *makeShellPorts(const ShellWiring &w, QObject *parent)
{
    // Every pointer and the close callback must be set; instantTvPending and sectionPages are not
    // checked and may be empty. qFatal ends the process, so nothing below runs with a null
    // service.
    if (!(w.profiles && w.lines && w.players && w.account && w.settings && w.lifecycle && w.pauseResume && w.branding && w.clock && w.closeApplication))
        qFatal("makeShellPorts: the shell's wiring names a service the start-up has not made");
    // The three ports are QObject children of parent, not owned by ShellPorts, which only holds
    // references to them.
    auto *profiles = new ActiveProfilePort(w.profiles->list(), w.profiles->preferences(), parent);
    auto *app = new ApplicationPort(w, parent);
    auto *account = new AccountStatusPort(*w.account, parent);
    return new ShellPorts(*w.settings, *w.clock, *w.lifecycle, *w.pauseResume, *w.branding, *profiles, *app, *account, w.sectionPages, parent);
}
