/*
 * Reads and writes the personal library (categories and the sources inside them) as JSON. It also
 * brings typed addresses into one form and splits any user information out of them. Loading reads
 * the file and takes each record on its own; when something could not be read, the file is copied
 * aside. unsealCredentials then opens the credentials and records, for each slot, the open text
 * and the stored text in m_storedFields. Every change method edits m_categories and then calls
 * save. save opens the vault, encodes through storedText and writes the file. storedText depends
 * on what loading recorded, so load must run before any save writes anything.
 */
#include "media/library/privatelibrary.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "core/secretvault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <atomic>

namespace {

// The key of the one top-level array, used both when reading in takeDocument and when writing in
// encode.
const QString kCategories = QStringLiteral("categories");

// A name's position in this table is the PrivateKind value in both directions: privateKindName
// casts the kind to an index, and PrivateCategory::fromJson turns a matching index back into
// PrivateKind(i).
QString kindNames(int i)
{
    static const char *names[] = {"video", "series", "image"};
    return QString::fromLatin1(names[i]);
}

// The position is the SourceType value, the same way as for kinds; PrivateSource::fromJson loops
// over all four names.
QString typeNames(int i)
{
    static const char *names[] = {"local", "http", "ftp", "smb"};
    return QString::fromLatin1(names[i]);
}

// An optional text: none for a missing key or null; a value of another type is a damaged file.
std::optional<QString> optionalText(const QJsonObject &o, const QString &key)
{
    // A missing key and an explicit null both count as no value; only a present non-string value
    // throws.
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw LibraryTypeError{key};
    return v.toString();
}

// A path such as two backslashes followed by server and share counts as a network path: it gets no
// scheme and is typed as local.
bool isNetworkPath(const QString &text)
{
    return text.startsWith(QLatin1String("\\\\"));
}

} // namespace

QString privateKindName(PrivateKind kind)
{
    return kindNames(int(kind));
}

QString sourceTypeName(SourceType type)
{
    return typeNames(int(type));
}

// --- records ---------------------------------------------------------------------------

std::optional<PrivateSource> PrivateSource::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const std::optional<QString> id = optionalText(o, QStringLiteral("id"));
    const std::optional<QString> path = optionalText(o, QStringLiteral("path"));
    if (!id || !path)
        return std::nullopt;
    PrivateSource s;
    s.id = *id;
    s.path = *path;
    // A missing or unknown type leaves the default local. For example, "ftp" matches at i = 2 and
    // gives SourceType(2).
    const QJsonValue type = o.value(QStringLiteral("type"));
    for (int i = 0; i < 4; ++i)
        if (type.isString() && type.toString() == typeNames(i))
            s.type = SourceType(i);
    // A missing user or pass becomes ""; a non-string value throws from optionalText and rejects
    // the whole record.
    s.user = optionalText(o, QStringLiteral("user")).value_or(QString());
    s.pass = optionalText(o, QStringLiteral("pass")).value_or(QString());
    return s;
}

OrderedJson PrivateSource::toJson() const
{
    // Every field is written, including an empty user and pass, so each source object always has
    // the same five keys.
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("type"), sourceTypeName(type));
    o.insert(QStringLiteral("path"), path);
    o.insert(QStringLiteral("user"), user);
    o.insert(QStringLiteral("pass"), pass);
    return o;
}

