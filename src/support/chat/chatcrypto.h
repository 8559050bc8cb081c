#pragma once
// The device's end-to-end encryption for the support chat. The device owns one long-lived
// X25519 key pair, whose seed lives in the platform's secure storage (the store the vault's
// device key lives in). A message is sealed once under a fresh message key, and that key is
// wrapped separately for every reader: this device, the supporter and the customer's other
// devices. The same envelopes serve bug reports and remote setup.
//
// Envelopes (standard base64 unless said otherwise):
//   payload box   nonce(12) | AES-256-GCM ciphertext | tag(16)   (media: the same, raw bytes)
//   wrapped key   ephemeral public key(32) | nonce(12) | ciphertext of the key(32) | tag(16)
// The wrap key is HKDF-SHA256(X25519 secret, salt empty, info "ktr#talk-z9"), 32 bytes.

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class SecretKeyStore;

struct ChatKeyPair
{
    QByteArray seed;      // the 32-byte private key
    QByteArray publicKey; // its 32-byte public key
};

struct SealedMessage
{
    QString body;
    QString audio; // empty unless sealed with an attachment
    QString kCust;
    QString kSupp;
    QStringList kMore;
};

class ChatCrypto : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kEntryName = "qat_dubx_h74021_chli";
    static constexpr const char *kWrapInfo = "ktr#talk-z9";
    static constexpr int kKeyBytes = 32;
    static constexpr int kNonceBytes = 12;
    static constexpr int kTagBytes = 16;
    static constexpr int kMinWrappedBytes = 60; // anything shorter is not looked at
    static constexpr int kMinBoxBytes = 28;

    explicit ChatCrypto(std::shared_ptr<SecretKeyStore> store, QObject *parent = nullptr);
    ~ChatCrypto() override;

    // The own public key (base64, 44 characters), loading or making the key pair on first
    // use. Callers that come while a load runs share it, so only one seed is ever drawn.
    // None when no key pair can be had (the next call tries again).
    QFuture<std::optional<QString>> publicKey();
    // The public key once loaded, without loading.
    std::optional<QString> loadedPublicKey() const;

    static std::optional<ChatKeyPair> newKeyPair(QString *error = nullptr);
    static std::optional<QByteArray> publicKeyFromBase64(const QString &text, QString *error = nullptr);
    static std::optional<QByteArray> deriveWrapKey(const ChatKeyPair &pair, const QByteArray &peerPublic,
                                                   QString *error = nullptr);
    static std::optional<QString> wrapKey(const ChatKeyPair &ephemeral, const QByteArray &ephemeralPublic,
                                          const QString &recipient, const QByteArray &messageKey,
                                          QString *error = nullptr);
    static std::optional<QString> encryptPayload(const QByteArray &plain, const QByteArray &messageKey);
    // The wraps for each candidate in order, leaving out empty ones, those in `leaveOut` and
    // those whose wrap fails (a key of the wrong length).
    static QStringList wrapForOthers(const ChatKeyPair &ephemeral, const QByteArray &ephemeralPublic,
                                     const QStringList &candidates, const QByteArray &messageKey,
                                     const QStringList &leaveOut);

    // Opening needs the loaded key pair; without it every opening gives none.
    std::optional<QByteArray> unwrapKey(const QString &wrapped) const;
    std::optional<QString> decryptText(const QString &wrapped, const QString &payload) const;
    std::optional<QByteArray> decryptBytes(const QString &wrapped, const QString &payload) const;
    // Opens a raw medium box in a worker thread.
    QFuture<std::optional<QByteArray>> decryptMedium(const QString &wrapped, const QByteArray &box) const;
    // The first candidate this device can open (the text itself), loading the key pair first.
    QFuture<std::optional<QString>> pickKey(const QStringList &candidates);
    std::optional<QString> pickLoadedKey(const QStringList &candidates) const;

    QFuture<std::optional<SealedMessage>> encryptMessage(const QString &text, const QString &supporterKey,
                                                         const QStringList &otherKeys);
    QFuture<std::optional<SealedMessage>> encryptWithAttachment(const QString &text, const QByteArray &attachment,
                                                                const QString &supporterKey,
                                                                const QStringList &otherKeys);

private:
    std::optional<SealedMessage> seal(const QString &ownKey, const QString &text, const QByteArray *attachment,
                                      const QString &supporterKey, const QStringList &otherKeys) const;

    std::shared_ptr<SecretKeyStore> m_store;
    std::optional<ChatKeyPair> m_pair;
    std::optional<QString> m_publicText;
    std::optional<QFuture<std::optional<QString>>> m_loading;
};
