#include "support/chat/unreadnotice.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "support/chat/supportchat.h"

#include <QRegularExpression>

QString shortenPreview(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString one = QString(text).replace(space, QStringLiteral(" ")).trimmed();
    if (one.size() <= ChatUnreadNotice::kPreviewLength)
        return one;
    return one.left(ChatUnreadNotice::kPreviewLength - 1).trimmed() + QChar(0x2026);
}

ChatUnreadNotice::ChatUnreadNotice(SupportChat &chat, SettingsStore &settings, ChatTickerPort &ticker, QObject *parent)
    : QObject(parent), m_chat(chat), m_settings(settings), m_ticker(ticker)
{
    connect(chat.unreadCounter(), &UnreadCounter::changed, this, &ChatUnreadNotice::check);
}

void ChatUnreadNotice::check()
{
    if (m_running || m_chat.unreadCounter()->value() <= 0)
        return;
    // The announcement goes into the ticker bar; without one on screen it waits for the
    // next report of the counter.
    if (!m_ticker.tickerShown())
        return;
    m_running = true;
    const qint64 since = m_settings.device().supportNoticeId;
    whenFinished(m_chat.fetchMessages(since), this, [this, since](const ChatFetch &fetch) {
        m_running = false;
        const ChatMessage *newest = nullptr;
        for (const ChatMessage &m : fetch.messages) {
            if (m.fromSupporter)
                newest = &m;
        }
        if (fetch.ok && newest && newest->id > since && newest->id > m_lastTickerId && m_ticker.tickerShown()) {
            const QString text = L::current()->supportNewMessage() + QStringLiteral("   ") + shortenPreview(newest->text);
            if (m_ticker.showInTicker(text))
                m_lastTickerId = newest->id;
        }
        emit checked();
    });
}
