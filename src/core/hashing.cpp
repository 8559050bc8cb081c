/*
 * Computes SHA-256 and SHA-1 digests, streaming file digests, Ed25519 signature checks and PBKDF2
 * keys through OpenSSL's EVP calls. Sha256Stream owns one digest context through Context, and
 * sha256FileHex feeds it block by block. Failure shows as an empty result, false or nullopt.
 */
#include "core/hashing.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/kdf.h>

QByteArray sha256(const QByteArray &bytes)
{
    // EVP_MAX_MD_SIZE fits any EVP digest; length gets the real size (32 for SHA-256), and the
    // result is cut to that.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure; an empty result then makes every caller's
    // comparison fail rather than match a wrong hash.
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length,
                   EVP_sha256(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(sha256(bytes).toHex());
}

QString sha256Hex(const QString &text)
{
    return sha256Hex(text.toUtf8());
}

// Same one-shot path with EVP_sha1: 20 bytes, so 40 hex digits, or an empty string on failure.
QString sha1Hex(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length,
                   EVP_sha1(), nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex());
}

struct Sha256Stream::Context
{
    // EVP_MD_CTX_new may give null; the constructor checks this before the context is used.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>())
{
    // When allocation or init fails, m_ok starts false, so later add and finish calls fail without
    // touching the context.
    m_ok = m_context->ctx && EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() = default;

bool Sha256Stream::add(const char *data, qsizetype size)
{
    // A size of zero or less leaves the state as it is; once m_ok is false, no more data is fed.
    if (m_ok && size > 0)
        m_ok = EVP_DigestUpdate(m_context->ctx, data, static_cast<size_t>(size)) == 1;
    return m_ok;
}

QByteArray Sha256Stream::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_context->ctx, digest, &length) != 1) {
        m_ok = false;
        return {};
    }
    m_ok = false; // a finished context takes nothing more
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
}

std::optional<QString> sha256FileHex(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    Sha256Stream stream;
    // 1 MiB blocks: a 3.5 MiB file takes reads of 1, 1, 1 and 0.5 MiB, then a read of 0 ends the
    // loop.
    constexpr qint64 kBlock = 1 << 20;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), kBlock);
        if (n < 0) {
            if (error)
                *error = file.errorString();
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The result of add is ignored here; a failed update makes finish return empty, which is
        // caught below.
        stream.add(block.constData(), n);
    }
    const QByteArray digest = stream.finish();
    if (digest.isEmpty()) {
        if (error)
            *error = QStringLiteral("SHA-256 nicht verfuegbar");
        return std::nullopt;
    }
    return QString::fromLatin1(digest.toHex());
}

bool ed25519Verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    // The raw key must be exactly 32 bytes and the signature 64; anything else is rejected before
    // OpenSSL is called.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char *>(publicKey.constData()), 32);
    if (!key)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the digest argument is null and the one-shot
    // EVP_DigestVerify checks the whole message.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1
              && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()), 64,
                                  reinterpret_cast<const unsigned char *>(message.constData()),
                                  static_cast<size_t>(message.size()))
                     == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    // A length or iteration count of zero or less gives an empty result without calling OpenSSL.
    if (length <= 0 || iterations <= 0
        || PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                             reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                             EVP_sha256(), length, reinterpret_cast<unsigned char *>(out.data()))
               != 1)
        return {};
    return out;
}
