#pragma once
// The device's client of the support chat on the maker's server. A customer's conversation
// is addressed by a chat key derived from the access line, so the provider who runs that
// line's support sees it. The client fetches and opens messages, keeps the unread count,
// marks messages seen, exchanges public keys (learning the supporter's key and the customer's
// other devices' keys), sends sealed texts and voice messages, fetches sealed media and links
// a line to its provider's support by a code.
//
// The server vouches for the supporter's key, and a chat key is only as secret as the line's
// credentials it is hashed from. What the client can do alone: the supporter's key of a chat
// is pinned the first time it is seen, and a different key later is held back as a change
// the user must accept (`supporterKeyChanged`) before anything is sealed to it.

#include "core/httpclient.h"
#include "core/serverclient.h"
#include "support/chat/chatmessage.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

class ChatCrypto;
class SettingsStore;

// Who this device is towards the maker's server: the account tag of a held account key
// (empty without one), the opaque device token and the stable device identifier.
struct ChatIdentity
{
    QString accountTag;
    QString token;
    QString device;
};

class ChatIdentitySource
{
public:
    virtual ~ChatIdentitySource() = default;
    virtual ChatIdentity chatIdentity() const = 0;
};

// The unread count the server last reported. Every set notifies, also with the same value:
// the new-message notice runs again on each.
class UnreadCounter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY changed)
public:
    using QObject::QObject;
    int value() const { return m_value; }
    void set(int value)
    {
        m_value = value;
        emit changed();
    }

Q_SIGNALS:
    void changed();

private:
    int m_value = 0;
};

enum class SupportChannel {
    Ready,      // "bereit": a supporter key is known, messages can be sealed
    NoProvider, // "keinAnbieter": the server answered without a supporter key
    NoNetwork,  // "keinNetz": no own key, no answer, an error or a refusal
};

struct ChatFetch
{
    bool ok = false;       // false: the request failed (the error is in `error`)
    HttpError error = HttpError::None;
    int status = 0;
    QList<ChatMessage> messages; // opened, in the server's order
    qint64 lastId = 0;     // the highest id the reply named, skipped messages included
};

struct SupportChatConfig
{
    QUrl serverBase;             // chat.php and attach.php are resolved against it
    ServerClientConfig server;
    QString dataFolder;          // the pinned supporter keys
    QString cacheFolder;         // sealed video media under "haendler"
};

class SupportChat : public QObject
{
    Q_OBJECT
    Q_PROPERTY(UnreadCounter *unread READ unreadCounter CONSTANT)
    Q_PROPERTY(QVariantList mediaImages READ mediaImagesForView NOTIFY mediaImagesChanged)
    Q_PROPERTY(bool supporterKeyChanged READ supporterKeyChanged NOTIFY supporterKeyStateChanged)
    Q_PROPERTY(QString supporterFingerprint READ supporterFingerprint NOTIFY supporterKeyStateChanged)
public:
    static constexpr int kTimeoutMs = 8000;
    static constexpr int kMediumReceiveMs = 120000;
    static constexpr const char *kPinFile = "chat_schluessel.json";

    SupportChat(SupportChatConfig config, SettingsStore &settings, ChatCrypto &crypto,
                const ChatIdentitySource &identity, QObject *parent = nullptr);
    ~SupportChat() override;

    static QString chatKeyOf(const QString &server, const QString &user, const QString &password);
    // The override when set and non-empty, else the active line's chat key.
    QString chatKey() const;
    void setKeyOverride(const std::optional<QString> &key) { m_keyOverride = key; }

    UnreadCounter *unreadCounter() { return &m_unread; }
    QString supporterKey() const { return m_supporterKey; }
    QStringList customerKeys() const { return m_customerKeys; }
    QList<ChatMedium> media() const { return m_media; }
    QList<ChatMediaImage> mediaImages() const { return m_images; }
    QVariantList mediaImagesForView() const;

    // The supporter's key differs from the one pinned for this chat; nothing is sealed to it
    // until the user accepts it.
    bool supporterKeyChanged() const { return !m_unconfirmedKey.isEmpty(); }
    // The supporter key's fingerprint: the first 16 bytes of its SHA-256 in groups of four
    // hex digits (empty while no key is known).
    QString supporterFingerprint() const;
    static QString fingerprintOf(const QString &publicKey);
    Q_INVOKABLE void acceptSupporterKey();

    QFuture<ChatFetch> fetchMessages(qint64 since);
    QFuture<void> refreshUnread();
    QFuture<void> markSeen();
    QFuture<SupportChannel> exchangeKeys(const QString &name);
    QFuture<std::optional<QString>> supporterKeyFor(const QString &lineKey);
    QFuture<bool> sendText(const QString &text, const QString &name);
    QFuture<bool> sendVoice(const VoiceMessage &voice, const QString &name);
    QFuture<std::optional<QByteArray>> downloadMedium(const ChatMedium &medium);
    QFuture<std::optional<QString>> linkProvider(const QString &code);
    QFuture<void> registerKeyOnce();
    // Decodes the media list at once, then opens the contact pictures and publishes them.
    QFuture<void> loadMedia(const QJsonValue &medien);

Q_SIGNALS:
    // A message went out: the mailbox looks for news more often while the chat is in use.
    void chatActivity();
    void mediaImagesChanged();
    void supporterKeyStateChanged();

private:
    QUrl endpoint(const char *file) const;
    void addIdentity(QList<QPair<QString, QString>> &fields) const;
    QFuture<HttpResponse> getFields(const QList<QPair<QString, QString>> &fields, int receiveMs = 0);
    QFuture<HttpResponse> post(const QUrl &url, const QByteArray &body);
    QFuture<bool> send(const QString &text, const QByteArray *attachment, const QString &name);
    // The pin file names a chat by a hash of its key, never by the key itself.
    static QString pinTagFor(const QString &chatKey);
    void takeSupporterKey(const QString &key, const QString &tag);
    void loadPins();
    void savePins();
    QList<ChatMessage> openMessages(QList<ChatMessage> messages) const;

    SupportChatConfig m_config;
    SettingsStore &m_settings;
    ChatCrypto &m_crypto;
    const ChatIdentitySource &m_identity;
    std::unique_ptr<ServerClient> m_server;
    UnreadCounter m_unread;
    std::optional<QString> m_keyOverride;
    QString m_supporterKey;
    QString m_unconfirmedKey;
    QString m_unconfirmedTag;
    QStringList m_customerKeys;
    QList<ChatMedium> m_media;
    QList<ChatMediaImage> m_images;
    QHash<qint64, QByteArray> m_mediaBytes;
    QHash<QString, QString> m_pins; // hash of the chat key -> the supporter's key
};
