/*
 * Finds a cover picture for a library file or a folder group and remembers the answer in a JSON
 * map in the data folder. An empty value there means "searched, none found". A lookup tries the
 * map first, then a picture file next to the media, then a TMDB poster search through CoverSearch.
 * Lookups wait for load(), and each store() rewrites the whole map to disk.
 */
#include "media/library/librarycovers.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/orderedjson.h"
#include "media/library/sourceprobe.h"
#include "metadata/tmdbclient.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The order matters: localPicture tries jpg, then jpeg, png and webp for each name, and the first
// file that exists wins.
const QStringList &pictureExtensions()
{
    static const QStringList list{"jpg", "jpeg", "png", "webp"};
    return list;
}

// These names are tried after the file's own base name, in this order.
const QStringList &folderPictureNames()
{
    static const QStringList list{"cover", "folder", "poster", "thumb", "movie", "default"};
    return list;
}

// nowUs is in microseconds, so dividing by 1000 gives the milliseconds that fromMSecsSinceEpoch
// expects. The result is handed to yearInTitle.
int currentYear(const Clock &clock)
{
    return QDateTime::fromMSecsSinceEpoch(clock.nowUs() / 1000).date().year();
}

} // namespace

TmdbCoverSearch::TmdbCoverSearch(const CollectorPorts &keys, const LocaleController &locale, TmdbHosts hosts,
                                 Clock *clock)
    : m_keys(keys), m_locale(locale), m_hosts(std::move(hosts)), m_clock(clock)
{
}

bool TmdbCoverSearch::available() const
{
    return isUsableTmdbKey(m_keys.tmdbKey());
}

// The lambda captures the client, so it stays alive until the answer arrives. A failed result
// gives no url with failed set. A successful one carries its value, which may also be none.
QFuture<CoverAnswer> TmdbCoverSearch::search(bool tv, const QString &title, std::optional<int> year)
{
    // One client per search: it holds the key as it stands now and goes when the search ends.
    auto client = std::make_shared<TmdbClient>(m_keys.tmdbKey(), m_locale, m_hosts, m_clock);
    auto done = startedPromise<CoverAnswer>();
    whenFinished(tv ? client->searchTvPoster(title, year) : client->searchMoviePoster(title, year), &m_context,
                 [client, done](const TmdbResult<std::optional<QString>> &r) {
                     fulfil(done, CoverAnswer{r.ok() ? r.value : std::nullopt, !r.ok()});
                 });
    return done->future();
}

QFuture<CoverAnswer> TmdbCoverSearch::moviePoster(const QString &title, std::optional<int> year)
{
    return search(false, title, year);
}

QFuture<CoverAnswer> TmdbCoverSearch::tvPoster(const QString &title, std::optional<int> year)
{
    return search(true, title, year);
}

