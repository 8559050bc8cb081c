// The settings file as load reads it (with its .bak fall-back); whatever load kept must come
// back unchanged when the file it writes is read again.
#include "core/jsonfile.h"
#include "core/settingsstore.h"
#include "fuzzsupport.h"
#include "sources/lines/linerules.h"
#include "sources/providers/hostfailover.h"

#include <cstddef>
#include <cstdint>

namespace {
// Nothing to tell a sync service here.
struct NoSync : LinesSync
{
    void scheduleUpload() override {}
    std::optional<QString> linesAccountId(const QString &) override { return std::nullopt; }
    void adoptAccount(const QString &, const QList<LineMap> &, SyncMarks &) override {}
};

QByteArray loadAndSerialise(const QString &folder)
{
    HostFailover failover;
    LineRules rules(failover);
    NoSync sync;
    SettingsStore store(folder, nullptr, nullptr, rules, sync);
    fuzz::waitFor(store.load());
    waitForPendingFileWrites();
    return store.serialise();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString folder = fuzz::freshFolder(QStringLiteral("settings"));
    const QString file = folder + QStringLiteral("/settings.json");
    fuzz::writeBytes(file, bytes);
    const QByteArray first = loadAndSerialise(folder);

    fuzz::writeBytes(file, first);
    QFile::remove(file + QStringLiteral(".bak"));
    const QByteArray second = loadAndSerialise(folder);
    fuzz::check(first == second, "settings: a written file reads back to the same settings");
    return 0;
}
