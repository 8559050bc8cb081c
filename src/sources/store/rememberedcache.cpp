/*
 * Reads, parses, encodes and writes the per-profile remembered-title files, with each path built
 * from the channel store's line folder. readCache chains readCacheText, which applies the age
 * limit, with parseCache, which rejects the whole file if any part is bad. writeCache encodes a
 * cache and queues the write. rememberInCache uses both to append one title to an existing file.
 */
#include "sources/store/rememberedcache.h"

#include "core/wholenumbers.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/orderedjson.h"
#include "core/safename.h"
#include "sources/store/channelstore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

// An empty wanted list always counts as contained, and the order or repetition of ids in wanted
// does not matter.
bool RememberedCache::containsAll(const QList<qint64> &wanted) const
{
    for (qint64 id : wanted) {
        if (!ids.contains(id))
            return false;
    }
    return true;
}

namespace remembered {

// The profile id goes through safeFileNamePart before it becomes part of the name. Without a line
// folder there is no path, and so no file.
std::optional<QString> cacheFile(ChannelStore &store, const QString &kind, const QString &profileId)
{
    const auto folder = store.lineDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/merk_") + kind + QLatin1Char('_') + safeFileNamePart(profileId)
        + QStringLiteral(".json");
}

QFuture<void> writeCacheFile(ChannelStore &store, const QString &kind, const QString &profileId, const QString &text)
{
    const auto path = cacheFile(store, kind, profileId);
    if (!path)
        return readyFuture();
    // The write result is thrown away; the future only signals that the queued write is over.
    return writeFileQueued(*path, text).then([](const WriteResult &) {});
}

std::optional<QString> readCacheText(ChannelStore &store, const QString &kind, const QString &profileId)
{
    const auto path = cacheFile(store, kind, profileId);
    if (!path)
        return std::nullopt;
    // The ".bak" copy stands in when a write was cut between removing the file and renaming.
    QFileInfo info(*path);
    if (!info.exists())
        info = QFileInfo(*path + QStringLiteral(".bak"));
    if (!info.exists())
        return std::nullopt;
    // lastModified is in milliseconds, and multiplying by 1000 puts it in the clock's
    // microseconds. Example: a file changed 15 days ago is older than kMaxAgeUs and reads as
    // absent.
    const qint64 modifiedUs = info.lastModified().toMSecsSinceEpoch() * 1000;
    if (store.clock()->nowUs() - modifiedUs > kMaxAgeUs)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readFileCapped(info.filePath());
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::optional<RememberedCache> parseCache(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Anything other than a JSON object with "v" exactly 1 and with arrays under "ids" and "z" is
    // rejected.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue version = object.value(QLatin1String("v"));
    if (!version.isDouble() || version.toDouble() != 1.0)
        return std::nullopt;
    const QJsonValue ids = object.value(QLatin1String("ids"));
    const QJsonValue rows = object.value(QLatin1String("z"));
    if (!ids.isArray() || !rows.isArray())
        return std::nullopt;
    RememberedCache cache;
    for (const QJsonValue &id : ids.toArray()) {
        // Each id must be a number with an exact whole value, such as 7 but not 7.5 or "7". A
        // repeated id is kept once, at its first place. Rows are not matched against ids here.
        const auto n = exactWhole<qint64>(id.toDouble());
        if (!id.isDouble() || !n)
            return std::nullopt;
        if (!cache.ids.contains(*n))
            cache.ids.append(*n);
    }
    for (const QJsonValue &row : rows.toArray()) {
        if (!row.isArray())
            return std::nullopt;
        cache.rows.append(row.toArray());
    }
    return cache;
}

std::optional<RememberedCache> readCache(ChannelStore &store, const QString &kind, const QString &profileId)
{
    const auto text = readCacheText(store, kind, profileId);
    if (!text)
        return std::nullopt;
    return parseCache(*text);
}

// Writes the ids in list order and the rows as given, in the layout that parseCache reads.
QString encodeCache(const RememberedCache &cache)
{
    OrderedJson doc = OrderedJson::object();
    doc.insert(QStringLiteral("v"), OrderedJson(1));
    OrderedJson ids = OrderedJson::array();
    for (qint64 id : cache.ids)
        ids.append(OrderedJson(id));
    doc.insert(QStringLiteral("ids"), ids);
    OrderedJson rows = OrderedJson::array();
    for (const QJsonArray &row : cache.rows)
        rows.append(OrderedJson(QJsonValue(row)));
    doc.insert(QStringLiteral("z"), rows);
    return QString::fromUtf8(doc.toJson(false));
}

QFuture<void> writeCache(ChannelStore &store, const QString &kind, const QString &profileId, const RememberedCache &cache)
{
    return writeCacheFile(store, kind, profileId, encodeCache(cache));
}

// Reads the file synchronously. Nothing is written when there is no fresh, valid file or when the
// id is already listed. The new row goes after the existing rows.
QFuture<void> rememberInCache(ChannelStore &store, const QString &kind, const QString &profileId, qint64 id,
                              const QJsonArray &row)
{
    auto cache = readCache(store, kind, profileId);
    if (!cache || cache->ids.contains(id))
        return readyFuture();
    cache->ids.append(id);
    cache->rows.append(row);
    return writeCache(store, kind, profileId, *cache);
}

} // namespace remembered
