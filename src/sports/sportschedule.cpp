/*
 * Builds the sports schedule: build chains four steps, each waiting on the one before: the
 * service's key moves, the fixtures of one sport, the event-channel programme, and a plan. The
 * guides of the plan's channels are then loaded group by group, and compose turns them into sorted
 * listings. A shared Run carries the state of one build through these callbacks. The free
 * functions and the SportSchedule namespace hold the stateless rules. The builder also remembers,
 * in memory, which event channel the user chose for a fixture.
 */
#include "sports/sportschedule.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "sources/providers/qualityvariants.h"
#include "sports/sportsprofile.h"
#include "sports/sportsservice.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>

QString fixtureKey(const FixtureListing &listing)
{
    // The key is title and start only, so two listings with the same title and the same start time
    // share a remembered event channel.
    return listing.title + QLatin1Char('|') + QString::number(listing.startMs);
}

bool isFixtureLive(const FixtureListing &listing, qint64 nowMs)
{
    // Live means from the start up to but not including the end.
    return listing.startMs <= nowMs && nowMs < listing.endMs;
}

bool isFixtureRunning(const FixtureListing &listing, qint64 nowMs)
{
    // Running starts 30 minutes before the start: a fixture starting at 20:00 is running from
    // 19:30 until its end.
    return listing.startMs - 30LL * 60 * 1000 <= nowMs && nowMs < listing.endMs;
}

EventProgrammeEntry entryOf(const SportBroadcast &b)
{
    // The competition and sport go into the text, so channelEvidence can find competition and
    // sport words in event-channel broadcasts.
    return {b.title, b.startMs, b.endMs, b.competition + QLatin1Char(' ') + b.sport};
}

EventProgrammeEntry entryOf(const Programme &p)
{
    return {p.title, p.startMs, p.endMs, p.description.value_or(QString())};
}

// Keeps the first channel of each quality-variant key and drops later variants, keeping the input
// order.
QList<Channel> dedupeQualityVariants(const QList<Channel> &channels)
{
    QList<Channel> out;
    QSet<QString> seen;
    for (const Channel &c : channels) {
        const QString key = QualityVariants::variantKey(c.name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(c);
    }
    return out;
}

namespace {

// Reads the last run of digits in the name: "x 12 hd" gives 12. A name without digits, or digits
// too long for an int, gives a value far above any channel number, so such channels sort last.
int lastNumber(const QString &name)
{
    constexpr int kNoNumber = 1048576;
    int end = int(name.size());
    while (end > 0 && !name.at(end - 1).isDigit())
        --end;
    if (end == 0)
        return kNoNumber;
    int begin = end;
    while (begin > 0 && name.at(begin - 1).isDigit())
        --begin;
    bool ok = false;
    const int n = name.mid(begin, end - begin).toInt(&ok);
    return ok ? n : kNoNumber;
}

bool namesEventChannel(const QString &lower)
{
    return lower.contains(QLatin1String("dazn")) && lower.contains(QLatin1String("event"));
}

} // namespace

QList<Channel> eventChannels(const QList<Channel> &liveChannels)
{
    QList<Channel> found;
    for (const Channel &c : liveChannels) {
        const QString lower = c.name.toLower();
        // The info channel is excluded here; eventInfoChannel finds it separately.
        if (namesEventChannel(lower) && !lower.contains(QLatin1String("info")))
            found.append(c);
    }
    found = dedupeQualityVariants(found);
    // Sorting by number gives 1, 2, 10 rather than the text order 1, 10, 2. The stable sort keeps
    // unnumbered channels in list order at the end.
    std::stable_sort(found.begin(), found.end(),
                     [](const Channel &a, const Channel &b) { return lastNumber(a.name) < lastNumber(b.name); });
    return found;
}

std::optional<Channel> eventInfoChannel(const QList<Channel> &liveChannels, const FixtureListing &listing,
                                        qint64 nowMs)
{
    // The info channel is offered only while the fixture is running, so outside that window the
    // answer is empty even when such a channel exists.
    if (!isFixtureRunning(listing, nowMs))
        return std::nullopt;
    for (const Channel &c : liveChannels) {
        const QString lower = c.name.toLower();
        if (namesEventChannel(lower) && lower.contains(QLatin1String("info")))
            return c;
    }
    return std::nullopt;
}

QList<Channel> fixtureChannels(const FixtureListing &listing, const QList<Channel> &liveChannels,
                               std::optional<int> rememberedStreamId)
{
    QList<Channel> out = listing.channels;
    if (!rememberedStreamId)
        return out;
    for (const Channel &c : out) {
        if (c.id == *rememberedStreamId)
            return out;
    }
    // The remembered channel is added only if it is still among the live channels.
    for (const Channel &c : liveChannels) {
        if (c.id == *rememberedStreamId) {
            out.prepend(c);
            break;
        }
    }
    return out;
}

std::optional<QList<QPair<QString, int>>> countsByCountry(const std::optional<QList<FixtureListing>> &listings)
{
    // A missing list stays missing rather than becoming an empty count list.
    if (!listings)
        return std::nullopt;
    QList<QPair<QString, int>> counts;
    for (const FixtureListing &l : *listings) {
        if (l.country.isEmpty())
            continue;
        // The linear search keeps countries in first-seen order. The stable sort by descending
        // count then keeps ties in that order, so [de, en, de] gives de 2, en 1.
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == l.country; });
        if (it == counts.end())
            counts.append({l.country, 1});
        else
            ++it->second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return counts;
}

