/*
 * Adapts the profile services, player registry and VPN store to the sync service's store interface
 * by forwarding each question or write to the matching object. Any of those objects may be absent;
 * each method then answers neutrally with false, an empty list or string, or an already finished
 * future. Flushes and VPN writes turn the stores' own futures into a plain future that finishes
 * once the store's work is done.
 */
#include "sync/syncstores.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "playback/playerregistry.h"
#include "profiles/activepreferences.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "vpn/vpnstore.h"

AttachedSyncStores::AttachedSyncStores(QString dataFolder, SettingsStore &settings)
    : m_dataFolder(std::move(dataFolder)), m_settings(settings)
{
}

bool AttachedSyncStores::profilesLoaded() const
{
    return m_profiles && m_profiles->list().folderReady();
}

bool AttachedSyncStores::profilesWriteProtected() const
{
    return m_profiles && m_profiles->list().writeProtected();
}

QFuture<void> AttachedSyncStores::flushPreferences()
{
    if (!m_profiles)
        return readyFuture();
    auto done = startedPromise<void>();
    // The write result is ignored, so the future finishes whether the flush succeeded or failed.
    whenFinished(m_profiles->preferences().flushPrefs(), m_profiles.data(), [done](const WriteResult &) { done->finish(); });
    return done->future();
}

void AttachedSyncStores::reloadProfiles(bool announce)
{
    if (!m_profiles)
        return;
    ProfileList &list = m_profiles->list();
    list.reload();
    if (!announce)
        return;
    // Runs only after the reload, so the language, revision and settings counter follow the
    // freshly read profiles.
    list.applyProfileLanguage();
    list.bumpProfileRevision();
    m_settings.bumpChangeCounter();
}

QStringList AttachedSyncStores::deletedProfileIds() const
{
    return m_profiles ? m_profiles->list().deletedProfileIds() : QStringList();
}

void AttachedSyncStores::dropUnusedAutoProfiles()
{
    if (m_profiles)
        m_profiles->list().dropUnusedAutoProfiles();
}

bool AttachedSyncStores::filmPlaying() const
{
    return m_players && m_players->isPlaybackActive();
}

QFuture<QString> AttachedSyncStores::openVpnPasswords(const QString &text)
{
    // Without a VPN store the text comes back empty, not passed through unopened.
    if (!m_vpn)
        return readyFuture(QString());
    return m_vpn->unsealPasswords(text);
}

QFuture<void> AttachedSyncStores::writeVpn(const QString &text)
{
    if (!m_vpn)
        return readyFuture();
    auto done = startedPromise<void>();
    QPointer<VpnStore> vpn = m_vpn;
    const QString file = QDir(m_dataFolder).filePath(QString::fromLatin1(VpnStore::kFileName));
    // Behind the store's own queued saves: each write reads the file it merges with when it
    // runs, so a write beside a pending save would be overwritten by it, or overwrite it.
    const QFuture<void> written = vpn->enqueueWrite([vpn, file, text] {
        // If the store is gone by the time the queued write runs, it yields a finished future
        // instead of writing.
        return vpn ? vpn->writeSealed(file, text) : readyFuture();
    });
    whenFinished(written, vpn.data(),
                 [vpn, done] {
                     // The caller's future ends only once the store has reread the file, not when
                     // the write itself ends.
                     whenFinished(vpn->reload(), vpn.data(), [done] { done->finish(); });
                 });
    return done->future();
}
