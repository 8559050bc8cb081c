/*
 * Keeps secrets as text sealed with AES-256-GCM under one 32-byte key that lives in a key store.
 * KeychainKeyStore and KeyFileStore answer reads and writes with futures. DeviceKeyStore uses the
 * keychain until it finds no service there, or no entry there but a key file, and from then on
 * uses the file. SecretVault::open reads the key, or creates and stores a fresh one when none
 * exists, and must succeed before seal and unseal can work. A damaged key is set aside and never
 * replaced.
 */
#include "core/secretvault.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <qt6keychain/keychain.h>

namespace {

// A sealed box is the nonce (12 bytes), the ciphertext of the plaintext's length and the tag (16
// bytes), in that order.
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// error may be null for callers that want no reason.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Unlike plain QByteArray::fromBase64, any character outside the alphabet fails the decode instead
// of being skipped.
std::optional<QByteArray> decodeBase64Strictly(const QString &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

// --- AES-256-GCM ---------------------------------------------------------------------------

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // An empty result means no randomness was available; callers check the size.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

std::optional<QByteArray> aesGcmEncrypt(const QByteArray &plain, const QByteArray &key, QString *error)
{
    if (key.size() != kKeyBytes) {
        setError(error, QStringLiteral("Schlüssel hat nicht 32 Bytes"));
        return std::nullopt;
    }
    // A fresh random nonce for every call, so sealing the same text twice gives different boxes.
    const QByteArray nonce = secureRandomBytes(kNonceBytes);
    if (nonce.size() != kNonceBytes) {
        setError(error, QStringLiteral("kein Zufall verfügbar"));
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                         EVP_CIPHER_CTX_free);
    // With this layout, 5 bytes of plaintext give 12 + 5 + 16 = 33 bytes.
    QByteArray out(kNonceBytes + plain.size() + kTagBytes, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    memcpy(dst, nonce.constData(), kNonceBytes);
    int len = 0;
    int total = 0;
    // Each step runs only if the one before returned 1. The comma expressions carry len into total
    // between the update and final calls. GCM adds no padding, so total must equal the plaintext
    // size before the tag is written after the ciphertext.
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx.get(), dst + kNonceBytes, &len,
                             reinterpret_cast<const unsigned char *>(plain.constData()),
                             static_cast<int>(plain.size())) == 1
        && (total = len, EVP_EncryptFinal_ex(ctx.get(), dst + kNonceBytes + total, &len) == 1)
        && (total += len, total == plain.size())
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                               dst + kNonceBytes + total) == 1;
    if (!ok) {
        setError(error, QStringLiteral("Verschlüsselung fehlgeschlagen"));
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> aesGcmDecrypt(const QByteArray &box, const QByteArray &key, QString *error)
{
    // A box shorter than nonce plus tag holds nothing usable; a 28-byte box decrypts to an empty
    // string.
    if (box.size() < kNonceBytes + kTagBytes) {
        setError(error, QStringLiteral("zu kurz"));
        return std::nullopt;
    }
    if (key.size() != kKeyBytes) {
        setError(error, QStringLiteral("Schlüssel hat nicht 32 Bytes"));
        return std::nullopt;
    }
    const auto *src = reinterpret_cast<const unsigned char *>(box.constData());
    const int cipherLen = static_cast<int>(box.size()) - kNonceBytes - kTagBytes;
    // The tag is the last 16 bytes and the nonce the first 12, as aesGcmEncrypt lays them out.
    QByteArray tag = box.right(kTagBytes);
    QByteArray out(cipherLen, Qt::Uninitialized);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                         EVP_CIPHER_CTX_free);
    int len = 0;
    int total = 0;
    const bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()), src) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                             src + kNonceBytes, cipherLen) == 1
        && (total = len, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1);
    if (!ok) {
        setError(error, QStringLiteral("Entschlüsselung fehlgeschlagen"));
        return std::nullopt;
    }
    // A failed check means a wrong key or changed bytes; the partly decrypted output is not
    // returned.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + total, &len) != 1) {
        setError(error, QStringLiteral("Prüfsumme passt nicht"));
        return std::nullopt;
    }
    out.truncate(total + len);
    return out;
}

// --- Key stores ----------------------------------------------------------------------------

KeychainKeyStore::KeychainKeyStore(QString service) : m_service(std::move(service)) {}

