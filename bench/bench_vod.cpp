// The movies page's visible list over 100,000 movies: one keystroke of the search (the
// lower-cased titles already known, as after the first build of the page) and one change of
// the sort, for each of the three orders.
#include "vod/movielist.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kNow = 1772366400000LL;

const QList<Movie> &movies()
{
    static const QList<Movie> list = [] {
        QList<Movie> out;
        out.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            Movie m;
            m.id = i + 1;
            m.name = QStringLiteral("Film %1 – Teil %2").arg(i * 7919 % 100003).arg(i % 4);
            m.categoryId = QString::number(i % 250);
            if (i % 5)
                m.added = QDateTime::fromMSecsSinceEpoch(kNow - qint64(i) * 60000);
            if (i % 3)
                m.year = 1950 + i % 75;
            out << m;
        }
        return out;
    }();
    return list;
}

void searchKeystroke(benchmark::State &state)
{
    MovieViewInputs in;
    in.sort = VodSort(state.range(0));
    in.nowMs = kNow;
    in.hiddenCategories = {QStringLiteral("5")};
    QHash<QString, QString> keys;
    visibleMovies(movies(), in, FilmFacts::none(), keys); // the titles' keys, once per list
    const QString queries[] = {QStringLiteral("f"), QStringLiteral("fi"), QStringLiteral("fil"), QStringLiteral("film 1")};
    int i = 0;
    for (auto _ : state) {
        in.query = queries[i++ % 4];
        benchmark::DoNotOptimize(visibleMovies(movies(), in, FilmFacts::none(), keys));
    }
}
BENCHMARK(searchKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void sortChange(benchmark::State &state)
{
    MovieViewInputs in;
    in.nowMs = kNow;
    QHash<QString, QString> keys;
    visibleMovies(movies(), in, FilmFacts::none(), keys);
    for (auto _ : state) {
        in.sort = VodSort(state.range(0));
        benchmark::DoNotOptimize(visibleMovies(movies(), in, FilmFacts::none(), keys));
    }
}
BENCHMARK(sortChange)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
