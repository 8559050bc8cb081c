#pragma once
// Who the user is to the maker's sync server: the account tag that names the stored bundle
// and the end-to-end key that seals it. Both come from the account key when the user has one,
// else from the active line's user name and password, and are computed again whenever they
// are needed (a changed password at once names another bundle).
//
// The tag and the key are not fast hashes of the credentials: a salted PBKDF2-SHA-256 with
// kIterations rounds makes one secret, and HKDF splits it into the tag the server sees and the
// key it never sees, so whoever holds the stored bundle cannot try passwords cheaply. Bundles
// stored under the earlier fast derivation are still found through the "legacy" schemes: a
// pull that finds nothing under the current tag reads the legacy bundle once and uploads its
// content under the current tag.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What identifies the user, as the settings and the account-identity provider hold it.
struct SyncIdentityInput
{
    std::optional<QString> accountKey;
    QString user;     // the active line's user name (a Stalker line's MAC)
    QString password;
    QString host;
};

// One identity scheme: the tag that names its bundle, the key that seals it, and the label
// the profile import shows for it.
struct SyncScheme
{
    QString tag;
    QByteArray key;
    QString label;
    bool operator==(const SyncScheme &) const = default;
};

// Trimmed, upper-cased, everything but A-Z and 0-9 removed; empty when nothing remains.
QString normalisedAccountKey(const QString &key);
// SHA-256 of the text's UTF-8 bytes as lower-case hex.
QString hexSha256(const QString &text);

class SyncIdentity
{
public:
    static constexpr int kIterations = 210000;
    // The source labels of the three schemes.
    static constexpr const char *kCurrentLabel = "Konto";
    static constexpr const char *kLineLabel = "Wiedergabeliste";
    static constexpr const char *kOldLabel = "alte Fassung";

    // The current identity: the account key's, else the line's; none without either.
    std::optional<SyncScheme> current(const SyncIdentityInput &in);
    // The line's identity, also when a key is held.
    std::optional<SyncScheme> line(const SyncIdentityInput &in);
    // Host, user and password untrimmed.
    std::optional<SyncScheme> old(const SyncIdentityInput &in);
    // The same three under the earlier fast derivation (plain SHA-256 of label and identity).
    static std::optional<SyncScheme> legacyCurrent(const SyncIdentityInput &in);
    static std::optional<SyncScheme> legacyLine(const SyncIdentityInput &in);
    static std::optional<SyncScheme> legacyOld(const SyncIdentityInput &in);

    // The tag of `key`, or of the held key when none is given; empty without a key. The
    // support chat, reports and remote maintenance send it.
    QString accountTagForKey(const std::optional<QString> &key, const std::optional<QString> &heldKey);

private:
    SyncScheme derive(const QString &label, const QString &identity, const QString &saltPart, const QString &source);
    // PBKDF2 is slow on purpose; what it gave is kept in memory for the run, never stored.
    QHash<QString, SyncScheme> m_cache;
};
