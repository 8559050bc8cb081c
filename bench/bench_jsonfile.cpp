// Writing and reading back a store file of about 5 MB (a large catalogue) through the
// queued writer and the backup reader.
#include "core/jsonfile.h"
#include "core/orderedjson.h"
#include "coremain.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Appends six-field rows until the serialized array reaches 5 MiB. The size is checked only every
// 1000 rows because toJson serializes the whole array, so the result can overshoot by up to 999
// rows plus the wrapping object.
static QString bigStore()
{
    OrderedJson rows = OrderedJson::array();
    int i = 0;
    QByteArray probe;
    for (;;) {
        OrderedJson row = OrderedJson::array();
        row.append(i).append(QStringLiteral("Sender %1 HD").arg(i)).append(QStringLiteral("http://logo.example/%1.png").arg(i))
            .append(i % 40).append(QStringLiteral("sender%1.de").arg(i)).append(7);
        rows.append(row);
        if (++i % 1000 == 0 && rows.toJson().size() >= 5 * 1024 * 1024)
            break;
    }
    OrderedJson root = OrderedJson::object();
    root.insert(QStringLiteral("v"), 2).insert(QStringLiteral("sender"), rows);
    return QString::fromUtf8(root.toJson());
}

static void BM_writeStore(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sender.json"));
    const QString text = bigStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(writeFileQueued(file, text).result());
    // Throughput counts the text's UTF-8 size once per iteration.
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
// Real time is used because the work being waited on need not run on the benchmark thread, so its
// CPU time would not show it.
BENCHMARK(BM_writeStore)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_readStore(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sender.json"));
    const QString text = bigStore();
    // The write is awaited before timing, so the file exists for the first read.
    writeFileQueued(file, text).waitForFinished();
    for (auto _ : state)
        benchmark::DoNotOptimize(readJsonWithBackup(file).result());
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_readStore)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
