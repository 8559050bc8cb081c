#pragma once
// A real settings store on a temporary data folder: the vault on a key file there, the test
// clock, the failover and the real line rules. What the store asks of sync is counted, and
// so is each line activation and failover configuration.

#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "sources/lines/lineoperations.h"
#include "sources/lines/linerules.h"
#include "sources/providers/hostfailover.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonObject>

#include <functional>
#include <memory>

class CountingLineRules : public LineRules
{
public:
    using LineRules::LineRules;
    void activate(LineSettings &lines, const LineMap &line) override
    {
        ++activations;
        LineRules::activate(lines, line);
    }
    void hostsChanged(const LineSettings &lines) override
    {
        failoverHosts = lines.hosts;
        LineRules::hostsChanged(lines);
    }
    int activations = 0;
    QStringList failoverHosts; // the host list the failover was last given
};

class CountingSync : public LinesSync
{
public:
    void scheduleUpload() override { ++uploads; }
    std::optional<QString> linesAccountId(const QString &) override { return std::nullopt; }
    void adoptAccount(const QString &, const QList<LineMap> &, SyncMarks &) override {}
    int uploads = 0;
};

struct SettingsRig
{
    TempDataDir dir;
    TestClock clock;
    std::shared_ptr<SecretKeyStore> keys;
    std::unique_ptr<SecretVault> vault;
    std::unique_ptr<HostFailover> failover;
    std::unique_ptr<CountingLineRules> rules;
    CountingSync sync;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<LineOperations> ops;

    // A key file in the folder unless another key store is given. Nothing is loaded yet.
    explicit SettingsRig(std::shared_ptr<SecretKeyStore> keyStore = {});
    ~SettingsRig();
    // A new vault, store and line logic on the same folder, as at the next start.
    void renew();
    bool load();
    QJsonObject file() const;

    // One group changed in memory, as an operation's step changes it.
    void changeLines(const std::function<void(LineSettings &)> &change);
    void changeLook(const std::function<void(LookSettings &)> &change);
    void changePlayback(const std::function<void(PlaybackSettings &)> &change);
    void changeContent(const std::function<void(ContentSettings &)> &change);
    void changeDevice(const std::function<void(DeviceSettings &)> &change);
};

// A line of the given id, host and access.
LineMap lineOf(const QString &id, const QString &host, const QString &user, const QString &pass);