QFuture<KeyRead> KeychainKeyStore::read(const QString &name)
{
    // Without a keyring service the read answers at once with NoService, which lets DeviceKeyStore
    // fall back to the key file.
    if (!platform::keyringServicePresent())
        return readyFuture(KeyRead{KeyRead::Status::NoService, {}, QStringLiteral("kein Schlüsselbunddienst")});
    auto promise = std::make_shared<QPromise<KeyRead>>();
    promise->start();
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(name);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job *j) {
        auto *readJob = static_cast<QKeychain::ReadPasswordJob *>(j);
        KeyRead r;
        // Errors map onto the read statuses: a missing entry is NoEntry, no backend is NoService,
        // and anything else is Unavailable with the job's message.
        switch (j->error()) {
        case QKeychain::NoError:
            r.status = KeyRead::Status::Found;
            r.value = readJob->textData();
            break;
        case QKeychain::EntryNotFound:
            r.status = KeyRead::Status::NoEntry;
            break;
        case QKeychain::NoBackendAvailable:
            r.status = KeyRead::Status::NoService;
            r.error = j->errorString();
            break;
        default:
            r.status = KeyRead::Status::Unavailable;
            r.error = j->errorString();
            break;
        }
        promise->addResult(r);
        promise->finish();
    });
    job->start();
    return promise->future();
}

QFuture<QString> KeychainKeyStore::write(const QString &name, const QString &value)
{
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(name);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job *j) {
        // An empty string means success; a failure always carries a reason, a fixed one when the
        // job gives none.
        promise->addResult(j->error() == QKeychain::NoError
                               ? QString()
                               : (j->errorString().isEmpty() ? QStringLiteral("Schreiben abgelehnt")
                                                             : j->errorString()));
        promise->finish();
    });
    job->start();
    return promise->future();
}

KeyFileStore::KeyFileStore(QString folder) : m_folder(std::move(folder)) {}

QString KeyFileStore::filePath(const QString &name) const
{
    // One hidden file per name in the folder: the name k gives .k.key.
    return QDir(m_folder).filePath(QStringLiteral(".%1.key").arg(name));
}

bool KeyFileStore::exists(const QString &name) const
{
    return QFile::exists(filePath(name));
}

