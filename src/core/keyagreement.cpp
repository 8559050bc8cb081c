/*
 * Wraps OpenSSL's EVP calls for X25519 and HKDF-SHA256 in functions that take and return
 * QByteArray and report failure as an empty optional. Keys are built from raw 32-byte buffers and
 * held in unique_ptrs with the matching OpenSSL free function, so every return path releases them.
 * The two X25519 functions also write a German message into the optional error string, while
 * hkdfSha256 fails without one.
 */
#include "core/keyagreement.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace {

// The length of an X25519 private key, public key and shared secret alike.
constexpr int kKeyBytes = 32;

// A null pointer means the caller wants no message.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns a null pointer when OpenSSL rejects the bytes; callers check it.
KeyPtr privateKey(const QByteArray &seed)
{
    return KeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                               reinterpret_cast<const unsigned char *>(seed.constData()),
                                               size_t(seed.size())),
                  EVP_PKEY_free);
}

} // namespace

std::optional<QByteArray> x25519PublicKey(const QByteArray &seed, QString *error)
{
    if (seed.size() != kKeyBytes) {
        setError(error, QStringLiteral("unerwartetes Schluesselformat"));
        return std::nullopt;
    }
    KeyPtr key = privateKey(seed);
    QByteArray out(kKeyBytes, '\0');
    size_t len = kKeyBytes;
    // The returned length is checked too, so a result shorter than 32 bytes also counts as
    // failure.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(out.data()), &len) != 1
        || len != size_t(kKeyBytes)) {
        setError(error, QStringLiteral("Schluesselableitung fehlgeschlagen"));
        return std::nullopt;
    }
    return out;
}

// Both inputs must be exactly 32 bytes; a null key or context carries through to the single ok
// check below.
std::optional<QByteArray> x25519SharedSecret(const QByteArray &seed, const QByteArray &peerPublic, QString *error)
{
    if (seed.size() != kKeyBytes || peerPublic.size() != kKeyBytes) {
        setError(error, QStringLiteral("unerwartetes Schluesselformat"));
        return std::nullopt;
    }
    KeyPtr own = privateKey(seed);
    KeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                            reinterpret_cast<const unsigned char *>(peerPublic.constData()),
                                            size_t(peerPublic.size())),
                EVP_PKEY_free);
    // A context is only made for an existing key, so a rejected seed yields a null context instead
    // of a call with null.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(own ? EVP_PKEY_CTX_new(own.get(), nullptr) : nullptr,
                                                                    EVP_PKEY_CTX_free);
    QByteArray out(kKeyBytes, '\0');
    size_t len = kKeyBytes;
    // OpenSSL refuses an all-zero result (a peer key of small order) in EVP_PKEY_derive.
    const bool ok = own && peer && ctx && EVP_PKEY_derive_init(ctx.get()) == 1
                    && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1
                    && EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len) == 1
                    && len == size_t(kKeyBytes);
    if (!ok) {
        setError(error, QStringLiteral("Schluesselvereinbarung fehlgeschlagen"));
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info,
                                     int length)
{
    // HKDF's output limit of 255 hash blocks: 255 × 32 = 8160 bytes at most, and a length of 0 or
    // less is refused.
    if (length <= 0 || length > 255 * 32)
        return std::nullopt;
    // Fetched from OpenSSL's default library context; a missing HKDF implementation gives a null
    // context and none.
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr,
                                                                  EVP_KDF_CTX_free);
    if (!ctx)
        return std::nullopt;
    // The OSSL_PARAM constructors take non-const buffers, hence the local copies; for the digest
    // name a size of 0 means its length is taken from the terminating zero.
    char digest[] = "SHA256";
    QByteArray key = inputKey;
    QByteArray saltBytes = salt;
    QByteArray infoBytes = info;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), size_t(key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes.data(), size_t(saltBytes.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoBytes.data(), size_t(infoBytes.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(length, '\0');
    if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), size_t(length), params) != 1)
        return std::nullopt;
    return out;
}
