#pragma once
// The password vault. Secrets that Telvar keeps in its JSON files (user names, passwords,
// playlist addresses, the TMDB key, VPN passwords) are sealed with AES-256-GCM under one
// random device key, so a copied settings file is useless on another machine. Sealed values
// carry the prefix "g1:"; anything else is a plain value from before the vault.
//
// The vault fails closed: without a device key nothing is sealed, and the caller is told so
// instead of getting the clear text back to store. A sealed value that cannot be opened is
// reported as unreadable, so callers can keep it rather than lose it.

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Clock;

// --- AES-256-GCM over OpenSSL -----------------------------------------------------------

// Cryptographically strong random bytes; empty when the random source failed.
QByteArray secureRandomBytes(int count);

// Seals `plain` under a 32-byte key with a fresh 12-byte nonce: nonce | ciphertext | tag(16).
// None on any failure, with the reason in `error`.
std::optional<QByteArray> aesGcmEncrypt(const QByteArray &plain, const QByteArray &key,
                                        QString *error = nullptr);
// Opens a box made by aesGcmEncrypt (nonce | ciphertext | tag). None when the box is shorter
// than 28 bytes ("zu kurz"), the key is not 32 bytes or the tag does not match.
std::optional<QByteArray> aesGcmDecrypt(const QByteArray &box, const QByteArray &key,
                                        QString *error = nullptr);

// --- Where the device key lives ----------------------------------------------------------

struct KeyRead
{
    enum class Status {
        Found,       // the entry exists; `value` holds it
        NoEntry,     // the storage answered: there is no such entry yet
        Unavailable, // the storage did not answer (locked, timed out, refused); try later
        NoService,   // there is no secure storage on this machine at all
    };
    Status status = Status::Unavailable;
    QString value;
    QString error;
};

class SecretKeyStore
{
public:
    virtual ~SecretKeyStore() = default;
    // Both complete on the thread that called them.
    virtual QFuture<KeyRead> read(const QString &name) = 0;
    // Completes with the empty text on success, else with the reason.
    virtual QFuture<QString> write(const QString &name, const QString &value) = 0;
    // Copies an entry that could not be read as a key next to it, for whoever repairs it;
    // the path of the copy, or empty where the storage keeps no files or the copy failed.
    virtual QString keepAside(const QString &name)
    {
        Q_UNUSED(name);
        return {};
    }
};

// The platform's secure storage through QtKeychain (Windows credential store, Secret Service
// on Linux, Keychain on macOS).
class KeychainKeyStore : public SecretKeyStore
{
public:
    explicit KeychainKeyStore(QString service = QStringLiteral("Telvar"));
    QFuture<KeyRead> read(const QString &name) override;
    QFuture<QString> write(const QString &name, const QString &value) override;

private:
    QString m_service;
};

// A key file readable and writable only by the owner, in the data folder. The fall-back for
// machines without a keyring service (a headless Linux machine, a CI runner).
class KeyFileStore : public SecretKeyStore
{
public:
    explicit KeyFileStore(QString folder);
    QFuture<KeyRead> read(const QString &name) override;
    QFuture<QString> write(const QString &name, const QString &value) override;
    QString keepAside(const QString &name) override; // "<key file>.damaged", owner-only

    QString filePath(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QString m_folder;
};

// The keyring first; where the machine has no keyring service, the key file (said once on
// the debug output). A key file left from such a time is taken over when the keyring has no
// entry, so values sealed then stay readable.
class DeviceKeyStore : public SecretKeyStore
{
public:
    DeviceKeyStore(std::unique_ptr<SecretKeyStore> keyring, std::unique_ptr<KeyFileStore> file);
    QFuture<KeyRead> read(const QString &name) override;
    QFuture<QString> write(const QString &name, const QString &value) override;
    QString keepAside(const QString &name) override;
    bool usesKeyFile() const { return m_useFile; }

private:
    std::unique_ptr<SecretKeyStore> m_keyring;
    std::unique_ptr<KeyFileStore> m_file;
    bool m_useFile = false;
    bool m_toldFallback = false;
};

// --- The vault ---------------------------------------------------------------------------

struct UnsealResult
{
    enum class Status {
        Empty,      // the stored text was empty
        Plain,      // not sealed: the text is the value
        Opened,     // sealed and opened
        Unreadable, // sealed, but this device cannot open it (no key, other key, damaged)
    };
    Status status = Status::Empty;
    QString value; // empty unless Plain or Opened
    bool unreadable() const { return status == Status::Unreadable; }
};

class SecretVault : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kEntryName = "lgyzhi_fnooopxiairrt_l5";
    static constexpr const char *kPrefix = "g1:";
    // After the storage did not answer, the next open() asks again no sooner than this.
    static constexpr qint64 kRetryAfterMs = 30000;

    SecretVault(std::shared_ptr<SecretKeyStore> store, Clock *clock, QObject *parent = nullptr);
    ~SecretVault() override;

    // Loads or creates the device key. Callers that come while a load runs share it, so
    // there is only ever one key creation. After "no key now" a later call tries again.
    QFuture<void> open();
    bool hasKey() const { return !m_key.isEmpty(); }
    bool isOpening() const { return m_opening.has_value(); }
    // The storage holds a key entry that is no key (empty, not Base64, not 32 bytes): it is
    // never replaced, since every value sealed under the real key would be lost for good.
    // The vault runs without a key; the start-up tells the user. The copy kept aside, if any.
    bool keyDamaged() const { return m_keyDamaged; }
    QString damagedKeyCopy() const { return m_damagedKeyCopy; }

    // The value to store: "g1:" + Base64(nonce | ciphertext | tag). The empty text stays
    // empty; a text that already is a value sealed under this key comes back unchanged; any
    // other text (a plain secret that merely begins with "g1:" too) is sealed. None when
    // there is no device key or encryption failed — the caller must not store the clear text.
    std::optional<QString> seal(const QString &plain) const;
    UnsealResult unseal(const QString &stored) const;

    // The entries of a vpn.json text whose sealed password this device cannot open, by id.
    QMap<QString, QJsonObject> unreadableSealedEntries(const QString &vpnJsonText) const;

    // Tests: a key of the caller's choosing.
    void setKeyForTest(const QByteArray &key) { m_key = key; }

private:
    void finishOpen(const QByteArray &key, bool retryLater);
    void keepDamagedKey(const QString &name, const QString &why);

    std::shared_ptr<SecretKeyStore> m_store;
    Clock *m_clock;
    QByteArray m_key;
    bool m_done = false;           // a key was loaded or the storage has no service
    qint64 m_retryNotBeforeMs = 0; // after "not answering"
    std::optional<QFuture<void>> m_opening;
    bool m_keyDamaged = false;
    QString m_damagedKeyCopy;
};
