// The profiles' own stations in radio_stations.json: adding, taking over, removing, groups,
// and what a damaged or strange file does to them.
#include "core/jsonfile.h"
#include "media/radio/stationstore.h"
#include "support/awaitfuture.h"
#include "support/tempdatadir.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {

RadioStation station(const QString &id, const QString &group = QString())
{
    RadioStation s;
    s.stationuuid = id;
    s.name = QStringLiteral("Sender ") + id;
    s.url = QStringLiteral("http://stream.example/") + id;
    s.group = group;
    return s;
}

// Flattens stations to "id", or "id/group" when a group is set, so a station "b" in group "Pop"
// reads "b/Pop". One comparison then checks order and groups together.
QStringList idsOf(const QList<RadioStation> &list)
{
    QStringList out;
    for (const RadioStation &s : list)
        out << s.stationuuid + (s.group.isEmpty() ? QString() : QLatin1Char('/') + s.group);
    return out;
}

// Profiles are keyed by string; most tests use "1", and "2" serves as a second, independent
// profile.
const QString kProfile = QStringLiteral("1");

} // namespace

class TestStationStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each new station bumps the revision once and persists. A repeat of an id already in the
    // profile returns false, even with another group, and leaves revision, file and the stored
    // entry's group untouched.
    void addingKeepsOneOfEachAndWritesEveryProfile()
    {
        TempDataDir dir;
        StationStore store(dir.path());
        // Loaded before any add: the failed-read test shows that a store which is not loaded never
        // replaces the file.
        awaitFuture(store.load());
        QSignalSpy revisions(&store, &StationStore::revisionChanged);

        QVERIFY(store.add(kProfile, station(QStringLiteral("a"))));
        QVERIFY(store.add(kProfile, station(QStringLiteral("b")), QStringLiteral("Pop")));
        // The same id "a" under profile "2" counts as new, so uniqueness holds per profile, not
        // across the file.
        QVERIFY(store.add(QStringLiteral("2"), station(QStringLiteral("a"))));
        // Writes complete asynchronously, so the file is only read after pending writes have
        // finished.
        waitForPendingFileWrites();
        QCOMPARE(revisions.count(), 3);
        // Snapshot taken after the three good adds, to prove the rejected add below leaves the
        // bytes unchanged.
        const QByteArray written = dir.read(QString::fromLatin1(StationStore::kFileName));

        // The same station again: false, and neither the counter nor the file moves.
        QVERIFY(!store.add(kProfile, station(QStringLiteral("a"), QStringLiteral("Jazz"))));
        waitForPendingFileWrites();
        QCOMPARE(revisions.count(), 3);
        QCOMPARE(dir.read(QString::fromLatin1(StationStore::kFileName)), written);
        // Compact JSON with one array per profile key, and stations in the order they were added.
        // A group key appears only for a station that has a group, so "a" has none and "b" carries
        // "Pop".
        QCOMPARE(written,
                 QByteArray("{\"1\":[{\"stationuuid\":\"a\",\"name\":\"Sender a\",\"url_resolved\":\"http://stream.example/a\"},"
                            "{\"stationuuid\":\"b\",\"name\":\"Sender b\",\"url_resolved\":\"http://stream.example/b\",\"vrk_gruppe\":\"Pop\"}],"
                            "\"2\":[{\"stationuuid\":\"a\",\"name\":\"Sender a\",\"url_resolved\":\"http://stream.example/a\"}]}"));
        // After these writes a ".bak" copy sits beside the file; the damaged-file test shows a
        // load falls back to it.
        QVERIFY(dir.exists(QString::fromLatin1(StationStore::kFileName) + QStringLiteral(".bak")));

        // A second store on the same folder proves the data survives. Loading a non-empty file
        // sets the revision to 1, unlike a missing file, which leaves it at 0.
        StationStore reread(dir.path());
        awaitFuture(reread.load());
        QCOMPARE(reread.revision(), 1);
        QCOMPARE(idsOf(reread.stationsOf(kProfile)), (QStringList{"a", "b/Pop"}));
        QVERIFY(reread.contains(QStringLiteral("2"), QStringLiteral("a")));
        QVERIFY(!reread.contains(QStringLiteral("3"), QStringLiteral("a")));
    }

    // addAll returns how many it added. It skips ids the profile already has and repeats inside
    // the list itself: with "a" present, the list b, a, b, c yields 2. The group given applies to
    // each newly added station.
    void takingOverSkipsWhatIsThere()
    {
        TempDataDir dir;
        StationStore store(dir.path());
        awaitFuture(store.load());
        store.add(kProfile, station(QStringLiteral("a")));
        const QList<RadioStation> result{station(QStringLiteral("b")), station(QStringLiteral("a")),
                                         station(QStringLiteral("b")), station(QStringLiteral("c"))};
        QCOMPARE(store.addAll(kProfile, result, QStringLiteral("Suche: jazz")), 2);
        // Existing stations stay first; new ones follow in list order.
        QCOMPARE(idsOf(store.stationsOf(kProfile)), (QStringList{"a", "b/Suche: jazz", "c/Suche: jazz"}));
        waitForPendingFileWrites();

        // All of it there already: 0, no write, no revision.
        const int revision = store.revision();
        // The file is deleted so that any write would recreate it; its absence afterwards proves
        // no write happened.
        QFile::remove(dir.file(QString::fromLatin1(StationStore::kFileName)));
        // A different group does not make a known id new, so nothing is added.
        QCOMPARE(store.addAll(kProfile, result, QStringLiteral("Pop")), 0);
        waitForPendingFileWrites();
        QCOMPARE(store.revision(), revision);
        QVERIFY(!dir.exists(QString::fromLatin1(StationStore::kFileName)));
    }

    // remove does nothing for a profile without a list. Once the list exists, even a remove that
    // matches no id counts as a change: the revision goes up and the file is written.
    void removingWritesEvenWithoutAMatch()
    {
        TempDataDir dir;
        StationStore store(dir.path());
        awaitFuture(store.load());
        store.remove(kProfile, QStringLiteral("a")); // no list: nothing at all
        waitForPendingFileWrites();
        QCOMPARE(store.revision(), 0);
        QVERIFY(!dir.exists(QString::fromLatin1(StationStore::kFileName)));

        store.add(kProfile, station(QStringLiteral("a")));
        store.remove(kProfile, QStringLiteral("a"));
        waitForPendingFileWrites();
        // Removing the last station leaves the profile key with an empty array rather than
        // dropping the key.
        QCOMPARE(dir.read(QString::fromLatin1(StationStore::kFileName)), QByteArray("{\"1\":[]}"));
        const int revision = store.revision();
        // Deleted so the write caused by the next remove can be seen.
        QFile::remove(dir.file(QString::fromLatin1(StationStore::kFileName)));
        // "zz" is not in the list, yet the revision still rises by one and the file comes back.
        store.remove(kProfile, QStringLiteral("zz"));
        waitForPendingFileWrites();
        QCOMPARE(store.revision(), revision + 1);
        QVERIFY(dir.exists(QString::fromLatin1(StationStore::kFileName)));
        QVERIFY(store.stationsOf(kProfile).isEmpty());
    }

    // An empty folder path gives an in-memory store, so no load or file is needed here.
    void groupsSortedThenUngrouped()
    {
        StationStore store{QString()};
        store.add(kProfile, station(QStringLiteral("a"), QStringLiteral("Pop")));
        store.add(kProfile, station(QStringLiteral("b"), QStringLiteral("Deutschland")));
        store.add(kProfile, station(QStringLiteral("c")));
        store.add(kProfile, station(QStringLiteral("d"), QStringLiteral("Suche: jazz")));
        store.add(kProfile, station(QStringLiteral("e"), QStringLiteral("Pop")));
        store.add(kProfile, station(QStringLiteral("f"), QStringLiteral("alt")));
        // Named groups come once each, even "Pop" used twice, and in sorted order; "alt" after
        // "Suche: jazz" shows the order is case-sensitive, upper case first. The ungrouped station
        // "c" adds "Ohne Rubrik" at the end.
        QCOMPARE(store.groupsOf(kProfile),
                 (QStringList{"Deutschland", "Pop", "Suche: jazz", "alt", "Ohne Rubrik"}));
        // A profile without stations has no groups at all, not even "Ohne Rubrik".
        QCOMPARE(store.groupsOf(QStringLiteral("2")), QStringList());
    }

    // Each row gives raw file bytes and the ids expected for profiles "1" and "2", joined by
    // commas, with "" for none.
    void readsWhatItCanOfAFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("profile1");
        QTest::addColumn<QString>("profile2");
        // A profile whose value is an object instead of an array is dropped whole, while profile
        // "2" still loads.
        QTest::newRow("entry that is no array")
            << QByteArray("{\"1\":{\"stationuuid\":\"a\"},\"2\":[{\"stationuuid\":\"b\",\"name\":\"n\",\"url_resolved\":\"http://s\"}]}") << ""
            << "b";
        // A station without "stationuuid" is skipped; its neighbour "c" is kept.
        QTest::newRow("station without id among good ones")
            << QByteArray("{\"1\":[{\"name\":\"x\",\"url_resolved\":\"http://s\"},{\"stationuuid\":\"c\",\"name\":\"n\",\"url_resolved\":\"http://s\"}]}")
            << "c" << "";
        // "bitrate" as a string drops only station "a"; "b" and the other profile survive.
        QTest::newRow("one station of a wrong type costs only itself")
            << QByteArray("{\"1\":[{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":\"http://s\",\"bitrate\":\"x\"},"
                          "{\"stationuuid\":\"b\",\"name\":\"n\",\"url_resolved\":\"http://s\"}],\"2\":[{\"stationuuid\":\"c\",\"name\":\"n\",\"url_resolved\":\"http://s\"}]}")
            << "b" << "c";
        // An extra profile "7" with an empty array disturbs nothing, and station "d" loads
        // although it has only a "url" field, not "url_resolved".
        QTest::newRow("numeric key") << QByteArray("{\"7\":[],\"1\":[{\"stationuuid\":\"d\",\"name\":\"n\",\"url\":\"http://s\"}]}") << "d" << "";
    }
    void readsWhatItCanOfAFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, profile1);
        QFETCH(QString, profile2);
        TempDataDir dir;
        dir.write(QString::fromLatin1(StationStore::kFileName), file);
        StationStore store(dir.path());
        awaitFuture(store.load());
        // Each of these partly bad files still counts as loaded data, so the revision is 1.
        QCOMPARE(store.revision(), 1);
        QCOMPARE(idsOf(store.stationsOf(kProfile)).join(QLatin1Char(',')), profile1);
        QCOMPARE(idsOf(store.stationsOf(QStringLiteral("2"))).join(QLatin1Char(',')), profile2);
    }

    // The main file is cut off mid-key and the ".bak" is intact: the load takes "a" from the copy,
    // and the next add writes a main file that holds both.
    void damagedFileFallsBackToItsCopy()
    {
        TempDataDir dir;
        const QString name = QString::fromLatin1(StationStore::kFileName);
        dir.write(name, QByteArray("{\"1\":[{\"stationuuid\":\"a\",\"name\":\"n\",\"url_res"));
        dir.write(name + QStringLiteral(".bak"), QByteArray("{\"1\":[{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":\"http://s\"}]}"));
        StationStore store(dir.path());
        awaitFuture(store.load());
        QCOMPARE(idsOf(store.stationsOf(kProfile)), QStringList{"a"});
        store.add(kProfile, station(QStringLiteral("b")));
        waitForPendingFileWrites();
        StationStore reread(dir.path());
        awaitFuture(reread.load());
        QCOMPARE(idsOf(reread.stationsOf(kProfile)), (QStringList{"a", "b"}));
    }

    // A file that neither it nor its copy can give back is kept aside, never overwritten.
    void unreadableFileIsSetAsideBeforeTheFirstWrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("truncated") << QByteArray("{\"1\":[{\"stationuuid\":\"a\"");
        // Valid JSON is still unreadable here when the top level is an array, not an object.
        QTest::newRow("top level is an array") << QByteArray("[{\"stationuuid\":\"a\",\"name\":\"n\",\"url\":\"http://s\"}]");
    }
    // A file that cannot be parsed as an object, with no copy to fall back on, loads as empty with
    // revision 0. It is copied byte for byte to ".damaged", and the first write neither alters nor
    // removes that copy.
    void unreadableFileIsSetAsideBeforeTheFirstWrite()
    {
        QFETCH(QByteArray, file);
        TempDataDir dir;
        const QString name = QString::fromLatin1(StationStore::kFileName);
        dir.write(name, file);
        StationStore store(dir.path());
        awaitFuture(store.load());
        QVERIFY(store.stationsOf(kProfile).isEmpty());
        QCOMPARE(store.revision(), 0);
        QCOMPARE(dir.read(name + QStringLiteral(".damaged")), file);
        store.add(kProfile, station(QStringLiteral("b")));
        waitForPendingFileWrites();
        // The add replaced the unreadable bytes with a well-formed JSON object.
        QVERIFY(QJsonDocument::fromJson(dir.read(name)).isObject());
        QCOMPARE(dir.read(name + QStringLiteral(".damaged")), file);
    }

    // A read that fails outright (the file cannot be opened) leaves the store unloaded: an add
    // then must not replace the file, and the next load tries again.
    void failedReadNeverLeadsToAWrite()
    {
        TempDataDir dir;
        const QString name = QString::fromLatin1(StationStore::kFileName);
        const QByteArray good = "{\"1\":[{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":\"http://s\"}],\"2\":[]}";
        dir.write(name, good);
        // A folder under the file's .damaged name: setting the file aside fails as well.
        QDir(dir.path()).mkpath(name + QStringLiteral(".damaged/keep"));
        QFile f(dir.file(name));
        // Removing all permissions makes the open fail; the folder made above makes setting the
        // file aside fail too.
        QVERIFY(f.setPermissions(QFileDevice::Permissions()));
        // A process that can still open the file cannot reach the failing path, so the test is
        // skipped.
        if (f.open(QIODevice::ReadOnly))
            QSKIP("running with rights that read any file");
        StationStore store(dir.path());
        awaitFuture(store.load());
        QVERIFY(!store.isLoaded());
        store.add(kProfile, station(QStringLiteral("b")));
        waitForPendingFileWrites();
        // Rights are restored only to read the file back; unchanged bytes prove the add wrote
        // nothing.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(dir.read(name), good);

        // A load after a failed one tries again and now succeeds.
        awaitFuture(store.load());
        QVERIFY(store.isLoaded());
        QCOMPARE(idsOf(store.stationsOf(kProfile)), QStringList{"a"});
    }

    // A load called while one runs joins it. After a finished load, later calls do not read again,
    // so a file that appears afterwards is ignored.
    void loadsOncePerRun()
    {
        TempDataDir dir;
        const QString name = QString::fromLatin1(StationStore::kFileName);
        StationStore store(dir.path());
        QFuture<void> first = store.load();
        QFuture<void> second = store.load(); // while the first runs
        awaitFuture(first);
        // The second call shares the first run, so it is already finished once the first is.
        QVERIFY(second.isFinished());
        dir.write(name, QByteArray("{\"1\":[{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":\"http://s\"}]}"));
        // The file exists now, but the store has loaded once already, so nothing is read.
        awaitFuture(store.load());
        QVERIFY(store.stationsOf(kProfile).isEmpty());
        QCOMPARE(store.revision(), 0); // a missing file is no change
    }

    // With no folder the store has no file path, yet add still succeeds and keeps the station in
    // memory.
    void withoutFolderNothingIsWritten()
    {
        StationStore store{QString()};
        awaitFuture(store.load());
        QVERIFY(store.file().isEmpty());
        QVERIFY(store.add(kProfile, station(QStringLiteral("a"))));
        QCOMPARE(store.stationsOf(kProfile).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStationStore)
#include "tst_stationstore.moc"
