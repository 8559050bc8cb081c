/*
 * Tests the per-profile preferences layer through ProfileServices, built over a temporary data
 * folder and driven by a TestClock so that delayed saves run only when the test advances time. The
 * fixtures write profiles.json, and optionally a preferences file, before loading. Most tests read
 * the written file back only after waitForPendingFileWrites, because writes finish asynchronously.
 * The tests cover the single delayed save, reading and upgrade rules, keeping unreadable files
 * aside, resume and series history, favourites and the watchlist, title matching forms, and
 * merging two preference documents. They also cover editing another profile's file through
 * ProfileSettings, and which change signal each part emits.
 */
#include "core/jsonfile.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/history.h"
#include "profiles/preferences.h"
#include "profiles/profilelist.h"
#include "profiles/profilepins.h"
#include "profiles/profileservices.h"
#include "profiles/profilesettings.h"
#include "profiles/watchhistory.h"
#include "sources/providers/qualityvariants.h"
#include "support/awaitfuture.h"
#include "support/profilesync.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// One profile "a" (Anna), active, with a preferences file only when one is given.
struct Fixture
{
    TempDataDir dir;
    TestClock clock;
    CountingProfilesSync profilesSync;
    std::unique_ptr<ProfileServices> store;

    // Only a null array means no file; any other bytes, even broken ones, are written as they are.
    Fixture(const QByteArray &prefs = QByteArray())
    {
        dir.write("profiles.json", R"({"profiles":[{"id":"a","name":"Anna","at":1}],"active":"a"})");
        if (!prefs.isNull())
            dir.write("profile_a.json", prefs);
        reopen();
    }
    // Waits for pending writes so that the new store reads what the old one saved. The old store
    // is destroyed when the new one replaces it, before load() runs.
    void reopen()
    {
        waitForPendingFileWrites();
        store = std::make_unique<ProfileServices>(dir.path(), &clock, profilesSync);
        store->list().load();
    }
    // Returns an empty object when the file is missing or does not parse.
    QJsonObject file()
    {
        waitForPendingFileWrites();
        return QJsonDocument::fromJson(dir.read("profile_a.json")).object();
    }
};

