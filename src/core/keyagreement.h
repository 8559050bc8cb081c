#pragma once
// X25519 key agreement (RFC 7748) and HKDF-SHA256 (RFC 5869) over OpenSSL's EVP interface:
// the end-to-end envelopes of the support chat stand on these, beside the AES-256-GCM boxes
// of the vault (secretvault.h).

#include <QByteArray>
#include <QString>

#include <optional>

// The 32-byte public key of a 32-byte X25519 private key; none when the seed has another
// length or OpenSSL refused it.
std::optional<QByteArray> x25519PublicKey(const QByteArray &seed, QString *error = nullptr);
// The 32-byte shared secret of our private key and the peer's public key. None for a key of
// the wrong length, or when the result is all zeros (a low-order peer key).
std::optional<QByteArray> x25519SharedSecret(const QByteArray &seed, const QByteArray &peerPublic,
                                             QString *error = nullptr);
// HKDF with HMAC-SHA256: extract with `salt` (empty: a block of zeros, as the RFC says), then
// expand with `info` to `length` bytes.
std::optional<QByteArray> hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info,
                                     int length);
