/*
 * Keeps vpn.json in memory and on disk, and merges two copies of it for sync. Loading reads the
 * file with its backup, opens the sealed passwords through the vault, then fills the fields in
 * document order, stopping at the first value of a wrong type. Each mutator changes the fields and
 * calls save, which encodes the whole document with open passwords and queues a sealed write.
 * Every write waits behind the one before it on the m_writeTail chain. Before sealing, the write
 * re-reads the file as it stands so that sealed passwords this device cannot open survive. A
 * successful save raises the change counter.
 */
#include "vpn/vpnstore.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "core/secretvault.h"
#include "vpn/ovpnconfig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QStringDecoder>

#include <exception>
#include <stdexcept>

namespace {

// Keys the parsers and writers share; the other keys are spelled where they are used.
const QString kProfiles = QStringLiteral("profiles");
const QString kPassword = QStringLiteral("password");
const QString kAt = QStringLiteral("at");
const QString kId = QStringLiteral("id");
const QString kDel = QStringLiteral("del");
const QString kOvpn = QStringLiteral("ovpn");

// The order in which encodeVpnDocument writes the top-level keys. Keys not listed here follow
// them, in QJsonObject's own iteration order.
const QStringList &topKeys()
{
    static const QStringList keys{"profiles", "enabled", "autoConnect", "mode", "fixedId", "priorityOrder",
                                  "adresseOhneVpn"};
    return keys;
}

// The same order for each profile entry, used by orderedEntry.
const QStringList &entryKeys()
{
    static const QStringList keys{"id", "name", "ovpn", "username", "password", "at", "del"};
    return keys;
}

// Only a string that starts with the vault's prefix counts as sealed. A missing, empty or
// non-string value does not.
bool isSealed(const QJsonValue &password)
{
    return password.isString() && password.toString().startsWith(QLatin1String(SecretVault::kPrefix));
}

// A missing or non-numeric "at" reads as 0, so such an entry loses the merge to any entry with a
// positive time. The value -1 marks a password that did not open here.
qint64 atOf(const QJsonObject &entry)
{
    const QJsonValue at = entry.value(kAt);
    return at.isDouble() ? qint64(at.toDouble()) : 0;
}

// Gives nothing on a parse error and also when the top level is valid JSON but not an object, such
// as an array.
std::optional<QJsonObject> decodeObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Known keys come first in entryKeys order and the rest follow, so an entry keeps its unknown keys
// through a rewrite.
OrderedJson orderedEntry(const QJsonObject &entry)
{
    OrderedJson out = OrderedJson::object();
    for (const QString &key : entryKeys())
        if (entry.contains(key))
            out.insert(key, OrderedJson(entry.value(key)));
    for (auto it = entry.begin(); it != entry.end(); ++it)
        if (!entryKeys().contains(it.key()))
            out.insert(it.key(), OrderedJson(it.value()));
    return out;
}

// Callers pass only futures that have already finished, so the wait returns at once. A stored
// exception is rethrown here and comes back as an exception_ptr, and a future without one gives
// null.
std::exception_ptr failureOf(const QFuture<void> &f)
{
    try {
        QFuture<void>(f).waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The document's top level, read into `store`-shaped values; false where a value of a wrong
// type ends the load.
bool readBool(const QJsonObject &doc, const QString &key, bool &out)
{
    // A missing or null value counts as a successful read of false. For example, a document with
    // no "enabled" key turns the feature off.
    const QJsonValue v = doc.value(key);
    if (v.isUndefined() || v.isNull()) {
        out = false;
        return true;
    }
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool readOptionalText(const QJsonObject &doc, const QString &key, std::optional<QString> &out)
{
    // Missing or null clears the optional rather than keeping the earlier value, so a reload can
    // remove a fixedId.
    const QJsonValue v = doc.value(key);
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

} // namespace

// --- the record ------------------------------------------------------------------------

std::optional<VpnConfig> VpnConfig::fromJson(const QJsonValue &value, bool *fatal)
{
    // Cleared first, so only wrongType ever leaves it set.
    if (fatal)
        *fatal = false;
    const QJsonObject o = value.toObject();
    // A value that is not an object, or that lacks a string id or string ovpn, is dropped quietly
    // and does not end the load.
    if (!value.isObject() || !o.value(kId).isString() || !o.value(kOvpn).isString())
        return std::nullopt;
    // A field that is present with the wrong type ends the whole load, unlike the quiet drop
    // above.
    auto wrongType = [fatal] {
        if (fatal)
            *fatal = true;
        return std::nullopt;
    };
    VpnConfig c;
    c.id = o.value(kId).toString();
    c.ovpn = o.value(kOvpn).toString();
    const QJsonValue name = o.value(QStringLiteral("name"));
    // A blank name such as "  " keeps the default name from the struct.
    if (name.isString()) {
        if (!name.toString().trimmed().isEmpty())
            c.name = name.toString();
    } else if (!name.isUndefined() && !name.isNull()) {
        return wrongType();
    }
    // A missing or null username or password stays empty. Any other non-string value ends the
    // load.
    for (auto [key, field] : {std::pair{QStringLiteral("username"), &c.username}, std::pair{kPassword, &c.password}}) {
        const QJsonValue v = o.value(key);
        if (v.isString())
            *field = v.toString();
        else if (!v.isUndefined() && !v.isNull())
            return wrongType();
    }
    const QJsonValue at = o.value(kAt);
    // Any fraction is cut off: 1700.9 becomes 1700.
    if (at.isDouble())
        c.at = qint64(at.toDouble());
    else if (!at.isUndefined() && !at.isNull())
        return wrongType();
    // Only a literal true marks a tombstone, so "del": 1 or "del": "true" reads as a live entry.
    c.del = o.value(kDel) == QJsonValue(true);
    return c;
}

// Every field is always written, including an empty password and an "at" of -1. "del" is written
// only for a tombstone, so live entries carry no "del" key.
OrderedJson VpnConfig::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("ovpn"), ovpn);
    o.insert(QStringLiteral("username"), username);
    o.insert(QStringLiteral("password"), password);
    o.insert(QStringLiteral("at"), at);
    if (del)
        o.insert(QStringLiteral("del"), true);
    return o;
}

QByteArray encodeVpnDocument(const QJsonObject &document)
{
    OrderedJson out = OrderedJson::object();
    auto put = [&out](const QString &key, const QJsonValue &value) {
        // Only the profiles array has its entries reordered. Members that are not objects are
        // copied unchanged.
        if (key == kProfiles && value.isArray()) {
            OrderedJson list = OrderedJson::array();
            for (const QJsonValue &member : value.toArray())
                list.append(member.isObject() ? orderedEntry(member.toObject()) : OrderedJson(member));
            out.insert(key, list);
        } else {
            out.insert(key, OrderedJson(value));
        }
    };
    for (const QString &key : topKeys())
        if (document.contains(key))
            put(key, document.value(key));
    for (auto it = document.begin(); it != document.end(); ++it)
        if (!topKeys().contains(it.key()))
            put(it.key(), it.value());
    return out.toJson();
}

// Returns the text local is written as when both sides decode, and local unchanged when either
// side does not.
QString mergeVpnFiles(const QString &local, const QString &remote)
{
    const std::optional<QJsonObject> l = decodeObject(local);
    const std::optional<QJsonObject> r = decodeObject(remote);
    if (!l || !r)
        return local;
    QMap<QString, QJsonObject> localById;
    QStringList localOrder;
    // Local entries by id. A later duplicate replaces the object, but the id keeps the position of
    // its first appearance.
    for (const QJsonValue &member : l->value(kProfiles).toArray()) {
        const QJsonObject entry = member.toObject();
        if (!member.isObject() || !entry.value(kId).isString())
            continue;
        const QString id = entry.value(kId).toString();
        if (!localById.contains(id))
            localOrder << id;
        localById.insert(id, entry);
    }
    QJsonArray merged;
    QSet<QString> taken;
    bool localLost = false;
    // The result follows the remote order, and each id is taken once.
    for (const QJsonValue &member : r->value(kProfiles).toArray()) {
        const QJsonObject entry = member.toObject();
        if (!member.isObject() || !entry.value(kId).isString())
            continue;
        const QString id = entry.value(kId).toString();
        if (taken.contains(id))
            continue;
        const auto mine = localById.constFind(id);
        const QStringList refused = refusedOvpnDirectives(entry.value(kOvpn).toString());
        // A refused remote entry never wins. The local entry of the same id stays in its place,
        // and without one the id is left out altogether.
        if (!refused.isEmpty()) {
            appendLog(QStringLiteral("VPN Abgleich: Zugang \"%1\" abgelehnt — nicht erlaubte Anweisungen: %2")
                          .arg(entry.value(QStringLiteral("name")).toString(), refused.join(QStringLiteral(", "))));
            if (mine != localById.constEnd()) {
                merged.append(*mine);
                taken.insert(id);
            }
            continue;
        }
        // A tie in "at" keeps the local entry. For example, local 200 against remote 200 keeps
        // local, while local 100 against remote 200 takes the remote.
        if (mine != localById.constEnd() && !(atOf(*mine) < atOf(entry))) {
            merged.append(*mine);
        } else {
            merged.append(entry);
            // A local entry at -1 only failed to open its password here, so being replaced does
            // not count as losing a local change.
            if (mine != localById.constEnd() && atOf(*mine) != -1)
                localLost = true;
        }
        taken.insert(id);
    }
    // Entries only the local side has are appended after the remote order, in local order.
    for (const QString &id : localOrder)
        if (!taken.contains(id))
            merged.append(localById.value(id));
    QJsonObject result = *l;
    result.insert(kProfiles, merged);
    // The choices follow the remote only when a local entry lost, and only for keys the remote
    // document has. adresseOhneVpn always stays local.
    if (localLost) {
        for (const char *key : {"enabled", "autoConnect", "mode", "fixedId", "priorityOrder"}) {
            const QString k = QString::fromLatin1(key);
            if (r->contains(k))
                result.insert(k, r->value(k));
        }
    }
    return QString::fromUtf8(encodeVpnDocument(result));
}

// --- the store -------------------------------------------------------------------------

VpnStore::VpnStore(QString dataFolder, SecretVault &vault, Clock &clock, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_vault(vault), m_clock(clock)
{
}

// Observers of changeCounter take each increment as a sign that the stored data changed.
void VpnStore::bump()
{
    ++m_changeCounter;
    emit changeCounterChanged();
}

// Tombstones are left out, and the stored order is kept.
QList<VpnConfig> VpnStore::liveConfigs() const
{
    QList<VpnConfig> out;
    for (const VpnConfig &c : m_profiles)
        if (c.live())
            out << c;
    return out;
}

// Searches tombstones as well, so a deleted id is still found, with its content cleared.
std::optional<VpnConfig> VpnStore::find(const QString &id) const
{
    for (const VpnConfig &c : m_profiles)
        if (c.id == id)
            return c;
    return std::nullopt;
}

// Each mode starts from the live configurations in stored order. Mode fastest returns them as they
// are, so any ordering by speed is up to the caller.
QList<VpnConfig> VpnStore::candidates() const
{
    const QList<VpnConfig> live = liveConfigs();
    switch (m_mode) {
    case VpnMode::fastest:
        return live;
    // Gives the fixed configuration alone when it is live. With no fixedId, or one that is deleted
    // or unknown, it gives every live configuration.
    case VpnMode::fixed:
        for (const VpnConfig &c : live)
            if (m_fixedId && c.id == *m_fixedId)
                return {c};
        return live;
    // Listed ids come first, each once and only while live, and then every other live
    // configuration in stored order. For example, order [b, x, b] over live [a, b, c] gives [b, a,
    // c].
    case VpnMode::priority: {
        QList<VpnConfig> out;
        QSet<QString> listed;
        for (const QString &id : m_priorityOrder) {
            for (const VpnConfig &c : live) {
                if (c.id == id && !listed.contains(id)) {
                    out << c;
                    listed.insert(id);
                    break;
                }
            }
        }
        for (const VpnConfig &c : live)
            if (!listed.contains(c.id))
                out << c;
        return out;
    }
    }
    return live;
}

// Writes every key, with null for an absent fixedId or address, in the same order as topKeys.
QByteArray VpnStore::encode() const
{
    OrderedJson doc = OrderedJson::object();
    OrderedJson list = OrderedJson::array();
    for (const VpnConfig &c : m_profiles)
        list.append(c.toJson());
    doc.insert(QStringLiteral("profiles"), list);
    doc.insert(QStringLiteral("enabled"), m_enabled);
    doc.insert(QStringLiteral("autoConnect"), m_autoConnect);
    doc.insert(QStringLiteral("mode"), enumName(m_mode));
    doc.insert(QStringLiteral("fixedId"), m_fixedId ? OrderedJson(*m_fixedId) : OrderedJson(QJsonValue(QJsonValue::Null)));
    OrderedJson order = OrderedJson::array();
    for (const QString &id : m_priorityOrder)
        order.append(id);
    doc.insert(QStringLiteral("priorityOrder"), order);
    doc.insert(QStringLiteral("adresseOhneVpn"),
               m_addressWithoutVpn ? OrderedJson(*m_addressWithoutVpn) : OrderedJson(QJsonValue(QJsonValue::Null)));
    return doc.toJson();
}

QFuture<void> VpnStore::load()
{
    return loadFrom(false);
}

QFuture<void> VpnStore::reload()
{
    return loadFrom(true);
}

QFuture<void> VpnStore::loadFrom(bool bumpAfter)
{
    // The path is set only here, so a save before the first load writes nothing.
    m_storeFile = QDir(m_dataFolder).filePath(QString::fromLatin1(kFileName));
    auto done = startedPromise<void>();
    // Only a reload raises the counter; a first load ends quietly.
    auto finish = [this, done, bumpAfter] {
        if (bumpAfter)
            bump();
        done->finish();
    };
    // The test the backup reader applies to the text it reads: valid JSON of any shape.
    auto isJson = [](const QString &text) {
        QJsonParseError error{};
        QJsonDocument::fromJson(text.toUtf8(), &error);
        return error.error == QJsonParseError::NoError;
    };
    whenFinished(readJsonWithBackup(m_storeFile, isJson), this, [this, finish](const ReadResult &read) {
        // With no readable text the fields keep what they held.
        if (!read.text) {
            finish();
            return;
        }
        const QString raw = *read.text;
        whenFinished(unsealPasswords(raw), this, [this, raw, finish](const QString &open) {
            // A load that stopped part way holds only what came before the fault: saving it
            // would drop the rest of the file, so the file stays as it is.
            if (!takeDocument(raw, open) || !scanPasswords(raw).hasOpenPassword) {
                finish();
                return;
            }
            // Passwords written open (by hand, or before sealing was possible) are sealed at once.
            whenFinished(m_vault.open(), this, [this, finish] {
                if (!m_vault.hasKey()) {
                    finish();
                    return;
                }
                whenFinished(save(), this, finish);
            });
        });
    });
    return done->future();
}

bool VpnStore::takeDocument(const QString &rawText, const QString &openText)
{
    const std::optional<QJsonObject> doc = decodeObject(openText);
    if (!doc)
        return false;
    const QJsonValue list = doc->value(kProfiles);
    // Cleared before the type check below, so a document whose profiles value has the wrong type
    // leaves the list empty.
    m_profiles.clear();
    if (!list.isUndefined() && !list.isNull() && !list.isArray())
        return false;
    for (const QJsonValue &member : list.toArray()) {
        bool fatal = false;
        std::optional<VpnConfig> c = VpnConfig::fromJson(member, &fatal);
        if (fatal)
            return false;
        if (c)
            m_profiles << *c;
    }
    if (!readBool(*doc, QStringLiteral("enabled"), m_enabled) || !readBool(*doc, QStringLiteral("autoConnect"), m_autoConnect))
        return false;
    const QJsonValue mode = doc->value(QStringLiteral("mode"));
    // An unknown mode name falls back to fastest instead of ending the load.
    if (mode.isString())
        m_mode = enumFromName<VpnMode>(mode.toString(), VpnMode::fastest);
    else if (mode.isUndefined() || mode.isNull())
        m_mode = VpnMode::fastest;
    else
        return false;
    if (!readOptionalText(*doc, QStringLiteral("fixedId"), m_fixedId))
        return false;
    const QJsonValue order = doc->value(QStringLiteral("priorityOrder"));
    m_priorityOrder.clear();
    if (order.isArray()) {
        for (const QJsonValue &id : order.toArray()) {
            if (!id.isString())
                return false;
            m_priorityOrder << id.toString();
        }
    } else if (!order.isUndefined() && !order.isNull()) {
        return false;
    }
    if (!readOptionalText(*doc, QStringLiteral("adresseOhneVpn"), m_addressWithoutVpn))
        return false;

    // An entry counts as unreadable when it is live and its password came out empty although the
    // raw text held a sealed password under its id. These ids later keep the stored sealed value
    // through writes.
    const VpnPasswordScan scan = scanPasswords(rawText);
    m_unreadableIds.clear();
    for (const VpnConfig &c : m_profiles)
        if (c.live() && c.password.isEmpty() && scan.sealedIds.contains(c.id))
            m_unreadableIds.insert(c.id);
    if (!m_unreadableIds.isEmpty())
        appendLog(QStringLiteral("VPN: nicht lesbare Passwoerter auf der Platte: %1 (Geraeteschluessel fehlt) — der Tresor "
                                 "liefert sie nach, falls ein anderes Geraet sie hat")
                      .arg(m_unreadableIds.size()));
    return true;
}

QFuture<void> VpnStore::save()
{
    if (m_storeFile.isEmpty())
        return readyFuture();
    // The text and the ids are captured at call time, so changes made while the write waits in the
    // queue do not reach it.
    const QString text = QString::fromUtf8(encode());
    const QSet<QString> ids = m_unreadableIds;
    const QString file = m_storeFile;
    const QFuture<void> job = enqueueWrite([this, file, text, ids] { return writeSealed(file, text, ids); });
    auto done = startedPromise<void>();
    whenFinished(job, this, [this, job, done] {
        // A failed write passes its exception on and leaves the counter unchanged.
        if (std::exception_ptr e = failureOf(job)) {
            done->setException(e);
        } else {
            bump();
        }
        done->finish();
    });
    return done->future();
}

QFuture<void> VpnStore::enqueueWrite(std::function<QFuture<void>()> job)
{
    auto result = startedPromise<void>();
    // This call's tail replaces the stored one before the job runs, so the next call waits on it.
    // The tail finishes whether the job throws, fails or succeeds, which keeps the queue moving
    // after a failure.
    auto tail = startedPromise<void>();
    const QFuture<void> previous = m_writeTail;
    m_writeTail = tail->future();
    auto run = [this, job, result, tail] {
        QFuture<void> f;
        try {
            f = job();
        } catch (...) {
            result->setException(std::current_exception());
            result->finish();
            tail->finish();
            return;
        }
        whenFinished(f, this, [f, result, tail] {
            if (std::exception_ptr e = failureOf(f))
                result->setException(e);
            result->finish();
            tail->finish();
        });
    };
    // When the earlier write is already done, the job starts inside this call.
    if (previous.isFinished())
        run();
    else
        whenFinished(previous, this, run);
    return result->future();
}

QFuture<void> VpnStore::writeSealed(const QString &file, const QString &text, const QSet<QString> &unreadableIds)
{
    auto done = startedPromise<void>();
    whenFinished(m_vault.open(), this, [this, file, text, unreadableIds, done] {
        std::optional<QString> stored;
        // A file that is missing, too large or not valid UTF-8 gives no stored text. The write
        // then keeps no unreadable sealed passwords from it.
        if (const std::optional<QByteArray> bytes = readFileCapped(file)) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = decoder.decode(*bytes);
            if (!decoder.hasError())
                stored = decoded;
        }
        const QString sealed = sealVpnPasswordsWith(m_vault, text, stored, unreadableIds);
        whenFinished(writeFileQueued(file, sealed), this, [done](const WriteResult &written) {
            if (!written.ok)
                done->setException(std::make_exception_ptr(
                    std::runtime_error(QStringLiteral("vpn.json schreiben fehlgeschlagen: %1").arg(written.error).toStdString())));
            done->finish();
        });
    });
    return done->future();
}

VpnPasswordScan VpnStore::scanPasswords(const QString &text)
{
    VpnPasswordScan scan;
    const std::optional<QJsonObject> doc = decodeObject(text);
    if (!doc)
        return scan;
    for (const QJsonValue &member : doc->value(kProfiles).toArray()) {
        const QJsonObject entry = member.toObject();
        const QJsonValue password = entry.value(kPassword);
        // Empty passwords count as neither open nor sealed. A sealed password under an entry
        // without a string id sets nothing.
        if (!password.isString() || password.toString().isEmpty())
            continue;
        if (isSealed(password)) {
            if (entry.value(kId).isString())
                scan.sealedIds.insert(entry.value(kId).toString());
        } else {
            scan.hasOpenPassword = true;
        }
    }
    return scan;
}

QFuture<QString> VpnStore::unsealPasswords(const QString &text)
{
    // When nothing is sealed the text comes back without opening the vault.
    if (VpnStore::scanPasswords(text).sealedIds.isEmpty()) {
        // Also a sealed password under an entry without a text id needs the vault.
        bool anySealed = false;
        if (const std::optional<QJsonObject> doc = decodeObject(text))
            for (const QJsonValue &member : doc->value(kProfiles).toArray())
                anySealed = anySealed || isSealed(member.toObject().value(kPassword));
        if (!anySealed)
            return readyFuture(text);
    }
    auto done = startedPromise<QString>();
    whenFinished(m_vault.open(), this, [this, text, done] { fulfil(done, unsealPasswordsWith(m_vault, text)); });
    return done->future();
}

QString VpnStore::unsealPasswordsWith(const SecretVault &vault, const QString &text)
{
    std::optional<QJsonObject> doc = decodeObject(text);
    if (!doc || !doc->value(kProfiles).isArray())
        return text;
    QJsonArray list = doc->value(kProfiles).toArray();
    bool processed = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject entry = list.at(i).toObject();
        if (!list.at(i).isObject() || !isSealed(entry.value(kPassword)))
            continue;
        processed = true;
        // A password that does not open becomes empty, and "at" -1 marks the entry for
        // takeDocument and for the merge.
        const QString open = vault.unseal(entry.value(kPassword).toString()).value;
        entry.insert(kPassword, open);
        if (open.isEmpty())
            entry.insert(kAt, -1);
        list.replace(i, entry);
    }
    // With nothing to open, the text comes back byte for byte, not re-encoded.
    if (!processed)
        return text;
    doc->insert(kProfiles, list);
    return QString::fromUtf8(encodeVpnDocument(*doc));
}

QFuture<QString> VpnStore::sealVpnPasswords(const QString &newText, const std::optional<QString> &storedText,
                                            const QSet<QString> &unreadableIds)
{
    auto done = startedPromise<QString>();
    whenFinished(m_vault.open(), this, [this, newText, storedText, unreadableIds, done] {
        fulfil(done, sealVpnPasswordsWith(m_vault, newText, storedText, unreadableIds));
    });
    return done->future();
}

QString VpnStore::sealVpnPasswordsWith(const SecretVault &vault, const QString &newText,
                                       const std::optional<QString> &storedText, const QSet<QString> &unreadableIds)
{
    std::optional<QJsonObject> doc = decodeObject(newText);
    if (!doc || !doc->value(kProfiles).isArray())
        return newText;
    // The stored entries whose sealed passwords this vault cannot open, by id, as the vault
    // reports them.
    const QMap<QString, QJsonObject> unreadable =
        storedText ? vault.unreadableSealedEntries(*storedText) : QMap<QString, QJsonObject>();
    QJsonArray list = doc->value(kProfiles).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            continue;
        QJsonObject entry = list.at(i).toObject();
        const QJsonValue password = entry.value(kPassword);
        const bool hasPassword = password.isString() && !password.toString().isEmpty();
        const bool tombstone = entry.value(kDel) == QJsonValue(true);
        const QJsonValue id = entry.value(kId);
        const auto old = id.isString() ? unreadable.constFind(id.toString()) : unreadable.constEnd();
        if (old != unreadable.constEnd()) {
            // For example, a stored entry at 100 against a new entry at 100 without a password
            // keeps the stored one. The same entry with a typed password falls through and gets
            // sealed.
            const bool newer = atOf(*old) < atOf(entry);
            const bool sameWithPassword = atOf(*old) == atOf(entry) && hasPassword && !tombstone;
            // This keeps the rest of the new entry and only carries over the stored sealed
            // password.
            if (newer && !hasPassword && !tombstone && unreadableIds.contains(id.toString())) {
                // Changed here without retyping the password this device cannot open.
                entry.insert(kPassword, old->value(kPassword));
                list.replace(i, entry);
                continue;
            }
            // An older entry, or an equal one without a password or marked deleted, is replaced
            // whole by the stored entry.
            if (!newer && !sameWithPassword) {
                list.replace(i, *old);
                continue;
            }
        }
        // Only ever written sealed: without a sealed text the field is written empty. A value
        // that is sealed already (by another device's key, say) stays as it is: sealing it
        // again would bury the password under a second key.
        if (hasPassword && !isSealed(password)) {
            entry.insert(kPassword, vault.seal(password.toString()).value_or(QString()));
            list.replace(i, entry);
        }
    }
    doc->insert(kProfiles, list);
    return QString::fromUtf8(encodeVpnDocument(*doc));
}