LibraryCovers::LibraryCovers(QString dataFolder, CoverSearch &search, Clock &clock, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_search(search), m_clock(clock)
{
}

QString LibraryCovers::keyOf(const MediaFile &file)
{
    return cleanMediaTitle(file.name).toLower();
}

QString LibraryCovers::folderKeyOf(const MediaFileGroup &group)
{
    return QStringLiteral("folder:") + group.name.toLower();
}

// Example: folder "/m" and base "Film" check /m/Film.jpg, /m/Film.jpeg, /m/Film.png and
// /m/Film.webp, then /m/cover.jpg and so on. The first path that exists is returned. An empty base
// name skips straight to the folder names.
std::optional<QString> LibraryCovers::localPicture(const QString &folder, const QString &ownBaseName)
{
    QStringList names;
    if (!ownBaseName.isEmpty())
        names << ownBaseName;
    names << folderPictureNames();
    const QDir dir(folder);
    for (const QString &name : names) {
        for (const QString &ext : pictureExtensions()) {
            const QString path = dir.filePath(name + QLatin1Char('.') + ext);
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return std::nullopt;
}

// A second call returns the first call's future, so the file is read once. Keys already in the map
// are not overwritten, so answers stored while the read is pending win. Non-string values are
// skipped. Unparsable text yields an empty object and an empty map.
QFuture<void> LibraryCovers::load()
{
    if (m_loading)
        return *m_loading;
    m_file = QDir(m_dataFolder).filePath(QString::fromLatin1(kFileName));
    auto done = startedPromise<void>();
    m_loading = done->future();
    whenFinished(readJsonWithBackup(m_file), this, [this, done](const ReadResult &read) {
        if (read.text) {
            const QJsonObject o = QJsonDocument::fromJson(read.text->toUtf8()).object();
            for (auto it = o.begin(); it != o.end(); ++it)
                if (it.value().isString() && !m_map.contains(it.key()))
                    m_map.insert(it.key(), it.value().toString());
        }
        done->finish();
    });
    return *m_loading;
}

// Before load() has set m_file, only memory is updated. After that the whole map is written with
// sorted keys, so the file's order does not depend on insertion.
void LibraryCovers::store(const QString &key, const QString &value)
{
    m_map.insert(key, value);
    if (m_file.isEmpty())
        return;
    QStringList keys = m_map.keys();
    std::sort(keys.begin(), keys.end());
    OrderedJson o = OrderedJson::object();
    for (const QString &k : keys)
        o.insert(k, m_map.value(k));
    writeFileQueued(m_file, QString::fromUtf8(o.toJson())); // a failed write is not retried
}

// A search that succeeds with no url stores "". The next lookup then answers none from the map
// without searching again.
QFuture<std::optional<QString>> LibraryCovers::searchAndStore(const QString &key,
                                                              std::function<QFuture<CoverAnswer>()> search)
{
    auto done = startedPromise<std::optional<QString>>();
    whenFinished(search(), this, [this, key, done](const CoverAnswer &answer) {
        // A failed search is not an answer: nothing is kept, the next look searches again.
        if (!answer.failed)
            store(key, answer.url.value_or(QString()));
        fulfil(done, answer.url);
    });
    return done->future();
}

// Lookup order: cached answer, then a picture beside the local file, then a poster search. Images
// and sources without a usable key stop before the search.
QFuture<std::optional<QString>> LibraryCovers::coverFor(const MediaFile &file)
{
    auto done = startedPromise<std::optional<QString>>();
    whenFinished(load(), this, [this, file, done] {
        const QString key = keyOf(file);
        if (m_map.contains(key)) {
            const QString v = m_map.value(key);
            fulfil(done, v.isEmpty() ? std::nullopt : std::optional<QString>(v));
            return;
        }
        // The own base name drops the last extension, so "Film.2010.mkv" becomes "Film.2010". A
        // name without a dot is used whole. A found picture is stored as its path.
        if (file.file) {
            const QString name = file.file->fileName();
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            if (std::optional<QString> path = localPicture(file.file->path(), dot >= 0 ? name.left(dot) : name)) {
                store(key, *path);
                fulfil(done, path);
                return;
            }
        }
        // Not stored, so a later look searches once a key becomes available.
        if (file.isImage || !m_search.available()) {
            fulfil(done, std::optional<QString>());
            return;
        }
        const QString title = cleanMediaTitle(file.name);
        // A cleaned title under two characters is stored as "" and never searched.
        if (title.size() < 2) {
            // Nothing to search for: answered as "none found".
            store(key, QString());
            fulfil(done, std::optional<QString>());
            return;
        }
        const std::optional<int> year = yearInTitle(file.name, currentYear(m_clock));
        // This matches forms such as "S01E02", "s1.e3" and "S01_E10". A match sends the search to
        // TV posters instead of movies.
        static const QRegularExpression episode(QStringLiteral("s\\d{1,2}[\\s._-]?e\\d{1,3}"),
                                                QRegularExpression::CaseInsensitiveOption);
        const bool tv = episode.match(file.name).hasMatch();
        whenFinished(searchAndStore(key,
                                    [this, tv, title, year] {
                                        return tv ? m_search.tvPoster(title, year) : m_search.moviePoster(title, year);
                                    }),
                     this, [done](const std::optional<QString> &found) { fulfil(done, found); });
    });
    return done->future();
}

QFuture<std::optional<QString>> LibraryCovers::folderCover(const MediaFileGroup &group)
{
    auto done = startedPromise<std::optional<QString>>();
    whenFinished(load(), this, [this, group, done] {
        const QString key = folderKeyOf(group);
        if (m_map.contains(key)) {
            const QString v = m_map.value(key);
            fulfil(done, v.isEmpty() ? std::nullopt : std::optional<QString>(v));
            return;
        }
        // Only the folder of the first local file is checked, using the standard folder names
        // only. Non-local files before it are skipped.
        for (const MediaFile &f : group.files) {
            if (!f.file)
                continue;
            if (std::optional<QString> path = localPicture(f.file->path(), {})) {
                store(key, *path);
                fulfil(done, path);
                return;
            }
            break; // only the folder of the first local file
        }
        // A missing key, an empty name or the root group answers none without storing, so the
        // question stays open.
        if (!m_search.available() || group.name.isEmpty() || group.name == QLatin1String(kRootGroup)) {
            fulfil(done, std::optional<QString>());
            return;
        }
        const QString title = cleanMediaTitle(group.name);
        const std::optional<int> year = yearInTitle(group.name, currentYear(m_clock));
        whenFinished(searchAndStore(key,
                                    [this, title, year] {
                                        // The TV answer is used when it has a url or has failed.
                                        // Only a clean "none" falls back to a movie search. A TV
                                        // failure is therefore passed on as failed and is not
                                        // stored.
                                        auto tvThenMovie = startedPromise<CoverAnswer>();
                                        whenFinished(m_search.tvPoster(title, year), this,
                                                     [this, title, year, tvThenMovie](const CoverAnswer &tv) {
                                                         if (tv.url || tv.failed) {
                                                             fulfil(tvThenMovie, tv);
                                                             return;
                                                         }
                                                         whenFinished(m_search.moviePoster(title, year), this,
                                                                      [tvThenMovie](const CoverAnswer &m) {
                                                                          fulfil(tvThenMovie, m);
                                                                      });
                                                     });
                                        return tvThenMovie->future();
                                    }),
                     this, [done](const std::optional<QString> &found) { fulfil(done, found); });
    });
    return done->future();
}
