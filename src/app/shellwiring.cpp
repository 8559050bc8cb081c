#include "app/shellwiring.h"

#include "playback/playerregistry.h"
#include "profiles/profilestore.h"
#include "sources/lines/lineoperations.h"
#include "sources/providers/provideraccountstatus.h"

#include <QPointer>

ShellServices makeShellServices(const ShellWiring &w)
{
    ShellServices s;
    s.logoPos = w.logoPos;
    s.instantTvPending = w.instantTvPending;
    s.closeApplication = w.closeApplication;
    s.sectionPages = w.sectionPages;
    s.lifecycle = w.lifecycle;
    s.clock = w.clock;

    if (QPointer<ProfileStore> profiles = w.profiles) {
        s.storedSectionOrder = [profiles] { return profiles ? profiles->prefs().bereichsleiste : QList<int>{}; };
        s.linesInRail = [profiles] { return !profiles || profiles->prefs().linesInLeiste; };
        s.profileStartFlag = [profiles] { return !profiles || profiles->activeProfile().start; };
        s.startStyle = [profiles] { return profiles ? profiles->startStyle() : Optik::klassisch; };
        s.profileCount = [profiles] { return profiles ? int(profiles->profiles().size()) : 0; };
        s.setLastTab = [profiles](int section) {
            if (profiles)
                profiles->setLastTab(section);
        };
        s.activeProfileName = [profiles] { return profiles ? profiles->activeProfile().name : QString(); };
        s.flushPrefs = [profiles] {
            if (profiles)
                profiles->flushPrefs();
        };
        s.watchProfiles = [profiles](QObject *context, std::function<void()> onChange) {
            if (!profiles)
                return;
            QObject::connect(profiles, &ProfileStore::profileRevisionChanged, context, onChange);
            QObject::connect(profiles, &ProfileStore::prefsChanged, context, onChange);
        };
    }
    if (LineOperations *lines = w.lines) {
        s.switchLine = [lines](const QString &id) { return lines->switchLine(id, false); };
    }
    if (PlayerRegistry *players = w.players) {
        s.stopAllPlayers = [players](const QString &reason) { players->stopAll(reason); };
    }
    if (QPointer<ProviderAccountStatus> account = w.account) {
        s.accountDaysLeft = [account]() -> std::optional<int> {
            return account ? account->daysLeft() : std::nullopt;
        };
        s.watchAccountStatus = [account](QObject *context, std::function<void()> onChange) {
            if (account)
                QObject::connect(account, &ProviderAccountStatus::currentChanged, context, onChange);
        };
    }
    return s;
}
