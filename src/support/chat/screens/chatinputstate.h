#pragma once
// The logic of the chat's message input: a send runs at most once at a time; the field is
// cleared only when the send went through, otherwise the text stays and the input says so.

#include <QFuture>
#include <QObject>
#include <QQmlEngine>
#include <QString>

class SettingsStore;
class SupportChat;

// Where the input's text goes: the customer's chat, or a supporter's reply in a thread.
class ChatSendPort : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("handed in by the screen")
public:
    using QObject::QObject;
    // Completes with whether the text was sent.
    virtual QFuture<bool> sendText(const QString &text) = 0;
};

// The customer's chat: the text goes out under the stored support name.
class SupportChatSendPort : public ChatSendPort
{
    Q_OBJECT
public:
    SupportChatSendPort(SupportChat &chat, SettingsStore &settings, QObject *parent = nullptr);
    QFuture<bool> sendText(const QString &text) override;

private:
    SupportChat &m_chat;
    SettingsStore &m_settings;
};

class ChatInputState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatSendPort *port READ port WRITE setPort NOTIFY portChanged REQUIRED)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
public:
    explicit ChatInputState(QObject *parent = nullptr);

    ChatSendPort *port() const { return m_port; }
    void setPort(ChatSendPort *port);
    bool sending() const { return m_sending; }

    // Trims the text; an empty one, or one while a send runs, does nothing (false).
    Q_INVOKABLE bool submit(const QString &text);

Q_SIGNALS:
    void portChanged();
    void sendingChanged();
    void sent();                       // the field empties
    void failed(const QString &notice); // "Sending failed — please try again."

private:
    ChatSendPort *m_port = nullptr;
    bool m_sending = false;
};