QFuture<void> VpnStore::put(VpnConfig config)
{
    // Every put gets a new time and clears a tombstone, so putting a deleted id brings it back.
    config.at = m_clock.nowMs();
    config.del = false;
    // A typed password clears the unreadable mark. An empty one keeps it, so the stored sealed
    // value stays on disk.
    if (!config.password.isEmpty())
        m_unreadableIds.remove(config.id);
    bool replaced = false;
    for (VpnConfig &c : m_profiles) {
        if (c.id == config.id) {
            c = config;
            replaced = true;
            break;
        }
    }
    // A new id beyond kMaxLive (3) live entries is not added, but the save still runs. Replacing
    // an existing entry, even a tombstone, skips this limit.
    if (!replaced && liveConfigs().size() < kMaxLive)
        m_profiles << config;
    return save();
}

QFuture<void> VpnStore::remove(const QString &id)
{
    // The entry stays as a tombstone with its id, name and a new time, and its ovpn text and
    // credentials are cleared.
    for (VpnConfig &c : m_profiles) {
        if (c.id == id) {
            c.del = true;
            c.at = m_clock.nowMs();
            c.ovpn.clear();
            c.username.clear();
            c.password.clear();
            break;
        }
    }
    // These clean-ups and the save run even when no entry has the id.
    m_unreadableIds.remove(id);
    m_priorityOrder.removeAll(id);
    if (m_fixedId == id)
        m_fixedId.reset();
    return save();
}

QFuture<void> VpnStore::update(const VpnUpdate &values)
{
    if (values.enabled)
        m_enabled = *values.enabled;
    if (values.autoConnect)
        m_autoConnect = *values.autoConnect;
    if (values.mode)
        m_mode = *values.mode;
    // A given fixedId is set here but cannot be cleared through update; remove clears it when its
    // entry is deleted.
    if (values.fixedId)
        m_fixedId = *values.fixedId;
    return save();
}

QFuture<void> VpnStore::setAddressWithoutVpn(const QString &address)
{
    // An unchanged address causes no write and no increment of the counter.
    if (m_addressWithoutVpn == address)
        return readyFuture();
    m_addressWithoutVpn = address;
    return save();
}