QFuture<KeyRead> KeyFileStore::read(const QString &name)
{
    KeyRead r;
    QFile f(filePath(name));
    if (!f.exists()) {
        r.status = KeyRead::Status::NoEntry;
        return readyFuture(r);
    }
    // A key file that others may read is no secret: tighten it before use.
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Any permission bit beyond owner read and write, such as group or other access, resets the
    // file to owner-only before it is read.
    if ((f.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
        f.setPermissions(ownerOnly);
    if (!f.open(QIODevice::ReadOnly)) {
        r.status = KeyRead::Status::Unavailable;
        r.error = f.errorString();
        return readyFuture(r);
    }
    r.status = KeyRead::Status::Found;
    // The file holds Latin-1 text; surrounding whitespace such as a trailing newline is dropped.
    r.value = QString::fromLatin1(f.readAll()).trimmed();
    return readyFuture(r);
}

QString KeyFileStore::keepAside(const QString &name)
{
    const QString path = filePath(name);
    const QString aside = path + QStringLiteral(".damaged");
    // The first copy stays: the key file is never written over, so a later copy would be
    // the same bytes or a repair attempt of the user's.
    if (!QFile::exists(aside) && !QFile::copy(path, aside))
        return {};
    makeOwnerOnly(aside);
    return aside;
}

QFuture<QString> KeyFileStore::write(const QString &name, const QString &value)
{
    const QString path = filePath(name);
    const QString tmp = path + QStringLiteral(".tmp");
    QDir().mkpath(m_folder);
    // A leftover temp file is removed so that the NewOnly open can create it afresh with
    // owner-only permissions.
    QFile::remove(tmp);
    QFile f(tmp);
    // Created owner-only from the first byte, not tightened afterwards.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return readyFuture(f.errorString());
    const QByteArray bytes = value.toLatin1();
    // The key file is only ever replaced whole by a renamed copy that is already on the
    // disk: a write cut short leaves the key that was there, never half of the new one.
    const bool cut = writeFaultRequested(WriteStep::Temp, path);
    if (cut)
        f.write(bytes.left(bytes.size() / 2));
    if (cut || f.write(bytes) != bytes.size() || !platform::syncToDisk(f)) {
        const QString why = cut ? QString() : f.errorString();
        f.close();
        QFile::remove(tmp);
        return readyFuture(why.isEmpty() ? QStringLiteral("Schreiben fehlgeschlagen") : why);
    }
    f.close();
    QString error;
    // The temp file goes away on every failure; the old key file stays as it was.
    if (writeFaultRequested(WriteStep::Rename, path) || !platform::replaceFile(tmp, path, &error)) {
        QFile::remove(tmp);
        return readyFuture(error.isEmpty() ? QStringLiteral("Umbenennen fehlgeschlagen") : error);
    }
    return readyFuture(QString());
}

DeviceKeyStore::DeviceKeyStore(std::unique_ptr<SecretKeyStore> keyring, std::unique_ptr<KeyFileStore> file)
    : m_keyring(std::move(keyring)), m_file(std::move(file))
{
}

QFuture<KeyRead> DeviceKeyStore::read(const QString &name)
{
    // Once the file has been chosen, reads, writes and keepAside go to it from then on.
    if (m_useFile || !m_keyring)
        return m_file->read(name);
    auto promise = std::make_shared<QPromise<KeyRead>>();
    promise->start();
    m_keyring->read(name).then([this, promise, name](KeyRead r) {
        const bool noService = r.status == KeyRead::Status::NoService;
        // The file also wins when the keyring has no entry but a key file exists, so a key kept in
        // the file is not shadowed by a new keyring key.
        if (noService || (r.status == KeyRead::Status::NoEntry && m_file->exists(name))) {
            m_useFile = true;
            // The fallback is logged once per store.
            if (!m_toldFallback) {
                m_toldFallback = true;
                appendLog(QStringLiteral("Geheimfach: kein Schlüsselbund (%1), Schlüsseldatei %2")
                              .arg(noService ? r.error : QStringLiteral("Schlüsseldatei vorhanden"),
                                   m_file->filePath(name)));
            }
            // KeyFileStore::read answers with a finished future, so result() does not wait here.
            r = m_file->read(name).result();
        }
        promise->addResult(r);
        promise->finish();
    });
    return promise->future();
}

QFuture<QString> DeviceKeyStore::write(const QString &name, const QString &value)
{
    if (m_useFile || !m_keyring)
        return m_file->write(name, value);
    return m_keyring->write(name, value);
}

QString DeviceKeyStore::keepAside(const QString &name)
{
    return m_useFile || !m_keyring ? m_file->keepAside(name) : m_keyring->keepAside(name);
}

// --- SecretVault ----------------------------------------------------------------------------

SecretVault::SecretVault(std::shared_ptr<SecretKeyStore> store, Clock *clock, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_clock(clock ? clock : Clock::system())
{
}

SecretVault::~SecretVault()
{
}

// The open is done for good when a key arrived or the failure is permanent; otherwise open() may
// try again kRetryAfterMs later on the monotonic clock.
void SecretVault::finishOpen(const QByteArray &key, bool retryLater)
{
    m_key = key;
    if (!key.isEmpty() || !retryLater)
        m_done = true;
    else
        m_retryNotBeforeMs = m_clock->monotonicMs() + kRetryAfterMs;
}

void SecretVault::keepDamagedKey(const QString &name, const QString &why)
{
    m_keyDamaged = true;
    // The stored key stays untouched; only a copy is made, and its file name goes into the log.
    m_damagedKeyCopy = m_store->keepAside(name);
    appendLog(QStringLiteral("GEHEIMFACH Schlüssel unlesbar (%1), nicht ersetzt%2 — gespeicherte Geheimnisse "
                             "bleiben verschlossen, neue werden nicht gespeichert")
                  .arg(why, m_damagedKeyCopy.isEmpty()
                                ? QString()
                                : QStringLiteral(", Kopie: ") + QFileInfo(m_damagedKeyCopy).fileName()));
    finishOpen({}, false);
}

QFuture<void> SecretVault::open()
{
    // Calls share one attempt: a finished open or a held key returns at once, a running open
    // returns its future, and before the retry time nothing is tried.
    if (m_done || hasKey())
        return readyFuture();
    if (m_opening)
        return *m_opening;
    if (m_retryNotBeforeMs > 0 && m_clock->monotonicMs() < m_retryNotBeforeMs)
        return readyFuture();

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_opening = promise->future();
    const QString name = QString::fromLatin1(kEntryName);
    // Logs the reason, records the failure as retryable or not, and completes the shared future.
    auto fail = [this, promise](const QString &why, bool retryLater) {
        appendLog(QStringLiteral("Geheimfach: kein sicherer Speicher (%1)").arg(why));
        finishOpen({}, retryLater);
        m_opening.reset();
        promise->finish();
    };

    whenFinished(m_store->read(name), this, [this, promise, name, fail](const KeyRead &r) {
        switch (r.status) {
        // A store that gave no answer may answer later, so that failure is retryable; a missing
        // service is not.
        case KeyRead::Status::Unavailable:
            fail(r.error.isEmpty() ? QStringLiteral("keine Antwort") : r.error, true);
            return;
        case KeyRead::Status::NoService:
            fail(r.error.isEmpty() ? QStringLiteral("kein Dienst") : r.error, false);
            return;
        case KeyRead::Status::Found: {
            // An entry that is no key is not ours to replace: values sealed under the real
            // key might still be opened once it is repaired, and a new key would orphan them
            // for good (an empty or cut file reads like this).
            const auto key = r.value.isEmpty() ? std::nullopt : decodeBase64Strictly(r.value);
            // A value that decodes to 32 bytes is the key; one that decodes to 16 bytes, say, is
            // logged as "16 statt 32 Bytes" and set aside.
            if (key && key->size() == kKeyBytes)
                finishOpen(*key, false);
            else
                keepDamagedKey(name, r.value.isEmpty() ? QStringLiteral("leer")
                                     : !key          ? QStringLiteral("kein Base64")
                                                     : QStringLiteral("%1 statt 32 Bytes").arg(key->size()));
            m_opening.reset();
            promise->finish();
            return;
        }
        case KeyRead::Status::NoEntry:
            break;
        }
        // No entry yet: a new random key is stored base64-encoded and used only once the store
        // confirms the write, so nothing is sealed under a key that was not kept.
        const QByteArray fresh = secureRandomBytes(kKeyBytes);
        if (fresh.size() != kKeyBytes) {
            fail(QStringLiteral("kein Zufall verfügbar"), true);
            return;
        }
        whenFinished(m_store->write(name, QString::fromLatin1(fresh.toBase64())), this,
            [this, promise, fresh, fail](const QString &error) {
                if (!error.isEmpty()) {
                    fail(error, true);
                    return;
                }
                finishOpen(fresh, false);
                m_opening.reset();
                promise->finish();
            });
    });
    return promise->future();
}

std::optional<QString> SecretVault::seal(const QString &plain) const
{
    // An empty secret is stored as an empty string, unsealed.
    if (plain.isEmpty())
        return QString();
    if (!hasKey())
        return std::nullopt;
    if (plain.startsWith(QLatin1String(kPrefix))) {
        // Already sealed under this key: nothing is sealed twice. A plain secret that only
        // looks sealed does not open and is sealed like any other.
        const QByteArray box = QByteArray::fromBase64(plain.mid(3).toLatin1());
        if (aesGcmDecrypt(box, m_key))
            return plain;
    }
    QString error;
    const auto box = aesGcmEncrypt(plain.toUtf8(), m_key, &error);
    if (!box) {
        appendLog(QStringLiteral("Geheimfach: verschliessen fehlgeschlagen (%1)").arg(error));
        return std::nullopt;
    }
    // The result is the prefix followed by base64 of nonce, ciphertext and tag.
    return QString::fromLatin1(kPrefix) + QString::fromLatin1(box->toBase64());
}

UnsealResult SecretVault::unseal(const QString &stored) const
{
    UnsealResult r;
    // Empty input returns the default result with an empty value.
    if (stored.isEmpty())
        return r;
    // Text without the prefix was never sealed and is returned as it is, marked Plain.
    if (!stored.startsWith(QLatin1String(kPrefix))) {
        r.status = UnsealResult::Status::Plain;
        r.value = stored;
        return r;
    }
    r.status = UnsealResult::Status::Unreadable;
    // Sealed text stays Unreadable with an empty value while no key is held, and no line is
    // logged.
    if (!hasKey())
        return r;
    QString error;
    const auto box = decodeBase64Strictly(stored.mid(3));
    std::optional<QByteArray> clear;
    if (!box)
        error = QStringLiteral("kein Base64");
    else
        clear = aesGcmDecrypt(*box, m_key, &error);
    if (clear) {
        // Invalid UTF-8 in the opened bytes is reported through hasError and leaves the value
        // unreadable.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(*clear);
        if (decoder.hasError()) {
            error = QStringLiteral("kein gültiges UTF-8");
        } else {
            r.status = UnsealResult::Status::Opened;
            r.value = text;
            return r;
        }
    }
    // Every failure after the key check is logged with its reason.
    appendLog(QStringLiteral("Geheimfach: aufschliessen fehlgeschlagen (%1)").arg(error));
    return r;
}

QMap<QString, QJsonObject> SecretVault::unreadableSealedEntries(const QString &vpnJsonText) const
{
    QMap<QString, QJsonObject> result;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(vpnJsonText.toUtf8(), &parseError);
    // Text that is no JSON object, or has no profiles array, gives an empty map.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return result;
    const QJsonValue profiles = doc.object().value(QStringLiteral("profiles"));
    if (!profiles.isArray())
        return result;
    for (const QJsonValue &member : profiles.toArray()) {
        if (!member.isObject())
            continue;
        const QJsonObject entry = member.toObject();
        const QJsonValue id = entry.value(QStringLiteral("id"));
        const QJsonValue password = entry.value(QStringLiteral("password"));
        // Only entries with a string id and a sealed string password are checked. Those that do
        // not open are returned by id, and a later duplicate id replaces an earlier one.
        if (!id.isString() || !password.isString()
            || !password.toString().startsWith(QLatin1String(kPrefix)))
            continue;
        if (unseal(password.toString()).value.isEmpty())
            result.insert(id.toString(), entry);
    }
    return result;
}
