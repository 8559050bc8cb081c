// The live views and the programme stock at provider sizes: filtering, grouping and counts
// over 50,000 and 500,000 channels with the grouping memo hit and missed, and the stock's
// file for 3,000 channels of 60 programmes each.
#include "live/channelviews.h"
#include "live/epgstock.h"
#include "sources/providers/qualityvariants.h"

#include <benchmark/benchmark.h>

namespace {

// A fixed "now" makes firstSeen stamps and programme times identical on every run.
constexpr qint64 kNow = 1772366400000LL;

// Five suffixes; the empty one leaves a bare name.
const char *const kQualities[] = {" HD", " FHD", " SD", " 4K", ""};

// Names like a big provider's: about three variants per channel, 300 categories.
ChannelViewInputs inputs(int n)
{
    ChannelViewInputs in;
    in.channels.reserve(n);
    for (int i = 0; i < n; ++i) {
        Channel c;
        c.id = i + 1;
        // Three consecutive indices share a base name with different suffixes. For example, i = 0,
        // 1, 2 give "DE: Sender 0 HD", " FHD" and " SD", and i = 3 gives "DE: Sender 1 4K".
        c.name = QStringLiteral("DE: Sender %1").arg(i / 3) + QString::fromLatin1(kQualities[i % 5]);
        c.categoryId = QString::number((i / 3) % 300);
        QualityVariants::applyTo(c);
        in.channels.append(c);
        // Every 97th channel is a favourite: 516 of 50,000 and 5,155 of 500,000.
        if (i % 97 == 0)
            in.favourites.insert(c.id);
        // Every 1000th channel was first seen one day before kNow: 50 or 500 channels.
        if (i % 1000 == 0)
            in.firstSeen.insert(c.id, kNow - 86400000);
    }
    in.hiddenCategories = {QStringLiteral("5"), QStringLiteral("6")};
    in.adultCategoryIds = {QStringLiteral("299")};
    in.nowMs = kNow;
    in.bundle = true;
    return in;
}

const ChannelViewInputs &cached(int n)
{
    // Both statics are initialized on the first call, whatever n is, so that call builds 550,000
    // channels; later calls reuse them. Any n other than 50000 returns the large set.
    static ChannelViewInputs small = inputs(50000);
    static ChannelViewInputs big = inputs(500000);
    return n == 50000 ? small : big;
}

ChannelViewState inCategory(const QString &id)
{
    ChannelViewState s;
    s.category = id;
    return s;
}

} // namespace

static void BM_GroupedMemoMiss(benchmark::State &state)
{
    const ChannelViewInputs &in = cached(int(state.range(0)));
    for (auto _ : state) {
        // A new memo in each iteration makes every rows() call a miss.
        ChannelGroupMemo memo;
        ChannelViews views(in, memo);
        benchmark::DoNotOptimize(views.rows({}));
    }
}
BENCHMARK(BM_GroupedMemoMiss)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

static void BM_GroupedMemoHitCategory(benchmark::State &state)
{
    const ChannelViewInputs &in = cached(int(state.range(0)));
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    // This call fills the memo outside timing, so the loop measures only hits.
    views.rows(inCategory(QStringLiteral("17")));
    for (auto _ : state)
        benchmark::DoNotOptimize(views.rows(inCategory(QStringLiteral("17"))));
}
BENCHMARK(BM_GroupedMemoHitCategory)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

static void BM_GroupedMemoHitSearch(benchmark::State &state)
{
    const ChannelViewInputs &in = cached(int(state.range(0)));
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    ChannelViewState search;
    search.searchText = QStringLiteral("sender 12");
    views.rows(search);
    for (auto _ : state)
        benchmark::DoNotOptimize(views.rows(search));
}
BENCHMARK(BM_GroupedMemoHitSearch)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

static void BM_FlatCategory(benchmark::State &state)
{
    // Taken as a copy rather than a reference because bundle is changed; the copy happens before
    // timing.
    ChannelViewInputs in = cached(int(state.range(0)));
    in.bundle = false;
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    for (auto _ : state)
        benchmark::DoNotOptimize(views.rows(inCategory(QStringLiteral("17"))));
}
BENCHMARK(BM_FlatCategory)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

static void BM_FavouriteCounts(benchmark::State &state)
{
    const ChannelViewInputs &in = cached(int(state.range(0)));
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    for (auto _ : state) {
        benchmark::DoNotOptimize(views.favouriteCount(FavouriteKind::normal));
        benchmark::DoNotOptimize(views.favouriteCount(FavouriteKind::adult));
    }
}
BENCHMARK(BM_FavouriteCounts)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

namespace {
EpgStockContent stock()
{
    EpgStockContent c;
    c.accessKey = QStringLiteral("a").repeated(64);
    // 3,000 channels of 60 half-hour programmes give 180,000 entries, starting at kNow.
    for (int id = 1; id <= 3000; ++id) {
        EpgStockEntry e;
        e.fetchedAtMs = kNow;
        for (int i = 0; i < 60; ++i) {
            Programme p;
            p.title = QStringLiteral("Sendung %1 auf Kanal %2").arg(i).arg(id);
            p.startMs = kNow + i * 1800000LL;
            p.endMs = p.startMs + 1800000LL;
            p.description = QStringLiteral("Eine Beschreibung mit einigen Sätzen über die Sendung.\nZweite Zeile.");
            e.programmes.append(p);
        }
        c.entries.insert(id, e);
    }
    return c;
}
} // namespace

static void BM_EpgStockEncode(benchmark::State &state)
{
    const EpgStockContent c = stock();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeEpgStock(c, kNow));
    // Encoded once more after the loop only to report the size, in millions of bytes.
    state.counters["MB"] = double(encodeEpgStock(c, kNow).size()) / 1e6;
}
BENCHMARK(BM_EpgStockEncode)->Unit(benchmark::kMillisecond);

static void BM_EpgStockDecode(benchmark::State &state)
{
    const EpgStockContent c = stock();
    const QByteArray text = encodeEpgStock(c, kNow);
    // Decoded with the same access key the content was built with.
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeEpgStock(text, c.accessKey, kNow));
}
BENCHMARK(BM_EpgStockDecode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
