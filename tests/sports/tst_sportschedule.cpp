// The sports schedule: which fixtures are listed and in what order, which channels confirm
// them, the limits on guide traffic, and the helpers behind the listing's actions.

#include "core/futures.h"
#include "sports/sportschedule.h"
#include "sportsrig.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"

#include <QtTest>

namespace {

// Checks SportScheduleBuilder::build and the free schedule helpers. ScheduleRig writes the feed
// files the builder reads into the rig's files, keeps guide programmes in MemoryGuides and records
// every progress callback. Each case adds fixtures relative to one fixed now, builds, and compares
// titles, channel names, guide requests and log lines. Fixtures are stored as raw JSON text, and
// fussball.json is written only inside build, so every fixture added before the call lands in one
// file. kMin is one minute in milliseconds.
constexpr qint64 kMin = 60LL * 1000;

// Guides held in memory, answered at once; records what was asked.
class MemoryGuides : public ProgrammeGuides
{
public:
    // Guides are keyed by stream id. An unknown id answers an empty list through QHash::value's
    // default.
    QHash<int, QList<Programme>> guides;
    // Requests are kept in order so tests can check which guides were loaded and how many.
    QList<int> asked;
    QFuture<QList<Programme>> programmesFor(int streamId) override
    {
        asked << streamId;
        return readyFuture(guides.value(streamId));
    }
};

Channel channel(int id, const QString &name)
{
    Channel c;
    c.id = id;
    c.name = name;
    return c;
}

struct ScheduleRig : FeedRig
{
    MemoryGuides guides;
    SportScheduleBuilder builder{*service, profile, guides, clock};
    // now is read once, so fixture starts and guide programme times share one base.
    qint64 now = clock.nowMs();
    QList<QByteArray> fixtures;
    QList<QPair<int, int>> progress;

    ScheduleRig()
    {
        // The catalogue and the event programme start empty. eventProgramme overwrites dazn.json
        // with its own programme.
        files->put("filter.json", R"({"sportarten":{}})");
        files->put("dazn.json", R"({"sendungen":[]})");
    }
    // A fixture starting `minutes` from now.
    void fixture(const QString &home, const QString &away, qint64 minutes, const QStringList &channels,
                 const QString &extra = QString())
    {
        // The feed takes seconds: 60 minutes gives (now + 3,600,000) / 1000, with integer division
        // dropping any milliseconds.
        const qint64 start = (now + minutes * kMin) / 1000;
        // extra is pasted in raw after the sender array, so it must begin with a comma. The
        // channels are joined with "," inside quotes, and an empty list yields one empty string.
        fixtures << QStringLiteral(R"({"sport":"fussball","titel":"%1 - %2","heim":"%1","gast":"%2","start":%3,)"
                                   R"("land":"Deutschland","liga":"Bundesliga","sender":["%4"]%5})")
                        .arg(home, away)
                        .arg(start)
                        .arg(channels.join(QStringLiteral("\",\"")), extra)
                        .toUtf8();
    }
    // The channel shows the match from kick-off.
    void shows(int streamId, const QString &title, qint64 minutes)
    {
        // Each programme runs two hours from the given minute, with no fourth field.
        guides.guides[streamId].append({title, now + minutes * kMin, now + (minutes + 120) * kMin, std::nullopt});
    }
    QList<FixtureListing> build(const QList<Channel> &channels, std::function<bool()> cancel = {})
    {
        files->put("fussball.json", "{\"ereignisse\":[" + fixtures.join(',') + "]}");
        // Each progress report is appended as a (done, total) pair.
        return awaitFuture(builder.build(Sport::football, channels, std::move(cancel),
                                         [this](int done, int total) { progress << qMakePair(done, total); }));
    }
};

QStringList titles(const QList<FixtureListing> &listings)
{
    QStringList out;
    for (const FixtureListing &l : listings)
        out << l.title;
    return out;
}

QStringList names(const QList<Channel> &channels)
{
    QStringList out;
    for (const Channel &c : channels)
        out << c.name;
    return out;
}

} // namespace

