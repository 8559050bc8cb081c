#include "support/chat/unreadnotice.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "support/chat/supportchat.h"

#include <QPointer>
#include <QRegularExpression>

QString shortenPreview(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString one = QString(text).replace(space, QStringLiteral(" ")).trimmed();
    if (one.size() <= ChatUnreadNotice::kPreviewLength)
        return one;
    return one.left(ChatUnreadNotice::kPreviewLength - 1).trimmed() + QChar(0x2026);
}

ChatUnreadNotice::ChatUnreadNotice(SupportChat &chat, SettingsStore &settings, ChatNoticeShell &shell, QObject *parent)
    : QObject(parent), m_chat(chat), m_settings(settings), m_shell(shell)
{
    connect(chat.unreadCounter(), &UnreadCounter::changed, this, &ChatUnreadNotice::check);
}

void ChatUnreadNotice::check()
{
    if (m_running || m_chat.unreadCounter()->value() <= 0)
        return;
    // With neither a ticker bar nor the shell on top (a player covers it) the announcement
    // waits for the next report of the counter.
    if (!m_shell.tickerShown() && !m_shell.shellInFront())
        return;
    m_running = true;
    const qint64 since = m_settings.device().supportNoticeId;
    whenFinished(m_chat.fetchMessages(since), this, [this, since](const ChatFetch &fetch) {
        const ChatMessage *newest = nullptr;
        for (const ChatMessage &m : fetch.messages) {
            if (m.fromSupporter)
                newest = &m;
        }
        if (!fetch.ok || !newest || newest->id <= since) {
            finish(false);
            return;
        }
        if (m_shell.tickerShown()) {
            // The ticker leaves the shown id alone: after a restart the same answer is
            // announced again until the chat or the dialog has shown it.
            if (newest->id > m_lastTickerId) {
                const QString text = L::current()->supportNewMessage() + QStringLiteral("   ") + shortenPreview(newest->text);
                if (m_shell.showInTicker(text))
                    m_lastTickerId = newest->id;
            }
            finish(false);
            return;
        }
        if (!m_shell.shellInFront()) {
            finish(false);
            return;
        }
        m_settings.setSupportNoticeId(static_cast<int>(newest->id));
        m_dialogText = newest->text;
        emit dialogChanged();
    });
}

void ChatUnreadNotice::answerDialog(bool openChat)
{
    if (m_dialogText.isEmpty())
        return;
    m_dialogText.clear();
    emit dialogChanged();
    whenFinished(m_chat.markSeen(), this, [this, openChat] {
        if (!openChat) {
            finish(true);
            return;
        }
        // No further notice while the chat it opened is on screen.
        m_shell.openChat([self = QPointer<ChatUnreadNotice>(this)] {
            if (self)
                self->finish(true);
        });
    });
}

void ChatUnreadNotice::finish(bool afterDialog)
{
    m_running = false;
    if (afterDialog)
        m_shell.restoreFocus();
    emit checked();
}
