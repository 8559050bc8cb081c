// The recordings page's listing of a large recordings folder: 2,000 files in 200 series
// folders, all in the metadata, from the disk listing to the tile data the list draws first.
#include "recordings/downloadstores.h"
#include "recordings/screens/recordingslisting.h"
#include "recordings/screens/recordingsscreens.h"
#include "coremain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace {
struct BigFolder
{
    QTemporaryDir data;
    QString root = data.filePath(QStringLiteral("IPTV-Aufnahmen"));
    RecordingMetaStore meta{data.path()};
    BigFolder()
    {
        for (int s = 0; s < 200; ++s) {
            const QString folder = root + QStringLiteral("/Serie %1").arg(s, 3, 10, QLatin1Char('0'));
            QDir().mkpath(folder);
            for (int e = 0; e < 10; ++e) {
                const QString file = folder + QStringLiteral("/Serie %1 S01E%2.mp4").arg(s).arg(e + 1, 2, 10, QLatin1Char('0'));
                QFile f(file);
                f.open(QIODevice::WriteOnly);
                f.write("x");
                last = meta.write(file, {QStringLiteral("p1"), file, QStringLiteral("http://127.0.0.1/c.jpg"), 2700, 12});
            }
        }
    }
    ~BigFolder()
    {
        // The metadata file is written in the background; the folder goes only after it.
        while (!last.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
    }
    QFuture<WriteResult> last;
};
} // namespace

static void BM_recordingsFirstList(benchmark::State &state)
{
    BigFolder big;
    RecordingMetaStore *meta = &big.meta;
    const RecordingMetaLookup lookup = [meta](const QString &file) { return meta->metaOf(file); };
    const std::optional<QString> owner; // an adult profile: no owner filter
    for (auto _ : state) {
        QVariantList tiles;
        for (const RecordingsFolderEntry &e : recordingsEntries(listRecordingsDisk(big.root), lookup, owner))
            tiles.append(recordingTileData(e));
        benchmark::DoNotOptimize(tiles);
    }
}
BENCHMARK(BM_recordingsFirstList)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
