// The recordings screens' logic on a real recordings folder: what the listing shows for an
// adult and for a kids profile (files, series folders, links, ".meta.json" files), which
// deletions go through, the texts of the tiles, the local player's title, times and slider
// (seeks coalesce while dragging), the download progress, the folder settings' write probe,
// and one real local file played by the engine.

#include "recordingsrig.h"
#include "support/playersupport.h"
#include "support/awaitfuture.h"
#include "support/testclock.h"
#include "../playback/testmedia.h"

#include "core/futures.h"
#include "core/jsonfile.h"
#include "l10n/l.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "recordings/scheduledrecordings.h"
#include "recordings/screens/recordingslisting.h"
#include "recordings/screens/recordingsscreens.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

namespace {
// Creates the missing parent folders, then writes the bytes; a failing QVERIFY returns from this
// helper only, not from the calling test.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Records each page the screens open and counts closes instead of showing anything; a folder
// choice answers at once with the preset answer.
class FakePages : public RecordingsPages
{
public:
    bool openPlayer(LocalVideoPlayerState *page) override { players << page; return true; }
    bool openFolder(RecordingsFolderPageState *page) override { folders << page; return true; }
    bool close() override { ++closes; return true; }
    QFuture<QString> chooseFolder(const QString &) override { return readyFuture(answer); }
    QList<QPointer<LocalVideoPlayerState>> players;
    QList<QPointer<RecordingsFolderPageState>> folders;
    int closes = 0;
    QString answer;
};

// A recordings folder with what the app wrote (listed in the metadata) and what it did not.
struct FolderFixture
{
    RecordingsRig rig{true};
    QString root;
    QString outside;
    QString adult;
    QString kid;

    // Two profiles are made, one not marked as kids and one marked as kids, and the adult one is
    // active while the files are written.
    FolderFixture()
    {
        adult = rig.profiles->list().createProfile(QStringLiteral("Erwachsen"), false).id;
        kid = rig.profiles->list().createProfile(QStringLiteral("Kind"), true).id;
        rig.profiles->list().switchTo(adult);
        root = *rig.downloads->recordingsFolder();
        outside = rig.settings.dir.file(QStringLiteral("outside"));
        // Each file written through own() gets 2048 bytes and an entry in the metadata naming its
        // owner.
        own(QStringLiteral("Film.mp4"), adult, QJsonObject{{"cover", "http://127.0.0.1/c.jpg"}, {"dur", 3725.9}, {"fsk", 12.0}});
        own(QStringLiteral("Kids Show_2025-01-01_10-00.ts"), kid);
        touch(root + QStringLiteral("/stranger.mkv"));                     // not the app's
        touch(root + QStringLiteral("/Film.mp4.meta.json"));               // a side file
        own(QStringLiteral("Serie A/E01.mp4"), adult, QJsonObject{{"cover", "http://127.0.0.1/s.jpg"}});
        own(QStringLiteral("Serie A/E02.mp4"), kid);
        touch(root + QStringLiteral("/Serie A/E01.mp4.meta.json"));
        touch(root + QStringLiteral("/Serie A/notes.txt"));                // not the app's
        touch(root + QStringLiteral("/Serie A/extras/deep.mp4"));           // one level too deep
        own(QStringLiteral("Serie B/E01.mp4"), adult);
        QDir().mkpath(root + QStringLiteral("/Only meta"));
        touch(root + QStringLiteral("/Only meta/x.meta.json"));
        QDir().mkpath(root + QStringLiteral("/Empty"));
        // Links: to a file and a folder outside, both named like the app's own files.
        touch(outside + QStringLiteral("/precious.mp4"));
        touch(outside + QStringLiteral("/folder/keep.mp4"));
        QFile::link(outside + QStringLiteral("/precious.mp4"), root + QStringLiteral("/Linked.mp4"));
        QFile::link(outside + QStringLiteral("/folder"), root + QStringLiteral("/Linked folder"));
        // Metadata is written for both link paths so that being listed by the app alone is not
        // what keeps them from deletion.
        awaitFuture(rig.meta->write(root + QStringLiteral("/Linked.mp4"), {adult, "Linked", {}, {}, {}}));
        awaitFuture(rig.meta->write(root + QStringLiteral("/Linked folder/keep.mp4"), {adult, "Keep", {}, {}, {}}));
    }

