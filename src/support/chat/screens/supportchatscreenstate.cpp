/*
 * Drives the customer's support chat screen. open sets the chat's key override, starts the key
 * exchange and starts the timer; the exchange's answer sets channel and triggers a load. load,
 * tick and chatActivity all lead to at most one fetch at a time, starting from m_lastId. takeFetch
 * appends only newer messages, marks them seen and raises the notice id. close and the destructor
 * stop the timer and clear the override, and m_open makes answers that arrive after close change
 * nothing.
 */
#include "support/chat/screens/supportchatscreenstate.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "support/chat/supportchat.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

SupportChatScreenState::SupportChatScreenState(QObject *parent) : QObject(parent)
{
    // The timer is configured here but only open starts it.
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &SupportChatScreenState::tick);
}

SupportChatScreenState::~SupportChatScreenState()
{
    close();
}

QObject *SupportChatScreenState::chatObject() const
{
    return m_chat;
}

void SupportChatScreenState::setChat(QObject *chat)
{
    auto *c = qobject_cast<SupportChat *>(chat);
    if (c == m_chat)
        return;
    if (m_chat)
        disconnect(m_chat, nullptr, this, nullptr);
    m_chat = c;
    if (m_chat) {
        // A text or voice message went out: it shows at once, and the chat counts as busy.
        connect(m_chat, &SupportChat::chatActivity, this, [this] {
            // Marks the chat as busy, so for the next minute every tick loads.
            m_lastActivityMs = QDateTime::currentMSecsSinceEpoch();
            load();
        });
    }
    emit chatChanged();
}

QObject *SupportChatScreenState::settingsObject() const
{
    return m_settings;
}

void SupportChatScreenState::setSettings(QObject *settings)
{
    m_settings = qobject_cast<SettingsStore *>(settings);
    emit chatChanged();
}

void SupportChatScreenState::setChatKey(const QString &key)
{
    if (key == m_chatKey)
        return;
    m_chatKey = key;
    emit chatKeyChanged();
}

QString SupportChatScreenState::channel() const
{
    // For any value not listed, the function falls back to "keinNetz".
    switch (static_cast<SupportChannel>(m_channel)) {
    case SupportChannel::Ready: return QStringLiteral("bereit");
    case SupportChannel::NoProvider: return QStringLiteral("keinAnbieter");
    case SupportChannel::NoNetwork: return QStringLiteral("keinNetz");
    }
    return QStringLiteral("keinNetz");
}

void SupportChatScreenState::open()
{
    if (m_open || !m_chat)
        return;
    m_open = true;
    // An empty chatKey gives nullopt, so the chat uses the active line.
    m_chat->setKeyOverride(m_chatKey.isEmpty() ? std::nullopt : std::optional<QString>(m_chatKey));
    // Without settings the exchange gets an empty support name.
    whenFinished(m_chat->exchangeKeys(m_settings ? m_settings->device().supportName : QString()), this,
                 [this](SupportChannel c) {
                     // A close before the exchange answers leaves channel unchanged and skips the
                     // load.
                     if (!m_open)
                         return;
                     if (m_channel != static_cast<int>(c)) {
                         m_channel = static_cast<int>(c);
                         emit channelChanged();
                     }
                     load();
                 });
    // The timer starts without waiting for the exchange, so an early tick can load before channel
    // is known.
    m_timer.start();
}

void SupportChatScreenState::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_timer.stop();
    if (m_chat)
        m_chat->setKeyOverride(std::nullopt);
}

void SupportChatScreenState::tick()
{
    ++m_ticks;
    // A value of -1 means no activity yet. With 5 s ticks, loads come every 10 s when idle and
    // every 5 s within a minute of activity.
    const bool recent = m_lastActivityMs >= 0
                        && QDateTime::currentMSecsSinceEpoch() - m_lastActivityMs <= kRecentActivityMs;
    if (recent || m_ticks % 2 == 0)
        load();
}

void SupportChatScreenState::load()
{
    if (!m_open || !m_chat)
        return;
    // One load at a time; one asked for meanwhile runs when it ends, from the newest id.
    if (m_loadRunning) {
        // Requests made during a fetch collapse: three calls lead to one follow-up load.
        m_loadAgain = true;
        return;
    }
    m_loadRunning = true;
    whenFinished(m_chat->fetchMessages(m_lastId), this, [this](const ChatFetch &fetch) {
        // The running flag is cleared before the m_open check, so a later open can load again.
        m_loadRunning = false;
        if (!m_open)
            return;
        takeFetch(fetch);
        // The follow-up starts from the m_lastId that takeFetch has just raised.
        if (std::exchange(m_loadAgain, false))
            load();
    });
}

void SupportChatScreenState::takeFetch(const ChatFetch &fetch)
{
    QVariantList added;
    qint64 newestFromSupporter = 0;
    for (const ChatMessage &m : fetch.messages) {
        // m_lastId moves with each message, so within one fetch any id at or below an earlier one
        // is skipped too.
        if (m.id <= m_lastId)
            continue;
        added.append(m.toView());
        m_lastId = m.id;
        if (m.fromSupporter)
            newestFromSupporter = m.id;
    }
    // A message the client had to skip (a badly typed field) still counts as held: asked
    // for again, it would come back broken on every poll.
    if (fetch.ok)
        m_lastId = std::max(m_lastId, fetch.lastId);
    // A failed or empty fetch only ends the loading state, which still clears after an empty first
    // load; nothing is marked seen.
    if (!fetch.ok || added.isEmpty()) {
        endLoading();
        return;
    }
    m_view.append(added);
    emit messagesChanged();
    endLoading();
    // markSeen runs only when something new was appended.
    m_chat->markSeen();
    // The active line's answers seen here are not announced again by the unread notice.
    if (m_chatKey.isEmpty() && m_settings && newestFromSupporter > m_settings->device().supportNoticeId)
        m_settings->setSupportNoticeId(static_cast<int>(newestFromSupporter));
    // Emitted after messagesChanged, so the list already holds the new rows when it jumps to the
    // end.
    emit appended();
}

void SupportChatScreenState::endLoading()
{
    if (!m_loading)
        return;
    m_loading = false;
    emit loadingChanged();
}
