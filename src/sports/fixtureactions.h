#pragma once
// The action of a listing of the sports schedule (OK or a tap): the channel is chosen (asked
// when there is more than one, or the event info channel is offered), a running fixture
// opens in the live player, a later one is offered as a scheduled recording. Within the 30
// minutes before kick-off the event info channel leads to the event-channel question, and the
// event channel chosen there is remembered for the fixture for the rest of the run.
//
// Answers that come back after the page has closed are ignored; the page object itself stays
// until the actions it started have ended (closing only turns isOpen off).

#include "sports/sportschedule.h"

#include <QFuture>
#include <QObject>

#include <optional>

class Clock;

// What the actions use of the sports page: its state and its dialogs.
class FixturePage
{
public:
    virtual ~FixturePage() = default;
    virtual bool isOpen() const = 0;
    virtual QList<Channel> liveChannels() const = 0;
    // The channel choice (the listing's channels, then the info channel when given).
    virtual QFuture<std::optional<Channel>> askChannel(const QList<Channel> &channels,
                                                       const std::optional<Channel> &infoChannel) = 0;
    // Which event channel shows the fixture; none for "None" or no answer.
    virtual QFuture<std::optional<Channel>> askEventChannel(const QList<Channel> &eventChannels) = 0;
    // The recording offer; true for "Schedule recording".
    virtual QFuture<bool> offerRecording(const FixtureListing &listing, const Channel &channel) = 0;
    virtual void showMessage(const QString &text, int durationMs) = 0;
    virtual void rebuild() = 0;
};

// The full-screen live player with only the channel, its variants looked up in `variantList`;
// the future ends when the player is closed.
class FixturePlayer
{
public:
    virtual ~FixturePlayer() = default;
    virtual QFuture<void> openLive(const Channel &channel, const QList<Channel> &variantList) = 0;
};

// A scheduled recording of the channel for the fixture's window.
class FixtureRecorder
{
public:
    virtual ~FixtureRecorder() = default;
    virtual QFuture<void> schedule(const QString &channelName, qint64 startMs, qint64 endMs, int streamId,
                                   const QString &streamUrl, const QString &title) = 0;
};

class FixtureActions : public QObject
{
    Q_OBJECT
public:
    static constexpr int kScheduledMessageMs = 4000;

    FixtureActions(SportScheduleBuilder &schedule, FixturePlayer &player, FixtureRecorder &recorder, Clock &clock,
                   QObject *parent = nullptr);

    // The listing's action; the future ends when everything it started has ended.
    QFuture<void> pick(FixturePage &page, const FixtureListing &listing);
    QFuture<void> open(FixturePage &page, const Channel &channel);
    QFuture<void> offerRecording(FixturePage &page, const FixtureListing &listing, const Channel &channel);

private:
    void watchOrRecord(FixturePage &page, const FixtureListing &listing, const Channel &choice, bool live,
                       const std::shared_ptr<QPromise<void>> &done);

    SportScheduleBuilder &m_schedule;
    FixturePlayer &m_player;
    FixtureRecorder &m_recorder;
    Clock &m_clock;
};
