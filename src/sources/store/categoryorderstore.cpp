/*
 * Keeps one profile's category order and hidden set per section in memory and mirrors them to a
 * JSON file in the data folder. load() resolves the profile's file, copies in an older unprofiled
 * file for "default", and reads the file or its ".bak" copy. Each setter stamps the section's
 * change time and then writes the whole document again through save(). applyOrder and
 * visibleInOrder reorder a fetched category list by the saved ids and never touch the file. A
 * process-wide instance, set through setInstance, is what hiddenCategoryIds reads.
 */
#include "sources/store/categoryorderstore.h"

#include "core/wholenumbers.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/orderedjson.h"
#include "core/safename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>

namespace {
// The store hiddenCategoryIds reads; the destructor resets it only while it still points at that
// store.
CategoryOrderStore *g_instance = nullptr;

// These diagnostics go to the console, not to the application log.
void printDiagnostic(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// An already finished future, for the paths that have no asynchronous work to wait for.
QFuture<void> done()
{
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

// Thrown by the readers below on a value of the wrong type; readDocument catches it and rejects
// the whole file.
struct BadFile
{
};

// A non-number, NaN or infinity rejects the whole file; a finite value goes through clampedWhole.
qint64 truncatedNumber(const QJsonValue &v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        throw BadFile{};
    return clampedWhole<qint64>(v.toDouble());
}

// Each element must be a string; a single element of another type rejects the file.
QStringList texts(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &v : array) {
        if (!v.isString())
            throw BadFile{};
        out << v.toString();
    }
    return out;
}
} // namespace

// A null clock falls back to the system clock, so nowMs can always call through m_clock.
CategoryOrderStore::CategoryOrderStore(QString dataFolder, Clock *clock, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_clock(clock ? clock : Clock::system())
{
}

CategoryOrderStore::~CategoryOrderStore()
{
    if (g_instance == this)
        g_instance = nullptr;
}

CategoryOrderStore *CategoryOrderStore::instance()
{
    return g_instance;
}

void CategoryOrderStore::setInstance(CategoryOrderStore *store)
{
    g_instance = store;
}

QString CategoryOrderStore::fileNameFor(const QString &profileId)
{
    // Profile ids come from profile files that sync brings from other devices; only the
    // forms the profile store generates may become part of a file name.
    static const QRegularExpression generated(QStringLiteral("^[0-9a-z]{1,40}$"));
    if (!generated.match(profileId).hasMatch())
        return QString();
    return QStringLiteral("category_order_") + safeFileNamePart(profileId) + QStringLiteral(".json");
}

// Empty when there is no data folder or the id is refused; the last check also refuses any name
// whose file would not sit directly in the data folder.
QString CategoryOrderStore::pathFor(const QString &profileId) const
{
    if (m_dataFolder.isEmpty())
        return QString();
    const QString name = fileNameFor(profileId);
    if (name.isEmpty())
        return QString();
    const QDir folder(m_dataFolder);
    const QString path = QDir::cleanPath(folder.absoluteFilePath(name));
    if (QFileInfo(path).absolutePath() != QDir::cleanPath(folder.absolutePath()))
        return QString();
    return path;
}

void CategoryOrderStore::clear()
{
    m_orderKeys.clear();
    m_order.clear();
    m_hiddenKeys.clear();
    m_hidden.clear();
    m_changedAt.clear();
}

// All sections are reset before reading, so a refused id or a missing file leaves an empty store;
// reading is synchronous, so the returned future is already finished.
QFuture<void> CategoryOrderStore::load(const QString &profileId)
{
    m_profileId = profileId;
    clear();
    m_file = pathFor(profileId);
    if (m_file.isEmpty()) {
        printDiagnostic(QStringLiteral("CategoryOrderStore: Profil-Kennung nicht als Dateiname zulässig"));
        return done();
    }
    // Only the "default" profile takes over the older unprofiled file, and only while its own file
    // does not exist yet; the copy is made owner-only.
    if (!QFile::exists(m_file) && profileId == QLatin1String("default")) {
        const QString older = QDir(m_dataFolder).filePath(QStringLiteral("category_order.json"));
        if (QFile::exists(older) && QFile::copy(older, m_file))
            makeOwnerOnly(m_file);
    }
    // The ".bak" copy stands in when the file is gone or unreadable (a write cut between its steps).
    for (const QString &file : {m_file, m_file + QStringLiteral(".bak")}) {
        const std::optional<QByteArray> bytes = readFileCapped(file);
        if (!bytes)
            continue;
        // A rejected file may already have filled the maps in part, so they are cleared before the
        // ".bak" is tried; when both fail the store stays empty.
        if (readDocument(*bytes))
            break;
        clear();
    }
    return done();
}

bool CategoryOrderStore::readDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    try {
        const QJsonObject root = doc.object();
        const QJsonValue sectionsValue = root.value(QLatin1String("sections"));
        // A file without a "sections" object is read in the flat form, with the sections as
        // top-level keys.
        const QJsonObject sections = sectionsValue.isObject() ? sectionsValue.toObject() : root;
        const QJsonValue atValue = root.value(QLatin1String("at"));
        // The file-wide "at" stamps every section that carries no stamp of its own; a value below
        // 1 stamps nothing.
        const qint64 fileAt = atValue.isUndefined() || atValue.isNull() ? 0 : truncatedNumber(atValue);
        for (auto it = sections.begin(); it != sections.end(); ++it) {
            const QString key = it.key();
            if (key == QLatin1String("at") || key == QLatin1String("sections"))
                continue;
            const QJsonValue v = it.value();
            // A bare array is the older form: it holds the order only, with no hidden list and no
            // per-section stamp.
            if (v.isArray()) {
                m_order.insert(key, texts(v.toArray()));
                m_orderKeys << key;
                if (fileAt >= 1)
                    m_changedAt.insert(key, fileAt);
            } else if (v.isObject()) {
                const QJsonObject s = v.toObject();
                if (s.value(QLatin1String("order")).isArray()) {
                    m_order.insert(key, texts(s.value(QLatin1String("order")).toArray()));
                    m_orderKeys << key;
                }
                if (s.value(QLatin1String("hidden")).isArray()) {
                    QStringList hidden;
                    // Duplicate hidden ids are dropped, keeping the first occurrence.
                    for (const QString &id : texts(s.value(QLatin1String("hidden")).toArray()))
                        if (!hidden.contains(id))
                            hidden << id;
                    m_hidden.insert(key, hidden);
                    m_hiddenKeys << key;
                }
                const QJsonValue sAt = s.value(QLatin1String("at"));
                const qint64 at = sAt.isUndefined() || sAt.isNull() ? fileAt : truncatedNumber(sAt);
                if (at >= 1)
                    m_changedAt.insert(key, at);
            }
        }
    } catch (const BadFile &) {
        return false;
    }
    return true;
}

qint64 CategoryOrderStore::nowMs() const
{
    const qint64 us = m_clock->nowUs();
    // Rounds toward negative infinity for negative times: -1500 µs gives -2 ms, not -1.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

// Writes each section named in either the order keys or the hidden keys, in first-seen order. The
// file-wide "at" is the latest section stamp, or now when no section has one.
QFuture<void> CategoryOrderStore::save()
{
    if (m_file.isEmpty())
        m_file = pathFor(m_profileId);
    if (m_file.isEmpty()) {
        printDiagnostic(QStringLiteral("CategoryOrderStore: keine Ablage, Reihenfolge nicht gespeichert"));
        return done();
    }
    QStringList sections = m_orderKeys;
    for (const QString &k : m_hiddenKeys)
        if (!sections.contains(k))
            sections << k;
    const qint64 now = nowMs();
    qint64 fileAt = 0;
    for (const QString &k : sections)
        fileAt = std::max(fileAt, m_changedAt.value(k, 0));
    if (fileAt < 1)
        fileAt = now;

    OrderedJson body = OrderedJson::object();
    for (const QString &k : sections) {
        OrderedJson order = OrderedJson::array();
        for (const QString &id : m_order.value(k))
            order.append(id);
        OrderedJson hidden = OrderedJson::array();
        for (const QString &id : m_hidden.value(k))
            hidden.append(id);
        OrderedJson section = OrderedJson::object();
        section.insert(QStringLiteral("order"), order);
        section.insert(QStringLiteral("hidden"), hidden);
        // A section without a stamp is written with the current time, but the in-memory map keeps
        // it unstamped.
        section.insert(QStringLiteral("at"), m_changedAt.contains(k) ? m_changedAt.value(k) : now);
        body.insert(k, section);
    }
    OrderedJson doc = OrderedJson::object();
    doc.insert(QStringLiteral("at"), fileAt);
    doc.insert(QStringLiteral("sections"), body);

    // A store made for another profile may go before its write lands (Qt's then() with a
    // context asserts when the context is gone by then), so the answer comes back through a
    // watcher the store owns.
    auto promise = startedPromise<void>();
    // The upload hook runs only after a successful write; the returned future finishes whether the
    // write succeeded or failed.
    whenFinished(writeFileQueued(m_file, QString::fromUtf8(doc.toJson(false))), this,
                 [this, promise](const WriteResult &result) {
                     if (!result.ok)
                         printDiagnostic(QStringLiteral("CategoryOrderStore: Speichern fehlgeschlagen: ") + result.error);
                     else if (m_uploadHook)
                         m_uploadHook();
                     promise->finish();
                 });
    return promise->future();
}

void CategoryOrderStore::stamp(const QString &section)
{
    m_changedAt.insert(section, nowMs());
}

// A new section is appended to m_orderKeys, so sections keep their first-seen order in the written
// file.
QFuture<void> CategoryOrderStore::setOrder(const QString &section, const QStringList &ids)
{
    if (!m_order.contains(section))
        m_orderKeys << section;
    m_order.insert(section, ids);
    stamp(section);
    return save();
}

QFuture<void> CategoryOrderStore::setHidden(const QString &section, const QString &id, bool hide)
{
    return setHiddenAll(section, QStringList{id}, hide);
}

// The section's hidden list is created on first use. Hiding an id that is already hidden, or
// showing one that is not, changes no list, but the section is still stamped and saved.
QFuture<void> CategoryOrderStore::setHiddenAll(const QString &section, const QStringList &ids, bool hide)
{
    if (!m_hidden.contains(section)) {
        m_hiddenKeys << section;
        m_hidden.insert(section, {});
    }
    QStringList &set = m_hidden[section];
    for (const QString &id : ids) {
        if (hide && !set.contains(id))
            set << id;
        else if (!hide)
            set.removeAll(id);
    }
    stamp(section);
    return save();
}

QStringList CategoryOrderStore::hiddenIn(const QString &section) const
{
    return m_hidden.value(section);
}

// Also true for a section that was never loaded or set.
bool CategoryOrderStore::noHiddenCategories(const QString &section) const
{
    return m_hidden.value(section).isEmpty();
}

// Categories whose ids are saved come first, in saved order; the rest follow in their incoming
// order. Example: saved [b, a] and input [a, c, b] give [b, a, c]. With an empty saved list the
// input is returned unchanged.
QList<Category> CategoryOrderStore::applyOrder(const QString &section, const QList<Category> &categories) const
{
    const QStringList saved = m_order.value(section);
    if (saved.isEmpty())
        return categories;
    QHash<QString, int> position;
    for (int i = 0; i < saved.size(); ++i)
        position.insert(saved.at(i), i); // a later duplicate wins
    QList<Category> known;
    QList<Category> others;
    for (const Category &c : categories)
        (position.contains(c.id) ? known : others) << c;
    std::stable_sort(known.begin(), known.end(),
                     [&](const Category &a, const Category &b) { return position.value(a.id) < position.value(b.id); });
    return known + others;
}

// Hidden categories are filtered out first, then the remaining ones are ordered as in applyOrder.
QList<Category> CategoryOrderStore::visibleInOrder(const QString &section, const QList<Category> &categories) const
{
    const QStringList hidden = m_hidden.value(section);
    if (hidden.isEmpty())
        return applyOrder(section, categories);
    const QSet<QString> set(hidden.cbegin(), hidden.cend());
    QList<Category> visible;
    for (const Category &c : categories)
        if (!set.contains(c.id))
            visible << c;
    return applyOrder(section, visible);
}

// No value when the section was never stamped, either by a setter or by a stamp read from the
// file.
std::optional<qint64> CategoryOrderStore::changedAt(const QString &section) const
{
    const auto it = m_changedAt.constFind(section);
    return it == m_changedAt.cend() ? std::nullopt : std::optional<qint64>(*it);
}

// Empty when no store instance is set.
QSet<QString> hiddenCategoryIds(const QString &section)
{
    CategoryOrderStore *store = CategoryOrderStore::instance();
    if (!store)
        return {};
    const QStringList hidden = store->hiddenIn(section);
    return QSet<QString>(hidden.cbegin(), hidden.cend());
}
