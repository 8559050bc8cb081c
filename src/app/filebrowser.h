#pragma once
// What the folder and file pickers show: the storage roots of the machine, the folder on
// screen with its sub-folders and (for the file picker) the files of the asked-for kinds.
// Hidden entries (a name that starts with ".") are never listed; a folder that cannot be
// listed is still entered and says so.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

struct BrowserEntry
{
    QString name;
    QString path;
    bool folder = false;
};

// Lists a folder's direct entries; none when the folder cannot be listed.
class FolderLister
{
public:
    virtual ~FolderLister() = default;
    virtual std::optional<QList<BrowserEntry>> list(const QString &folder) const;
};

struct StorageRoot
{
    QString path;
    QString kind; // "internal", "removable" or "computer" (the home folder)
    QString label;
};

class FileBrowser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList extensions READ extensions WRITE setExtensions NOTIFY changed)
    Q_PROPERTY(QString currentFolder READ currentFolder NOTIFY changed)
    Q_PROPERTY(QString parentFolder READ parentFolder NOTIFY changed)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY changed)
    Q_PROPERTY(QVariantList files READ files NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QVariantList roots READ roots NOTIFY changed)
    Q_PROPERTY(bool rootsLoading READ rootsLoading NOTIFY changed)

public:
    explicit FileBrowser(QObject *parent = nullptr);
    // Where folders are read; the real file system unless a test gives another.
    void setLister(const FolderLister *lister) { m_lister = lister; }

    // The home folder (USERPROFILE, else HOME, when it exists), then the platform's volumes;
    // one root per key ("internal", else the label in lower case).
    static QList<StorageRoot> listStorageRoots();

    QStringList extensions() const { return m_extensions; }
    void setExtensions(const QStringList &extensions);
    QString currentFolder() const { return m_current; }
    QString parentFolder() const;
    QVariantList folders() const;
    QVariantList files() const;
    QString errorText() const { return m_error; }
    QVariantList roots() const;
    bool rootsLoading() const { return m_rootsLoading; }

    // The first showing: the roots, then `startFolder` when it exists, else the first root,
    // else the working folder.
    Q_INVOKABLE void init(const QString &startFolder);
    Q_INVOKABLE void open(const QString &folder);
    // Collects the roots again; a second request while one runs is ignored.
    Q_INVOKABLE void loadRoots();

Q_SIGNALS:
    void changed();
    void rootsLoaded();

private:
    FolderLister m_real;
    const FolderLister *m_lister = &m_real;
    QStringList m_extensions;
    QString m_current;
    QList<BrowserEntry> m_folders;
    QList<BrowserEntry> m_files;
    QString m_error;
    QList<StorageRoot> m_roots;
    bool m_rootsLoading = false;
};
