/*
 * Carries out the action of a sports listing as a chain of futures. pick collects the listing's
 * channels and the event info channel, asks the page when there is a choice, and then hands over
 * to open for a running fixture or offerRecording for a later one. Every public call returns the
 * future of one shared promise, which is finished once, either at the last step or as soon as an
 * answer is missing or the page has closed.
 */
#include "sports/fixtureactions.h"

#include "core/clock.h"
#include "core/futures.h"
#include "l10n/l.h"

FixtureActions::FixtureActions(SportScheduleBuilder &schedule, FixturePlayer &player, FixtureRecorder &recorder,
                               Clock &clock, QObject *parent)
    : QObject(parent), m_schedule(schedule), m_player(player), m_recorder(recorder), m_clock(clock)
{
}

QFuture<void> FixtureActions::open(FixturePage &page, const Channel &channel)
{
    auto done = startedPromise<void>();
    // The page is rebuilt after the player closes, so the listing's state is shown again. Nothing
    // is rebuilt if the page closed in the meantime.
    whenFinished(m_player.openLive(channel, page.liveChannels()), this, [&page, done] {
        if (page.isOpen())
            page.rebuild();
        done->finish();
    });
    return done->future();
}

QFuture<void> FixtureActions::offerRecording(FixturePage &page, const FixtureListing &listing, const Channel &channel)
{
    auto done = startedPromise<void>();
    whenFinished(page.offerRecording(listing, channel), this, [this, &page, listing, channel, done](bool yes) {
        // A refusal or a closed page ends the action without scheduling anything.
        if (!yes || !page.isOpen())
            return done->finish();
        whenFinished(m_recorder.schedule(channel.name, listing.startMs, listing.endMs, channel.id, channel.url,
                                         listing.title),
                     this, [&page, listing, done] {
                         // The confirmation is shown for kScheduledMessageMs, with the listing's
                         // start time in clock format.
                         if (page.isOpen())
                             page.showMessage(L::current()->guideRecordingScheduled(
                                                  listing.title, formatClockTime(QDateTime::fromMSecsSinceEpoch(
                                                                     listing.startMs))),
                                              kScheduledMessageMs);
                         done->finish();
                     });
    });
    return done->future();
}

void FixtureActions::watchOrRecord(FixturePage &page, const FixtureListing &listing, const Channel &choice, bool live,
                                   const std::shared_ptr<QPromise<void>> &done)
{
    QFuture<void> step = live ? open(page, choice) : offerRecording(page, listing, choice);
    whenFinished(step, this, [done] { done->finish(); });
}

QFuture<void> FixtureActions::pick(FixturePage &page, const FixtureListing &listing)
{
    const QList<Channel> live = page.liveChannels();
    const qint64 now = m_clock.nowMs();
    // The listing's channels, with the event channel remembered for this fixture put first when
    // the listing lacks it.
    const QList<Channel> channels = fixtureChannels(listing, live, m_schedule.rememberedEventChannel(listing));
    const std::optional<Channel> info = eventInfoChannel(live, listing, now);
    // With no channel and no info channel, no dialog opens and the returned future is already
    // finished.
    if (channels.isEmpty() && !info)
        return readyFuture();
    auto done = startedPromise<void>();
    auto chosen = [this, &page, listing, info, done](const std::optional<Channel> &answer) {
        if (!answer || !page.isOpen())
            return done->finish();
        // Whether the fixture is live is read when the answer arrives, not when pick started. A
        // dialog left open past kick-off therefore opens the player instead of offering a
        // recording.
        const bool isLive = isFixtureLive(listing, m_clock.nowMs());
        // The info channel is recognised by both its id and its name. Any other answer is watched
        // or recorded directly.
        if (!info || answer->id != info->id || answer->name != info->name)
            return watchOrRecord(page, listing, *answer, isLive, done);
        // The info channel: shown first, then which event channel carries the fixture.
        whenFinished(open(page, *info), this, [this, &page, listing, done] {
            if (!page.isOpen())
                return done->finish();
            whenFinished(page.askEventChannel(eventChannels(page.liveChannels())), this,
                         [this, &page, listing, done](const std::optional<Channel> &event) {
                             if (!event || !page.isOpen())
                                 return done->finish();
                             m_schedule.rememberEventChannel(listing, event->id);
                             page.rebuild();
                             // The chosen event channel always opens live, because the info
                             // channel is offered only while the fixture runs or is within 30
                             // minutes of kick-off.
                             watchOrRecord(page, listing, *event, true, done);
                         });
        });
    };
    // A single channel with no info channel is taken without asking.
    if (channels.size() == 1 && !info)
        chosen(channels.first());
    else
        whenFinished(page.askChannel(channels, info), this, chosen);
    return done->future();
}
