// The channel store on a temporary folder: folder and file names, the compact format,
// writes skipped when unchanged, damaged files, pruning by age and the remembered lists.
#include "core/hashing.h"
#include "core/jsonfile.h"
#include "sources/store/channelstore.h"
#include "sources/store/rememberedcache.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QtTest>

#include <utime.h>

namespace {
// Results that come back through the event loop: spin it until the future is done.
template <typename T>
T settle(QFuture<T> future)
{
    // Waits at most 10000 ms, handling events in slices of up to 20 ms so results delivered
    // through the event loop can arrive.
    QDeadlineTimer deadline(10000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.result();
}
// JSON written with single quotes, to keep the test texts readable.
QByteArray q(const char *text)
{
    // Every single quote becomes a double quote, so these texts cannot hold a literal single
    // quote.
    return QByteArray(text).replace('\'', '"');
}
Channel channel(int id, const QString &name)
{
    Channel c;
    c.id = id;
    c.name = name;
    c.logo = QStringLiteral("http://logo/") + QString::number(id);
    c.categoryId = QStringLiteral("7");
    // Even ids get a 3-day archive and odd ids none; only id 2 carries the variant fields that
    // roundTripsCompactRows checks.
    c.hasArchive = id % 2 == 0;
    c.archiveDays = id % 2 == 0 ? 3 : 0;
    if (id == 2) {
        c.variantKey = QStringLiteral("das erste");
        c.variantRank = 1;
        c.variantLabel = QStringLiteral("HD");
    }
    return c;
}

// Files and folders alike.
void touch(const QString &path, qint64 ms)
{
    // utime takes whole seconds, so the millisecond part of ms is dropped; access and modification
    // times are set alike.
    struct utimbuf times{time_t(ms / 1000), time_t(ms / 1000)};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Members are built in declaration order, so dir and clock exist before store uses them; the store
// asks the two lambdas on each call, so a test can change line or hidden later and the next call
// sees it.
struct Fixture
{
    TempDataDir dir;
    TestClock clock;
    ChannelStore::LineIdentity line{SourceKind::xtream, QStringLiteral("http://tv.example:8080"), QStringLiteral("anna")};
    QStringList hidden;
    ChannelStore store{dir.path(), &clock,
                       ChannelStore::Sources{[this] { return line; }, [this] { return hidden; }}};
    // A different server from line: decoded channels take their address from this connection.
    SourceConnection connection{QStringLiteral("http://backup.example"), QStringLiteral("anna"), QStringLiteral("pw")};
};
} // namespace

class TestChannelStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesFolderAndFiles();
    void noStoreForOtherLines_data();
    void noStoreForOtherLines();
    void roundTripsCompactRows();
    void refusesMalformedFiles_data();
    void refusesMalformedFiles();
    void writeIfChangedSkipsEqualContent();
    void emptyDownloadNeverReplacesDamagedList();
    void categoriesAndSoftwareChannels();
    void prunesByAge();
    void rememberedCacheAgeAndShape();
};

void TestChannelStore::namesFolderAndFiles()
{
    Fixture f;
    // The line folder is named by the first 16 hex digits of the SHA-1 of host and user joined by
    // a vertical bar.
    const QString tag = sha1Hex(QStringLiteral("http://tv.example:8080|anna")).left(16);
    // The folder is made lazily: folderReady stays false until lineDirectory is first asked for.
    QCOMPARE(f.store.folderReady(), false);
    QCOMPARE(*f.store.lineDirectory(), f.dir.path() + "/listen/" + tag);
    QVERIFY(f.store.folderReady());
    QVERIFY(QFileInfo(f.dir.path() + "/listen/" + tag).isDir());
    // With no hidden ids the full list is plain sender.json.
    QCOMPARE(*f.store.fullListPath(), f.dir.path() + "/listen/" + tag + "/sender.json");
    // Ids are sorted as texts: "12" before "5", whichever order they were hidden in.
    f.hidden = {QStringLiteral("5"), QStringLiteral("12")};
    const QString hiddenPath = *f.store.fullListPath();
    // Hidden ids, sorted as text and joined by commas, give the name a 10-digit SHA-1 suffix: here
    // of 12,5.
    QCOMPARE(hiddenPath, f.dir.path() + "/listen/" + tag + "/sender_" + sha1Hex(QStringLiteral("12,5")).left(10) + ".json");
    f.hidden = {QStringLiteral("12"), QStringLiteral("5")};
    QCOMPARE(*f.store.fullListPath(), hiddenPath);
    // Spaces and slashes in a profile id become underscores: p 1/x gives kopf_p_1_x.json.
    QCOMPARE(QFileInfo(*f.store.headFile(QStringLiteral("p 1/x"))).fileName(), QStringLiteral("kopf_p_1_x.json"));
    // Another user on the same server is another account.
    f.line.user = QStringLiteral("bert");
    QVERIFY(*f.store.lineDirectory() != f.dir.path() + "/listen/" + tag);
}

void TestChannelStore::noStoreForOtherLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::newRow("m3u") << int(SourceKind::m3u) << "http://tv.example";
    QTest::newRow("stalker") << int(SourceKind::stalker) << "http://tv.example";
    QTest::newRow("ard") << int(SourceKind::ard) << "http://tv.example";
    // An xtream line with an empty host is treated like the other kinds.
    QTest::newRow("xtream without host") << int(SourceKind::xtream) << "";
}