namespace SportSchedule {

SchedulePlan plan(const QList<SportFixture> &fixtures, const QList<Channel> &liveChannels,
                  const std::function<bool(const SportFixture &)> &isSelected, qint64 nowMs)
{
    SchedulePlan p;
    for (const SportFixture &f : fixtures) {
        // A fixture is kept if it has not ended, starts within kAheadMs from now, and its league
        // is selected.
        if (f.endMs > nowMs && f.startMs <= nowMs + kAheadMs && isSelected(f))
            p.fixtures.append(f);
    }
    std::stable_sort(p.fixtures.begin(), p.fixtures.end(),
                     [](const SportFixture &a, const SportFixture &b) { return a.startMs < b.startMs; });
    QSet<int> taken;
    ChannelMatcher matcher(liveChannels);
    p.candidates.reserve(p.fixtures.size());
    // candidates is filled for every fixture, so its indices match p.fixtures; compose depends on
    // that.
    for (const SportFixture &f : p.fixtures) {
        p.candidates.append(matcher.candidates(f.channels));
        // Only fixtures starting before now plus kCheckAheadMs have their channels' guides loaded.
        // Later fixtures keep their candidates, but compose will confirm none of them.
        if (f.startMs >= nowMs + kCheckAheadMs)
            continue;
        for (const Channel &c : p.candidates.last()) {
            // kMaxChecked caps all fixtures together. Once it is reached, each later fixture adds
            // nothing, and channels already taken by an earlier fixture are shared rather than
            // checked again.
            if (p.toCheck.size() >= kMaxChecked)
                break;
            if (!taken.contains(c.id)) {
                taken.insert(c.id);
                p.toCheck.append(c);
            }
        }
    }
    return p;
}

QList<FixtureListing> compose(const SchedulePlan &plan, const QList<EventProgrammeEntry> &eventProgramme,
                              const QHash<int, QList<EventProgrammeEntry>> &guides, const QStringList &clubs,
                              qint64 nowMs)
{
    QList<FixtureListing> out;
    out.reserve(plan.fixtures.size());
    for (int i = 0; i < plan.fixtures.size(); ++i) {
        const SportFixture &f = plan.fixtures.at(i);
        FixtureListing l;
        l.sport = f.sport;
        l.title = f.title;
        l.home = f.home;
        l.away = f.away;
        l.startMs = f.startMs;
        l.endMs = f.endMs;
        l.league = f.league;
        l.country = f.country;
        l.tier = f.tier;
        l.allDay = f.allDay;
        // Favourite clubs are compared as exact strings with the fixture's home and away names,
        // not in normal form.
        l.favouriteClub = !clubs.isEmpty() && ((f.home && clubs.contains(*f.home)) || (f.away && clubs.contains(*f.away)));
        const FixtureEvidenceWords words(f);
        // Set only when the event programme shows a full match, not when it shows mere competition
        // or sport evidence.
        l.onEventChannels = !eventProgramme.isEmpty() && channelEvidence(words, eventProgramme) == ChannelEvidence::match;
        QList<Channel> confirmed;
        for (const Channel &c : plan.candidates.at(i)) {
            const auto guide = guides.constFind(c.id);
            // A candidate stays only if its guide was loaded and matches the fixture. Channels
            // whose guides were not checked are therefore dropped.
            if (guide != guides.constEnd() && channelEvidence(words, *guide) == ChannelEvidence::match)
                confirmed.append(c);
        }
        l.channels = dedupeQualityVariants(confirmed);
        out.append(std::move(l));
    }
    // Live fixtures come first, then those with a favourite club, then earlier start, then lower
    // tier.
    std::stable_sort(out.begin(), out.end(), [nowMs](const FixtureListing &a, const FixtureListing &b) {
        const bool liveA = isFixtureLive(a, nowMs), liveB = isFixtureLive(b, nowMs);
        if (liveA != liveB)
            return liveA;
        if (a.favouriteClub != b.favouriteClub)
            return a.favouriteClub;
        if (a.startMs != b.startMs)
            return a.startMs < b.startMs;
        return a.tier < b.tier;
    });
    return out;
}

} // namespace SportSchedule