// Anna (active) and Ben, whose preferences file holds more than the editors touch.
struct TwoProfiles
{
    TempDataDir dir;
    TestClock clock;
    CountingProfilesSync profilesSync;
    std::unique_ptr<ProfileServices> store;
    // A null benFile leaves Ben without a preferences file; Anna never has one here until
    // something saves it.
    explicit TwoProfiles(const QByteArray &benFile)
    {
        dir.write("profiles.json", R"({"profiles":[{"id":"a","name":"Anna","at":1},{"id":"b","name":"Ben","at":1}],"active":"a"})");
        if (!benFile.isNull())
            dir.write("profile_b.json", benFile);
        store = std::make_unique<ProfileServices>(dir.path(), &clock, profilesSync);
        store->list().load();
    }
    QJsonObject file(const char *name)
    {
        waitForPendingFileWrites();
        return QJsonDocument::fromJson(dir.read(name)).object();
    }
    // Shorthand for reading Ben's preferences file back after pending writes finish.
    QJsonObject ben() { return file("profile_b.json"); }
};

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lets any write a test started finish before the next test begins.
    void cleanup() { waitForPendingFileWrites(); }

    // Ten changes come 100 ms apart, so the loop ends 1000 ms after the first change. A further
    // 1999 ms reaches 2999 ms and there is still no file; 1 ms more reaches 3000 ms. The save is
    // therefore timed from the first change and is not pushed back by later ones. The last value
    // set is 9 % 3 + 1 = 1.
    void tenSettersOneWrite()
    {
        Fixture f;
        for (int i = 0; i < 10; ++i) {
            f.store->preferences().setLastTab(i % 3 + 1);
            f.clock.advance(100);
        }
        QVERIFY(!f.dir.exists("profile_a.json"));
        f.clock.advance(1999);
        QVERIFY(!f.dir.exists("profile_a.json"));
        f.clock.advance(1); // 3 s after the first change
        // One file write asks profile sync for one upload, however many setters ran.
        QCOMPARE(f.profilesSync.scheduled, 1);
        QCOMPARE(f.file().value("lastTab").toInt(), 1);
        QCOMPARE(f.file().value("lastTabScheme").toInt(), 3);
    }

    // The file exercises the reading rules. lastTab without its scheme is dropped. linesInLeiste
    // alone does not decide, because linesLeisteAus does. The non-number 2 entry "x" and the empty
    // sport are removed. Movies keyed "nan" or lacking "pos" are dropped, and the vod favourites
    // are upgraded into the watchlist.
    void readingRules()
    {
        Fixture f(R"({"lastTab":3,"linesInLeiste":false,"favorites":{"vod":[5,7],"radio":[1]},
                      "bereichsleiste":[1,"x",2],"sportSportarten":["","fussball"],
                      "movies":{"12":{"pos":40000,"dur":0,"at":9},"nan":{"pos":1},"13":{"dur":4}}})");
        const Preferences &p = f.store->preferences().prefs();
        QCOMPARE(p.lastTab, 0); // lastTabScheme missing
        // linesInLeiste is false, yet the bar lines stay on because linesLeisteAus is absent.
        QVERIFY(p.linesInBar);
        QCOMPARE(p.sectionsBar, (QList<int>{1, 2}));
        QCOMPARE(p.sports, QStringList{"fussball"});
        QCOMPARE(p.movies.size(), 1);
        // The upgrade moved the movie favourites into the watchlist, stamps raised by one.
        QCOMPARE(f.store->favourites().watchlistIds("vod").ids(), (QList<qint64>{5, 7}));
        QCOMPARE(p.watchlistAt.value("vod").value(5), qint64(1));
        QCOMPARE(p.favoritesAt.value("vod").value(7), qint64(1));
        QVERIFY(p.favorites.value("vod").isEmpty());
        // The upgrade counts as a change, so a save is queued even though no setter ran.
        QVERIFY(f.store->preferences().prefsSavePending());
        f.clock.advance(3000);
        const QJsonObject saved = f.file();
        // The radio list in the old favourites is not written back.
        QVERIFY(!saved.value("favorites").toObject().contains("radio"));
        QCOMPARE(saved.value("gemerkt").toObject().value("vod").toArray().size(), 2);
    }

    // The file is cut off mid-object, so it cannot be read. The first save must keep the original
    // bytes aside, not overwrite them with defaults.
    void unreadableFileNeverReplacedByDefaults()
    {
        const QByteArray broken = "{\"movies\":{\"1\":{\"pos\":5";
        Fixture f(broken);
        QVERIFY(f.store->preferences().prefsFileDamaged());
        f.store->favourites().toggleLiveFavourite(3);
        f.clock.advance(3000);
        waitForPendingFileWrites();
        QCOMPARE(f.dir.read("profile_a.json.damaged"), broken);
        QVERIFY(f.file().value("favorites").toObject().value("live").toArray().contains(3));
    }

    // With no file, loading queues no save, and a setter given the value already held changes
    // nothing.
    void missingFileSeedsFromNothingAndWritesNothing()
    {
        Fixture f;
        QVERIFY(!f.store->preferences().prefsSavePending());
        f.store->preferences().setLinesInBar(true); // already so: nothing at all
        QVERIFY(!f.store->preferences().prefsSavePending());
        const int rev = f.store->list().profileRevision();
        // With no arguments the call still stamps prefsAt with the clock and queues a save, but
        // leaves the profile list revision unchanged.
        f.store->preferences().setViewPrefs();
        QCOMPARE(f.store->preferences().prefs().prefsAt, f.clock.nowMs());
        QVERIFY(f.store->preferences().prefsSavePending());
        QCOMPARE(f.store->list().profileRevision(), rev);
    }

    void lastChannelAndLeagues()
    {
        Fixture f;
        // The second argument chooses the slot: false stores into lastFreeChannel, true into
        // lastLiveChannel.
        f.store->preferences().rememberLastChannel(10, false);
        f.store->preferences().rememberLastChannel(66, true);
        QCOMPARE(*f.store->preferences().prefs().lastLiveChannel, qint64(66));
        QCOMPARE(*f.store->preferences().prefs().lastFreeChannel, qint64(10));
        f.store->preferences().setSportLeagues({{"fussball", {"bl1"}}});
        f.store->preferences().setSportLeagues({{"fussball", {"bl2"}}});
        // The clock does not move between the two league changes, yet each change raises the
        // stamp, so the expected value is 2.
        QCOMPARE(f.store->preferences().prefs().settingsAt.value("sportLigen"), qint64(2));
        QVERIFY(f.store->preferences().isLeagueSelected("fussball", "bl2"));
        QVERIFY(!f.store->preferences().isLeagueSelected("fussball", "bl1"));
        // An empty league list for a sport makes every league count as selected.
        f.store->preferences().setSportLeagues({{"fussball", {}}});
        // The third argument names a parent sport, so "fussball-frauen" follows the empty
        // selection of "fussball". "tennis" with parent "golf", which has no selection, is not
        // selected.
        QVERIFY(f.store->preferences().isLeagueSelected("fussball-frauen", "x", "fussball"));
        QVERIFY(!f.store->preferences().isLeagueSelected("tennis", "x", "golf"));
    }

    // Rows give duration and position in ms. "rule 2 edge" sits 120000 ms before the end of a
    // 1400000 ms run and counts as done for both kinds; one ms earlier misses. In "rule 3 edge" a
    // movie 479999 ms before the end of an hour is done while an episode is not; at 480000 ms
    // neither is. A zero length is never done.
    void finishedRule_data()
    {
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("episode");
        QTest::newRow("no length") << qint64(0) << qint64(99999) << false << false;
        QTest::newRow("rule 2 edge") << qint64(1400000) << qint64(1280000) << true << true;
        QTest::newRow("rule 2 miss") << qint64(1400000) << qint64(1279999) << false << false;
        QTest::newRow("20 min at 90%") << qint64(1200000) << qint64(1080000) << false << false;
        QTest::newRow("20 min at 92.5%") << qint64(1200000) << qint64(1110000) << true << true;
        QTest::newRow("rule 3 edge") << qint64(3600000) << qint64(3120001) << true << false;
        QTest::newRow("rule 3 miss") << qint64(3600000) << qint64(3120000) << false << false;
        QTest::newRow("hour at 91.7%") << qint64(3600000) << qint64(3300000) << true << false;
    }
    void finishedRule()
    {
        QFETCH(qint64, dur);
        QFETCH(qint64, pos);
        QFETCH(bool, movie);
        QFETCH(bool, episode);
        const ResumePoint p{pos, dur, 1, false};
        QCOMPARE(isDone(p), movie);
        QCOMPARE(isEpisodeDone(p), episode);
        QVERIFY(isDone(ResumePoint{0, 0, 1, true}));
    }

    // Movie resume points are also stored under the matching form of the title plus "|" plus the
    // year. The key "aerger im buero|2019" therefore finds the point for another id and another
    // spelling, but not without the year.
    void resumeByTitleAndContinueWatching()
    {
        Fixture f;
        ProfileServices &s = *f.store;
        s.history().saveMovieResume(1, 600000, 6000000, QString::fromUtf8("Ärger im Büro"), 2019);
        QVERIFY(s.preferences().prefs().moviesByTitle.contains("aerger im buero|2019"));
        QCOMPARE(s.history().movieResume(99, QString::fromUtf8("ärger im büro!"), 2019)->pos, qint64(600000));
        QVERIFY(!s.history().movieResume(99, QString::fromUtf8("Ärger im Büro"), std::nullopt));
        // With no length, 30001 ms of progress puts a movie in continue-watching, while 30000 ms
        // does not.
        s.history().saveMovieResume(2, 30001, 0, "Short", {});
        s.history().saveMovieResume(3, 30000, 0, "Shorter", {});
        QCOMPARE(s.history().continueWatchingMovies().size(), 2);
        QVERIFY(s.history().continueWatchingMovies().contains(2));
        s.history().removeMovieResume(1, QString::fromUtf8("Ärger im Büro"), 2019);
        QVERIFY(!s.history().movieResume(1, QString::fromUtf8("Ärger im Büro"), 2019));
        QVERIFY(!s.history().continueWatchingMovies().contains(1));
        // A title without any matching form never matches another one by its key.
        s.history().saveMovieResume(4, 50000, 0, "!!!", {});
        QVERIFY(!s.history().movieResume(5, "???", {}));
        QVERIFY(!s.preferences().prefs().moviesByTitle.contains("|"));
    }

    // The last EpisodeRef field is in seconds: 1400 for the second episode becomes the 1400000 ms
    // duration checked below.
    void episodesAndSeries()
    {
        Fixture f;
        ProfileServices &s = *f.store;
        const EpisodeRef e1{101, "Pilot", 1, 1, 1500};
        const EpisodeRef e2{102, "Two", 1, 2, 1400};
        s.history().saveEpisodeProgress(7, e1, 60000, 1500000, "Show", 2020);
        QCOMPARE(s.history().seriesProgress(7, "Show", 2020)->episodeId, 101);
        QCOMPARE(s.history().episodeResume(101)->pos, qint64(60000));
        // Marking episode 1 seen with episode 2 as next drops episode 1's resume point and moves
        // the series on to episode 2.
        s.history().markEpisodeSeen(7, e1, 0, e2, "Show", 2020);
        QVERIFY(!s.history().episodeResume(101));
        QCOMPARE(s.history().seriesInProgress().find(7)->episodeId, 102);
        QCOMPARE(s.history().seriesInProgress().find(7)->dur, qint64(1400000));
        // With no next episode, the series leaves the in-progress list.
        s.history().markEpisodeSeen(7, e2, 1400000, std::nullopt, "Show", 2020);
        QVERIFY(s.history().seriesInProgress().isEmpty());
        s.history().saveEpisodeProgress(8, e1, 1, 2, "Other", {});
        // Removal leaves deletion records, "del", on the episode and the series instead of erasing
        // them. Reopening after the 3000 ms save shows that they are written to the file.
        s.history().removeSeriesProgress(8, "Other", {});
        QVERIFY(!s.history().seriesProgress(8, "Other"));
        QVERIFY(s.preferences().prefs().episodes.find(101)->del);
        f.clock.advance(3000);
        f.reopen();
        QVERIFY(f.store->preferences().prefs().series.find(8)->del);
        // 425000 ms is 7 min 5 s; 4025000 ms is 1 h 7 min 5 s, which adds the hour field.
        QCOMPARE(formatResumeTime(425000), QString("07:05"));
        QCOMPARE(formatResumeTime(4025000), QString("1:07:05"));
    }

    void favourites()
    {
        Fixture f;
        ProfileServices &s = *f.store;
        s.favourites().toggleLiveFavourite(5);
        f.clock.advance(10);
        // Toggling twice removes the favourite, but its stamp records the time of the removal, so
        // a merge can tell a removal from an entry that never existed.
        s.favourites().toggleLiveFavourite(5);
        QVERIFY(s.favourites().liveFavourites().isEmpty());
        QCOMPARE(s.preferences().prefs().favoritesAt.value("live").value(5), f.clock.nowMs());
        // A watchlist toggle for "radio" leaves nothing bookmarked, while "series" works.
        s.favourites().toggleWatchlist("radio", 1);
        QVERIFY(!s.favourites().isBookmarked("radio", 1));
        s.favourites().toggleWatchlist("series", 9);
        QVERIFY(s.favourites().isBookmarked("series", 9));
        s.favourites().toggleLiveFavourite(1);
        s.favourites().toggleLiveFavourite(2);
        f.clock.advance(10);
        // Clearing stamps every removed channel with the current time.
        s.favourites().clearLiveFavourites();
        QVERIFY(s.favourites().liveFavourites().isEmpty());
        QCOMPARE(s.preferences().prefs().favoritesAt.value("live").value(2), f.clock.nowMs());
    }

    // The matching form is lower case, with umlauts spelt out as "ae" and "ß" as "ss", also when
    // the umlaut is a separate combining mark. Punctuation is dropped, an emoji becomes a space
    // between words, and other scripts are only lowercased.
    void matchingForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("form");
        QTest::newRow("german") << QString::fromUtf8("Ärger im Büro – Straße!") << QString::fromUtf8("aerger im buero strasse");
        QTest::newRow("decomposed umlaut") << QString::fromUtf8("A\u0308rger") << QString("aerger");
        QTest::newRow("cyrillic") << QString::fromUtf8("Брат 2") << QString::fromUtf8("брат 2");
        QTest::newRow("greek") << QString::fromUtf8("Ζορμπάς") << QString::fromUtf8("ζορμπάς");
        QTest::newRow("arabic") << QString::fromUtf8("الرسالة") << QString::fromUtf8("الرسالة");
        QTest::newRow("cjk") << QString::fromUtf8("千と千尋の神隠し") << QString::fromUtf8("千と千尋の神隠し");
        QTest::newRow("cjk ext b") << QString::fromUtf8("𠀋𠀌") << QString::fromUtf8("𠀋𠀌");
        QTest::newRow("devanagari") << QString::fromUtf8("दंगल") << QString::fromUtf8("दंगल");
        QTest::newRow("punctuation only") << QString("!?- ") << QString();
        QTest::newRow("emoji") << QString::fromUtf8("a😀b") << QString("a b");
    }
    void matchingForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, form);
        QCOMPARE(normalizeForMatching(text), form);
    }

    // A and B differ in the values and in the stamps.
    void mergeDocuments()
    {
        const QByteArray a = R"({"vodGridView":true,"settingsAt":{"vodGridView":50},
            "movies":{"1":{"pos":1,"dur":2,"at":1000}},"lastTab":2,
            "favorites":{"live":[3]},"favoritesAt":{"live":{"3":10}}})";
        const QByteArray b = R"({"vodGridView":false,"settingsAt":{"vodGridView":40},
            "movies":{"1":{"pos":9,"dur":9,"at":2000},"2":{"pos":1,"dur":1,"at":0}},"lastTab":1,
            "favorites":{"live":[]},"favoritesAt":{"live":{"3":20}}})";
        const QJsonObject m = QJsonDocument::fromJson(mergePrefsDocuments(a, b)).object();
        // B's movie entry is stamped 2000 against A's 1000, so B is the base and its lastTab wins.
        QCOMPARE(m.value("lastTab").toInt(), 1); // base B: its history is newer
        QVERIFY(m.value("vodGridView").toBool()); // A's stamp is newer
        // Entries are merged one by one by their own "at" stamp, so movie 1 comes from B.
        QCOMPARE(m.value("movies").toObject().value("1").toObject().value("pos").toInt(), 9);
        QVERIFY(!m.value("movies").toObject().contains("2")); // B-only entry at 0 is not taken
        // B's favourite stamp of 20 beats A's 10, so B's empty list, the removal, wins over A's
        // entry 3.
        QVERIFY(m.value("favorites").toObject().value("live").toArray().isEmpty());
        QCOMPARE(m.value("favoritesAt").toObject().value("live").toObject().value("3").toInt(), 20);
        // An unparsable first document is returned unchanged rather than replaced by the other
        // one.
        QCOMPARE(mergePrefsDocuments("{broken", b), QByteArray("{broken"));
    }

    // Writing, reading and writing again must give the same text, and the key order starts with
    // the sort indices.
    void documentRoundTrip()
    {
        Preferences p;
        p.tickerMode = "verein";
        p.movies.insert(5, {1, 2, 3, true});
        p.series.insert(6, {7, 1, 2, "T", 0, 0, 4, false});
        p.favorites["live"].insert(9);
        p.favoritesAt["live"].insert(9, 11);
        p.lastCategory.insert("live", "12");
        const QJsonObject d = QJsonDocument::fromJson(p.toJsonText()).object();
        const Preferences back = Preferences::fromDocument(d);
        QCOMPARE(back.toJsonText(), p.toJsonText());
        QVERIFY(p.toJsonText().startsWith(R"({"vodSortIndex":0,"seriesSortIndex":0,)"));
    }
    // Ben's file holds keys the settings editor touches, plus others it must keep as they are:
    // lastTab, extra, favorites and movies.
    void otherProfileSettingsKeepTheRestOfItsFile()
    {
        const QByteArray file = R"({"sportSportarten":["fussball",""],"sportLigen":{"fussball":["de.1"]},
            "sportTickerModus":"verein","bereichsleiste":[2,1],"linesInLeiste":true,"linesLeisteAus":true,
            "settingsAt":{"vodGridView":5,"sportLigen":7,"odd":"x"},"lastTab":2,"extra":{"k":[1]},
            "favorites":{"live":[4]},"movies":{"12":{"pos":40000,"dur":90000,"at":9}}})";
        TwoProfiles f(file);
        ProfileSettings s = ProfileSettings::load(f.store.get(), "b");
        QVERIFY(!s.active);
        // The empty sport is dropped on reading.
        QCOMPARE(s.sports, QStringList{"fussball"});
        QCOMPARE(s.sportLeagues.value("fussball"), QStringList{"de.1"});
        QCOMPARE(s.tickerMode, std::optional<QString>("verein"));
        QCOMPARE(s.sectionsBar, (QList<int>{2, 1}));
        QVERIFY(!s.linesInBar); // linesLeisteAus decides
        // The non-number stamp "odd" is left out of the stamps read.
        QCOMPARE(s.readSettingsAt(), (QMap<QString, qint64>{{"vodGridView", 5}, {"sportLigen", 7}}));

        // The league move raises only its own stamp, by one.
        QFuture<bool> moved = s.setSportLeagues({{"fussball", {"de.2"}}});
        QTRY_VERIFY(moved.isFinished());
        QVERIFY(moved.result());
        // The league stamp goes from 7 to 8 without using the clock. The stamp "odd" is gone from
        // the written file, and vodGridView keeps 5.
        QCOMPARE(f.ben().value("settingsAt").toObject(), (QJsonObject{{"vodGridView", 5}, {"sportLigen", 8}}));
        // Each write of another profile's file asks for one upload.
        QCOMPARE(f.profilesSync.scheduled, 1);

        s.sports = {"tennis"};
        s.tickerMode.reset();
        s.tickerGoals = false;
        s.sectionsBar = {3};
        s.linesInBar = true;
        QFuture<bool> saved = s.save();
        QTRY_VERIFY(saved.isFinished());
        QVERIFY(saved.result());
        QCOMPARE(f.profilesSync.scheduled, 2);
        const QJsonObject ben = f.ben();
        const qint64 now = f.clock.nowMs();
        // Saving stamps every sports and bar key with the current time, including sportVereine,
        // which was not edited; only vodGridView keeps its stamp.
        QJsonObject stamps{{"vodGridView", 5}};
        for (const char *k : {"sportSportarten", "sportLigen", "sportVereine", "sportTickerTore", "bereichsleiste",
                              "linesInLeiste", "linesLeisteAus"})
            stamps.insert(k, now);
        QCOMPARE(ben.value("settingsAt").toObject(), stamps);
        QCOMPARE(ben.value("sportSportarten").toArray(), QJsonArray{"tennis"});
        QCOMPARE(ben.value("sportLigen").toObject(), (QJsonObject{{"fussball", QJsonArray{"de.2"}}}));
        // A reset ticker mode is written as null, not left out.
        QVERIFY(ben.value("sportTickerModus").isNull());
        QCOMPARE(ben.value("sportTickerTore"), QJsonValue(false));
        QCOMPARE(ben.value("bereichsleiste").toArray(), QJsonArray{3});
        QCOMPARE(ben.value("linesLeisteAus"), QJsonValue(false));
        // Everything else of the file is as it was.
        const QJsonObject before = QJsonDocument::fromJson(file).object();
        for (const char *k : {"lastTab", "extra", "favorites", "movies"})
            QCOMPARE(ben.value(k), before.value(k));
        // Writing Ben's file leaves a ".bak" copy beside it.
        QVERIFY(f.dir.exists("profile_b.json.bak"));
        // The active profile's preferences were not touched.
        QVERIFY(f.store->preferences().prefs().sports.isEmpty());
        QVERIFY(!f.dir.exists("profile_a.json"));
    }

    // For the active profile the settings are applied through ActivePreferences, so the save
    // future is already finished when save() returns.
    void activeProfileSettingsGoThroughTheStore()
    {
        TwoProfiles f({});
        ProfileSettings s = ProfileSettings::load(f.store.get(), "a");
        QVERIFY(s.active);
        // With no file the document is empty, and the bar lines default to on.
        QVERIFY(s.document.isEmpty());
        QVERIFY(s.linesInBar);
        const int sports = f.store->preferences().sportsRevision(), revision = f.store->list().profileRevision();
        s.sports = {"tennis"};
        s.tickerMode = "alle";
        s.sectionsBar = {1, 3};
        s.linesInBar = false;
        QFuture<bool> saved = s.save();
        QVERIFY(saved.isFinished() && saved.result());
        const Preferences &p = f.store->preferences().prefs();
        QCOMPARE(p.sports, QStringList{"tennis"});
        QCOMPARE(p.tickerMode, std::optional<QString>("alle"));
        QCOMPARE(p.sectionsBar, (QList<int>{1, 3}));
        QVERIFY(!p.linesInBar);
        QCOMPARE(p.settingsAt.value("sportTickerModus"), f.clock.nowMs());
        QCOMPARE(f.store->preferences().sportsRevision(), sports + 1);
        // The test expects the profile revision to rise by 2 and the sports revision by 1 for this
        // one save.
        QCOMPARE(f.store->list().profileRevision(), revision + 2);
        s.setSportLeagues({{"tennis", {"atp"}}});
        // The save already stamped sportLigen at the current time, so a second change within the
        // same ms is stamped one higher, keeping the stamps strictly increasing.
        QCOMPARE(f.store->preferences().prefs().settingsAt.value("sportLigen"), f.clock.nowMs() + 1);
        // The active path never writes Ben's file.
        QVERIFY(!f.dir.exists("profile_b.json"));
        // Anna's file appears only after the store's own save delay has passed.
        f.clock.advance(ActivePreferences::kPrefsSaveDelayMs);
        QCOMPARE(f.file("profile_a.json").value("bereichsleiste").toArray(), (QJsonArray{1, 3}));
    }

    // Ben is loaded while inactive and then made active before save. Save must then go through the
    // store; a direct write would be overwritten by the store's next save of Ben's file.
    void profileMadeActiveAfterLoadIsStoredThroughTheStore()
    {
        TwoProfiles f(R"({"lastTab":1,"lastTabScheme":3})");
        ProfileSettings s = ProfileSettings::load(f.store.get(), "b");
        QVERIFY(!s.active);
        f.store->list().switchTo("b");
        s.sectionsBar = {4};
        QFuture<bool> saved = s.save();
        QTRY_VERIFY(saved.isFinished());
        // A direct write would be overwritten by the store's own next save of Ben's file.
        QCOMPARE(f.store->preferences().prefs().sectionsBar, QList<int>{4});
        // Forces the store's pending save now, so the file can be checked. lastTab from the
        // original file survives.
        f.store->preferences().flushPrefs();
        QCOMPARE(f.ben().value("bereichsleiste").toArray(), QJsonArray{4});
        QCOMPARE(f.ben().value("lastTab").toInt(), 1);
    }

    // Missing, unparsable, and parsed but with an array as root.
    void otherProfileWithoutReadableFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("broken JSON") << QByteArray("{\"movies\":{\"1\":") << true;
        QTest::newRow("root not an object") << QByteArray("[1,2]") << true;
    }
    void otherProfileWithoutReadableFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, setAside);
        TwoProfiles f(content);
        ProfileSettings s = ProfileSettings::load(f.store.get(), "b");
        QVERIFY(s.document.isEmpty());
        // With no readable file the defaults apply: ticker goals on and bar lines on.
        QVERIFY(s.tickerGoals);
        QVERIFY(s.linesInBar);
        s.sportClubs = {"FC"};
        QFuture<bool> saved = s.save();
        QTRY_VERIFY(saved.isFinished());
        QVERIFY(saved.result());
        // The first save creates Ben's file, whatever the old content was.
        QCOMPARE(f.ben().value("sportVereine").toArray(), QJsonArray{"FC"});
        // The unreadable file is kept aside, never replaced.
        QCOMPARE(f.dir.exists("profile_b.json.damaged"), setAside);
        if (setAside)
            QCOMPARE(f.dir.read("profile_b.json.damaged"), content);
    }

    // Each part tells its own changes: a resume point is no change of the favourites, while
    // reading another profile's preferences changes everything that lives in them.
    void eachPartSignalsItsOwnChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("resume point") << "resume" << QStringList{"history"};
        QTest::newRow("episode seen") << "episode" << QStringList{"history"};
        QTest::newRow("live favourite") << "favourite" << QStringList{"favourites"};
        QTest::newRow("radio favourite") << "radio" << QStringList{"favourites"};
        QTest::newRow("watchlist") << "watchlist" << QStringList{"watchlist"};
        QTest::newRow("sports") << "sports" << QStringList{"sports"};
        QTest::newRow("sections bar") << "rail" << QStringList{"profiles", "rail"};
        QTest::newRow("view choice") << "view" << QStringList{};
        QTest::newRow("wrong PIN") << "pin" << QStringList{"pins"};
        QTest::newRow("switch") << "switch" << QStringList{"favourites", "history", "prefs", "profiles", "watchlist"};
    }
    // Every spy is created after setup, so only the change under test is counted. For "pin", a PIN
    // is set first, so that only the wrong check counts.
    void eachPartSignalsItsOwnChanges()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        TwoProfiles f(QByteArray{});
        ProfileServices &p = *f.store;
        if (change == "pin")
            QVERIFY(awaitFuture(p.pins().setProfilePin("b", QStringLiteral("1234"))).ok);
        QSignalSpy profiles(&p.list(), &ProfileList::profileRevisionChanged);
        QSignalSpy prefs(&p.preferences(), &ActivePreferences::prefsChanged);
        QSignalSpy sports(&p.preferences(), &ActivePreferences::sportsRevisionChanged);
        QSignalSpy rail(&p.preferences(), &ActivePreferences::railChanged);
        QSignalSpy history(&p.history(), &WatchHistory::historyChanged);
        QSignalSpy favourites(&p.favourites(), &Favourites::favouritesChanged);
        QSignalSpy watchlist(&p.favourites(), &Favourites::watchlistChanged);
        QSignalSpy pins(&p.pins(), &ProfilePins::pinFailuresChanged);
        if (change == "resume")
            p.history().saveMovieResume(1, 60000, 600000, "Film", {});
        else if (change == "episode")
            p.history().markEpisodeSeen(7, EpisodeRef{101, "One", 1, 1, 1500}, 0, std::nullopt, "Show", {});
        else if (change == "favourite")
            p.favourites().toggleLiveFavourite(5);
        else if (change == "radio")
            p.favourites().toggleRadioFavourite("st1");
        else if (change == "watchlist")
            p.favourites().toggleWatchlist("vod", 9);
        else if (change == "sports")
            p.preferences().setSportsPrefs({}, std::nullopt, {"fussball"}, true, {});
        else if (change == "rail")
            p.preferences().setSectionsBar({1, 2});
        else if (change == "view")
            p.preferences().setViewPrefs(2);
        else if (change == "pin")
            QCOMPARE(awaitFuture(p.pins().checkPin("b", "0000")), PinCheck::Wrong);
        else if (change == "switch")
            p.list().switchTo("b");
        // The spy list is kept in alphabetical order so that the names that fired can be compared
        // directly with the expected list.
        QStringList fired;
        const QList<QPair<const char *, QSignalSpy *>> spies = {
            {"favourites", &favourites}, {"history", &history}, {"pins", &pins},   {"prefs", &prefs},
            {"profiles", &profiles},     {"rail", &rail},       {"sports", &sports}, {"watchlist", &watchlist}};
        for (const auto &[name, spy] : spies)
            if (!spy->isEmpty())
                fired << QString::fromLatin1(name);
        QCOMPARE(fired, expected);
    }

    // The fault hook fails the temporary-file step of writing Ben's file, so the save fails before
    // the file is replaced.
    void failedWriteOfOtherProfileAsksForNoUpload()
    {
        TwoProfiles f(R"({"lastTab":1})");
        ProfileSettings s = ProfileSettings::load(f.store.get(), "b");
        setWriteFaultHook([](WriteStep step, const QString &file) {
            return step == WriteStep::Temp && file.endsWith("profile_b.json");
        });
        QFuture<bool> saved = s.save();
        QTRY_VERIFY(saved.isFinished());
        // The hook is cleared before the checks, so later writes, including those in cleanup, are
        // not failed.
        setWriteFaultHook({});
        QVERIFY(!saved.result());
        // A failed write schedules no upload, and Ben's file keeps lastTab 1.
        QCOMPARE(f.profilesSync.scheduled, 0);
        QCOMPARE(f.ben().value("lastTab").toInt(), 1);
    }
};

// Runs without a GUI application, since these tests only use files and signals.
QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
