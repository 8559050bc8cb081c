/*
 * Derives the sync tag and the sealing key from an account key, from the line's user and password,
 * or from host, user and password together. The current schemes go through derive, which stretches
 * label plus identity with PBKDF2-SHA-256. HKDF with two info strings then splits that one secret
 * into a hex tag and a raw key, and each result is cached per label, identity and salt part. The
 * legacy schemes are static and hash the same inputs once with SHA-256, so bundles stored before
 * the slow derivation can still be found.
 */
#include "sync/syncidentity.h"

#include "core/hashing.h"
#include "core/keyagreement.h"

namespace {

// The labels prefixed to each identity; every device uses the same values.
const QLatin1String kAccountTagLabel("hlz~nwby8:");
const QLatin1String kLineTagLabel("hlz~nwby:");
const QLatin1String kAccountKeyLabel("qmt/kdf7:");
const QLatin1String kLineKeyLabel("qmt/kdf2:");
const QLatin1String kOldKeyLabel("qmt/kdf:");

// The salt names the scheme and what of the identity the server may know anyway (the
// account tag is public to it; the user name is the provider's account name).
const QLatin1String kSaltPrefix("telvar-sync-salt/1:");
const QByteArray kTagInfo("telvar-sync/1 tag");
const QByteArray kKeyInfo("telvar-sync/1 key");

// The line identity is the trimmed user and the trimmed password joined by '|'. For example, user
// ' u1 ' with password 'p' gives 'u1|p'. It is absent only when both are blank after trimming, so
// a user name alone still yields an identity.
std::optional<QString> lineCredentials(const SyncIdentityInput &in)
{
    const QString user = in.user.trimmed(), pass = in.password.trimmed();
    if (user.isEmpty() && pass.isEmpty())
        return std::nullopt;
    return user + QLatin1Char('|') + pass;
}

// Nothing is trimmed here, unlike the line identity, so ' u1' and 'u1' give different old
// identities. It is absent only when host, user and password are all empty.
std::optional<QString> oldIdentity(const SyncIdentityInput &in)
{
    if (in.host.isEmpty() && in.user.isEmpty() && in.password.isEmpty())
        return std::nullopt;
    return in.host + QLatin1Char('|') + in.user + QLatin1Char('|') + in.password;
}

// An absent key and a key that normalises to nothing both give an empty string, which the callers
// treat as having no account key.
QString keyOf(const std::optional<QString> &key)
{
    return key ? normalisedAccountKey(*key) : QString();
}

} // namespace

