// The action of a schedule listing: watch a running fixture, offer a later one as a
// recording, the event info channel with the event-channel question, and a closed page.

#include "core/futures.h"
#include "l10n/l.h"
#include "sports/fixtureactions.h"
#include "sportsrig.h"
#include "support/awaitfuture.h"

#include <QtTest>

namespace {

// Checks how FixtureActions::pick handles a listing, using a fake page, player and recorder that
// write each dialog, playback and recording plan as a string, so each case compares plain string
// lists. ActionsRig gives a SportScheduleBuilder, whose guide source has no programmes, to
// FixtureActions together with the same clock. Listings built relative to clock.nowMs() therefore
// fall into the running, soon or later windows that pick tells apart. The page's answers are set
// before pick runs. closeWhileAsking makes isOpen turn false in the middle of a dialog, to check
// that pick stops once the page has closed.
constexpr qint64 kMin = 60LL * 1000;

Channel channel(int id, const QString &name)
{
    Channel c;
    c.id = id;
    c.name = name;
    c.url = QStringLiteral("http://p/live/%1.ts").arg(id);
    return c;
}

class TestPage : public FixturePage
{
public:
    bool open = true;
    // The third entry is the event info channel, and ids 2 and 4 are event channels. The expected
    // "of N" strings equal the size of this list (3 after one removal, otherwise 4).
    QList<Channel> live = {channel(1, "Sky Sport 1"), channel(2, "DAZN Event 5"), channel(3, "DAZN Event Info"),
                           channel(4, "DAZN Event 2")};
    // An unset answer stands for a dismissed dialog, and pick is expected to stop there.
    std::optional<Channel> channelAnswer;
    std::optional<Channel> eventAnswer;
    bool recordAnswer = true;
    // Setting this closes the page during askChannel or offerRecording while the answer is still
    // delivered, so only pick's own isOpen check can prevent the follow-up step.
    bool closeWhileAsking = false;
    QStringList asked; // the dialogs in order
    QList<QPair<QString, int>> messages;
    int rebuilds = 0;

    bool isOpen() const override { return open; }
    QList<Channel> liveChannels() const override { return live; }
    QFuture<std::optional<Channel>> askChannel(const QList<Channel> &channels,
                                               const std::optional<Channel> &info) override
    {
        QStringList names;
        for (const Channel &c : channels)
            names << c.name;
        // With an empty channel list and an info channel the record is "channel:  + DAZN Event
        // Info", with two spaces, which is the exact text eventInfoChannel expects.
        asked << QStringLiteral("channel: ") + names.join(QLatin1Char(',')) + (info ? QStringLiteral(" + ") + info->name : QString());
        if (closeWhileAsking)
            open = false;
        return readyFuture(channelAnswer);
    }
    QFuture<std::optional<Channel>> askEventChannel(const QList<Channel> &events) override
    {
        QStringList names;
        for (const Channel &c : events)
            names << c.name;
        asked << QStringLiteral("event: ") + names.join(QLatin1Char(','));
        return readyFuture(eventAnswer);
    }
    QFuture<bool> offerRecording(const FixtureListing &, const Channel &c) override
    {
        asked << QStringLiteral("record: ") + c.name;
        if (closeWhileAsking)
            open = false;
        return readyFuture(recordAnswer);
    }
    void showMessage(const QString &text, int ms) override { messages << qMakePair(text, ms); }
    void rebuild() override { ++rebuilds; }
};

class TestPlayer : public FixturePlayer
{
public:
    QStringList opened;
    QFuture<void> openLive(const Channel &c, const QList<Channel> &variants) override
    {
        // The string records the chosen channel and the size of the variant list passed with it.
        opened << c.name + QStringLiteral(" of %1").arg(variants.size());
        return readyFuture();
    }
};

class TestRecorder : public FixtureRecorder
{
public:
    QStringList plans;
    QFuture<void> schedule(const QString &name, qint64 start, qint64 end, int id, const QString &url,
                           const QString &title) override
    {
        // The fields are joined with '|' in argument order. url and title go through one
        // two-argument arg call, so a '%' inside the URL is not taken as a placeholder.
        plans << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(name).arg(start).arg(end).arg(id).arg(url, title);
        return readyFuture();
    }
};

struct ActionsRig : FeedRig
{
    // No guide ever answers with a programme, so the builder serves here only as the store of
    // remembered event channels.
    struct NoGuides : ProgrammeGuides
    {
        QFuture<QList<Programme>> programmesFor(int) override { return readyFuture(QList<Programme>()); }
    } guides;
    SportScheduleBuilder schedule{*service, profile, guides, clock};
    TestPlayer player;
    TestRecorder recorder;
    // Members are initialised in declaration order, and actions holds references to schedule,
    // player, recorder and clock, so those must stay declared above it.
    FixtureActions actions{schedule, player, recorder, clock};
    TestPage page;

    // A listing starting `minutes` from now with these channels.
    FixtureListing listing(qint64 minutes, const QList<Channel> &channels)
    {
        FixtureListing l;
        l.title = QStringLiteral("Bayern - Dortmund");
        // A negative value puts the start in the past: -10 starts 10 minutes ago and ends 110
        // minutes from now, so the listing is running.
        l.startMs = clock.nowMs() + minutes * kMin;
        l.endMs = l.startMs + 120 * kMin;
        l.channels = channels;
        return l;
    }
};

} // namespace

class TestFixtureActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TestCa::primary().isValid()); }

    void runningOpensAtOnce()
    {
        ActionsRig rig;
        // Removing index 2 drops the event info channel. With one fixture channel and no info
        // channel there is nothing to choose, so pick opens at once.
        rig.page.live.removeAt(2); // no event info channel on this line
        awaitFuture(rig.actions.pick(rig.page, rig.listing(-10, {channel(1, "Sky Sport 1")})));
        QVERIFY(rig.page.asked.isEmpty());
        QCOMPARE(rig.player.opened, QStringList{"Sky Sport 1 of 3"});
        // pick rebuilds the page once after it opens the channel.
        QCOMPARE(rig.page.rebuilds, 1);
    }

    void laterOffersRecording()
    {
        ActionsRig rig;
        // Two hours ahead is outside the 30-minute info window, so the only dialog is the
        // recording offer.
        const FixtureListing later = rig.listing(120, {channel(1, "Sky Sport 1")});
        awaitFuture(rig.actions.pick(rig.page, later));
        QCOMPARE(rig.page.asked, QStringList{"record: Sky Sport 1"});
        QVERIFY(rig.player.opened.isEmpty());
        QCOMPARE(rig.recorder.plans, QStringList{QStringLiteral("Sky Sport 1|%1|%2|1|http://p/live/1.ts|Bayern - Dortmund")
                                                     .arg(later.startMs)
                                                     .arg(later.endMs)});
        // The confirmation shows the start formatted by formatClockTime and stays for 4000 ms.
        const QString at = formatClockTime(QDateTime::fromMSecsSinceEpoch(later.startMs));
        QCOMPARE(rig.page.messages,
                 (QList<QPair<QString, int>>{{L::current()->guideRecordingScheduled(later.title, at), 4000}}));

        // A declined offer schedules nothing, so the count stays at the first plan.
        rig.page.recordAnswer = false;
        awaitFuture(rig.actions.pick(rig.page, later));
        QCOMPARE(rig.recorder.plans.size(), 1);
        // The page closed while the offer was open: nothing is scheduled.
        rig.page.recordAnswer = true;
        // The page closes inside offerRecording, so even an accepted offer adds no plan and no
        // message.
        rig.page.closeWhileAsking = true;
        awaitFuture(rig.actions.pick(rig.page, later));
        QCOMPARE(rig.recorder.plans.size(), 1);
        QCOMPARE(rig.page.messages.size(), 1);
    }

    // Within 30 minutes of kick-off the info channel is offered; after it the event channel
    // chosen is opened and offered first for the fixture from then on.
    void eventInfoChannel()
    {
        ActionsRig rig;
        // Twenty minutes ahead is inside the 30-minute window. With no fixture channels, only the
        // info channel is offered.
        const FixtureListing soon = rig.listing(20, {});
        rig.page.channelAnswer = channel(3, "DAZN Event Info");
        rig.page.eventAnswer = channel(4, "DAZN Event 2");
        awaitFuture(rig.actions.pick(rig.page, soon));
        // The event channels are listed by their number, "Event 2" before "Event 5", not in the
        // page's live order.
        QCOMPARE(rig.page.asked, (QStringList{"channel:  + DAZN Event Info", "event: DAZN Event 2,DAZN Event 5"}));
        QCOMPARE(rig.player.opened, (QStringList{"DAZN Event Info of 4", "DAZN Event 2 of 4"}));
        // The choice is remembered per fixture, and the helpers test shows the key is title plus
        // start.
        QCOMPARE(rig.schedule.rememberedEventChannel(soon), std::optional<int>(4));

        rig.page.asked.clear();
        // On the second pick the remembered channel 4 leads the choices. The fixture has not
        // started, so choosing it leads to the recording offer rather than playback.
        rig.page.channelAnswer = channel(4, "DAZN Event 2");
        awaitFuture(rig.actions.pick(rig.page, soon));
        // Not yet started: the remembered channel, chosen directly, goes to the recording offer.
        QCOMPARE(rig.page.asked, (QStringList{"channel: DAZN Event 2 + DAZN Event Info", "record: DAZN Event 2"}));
        QCOMPARE(rig.recorder.plans.size(), 1);

        // No event channel chosen: nothing more happens after the info channel.
        rig.page.asked.clear();
        rig.player.opened.clear();
        rig.page.channelAnswer = channel(3, "DAZN Event Info");
        // With the event dialog dismissed, only the info channel has been opened.
        rig.page.eventAnswer.reset();
        awaitFuture(rig.actions.pick(rig.page, soon));
        QCOMPARE(rig.player.opened, QStringList{"DAZN Event Info of 4"});
    }

    void nothingToPick()
    {
        ActionsRig rig;
        // Thirty-one minutes ahead is outside the info window and the listing has no channels, so
        // nothing is asked or opened.
        awaitFuture(rig.actions.pick(rig.page, rig.listing(31, {})));
        QVERIFY(rig.page.asked.isEmpty());
        QVERIFY(rig.player.opened.isEmpty());

        // Several channels: asked (with the info channel while it runs); no answer ends it.
        awaitFuture(rig.actions.pick(rig.page, rig.listing(-5, {channel(1, "Sky Sport 1"), channel(5, "RTL")})));
        // A running fixture with two channels gets a choice plus the info channel. channelAnswer
        // is unset, so nothing opens.
        QCOMPARE(rig.page.asked, QStringList{"channel: Sky Sport 1,RTL + DAZN Event Info"});
        QVERIFY(rig.player.opened.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFixtureActions)
#include "tst_fixtureactions.moc"
