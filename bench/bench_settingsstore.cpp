// A burst of 100 setters on a settings store with 50 sealed lines, not waiting between
// them: how long until every setter has completed, and how many times the file was written
// (saves that come while a write runs are folded into the next one).
#include "core/clock.h"
#include "core/secretvault.h"
#include "core/jsonfile.h"
#include "core/settingsstore.h"
#include "sources/lines/linerules.h"
#include "sources/providers/hostfailover.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// This bench has no sync service to tell.
struct NoSync : LinesSync
{
    void scheduleUpload() override {}
    std::optional<QString> linesAccountId(const QString &) override { return std::nullopt; }
    void adoptAccount(const QString &, const QList<LineMap> &, SyncMarks &) override {}
};

// The device key comes from a key file; the bench does not touch a keyring.
struct Fixture
{
    QTemporaryDir dir;
    SecretVault vault{std::make_shared<KeyFileStore>(dir.path()), Clock::system()};
    HostFailover failover{Clock::system()};
    LineRules rules{failover};
    NoSync sync;
    SettingsStore store{dir.path(), &vault, Clock::system(), rules, sync};

    Fixture()
    {
        spin(vault.open());
        spin(store.load());
        LineSettings lines = store.lines();
        for (int i = 0; i < 50; ++i)
            lines.all.append(LineMap::normalised(QJsonObject{
                {"id", QString::number(i)}, {"name", QStringLiteral("Linie %1").arg(i)},
                {"host", QStringLiteral("http://provider%1.example:8080").arg(i)},
                {"user", QStringLiteral("nutzer%1").arg(i)}, {"pass", QStringLiteral("passwort-%1").arg(i)},
                {"hosts", QStringLiteral("http://a%1.example\nhttp://b%1.example").arg(i)}}));
        store.setLines(lines);
        store.activateLineMap(store.lines().all.first());
        spin(store.save());
    }

    template <typename T>
    static void spin(QFuture<T> f)
    {
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

} // namespace

static void BM_burstOf100Setters(benchmark::State &state)
{
    Fixture fx;
    int round = 0;
    double writes = 0;
    for (auto _ : state) {
        const int before = fx.store.writeCount();
        QList<QFuture<WriteResult>> pending;
        for (int i = 0; i < 100; ++i) {
            ++round;
            switch (i % 4) {
            case 0: pending << fx.store.setSupportNoticeId(round); break;
            case 1: pending << fx.store.setPerformanceLevel(round % 4); break;
            case 2: pending << fx.store.setBuffer(std::nullopt, 3 + round % 100); break;
            default: pending << fx.store.setPixelLimit(QStringLiteral("gl"), double(round)); break;
            }
        }
        for (auto &f : pending)
            Fixture::spin(f);
        writes += fx.store.writeCount() - before;
    }
    state.counters["file_writes_per_burst"] = benchmark::Counter(writes / double(state.iterations()));
}
BENCHMARK(BM_burstOf100Setters)->Unit(benchmark::kMillisecond);

// One full save of the 50 lines (sealing 150 secrets and writing the file), for comparison.
static void BM_singleSave(benchmark::State &state)
{
    Fixture fx;
    for (auto _ : state)
        Fixture::spin(fx.store.save());
}
BENCHMARK(BM_singleSave)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    waitForPendingFileWrites();
    return 0;
}
