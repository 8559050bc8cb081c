#pragma once
// The notice of a supporter's answer while the chat is closed: whenever the unread counter
// reports more than 0, the newest supporter message after the last one shown is announced
// once: in the ticker bar when one is on screen (once per run), otherwise, while the main
// shell is in front, in a dialog that offers to open the chat (once for good: the shown id is
// kept in the settings).

#include <QObject>
#include <QString>

#include <functional>

class SettingsStore;
class SupportChat;

// The shell as the notice needs it: its ticker bar, whether it lies on top, the chat screen
// it opens, and the remote-control focus it puts back.
class ChatNoticeShell
{
public:
    virtual ~ChatNoticeShell() = default;
    virtual bool tickerShown() const = 0;
    // False when no bar took the text.
    virtual bool showInTicker(const QString &text) = 0;
    // False while a player or another page lies over the main shell.
    virtual bool shellInFront() const = 0;
    // Opens the active line's chat screen; `closed` runs once it is gone again (at once when
    // it could not be opened).
    virtual void openChat(std::function<void()> closed) = 0;
    virtual void restoreFocus() = 0;
};

// White space runs become one blank, the ends are trimmed; more than 160 characters are cut
// to 159 and "…".
QString shortenPreview(const QString &text);

class ChatUnreadNotice : public QObject
{
    Q_OBJECT
    // The supporter's message while the notice dialog shows; empty otherwise.
    Q_PROPERTY(QString dialogText READ dialogText NOTIFY dialogChanged)
public:
    static constexpr int kPreviewLength = 160;

    ChatUnreadNotice(SupportChat &chat, SettingsStore &settings, ChatNoticeShell &shell, QObject *parent = nullptr);

    // Runs on every report of the counter; call it also after the shell's first frame and on
    // a resume. Checks that come while one runs are skipped.
    void check();
    bool running() const { return m_running; }
    qint64 lastTickerId() const { return m_lastTickerId; }
    QString dialogText() const { return m_dialogText; }
    // The dialog's buttons: true for "Support" (open the chat), false for closing it any other way.
    Q_INVOKABLE void answerDialog(bool openChat);

Q_SIGNALS:
    void checked(); // a check that got as far as asking the server ended
    void dialogChanged();

private:
    // Ends the check; after the dialog the remote-control focus goes back where it was.
    void finish(bool afterDialog);

    SupportChat &m_chat;
    SettingsStore &m_settings;
    ChatNoticeShell &m_shell;
    bool m_running = false;
    qint64 m_lastTickerId = 0;
    QString m_dialogText;
};