class TestSportSchedule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestCa::primary().isValid()); }

    // Ended fixtures go, live ones lead, favourites next, then by start and tier; the 8-day
    // edge is inclusive; the profile's selection (with editions) decides.
    void whichAndInWhatOrder()
    {
        ScheduleRig rig;
        rig.profile.prefs.clubs = {QStringLiteral("Bayern")};
        rig.profile.prefs.leagues = {{"Deutschland", {"Bundesliga"}}, {"Europa", {}}};
        // With the two-hour default length, a start 121 minutes ago ended a minute ago, so this
        // fixture is dropped.
        rig.fixture("Ended", "Before", -121, {"x"});
        // The two fixtures share a start time, and the tier ("stufe") decides their order: tier 1
        // comes before tier 2.
        rig.fixture("Mainz", "Köln", 60, {"x"}, R"(,"stufe":2)");
        rig.fixture("Union", "Bochum", 60, {"x"}, R"(,"stufe":1)");
        rig.fixture("Bayern", "Hoffenheim", 300, {"x"});
        rig.fixture("Hertha", "Schalke", -30, {"x"});
        // Exactly eight days ahead is kept, while one minute later (the next line) is dropped.
        rig.fixture("Edge", "Eight", 8 * 24 * 60, {"x"});
        rig.fixture("Past", "Edge", 8 * 24 * 60 + 1, {"x"});
        // This league is not in the profile's selection for the country, so the fixture is left
        // out.
        rig.fixture("Other", "League", 90, {"x"}, R"(,"liga":"2. Bundesliga")");
        // A country and league outside the selection is kept through the selected "Europa"
        // edition, whose league list is empty.
        rig.fixture("Real", "Milan", 120, {"x"}, R"(,"land":"Spanien","liga":"Champions","austragung":"Europa")");
        const QList<FixtureListing> listings = rig.build({});
        // The fixture that started 30 minutes ago leads, the favourite club's fixture is next, and
        // the rest follow by start and then by tier.
        QCOMPARE(titles(listings), (QStringList{"Hertha - Schalke", "Bayern - Hoffenheim", "Union - Bochum",
                                                "Mainz - Köln", "Real - Milan", "Edge - Eight"}));
        QVERIFY(listings.at(1).favouriteClub);
        QVERIFY(!listings.at(0).favouriteClub);
        QCOMPARE(listings.at(0).endMs - listings.at(0).startMs, 7200LL * 1000);
        QCOMPARE(listings.at(4).country, QStringLiteral("Spanien"));
        // No channels were passed, so no guide is loaded and progress is never reported.
        QVERIFY(rig.progress.isEmpty());
        const QStringList log = logTexts().filter(QStringLiteral("SPORTPARTIEN"));
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith(QStringLiteral("SPORTPARTIEN fussball: 6 Partien, 0 Sender geprueft, ")));
        QVERIFY(log.first().endsWith(QLatin1Char('s')));
    }

    // A channel is listed when its guide confirms the match; quality copies appear once; a
    // candidate whose guide was not loaded is not listed.
    void confirmedChannels()
    {
        ScheduleRig rig;
        const QList<Channel> channels = {channel(1, "Sky Sport Bundesliga HD"), channel(2, "Sky Sport Bundesliga 4K"),
                                         channel(3, "Sky Sport News"), channel(4, "DAZN 1"), channel(5, "DAZN 2")};
        // The lower-case sender name is matched against channel names. Guides 1 to 3 are asked for
        // this near fixture. Channel 5 is only a candidate for the fixture 40 hours ahead, and its
        // guide is not loaded.
        rig.fixture("Bayern", "Dortmund", 10, {"sky sport"});
        rig.fixture("Mainz", "Köln", 40 * 60, {"dazn 2"});
        rig.fixture("Freiburg", "Schalke", 40 * 60 + 30, {"sky sport bundesliga"});
        rig.shows(1, "Bayern - Dortmund", 0);
        rig.shows(2, "Live: Bayern gegen Dortmund", -5);
        rig.shows(3, "Bundesliga Konferenz", 0);
        rig.shows(5, "Mainz - Köln", 40 * 60);
        rig.shows(1, "Freiburg - Schalke", 40 * 60 + 30);
        const QList<FixtureListing> listings = rig.build(channels);
        QCOMPARE(rig.guides.asked, (QList<int>{1, 2, 3}));
        // The three guides fit in one group, so there is a single report.
        QCOMPARE(rig.progress, (QList<QPair<int, int>>{{3, 3}}));
        // The HD and 4K copies both show the match but appear once. Channel 3's guide shows
        // another programme, so it is not listed.
        QCOMPARE(names(listings.at(0).channels), QStringList{"Sky Sport Bundesliga HD"});
        QVERIFY(listings.at(1).channels.isEmpty()); // its channel's guide was not loaded
        // Further ahead, a guide loaded for a nearer fixture still counts.
        QCOMPARE(names(listings.at(2).channels), QStringList{"Sky Sport Bundesliga HD"});
    }

    // At most 40 channels, in groups of 4 with the cancel check before each group.
    void guideLimits()
    {
        ScheduleRig rig;
        QList<Channel> channels;
        for (int i = 1; i <= 45; ++i)
            channels << channel(i, QStringLiteral("Kanal %1").arg(i));
        // Forty-five candidate channels are capped at 40 guides, fetched in groups of 4, which
        // makes ten progress reports.
        rig.fixture("Bayern", "Dortmund", 10, {"kanal"});
        // Channel 41 shows the match, but its guide is beyond the cap and never loaded, so only
        // channel 40 is listed.
        rig.shows(41, "Bayern - Dortmund", 0);
        rig.shows(40, "Bayern - Dortmund", 0);
        // Called for its side effect, so the log filter below sees this build's line.
        logTexts();
        QList<FixtureListing> listings = rig.build(channels);
        QCOMPARE(rig.guides.asked.size(), 40);
        QCOMPARE(rig.progress.size(), 10);
        QCOMPARE(rig.progress.last(), qMakePair(40, 40));
        QCOMPARE(names(listings.first().channels), QStringList{"Kanal 40"});
        QVERIFY(logTexts().filter(QStringLiteral("SPORTPARTIEN")).first().contains(QStringLiteral("40 Sender geprueft")));

        ScheduleRig closing;
        closing.fixture("Bayern", "Dortmund", 10, {"kanal"});
        int groups = 0;
        // The cancel check is false for its first two calls and true on the third. Two groups of 4
        // run (8 guides), and the total stays at the capped 40.
        closing.build(channels, [&] { return groups++ >= 2; });
        QCOMPARE(closing.guides.asked.size(), 8);
        QCOMPARE(closing.progress, (QList<QPair<int, int>>{{4, 40}, {8, 40}}));
    }

    void eventProgramme()
    {
        ScheduleRig rig;
        const qint64 start = (rig.now + 10 * kMin) / 1000;
        // The event programme entry has the same title and times as the first fixture, which marks
        // only that fixture as on event channels.
        rig.files->put("dazn.json", QStringLiteral(R"({"sendungen":[{"titel":"Bayern - Dortmund","start":%1,"ende":%2,)"
                                                   R"("wettbewerb":"Bundesliga","sport":"Fussball"}]})")
                                        .arg(start)
                                        .arg(start + 7200)
                                        .toUtf8());
        rig.fixture("Bayern", "Dortmund", 10, {});
        rig.fixture("Mainz", "Köln", 10, {});
        const QList<FixtureListing> listings = rig.build({});
        QVERIFY(listings.at(0).onEventChannels);
        QVERIFY(!listings.at(1).onEventChannels);
    }

    void helpers()
    {
        const QList<Channel> live = {channel(1, "DAZN Event 12 HD"), channel(2, "DE: DAZN EVENT 3"),
                                     channel(3, "DAZN Event 12 FHD"), channel(4, "DAZN Event Info"),
                                     channel(5, "DAZN Event"), channel(6, "DAZN 1")};
        // Only numbered or plain "Event" names count, matched without regard to case. The FHD copy
        // of Event 12 is dropped for its HD copy, and the Info and plain numbered channels are
        // excluded. The order is number 3, then 12, then the one without a number.
        QCOMPARE(names(eventChannels(live)), (QStringList{"DE: DAZN EVENT 3", "DAZN Event 12 HD", "DAZN Event"}));

        FixtureListing l;
        l.title = QStringLiteral("A - B");
        const qint64 now = 1772366400000LL;
        l.startMs = now + 31 * kMin;
        l.endMs = l.startMs + 120 * kMin;
        // Thirty-one minutes before kick-off there is no info channel and the fixture is not
        // running. At 30 minutes both hold, yet isFixtureLive stays false.
        QVERIFY(!eventInfoChannel(live, l, now));
        QVERIFY(!isFixtureRunning(l, now));
        l.startMs = now + 30 * kMin;
        QCOMPARE(eventInfoChannel(live, l, now)->id, 4);
        QVERIFY(isFixtureRunning(l, now));
        QVERIFY(!isFixtureLive(l, now));
        // The key is the title and startMs joined with '|'.
        QCOMPARE(fixtureKey(l), QStringLiteral("A - B|%1").arg(now + 30 * kMin));

        l.channels = {channel(6, "DAZN 1")};
        // Without a remembered id the listing's own channels are returned. Id 2 puts that event
        // channel first. Id 6 is already listed and is not repeated, and the unknown id 99 is
        // ignored.
        QCOMPARE(names(fixtureChannels(l, live, std::nullopt)), QStringList{"DAZN 1"});
        QCOMPARE(names(fixtureChannels(l, live, 2)), (QStringList{"DE: DAZN EVENT 3", "DAZN 1"}));
        QCOMPARE(names(fixtureChannels(l, live, 6)), QStringList{"DAZN 1"});
        QCOMPARE(names(fixtureChannels(l, live, 99)), QStringList{"DAZN 1"});

        FixtureListing a, b, c, d;
        a.country = QStringLiteral("Spanien");
        b.country = QStringLiteral("Italien");
        c.country = QStringLiteral("Italien");
        // No listings give no result. d has an empty country and is not counted.
        QVERIFY(!countsByCountry(std::nullopt));
        QCOMPARE(*countsByCountry(QList<FixtureListing>{a, b, c, d}),
                 (QList<QPair<QString, int>>{{"Italien", 2}, {"Spanien", 1}}));
    }

    void rememberedEventChannels()
    {
        FeedRig feed;
        MemoryGuides guides;
        SportScheduleBuilder builder(*feed.service, feed.profile, guides, feed.clock);
        FixtureListing l;
        l.title = QStringLiteral("A - B");
        l.startMs = 5;
        // The memory is keyed on title and start, so moving the start by 1 ms no longer finds
        // channel 7.
        QVERIFY(!builder.rememberedEventChannel(l));
        builder.rememberEventChannel(l, 7);
        QCOMPARE(builder.rememberedEventChannel(l), std::optional<int>(7));
        l.startMs = 6;
        QVERIFY(!builder.rememberedEventChannel(l));
    }
};

QTEST_GUILESS_MAIN(TestSportSchedule)
#include "tst_sportschedule.moc"
