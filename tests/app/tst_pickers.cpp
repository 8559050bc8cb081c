// The pickers' browsing on a temporary tree: what is listed and in which order, the parent
// entry, the storage roots, and a folder that cannot be listed (through the lister seam: the
// tests run as root, whom permissions do not stop).

#include "app/filebrowser.h"
#include "support/tempdatadir.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList names(const QVariantList &entries)
{
    QStringList out;
    for (const QVariant &e : entries)
        out << e.toMap().value("name").toString();
    return out;
}

// The real file system, except one folder that refuses to be listed.
class RefusingLister : public FolderLister
{
public:
    explicit RefusingLister(QString refused) : m_refused(std::move(refused)) {}
    std::optional<QList<BrowserEntry>> list(const QString &folder) const override
    {
        if (QDir::cleanPath(folder) == QDir::cleanPath(m_refused))
            return std::nullopt;
        return FolderLister::list(folder);
    }

private:
    QString m_refused;
};

void makeTree(const TempDataDir &dir)
{
    for (const char *folder : {"beta", "Alpha", ".hidden", "gamma/inner", "locked"})
        QVERIFY(QDir(dir.path()).mkpath(folder));
    for (const char *file : {"vpn.OVPN", "a.conf", "notes.txt", "film.mp4", ".secret.ovpn", "ovpn"})
        dir.write(file, "x");
}

} // namespace

class TestPickers : public QObject
{
    Q_OBJECT
private slots:
    void listing_data()
    {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("folders only") << QStringList() << QStringList();
        QTest::newRow("configuration files")
            << QStringList{"ovpn", "conf", "txt"} << QStringList{"a.conf", "notes.txt", "vpn.OVPN"};
        QTest::newRow("upper-case extension asked") << QStringList{"MP4"} << QStringList{"film.mp4"};
    }
    void listing()
    {
        QFETCH(QStringList, extensions);
        QFETCH(QStringList, files);
        TempDataDir dir;
        makeTree(dir);
        FileBrowser browser;
        browser.setExtensions(extensions);
        browser.open(dir.path());
        QCOMPARE(names(browser.folders()), (QStringList{"Alpha", "beta", "gamma", "locked"}));
        QCOMPARE(names(browser.files()), files);
        QCOMPARE(browser.errorText(), QString());
        QCOMPARE(browser.parentFolder(), QFileInfo(dir.path()).dir().absolutePath());

        browser.open(dir.path() + "/gamma/inner");
        QVERIFY(browser.folders().isEmpty());
        QCOMPARE(browser.parentFolder(), QDir::cleanPath(dir.path() + "/gamma"));
        browser.open("/");
        QCOMPARE(browser.parentFolder(), QString()); // a root has no parent entry
    }

    // Entered all the same: the path shows, the list is empty, the text explains (for a
    // desktop), and the folder can still be chosen.
    void unreadableFolder()
    {
        TempDataDir dir;
        makeTree(dir);
        RefusingLister lister(dir.path() + "/locked");
        FileBrowser browser;
        browser.setLister(&lister);
        browser.setExtensions({"txt"});
        browser.open(dir.path() + "/locked");
        QCOMPARE(browser.currentFolder(), QDir::cleanPath(dir.path() + "/locked"));
        QVERIFY(browser.folders().isEmpty());
        QVERIFY(browser.files().isEmpty());
        QVERIFY(browser.errorText().startsWith("Folder not readable."));
        QVERIFY(!browser.errorText().contains("Android"));
        QCOMPARE(browser.parentFolder(), QDir::cleanPath(dir.path()));
        browser.open(dir.path());
        QCOMPARE(browser.errorText(), QString());
        QCOMPARE(browser.folders().size(), 4);
    }

    // The home folder is the first root; a start folder that does not exist falls back to it,
    // and a second scan while one runs is ignored.
    void rootsAndStart()
    {
        TempDataDir home;
        makeTree(home);
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        const QList<StorageRoot> roots = FileBrowser::listStorageRoots();
        QVERIFY(!roots.isEmpty());
        QCOMPARE(roots.first().path, QDir::cleanPath(home.path()));
        QCOMPARE(roots.first().kind, QStringLiteral("computer"));
        QCOMPARE(roots.first().label, QStringLiteral("home"));

        FileBrowser browser;
        QSignalSpy loaded(&browser, &FileBrowser::rootsLoaded);
        browser.init(home.path() + "/missing");
        QVERIFY(browser.rootsLoading());
        browser.loadRoots();
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(!browser.rootsLoading());
        QCOMPARE(browser.currentFolder(), QDir::cleanPath(home.path()));

        FileBrowser second;
        second.init(home.path() + "/beta");
        QTRY_COMPARE(second.currentFolder(), QDir::cleanPath(home.path() + "/beta"));
        qputenv("HOME", oldHome);
    }
};

QTEST_GUILESS_MAIN(TestPickers)
#include "tst_pickers.moc"
