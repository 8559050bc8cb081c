#pragma once
// Text hashing for account tags, line ids and file names; file digests and signature
// checks for downloads. Everything goes through OpenSSL's EVP interface.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hex digits.
QString sha256Hex(const QString &text);
// SHA-256 of raw bytes as 64 lower-case hex digits.
QString sha256Hex(const QByteArray &bytes);
// SHA-256 of raw bytes, the 32 digest bytes.
QByteArray sha256(const QByteArray &bytes);

// SHA-1 of the text's UTF-8 bytes as 40 lower-case hex digits. Only for names: the channel
// store names its folders and files with it; never for anything that must resist forgery.
QString sha1Hex(const QString &text);

// SHA-256 fed piece by piece, for input that is never held whole (a downloaded installer).
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;
    // False once anything failed; the digest is then empty.
    bool add(const char *data, qsizetype size);
    // The 32 digest bytes; empty after a failure. Ends the stream.
    QByteArray finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    bool m_ok = true;
};

// SHA-256 of a file's bytes, read in blocks, as 64 lower-case hex digits; nothing when the
// file cannot be read (then `error` holds the system's reason).
std::optional<QString> sha256FileHex(const QString &path, QString *error = nullptr);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` under the raw
// 32-byte public key. Any malformed key or signature gives false.
bool ed25519Verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

// PBKDF2-HMAC-SHA-256 of `password` with `salt`: `length` derived bytes; empty on failure.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);
