/*
 * Turns a PIN into the stored text "pbkdf2:1:<count>:<salt hex>:<hash hex>" and checks an entered
 * PIN against such a text. hashPin draws a 16-byte random salt and derives a 32-byte key through
 * derive. verifyPin splits the stored text back into its three fields, rejects any count other
 * than kIterations, derives again with the stored salt and compares in constant time through
 * sameBytes. A stored text without the prefix is compared directly with the entry as UTF-8 bytes.
 */
#include "profiles/pinhash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QLatin1String kPrefix("pbkdf2:1:");

QByteArray derive(const QString &pin, const QByteArray &salt, int iterations)
{
    const QByteArray pass = pin.toUtf8();
    // 32 bytes is the SHA-256 output size, and verifyPin accepts only a stored hash of exactly
    // this length.
    QByteArray out(32, '\0');
    // On failure the result is empty: hashPin then returns an empty text, and sameBytes never
    // reports a match for it.
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        return {};
    return out;
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // An empty side counts as a mismatch, so a failed derive can never equal anything.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

namespace pinhash {

QString hashPin(const QString &pin)
{
    QByteArray salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        return {};
    const QByteArray hash = derive(pin, salt, kIterations);
    if (hash.isEmpty())
        return {};
    return kPrefix + QString::number(kIterations) + QLatin1Char(':') + QString::fromLatin1(salt.toHex())
        + QLatin1Char(':') + QString::fromLatin1(hash.toHex());
}

bool isHashed(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

bool verifyPin(const QString &entered, const QString &stored)
{
    if (entered.isEmpty() || stored.isEmpty())
        return false;
    if (!isHashed(stored))
        return sameBytes(entered.toUtf8(), stored.toUtf8());
    // After the prefix the text must split into exactly three fields (count, salt hex, hash hex);
    // an extra or a missing colon fails the check.
    const QStringList parts = stored.mid(kPrefix.size()).split(QLatin1Char(':'));
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    // Only the count this build writes: a file that names another (ten million, say) would
    // otherwise make every check take seconds.
    if (!ok || iterations != kIterations)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[2].toLatin1());
    // fromHex skips characters that are not hex digits, so a damaged field shows up here as an
    // empty salt or a hash that is not 32 bytes long.
    if (salt.isEmpty() || expected.size() != 32)
        return false;
    return sameBytes(derive(entered, salt, iterations), expected);
}

} // namespace pinhash
