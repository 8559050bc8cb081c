#pragma once
// The sports schedule: per sport the fixtures of the next eight days that fit the active
// profile's selection, each with the channels of the user's own list whose programme guide
// confirms the match, and the helpers behind the schedule's actions (the channels of a
// listing, the provider's event channels and their info channel).
//
// Guide traffic stays bounded: only fixtures starting within 36 hours bring channels to
// check, at most 40 channels per build, loaded 4 at a time with a cancel check between groups.

#include "live/programme.h"
#include "sources/providers/catalogue.h"
#include "sports/clubnames.h"
#include "sports/sportsfeed.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>

#include <functional>
#include <optional>

class Clock;
class SportsProfile;
class SportsService;

// A channel's programme guide, by stream id; an empty list when it has none or fails.
class ProgrammeGuides
{
public:
    virtual ~ProgrammeGuides() = default;
    virtual QFuture<QList<Programme>> programmesFor(int streamId) = 0;
};

struct FixtureListing
{
    Sport sport = Sport::football;
    QString title;
    std::optional<QString> home;
    std::optional<QString> away;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString league;
    QString country;
    int tier = 9;
    bool favouriteClub = false;
    QList<Channel> channels; // confirmed by their guide, quality copies once
    bool allDay = false;
    bool onEventChannels = false;
    std::optional<LiveMatch> liveMatch; // filled by the sports page from the live list
};

// "{title}|{start in ms}"
QString fixtureKey(const FixtureListing &listing);
// start <= now < end
bool isFixtureLive(const FixtureListing &listing, qint64 nowMs);
// start - 30 min <= now < end
bool isFixtureRunning(const FixtureListing &listing, qint64 nowMs);

EventProgrammeEntry entryOf(const SportBroadcast &broadcast);
EventProgrammeEntry entryOf(const Programme &programme);

// The first channel of each quality-variant group, in order.
QList<Channel> dedupeQualityVariants(const QList<Channel> &channels);
// The provider's event channels ("dazn" and "event", not "info"), quality copies once, by
// the last number in the name (names without one last).
QList<Channel> eventChannels(const QList<Channel> &liveChannels);
// The event info channel, offered only while the fixture runs or starts within 30 minutes.
std::optional<Channel> eventInfoChannel(const QList<Channel> &liveChannels, const FixtureListing &listing,
                                        qint64 nowMs);
// The listing's channels; a remembered event channel for the fixture goes in front.
QList<Channel> fixtureChannels(const FixtureListing &listing, const QList<Channel> &liveChannels,
                               std::optional<int> rememberedStreamId);
// Listings per country (empty countries skipped), largest count first; none for no listings.
std::optional<QList<QPair<QString, int>>> countsByCountry(const std::optional<QList<FixtureListing>> &listings);

// What a build decides before any guide is read.
struct SchedulePlan
{
    QList<SportFixture> fixtures;          // kept, by start
    QList<QList<Channel>> candidates;      // per kept fixture
    QList<Channel> toCheck;                // at most kMaxChecked, each once
};

namespace SportSchedule {
inline constexpr qint64 kAheadMs = 691200LL * 1000;        // 8 days
inline constexpr qint64 kCheckAheadMs = 36LL * 3600 * 1000; // fixtures that bring channels to check
inline constexpr int kMaxChecked = 40;
inline constexpr int kGroupSize = 4;

SchedulePlan plan(const QList<SportFixture> &fixtures, const QList<Channel> &liveChannels,
                  const std::function<bool(const SportFixture &)> &isSelected, qint64 nowMs);
// The listings from the plan, the event programme and the loaded guides (by stream id).
QList<FixtureListing> compose(const SchedulePlan &plan, const QList<EventProgrammeEntry> &eventProgramme,
                              const QHash<int, QList<EventProgrammeEntry>> &guides, const QStringList &clubs,
                              qint64 nowMs);
} // namespace SportSchedule

class SportScheduleBuilder : public QObject
{
    Q_OBJECT
public:
    using CancelCheck = std::function<bool()>;
    using Progress = std::function<void(int done, int total)>;

    SportScheduleBuilder(SportsService &service, SportsProfile &profile, ProgrammeGuides &guides, Clock &clock,
                         QObject *parent = nullptr);

    QFuture<QList<FixtureListing>> build(Sport sport, const QList<Channel> &liveChannels, CancelCheck cancelled,
                                         Progress progress);

    // The event channel chosen for a fixture, for the rest of the run.
    void rememberEventChannel(const FixtureListing &listing, int streamId);
    std::optional<int> rememberedEventChannel(const FixtureListing &listing) const;

private:
    struct Run;
    void loadGroup(const std::shared_ptr<Run> &run, int from);
    void finish(const std::shared_ptr<Run> &run);

    SportsService &m_service;
    SportsProfile &m_profile;
    ProgrammeGuides &m_guides;
    Clock &m_clock;
    QHash<QString, int> m_rememberedEventChannels;
};
