/*
 * Searches the recordings folder by file and folder name for the global search. Each search lists
 * the folder through listMatching on a single-thread pool. Back on the object's thread, it drops
 * recordings that a kids profile does not own. The rest become hits carrying the file's name and
 * path, with the sub-folder's name as subtitle.
 */
#include "metadata/search/recordingssearch.h"

#include "core/futures.h"
#include "profiles/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

QString recordingTitle(const QString &fileName)
{
    // lastIndexOf gives -1 when there is no dot and 0 for a leading dot, and both keep the name
    // whole. "film.ts" gives "film", "a.b.mkv" gives "a.b", and ".hidden" stays ".hidden".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

namespace {
struct FoundFile
{
    QString path;
    QString name;
    QString title;
    std::optional<QString> folder;
};

// The folder's files, one level of sub-folders down, that match the query; no links at the
// top, links to files inside a sub-folder followed.
QList<FoundFile> listMatching(const QString &root, const QString &query)
{
    QList<FoundFile> out;
    const QDir dir(root);
    // A missing folder gives no hits, not a failure.
    if (!dir.exists())
        return out;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Links at the top level, whether to files or folders, are skipped; only the entries of
        // sub-folders may be links to files.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            const QString folder = entry.fileName();
            // `query` must already be lower-case, because only the names are lower-cased here.
            // When the folder's name matches, every file in it is a hit, whatever the file's own
            // name.
            const bool folderMatches = folder.toLower().contains(query);
            const QDir sub(entry.absoluteFilePath());
            if (!sub.isReadable())
                continue;
            const QFileInfoList files = sub.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            for (const QFileInfo &file : files) {
                // The ".meta.json" side files that lie beside recordings are never hits.
                if (!isNotMetaSideFile(file.fileName()))
                    continue;
                const QString title = recordingTitle(file.fileName());
                if (folderMatches || title.toLower().contains(query))
                    out.append({file.absoluteFilePath(), file.fileName(), title, folder});
            }
        } else if (entry.isFile()) {
            if (!isNotMetaSideFile(entry.fileName()))
                continue;
            const QString title = recordingTitle(entry.fileName());
            if (title.toLower().contains(query))
                out.append({entry.absoluteFilePath(), entry.fileName(), title, std::nullopt});
        }
    }
    return out;
}
} // namespace

RecordingsSearch::RecordingsSearch(RecordingsLookup &lookup, QObject *parent) : QObject(parent), m_lookup(lookup)
{
    // One listing runs at a time, so searches from successive keystrokes queue instead of walking
    // the folder side by side.
    m_worker.setMaxThreadCount(1);
}

RecordingsSearch::~RecordingsSearch() = default;

QFuture<SearchAnswer> RecordingsSearch::search(const QString &query, const Profile &profile)
{
    const std::optional<QString> folder = m_lookup.recordingsFolder();
    if (!folder)
        return readyFuture(SearchAnswer::failed(QStringLiteral("Aufnahmeordner nicht verfuegbar")));
    // Only a kids profile is limited; for other profiles no owner check runs.
    const std::optional<QString> owner = profile.isKids ? std::optional<QString>(profile.id) : std::nullopt;
    auto promise = startedPromise<SearchAnswer>();
    QPointer<RecordingsSearch> self = this;
    whenFinished(QtConcurrent::run(&m_worker, [root = *folder, query] { return listMatching(root, query); }), this,
                 [self, promise, owner](const QList<FoundFile> &found) {
                     SearchAnswer answer;
                     for (const FoundFile &f : found) {
                         // A kids profile sees its own recordings only; one without an owner is no one's.
                         if (owner && self->m_lookup.ownerOf(f.path) != owner)
                             continue;
                         SearchResult hit;
                         hit.area = SearchArea::recordings;
                         hit.title = f.title;
                         // Top-level files have no folder and so no subtitle.
                         hit.subtitle = f.folder;
                         SearchFile file;
                         file.name = f.name;
                         file.localPath = f.path;
                         hit.item = file;
                         answer.hits.append(std::move(hit));
                     }
                     fulfil(promise, std::move(answer));
                 });
    return promise->future();
}