// Upper-casing comes before filtering, so lower-case letters survive. For example, ' ab-12 cd ' is
// trimmed to 'ab-12 cd', upper-cased to 'AB-12 CD' and filtered to 'AB12CD'.
QString normalisedAccountKey(const QString &key)
{
    QString out;
    for (const QChar c : key.trimmed().toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out.append(c);
    return out;
}

QString hexSha256(const QString &text)
{
    return sha256Hex(text);
}

SyncScheme SyncIdentity::derive(const QString &label, const QString &identity, const QString &saltPart,
                                const QString &source)
{
    // QChar(1) separates the parts, so different splits of the same characters, such as label 'a'
    // with identity 'bc' against label 'ab' with identity 'c', get distinct cache entries.
    const QString cacheKey = label + QChar(1) + identity + QChar(1) + saltPart;
    auto it = m_cache.constFind(cacheKey);
    if (it != m_cache.cend())
        return *it;
    // The salt carries the label and the salt part, so the same identity under another label or
    // another salt part derives a different secret.
    const QByteArray salt = (kSaltPrefix + label + saltPart).toUtf8();
    // The secret is 32 bytes. kIterations rounds make every cache miss slow, which is why the
    // cache matters when the identity is recomputed on each call.
    const QByteArray secret = pbkdf2Sha256((label + identity).toUtf8(), salt, kIterations, 32);
    SyncScheme s;
    // The tag is the 32 HKDF bytes as 64 lower-case hex characters. If HKDF gives nothing, the tag
    // and the key are empty, but a SyncScheme is still returned and cached.
    s.tag = QString::fromLatin1(hkdfSha256(secret, salt, kTagInfo, 32).value_or(QByteArray()).toHex());
    s.key = hkdfSha256(secret, salt, kKeyInfo, 32).value_or(QByteArray());
    s.label = source;
    m_cache.insert(cacheKey, s);
    return s;
}

std::optional<SyncScheme> SyncIdentity::current(const SyncIdentityInput &in)
{
    const QString key = keyOf(in.accountKey);
    // An account key takes precedence over the line. The salt part is empty here, so the tag
    // depends on the normalised key alone, and every device holding that key reaches the same
    // bundle.
    if (!key.isEmpty())
        return derive(kAccountKeyLabel, key, QString(), QString::fromLatin1(kCurrentLabel));
    // derive returns a copy, so relabelling it as the current scheme leaves the cached entry with
    // its line label.
    std::optional<SyncScheme> s = line(in);
    if (s)
        s->label = QString::fromLatin1(kCurrentLabel);
    return s;
}

std::optional<SyncScheme> SyncIdentity::line(const SyncIdentityInput &in)
{
    const std::optional<QString> id = lineCredentials(in);
    if (!id)
        return std::nullopt;
    // The trimmed user is the salt part, so two users with the same password still get distinct
    // salts.
    return derive(kLineKeyLabel, *id, in.user.trimmed(), QString::fromLatin1(kLineLabel));
}

std::optional<SyncScheme> SyncIdentity::old(const SyncIdentityInput &in)
{
    const std::optional<QString> id = oldIdentity(in);
    if (!id)
        return std::nullopt;
    // The salt part is the untrimmed host and user joined by '|', matching the untrimmed identity.
    return derive(kOldKeyLabel, *id, in.host + QLatin1Char('|') + in.user, QString::fromLatin1(kOldLabel));
}

std::optional<SyncScheme> SyncIdentity::legacyCurrent(const SyncIdentityInput &in)
{
    const QString key = keyOf(in.accountKey);
    // In the legacy scheme the tag is the hex SHA-256 of tag label plus key, and the key is the
    // raw SHA-256 of key label plus key: one pass each and no salt.
    if (!key.isEmpty())
        return SyncScheme{hexSha256(kAccountTagLabel + key), sha256((kAccountKeyLabel + key).toUtf8()),
                          QString::fromLatin1(kCurrentLabel)};
    std::optional<SyncScheme> s = legacyLine(in);
    if (s)
        s->label = QString::fromLatin1(kCurrentLabel);
    return s;
}

std::optional<SyncScheme> SyncIdentity::legacyLine(const SyncIdentityInput &in)
{
    const std::optional<QString> id = lineCredentials(in);
    if (!id)
        return std::nullopt;
    return SyncScheme{hexSha256(kLineTagLabel + *id), sha256((kLineKeyLabel + *id).toUtf8()),
                      QString::fromLatin1(kLineLabel)};
}

std::optional<SyncScheme> SyncIdentity::legacyOld(const SyncIdentityInput &in)
{
    const std::optional<QString> id = oldIdentity(in);
    if (!id)
        return std::nullopt;
    // The oldest tag hashes the bare identity with no label prefix; only its key gets a label.
    return SyncScheme{hexSha256(*id), sha256((kOldKeyLabel + *id).toUtf8()), QString::fromLatin1(kOldLabel)};
}

QString SyncIdentity::accountTagForKey(const std::optional<QString> &key, const std::optional<QString> &heldKey)
{
    // An explicit key takes precedence, and the held key is used only when none is given. An
    // explicit key that normalises to empty gives an empty tag instead of falling back to the held
    // key.
    const QString k = keyOf(key ? key : heldKey);
    if (k.isEmpty())
        return {};
    // The inputs are the same as current() uses with a key, so this tag matches the one that names
    // the account's bundle and hits the same cache entry.
    return derive(kAccountKeyLabel, k, QString(), QString::fromLatin1(kCurrentLabel)).tag;
}