    void own(const QString &name, const QString &owner, const QJsonObject &extra = {})
    {
        touch(root + QLatin1Char('/') + name, QByteArray(2048, 'v'));
        // The title is set to the relative name; duration and rating are truncated to whole
        // numbers, so 3725.9 seconds are stored as 3725.
        RecordingMetaEntry e{owner, name, extra.value("cover").toString(), {}, {}};
        if (extra.contains("dur"))
            e.durationSecs = int(extra.value("dur").toDouble());
        if (extra.contains("fsk"))
            e.ageRating = int(extra.value("fsk").toDouble());
        awaitFuture(rig.meta->write(root + QLatin1Char('/') + name, e));
    }

    // A download still running or given up: its metadata is written before the transfer, the
    // bytes go to "<file>.part".
    void ownPartial(const QString &name, const QString &owner)
    {
        // Only the ".part" file exists on disk, 512 bytes, while the metadata already names the
        // final file.
        touch(root + QLatin1Char('/') + name + QStringLiteral(".part"), QByteArray(512, 'p'));
        awaitFuture(rig.meta->write(root + QLatin1Char('/') + name, {owner, name, {}, {}, {}}));
    }

    RecordingMetaLookup meta()
    {
        // The lookup keeps a raw pointer to the rig's store, so it must not be used after this
        // fixture is gone.
        RecordingMetaStore *m = rig.meta.get();
        return [m](const QString &file) { return m->metaOf(file); };
    }

    // Renders the top-level listing for a profile: a file as its name, a folder as "dir:" with its
    // name and file count, in the order the listing returns.
    QStringList shown(const std::optional<QString> &owner)
    {
        QStringList out;
        for (const RecordingsFolderEntry &e : recordingsEntries(listRecordingsDisk(root), meta(), owner))
            out << (e.file.isEmpty() ? QStringLiteral("dir:%1(%2)").arg(folderName(e.folder)).arg(e.fileCount)
                                     : QFileInfo(e.file).fileName());
        return out;
    }
};
} // namespace

class TestRecordingScreens : public QObject
{
    Q_OBJECT

private slots:
    void listingForAdultsAndKids()
    {
        FolderFixture f;
        // Newest name first; side files, empty folders and folders of side files are left out.
        QCOMPARE(f.shown(std::nullopt),
                 (QStringList{"stranger.mkv", "dir:Serie B(1)", "dir:Serie A(3)", "Linked.mp4", "dir:Linked folder(1)",
                              "Kids Show_2025-01-01_10-00.ts", "Film.mp4"}));
        // A kids profile sees its own file and the folder holding one of its files, whose
        // count still counts every file.
        QCOMPARE(f.shown(f.kid), (QStringList{"dir:Serie A(3)", "Kids Show_2025-01-01_10-00.ts"}));

        const QList<RecordingsFolderEntry> entries = recordingsEntries(listRecordingsDisk(f.root), f.meta(), std::nullopt);
        // In the order shown above, the last entry is "Film.mp4".
        const RecordingsFolderEntry film = entries.last();
        QCOMPARE(film.cover, QStringLiteral("http://127.0.0.1/c.jpg"));
        // The stored 3725.9 seconds come back as 3725.
        QCOMPARE(film.durationSecs, std::optional<int>(3725));
        QCOMPARE(film.fsk, std::optional<int>(12));
        QCOMPARE(entries.at(2).cover, QStringLiteral("http://127.0.0.1/s.jpg")); // Serie A: its first file's cover
        // A root that does not exist lists as empty.
        QVERIFY(recordingsEntries(listRecordingsDisk(f.root + "/missing"), f.meta(), std::nullopt).isEmpty());

        // The folder page: ascending, the same owner rule for kids.
        const QStringList files = listFolderFiles(f.root + "/Serie A");
        // The folder's three files come in ascending order, so E01 is first.
        QCOMPARE(files.size(), 3);
        QVERIFY(files.first().endsWith("E01.mp4"));
        // For the kids profile only E02, the one file it owns, is left.
        const QList<RecordingsFolderEntry> mine = folderFileEntries(files, f.meta(), f.kid);
        QCOMPARE(mine.size(), 1);
        QVERIFY(mine.first().file.endsWith("E02.mp4"));
    }