void TestChannelStore::noStoreForOtherLines()
{
    QFETCH(int, kind);
    QFETCH(QString, host);
    Fixture f;
    f.line = {SourceKind(kind), host, QStringLiteral("anna")};
    // For these lines every accessor returns empty, every write does nothing, and no listen folder
    // is made.
    QVERIFY(!f.store.lineDirectory());
    QVERIFY(!f.store.fullListPath());
    QVERIFY(!f.store.headFile(QStringLiteral("p1")));
    QVERIFY(!f.store.fullListTime());
    QVERIFY(!f.store.readCategories());
    QVERIFY(!settle(f.store.readFullList(f.connection)));
    f.store.writeHead(QStringLiteral("p1"), {channel(1, "A")}).waitForFinished();
    QVERIFY(!f.store.writeCategories({Category{"1", "News", 3, false}}).result());
    QVERIFY(!remembered::cacheFile(f.store, remembered::kMovies, QStringLiteral("p1")));
    QVERIFY(!QDir(f.dir.path() + "/listen").exists());
    QCOMPARE(f.store.folderReady(), false);
}

void TestChannelStore::roundTripsCompactRows()
{
    Fixture f;
    const QList<Channel> channels{channel(1, QStringLiteral("Eins")), channel(2, QStringLiteral("Zwei \"HD\""))};
    // Each channel becomes a fixed row of ten values under z, with version 1 under v; null marks
    // an absent value.
    const QByteArray text = encodeChannelRows(channels);
    QVERIFY(text.startsWith(q("{'v':1,'z':[[1,'Eins','http://logo/1','7',null,0,0,null,null,null],")));
    const auto back = decodeChannelFile(text, f.connection.server, "anna", "pw");
    QVERIFY(back);
    QCOMPARE(back->size(), 2);
    const Channel &two = back->at(1);
    QCOMPARE(two.name, QStringLiteral("Zwei \"HD\""));
    QVERIFY(two.hasArchive);
    QCOMPARE(two.archiveDays, 3);
    QCOMPARE(two.variantKey, std::optional<QString>("das erste"));
    QCOMPARE(two.variantRank, std::optional<int>(1));
    QCOMPARE(two.variantLabel, std::optional<QString>("HD"));
    // Fields left unset in channel() decode as empty optionals.
    QVERIFY(!two.epgId);
    // The address is rebuilt for the reading connection, not stored.
    QCOMPARE(two.url, QStringLiteral("http://backup.example/live/anna/pw/2.ts"));

    // The head list goes through the queued writer and reads back on the calling thread.
    f.store.writeHead(QStringLiteral("p1"), channels).waitForFinished();
    waitForPendingFileWrites();
    QCOMPARE(f.store.readHead(QStringLiteral("p1"), f.connection)->size(), 2);
    // p2 was never written, so its head list reads as empty.
    QVERIFY(!f.store.readHead(QStringLiteral("p2"), f.connection));
    // The full list is read in a background job.
    QVERIFY(writeChannelsIfChanged(*f.store.fullListPath(), channels, f.clock.nowMs()));
    const auto full = settle(f.store.readFullList(f.connection));
    QVERIFY(full);
    QCOMPARE(full->at(0).name, QStringLiteral("Eins"));
}

