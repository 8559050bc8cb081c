// The global search over a big line: 100,000 movies, 20,000 series and 50,000 channels held
// in memory as after the first keystroke; one keystroke asks the three catalogue areas at once
// as the search page does (filter, profile rules, rank on the catalogue's worker), and the
// genre index is built over all movies and series. Besides the time until every answer is in,
// each case reports the longest slice of the UI thread meanwhile (`ui_slice_ms`) and its own
// CPU time in the busiest slice (`ui_cpu_ms`); the UI thread waits in its event loop.
#include "core/futures.h"
#include "metadata/search/searchcatalogue.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/profilessync.h"
#include "sources/store/categoryorderstore.h"
#include "uigap.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Nothing is uploaded here.
class NoProfilesSync : public ProfilesSync
{
public:
    void uploadNow() override {}
    void scheduleUpload() override {}
};


const char *const kGenres[] = {"Action", "Komödie", "Drama / Krimi", "Science-Fiction", "Horror, Thriller",
                               "Dokumentation", "Kinder- und Familienfilm", "Romance"};

class BigLine : public SearchSources
{
public:
    QList<Movie> movies_;
    QList<Series> series_;
    QList<Channel> live_;
    QList<Category> cats_;
    BigLine()
    {
        for (int i = 0; i < 250; ++i)
            cats_.append({QString::number(i), QStringLiteral("Kategorie %1").arg(i), {}, false});
        for (int i = 0; i < 100000; ++i) {
            Movie m;
            m.id = i + 1;
            m.name = QStringLiteral("Film %1 – Teil %2").arg(i * 7919 % 100003).arg(i % 4);
            m.categoryId = QString::number(i % 250);
            if (i % 2)
                m.genre = QString::fromUtf8(kGenres[i % 8]);
            movies_ << m;
        }
        for (int i = 0; i < 20000; ++i) {
            Series s;
            s.id = i + 1;
            s.name = QStringLiteral("Serie %1").arg(i * 7919 % 20011);
            s.categoryId = QString::number(i % 250);
            s.genre = QString::fromUtf8(kGenres[i % 8]);
            series_ << s;
        }
        for (int i = 0; i < 50000; ++i) {
            Channel c;
            c.id = i + 1;
            c.name = QStringLiteral("DE: Kanal %1 HD").arg(i * 7919 % 50021);
            c.categoryId = QString::number(i % 250);
            live_ << c;
        }
    }
    int counter = 1;
    int changeCounter() const override { return counter; }
    QFuture<ProviderResult<QList<Channel>>> liveChannels() override
    {
        return readyFuture(ProviderResult<QList<Channel>>::success(live_));
    }
    QFuture<ProviderResult<QList<Series>>> series() override
    {
        return readyFuture(ProviderResult<QList<Series>>::success(series_));
    }
    QFuture<ProviderResult<QList<Category>>> categories(const QString &) override
    {
        return readyFuture(ProviderResult<QList<Category>>::success(cats_));
    }
    QFuture<ProviderResult<QList<Movie>>> movies() override
    {
        return readyFuture(ProviderResult<QList<Movie>>::success(movies_));
    }
};

// Waits in the event loop (not spinning), so the UI thread's slices are its own work.
template <typename T>
T wait(QFuture<T> f)
{
    if (!f.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(f);
        if (!f.isFinished())
            loop.exec();
    }
    QCoreApplication::processEvents();
    return f.result();
}

struct Slices
{
    double longest = 0;
    double busiest = 0;
    void add(const UiGapMeter &m)
    {
        longest = std::max(longest, m.longestMs());
        busiest = std::max(busiest, m.busiestMs());
    }
    void report(benchmark::State &state) const
    {
        state.counters["ui_slice_ms"] = longest;
        state.counters["ui_cpu_ms"] = busiest;
    }
};

struct Rig
{
    QTemporaryDir dir;
    BigLine line;
    CategoryOrderStore order{dir.path(), nullptr};
    NoProfilesSync profilesSync;
    ProfileServices profiles{dir.path(), nullptr, profilesSync};
    SearchFilmData film;
    SearchCatalogue search{{line, profiles, order, film}};
    Rig() { profiles.list().load(); }
};

Rig &rig()
{
    static Rig r;
    return r;
}

// One keystroke: the three catalogue areas with their lists already loaded.
void keystroke(benchmark::State &state)
{
    Rig &r = rig();
    const QStringList queries{QStringLiteral("fi"), QStringLiteral("film 1"), QStringLiteral("kanal 42"),
                              QStringLiteral("serie 7")};
    for (SearchArea a : {SearchArea::vod, SearchArea::series, SearchArea::live})
        wait(r.search.search(a, queries.first()));
    const QString &q = queries[state.range(0)];
    state.SetLabel(q.toStdString());
    Slices slices;
    UiGapMeter meter;
    for (auto _ : state) {
        // Another query first, so that this one is a new keystroke (the same text twice is
        // not); its answers are overtaken at once.
        const QFuture<SearchAnswer> before = r.search.search(SearchArea::vod, QStringLiteral("zz"));
        meter.start();
        QList<QFuture<SearchAnswer>> answers;
        for (SearchArea a : {SearchArea::vod, SearchArea::series, SearchArea::live})
            answers << r.search.search(a, q);
        qsizetype hits = 0;
        for (const QFuture<SearchAnswer> &f : answers)
            hits += wait(f).hits.size();
        meter.stop();
        slices.add(meter);
        wait(before);
        benchmark::DoNotOptimize(hits);
    }
    slices.report(state);
}
BENCHMARK(keystroke)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The genre index over every movie and series, the series part built anew each time.
void genreIndex(benchmark::State &state)
{
    Rig &r = rig();
    Slices slices;
    UiGapMeter meter;
    for (auto _ : state) {
        ++r.line.counter; // a settings change: the cached series part goes too
        meter.start();
        benchmark::DoNotOptimize(wait(r.search.genreIndex()).entries.size());
        meter.stop();
        slices.add(meter);
    }
    slices.report(state);
}
BENCHMARK(genreIndex)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
