#include "support/notices/mailbox.h"

#include "core/futures.h"
#include "core/log.h"

#include <QEvent>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// A number cut towards zero; none for any other type.
std::optional<qint64> integerOf(const QJsonValue &v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return qint64(std::trunc(v.toDouble()));
}

} // namespace

std::optional<MailboxCounters> readMailboxCounters(const QJsonValue &answer)
{
    if (!answer.isObject())
        return std::nullopt;
    const QJsonObject o = answer.toObject();
    MailboxCounters counters;
    for (const auto &[key, slot] : {std::pair{"f", &counters.f}, std::pair{"c", &counters.c}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        const auto n = integerOf(v);
        if (!n)
            return std::nullopt;
        *slot = *n;
    }
    return counters;
}

std::optional<qint64> readMailboxStamp(const QJsonValue &answer)
{
    return integerOf(answer.toObject().value(QLatin1String("s")));
}

QStringList changedMailboxKeys(const MailboxCounters &before, const MailboxCounters &after)
{
    QStringList keys;
    if (before.f != after.f)
        keys << QStringLiteral("f");
    if (before.c != after.c)
        keys << QStringLiteral("c");
    return keys;
}

Mailbox::Mailbox(QUrl serverBase, const ServerClientConfig &server, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_serverBase(std::move(serverBase))
    , m_clock(clock)
    , m_client(std::make_unique<ServerClient>(ServerTimeouts::kDefault, ServerTimeouts::kDefault, server, &clock))
{
}

Mailbox::~Mailbox() = default;

void Mailbox::setId(const QJsonValue &value)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    if (!value.isString())
        return;
    const QString id = value.toString();
    if (!form.match(id).hasMatch() || id == m_id)
        return;
    m_id = id;
    m_counters.reset();
    m_stamp.reset();
    if (m_timer)
        m_timer->stop();
    whenFinished(check(), this, [this] { schedule(); });
}

QFuture<void> Mailbox::check()
{
    if (!m_id)
        return readyFuture();
    const QString id = *m_id;
    const QUrl url = m_serverBase.resolved(QUrl(QStringLiteral("bk/%1.json").arg(id)));
    auto promise = startedPromise<void>();
    whenFinished(m_client->get(url), this, [this, promise, id](const HttpResponse &r) {
        // An answer for an id that was replaced meanwhile says nothing about the new one.
        if (r.ok() && m_id == id) {
            if (const auto counters = readMailboxCounters(r.json)) {
                const auto stamp = readMailboxStamp(r.json);
                if (stamp && m_stamp && *stamp != *m_stamp)
                    m_stampChangedMs = m_clock.nowMs();
                m_stamp = stamp;
                const auto before = m_counters;
                m_counters = counters;
                const QStringList changed = before ? changedMailboxKeys(*before, *counters) : QStringList();
                if (!changed.isEmpty()) {
                    appendLog(QStringLiteral("BRIEFKASTEN: ") + changed.join(QLatin1Char(',')));
                    if (changed.contains(QLatin1String("f")) && m_remoteSetup)
                        m_remoteSetup();
                    if (changed.contains(QLatin1String("c"))) {
                        m_chatActivityMs = m_clock.nowMs();
                        if (m_chat)
                            m_chat();
                    }
                }
            }
        }
        promise->finish();
    });
    return promise->future();
}

void Mailbox::tick()
{
    whenFinished(check(), this, [this] { schedule(); });
}

void Mailbox::schedule()
{
    if (!m_id)
        return;
    if (!m_timer) {
        m_timer = m_clock.createTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &ClockTimer::timeout, this, &Mailbox::tick);
    }
    m_timer->stop();
    m_timer->start(interval());
}

bool Mailbox::timerPending() const
{
    return m_timer && m_timer->isActive();
}

bool Mailbox::within(const std::optional<qint64> &sinceMs, qint64 windowMs) const
{
    return sinceMs && m_clock.nowMs() - *sinceMs < windowMs;
}

bool Mailbox::recentChange() const
{
    return within(m_stampChangedMs, kRecentChangeMs);
}

bool Mailbox::chatActive() const
{
    return within(m_chatActivityMs, kChatWindowMs) && within(m_userActivityMs, kUserWindowMs);
}

qint64 Mailbox::interval() const
{
    if (chatActive())
        return recentChange() ? kFastIntervalMs : kChatIntervalMs;
    return kIdleIntervalMs;
}

void Mailbox::noteUserActivity()
{
    const bool wasActive = chatActive();
    m_userActivityMs = m_clock.nowMs();
    if (!wasActive && chatActive())
        schedule();
}

void Mailbox::noteChatActivity()
{
    m_chatActivityMs = m_clock.nowMs();
    schedule();
}

bool MailboxActivityFilter::eventFilter(QObject *watched, QEvent *event)
{
    // An event reaches the filter once per receiver on its way up; the window sees it first.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        if (watched && watched->isWindowType())
            m_mailbox.noteUserActivity();
        break;
    default:
        break;
    }
    return false;
}