void TestChannelStore::refusesMalformedFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("version 2") << QByteArray(q("{'v':2,'z':[]}"));
    QTest::newRow("z no array") << QByteArray(q("{'v':1,'z':{}}"));
    // One bad row rejects the whole file, even after a good one.
    QTest::newRow("id as text") << QByteArray(q("{'v':1,'z':[[1,'A',null,null,null,0,0,null,null,null],['2','B',null,null,null,0,0,null,null,null]]}"));
    // A row must have exactly ten values; nine rejects the file.
    QTest::newRow("nine values") << QByteArray(q("{'v':1,'z':[[1,'A',null,null,null,0,0,null,null]]}"));
    // Each position's type is checked, so a text where a number belongs, or a number where text or
    // null belongs, also rejects the file.
    QTest::newRow("rank as text") << QByteArray(q("{'v':1,'z':[[1,'A',null,null,null,0,0,null,'1',null]]}"));
    QTest::newRow("logo as number") << QByteArray(q("{'v':1,'z':[[1,'A',5,null,null,0,0,null,null,null]]}"));
    QTest::newRow("truncated") << QByteArray(q("{'v':1,'z':[[1,'A',null"));
}

void TestChannelStore::refusesMalformedFiles()
{
    QFETCH(QByteArray, text);
    QVERIFY(!decodeChannelFile(text, "http://h", "u", "p"));
}

void TestChannelStore::writeIfChangedSkipsEqualContent()
{
    Fixture f;
    const QString path = *f.store.fullListPath();
    const QList<Channel> channels{channel(1, "A"), channel(2, "B")};
    QVERIFY(writeChannelsIfChanged(path, channels, f.clock.nowMs()));
    // The file is backdated three hours so the time refresh below can be seen.
    const qint64 old = f.clock.nowMs() - 3 * 3600 * 1000;
    touch(path, old);
    f.clock.advance(1000);
    // Same channels: returns false and leaves the content as it was.
    QVERIFY(!writeChannelsIfChanged(path, channels, f.clock.nowMs()));
    // The unchanged download only moved the modification time, the refresh rule's input.
    QCOMPARE(f.store.fullListTime()->toMSecsSinceEpoch() / 1000, f.clock.nowMs() / 1000);
    // Different content is written and returns true.
    QVERIFY(writeChannelsIfChanged(path, {channel(1, "A")}, f.clock.nowMs()));
    QCOMPARE(decodeChannelFile(f.dir.read(QDir(f.dir.path()).relativeFilePath(path)), "h", "u", "p")->size(), 1);
    // Writing leaves no .tmp file behind.
    QVERIFY(!QFile::exists(path + ".tmp"));
}

void TestChannelStore::emptyDownloadNeverReplacesDamagedList()
{
    Fixture f;
    const QString path = *f.store.fullListPath();
    const QString head = *f.store.headFile(QStringLiteral("p1"));
    const QString cats = *f.store.categoriesFile();
    // All three files get the same truncated text, which none of the readers accepts.
    for (const QString &p : {path, head, cats}) {
        QFile file(p);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"v\":1,\"z\":[[1,\"A\"");
    }
    QVERIFY(!settle(f.store.readFullList(f.connection)));
    QVERIFY(!f.store.readHead(QStringLiteral("p1"), f.connection));
    QVERIFY(!f.store.readCategories());

    CatalogueParseJob job;
    // An empty array stands for a download without channels.
    job.rawText = "[]";
    const StoreWriteOutcome out = runChannelStoreWrite(job, path, f.clock.nowMs());
    // An empty download does not replace the list, even when the file on disk is unreadable.
    QVERIFY(!out.changed);
    f.store.writeHead(QStringLiteral("p1"), {}).waitForFinished();
    QVERIFY(!f.store.writeCategories({}).result());
    waitForPendingFileWrites();
    // All three files still hold the damaged bytes.
    for (const QString &p : {path, head, cats}) {
        QFile file(p);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"v\":1,\"z\":[[1,\"A\""));
    }
    // A real download replaces the damaged list.
    job.rawText = q("[{'stream_id':4,'name':'Vier','category_id':'1'}]");
    // A download with one channel does replace it, and reading works again.
    QVERIFY(runChannelStoreWrite(job, path, f.clock.nowMs()).changed);
    QCOMPARE(settle(f.store.readFullList(f.connection))->at(0).id, 4);
}

