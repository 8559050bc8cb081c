#include "core/jsonfile.h"
#include "profiles/history.h"
#include "profiles/preferences.h"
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
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
