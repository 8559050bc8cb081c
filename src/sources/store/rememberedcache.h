#pragma once
// The small per-profile files that let the movie and series screens show the remembered
// titles (in progress, watch list) without the provider's whole list: "merk_<kind>_<profile>
// .json" in the account's store folder, {"v":1,"ids":[...],"z":[rows]}. Used only while
// its modification time is at most 14 days old; lines without a store folder have none.

#include <QFuture>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

class ChannelStore;

struct RememberedCache
{
    QList<qint64> ids;     // in the order they entered the set
    QList<QJsonArray> rows;

    bool containsAll(const QList<qint64> &wanted) const;
};

namespace remembered {
constexpr qint64 kMaxAgeUs = 14LL * 24 * 3600 * 1000 * 1000;
inline const QString kMovies = QStringLiteral("filme");
inline const QString kSeries = QStringLiteral("serien");

std::optional<QString> cacheFile(ChannelStore &store, const QString &kind, const QString &profileId);
// Write errors are ignored; the future completes when the write is done or has failed.
QFuture<void> writeCacheFile(ChannelStore &store, const QString &kind, const QString &profileId, const QString &text);
// The text when the file exists and is at most 14 days old (a future time counts as fresh).
std::optional<QString> readCacheText(ChannelStore &store, const QString &kind, const QString &profileId);
std::optional<RememberedCache> parseCache(const QString &text);
std::optional<RememberedCache> readCache(ChannelStore &store, const QString &kind, const QString &profileId);
QString encodeCache(const RememberedCache &cache);
QFuture<void> writeCache(ChannelStore &store, const QString &kind, const QString &profileId, const RememberedCache &cache);
// Adds an opened title to an existing cache that lacks it; never creates a file.
QFuture<void> rememberInCache(ChannelStore &store, const QString &kind, const QString &profileId, qint64 id,
                              const QJsonArray &row);
} // namespace remembered