// The state of one build, shared by every callback through a shared pointer, so it lives until the
// last guide has arrived and the promise is fulfilled.
struct SportScheduleBuilder::Run
{
    Sport sport = Sport::football;
    QList<Channel> liveChannels;
    CancelCheck cancelled;
    Progress progress;
    QElapsedTimer stopwatch;
    SchedulePlan plan;
    QList<EventProgrammeEntry> eventProgramme;
    QHash<int, QList<EventProgrammeEntry>> guides;
    std::shared_ptr<QPromise<QList<FixtureListing>>> promise;
};

SportScheduleBuilder::SportScheduleBuilder(SportsService &service, SportsProfile &profile, ProgrammeGuides &guides,
                                           Clock &clock, QObject *parent)
    : QObject(parent), m_service(service), m_profile(profile), m_guides(guides), m_clock(clock)
{
}

QFuture<QList<FixtureListing>> SportScheduleBuilder::build(Sport sport, const QList<Channel> &liveChannels,
                                                           CancelCheck cancelled, Progress progress)
{
    auto run = std::make_shared<Run>();
    run->sport = sport;
    run->liveChannels = liveChannels;
    run->cancelled = std::move(cancelled);
    run->progress = std::move(progress);
    run->stopwatch.start();
    run->promise = startedPromise<QList<FixtureListing>>();
    // Key moves are applied before the fixtures are requested, and the plan uses the clock read
    // after the event programme has arrived.
    whenFinished(m_service.applyKeyMoves(), this, [this, run] {
        whenFinished(m_service.fixtures(run->sport), this, [this, run](const QList<SportFixture> &fixtures) {
            whenFinished(m_service.eventChannelProgramme(), this,
                         [this, run, fixtures](const QList<SportBroadcast> &broadcasts) {
                             for (const SportBroadcast &b : broadcasts)
                                 run->eventProgramme.append(entryOf(b));
                             run->plan = SportSchedule::plan(
                                 fixtures, run->liveChannels,
                                 [this](const SportFixture &f) {
                                     return m_profile.isLeagueSelected(f.country, f.league, f.edition);
                                 },
                                 m_clock.nowMs());
                             loadGroup(run, 0);
                         });
        });
    });
    return run->promise->future();
}

void SportScheduleBuilder::loadGroup(const std::shared_ptr<Run> &run, int from)
{
    const int total = int(run->plan.toCheck.size());
    // Cancellation is checked only between groups. A cancelled build still composes listings from
    // the guides loaded so far, and an empty check list finishes at once.
    if (from >= total || (run->cancelled && run->cancelled()))
        return finish(run);
    const int to = std::min(from + SportSchedule::kGroupSize, total);
    // The guides of a group are requested together, and the counter lets only the last arrival
    // report progress and start the next group. With a group size of 3 and 7 channels, the groups
    // are 0–2, 3–5 and 6.
    auto waiting = std::make_shared<int>(to - from);
    for (int i = from; i < to; ++i) {
        const int streamId = run->plan.toCheck.at(i).id;
        whenFinished(m_guides.programmesFor(streamId), this,
                     [this, run, waiting, streamId, to, total](const QList<Programme> &programmes) {
                         QList<EventProgrammeEntry> entries;
                         entries.reserve(programmes.size());
                         for (const Programme &p : programmes)
                             entries.append(entryOf(p));
                         run->guides.insert(streamId, std::move(entries));
                         if (--*waiting > 0)
                             return;
                         if (run->progress)
                             run->progress(std::min(to, total), total);
                         loadGroup(run, to);
                     });
    }
}

void SportScheduleBuilder::finish(const std::shared_ptr<Run> &run)
{
    // The clubs are read from the profile at the end of the build, so changes made during the
    // loading count.
    const QList<FixtureListing> listings = SportSchedule::compose(run->plan, run->eventProgramme, run->guides,
                                                                  m_profile.sportsPrefs().clubs, m_clock.nowMs());
    appendLog(QStringLiteral("SPORTPARTIEN %1: %2 Partien, %3 Sender geprueft, %4s")
                  .arg(enumName(run->sport))
                  .arg(listings.size())
                  .arg(run->plan.toCheck.size())
                  .arg(run->stopwatch.elapsed() / 1000));
    fulfil(run->promise, listings);
}

void SportScheduleBuilder::rememberEventChannel(const FixtureListing &listing, int streamId)
{
    // Held only in memory; a later choice for the same fixture key replaces the earlier one.
    m_rememberedEventChannels.insert(fixtureKey(listing), streamId);
}

std::optional<int> SportScheduleBuilder::rememberedEventChannel(const FixtureListing &listing) const
{
    const auto it = m_rememberedEventChannels.constFind(fixtureKey(listing));
    if (it == m_rememberedEventChannels.constEnd())
        return std::nullopt;
    return *it;
}