    void partialDownloadsAreNoRecordings()
    {
        FolderFixture f;
        // A partial download at the top level, a further episode of "Serie A" and the only episode
        // of a new "Serie C" are all given owners in the metadata.
        f.ownPartial(QStringLiteral("Neu.mp4"), f.adult);
        f.ownPartial(QStringLiteral("Serie A/E03.mp4"), f.adult);
        f.ownPartial(QStringLiteral("Serie C/E01.mp4"), f.kid);
        // Not under Saved as a film of its own, but a series folder is shown for an episode
        // being written and counts it.
        QCOMPARE(f.shown(std::nullopt),
                 (QStringList{"stranger.mkv", "dir:Serie C(1)", "dir:Serie B(1)", "dir:Serie A(4)", "Linked.mp4",
                              "dir:Linked folder(1)", "Kids Show_2025-01-01_10-00.ts", "Film.mp4"}));
        // The kids profile sees "Serie C" because it owns the episode being written there, and
        // "Serie A" now counts 4.
        QCOMPARE(f.shown(f.kid), (QStringList{"dir:Serie C(1)", "dir:Serie A(4)", "Kids Show_2025-01-01_10-00.ts"}));
        // The folder page offers only whole files to play.
        QCOMPARE(listFolderFiles(f.root + "/Serie A").size(), 3);
        // "Serie C" holds only a ".part" file, so its page has nothing to play.
        QVERIFY(listFolderFiles(f.root + "/Serie C").isEmpty());
    }

