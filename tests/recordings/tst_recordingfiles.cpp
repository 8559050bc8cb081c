// File names, the write probe, the daily quota and the recording metadata.

#include "core/jsonfile.h"
#include "recordingsrig.h"
#include "support/awaitfuture.h"

#include <QJsonDocument>
#include <QTest>

class RecordingFilesTest : public QObject
{
    Q_OBJECT
private slots:
    // Both init and cleanup clear the global write fault hook, so a hook left set by a test that
    // stops early cannot make the next test's writes fail.
    void init() { setWriteFaultHook({}); }
    void cleanup() { setWriteFaultHook({}); }

    void fileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        // Each row pairs a title with its expected name: reserved marks such as colon, slash and
        // question mark each become an underscore.
        QTest::newRow("reserved marks") << "Film: Teil 1/2?" << "Film_ Teil 1_2_";
        // Runs of blanks and tabs collapse to one space and the ends are trimmed; letters beyond
        // ASCII, as in the next row, are kept.
        QTest::newRow("blanks") << "  Die   Nacht \t ist  " << "Die Nacht ist";
        QTest::newRow("umlauts stay") << "Grüße aus Köln" << "Grüße aus Köln";
        // A name of only dots, like an empty one, becomes a single underscore, so these titles do
        // not yield the current or parent folder's name.
        QTest::newRow("dot") << "." << "_";
        QTest::newRow("dot dot") << ".." << "_";
        // Dots are kept but every separator, slash or backslash, becomes an underscore, so
        // "../../etc/passwd" turns into the single component ".._.._etc_passwd".
        QTest::newRow("climbing") << "../../etc/passwd" << ".._.._etc_passwd";
        QTest::newRow("backslash") << "..\\..\\x" << ".._.._x";
        // Control characters, including the direction override U+202E, are replaced by underscores
        // just as reserved marks are.
        QTest::newRow("control chars") << QStringLiteral("a\u0001b\u202Ec") << "a_b_c";
        QTest::newRow("empty") << "" << "_";
    }
    void fileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(sanitiseFileName(title), name);
    }

    void longNamesAreCutAtACharacter()
    {
        // Each "ä" takes two UTF-8 bytes: 300 of them are 600 bytes, and with a limit of 201
        // bytes, 100 characters (200 bytes) fit while 101 would need 202, so the cut falls between
        // characters and never splits one.
        const QString name = sanitiseFileName(QString(300, QChar(0x00E4)), 201);
        QVERIFY(name.toUtf8().size() <= 201);
        QCOMPARE(name, QString(100, QChar(0x00E4)));
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        // The extension comes from the last path segment with the query dropped, so
        // "?token=a.bcdefg" is ignored; the rows below show that five letters, no dot in the last
        // segment, or a mark such as "+" all fall back to "mp4".
        QTest::newRow("mkv") << "http://h/movie/u/p/1.mkv" << "mkv";
        QTest::newRow("ts") << "http://h/live/u/p/1.ts?token=a.bcdefg" << "ts";
        QTest::newRow("five letters") << "http://h/movie/u/p/1.mpeg2" << "mp4";
        QTest::newRow("no dot") << "http://h/movie/u/p/123" << "mp4";
        QTest::newRow("dot in a folder") << "http://h/a.b/c" << "mp4";
        QTest::newRow("marks") << "http://h/1.m+4" << "mp4";
    }
    void extensions()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        QCOMPARE(downloadExtension(url), ext);
    }

    void stampsAndLabels()
    {
        // The stamp is date and time as "yyyy-MM-dd_HH-mm"; the short label keeps the parent
        // folder and file name joined by a forward slash, even for a backslash path, and a bare
        // name stays as it is.
        QCOMPARE(recordingFileStamp(QDateTime(QDate(2025, 3, 7), QTime(20, 5))), QStringLiteral("2025-03-07_20-05"));
        QCOMPARE(shortPathLabel(QStringLiteral("C:\\Users\\x\\Downloads\\IPTV-Aufnahmen\\Film.mp4")),
                 QStringLiteral("IPTV-Aufnahmen/Film.mp4"));
        QCOMPARE(shortPathLabel(QStringLiteral("Film.mp4")), QStringLiteral("Film.mp4"));
    }

    void targetsStayInsideAndAreUnique()
    {
        TempDataDir dir;
        const QString folder = dir.path();
        // The first free name is returned as is; once "Film.mp4" exists, " (2)" is put before the
        // extension.
        const auto first = uniqueTarget(folder, QStringLiteral("Film"), QStringLiteral("mp4"));
        QCOMPARE(*first, folder + QStringLiteral("/Film.mp4"));
        dir.write(QStringLiteral("Film.mp4"), "x");
        QCOMPARE(*uniqueTarget(folder, QStringLiteral("Film"), QStringLiteral("mp4")), folder + QStringLiteral("/Film (2).mp4"));
        // A link inside the folder that points out of it is no place to write.
        QVERIFY(QFile::link(QDir::tempPath(), folder + QStringLiteral("/out")));
        // The link is resolved, so a path reached through it counts as outside the folder, while a
        // plain child path counts as inside.
        QVERIFY(!liesInside(folder, folder + QStringLiteral("/out/x.ts")));
        QVERIFY(liesInside(folder, folder + QStringLiteral("/x.ts")));
    }

    void folderAndWriteProbe()
    {
        RecordingsRig rig;
        const auto folder = rig.folder->folder();
        QVERIFY(folder);
        // The folder is reported as its canonical path.
        QCOMPARE(*folder, QFileInfo(rig.recordingsFolder()).canonicalFilePath());
        // The probe writes a file into the folder and removes it again, so a successful probe
        // leaves the folder empty.
        QVERIFY(isRecordingsFolderWritable(*folder));
        QVERIFY(rig.files().isEmpty()); // the probe is gone again
        // Tests run as root, where file modes stop nothing: the storage's seam refuses.
        setWriteFaultHook([](WriteStep, const QString &file) { return file.contains(QLatin1String(".telvar_probe_")); });
        // With every probe file refused by the hook, the folder counts as not writable, and the
        // failed probe leaves nothing behind either.
        QVERIFY(!isRecordingsFolderWritable(*folder));
        QVERIFY(rig.files().isEmpty());
        // The chosen path is a nested folder that does not exist yet.
        rig.settings.changeContent([&](ContentSettings &c) { c.recordingsPath = rig.settings.dir.file(QStringLiteral("mine/deep")); });
        const auto chosen = rig.folder->folder(); // made when missing
        QCOMPARE(*chosen, QFileInfo(rig.settings.dir.file(QStringLiteral("mine/deep"))).canonicalFilePath());
    }

    void dailyLimit_data()
    {
        QTest::addColumn<QString>("dlmax");
        QTest::addColumn<int>("limit");
        // "dlmax" is read from the active line: missing or not a number gives 10, a negative value
        // is clamped to 0 and a value above 999 to 999.
        QTest::newRow("missing") << QString() << 10;
        QTest::newRow("no number") << "abc" << 10;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("too big") << "5000" << 999;
        QTest::newRow("three") << "3" << 3;
    }
    void dailyLimit()
    {
        QFETCH(QString, dlmax);
        RecordingsRig rig;
        rig.settings.changeLines([&](LineSettings &l) {
            LineMap line = lineOf(QStringLiteral("a"), QStringLiteral("http://h"), QStringLiteral("u"), QStringLiteral("p"));
            // A null string leaves the key out entirely, which is the "missing" case, unlike
            // setting an empty value.
            if (!dlmax.isNull())
                line.set(QStringLiteral("dlmax"), dlmax);
            l.all = {line};
            l.activeId = QStringLiteral("a");
        });
        QFETCH(int, limit);
        QCOMPARE(dailyDownloadLimit(*rig.settings.store), limit);
    }

    void quotaCountsPerLineAndDay()
    {
        RecordingsRig rig;
        auto useLine = [&](const QString &id, const QString &user) {
            rig.settings.changeLines([&](LineSettings &l) {
                LineMap line = lineOf(id, QStringLiteral("http://h"), user, QStringLiteral("p"));
                line.set(QStringLiteral("dlmax"), QStringLiteral("3"));
                l.all = {line};
                l.activeId = id;
                l.host = QStringLiteral("http://h");
                l.user = user;
            });
        };
        useLine(QStringLiteral("a"), QStringLiteral("anna"));
        // With a limit of 3, reserve(5) grants only the 3 left and a further reserve(1) gets 0:
        // the result is how many of the asked downloads may start.
        QCOMPARE(rig.quota->reserve(5), 3);
        QCOMPARE(rig.quota->reserve(1), 0);
        // The key of line "a" is kept so the reservation can later be given back to that line
        // after another line became active.
        const QString lineA = rig.quota->lineKey();
        useLine(QStringLiteral("b"), QStringLiteral("bert"));
        // Line "b" has its own count, so 2 of its 3 are granted although line "a" is used up.
        QCOMPARE(rig.quota->reserve(2), 2);
        // Given back to the line it was taken from, not to the active one.
        rig.quota->release(lineA);
        // Line "b" has 3 - 2 = 1 left; the release went to line "a" and did not change this.
        QCOMPARE(rig.quota->reserve(5), 1);
        useLine(QStringLiteral("a"), QStringLiteral("anna"));
        // Line "a" used 3 and got 1 back, so 1 is free again and reserve(5) grants it.
        QCOMPARE(rig.quota->reserve(5), 1);
        // The counter is stored asynchronously, so pending writes must finish before the file is
        // read; under "zaehler" line "a" shows 3 - 1 + 1 = 3.
        waitForPendingFileWrites();
        const QJsonObject stored = QJsonDocument::fromJson(rig.settings.dir.read(QStringLiteral("downloads_tag.json"))).object();
        QCOMPARE(stored.value(QStringLiteral("zaehler")).toObject().value(lineA).toInt(), 3);
        // After midnight, and in a new run, the count starts again.
        rig.settings.clock.advance(24LL * 3600 * 1000);
        DailyDownloadCounter next(rig.settings.dir.path(), *rig.settings.store, rig.settings.clock);
        QCOMPARE(next.reserve(5), 3);
    }

    void metadataFromTheOlderIndexAndBadEntries()
    {
        TempDataDir dir;
        // The older index maps a relative path straight to an owner id; the entry with the number
        // 7 is no owner string.
        dir.write(QStringLiteral("recordings_index.json"), R"({"Serie/Folge.mp4":"p1","x/y.ts":7})");
        {
            RecordingMetaStore meta(dir.path());
            // "/a/Serie/Folge.mp4" finds the entry stored as "Serie/Folge.mp4", so lookup goes by
            // the parent folder and file name, not by the full path; an entry from the older index
            // brings only an owner, no title.
            QCOMPARE(*meta.ownerOf(QStringLiteral("/a/Serie/Folge.mp4")), QStringLiteral("p1"));
            QVERIFY(!meta.metaOf(QStringLiteral("/a/Serie/Folge.mp4"))->contains(QStringLiteral("title")));
            // The entry fields are owner, title, cover, duration in seconds and age rating; the
            // store is closed at the end of this block before the file is read back.
            QVERIFY(awaitFuture(meta.write(QStringLiteral("/r/IPTV-Aufnahmen/Film.mkv"), {QStringLiteral("p2"), QStringLiteral("Film"), QString(), 5400, 12})).ok);
        }
        QJsonObject stored = QJsonDocument::fromJson(dir.read(QStringLiteral("recordings_meta.json"))).object();
        // The entry taken over from the index is rewritten in the new file with its owner alone.
        QCOMPARE(stored.value(QStringLiteral("Serie/Folge.mp4")).toObject(), QJsonObject({{QStringLiteral("owner"), QStringLiteral("p1")}}));
        QCOMPARE(stored.value(QStringLiteral("IPTV-Aufnahmen/Film.mkv")).toObject().value(QStringLiteral("fsk")).toInt(), 12);
        // The empty cover is left out of the stored entry instead of being written as an empty
        // string.
        QVERIFY(!stored.value(QStringLiteral("IPTV-Aufnahmen/Film.mkv")).toObject().contains(QStringLiteral("cover")));

        // An entry that is no object is skipped when read and kept in the file.
        dir.write(QStringLiteral("recordings_meta.json"), R"({"a/b.ts":"broken","c/d.ts":{"owner":"p3","title":"T"}})");
        RecordingMetaStore again(dir.path());
        // The entry holding a string instead of an object gives no metadata at all.
        QVERIFY(!again.metaOf(QStringLiteral("a/b.ts")));
        QCOMPARE(*again.ownerOf(QStringLiteral("c/d.ts")), QStringLiteral("p3"));
        QVERIFY(awaitFuture(again.write(QStringLiteral("e/f.ts"), {QStringLiteral("p4"), QStringLiteral("U"), {}, {}, {}})).ok);
        stored = QJsonDocument::fromJson(dir.read(QStringLiteral("recordings_meta.json"))).object();
        QCOMPARE(stored.value(QStringLiteral("a/b.ts")).toString(), QStringLiteral("broken"));
        // Three entries: the broken one kept unchanged, the one read and the one just written.
        QCOMPARE(stored.size(), 3);
    }
};

QTEST_GUILESS_MAIN(RecordingFilesTest)
#include "tst_recordingfiles.moc"
