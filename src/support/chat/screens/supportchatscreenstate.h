#pragma once
// What the customer's support chat screen holds while it is shown: the conversation, whether
// the first load is still out, and how the key exchange went. On opening it exchanges keys
// and loads; a 5 s tick loads again on every second tick, or on every tick while the chat
// saw activity within the last minute. Loads append only messages newer than the last one
// held, and a load never starts while another is out (it follows when that one ends), so
// nothing shows twice.

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>

#include <optional>

class SupportChat;
class SettingsStore;
struct ChatFetch;

class SupportChatScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The chat of the run (a SupportChat), handed in by the screen.
    Q_PROPERTY(QObject *chat READ chatObject WRITE setChat NOTIFY chatChanged)
    // The settings (a SettingsStore): the support name, the newest supporter message seen.
    Q_PROPERTY(QObject *settings READ settingsObject WRITE setSettings NOTIFY chatChanged)
    // Another line's chat key; empty: the active line.
    Q_PROPERTY(QString chatKey READ chatKey WRITE setChatKey NOTIFY chatKeyChanged)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // "bereit", "keinAnbieter" or "keinNetz".
    Q_PROPERTY(QString channel READ channel NOTIFY channelChanged)
public:
    static constexpr int kTickMs = 5000;
    static constexpr int kRecentActivityMs = 60000;

    explicit SupportChatScreenState(QObject *parent = nullptr);
    ~SupportChatScreenState() override;

    QObject *chatObject() const;
    void setChat(QObject *chat);
    QObject *settingsObject() const;
    void setSettings(QObject *settings);
    QString chatKey() const { return m_chatKey; }
    void setChatKey(const QString &key);
    QVariantList messages() const { return m_view; }
    bool loading() const { return m_loading; }
    QString channel() const;

    // Opening: the key override, the key exchange and the first load, the poll timer.
    Q_INVOKABLE void open();
    // Closing: the timer stops and the override goes.
    Q_INVOKABLE void close();
    // A message went out: load at once.
    Q_INVOKABLE void load();
    // One poll tick (the timer's; tests drive it by hand).
    Q_INVOKABLE void tick();

Q_SIGNALS:
    void chatChanged();
    void chatKeyChanged();
    void messagesChanged();
    void loadingChanged();
    void channelChanged();
    // New messages were appended: the list jumps to its end.
    void appended();

private:
    void takeFetch(const ChatFetch &fetch);
    void endLoading();

    SupportChat *m_chat = nullptr;
    SettingsStore *m_settings = nullptr;
    QString m_chatKey;
    QVariantList m_view;
    qint64 m_lastId = 0;
    bool m_loading = true;
    bool m_loadRunning = false;
    bool m_loadAgain = false;
    bool m_open = false;
    int m_channel = 0;
    int m_ticks = 0;
    qint64 m_lastActivityMs = -1;
    QTimer m_timer;
};