std::optional<PrivateCategory> PrivateCategory::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const std::optional<QString> id = optionalText(o, QStringLiteral("id"));
    const std::optional<QString> name = optionalText(o, QStringLiteral("name"));
    if (!id || !name)
        return std::nullopt;
    PrivateCategory c;
    c.id = *id;
    c.name = *name;
    const QJsonValue kind = o.value(QStringLiteral("kind"));
    for (int i = 0; i < 3; ++i)
        if (kind.isString() && kind.toString() == kindNames(i))
            c.kind = PrivateKind(i);
    // Only a JSON true counts; the string "true", the number 1 or a missing key all give false.
    c.adult = o.value(QStringLiteral("adult")) == QJsonValue(true);
    const QJsonValue sources = o.value(QStringLiteral("sources"));
    // Missing or null sources mean none. Members that are not objects, or lack id or path, are
    // dropped quietly. A member with a wrong-typed value throws out of this loop, so takeDocument
    // skips the whole category.
    if (!sources.isUndefined() && !sources.isNull()) {
        if (!sources.isArray())
            throw LibraryTypeError{QStringLiteral("sources")};
        for (const QJsonValue &member : sources.toArray())
            if (std::optional<PrivateSource> s = PrivateSource::fromJson(member))
                c.sources << *s;
    }
    return c;
}

OrderedJson PrivateCategory::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("kind"), privateKindName(kind));
    o.insert(QStringLiteral("adult"), adult);
    OrderedJson list = OrderedJson::array();
    for (const PrivateSource &s : sources)
        list.append(s.toJson());
    o.insert(QStringLiteral("sources"), list);
    return o;
}

// --- addresses -------------------------------------------------------------------------

QString normaliseSourceAddress(const QString &text)
{
    const QString t = text.trimmed();
    if (!t.isEmpty() && !isNetworkPath(t) && !t.contains(QLatin1String("://")))
        return QStringLiteral("http://") + t;
    return t;
}

SourceType sourceTypeOfAddress(const QString &text)
{
    const QString t = normaliseSourceAddress(text);
    // Network paths are read through the file system, so they count as local sources, not remote
    // ones.
    if (isNetworkPath(t))
        return SourceType::local;
    // Lowering the text makes the scheme test case-blind; any other scheme, https included, ends
    // up as http.
    const QString lower = t.toLower();
    if (lower.startsWith(QLatin1String("smb://")))
        return SourceType::smb;
    if (lower.startsWith(QLatin1String("ftp://")))
        return SourceType::ftp;
    return SourceType::http;
}

SplitAddress splitCredentials(const QString &address)
{
    SplitAddress out{address, {}, {}};
    // Addresses without a scheme, and network paths, never carry user information by this rule, so
    // they come back unchanged with empty fields.
    if (isNetworkPath(address) || !address.contains(QLatin1String("://")))
        return out;
    QUrl url(address, QUrl::TolerantMode);
    // QUrl only decides whether to go on: the address must parse, and it must show either user
    // information or an '@' somewhere.
    if (!url.isValid() || (url.userInfo().isEmpty() && !address.contains(QLatin1Char('@'))))
        return out;
    const int schemeEnd = address.indexOf(QLatin1String("://")) + 3;
    int authorityEnd = address.indexOf(QLatin1Char('/'), schemeEnd);
    if (authorityEnd < 0)
        authorityEnd = address.size();
    const int at = address.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    // An '@' found only in the path gives -1 here, so the address is returned whole.
    if (at < schemeEnd)
        return out;
    const QString info = address.mid(schemeEnd, at - schemeEnd);
    // The text is split at the first colon, so a password may itself contain ':'.
    const int colon = info.indexOf(QLatin1Char(':'));
    out.user = QUrl::fromPercentEncoding(info.left(colon < 0 ? info.size() : colon).toUtf8());
    out.pass = colon < 0 ? QString() : QUrl::fromPercentEncoding(info.mid(colon + 1).toUtf8());
    out.address = address.left(schemeEnd) + address.mid(at + 1);
    return out;
}

QString newLibraryId(const Clock &clock)
{
    // The atomic is shared by every caller in the process, so ids stay distinct across stores and
    // threads.
    static std::atomic<qint64> last{0};
    qint64 now = clock.nowUs();
    qint64 prev = last.load();
    while (true) {
        // A clock that stands still or goes back still gives a rising id, e.g. now 1000 with prev
        // 1000 gives 1001. A failed compare_exchange_weak reloads prev, and the loop then
        // recomputes.
        const qint64 next = now > prev ? now : prev + 1;
        if (last.compare_exchange_weak(prev, next)) {
            now = next;
            break;
        }
    }
    return QString::number(now, 36).toLower();
}

