// The film-data stores and the poster cache at catalogue size: saving 60,000 age ratings (the
// whole map is written at every save of a collector run), and the start-up clean-up over a
// poster folder of 20,000 files of 10 KiB each (195 MiB, trimmed to 110 MiB).
#include "metadata/filmstores.h"
#include "metadata/postercache.h"
#include "coremain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

template <typename T>
T spin(QFuture<T> f)
{
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

void BM_SaveRatings(benchmark::State &state)
{
    QTemporaryDir dir;
    FskRatings ratings(dir.path());
    spin(ratings.load());
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i)
        ratings.setMovie(100000 + i, (i % 6 == 5) ? std::nullopt : std::optional<int>((i % 5) * 6 % 18));
    for (auto _ : state)
        spin(ratings.save());
    state.counters["bytes"] = double(QFileInfo(QDir(dir.path()).filePath("fsk_ratings.json")).size());
}
BENCHMARK(BM_SaveRatings)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PosterCleanUp(benchmark::State &state)
{
    const int files = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath("plakate");
        QDir().mkpath(folder);
        const QDateTime base = QDateTime::currentDateTime().addDays(-60);
        for (int i = 0; i < files; ++i) {
            QFile f(QDir(folder).filePath(QString::number(i)));
            f.open(QIODevice::WriteOnly);
            f.resize(10 * 1024); // sparse: the size counts, not the disk
            f.setFileTime(base.addSecs((i * 7919) % files), QFileDevice::FileModificationTime);
        }
        PosterCache cache(folder);
        state.ResumeTiming();
        const qint64 freed = spin(cache.cleanUp());
        state.counters["freedMiB"] = double(freed) / 1024 / 1024;
    }
}
BENCHMARK(BM_PosterCleanUp)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
