#include "core/jsonfile.h"
#include "profiles/history.h"
#include "profiles/preferences.h"
#include "profiles/profilesettings.h"
#include "profiles/profilestore.h"
#include "sources/providers/qualityvariants.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

struct Fixture
{
    TempDataDir dir;
    TestClock clock;
    int scheduled = 0;
    std::unique_ptr<ProfileStore> store;

    Fixture(const QByteArray &prefs = QByteArray())
    {
        dir.write("profiles.json", R"({"profiles":[{"id":"a","name":"Anna","at":1}],"active":"a"})");
        if (!prefs.isNull())
            dir.write("profile_a.json", prefs);
        reopen();
    }
    void reopen()
    {
        waitForPendingFileWrites();
        store = std::make_unique<ProfileStore>(dir.path(), &clock);
        store->setSyncHooks({{}, [this] { ++scheduled; }});
        store->load();
    }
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
    int scheduled = 0;
    std::unique_ptr<ProfileStore> store;
    explicit TwoProfiles(const QByteArray &benFile)
    {
        dir.write("profiles.json", R"({"profiles":[{"id":"a","name":"Anna","at":1},{"id":"b","name":"Ben","at":1}],"active":"a"})");
        if (!benFile.isNull())
            dir.write("profile_b.json", benFile);
        store = std::make_unique<ProfileStore>(dir.path(), &clock);
        store->setSyncHooks({{}, [this] { ++scheduled; }});
        store->load();
    }
    QJsonObject file(const char *name)
    {
        waitForPendingFileWrites();
        return QJsonDocument::fromJson(dir.read(name)).object();
    }
    QJsonObject ben() { return file("profile_b.json"); }
};

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { waitForPendingFileWrites(); }

    void tenSettersOneWrite()
    {
        Fixture f;
        for (int i = 0; i < 10; ++i) {
            f.store->setLastTab(i % 3 + 1);
            f.clock.advance(100);
        }
        QVERIFY(!f.dir.exists("profile_a.json"));
        f.clock.advance(1999);
        QVERIFY(!f.dir.exists("profile_a.json"));
        f.clock.advance(1); // 3 s after the first change
        QCOMPARE(f.scheduled, 1);
        QCOMPARE(f.file().value("lastTab").toInt(), 1);
        QCOMPARE(f.file().value("lastTabScheme").toInt(), 3);
    }

    void readingRules()
    {
        Fixture f(R"({"lastTab":3,"linesInLeiste":false,"favorites":{"vod":[5,7],"radio":[1]},
                      "bereichsleiste":[1,"x",2],"sportSportarten":["","fussball"],
                      "movies":{"12":{"pos":40000,"dur":0,"at":9},"nan":{"pos":1},"13":{"dur":4}}})");
        const Preferences &p = f.store->prefs();
        QCOMPARE(p.lastTab, 0); // lastTabScheme missing
        QVERIFY(p.linesInLeiste);
        QCOMPARE(p.bereichsleiste, (QList<int>{1, 2}));
        QCOMPARE(p.sportSportarten, QStringList{"fussball"});
        QCOMPARE(p.movies.size(), 1);
        // The upgrade moved the movie favourites into the watchlist, stamps raised by one.
        QCOMPARE(f.store->watchlistIds("vod").ids(), (QList<qint64>{5, 7}));
        QCOMPARE(p.gemerktAt.value("vod").value(5), qint64(1));
        QCOMPARE(p.favoritesAt.value("vod").value(7), qint64(1));
        QVERIFY(p.favorites.value("vod").isEmpty());
        QVERIFY(f.store->prefsSavePending());
        f.clock.advance(3000);
        const QJsonObject saved = f.file();
        QVERIFY(!saved.value("favorites").toObject().contains("radio"));
        QCOMPARE(saved.value("gemerkt").toObject().value("vod").toArray().size(), 2);
    }

    void unreadableFileNeverReplacedByDefaults()
    {
        const QByteArray broken = "{\"movies\":{\"1\":{\"pos\":5";
        Fixture f(broken);
        QVERIFY(f.store->prefsFileDamaged());
        f.store->toggleLiveFavourite(3);
        f.clock.advance(3000);
        waitForPendingFileWrites();
        QCOMPARE(f.dir.read("profile_a.json.damaged"), broken);
        QVERIFY(f.file().value("favorites").toObject().value("live").toArray().contains(3));
    }

    void missingFileSeedsFromNothingAndWritesNothing()
    {
        Fixture f;
        QVERIFY(!f.store->prefsSavePending());
        f.store->setLinesInBar(true); // already so: nothing at all
        QVERIFY(!f.store->prefsSavePending());
        const int rev = f.store->profileRevision();
        f.store->setViewPrefs();
        QCOMPARE(f.store->prefs().prefsAt, f.clock.nowMs());
        QVERIFY(f.store->prefsSavePending());
        QCOMPARE(f.store->profileRevision(), rev);
    }

    void lastChannelAndLeagues()
    {
        Fixture f;
        f.store->rememberLastChannel(10, false);
        f.store->rememberLastChannel(66, true);
        QCOMPARE(*f.store->prefs().lastLiveChannel, qint64(66));
        QCOMPARE(*f.store->prefs().lastFreeChannel, qint64(10));
        f.store->setSportLeagues({{"fussball", {"bl1"}}});
        f.store->setSportLeagues({{"fussball", {"bl2"}}});
        QCOMPARE(f.store->prefs().settingsAt.value("sportLigen"), qint64(2));
        QVERIFY(f.store->isLeagueSelected("fussball", "bl2"));
        QVERIFY(!f.store->isLeagueSelected("fussball", "bl1"));
        f.store->setSportLeagues({{"fussball", {}}});
        QVERIFY(f.store->isLeagueSelected("fussball-frauen", "x", "fussball"));
        QVERIFY(!f.store->isLeagueSelected("tennis", "x", "golf"));
    }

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

    void resumeByTitleAndContinueWatching()
    {
        Fixture f;
        ProfileStore &s = *f.store;
        s.saveMovieResume(1, 600000, 6000000, QString::fromUtf8("Ärger im Büro"), 2019);
        QVERIFY(s.prefs().moviesByTitle.contains("aerger im buero|2019"));
        QCOMPARE(s.movieResume(99, QString::fromUtf8("ärger im büro!"), 2019)->pos, qint64(600000));
        QVERIFY(!s.movieResume(99, QString::fromUtf8("Ärger im Büro"), std::nullopt));
        s.saveMovieResume(2, 30001, 0, "Short", {});
        s.saveMovieResume(3, 30000, 0, "Shorter", {});
        QCOMPARE(s.continueWatchingMovies().size(), 2);
        QVERIFY(s.continueWatchingMovies().contains(2));
        s.removeMovieResume(1, QString::fromUtf8("Ärger im Büro"), 2019);
        QVERIFY(!s.movieResume(1, QString::fromUtf8("Ärger im Büro"), 2019));
        QVERIFY(!s.continueWatchingMovies().contains(1));
        // A title without any matching form never matches another one by its key.
        s.saveMovieResume(4, 50000, 0, "!!!", {});
        QVERIFY(!s.movieResume(5, "???", {}));
        QVERIFY(!s.prefs().moviesByTitle.contains("|"));
    }

    void episodesAndSeries()
    {
        Fixture f;
        ProfileStore &s = *f.store;
        const EpisodeRef e1{101, "Pilot", 1, 1, 1500};
        const EpisodeRef e2{102, "Two", 1, 2, 1400};
        s.saveEpisodeProgress(7, e1, 60000, 1500000, "Show", 2020);
        QCOMPARE(s.seriesProgress(7, "Show", 2020)->episodeId, 101);
        QCOMPARE(s.episodeResume(101)->pos, qint64(60000));
        s.markEpisodeSeen(7, e1, 0, e2, "Show", 2020);
        QVERIFY(!s.episodeResume(101));
        QCOMPARE(s.seriesInProgress().find(7)->episodeId, 102);
        QCOMPARE(s.seriesInProgress().find(7)->dur, qint64(1400000));
        s.markEpisodeSeen(7, e2, 1400000, std::nullopt, "Show", 2020);
        QVERIFY(s.seriesInProgress().isEmpty());
        s.saveEpisodeProgress(8, e1, 1, 2, "Other", {});
        s.removeSeriesProgress(8, "Other", {});
        QVERIFY(!s.seriesProgress(8, "Other"));
        QVERIFY(s.prefs().episodes.find(101)->del);
        f.clock.advance(3000);
        f.reopen();
        QVERIFY(f.store->prefs().series.find(8)->del);
        QCOMPARE(formatResumeTime(425000), QString("07:05"));
        QCOMPARE(formatResumeTime(4025000), QString("1:07:05"));
    }

    void favourites()
    {
        Fixture f;
        ProfileStore &s = *f.store;
        s.toggleLiveFavourite(5);
        f.clock.advance(10);
        s.toggleLiveFavourite(5);
        QVERIFY(s.liveFavourites().isEmpty());
        QCOMPARE(s.prefs().favoritesAt.value("live").value(5), f.clock.nowMs());
        s.toggleWatchlist("radio", 1);
        QVERIFY(!s.isBookmarked("radio", 1));
        s.toggleWatchlist("series", 9);
        QVERIFY(s.isBookmarked("series", 9));
        s.toggleLiveFavourite(1);
        s.toggleLiveFavourite(2);
        f.clock.advance(10);
        s.clearLiveFavourites();
        QVERIFY(s.liveFavourites().isEmpty());
        QCOMPARE(s.prefs().favoritesAt.value("live").value(2), f.clock.nowMs());
    }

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

    void mergeDocuments()
    {
        const QByteArray a = R"({"vodGridView":true,"settingsAt":{"vodGridView":50},
            "movies":{"1":{"pos":1,"dur":2,"at":1000}},"lastTab":2,
            "favorites":{"live":[3]},"favoritesAt":{"live":{"3":10}}})";
        const QByteArray b = R"({"vodGridView":false,"settingsAt":{"vodGridView":40},
            "movies":{"1":{"pos":9,"dur":9,"at":2000},"2":{"pos":1,"dur":1,"at":0}},"lastTab":1,
            "favorites":{"live":[]},"favoritesAt":{"live":{"3":20}}})";
        const QJsonObject m = QJsonDocument::fromJson(mergePrefsDocuments(a, b)).object();
        QCOMPARE(m.value("lastTab").toInt(), 1); // base B: its history is newer
        QVERIFY(m.value("vodGridView").toBool()); // A's stamp is newer
        QCOMPARE(m.value("movies").toObject().value("1").toObject().value("pos").toInt(), 9);
        QVERIFY(!m.value("movies").toObject().contains("2")); // B-only entry at 0 is not taken
        QVERIFY(m.value("favorites").toObject().value("live").toArray().isEmpty());
        QCOMPARE(m.value("favoritesAt").toObject().value("live").toObject().value("3").toInt(), 20);
        QCOMPARE(mergePrefsDocuments("{broken", b), QByteArray("{broken"));
    }

    void documentRoundTrip()
    {
        Preferences p;
        p.sportTickerModus = "verein";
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
    void otherProfileSettingsKeepTheRestOfItsFile()
    {
        const QByteArray file = R"({"sportSportarten":["fussball",""],"sportLigen":{"fussball":["de.1"]},
            "sportTickerModus":"verein","bereichsleiste":[2,1],"linesInLeiste":true,"linesLeisteAus":true,
            "settingsAt":{"vodGridView":5,"sportLigen":7,"odd":"x"},"lastTab":2,"extra":{"k":[1]},
            "favorites":{"live":[4]},"movies":{"12":{"pos":40000,"dur":90000,"at":9}}})";
        TwoProfiles f(file);
        ProfileSettings s = ProfileSettings::load(f.store.get(), "b");
        QVERIFY(!s.active);
        QCOMPARE(s.sportSportarten, QStringList{"fussball"});
        QCOMPARE(s.sportLigen.value("fussball"), QStringList{"de.1"});
        QCOMPARE(s.sportTickerModus, std::optional<QString>("verein"));
        QCOMPARE(s.bereichsleiste, (QList<int>{2, 1}));
        QVERIFY(!s.linesInLeiste); // linesLeisteAus decides
        QCOMPARE(s.readSettingsAt(), (QMap<QString, qint64>{{"vodGridView", 5}, {"sportLigen", 7}}));

        // The league move raises only its own stamp, by one.
        QFuture<bool> moved = s.setSportLeagues({{"fussball", {"de.2"}}});
        QTRY_VERIFY(moved.isFinished());
        QVERIFY(moved.result());
        QCOMPARE(f.ben().value("settingsAt").toObject(), (QJsonObject{{"vodGridView", 5}, {"sportLigen", 8}}));
        QCOMPARE(f.scheduled, 1);

        s.sportSportarten = {"tennis"};
        s.sportTickerModus.reset();
        s.sportTickerTore = false;
        s.bereichsleiste = {3};
        s.linesInLeiste = true;
        QFuture<bool> saved = s.save();
        QTRY_VERIFY(saved.isFinished());
        QVERIFY(saved.result());
        QCOMPARE(f.scheduled, 2);
        const QJsonObject ben = f.ben();
        const qint64 now = f.clock.nowMs();
        QJsonObject stamps{{"vodGridView", 5}};
        for (const char *k : {"sportSportarten", "sportLigen", "sportVereine", "sportTickerTore", "bereichsleiste",
                              "linesInLeiste", "linesLeisteAus"})
            stamps.insert(k, now);
        QCOMPARE(ben.value("settingsAt").toObject(), stamps);
        QCOMPARE(ben.value("sportSportarten").toArray(), QJsonArray{"tennis"});
        QCOMPARE(ben.value("sportLigen").toObject(), (QJsonObject{{"fussball", QJsonArray{"de.2"}}}));
        QVERIFY(ben.value("sportTickerModus").isNull());
        QCOMPARE(ben.value("sportTickerTore"), QJsonValue(false));
        QCOMPARE(ben.value("bereichsleiste").toArray(), QJsonArray{3});
        QCOMPARE(ben.value("linesLeisteAus"), QJsonValue(false));
        // Everything else of the file is as it was.
        const QJsonObject before = QJsonDocument::fromJson(file).object();
        for (const char *k : {"lastTab", "extra", "favorites", "movies"})
            QCOMPARE(ben.value(k), before.value(k));
        QVERIFY(f.dir.exists("profile_b.json.bak"));
        // The active profile's preferences were not touched.
        QVERIFY(f.store->prefs().sportSportarten.isEmpty());
        QVERIFY(!f.dir.exists("profile_a.json"));
    }

    void activeProfileSettingsGoThroughTheStore()
    {
        TwoProfiles f({});
        ProfileSettings s = ProfileSettings::load(f.store.get(), "a");
        QVERIFY(s.active);
        QVERIFY(s.document.isEmpty());
        QVERIFY(s.linesInLeiste);
        const int sports = f.store->sportsRevision(), revision = f.store->profileRevision();
        s.sportSportarten = {"tennis"};
        s.sportTickerModus = "alle";
        s.bereichsleiste = {1, 3};
        s.linesInLeiste = false;
        QFuture<bool> saved = s.save();
        QVERIFY(saved.isFinished() && saved.result());
        const Preferences &p = f.store->prefs();
        QCOMPARE(p.sportSportarten, QStringList{"tennis"});
        QCOMPARE(p.sportTickerModus, std::optional<QString>("alle"));
        QCOMPARE(p.bereichsleiste, (QList<int>{1, 3}));
        QVERIFY(!p.linesInLeiste);
        QCOMPARE(p.settingsAt.value("sportTickerModus"), f.clock.nowMs());
        QCOMPARE(f.store->sportsRevision(), sports + 1);
        QCOMPARE(f.store->profileRevision(), revision + 2);
        s.setSportLeagues({{"tennis", {"atp"}}});
        QCOMPARE(f.store->prefs().settingsAt.value("sportLigen"), f.clock.nowMs() + 1);
        QVERIFY(!f.dir.exists("profile_b.json"));
        f.clock.advance(ProfileStore::kPrefsSaveDelayMs);
        QCOMPARE(f.file("profile_a.json").value("bereichsleiste").toArray(), (QJsonArray{1, 3}));
    }

    void profileMadeActiveAfterLoadIsStoredThroughTheStore()
    {
        TwoProfiles f(R"({"lastTab":1,"lastTabScheme":3})");
        ProfileSettings s = ProfileSettings::load(f.store.get(), "b");
        QVERIFY(!s.active);
        f.store->switchTo("b");
        s.bereichsleiste = {4};
        QFuture<bool> saved = s.save();
        QTRY_VERIFY(saved.isFinished());
        // A direct write would be overwritten by the store's own next save of Ben's file.
        QCOMPARE(f.store->prefs().bereichsleiste, QList<int>{4});
        f.store->flushPrefs();
        QCOMPARE(f.ben().value("bereichsleiste").toArray(), QJsonArray{4});
        QCOMPARE(f.ben().value("lastTab").toInt(), 1);
    }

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
        QVERIFY(s.sportTickerTore);
        QVERIFY(s.linesInLeiste);
        s.sportVereine = {"FC"};
        QFuture<bool> saved = s.save();
        QTRY_VERIFY(saved.isFinished());
        QVERIFY(saved.result());
        QCOMPARE(f.ben().value("sportVereine").toArray(), QJsonArray{"FC"});
        // The unreadable file is kept aside, never replaced.
        QCOMPARE(f.dir.exists("profile_b.json.damaged"), setAside);
        if (setAside)
            QCOMPARE(f.dir.read("profile_b.json.damaged"), content);
    }

    void failedWriteOfOtherProfileAsksForNoUpload()
    {
        TwoProfiles f(R"({"lastTab":1})");
        ProfileSettings s = ProfileSettings::load(f.store.get(), "b");
        setWriteFaultHook([](WriteStep step, const QString &file) {
            return step == WriteStep::Temp && file.endsWith("profile_b.json");
        });
        QFuture<bool> saved = s.save();
        QTRY_VERIFY(saved.isFinished());
        setWriteFaultHook({});
        QVERIFY(!saved.result());
        QCOMPARE(f.scheduled, 0);
        QCOMPARE(f.ben().value("lastTab").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
