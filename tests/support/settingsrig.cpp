/*
 * Wires a real SettingsStore and LineOperations to a temporary folder, the test clock, a vault and
 * counting rules and sync. renew() rebuilds them on the same folder, which acts as a restart. Each
 * change helper reads one settings group, lets the test edit the copy, and writes it back with a
 * single setter call.
 */
#include "support/settingsrig.h"

#include "support/awaitfuture.h"

#include <QJsonDocument>

SettingsRig::SettingsRig(std::shared_ptr<SecretKeyStore> keyStore)
    : keys(keyStore ? std::move(keyStore) : std::make_shared<KeyFileStore>(dir.path()))
{
    renew();
}

SettingsRig::~SettingsRig()
{
    // Drops the operations and the store first, while the rules, vault, clock and sync they were
    // given are still alive.
    ops.reset();
    store.reset();
}

void SettingsRig::renew()
{
    // The old store and operations hold the old rules and vault, so they must be destroyed before
    // those are replaced.
    ops.reset();
    store.reset();
    vault = std::make_unique<SecretVault>(keys, &clock);
    failover = std::make_unique<HostFailover>(&clock);
    rules = std::make_unique<CountingLineRules>(*failover);
    store = std::make_unique<SettingsStore>(dir.path(), vault.get(), &clock, *rules, sync);
    ops = std::make_unique<LineOperations>(*store, *rules);
}

bool SettingsRig::load()
{
    return finishes(store->load());
}

QJsonObject SettingsRig::file() const
{
    // A missing or unparsable file gives an empty object.
    return QJsonDocument::fromJson(dir.read(QStringLiteral("settings.json"))).object();
}

void SettingsRig::changeLines(const std::function<void(LineSettings &)> &change)
{
    LineSettings g = store->lines();
    change(g);
    store->setLines(g);
}

void SettingsRig::changeLook(const std::function<void(LookSettings &)> &change)
{
    LookSettings g = store->look();
    change(g);
    store->setLook(g);
}

void SettingsRig::changePlayback(const std::function<void(PlaybackSettings &)> &change)
{
    PlaybackSettings g = store->playback();
    change(g);
    store->setPlayback(g);
}

void SettingsRig::changeContent(const std::function<void(ContentSettings &)> &change)
{
    ContentSettings g = store->content();
    change(g);
    store->setContent(g);
}

void SettingsRig::changeDevice(const std::function<void(DeviceSettings &)> &change)
{
    DeviceSettings g = store->device();
    change(g);
    store->setDevice(g);
}

LineMap lineOf(const QString &id, const QString &host, const QString &user, const QString &pass)
{
    // The id is also used as the line's name.
    return LineMap::normalised(QJsonObject{{"id", id}, {"name", id}, {"host", host}, {"user", user}, {"pass", pass}});
}