    void deletingFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asKid");
        QTest::addColumn<bool>("deleted");
        // Each row names a path under the root, whether the kids profile asks, and whether
        // deletion goes through: only plain files listed by the app, at most one folder deep, not
        // reached through a link and, for a kid, owned by that kid.
        QTest::newRow("own recording") << "Film.mp4" << false << true;
        QTest::newRow("episode in a series folder") << "Serie A/E01.mp4" << false << true;
        QTest::newRow("file the app did not write") << "stranger.mkv" << false << false;
        QTest::newRow("side file") << "Film.mp4.meta.json" << false << false;
        QTest::newRow("link to a file outside") << "Linked.mp4" << false << false;
        QTest::newRow("through a linked folder") << "Linked folder/keep.mp4" << false << false;
        QTest::newRow("two levels down") << "Serie A/extras/deep.mp4" << false << false;
        QTest::newRow("outside the folder") << "../../outside/precious.mp4" << false << false;
        QTest::newRow("kid: own file") << "Kids Show_2025-01-01_10-00.ts" << true << true;
        QTest::newRow("kid: an adult's file") << "Film.mp4" << true << false;
    }
    void deletingFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, asKid);
        QFETCH(bool, deleted);
        FolderFixture f;
        const QString path = f.root + QLatin1Char('/') + name;
        QVERIFY(QFileInfo::exists(path));
        // The result tells whether the file was removed, and the existence check afterwards must
        // agree with it.
        QCOMPARE(deleteRecordingFile(f.root, path, f.meta(), asKid ? std::optional(f.kid) : std::nullopt), deleted);
        QCOMPARE(QFileInfo::exists(path), !deleted);
        // Whatever the row, the files outside the root that the links point to survive.
        QVERIFY(QFileInfo::exists(f.outside + "/precious.mp4"));
        QVERIFY(QFileInfo::exists(f.outside + "/folder/keep.mp4"));
    }

    void deletingSeriesFolders()
    {
        FolderFixture f;
        // Only the app's plain files go; the rest, the sub-folder and so the folder stay.
        QCOMPARE(deleteSeriesFolder(f.root, f.root + "/Serie A", f.meta(), std::nullopt), 2);
        QCOMPARE(QDir(f.root + "/Serie A").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"E01.mp4.meta.json", "extras", "notes.txt"}));
        QVERIFY(QFileInfo::exists(f.root + "/Serie A/extras/deep.mp4"));
        // A folder of nothing but the app's files goes as a whole.
        QCOMPARE(deleteSeriesFolder(f.root, f.root + "/Serie B", f.meta(), std::nullopt), 1);
        QVERIFY(!QFileInfo::exists(f.root + "/Serie B"));
        // A linked folder is not followed; the root itself is no series folder.
        QCOMPARE(deleteSeriesFolder(f.root, f.root + "/Linked folder", f.meta(), std::nullopt), 0);
        QVERIFY(QFileInfo::exists(f.outside + "/folder/keep.mp4"));
        // Passing the root itself deletes nothing, and the top-level film remains.
        QCOMPARE(deleteSeriesFolder(f.root, f.root, f.meta(), std::nullopt), 0);
        QVERIFY(QFileInfo::exists(f.root + "/Film.mp4"));
    }

    void kidsDeleteOnlyTheirOwnEpisodes()
    {
        FolderFixture f;
        // The kids profile removes only E02, its own episode; the adult's E01 stays.
        QCOMPARE(deleteSeriesFolder(f.root, f.root + "/Serie A", f.meta(), f.kid), 1);
        QVERIFY(QFileInfo::exists(f.root + "/Serie A/E01.mp4"));
        QVERIFY(!QFileInfo::exists(f.root + "/Serie A/E02.mp4"));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        const auto en = L::forLocale("en");
        const auto de = L::forLocale("de");
        // Only the last extension is cut, a name starting with a dot keeps it, and backslash paths
        // are split too.
        QTest::newRow("base .ts") << fileBaseName("/r/abc.ts") << "abc";
        QTest::newRow("base hidden") << fileBaseName("/r/.hidden") << ".hidden";
        QTest::newRow("base two dots") << fileBaseName("/r/a.b.mp4") << "a.b";
        QTest::newRow("base none") << fileBaseName("C:\\Rec\\plain") << "plain";
        QTest::newRow("folder name") << folderName("/r/Serie A/") << "Serie A";
        // Whole minutes are truncated: 59 s gives "0 min", and 3725 s = 1 h 2 min 5 s gives "1 h 2
        // min".
        QTest::newRow("59 s") << formatHoursMinutes(*en, 59) << "0 min";
        QTest::newRow("3725 s") << formatHoursMinutes(*en, 3725) << "1 h 2 min";
        QTest::newRow("3725 s de") << formatHoursMinutes(*de, 3725) << "1 Std 2 Min";
        // Milliseconds are shown as mm:ss below an hour and as h:mm:ss from 3600000 on, for
        // example 3723000 as "1:02:03".
        QTest::newRow("05:07") << formatDuration(307000) << "05:07";
        QTest::newRow("59:59") << formatDuration(3599000) << "59:59";
        QTest::newRow("1:00:00") << formatDuration(3600000) << "1:00:00";
        QTest::newRow("1:02:03") << formatDuration(3723000) << "1:02:03";
        // A given title wins; else the file name of the path, split at either separator; else the
        // last URL segment, percent-decoded.
        QTest::newRow("title given") << LocalVideoPlayerState::displayTitleFor("/a/b.ts", "", "Mine") << "Mine";
        QTest::newRow("title windows file")
            << LocalVideoPlayerState::displayTitleFor("C:\\Rec\\Show_2024-05-01_20-15.ts", "", "") << "Show_2024-05-01_20-15.ts";
        QTest::newRow("title url")
            << LocalVideoPlayerState::displayTitleFor("", "http://127.0.0.1/media/My%20Film.mkv", "") << "My Film.mkv";
        QTest::newRow("title no path") << LocalVideoPlayerState::displayTitleFor("", "a%20b", "") << "a b";
        // 0.429 gives "42%", not 43, so the percent is truncated; German puts a no-break space
        // before the sign.
        QTest::newRow("percent en") << DownloadProgress::formatPercent(QLocale("en"), 0.429) << "42%";
        QTest::newRow("percent de") << DownloadProgress::formatPercent(QLocale("de"), 0.42) << QString::fromUtf8("42\u00a0%");
        // The German start message holds exactly one line break, so it stays on two lines.
        QTest::newRow("de start stays two lines") << QString::number(de->downloadStarted("/x").count('\n')) << "1";
        QTest::newRow("default folder") << de->recordingsFolderDefault("IPTV-Aufnahmen") << "Standard (Downloads/IPTV-Aufnahmen)";
    }
    void texts()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void progressFraction_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("total"); // 0: unknown
        QTest::addColumn<double>("fraction"); // -1: none
        // Without a total there is no fraction; at or beyond the total it stays at 0.99, so a
        // download that is still running never shows as complete.
        QTest::newRow("unknown total") << qint64(500) << qint64(0) << -1.0;
        QTest::newRow("half") << qint64(50) << qint64(100) << 0.5;
        QTest::newRow("all but running") << qint64(100) << qint64(100) << 0.99;
        QTest::newRow("beyond") << qint64(300) << qint64(100) << 0.99;
    }
    void progressFraction()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, total);
        QFETCH(double, fraction);
        const auto got = DownloadProgress::progressFraction(bytes, total ? std::optional(total) : std::nullopt);
        QCOMPARE(got.value_or(-1.0), fraction);
    }

    void seeksCoalesceWhileDragging()
    {
        TestClock clock;
        QList<qint64> seeks;
        // With a 250 ms window, a request outside a waiting period goes at once and the ones
        // inside it wait, only the newest being sent when the window ends.
        SeekCoalescer c(clock, [&](qint64 ms) { seeks << ms; }, 250);
        for (qint64 ms : {1000, 2000, 3000, 4000})
            c.request(ms);
        QCOMPARE(seeks, (QList<qint64>{1000})); // the first at once, the rest wait
        clock.advance(250);
        QCOMPARE(seeks, (QList<qint64>{1000, 4000})); // only the newest of the waiting ones
        clock.advance(250);
        QCOMPARE(seeks.size(), 2); // nothing waited meanwhile
        // At 500 ms the last seek was 250 ms ago, so 5000 goes at once; after 500 more ms 6000
        // goes at once as well, while 7000 waits until flush sends it.
        c.request(5000);
        clock.advance(500);
        c.request(6000);
        c.request(7000);
        c.flush(); // release: the waiting one goes now
        QCOMPARE(seeks, (QList<qint64>{1000, 4000, 5000, 6000, 7000}));
    }

    void pageFollowsTheProfile()
    {
        FolderFixture f;
        ScheduledRecordings plans(f.rig.settings.dir.path(), f.rig.settings.clock, *f.rig.settings.store, *f.rig.downloads);
        FakePages pages;
        PlayerServices players;
        // All three pages in this test use the rig's test clock, so timers and running tasks
        // follow that clock.
        RecordingsScreenServices services{*f.rig.downloads, plans, *f.rig.settings.store, pages, players.environment(),
                                          &f.rig.settings.clock};
        const QDateTime start = f.rig.settings.clock.now().addSecs(3600);
        // The plan is made while the adult profile is active, and its title is shown as channel
        // and programme joined by a dash.
        awaitFuture(plans.schedule("Das Erste", start.addSecs(1800), start, 0, "http://127.0.0.1:1/live.ts", "Tatort"));
        // A live recording that keeps trying on the test clock: it stays running.
        RecordingTask *adultTask = awaitFuture(f.rig.downloads->recordLive("http://127.0.0.1:1/x.ts", "Adult", start));
        // The task must be running before the page is built so it shows up under running.
        QVERIFY(adultTask && adultTask->isRunning());

        RecordingsPageState adultPage(services);
        // The page loads asynchronously; the checks wait until loading has ended.
        QTRY_VERIFY(!adultPage.loading());
        QCOMPARE(adultPage.timers().size(), 1);
        QCOMPARE(adultPage.timers().first().toMap().value("title").toString(), QString::fromUtf8("Das Erste — Tatort"));
        QCOMPARE(adultPage.running().size(), 1);
        // The file the task writes is not listed under Saved while it runs.
        for (const QVariant &e : adultPage.entries())
            QVERIFY(e.toMap().value("path").toString() != adultTask->file());

        f.rig.profiles->list().switchTo(f.kid);
        // A page built after the switch shows only what the kids profile owns.
        RecordingsPageState kidsPage(services);
        QTRY_VERIFY(!kidsPage.loading());
        QVERIFY(kidsPage.timers().isEmpty());
        QVERIFY(kidsPage.running().isEmpty());
        // The two entries are "Serie A", which holds its episode, and its own show.
        QCOMPARE(kidsPage.entries().size(), 2);
        // Nothing of another profile can be played, stopped, deleted or unplanned from here.
        kidsPage.openFile(f.root + "/Film.mp4");
        // A file owned by the adult profile opens no player for the kids page.
        QVERIFY(pages.players.isEmpty());
        kidsPage.stopTask(adultTask);
        QVERIFY(adultTask->isRunning());
        // The adult's plan is looked up in the plans directly, since the kids page does not list
        // it, and it survives the removal attempt.
        kidsPage.removeTimer(plans.entries().first().id);
        QCOMPARE(plans.entries().size(), 1);
        kidsPage.deleteFile(f.root + "/Film.mp4");
        QVERIFY(QFileInfo::exists(f.root + "/Film.mp4"));
        kidsPage.openFile(f.root + "/Kids Show_2025-01-01_10-00.ts");
        QCOMPARE(pages.players.size(), 1);
        // Its own plan shows and can go.
        awaitFuture(plans.schedule("KiKA", start.addSecs(900), start, 0, "http://127.0.0.1:1/kika.ts", "Sendung"));
        // The plan made while the kids profile is active appears on the existing kids page without
        // building it anew.
        QCOMPARE(kidsPage.timers().size(), 1);
        kidsPage.removeTimer(kidsPage.timers().first().toMap().value("id").toString());
        QCOMPARE(plans.entries().size(), 1);
        adultTask->stopByUser();
        // Stopping the task and waiting for the plans to be saved lets both finish their writes
        // before the test's folders are removed.
        awaitFuture(plans.save()); // nothing is left to write into the removed folder
    }

    void folderSettingsRefuseWhatCannotBeWritten()
    {
        RecordingsRig rig;
        ScheduledRecordings plans(rig.settings.dir.path(), rig.settings.clock, *rig.settings.store, *rig.downloads);
        FakePages pages;
        PlayerServices players;
        RecordingsScreenServices services{*rig.downloads, plans, *rig.settings.store, pages, players.environment(),
                                          &rig.settings.clock};
        RecordingsFolderSettingsState state(services);
        // With no path stored, the subtitle names the default folder.
        QCOMPARE(state.subtitle(), L::current()->recordingsFolderDefault("IPTV-Aufnahmen"));
        const QString good = rig.settings.dir.file("good");
        // A writable folder is stored and then shown as the subtitle.
        state.chosen(good);
        QCOMPARE(rig.settings.store->content().recordingsPath, std::optional<QString>(good));
        QCOMPARE(state.subtitle(), good);

        QSignalSpy refused(&state, &RecordingsFolderSettingsState::refused);
        const QString bad = rig.settings.dir.file("bad");
        // Every write under "bad" fails, so its probe fails; the hook is cleared straight after so
        // later steps can write again.
        setWriteFaultHook([bad](WriteStep, const QString &file) { return file.startsWith(bad + QLatin1Char('/')); });
        state.chosen(bad);
        setWriteFaultHook({});
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.first().first().toString().contains(bad));
        // The refusal carries the rejected path in its message and leaves the earlier choice
        // stored.
        QCOMPARE(rig.settings.store->content().recordingsPath, std::optional<QString>(good));

        state.reset();
        // Reset removes the stored path, so the default is shown again.
        QCOMPARE(rig.settings.store->content().recordingsPath, std::nullopt);
        QCOMPARE(state.subtitle(), L::current()->recordingsFolderDefault("IPTV-Aufnahmen"));
        // A page closed before the picker answered stores nothing.
        state.close();
        state.chosen(good);
        QCOMPARE(rig.settings.store->content().recordingsPath, std::nullopt);
    }

    void playsARealLocalFile()
    {
        TestMedia media;
        const QString file = media.h264Ts(4);
        QVERIFY(!file.isEmpty());
        RecordingsRig rig;
        ScheduledRecordings plans(rig.settings.dir.path(), rig.settings.clock, *rig.settings.store, *rig.downloads);
        FakePages pages;
        PlayerServices players;
        PlayerEnvironment env = players.environment();
        // Both outputs are set to "null" so the engine can play without a window or a sound
        // device.
        env.videoOutput = QStringLiteral("null");
        env.audioOutput = QStringLiteral("null");
        // No clock is passed here, unlike the other tests, so this player runs on real time.
        RecordingsScreenServices services{*rig.downloads, plans, *rig.settings.store, pages, env, nullptr};
        auto *player = new LocalVideoPlayerState(services, file);
        QCOMPARE(player->sliderValue(), 0.0);
        player->sliderMoved(0.5); // no duration yet: nothing happens
        player->start();
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player->durationMs() > 3000, 10000);
        QVERIFY(player->errorText().isEmpty());
        // Three quarters of a duration above 3000 ms lies past 2250 ms; the release sends the
        // seek, after which the position must reach 2500 ms.
        player->sliderMoved(0.75);
        player->sliderReleased();
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() >= 2500, 10000);

        // The volume control: a drag sets the engine at once and stores only at its end; a
        // step stores; mute remembers the volume and sound on goes back to it.
        VolumeControl &volume = *player->volume();
        auto engineVolume = [&] { return player->controller()->readProperty(QStringLiteral("volume")).value_or(QString()).toDouble(); };
        auto stored = [&] { return rig.settings.store->playback().volume; };
        // The volume starts at 100 with level 2; at 40 the level is 1 and at 0 it is 0.
        QCOMPARE(volume.volume(), 100.0);
        QCOMPARE(volume.level(), 2);
        // Without storing, the engine already plays at 40 while the stored volume stays 100; with
        // the flag set it is stored as well.
        volume.setVolume(40, false);
        QTRY_COMPARE(engineVolume(), 40.0);
        QCOMPARE(stored(), 100.0);
        QCOMPARE(volume.level(), 1);
        volume.setVolume(40, true);
        QCOMPARE(stored(), 40.0);
        // One step down changes the volume by 5, here from 40 to 35.
        volume.step(-1);
        QCOMPARE(stored(), 35.0);
        // Muting stores 0 and remembers 35, which unmuting restores to both the store and the
        // engine.
        volume.toggleMute();
        QCOMPARE(stored(), 0.0);
        QCOMPARE(volume.level(), 0);
        QTRY_COMPARE(engineVolume(), 0.0);
        volume.toggleMute();
        QCOMPARE(stored(), 35.0);
        QTRY_COMPARE(engineVolume(), 35.0);
        volume.setVolume(100, true);
        volume.step(1); // never above 100
        QCOMPARE(stored(), 100.0);
        // requestClose leaves closing to the pages, which count it; close() itself releases the
        // player so none stays open in the registry.
        player->requestClose();
        QCOMPARE(pages.closes, 1);
        player->close();
        QCOMPARE(players.registry.openPlayerCount(), 0);
        // Deferred deletes are run so the player object is destroyed before the test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestRecordingScreens)
#include "tst_recordingscreens.moc"
