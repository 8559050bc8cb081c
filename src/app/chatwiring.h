#pragma once
// The support chat of one run: the device's chat key pair (its seed in the secure storage the
// vault's key lives in) and the client of the maker's chat server. At start the unread count
// is asked and this device's key registered for the active line; the periodic refresh and
// the resume checks ask for the count again, and each report of it may announce the
// supporter's newest answer in the ticker bar or, over the main shell, in a dialog.

#include "support/chat/supportchat.h"
#include "support/chat/unreadnotice.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class AppNavigator;
class Clock;
class ChatCrypto;
class MicrophoneCapture;
class SecretKeyStore;
class SettingsStore;
class SupportChatSendPort;
class VoiceControls;
class VoicePlayer;

// This build has no account identity (no account key, no device token): the chat is
// addressed by the line's key alone, and no key2 or token value is sent.
class NoAccountIdentity : public ChatIdentitySource
{
public:
    ChatIdentity chatIdentity() const override { return {}; }
};

// The main shell as the unread notice sees it: the ticker bar registered last takes the text,
// the shell is in front while it is the navigator's top page, and the chat opens as the
// navigator's support chat page.
class ShellNoticePort : public ChatNoticeShell
{
public:
    explicit ShellNoticePort(AppNavigator *navigator) : m_navigator(navigator) {}
    bool tickerShown() const override;
    bool showInTicker(const QString &text) override;
    bool shellInFront() const override;
    void openChat(std::function<void()> closed) override;
    void restoreFocus() override;

private:
    QPointer<AppNavigator> m_navigator;
};

class ChatWiring : public QObject
{
    Q_OBJECT
    // What the chat screen takes: the client, the settings, the input's and voice button's ports.
    Q_PROPERTY(QObject *chat READ chatObject CONSTANT)
    Q_PROPERTY(QObject *settings READ settingsObject CONSTANT)
    Q_PROPERTY(QObject *sendPort READ sendPortObject CONSTANT)
    Q_PROPERTY(QObject *voice READ voiceObject CONSTANT)
    // The unread notice, whose dialog the root window shows.
    Q_PROPERTY(QObject *notice READ noticeObject CONSTANT)
public:
    // `temporaryFolder`: where recordings and played voice messages live for a moment;
    // `audioOutput`: the players' audio output (empty: the engine's choice); `navigator`: where
    // the notice finds the main shell and opens the chat.
    ChatWiring(SupportChatConfig config, std::shared_ptr<SecretKeyStore> secureStorage, SettingsStore &settings,
               Clock &clock, const QString &temporaryFolder, const QString &audioOutput, AppNavigator *navigator,
               QObject *parent = nullptr);
    ~ChatWiring() override;

    // Without waiting: the unread count and the key registration.
    void start();
    // The count again, and the notice of what it reports (after a resume, every 6 hours).
    void refreshUnread();

    ChatCrypto &crypto() const { return *m_crypto; }
    SupportChat &chat() const { return *m_chat; }
    // What the chat screens hand their message input: the text's way out, and the voice
    // button's recorder, player and way out.
    SupportChatSendPort *sendPort() const { return m_sendPort; }
    VoiceControls *voice() const { return m_voice; }
    QObject *chatObject() const;
    QObject *settingsObject() const;
    QObject *sendPortObject() const;
    QObject *voiceObject() const;
    ChatUnreadNotice *notice() const { return m_notice; }
    QObject *noticeObject() const { return m_notice; }

private:
    SettingsStore &m_settings;
    NoAccountIdentity m_identity;
    ShellNoticePort m_shell;
    ChatCrypto *m_crypto = nullptr;
    SupportChat *m_chat = nullptr;
    ChatUnreadNotice *m_notice = nullptr;
    MicrophoneCapture *m_microphone = nullptr;
    VoicePlayer *m_player = nullptr;
    VoiceControls *m_voice = nullptr;
    SupportChatSendPort *m_sendPort = nullptr;
};
