/*
 * Builds the pickers' model from the file system. listStorageRoots gathers the home folder and the
 * platform volumes and keeps one root per key. loadRoots runs it a turn of the event loop later
 * and raises rootsLoaded, which init uses once to open its first folder. open reads a folder
 * through the lister, drops hidden names, keeps the sub-folders and the files whose extension is
 * listed, and sorts both; every change is announced through the single changed signal.
 */
#include "app/filebrowser.h"

#include "l10n/l.h"
#include "platform/desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>

std::optional<QList<BrowserEntry>> FolderLister::list(const QString &folder) const
{
    const QFileInfo info(folder);
    // A folder must also be executable (searchable) to be entered on Unix. Failing any check
    // returns no list at all rather than an empty one, so an unreadable folder stays apart from an
    // empty one.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return std::nullopt;
    QDir dir(folder);
    if (!dir.isReadable())
        return std::nullopt;
    QList<BrowserEntry> out;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries)
        out.append({entry.fileName(), entry.absoluteFilePath(), entry.isDir()});
    return out;
}

FileBrowser::FileBrowser(QObject *parent) : QObject(parent)
{
}

QList<StorageRoot> FileBrowser::listStorageRoots()
{
    QList<StorageRoot> found;
    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QFileInfo(home).isDir())
        found.append({QDir::cleanPath(home), QStringLiteral("computer"), QStringLiteral("home")});
    for (const platform::StorageVolume &volume : platform::storageVolumes())
        found.append({volume.path, QStringLiteral("removable"), volume.label});

    // One root per key; a later one under /storage wins over an earlier one elsewhere.
    QList<QString> keys;
    QHash<QString, StorageRoot> byKey;
    for (const StorageRoot &root : found) {
        // Example: a home root at /home/u labelled "home" and a volume /storage/HOME labelled
        // "HOME" share the key "home". The volume replaces the home root because only the volume
        // lies under /storage, and it keeps the home root's place in the order.
        const QString key = root.kind == QLatin1String("internal") ? QStringLiteral("internal") : root.label.toLower();
        if (!byKey.contains(key)) {
            keys.append(key);
            byKey.insert(key, root);
        } else if (!byKey[key].path.startsWith(QLatin1String("/storage")) && root.path.startsWith(QLatin1String("/storage"))) {
            byKey[key] = root;
        }
    }
    QList<StorageRoot> out;
    for (const QString &key : keys)
        out.append(byKey.value(key));
    return out;
}

void FileBrowser::setExtensions(const QStringList &extensions)
{
    // Lower-cased so that open matches in any case: "MKV" is kept as "mkv", and a file "Film.Mkv"
    // then matches ".mkv". The folder on screen is not read again, so its files follow the new
    // kinds only at the next open.
    m_extensions.clear();
    for (const QString &e : extensions)
        m_extensions.append(e.toLower());
    emit changed();
}

QString FileBrowser::parentFolder() const
{
    if (m_current.isEmpty())
        return QString();
    const QString parent = QFileInfo(m_current).dir().absolutePath();
    // At the top of the tree the parent equals the folder itself, so "/" gives an empty parent,
    // while "/home/u" gives "/home".
    return QDir::cleanPath(parent) == QDir::cleanPath(m_current) ? QString() : parent;
}

namespace {
QVariantList toList(const QList<BrowserEntry> &entries)
{
    QVariantList out;
    for (const BrowserEntry &e : entries)
        out.append(QVariantMap{{QStringLiteral("name"), e.name}, {QStringLiteral("path"), e.path}});
    return out;
}
} // namespace

QVariantList FileBrowser::folders() const
{
    return toList(m_folders);
}

QVariantList FileBrowser::files() const
{
    return toList(m_files);
}

QVariantList FileBrowser::roots() const
{
    QVariantList out;
    for (const StorageRoot &r : m_roots)
        out.append(QVariantMap{{QStringLiteral("path"), r.path}, {QStringLiteral("kind"), r.kind}, {QStringLiteral("label"), r.label}});
    return out;
}

void FileBrowser::open(const QString &folder)
{
    // The folder becomes current and the old lists are cleared before the read. A failed read
    // therefore shows the new folder empty with its error, and never the previous contents.
    m_current = QDir::cleanPath(folder);
    m_folders.clear();
    m_files.clear();
    m_error.clear();
    const std::optional<QList<BrowserEntry>> entries = m_lister->list(m_current);
    if (!entries) {
        m_error = L::current()->folderNotReadable();
    } else {
        for (const BrowserEntry &e : *entries) {
            if (e.name.startsWith(QLatin1Char('.')))
                continue;
            if (e.folder) {
                m_folders.append(e);
                continue;
            }
            const QString lower = e.name.toLower();
            // With an empty extension list no file is kept, only folders.
            if (std::any_of(m_extensions.cbegin(), m_extensions.cend(),
                            [&](const QString &ext) { return lower.endsWith(QLatin1Char('.') + ext); }))
                m_files.append(e);
        }
        const auto byPath = [](const BrowserEntry &a, const BrowserEntry &b) {
            // Entries of one folder share its prefix, so comparing full paths orders them by name,
            // ignoring case.
            return a.path.compare(b.path, Qt::CaseInsensitive) < 0;
        };
        std::sort(m_folders.begin(), m_folders.end(), byPath);
        std::sort(m_files.begin(), m_files.end(), byPath);
    }
    emit changed();
}

void FileBrowser::loadRoots()
{
    if (m_rootsLoading)
        return;
    m_rootsLoading = true;
    emit changed();
    // After the frame that shows the progress circle.
    QTimer::singleShot(0, this, [this] {
        m_roots = listStorageRoots();
        m_rootsLoading = false;
        emit changed();
        emit rootsLoaded();
    });
}

void FileBrowser::init(const QString &startFolder)
{
    // The connection is single-shot, so a later loadRoots, such as a refresh, does not open the
    // start folder again. If a collection is already running, loadRoots returns at once, and that
    // run's rootsLoaded still fires this.
    connect(this, &FileBrowser::rootsLoaded, this, [this, startFolder] {
        if (!startFolder.isEmpty() && QFileInfo(startFolder).isDir())
            open(startFolder);
        else if (!m_roots.isEmpty())
            open(m_roots.constFirst().path);
        else
            open(QDir::currentPath());
    }, Qt::SingleShotConnection);
    loadRoots();
}
