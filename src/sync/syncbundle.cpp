/*
 * Builds, seals, opens and reads the bundle that carries the file set to and from the sync server.
 * bundleText wraps a file set in the versioned JSON envelope, and sealToBase64 encrypts that text
 * for sending. openBase64 reverses the sealing, and filesOfBundle takes the file set back out of
 * the decrypted text. The send path runs bundleText then sealToBase64; the receive path runs
 * openBase64 then filesOfBundle.
 */
#include "sync/syncbundle.h"

#include "core/orderedjson.h"
#include "core/secretvault.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

QString bundleText(const FileSet &files, qint64 updatedAtMs)
{
    // Files are inserted in the map's key order, because QMap iterates sorted by key.
    OrderedJson set = OrderedJson::object();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        set.insert(it.key(), it.value());
    OrderedJson bundle = OrderedJson::object();
    bundle.insert(QStringLiteral("v"), 1);
    bundle.insert(QStringLiteral("updatedAt"), updatedAtMs);
    bundle.insert(QStringLiteral("files"), set);
    return QString::fromUtf8(bundle.toJson());
}

QString sealToBase64(const QString &text, const QByteArray &key)
{
    const std::optional<QByteArray> box = aesGcmEncrypt(text.toUtf8(), key);
    // A failed seal becomes an empty string, which the sync service's send step treats as a reason
    // to keep the change pending.
    return box ? QString::fromLatin1(box->toBase64()) : QString();
}

std::optional<QString> openBase64(const QString &blob, const QByteArray &key)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(blob.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // 28 is the 12-byte nonce plus the 16-byte tag, so anything shorter cannot hold even an empty
    // ciphertext. The abort flag rejects bad base64 instead of decoding it leniently.
    if (!decoded || decoded.decoded.size() < 28)
        return std::nullopt;
    const std::optional<QByteArray> plain = aesGcmDecrypt(decoded.decoded, key);
    if (!plain)
        return std::nullopt;
    // The decoder checks the whole plaintext in one call, so malformed UTF-8 shows up in hasError
    // and gives none instead of a text with replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*plain);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

BundleFiles filesOfBundle(const QString &text)
{
    BundleFiles out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Only a parse failure sets notJson. Valid JSON of the wrong shape returns with files unset,
    // so the caller can tell unreadable text from a bundle without a file object.
    if (error.error != QJsonParseError::NoError) {
        out.notJson = true;
        return out;
    }
    if (!doc.isObject() || !doc.object().value(QLatin1String("files")).isObject())
        return out;
    const QJsonObject files = doc.object().value(QLatin1String("files")).toObject();
    FileSet set;
    // Non-string values are skipped without error; for example {"a": "x", "b": 1} yields a set
    // that holds only a.
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.value().isString())
            set.insert(it.key(), it.value().toString());
    out.files = set;
    return out;
}
