/*
 * Connects the chat input to where its text goes. SupportChatSendPort reads the support name from
 * settings on every send, so a changed name applies to the next message. ChatInputState::submit
 * lets one send run at a time and reports the outcome through sent or failed.
 */
#include "support/chat/screens/chatinputstate.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "support/chat/supportchat.h"

SupportChatSendPort::SupportChatSendPort(SupportChat &chat, SettingsStore &settings, QObject *parent)
    : ChatSendPort(parent), m_chat(chat), m_settings(settings)
{
}

QFuture<bool> SupportChatSendPort::sendText(const QString &text)
{
    return m_chat.sendText(text, m_settings.device().supportName);
}

ChatInputState::ChatInputState(QObject *parent) : QObject(parent) {}

void ChatInputState::setPort(ChatSendPort *port)
{
    if (m_port == port)
        return;
    m_port = port;
    emit portChanged();
}

bool ChatInputState::submit(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Whitespace-only text counts as empty. All three refusals return false and emit no signal.
    if (trimmed.isEmpty() || m_sending || !m_port)
        return false;
    // The flag is set before the send starts, so a second submit during the send returns false.
    m_sending = true;
    emit sendingChanged();
    // Gone with the input: the answer then changes nothing.
    whenFinished(m_port->sendText(trimmed), this, [this](bool ok) {
        m_sending = false;
        emit sendingChanged();
        if (ok)
            emit sent();
        else
            emit failed(L::current()->chatSendFailed());
    });
    return true;
}