void TestChannelStore::categoriesAndSoftwareChannels()
{
    Fixture f;
    // A missing count is written as null and adult as 0 or 1.
    const QList<Category> cats{Category{"1", "News", 12, false}, Category{"9", "Nacht", std::nullopt, true}};
    QVERIFY(f.store.writeCategories(cats).result());
    waitForPendingFileWrites();
    QCOMPARE(f.dir.read(QDir(f.dir.path()).relativeFilePath(*f.store.categoriesFile())),
             QByteArray(q("[['1','News',12,0],['9','Nacht',null,1]]")));
    QVERIFY(!f.store.writeCategories(cats).result()); // same text: not written
    const auto back = f.store.readCategories();
    QCOMPARE(back->size(), 2);
    QVERIFY(back->at(1).adult);
    // The missing count reads back as an empty optional.
    QVERIFY(!back->at(1).count);

    QVERIFY(f.store.readSoftwareChannels().isEmpty());
    f.store.writeSoftwareChannels({{5, 1700000000000LL}, {17, 1}}).waitForFinished();
    waitForPendingFileWrites();
    QCOMPARE(f.store.readSoftwareChannels(), (QMap<int, qint64>{{5, 1700000000000LL}, {17, 1}}));
    // The main file is overwritten with a key that is not a number, which damages it.
    QFile file(*f.store.softwareChannelsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(q("{'5':1,'x':2}"));
    file.close();
    // a damaged file gives way to its backup copy; with both damaged nothing is read
    QCOMPARE(f.store.readSoftwareChannels(), (QMap<int, qint64>{{5, 1700000000000LL}, {17, 1}}));
    QFile backup(*f.store.softwareChannelsFile() + ".bak");
    QVERIFY(backup.open(QIODevice::WriteOnly));
    // A number too large for qint64 damages the backup as well.
    backup.write(q("{'5':1e300}"));
    backup.close();
    QVERIFY(f.store.readSoftwareChannels().isEmpty());
}

void TestChannelStore::prunesByAge()
{
    Fixture f;
    const qint64 day = 24 * 3600 * 1000LL;
    const qint64 now = f.clock.nowMs();
    const QString keep = *f.store.lineDirectory();
    // Switching the user yields a second line folder, used here as the stale one.
    f.line.user = QStringLiteral("old");
    const QString stale = *f.store.lineDirectory();
    for (const QString &name : {QStringLiteral("sender.json"), QStringLiteral("sender_0123456789.json"),
                                QStringLiteral("sender_aaaaaaaaaa.json"), QStringLiteral("kopf_p1.json")}) {
        QFile file(keep + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // All four files in keep are set to 70 days old.
        touch(keep + "/" + name, now - 70 * day);
    }
    // One of the two sender_ files is moved to 59 days.
    touch(keep + "/sender_aaaaaaaaaa.json", now - 59 * day);
    QFile staleFile(stale + "/sender.json");
    QVERIFY(staleFile.open(QIODevice::WriteOnly));
    staleFile.close();
    // Folder times are set after the files are written, because writing into a folder updates its
    // modification time.
    touch(stale, now - 61 * day);
    touch(keep, now - day);

    // Outcome: the stale folder, 61 days untouched, goes whole; keep, at one day, stays; in it
    // sender.json and the head file survive at 70 days, while of the sender_ files only the 59-day
    // one does, so their age limit lies between 59 and 70 days.
    f.store.prune().waitForFinished();
    QVERIFY(!QDir(stale).exists());
    QVERIFY(QFile::exists(keep + "/sender.json"));
    QVERIFY(QFile::exists(keep + "/kopf_p1.json"));
    QVERIFY(!QFile::exists(keep + "/sender_0123456789.json"));
    QVERIFY(QFile::exists(keep + "/sender_aaaaaaaaaa.json"));
}

void TestChannelStore::rememberedCacheAgeAndShape()
{
    Fixture f;
    using namespace remembered;
    const QString file = *cacheFile(f.store, kSeries, QStringLiteral("p 1"));
    // kSeries gives the merk_serien prefix, and the profile id is cleaned as for head files.
    QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("merk_serien_p_1.json"));
    QVERIFY(!readCache(f.store, kSeries, QStringLiteral("p 1")));
    // Adding to a cache that does not exist creates none.
    rememberInCache(f.store, kSeries, QStringLiteral("p 1"), 3, QJsonArray{3, "C"}).waitForFinished();
    waitForPendingFileWrites();
    QVERIFY(!QFile::exists(file));

    RememberedCache cache;
    // ids and rows are kept separately: three ids, one row.
    cache.ids = {2, 5, 1};
    cache.rows = {QJsonArray{2, "B"}};
    writeCache(f.store, kSeries, QStringLiteral("p 1"), cache).waitForFinished();
    waitForPendingFileWrites();
    QCOMPARE(readCacheText(f.store, kSeries, QStringLiteral("p 1"))->toUtf8(),
             QByteArray(q("{'v':1,'ids':[2,5,1],'z':[[2,'B']]}")));
    QVERIFY(!readCache(f.store, kSeries, QStringLiteral("p2")));   // another profile
    QVERIFY(!readCache(f.store, kMovies, QStringLiteral("p 1")));  // another kind

    // Adding to an existing cache appends the id and the row at the end.
    rememberInCache(f.store, kSeries, QStringLiteral("p 1"), 7, QJsonArray{7, "G"}).waitForFinished();
    waitForPendingFileWrites();
    auto back = readCache(f.store, kSeries, QStringLiteral("p 1"));
    QCOMPARE(back->ids, (QList<qint64>{2, 5, 1, 7}));
    QCOMPARE(back->rows.last(), (QJsonArray{7, "G"}));
    // containsAll is true only when every given id is in ids.
    QVERIFY(back->containsAll({5, 7}));
    QVERIFY(!back->containsAll({5, 8}));

    // Exactly 14 days old still counts; a millisecond older does not; a future time is fresh.
    const qint64 written = QFileInfo(file).lastModified().toMSecsSinceEpoch();
    // setWallTimeUs takes microseconds, hence the factor 1000; age is counted from the file's
    // modification time, since the cache text holds no time.
    f.clock.setWallTimeUs((written + 14 * 24 * 3600 * 1000LL) * 1000);
    QVERIFY(readCache(f.store, kSeries, QStringLiteral("p 1")));
    f.clock.setWallTimeUs((written + 14 * 24 * 3600 * 1000LL + 1) * 1000);
    QVERIFY(!readCache(f.store, kSeries, QStringLiteral("p 1")));
    QVERIFY(QFile::exists(file)); // outdated files stay
    f.clock.setWallTimeUs((written - 3600 * 1000LL) * 1000);
    QVERIFY(readCache(f.store, kSeries, QStringLiteral("p 1")));

    // Each text breaks one rule: version 2, a text id, a row that is not an array, no z, or broken
    // JSON.
    for (const QString &bad : {QString::fromUtf8(q("{'v':2,'ids':[],'z':[]}")), QString::fromUtf8(q("{'v':1,'ids':['1'],'z':[]}")),
                               QString::fromUtf8(q("{'v':1,'ids':[1],'z':[1]}")), QString::fromUtf8(q("{'v':1,'ids':[1]}")),
                               QStringLiteral("[")})
        QVERIFY2(!parseCache(bad), qPrintable(bad));
}

QTEST_GUILESS_MAIN(TestChannelStore)
#include "tst_channelstore.moc"
