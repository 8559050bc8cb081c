#pragma once
// The notice of a supporter's answer while the chat is closed: whenever the unread counter
// reports more than 0, the newest supporter message after the last one shown is announced
// once per run in the ticker bar, when one is on screen.

#include <QObject>
#include <QString>

class SettingsStore;
class SupportChat;

// The shell's ticker bar, as the notice needs it.
class ChatTickerPort
{
public:
    virtual ~ChatTickerPort() = default;
    virtual bool tickerShown() const = 0;
    // False when no bar took the text.
    virtual bool showInTicker(const QString &text) = 0;
};

// White space runs become one blank, the ends are trimmed; more than 160 characters are cut
// to 159 and "…".
QString shortenPreview(const QString &text);

class ChatUnreadNotice : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPreviewLength = 160;

    ChatUnreadNotice(SupportChat &chat, SettingsStore &settings, ChatTickerPort &ticker, QObject *parent = nullptr);

    // Runs on every report of the counter; call it also after the shell's first frame and on
    // a resume. Checks that come while one runs are skipped.
    void check();
    bool running() const { return m_running; }
    qint64 lastTickerId() const { return m_lastTickerId; }

Q_SIGNALS:
    void checked(); // a check that got as far as asking the server ended

private:
    SupportChat &m_chat;
    SettingsStore &m_settings;
    ChatTickerPort &m_ticker;
    bool m_running = false;
    qint64 m_lastTickerId = 0;
};