// --- the store -------------------------------------------------------------------------

PrivateLibrary::PrivateLibrary(QString dataFolder, SecretVault &vault, Clock &clock, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_vault(vault), m_clock(clock)
{
}

QFuture<void> PrivateLibrary::load()
{
    // m_file is set only here; until then save returns at once, so nothing is written before a
    // load.
    m_file = QDir(m_dataFolder).filePath(QString::fromLatin1(kFileName));
    auto done = startedPromise<void>();
    whenFinished(readJsonWithBackup(m_file), this, [this, done](const ReadResult &read) {
        // Clearing first lets a repeated load replace the list instead of adding to it.
        m_categories.clear();
        bool damaged = read.damaged;
        // Text that is not a JSON object gives an empty object. Then the categories key is
        // missing, which takeDocument counts as an empty library and not as damage.
        if (read.text)
            damaged = !takeDocument(QJsonDocument::fromJson(read.text->toUtf8()).object().value(kCategories)) || damaged;
        if (damaged) {
            // What could not be read is kept for whoever repairs it, since the next save
            // replaces the file with what was read.
            const QString aside = m_file + QStringLiteral(".damaged");
            // QFile::copy does not overwrite an existing file, so an earlier copy is removed
            // first.
            QFile::remove(aside);
            // The copy may hold credentials, so it is narrowed with makeOwnerOnly, and only when
            // the copy succeeded.
            if (QFile::copy(m_file, aside))
                makeOwnerOnly(aside);
            appendLog(QStringLiteral("BIBLIOTHEK: private_library.json beschädigt, beiseitegelegt als %1")
                          .arg(QFileInfo(aside).fileName()));
        }
        // load finishes only after unsealing, and any save that unsealing starts, have finished.
        whenFinished(unsealCredentials(), this, [done] { done->finish(); });
    });
    return done->future();
}

bool PrivateLibrary::takeDocument(const QJsonValue &categories)
{
    // A missing or null key is an empty library, not a damaged one.
    if (categories.isUndefined() || categories.isNull())
        return true;
    if (!categories.isArray())
        return false;
    bool whole = true;
    // Record by record: a category with a value of the wrong type is left out, the others
    // are kept.
    for (const QJsonValue &member : categories.toArray()) {
        try {
            // A record that fromJson rejects (not an object, no id or name) is skipped without
            // counting as damage; only a type error marks the file.
            if (std::optional<PrivateCategory> c = PrivateCategory::fromJson(member))
                m_categories << *c;
        } catch (const LibraryTypeError &e) {
            appendLog(QStringLiteral("BIBLIOTHEK: Kategorie übersprungen, falscher Typ bei \"%1\"").arg(e.key));
            whole = false;
        }
    }
    return whole;
}

QFuture<void> PrivateLibrary::unsealCredentials()
{
    auto done = startedPromise<void>();
    // The vault is opened first so that unseal below and a later seal can use the device key.
    whenFinished(m_vault.open(), this, [this, done] {
        bool plainSeen = false;
        for (PrivateCategory &c : m_categories) {
            for (PrivateSource &s : c.sources) {
                // An address stored with user information (by hand, or by an older version)
                // gives it up to the fields, unless they hold their own; the save below seals
                // them and writes the address without it.
                if (s.type != SourceType::local) {
                    const SplitAddress split = splitCredentials(s.path);
                    if (split.address != s.path) {
                        s.path = split.address;
                        plainSeen = true;
                        if (s.user.isEmpty() && s.pass.isEmpty()) {
                            s.user = split.user;
                            s.pass = split.pass;
                            continue; // open already, nothing to unseal
                        }
                    }
                }
                // Sources without credentials get no m_storedFields entry either.
                if (s.user.isEmpty() && s.pass.isEmpty())
                    continue;
                const QString storedUser = s.user;
                const QString storedPass = s.pass;
                // A non-empty value without the vault prefix was stored in the clear.
                auto isPlain = [](const QString &v) {
                    return !v.isEmpty() && !v.startsWith(QLatin1String(SecretVault::kPrefix));
                };
                if (isPlain(storedUser) || isPlain(storedPass))
                    plainSeen = true;
                const UnsealResult user = m_vault.unseal(storedUser);
                const UnsealResult pass = m_vault.unseal(storedPass);
                s.user = user.value;
                s.pass = pass.value;
                // The open value and the stored text are kept per slot, so storedText can later
                // write back the stored text when the open value is unchanged.
                m_storedFields.insert(s.id + QStringLiteral("/user"), {s.user, storedUser});
                m_storedFields.insert(s.id + QStringLiteral("/pass"), {s.pass, storedPass});
            }
        }
        // A save that replaces plain text is started only when the vault holds a key and can seal
        // it.
        if (plainSeen && m_vault.hasKey()) {
            whenFinished(save(), this, [done] { done->finish(); });
            return;
        }
        done->finish();
    });
    return done->future();
}

QString PrivateLibrary::storedText(const QString &slot, const QString &value, bool *leftOut)
{
    const auto kept = m_storedFields.constFind(slot);
    // A value counts as unchanged only when a slot was recorded at load and the value equals what
    // loading found.
    const bool unchanged = kept != m_storedFields.cend() && kept->loaded == value;
    // A sealed value this device cannot open is written back as it was, never as "".
    if (value.isEmpty())
        return unchanged ? kept->stored : QString();
    if (std::optional<QString> sealed = m_vault.seal(value))
        return *sealed;
    // No device key: what the file held stays; a new credential is kept for this run only.
    if (unchanged)
        return kept->stored;
    *leftOut = true;
    return kept != m_storedFields.cend() ? kept->stored : QString();
}

QByteArray PrivateLibrary::encode()
{
    OrderedJson list = OrderedJson::array();
    // m_leftOut describes only the latest encode.
    m_leftOut.clear();
    for (const PrivateCategory &c : m_categories) {
        // A copy is sealed, so the open values in m_categories stay open in memory.
        PrivateCategory sealed = c;
        for (PrivateSource &s : sealed.sources) {
            bool userLeft = false;
            bool passLeft = false;
            s.user = storedText(s.id + QStringLiteral("/user"), s.user, &userLeft);
            s.pass = storedText(s.id + QStringLiteral("/pass"), s.pass, &passLeft);
            // Keyed by source id; the hash serves as a set, and its bool value is never read.
            if (userLeft || passLeft)
                m_leftOut.insert(s.id, true);
        }
        list.append(sealed.toJson());
    }
    OrderedJson doc = OrderedJson::object();
    doc.insert(kCategories, list);
    return doc.toJson();
}

QFuture<void> PrivateLibrary::save()
{
    if (m_file.isEmpty())
        return readyFuture();
    auto done = startedPromise<void>();
    whenFinished(m_vault.open(), this, [this, done] {
        const QByteArray text = encode();
        // The log entry and the signal come before the write starts.
        if (!m_leftOut.isEmpty()) {
            appendLog(QStringLiteral("BIBLIOTHEK: Zugangsdaten nicht gespeichert, kein Schlüssel — gelten nur bis zum Beenden"));
            emit secretsNotSaved();
        }
        whenFinished(writeFileQueued(m_file, QString::fromUtf8(text)), this, [this, done](const WriteResult &r) {
            if (!r.ok)
                appendLog(QStringLiteral("BIBLIOTHEK: Speichern fehlgeschlagen: %1").arg(r.error));
            // The counter rises even when the write failed, so anything watching it refreshes
            // either way.
            ++m_changeCounter;
            emit changeCounterChanged();
            done->finish();
        });
    });
    return done->future();
}

QFuture<void> PrivateLibrary::saveWith(std::function<void()> change)
{
    // The change is applied at once, before save opens the vault.
    change();
    return save();
}

QList<PrivateCategory> PrivateLibrary::categories(bool hideAdult) const
{
    if (!hideAdult)
        return m_categories;
    QList<PrivateCategory> out;
    for (const PrivateCategory &c : m_categories)
        if (!c.adult)
            out << c;
    return out;
}

std::optional<PrivateCategory> PrivateLibrary::categoryById(const QString &id) const
{
    // Returns the first category with that id, as a copy.
    for (const PrivateCategory &c : m_categories)
        if (c.id == id)
            return c;
    return std::nullopt;
}

QFuture<PrivateCategory> PrivateLibrary::addCategory(bool adult, PrivateKind kind, const QString &name)
{
    PrivateCategory c;
    c.id = newLibraryId(m_clock);
    // A blank or whitespace-only name gives kNewCategoryName; any other name is trimmed.
    c.name = name.trimmed().isEmpty() ? QString::fromUtf8(kNewCategoryName) : name.trimmed();
    c.kind = kind;
    c.adult = adult;
    m_categories << c;
    return save().then([c] { return c; });
}

QFuture<void> PrivateLibrary::updateCategory(const QString &id, bool adult, PrivateKind kind, const QString &name)
{
    for (PrivateCategory &c : m_categories) {
        if (c.id != id)
            continue;
        // A blank name keeps the old one, while kind and adult are always replaced. An unknown id
        // starts no save.
        if (!name.trimmed().isEmpty())
            c.name = name.trimmed();
        c.kind = kind;
        c.adult = adult;
        return save();
    }
    return readyFuture();
}

QFuture<void> PrivateLibrary::removeCategory(const QString &id)
{
    return saveWith([this, id] {
        // The save runs even when no category had that id.
        m_categories.removeIf([&id](const PrivateCategory &c) { return c.id == id; });
    });
}

QFuture<void> PrivateLibrary::addSource(const QString &categoryId, const PrivateSource &source)
{
    for (PrivateCategory &c : m_categories) {
        if (c.id == categoryId) {
            // The source is appended as given, and its id is not checked. An unknown category
            // drops it without a save.
            c.sources << source;
            return save();
        }
    }
    return readyFuture();
}

QFuture<void> PrivateLibrary::addLocalSource(const QString &categoryId, const QString &path)
{
    PrivateSource s;
    s.id = newLibraryId(m_clock);
    s.type = SourceType::local;
    s.path = path;
    return addSource(categoryId, s);
}

QFuture<void> PrivateLibrary::addNetworkSource(const QString &categoryId, const QString &address, const QString &user,
                                               const QString &pass)
{
    const QString normalised = normaliseSourceAddress(address);
    const SourceType type = sourceTypeOfAddress(normalised);
    // A network path typed here becomes a local source with the normalised text as its path.
    if (type == SourceType::local)
        return addLocalSource(categoryId, normalised);
    const SplitAddress split = splitCredentials(normalised);
    PrivateSource s;
    s.id = newLibraryId(m_clock);
    s.type = type;
    s.path = split.address;
    s.user = user.isEmpty() && pass.isEmpty() ? split.user : user;
    s.pass = user.isEmpty() && pass.isEmpty() ? split.pass : pass;
    return addSource(categoryId, s);
}

QFuture<void> PrivateLibrary::removeSource(const QString &categoryId, const QString &sourceId)
{
    for (PrivateCategory &c : m_categories) {
        if (c.id == categoryId) {
            // Once the category is found, the store is saved even if no source matched.
            c.sources.removeIf([&sourceId](const PrivateSource &s) { return s.id == sourceId; });
            return save();
        }
    }
    return readyFuture();
}
