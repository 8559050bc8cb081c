#pragma once
// The stores sync reaches, as the start-up makes them: the profile services and the VPN
// store come after the sync service (its pull runs before the profiles load), so they are
// attached when made; until then the profile store counts as not loaded and vpn.json is
// neither sent nor written.

#include "sync/syncservice.h"

#include "playback/playerregistry.h"
#include "profiles/profileservices.h"
#include "vpn/vpnstore.h"

#include <QDir>
#include <QPointer>

class PlayerRegistry;
class ProfileServices;
class SettingsStore;
class VpnStore;

class AttachedSyncStores : public SyncStores
{
public:
    AttachedSyncStores(QString dataFolder, SettingsStore &settings);

    void attachProfiles(ProfileServices *profiles) { m_profiles = profiles; }
    void attachVpn(VpnStore *vpn) { m_vpn = vpn; }
    void attachPlayers(PlayerRegistry *players) { m_players = players; }

    bool profilesLoaded() const override;
    bool profilesWriteProtected() const override;
    QFuture<void> flushPreferences() override;
    void reloadProfiles(bool announce) override;
    QStringList deletedProfileIds() const override;
    void dropUnusedAutoProfiles() override;
    bool filmPlaying() const override;
    QFuture<QString> openVpnPasswords(const QString &text) override;
    QFuture<void> writeVpn(const QString &text) override;

private:
    QString m_dataFolder;
    SettingsStore &m_settings;
    QPointer<ProfileServices> m_profiles;
    QPointer<VpnStore> m_vpn;
    QPointer<PlayerRegistry> m_players;
};
