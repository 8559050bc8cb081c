// The channel store's compact rows and the new-item file at provider sizes.
#include "sources/store/channelstore.h"
#include "sources/store/newitemsstore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
// Builds n channels with ids 1 to n, each with its own name, logo and EPG id. The category is i %
// 300, so there are 300 categories ("0" for every multiple of 300), and every third channel has a
// 7-day archive.
QList<Channel> channels(int n)
{
    QList<Channel> out;
    for (int i = 1; i <= n; ++i) {
        Channel c;
        c.id = i;
        c.name = QStringLiteral("DE: Sender %1 HD").arg(i);
        c.logo = QStringLiteral("http://logos.example/%1.png").arg(i);
        c.categoryId = QString::number(i % 300);
        c.epgId = QStringLiteral("sender%1.de").arg(i);
        c.hasArchive = i % 3 == 0;
        c.archiveDays = c.hasArchive ? 7 : 0;
        out.append(c);
    }
    return out;
}
} // namespace

// The 50,000-row list is built once outside the loop, so only the encoding is timed.
static void BM_EncodeRows50k(benchmark::State &state)
{
    const auto list = channels(50000);
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeChannelRows(list));
}
BENCHMARK(BM_EncodeRows50k)->Unit(benchmark::kMillisecond);

static void BM_DecodeRows(benchmark::State &state)
{
    // Encoded once per size (2,000 and 50,000 rows from the Args below), so each iteration times
    // only the decode of the same text.
    const QByteArray text = encodeChannelRows(channels(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeChannelFile(text, "http://tv.example", "user", "pass"));
}
BENCHMARK(BM_DecodeRows)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

static void BM_UnchangedCompare50k(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/sender.json";
    const auto list = channels(50000);
    // The first call writes the file from the same list, so every timed call below is handed
    // content that already matches what is on disk.
    writeChannelsIfChanged(path, list, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(writeChannelsIfChanged(path, list, 1000));
}
BENCHMARK(BM_UnchangedCompare50k)->Unit(benchmark::kMillisecond);

static void BM_NewItemsEncode100k(benchmark::State &state)
{
    QTemporaryDir dir;
    // Builds 100,000 live ids mapped to millisecond times: the first entry has no leading comma,
    // and i = 1 gives "1":1700000000001.
    QByteArray text = "{\"account\":\"a\",\"liveBase\":true,\"live\":{";
    for (int i = 1; i <= 100000; ++i)
        text += (i > 1 ? "," : "") + QByteArray("\"") + QByteArray::number(i) + "\":" + QByteArray::number(1700000000000LL + i);
    text += "}}";
    NewItemsStore store(dir.path());
    // Decoded once, so the loop times only the encoding of an unchanged store.
    store.decode(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.encode());
}
BENCHMARK(BM_NewItemsEncode100k)->Unit(benchmark::kMillisecond);

// The whole save as the store does it: encode, then the write through its queue to disk.
// 100,000 ids: 40,000 live channels, 50,000 movies and 10,000 series.
static void BM_NewItemsSave100k(benchmark::State &state)
{
    QTemporaryDir dir;
    QByteArray text = "{\"account\":\"a\",\"vodBase\":true,\"seriesBase\":true,\"liveBase\":true";
    // Emits the ids in the half-open range [from, to): times(1, 50001) gives 50,000 entries.
    const auto times = [](int from, int to) {
        QByteArray out = "{";
        for (int i = from; i < to; ++i)
            out += (i > from ? "," : "") + QByteArray("\"") + QByteArray::number(i) + "\":" + QByteArray::number(1700000000000LL + i);
        return out + "}";
    };
    text += ",\"vod\":" + times(1, 50001) + ",\"live\":" + times(50001, 90001) + ",\"series\":{";
    // Ids 90001 to 100000 are the 10,000 series, each an object with "seen" and "mod" instead of a
    // bare time.
    for (int i = 90001; i < 100001; ++i)
        text += (i > 90001 ? "," : "") + QByteArray("\"") + QByteArray::number(i) + "\":{\"seen\":1700000000000,\"mod\":\"1524650618\"}";
    text += "}}";
    NewItemsStore store(dir.path());
    // The store's own load runs to its end, and one more event pass follows, before decode puts in
    // the test content.
    QFuture<void> loading = store.load();
    while (!loading.isFinished())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    store.decode(text);
    for (auto _ : state) {
        store.save();
        // Each iteration waits for the queued write, so the time covers the disk write as well as
        // the encode.
        store.waitForWrites();
    }
    // Size of the file left by the last save.
    state.counters["bytes"] = double(QFileInfo(store.filePath()).size());
}
BENCHMARK(BM_NewItemsSave100k)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // A core application with no GUI; the save benchmark turns its event loop by hand.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
