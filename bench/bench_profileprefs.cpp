// Load, save and merge of one profile's preferences file with a long watch history:
// 20,000 history entries and 5,000 favourite/watchlist stamps.

#include "core/jsonfile.h"
#include "profiles/preferences.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds a large profile: 8,000 movie resume points stored by id and by "title|year" key, 3,000
// episodes, 500 series by id and title, and 2,500 live favourites and vod watchlist entries with
// stamps; all stamps are atBase + i, so two calls differ only in their times.
Preferences bigPrefs(qint64 atBase)
{
    Preferences p;
    for (int i = 0; i < 8000; ++i) {
        const ResumePoint rp{qint64(i) * 1000, 5400000, atBase + i, i % 17 == 0};
        p.movies.insert(100000 + i, rp);
        p.moviesByTitle.insert(QStringLiteral("film nummer %1|%2").arg(i).arg(1990 + i % 30), rp);
    }
    for (int i = 0; i < 3000; ++i)
        p.episodes.insert(500000 + i, ResumePoint{qint64(i) * 500, 2700000, atBase + i, false});
    for (int i = 0; i < 500; ++i) {
        const SeriesProgress s{500000 + i, 1 + i % 5, i % 12, QStringLiteral("Folge %1").arg(i), 1000, 2700000,
                               atBase + i, false};
        p.series.insert(9000 + i, s);
        p.seriesByTitle.insert(QStringLiteral("serie %1|").arg(i), s);
    }
    for (int i = 0; i < 2500; ++i) {
        p.favorites[QStringLiteral("live")].insert(i);
        p.favoritesAt[QStringLiteral("live")].insert(i, atBase + i);
        p.watchlist[QStringLiteral("vod")].insert(100000 + i);
        p.watchlistAt[QStringLiteral("vod")].insert(100000 + i, atBase + i);
    }
    return p;
}

const QByteArray &docA()
{
    // Built once, on first use, outside any timed loop.
    static const QByteArray d = bigPrefs(1700000000000LL).toJsonText();
    return d;
}
const QByteArray &docB()
{
    // Same entries as docA, each stamped 5,000 later, so a merge meets every key in both
    // documents.
    static const QByteArray d = bigPrefs(1700000005000LL).toJsonText();
    return d;
}

void BM_LoadPreferences(benchmark::State &state)
{
    const QByteArray &text = docA();
    for (auto _ : state) {
        // The same steps as a real load: parse, migrate favourites into the watchlist, then build.
        QJsonObject o = QJsonDocument::fromJson(text).object();
        migrateFavoritesToWatchlist(o);
        Preferences p = Preferences::fromDocument(o);
        benchmark::DoNotOptimize(p.movies.size());
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_LoadPreferences)->Unit(benchmark::kMillisecond);

void BM_SavePreferences(benchmark::State &state)
{
    // Round-tripped through docA once, outside the loop, so that only serialising and writing are
    // timed.
    const Preferences p = Preferences::fromDocument(QJsonDocument::fromJson(docA()).object());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("profile_bench.json"));
    for (auto _ : state) {
        const QString text = QString::fromUtf8(p.toJsonText());
        // Waits for the queued write to finish, so each iteration includes the disk write.
        const WriteResult r = writeFileQueued(file, text).result();
        benchmark::DoNotOptimize(r.ok);
    }
}
BENCHMARK(BM_SavePreferences)->Unit(benchmark::kMillisecond);

void BM_MergePreferences(benchmark::State &state)
{
    const QByteArray &a = docA();
    const QByteArray &b = docB();
    for (auto _ : state) {
        const QByteArray merged = mergePrefsDocuments(a, b);
        benchmark::DoNotOptimize(merged.size());
    }
}
BENCHMARK(BM_MergePreferences)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
