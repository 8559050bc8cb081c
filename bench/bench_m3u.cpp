// Parsing a large playlist: 100,000 entries (about 20 MB) with the attributes real provider
// exports carry, mostly live channels with movies and episodes mixed in. Reports the peak
// resident memory reached while parsing.
#include "platform/platform.h"
#include "sources/providers/m3uparser.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QString>

namespace {

QByteArray makePlaylist(int entries)
{
    QByteArray out("#EXTM3U x-tvg-url=\"http://epg.example.net/guide.xml.gz\"\n");
    out.reserve(entries * 210);
    QRandomGenerator gen(42);
    const char *groups[] = {"DE | Nachrichten", "DE | Sport", "UK | Entertainment", "Kinder", "Dokumentation", "FR | Cinéma"};
    for (int i = 0; i < entries; ++i) {
        const int kind = int(gen.bounded(10));
        const QByteArray n = QByteArray::number(i);
        const QByteArray group = groups[gen.bounded(6)];
        QByteArray title, address;
        if (kind < 7) {
            title = "Kanal " + n + (i % 3 == 0 ? " FHD" : i % 3 == 1 ? " HD" : " ᴴᴰ RAW");
            address = "http://line.example.net:8080/live/user1234/pass5678/" + n + ".ts";
        } else if (kind < 9) {
            title = "Ein Film Nummer " + n + " (20" + QByteArray::number(10 + i % 14) + ")";
            address = "http://line.example.net:8080/movie/user1234/pass5678/" + n + ".mkv";
        } else {
            title = "Serie." + QByteArray::number(i % 500) + ".S0" + QByteArray::number(1 + i % 5) + "E" + QByteArray::number(10 + i % 20) + ".Titel.der.Folge";
            address = "http://line.example.net:8080/series/user1234/pass5678/" + n + ".mp4";
        }
        out += "#EXTINF:-1 tvg-id=\"kanal" + n + ".de\" tvg-name=\"" + title + "\" tvg-logo=\"http://logos.example.net/picons/"
            + n + ".png\" group-title=\"" + group + "\"," + title + "\n" + address + "\n";
    }
    return out;
}

// The playlist source's path: the downloaded bytes, read in pieces on several threads.
void BM_ParseM3u(benchmark::State &state)
{
    const QByteArray bytes = makePlaylist(int(state.range(0)));
    state.counters["MB"] = double(bytes.size()) / 1048576.0;
    const qint64 before = platform::residentMemoryBytes();
    qint64 peak = before;
    for (auto _ : state) {
        const M3uParseResult r = parseM3u(bytes);
        peak = std::max(peak, platform::residentMemoryBytes());
        benchmark::DoNotOptimize(r.channels.size());
    }
    state.counters["peakRssMB"] = double(peak) / 1048576.0;
    state.counters["addedRssMB"] = double(peak - before) / 1048576.0;
}
BENCHMARK(BM_ParseM3u)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One thread over text that is decoded already.
void BM_ParseM3uOneThread(benchmark::State &state)
{
    const QByteArray bytes = makePlaylist(int(state.range(0)));
    state.counters["MB"] = double(bytes.size()) / 1048576.0;
    const qint64 before = platform::residentMemoryBytes();
    qint64 peak = before;
    for (auto _ : state) {
        const M3uParseResult r = parseM3u(QString::fromUtf8(bytes));
        peak = std::max(peak, platform::residentMemoryBytes());
        benchmark::DoNotOptimize(r.channels.size());
    }
    state.counters["peakRssMB"] = double(peak) / 1048576.0;
    state.counters["addedRssMB"] = double(peak - before) / 1048576.0;
}
BENCHMARK(BM_ParseM3uOneThread)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
