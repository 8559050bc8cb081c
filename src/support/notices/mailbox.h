#pragma once
// The change-signal mailbox: a small JSON file per device on the maker's server whose
// counters say where something waits ("f": remote setup, "c": the support chat). The device
// polls it and calls the costlier endpoints only when their counter moved. The stamp "s" only
// makes the polling faster for a minute after it changed while the user chats.
//
// Idle until remote setup hands over an id; from then on exactly one one-shot timer is
// pending. Nothing is stored.

#include "core/clock.h"
#include "core/serverclient.h"

#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

struct MailboxCounters
{
    qint64 f = 0;
    qint64 c = 0;
    bool operator==(const MailboxCounters &) const = default;
};

// The counters of an answer; none when the answer is not a JSON object or a counter is of
// another type than a number (missing and null count as 0).
std::optional<MailboxCounters> readMailboxCounters(const QJsonValue &answer);
// "s" cut to an integer; none when missing or not a number.
std::optional<qint64> readMailboxStamp(const QJsonValue &answer);
// "f", "c" in this order, those that differ.
QStringList changedMailboxKeys(const MailboxCounters &before, const MailboxCounters &after);

class Mailbox : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kIdleIntervalMs = 300'000;
    static constexpr qint64 kChatIntervalMs = 60'000;
    static constexpr qint64 kFastIntervalMs = 15'000;
    static constexpr qint64 kRecentChangeMs = 60'000;
    static constexpr qint64 kChatWindowMs = 15 * 60'000;
    static constexpr qint64 kUserWindowMs = 3 * 60'000;

    // serverBase: bk/{id}.json is resolved against it.
    Mailbox(QUrl serverBase, const ServerClientConfig &server, Clock &clock, QObject *parent = nullptr);
    ~Mailbox() override;

    void setRemoteSetupCallback(std::function<void()> callback) { m_remoteSetup = std::move(callback); }
    void setChatCallback(std::function<void()> callback) { m_chat = std::move(callback); }

    // Adopts a new id of 32 lower-case hex digits; anything else, or the same id, is ignored.
    void setId(const QJsonValue &value);
    std::optional<QString> id() const { return m_id; }

    QFuture<void> check();
    void schedule();
    qint64 interval() const;
    bool recentChange() const;
    bool chatActive() const;
    bool timerPending() const;

    void noteUserActivity();
    void noteChatActivity();

private:
    void tick();
    bool within(const std::optional<qint64> &sinceMs, qint64 windowMs) const;

    QUrl m_serverBase;
    Clock &m_clock;
    std::unique_ptr<ServerClient> m_client;
    std::optional<QString> m_id;
    std::optional<MailboxCounters> m_counters;
    std::optional<qint64> m_stamp;
    std::optional<qint64> m_stampChangedMs;
    std::optional<qint64> m_chatActivityMs;
    std::optional<qint64> m_userActivityMs;
    ClockTimer *m_timer = nullptr;
    std::function<void()> m_remoteSetup;
    std::function<void()> m_chat;
};

// Feeds Mailbox::noteUserActivity from every key and pointer press the application sees;
// it never consumes the event.
class MailboxActivityFilter : public QObject
{
    Q_OBJECT
public:
    explicit MailboxActivityFilter(Mailbox &mailbox, QObject *parent = nullptr)
        : QObject(parent), m_mailbox(mailbox) {}
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Mailbox &m_mailbox;
};
