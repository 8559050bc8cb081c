// The sports schedule without the network: 20,000 channels, 600 fixtures with 3 broadcaster
// names each, the 40 checked channels' guides of 60 entries, and the event programme; the
// candidate channels, the channels to check, the evidence and the sorted listings.
#include "sports/sportschedule.h"

#include <QHash>

#include <benchmark/benchmark.h>

namespace {

// A fixed instant, so every run builds the same schedule whatever the wall clock says.
constexpr qint64 kNowMs = 1772366400000LL;
// One minute in milliseconds, 60000.
constexpr qint64 kMin = 60LL * 1000;

// These names label every tenth channel and also serve as each fixture's broadcaster names, so the
// channel names and the fixtures' broadcasters overlap.
const char *const kBroadcasters[] = {"dazn", "sky sport", "sky", "rtl", "zdf", "ard", "magentasport", "eurosport",
                                     "sport1", "servus tv", "canal+", "bein sports", "espn", "bt sport", "ziggo",
                                     "viaplay", "tv2", "nova", "arena sport", "sportklub"};
// 18 clubs. The event programme below indexes them with a literal % 18, so that literal has to
// change along with this list.
const char *const kClubs[] = {"Bayern München", "Borussia Dortmund", "1. FC Köln", "Real Madrid", "FC Barcelona",
                              "Juventus", "AC Milan", "Ajax", "PSV", "Benfica", "Porto", "Celtic", "Rangers",
                              "Galatasaray", "Fenerbahce", "Olympiakos", "Slavia Praha", "Ferencvaros"};

QList<Channel> channels()
{
    QList<Channel> out;
    out.reserve(20000);
    const int nb = int(std::size(kBroadcasters));
    for (int i = 0; i < 20000; ++i) {
        Channel c;
        c.id = i + 1;
        // For example, i = 30 takes broadcaster (30 / 10) % 20 = 3, "rtl", and becomes "DE: RTL 30
        // HD". That gives 2000 such channels, and ids start at 1.
        c.name = (i % 10 == 0) ? QStringLiteral("DE: %1 %2 HD").arg(QString::fromLatin1(kBroadcasters[(i / 10) % nb]).toUpper()).arg(i)
                               : QStringLiteral("XX: Kanal %1 FHD").arg(i);
        out.append(c);
    }
    return out;
}

QList<SportFixture> fixtures()
{
    QList<SportFixture> out;
    const int nb = int(std::size(kBroadcasters));
    const int nc = int(std::size(kClubs));
    for (int i = 0; i < 600; ++i) {
        SportFixture f;
        f.home = QString::fromUtf8(kClubs[i % nc]);
        // For i = 0 the away index is 3, so the first fixture is Bayern München against Real
        // Madrid.
        f.away = QString::fromUtf8(kClubs[(i * 7 + 3) % nc]);
        f.title = *f.home + QStringLiteral(" - ") + *f.away;
        f.league = QStringLiteral("Liga %1").arg(i % 30);
        f.country = QStringLiteral("Land %1").arg(i % 25);
        // Fixtures start 15 minutes apart: i = 0 starts 300 minutes before now, and i = 20 starts
        // at now. Each lasts 120 minutes.
        f.startMs = kNowMs + (i - 20) * 15 * kMin;
        f.endMs = f.startMs + 120 * kMin;
        // Broadcasters (i + 0, 5, 10) % 20, so i = 0 gets dazn, ard and canal+.
        for (int k = 0; k < 3; ++k)
            f.channels << QString::fromLatin1(kBroadcasters[(i + k * 5) % nb]);
        out.append(f);
    }
    return out;
}

void BM_ScheduleWithoutNetwork(benchmark::State &state)
{
    const QList<Channel> live = channels();
    const QList<SportFixture> all = fixtures();
    QList<EventProgrammeEntry> events;
    // 200 programme entries, one every 30 minutes from now, each 120 minutes long, titled home
    // club against club (i + 5) % 18.
    for (int i = 0; i < 200; ++i)
        events.append({QString::fromUtf8(kClubs[i % 18]) + QStringLiteral(" - ") + QString::fromUtf8(kClubs[(i + 5) % 18]),
                       kNowMs + i * 30 * kMin, kNowMs + (i * 30 + 120) * kMin, QStringLiteral("Liga Fussball")});
    // One untimed plan, with a filter that accepts every fixture, chooses the channels whose
    // guides get built.
    const SchedulePlan first = SportSchedule::plan(all, live, [](const SportFixture &) { return true; }, kNowMs);
    QHash<int, QList<EventProgrammeEntry>> guides;
    for (const Channel &c : first.toCheck) {
        QList<EventProgrammeEntry> entries;
        for (int k = 0; k < 60; ++k) {
            // Entry k points at fixture (id + 3k) % 600. Odd k take that fixture's title, and even
            // k are magazine fillers. Entries run hourly, from 600 minutes before now.
            const SportFixture &f = all.at((c.id + k * 3) % all.size());
            entries.append({k % 2 ? f.title : QStringLiteral("Magazin %1").arg(k), kNowMs + (k - 10) * 60 * kMin,
                            kNowMs + (k - 9) * 60 * kMin, QStringLiteral("Sport am Abend")});
        }
        guides.insert(c.id, entries);
    }
    // Two club names passed to compose, both taken from kClubs.
    const QStringList clubs = {QStringLiteral("Ajax"), QStringLiteral("Celtic")};
    qsizetype listed = 0;
    for (auto _ : state) {
        // Each timed iteration repeats both plan and compose, while the guides stay the ones built
        // from the first plan's channels.
        const SchedulePlan plan = SportSchedule::plan(all, live, [](const SportFixture &) { return true; }, kNowMs);
        const QList<FixtureListing> listings = SportSchedule::compose(plan, events, guides, clubs, kNowMs);
        listed = listings.size();
        benchmark::DoNotOptimize(listings);
    }
    // The counters show the last iteration's listing count and the first plan's number of checked
    // channels.
    state.counters["fixtures_listed"] = double(listed);
    state.counters["channels_checked"] = double(first.toCheck.size());
}
BENCHMARK(BM_ScheduleWithoutNetwork)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main without any Qt application object.
BENCHMARK_MAIN();
