/*
 * Builds the support chat's objects and lets the unread notice see the shell through the
 * navigator. ShellNoticePort answers the notice from the ticker bar, the navigator's top page and
 * the focus registry. ChatWiring creates the crypto, the client, the notice, the voice parts and
 * the send port as its children, and deletes them so that each goes before what it stands on.
 * start and refreshUnread are the only calls that drive the client; the getters hand the objects
 * to C++ and QML.
 */
#include "app/chatwiring.h"

#include "app/approot.h"
#include "app/startroute.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "shell/focus/focusregistry.h"

#include "shell/main/tickerbar.h"
#include "support/chat/chatcrypto.h"
#include "support/chat/screens/chatinputstate.h"
#include "support/chat/screens/voicecontrols.h"
#include "support/chat/voice/voiceplayer.h"
#include "support/chat/voice/voicerecorder.h"

bool ShellNoticePort::tickerShown() const
{
    return TickerBar::isShown();
}

bool ShellNoticePort::showInTicker(const QString &text)
{
    return TickerBar::show(text);
}

bool ShellNoticePort::shellInFront() const
{
    // Once the navigator is destroyed the QPointer reads as null, and the shell then counts as not
    // in front.
    return m_navigator && m_navigator->currentPageName() == QLatin1String(kMainShellPage);
}

void ShellNoticePort::openChat(std::function<void()> closed)
{
    if (!m_navigator || !m_navigator->hasPage(QStringLiteral("SupportChatPage"))) {
        // When there is nothing to open, closed is called at once, so the notice's wait ends as if
        // the chat had been opened and left.
        closed();
        return;
    }
    // The page's route ends when the chat is left, whichever way.
    whenFinished(m_navigator->pushForResult(QStringLiteral("SupportChatPage")), m_navigator.data(),
                 [closed = std::move(closed)](const QVariant &) { closed(); });
}

void ShellNoticePort::restoreFocus()
{
    if (FocusRegistry *focus = FocusRegistry::instance())
        focus->restoreFocus();
}

// Members are built in declaration order, so m_identity and m_crypto exist before the client that
// takes them, and the client exists before the notice, voice controls and send port that take it.
ChatWiring::ChatWiring(SupportChatConfig config, std::shared_ptr<SecretKeyStore> secureStorage,
                       SettingsStore &settings, Clock &clock, const QString &temporaryFolder,
                       const QString &audioOutput, AppNavigator *navigator, QObject *parent)
    : QObject(parent), m_settings(settings), m_shell(navigator), m_crypto(new ChatCrypto(std::move(secureStorage), this)),
      m_chat(new SupportChat(std::move(config), settings, *m_crypto, m_identity, this)),
      m_notice(new ChatUnreadNotice(*m_chat, settings, m_shell, this)),
      m_microphone(new MicrophoneCapture(this)),
      m_player(new VoicePlayer(clock, temporaryFolder, audioOutput, this)),
      m_voice(new VoiceControls(*m_chat, settings, clock, temporaryFolder, *m_microphone, *m_player, this)),
      m_sendPort(new SupportChatSendPort(*m_chat, settings, this))
{
    // The shell came on top (after the intro, or a player or page over it went): an answer that
    // waited may show now.
    if (navigator)
        connect(navigator, &AppNavigator::pageShown, m_notice, &ChatUnreadNotice::check, Qt::QueuedConnection);
}

ChatWiring::~ChatWiring()
{
    // What stands on the client goes before it, the client before its key pair.
    delete m_sendPort;
    delete m_voice;
    delete m_player;
    delete m_microphone;
    delete m_notice;
    m_notice = nullptr;
    // m_crypto is not deleted in this body: as a child of this object it goes in QObject's own
    // teardown, which runs after this body and so after the client.
    delete m_chat;
    m_chat = nullptr;
}

void ChatWiring::start()
{
    m_chat->refreshUnread();
    m_chat->registerKeyOnce();
}

void ChatWiring::refreshUnread()
{
    m_chat->refreshUnread();
    m_notice->check();
}

QObject *ChatWiring::chatObject() const
{
    return m_chat;
}

QObject *ChatWiring::settingsObject() const
{
    return &m_settings;
}

QObject *ChatWiring::sendPortObject() const
{
    return m_sendPort;
}

QObject *ChatWiring::voiceObject() const
{
    return m_voice;
}
