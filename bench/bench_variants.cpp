// The quality-variant name rules over 100,000 names of mixed scripts, and grouping 50,000
// channels into variant groups: cold (names only, every key computed) and warm (keys, ranks
// and badges cached on the records as the decoders leave them), with and without measured
// heights.
#include "sources/providers/catalogue.h"
#include "sources/providers/qualityvariants.h"

#include <QHash>

#include <benchmark/benchmark.h>

namespace {

// Seven suffixes, including an empty one, chosen by i % 7.
const char *const kQualities[] = {" HD", " FHD", " SD", " 4K", "", " RAW", " HEVC 1080p"};
// Seven stems mixing scripts and styled Latin letters, chosen by (i / 3) % 7.
const char *const kStems[] = {"DE: Sender %1", "ᴅᴇ: ꜱᴇɴᴅᴇʀ %1", "RU: Первый %1", "GR: ΕΡΤ %1", "AR: الجزيرة %1",
                              "CN: 中央电视台 %1", "Ümlaut Straße %1"};

// Every stem and number appears three times in a row with different suffixes. For example i = 0,
// 1, 2 give "DE: Sender 0" with HD, FHD and SD, and i = 3 gives the styled stem numbered 1 with "
// 4K".
QStringList names(int n)
{
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << QString::fromUtf8(kStems[(i / 3) % 7]).arg(i / 3) + QString::fromLatin1(kQualities[i % 7]);
    return out;
}

// Built once, on first use, as a function-local static, so the four name benchmarks share it and
// its building stays out of their timing.
const QStringList &hundredThousand()
{
    static const QStringList list = names(100000);
    return list;
}

QList<Channel> channels(int n, bool warm)
{
    QList<Channel> out;
    out.reserve(n);
    const QStringList list = names(n);
    for (int i = 0; i < n; ++i) {
        Channel c;
        c.id = i + 1;
        c.name = list.at(i);
        // Warm records run applyTo before any timing, so the grouping finds cached values on them.
        if (warm)
            QualityVariants::applyTo(c);
        out.append(c);
    }
    return out;
}

// Every tenth stream measured.
class Heights : public MeasuredHeights
{
public:
    // Ids 1, 11, 21, and so on: those with id % 20 == 1 (1, 21, 41) get 1080 and the rest (11, 31)
    // get 720, which makes 5000 entries for n = 50000.
    explicit Heights(int n)
    {
        for (int id = 1; id <= n; id += 10)
            m_heights.insert(id, id % 20 == 1 ? 1080 : 720);
    }
    std::optional<int> measuredHeight(int streamId) const override
    {
        const auto it = m_heights.constFind(streamId);
        // Ids that were not measured give nullopt.
        return it == m_heights.cend() ? std::nullopt : std::optional<int>(*it);
    }

private:
    QHash<int, int> m_heights;
};

} // namespace

static void BM_VariantKey(benchmark::State &state)
{
    const QStringList &list = hundredThousand();
    for (auto _ : state)
        for (const QString &name : list)
            benchmark::DoNotOptimize(QualityVariants::variantKey(name));
    // Items are counted per name, so the reported rate is names per second.
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_VariantKey)->Unit(benchmark::kMillisecond);

static void BM_QualityHeightAndLabel(benchmark::State &state)
{
    const QStringList &list = hundredThousand();
    for (auto _ : state)
        for (const QString &name : list) {
            // Every name is passed with the same fixed second argument.
            benchmark::DoNotOptimize(QualityVariants::qualityHeight(name, QStringLiteral("FHD channels")));
            benchmark::DoNotOptimize(QualityVariants::qualityLabel(name));
            benchmark::DoNotOptimize(QualityVariants::isRaw(name));
        }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_QualityHeightAndLabel)->Unit(benchmark::kMillisecond);

static void BM_NormalizeForMatching(benchmark::State &state)
{
    const QStringList &list = hundredThousand();
    for (auto _ : state)
        for (const QString &name : list)
            benchmark::DoNotOptimize(normalizeForMatching(name));
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_NormalizeForMatching)->Unit(benchmark::kMillisecond);

static void BM_FoldStyledLetters(benchmark::State &state)
{
    const QStringList &list = hundredThousand();
    for (auto _ : state)
        for (const QString &name : list)
            benchmark::DoNotOptimize(foldStyledLetters(name));
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_FoldStyledLetters)->Unit(benchmark::kMillisecond);

static void BM_ApplyTo(benchmark::State &state)
{
    // The list is built cold once, then reused by every iteration without being rebuilt.
    QList<Channel> list = channels(100000, false);
    for (auto _ : state)
        for (Channel &c : list)
            QualityVariants::applyTo(c);
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_ApplyTo)->Unit(benchmark::kMillisecond);

// range(0): 0 cold, 1 warm; range(1): with measured heights.
static void BM_Group50k(benchmark::State &state)
{
    const QList<Channel> list = channels(50000, state.range(0) == 1);
    const Heights heights(50000);
    // With range(1) == 0 no heights are passed, and groupVariants gets nullptr.
    const MeasuredHeights *measured = state.range(1) ? &heights : nullptr;
    // Declared outside the loop so the last result is still there for the counter.
    QualityVariants::Groups groups;
    for (auto _ : state) {
        groups = QualityVariants::groupVariants(list, measured);
        benchmark::DoNotOptimize(groups.members.data());
    }
    // The number of groups from the last iteration.
    state.counters["groups"] = groups.size();
}
// The product gives four cases: cold or warm, each with and without heights.
BENCHMARK(BM_Group50k)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"warm", "measured"})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
