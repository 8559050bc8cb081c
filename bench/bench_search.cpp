// The global search over a big line: 100,000 movies, 20,000 series and 50,000 channels held
// in memory as after the first keystroke; one keystroke searches the three catalogue areas
// (filter, profile rules, rank), and the genre index is built over all movies and series.
#include "core/futures.h"
#include "metadata/search/searchcatalogue.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/profilessync.h"
#include "sources/store/categoryorderstore.h"

#include <QCoreApplication>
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

template <typename T>
T wait(QFuture<T> f)
{
    while (!f.isFinished())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return f.result();
}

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
    for (auto _ : state) {
        qsizetype hits = 0;
        for (SearchArea a : {SearchArea::vod, SearchArea::series, SearchArea::live})
            hits += wait(r.search.search(a, q)).hits.size();
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(keystroke)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The genre index over every movie and series, the series part built anew each time.
void genreIndex(benchmark::State &state)
{
    Rig &r = rig();
    for (auto _ : state) {
        ++r.line.counter; // a settings change: the cached series part goes too
        benchmark::DoNotOptimize(wait(r.search.genreIndex()).entries.size());
    }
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
