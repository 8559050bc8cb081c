// The sports feed: its decoders and typing rules, the key moves, and the service's caches
// with ETag/304, failures and the offline rule, against a loopback HTTPS feed.

#include "sports/sportsfeed.h"
#include "sportsrig.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"

#include <QtTest>

namespace {

// Checks SportsFeed's static decoders and SportKeyMoves directly, and checks SportsService through
// FeedRig, which serves files over a loopback HTTPS server while a test clock moves the cache
// windows. Service cases count requests per file with requestsFor and read log lines with
// logTexts. The cases cover the freshness windows, conditional requests with ETag and 304, keeping
// the last good data after a failure, and the offline period that follows a connection failure of
// live.json. kLive is a single-match live body reused by the cache cases.
const QByteArray kLive = R"({"spiele":[{"sport":"fussball","liga":"Bundesliga","heim":"Bayern","gast":"Dortmund","tore":[1,0],"stand":"45'"}]})";

// Wraps a raw literal as a QByteArray for the data rows.
QByteArray sport(const char *body) { return QByteArray(body); }

} // namespace

class TestSportsService : public QObject
{
    Q_OBJECT

private slots:
    // On failure the CA's error string is printed.
    void initTestCase() { QVERIFY2(TestCa::primary().isValid(), qPrintable(TestCa::primary().errorString())); }
    // Each case starts after earlier log lines have been read off, so later logTexts calls see
    // only its own lines.
    void init() { logTexts(); }

    void fixtureFields_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<qint64>("endMs");
        QTest::addColumn<int>("tier");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QStringList>("channels");
        // A start of 1000.9 s is truncated to 1,000,000 ms. The end defaults to start + 7200 s =
        // 8,200,000 ms, the tier defaults to 9, and there are no channels.
        QTest::newRow("defaults") << sport(R"({"sport":"fussball","start":1000.9})") << true << qint64(8200000) << 9
                                  << false << QStringList();
        // The non-text sender entry 3 is skipped, names are lower-cased, and heimId still leaves
        // home unset.
        QTest::newRow("all fields") << sport(R"({"sport":"fussball","start":1000,"ende":5000,"stufe":1,"ganztags":true,"sender":["DAZN",3,"Sky"],"heimId":"x"})")
                                    << true << qint64(5000000) << 1 << true << QStringList{"dazn", "sky"};
        // A text value for "ganztags" reads as false without failing the file.
        QTest::newRow("all day as text") << sport(R"({"sport":"fussball","start":1000,"ganztags":"true"})") << true
                                         << qint64(8200000) << 9 << false << QStringList();
        // Sport names match with case: "Fussball" is not a known sport, so the element is dropped.
        QTest::newRow("unknown sport") << sport(R"({"sport":"Fussball","start":1000})") << false << qint64(0) << 0
                                       << false << QStringList();
        QTest::newRow("no start") << sport(R"({"sport":"darts"})") << false << qint64(0) << 0 << false
                                  << QStringList();
    }
    void fixtureFields()
    {
        QFETCH(QByteArray, element);
        const auto list = SportsFeed::decodeFixtures("{\"ereignisse\":[" + element + "]}");
        QVERIFY(list);
        QFETCH(bool, kept);
        QCOMPARE(list->size(), kept ? 1 : 0);
        if (!kept)
            return;
        const SportFixture &f = list->first();
        QCOMPARE(f.startMs, qint64(1000000));
        QTEST(f.endMs, "endMs");
        QTEST(f.tier, "tier");
        QTEST(f.allDay, "allDay");
        QTEST(f.channels, "channels");
        QVERIFY(!f.home);
    }

    void liveElements()
    {
        // Two of the four elements survive. The one with an empty home and the bare number 7 are
        // dropped. The curling entry has no known sport, and its 2.7 goals truncate to 2 with away
        // defaulting to 0. Goals given as text read as 0, and the "NS" state is not running.
        const auto list = SportsFeed::decodeLive(R"({"spiele":[
            {"sport":"fussball","heim":"","gast":"B"},
            {"sport":"curling","heim":"A","gast":"B","tore":[2.7]},
            {"heim":"C","gast":"D","tore":"3:1","stand":"NS"},
            7]})");
        QVERIFY(list);
        QCOMPARE(list->size(), 2);
        QVERIFY(!list->at(0).sport);
        QCOMPARE(list->at(0).goalsHome, 2);
        QCOMPARE(list->at(0).goalsAway, 0);
        QVERIFY(!list->at(1).isRunning());
        QCOMPARE(list->at(1).goalsHome, 0);
    }

    // A value of the wrong type fails the whole file; a body without its list is no result.
    void typingRule_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("throws");
        // A field of the wrong type throws FeedDecodeError. A null field counts as absent, and
        // elements that are not objects are skipped without an error.
        QTest::newRow("number as league") << sport(R"({"ereignisse":[{"sport":"fussball","start":1,"liga":3}]})") << true;
        QTest::newRow("text as start") << sport(R"({"ereignisse":[{"sport":"fussball","start":"1"}]})") << true;
        QTest::newRow("sender not a list") << sport(R"({"ereignisse":[{"sport":"fussball","start":1,"sender":"dazn"}]})") << true;
        QTest::newRow("text as tier") << sport(R"({"ereignisse":[{"sport":"fussball","start":1,"stufe":"1"}]})") << true;
        QTest::newRow("null is absent") << sport(R"({"ereignisse":[{"sport":"fussball","start":1,"liga":null}]})") << false;
        QTest::newRow("element not an object") << sport(R"({"ereignisse":[[1],"x"]})") << false;
    }
    void typingRule()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, throws);
        bool threw = false;
        try {
            SportsFeed::decodeFixtures(body);
        } catch (const FeedDecodeError &) {
            threw = true;
        }
        QCOMPARE(threw, throws);
        // These give no result instead of throwing: the list given as an object, a top-level
        // array, and broken JSON.
        QVERIFY(!SportsFeed::decodeFixtures(R"({"ereignisse":{}})"));
        QVERIFY(!SportsFeed::decodeFixtures("[1]"));
        QVERIFY(!SportsFeed::decodeFixtures("{broken"));
    }

    void catalogueOrderAndMoves()
    {
        // Only known sports enter the catalogue, yet curling's country still adds "X|" to the
        // known keys. Countries are ordered by "anzahl", 5 then 2. Leagues give Primera (tier 1),
        // Segunda and Tercera (tier 2, counts 2 and none), then Copa with no tier. In editions the
        // non-number entry and the non-object "Leer" are dropped. In moves, a target equal to its
        // source and "kein", which has no '|', are removed, and a move left empty disappears.
        const SportsFeed::CatalogueFile file = SportsFeed::decodeCatalogue(R"({
            "sportarten": {
              "handball": {"laender": {"Zypern": {"anzahl": 1}}},
              "fussball": {"anzahl": 40, "laender": {
                  "Spanien": {"anzahl": 5, "ligen": {"Segunda": {"anzahl": 2, "stufe": 2}, "Copa": {"anzahl": 1},
                                                     "Primera": {"anzahl": 3, "stufe": 1}, "Tercera": {"stufe": 2}}},
                  "Albanien": {"anzahl": 2}},
                "austragung": {"Europa": {"Spanien|Primera": 4, "x": "y"}, "Leer": 3}},
              "curling": {"laender": {"X": {}}}},
            "umzug": {"A|x": ["B|y", "C|z", "A|x", "kein"], "Alt|": ["Neu|"], "leer|": ["leer|"]}})");
        QVERIFY(file.catalogue);
        QCOMPARE(file.catalogue->size(), 2);
        QCOMPARE(file.catalogue->items.at(0).first, QStringLiteral("handball"));
        const SportCatalogue *football = file.catalogue->find(QStringLiteral("fussball"));
        QVERIFY(football);
        QCOMPARE(football->countries.items.at(0).first, QStringLiteral("Spanien"));
        QCOMPARE(football->countries.items.at(1).first, QStringLiteral("Albanien"));
        QStringList leagues;
        for (const auto &l : football->countries.items.at(0).second.leagues.items)
            leagues << l.first;
        QCOMPARE(leagues, (QStringList{"Primera", "Segunda", "Tercera", "Copa"}));
        QCOMPARE(football->countries.items.at(0).second.count, 5);
        QCOMPARE(football->editions.size(), 1);
        QCOMPARE(*football->editions.items.at(0).second.find(QStringLiteral("Spanien|Primera")), 4);
        QCOMPARE(football->editions.items.at(0).second.size(), 1);

        QVERIFY(file.keyMoves);
        QCOMPARE(file.keyMoves->moves.value(QStringLiteral("A|x")), (QStringList{"B|y", "C|z"}));
        QVERIFY(!file.keyMoves->moves.contains(QStringLiteral("leer|")));
        QVERIFY(file.keyMoves->knownKeys.contains(QStringLiteral("Spanien|Primera")));
        QVERIFY(file.keyMoves->knownKeys.contains(QStringLiteral("Zypern|")));
        QVERIFY(file.keyMoves->knownKeys.contains(QStringLiteral("X|")));

        // A file without "umzug" has no key moves. A catalogue of unknown sports is empty but
        // present, while an array in place of the sport map gives none.
        QVERIFY(!SportsFeed::decodeCatalogue(R"({"sportarten":{"fussball":{}}})").keyMoves);
        QCOMPARE(SportsFeed::decodeCatalogue(R"({"sportarten":{"curling":{}}})").catalogue->size(), 0);
        QVERIFY(!SportsFeed::decodeCatalogue(R"({"sportarten":[]})").catalogue);
    }

    void keyMoves_data()
    {
        QTest::addColumn<SportSelection>("before");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<SportSelection>("after");
        // Of the two candidates only B|y is known, so A:x becomes B:y.
        QTest::newRow("league moved to the known key") << SportSelection{{"A", {"x"}}} << QStringList{"B|y", "B|"}
                                                       << true << SportSelection{{"B", {"y"}}};
        // No candidate is known, so apply reports no change.
        QTest::newRow("no known candidate") << SportSelection{{"A", {"x"}}} << QStringList{"Q|"} << false
                                            << SportSelection{};
        QTest::newRow("whole country moved") << SportSelection{{"Alt", {}}} << QStringList{"Neu|"} << true
                                             << SportSelection{{"Neu", {}}};
        // The old key is still known, so nothing moves even though a target is known.
        QTest::newRow("known country stays") << SportSelection{{"Alt", {}}} << QStringList{"Alt|", "Neu|"} << false
                                             << SportSelection{};
        // "*|pokal" matches the league in any country: pokal moves to D while liga stays in G.
        QTest::newRow("league of any country") << SportSelection{{"G", {"pokal", "liga"}}}
                                               << QStringList{"D|pokal", "G|liga"} << true
                                               << SportSelection{{"D", {"pokal"}}, {"G", {"liga"}}};
        // Only a country move exists, and its league comes along because F|ost is known.
        QTest::newRow("country move carries the league") << SportSelection{{"E", {"ost"}}} << QStringList{"F|ost"}
                                                         << true << SportSelection{{"F", {"ost"}}};
        // B is already chosen whole, so the moved league is absorbed and A disappears.
        QTest::newRow("moved into a country chosen whole") << SportSelection{{"A", {"x"}}, {"B", {}}}
                                                           << QStringList{"B|y", "B|"} << true
                                                           << SportSelection{{"B", {}}};
    }
    void keyMoves()
    {
        QFETCH(SportSelection, before);
        QFETCH(QStringList, known);
        SportKeyMoves km;
        // "*" as the country matches every country.
        km.moves = {{"A|x", {"B|y", "C|z"}}, {"Alt|", {"Neu|"}}, {"*|pokal", {"D|pokal"}}, {"E|", {"F|"}}};
        km.knownKeys = QSet<QString>(known.begin(), known.end());
        const std::optional<SportSelection> result = km.apply(before);
        QFETCH(bool, changes);
        // An empty result means the selection needs no change.
        QCOMPARE(result.has_value(), changes);
        if (changes)
            QTEST(*result, "after");
    }

    void selectionLogText()
    {
        QCOMPARE(selectionText({{"A", {"x", "y"}}, {"B", {}}}), QStringLiteral("{A: [x, y], B: []}"));
        QCOMPARE(selectionText({}), QStringLiteral("{}"));
    }

    // Fresh for 2 minutes without a request; then asked with the ETag and confirmed by a 304.
    void liveCacheAndEtag()
    {
        FeedRig rig;
        // The third argument is the ETag the server returns with the file.
        rig.files->put("live.json", kLive, "\"v1\"");
        QCOMPARE(awaitFuture(rig.service->liveMatches()).size(), 1);
        QCOMPARE(awaitFuture(rig.service->liveMatches()).size(), 1);
        // The second call inside the window sends no request. The first request is unconditional
        // and carries the app token.
        QCOMPARE(rig.requestsFor("live.json").size(), 1);
        QVERIFY(!rig.requestsFor("live.json").at(0).hasHeader("If-None-Match"));
        QCOMPARE(rig.requestsFor("live.json").at(0).header("X-App-Token"), QByteArray("test-token"));

        // One millisecond short of kLiveFreshMs is still fresh, and at exactly kLiveFreshMs the
        // list is fetched again.
        rig.clock.advance(SportsService::kLiveFreshMs - 1);
        awaitFuture(rig.service->liveMatches());
        QCOMPARE(rig.requestsFor("live.json").size(), 1);
        rig.clock.advance(1);
        const QList<LiveMatch> again = awaitFuture(rig.service->liveMatches());
        QCOMPARE(rig.requestsFor("live.json").size(), 2);
        QCOMPARE(rig.requestsFor("live.json").at(1).header("If-None-Match"), QByteArray("\"v1\""));
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().home, QStringLiteral("Bayern"));
        // The 304 confirmed the list: fresh again for 2 minutes.
        awaitFuture(rig.service->liveMatches());
        QCOMPARE(rig.requestsFor("live.json").size(), 2);

        // A reply without an ETag removes the stored one.
        rig.files->put("live.json", kLive);
        rig.clock.advance(SportsService::kLiveFreshMs);
        awaitFuture(rig.service->liveMatches());
        rig.clock.advance(SportsService::kLiveFreshMs);
        awaitFuture(rig.service->liveMatches());
        QCOMPARE(rig.requestsFor("live.json").size(), 4);
        // The third request still sends the ETag it had. The reply to it carried none, so the
        // fourth request has no condition.
        QVERIFY(rig.requestsFor("live.json").at(2).hasHeader("If-None-Match"));
        QVERIFY(!rig.requestsFor("live.json").at(3).hasHeader("If-None-Match"));
    }

    // Nothing cached: no conditional header even with an ETag stored, and a 304 decodes to nothing.
    void firstRequestUnconditional()
    {
        FeedRig rig;
        // "[]" has no event list and decodes to nothing. Nothing is cached, so the second request
        // is unconditional even though an ETag was served.
        rig.files->put("fussball.json", "[]", "\"e\"");
        QVERIFY(awaitFuture(rig.service->fixtures(Sport::football)).isEmpty());
        QVERIFY(awaitFuture(rig.service->fixtures(Sport::football)).isEmpty());
        const auto asked = rig.requestsFor("fussball.json");
        QCOMPARE(asked.size(), 2);
        QVERIFY(!asked.at(1).hasHeader("If-None-Match"));

        FeedRig other;
        // A 304 with no cached body yields an empty list instead of an error.
        other.server.setFallback([](const HttpServerFixture::Request &) { return HttpServerFixture::Response(304); });
        QVERIFY(awaitFuture(other.service->liveMatches()).isEmpty());
        QVERIFY(awaitFuture(other.service->eventChannelProgramme()).isEmpty());
    }

    void fixturesLogged()
    {
        FeedRig rig;
        // The element of unknown sport "x" is dropped, and the log counts only the kept one.
        rig.files->put("handball.json", R"({"ereignisse":[{"sport":"handball","start":5},{"sport":"x","start":5}]})");
        QCOMPARE(awaitFuture(rig.service->fixtures(Sport::handball)).size(), 1);
        QVERIFY(logTexts().contains(QStringLiteral("SPORTKALENDER handball: 1 Ereignisse")));
    }

    // Failures and undecodable files are logged and answered with the last good data.
    void failuresKeepLastGood()
    {
        FeedRig rig;
        rig.files->put("live.json", kLive);
        // Titles are trimmed, and an entry with an empty title is dropped, so one entry remains.
        rig.files->put("dazn.json", R"({"sendungen":[{"titel":" A ","start":1,"ende":2},{"titel":"","start":1,"ende":2}]})");
        QCOMPARE(awaitFuture(rig.service->liveMatches()).size(), 1);
        QCOMPARE(awaitFuture(rig.service->eventChannelProgramme()).first().title, QStringLiteral("A"));
        logTexts();

        // An HTTP 500 answers with the last good list, and because it is not a connection failure
        // the service does not go offline.
        rig.files->setStatus("live.json", 500);
        rig.clock.advance(SportsService::kLiveFreshMs);
        QCOMPARE(awaitFuture(rig.service->liveMatches()).size(), 1);
        QVERIFY(logTexts().contains(QStringLiteral("LIVETICKER nicht geholt: HTTP-Status 500")));
        QVERIFY(!rig.service->isOffline());

        // A number as title fails the decode. The old single entry is answered, and exactly one
        // log line is written.
        rig.files->put("dazn.json", R"({"sendungen":[{"titel":5,"start":1,"ende":2}]})");
        rig.clock.advance(SportsService::kEventProgrammeFreshMs);
        QCOMPARE(awaitFuture(rig.service->eventChannelProgramme()).size(), 1);
        const QStringList log = logTexts();
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith(QStringLiteral("DAZN-PROGRAMM nicht geholt: ")));
        // Nothing was confirmed: the next call asks again.
        const int before = rig.requestsFor("dazn.json").size();
        awaitFuture(rig.service->eventChannelProgramme());
        QCOMPARE(rig.requestsFor("dazn.json").size(), before + 1);
    }

    // A connection-level failure of live.json silences every reader for 60 s; dazn.json's does not.
    void offlineRule()
    {
        FeedRig rig;
        rig.files->put("filter.json", R"({"sportarten":{"fussball":{}}})");
        rig.files->put("fussball.json", R"({"ereignisse":[]})");
        rig.files->put("dazn.json", R"({"sendungen":[]})");
        rig.files->put("live.json", kLive);

        // With the server stopped, the event programme's failure leaves the service online, and
        // only live.json's failure sets offline.
        rig.server.stop();
        QVERIFY(awaitFuture(rig.service->eventChannelProgramme()).isEmpty());
        QVERIFY(!rig.service->isOffline());
        QVERIFY(awaitFuture(rig.service->liveMatches()).isEmpty());
        QVERIFY(rig.service->isOffline());
        QVERIFY(logTexts().last().startsWith(QStringLiteral("LIVETICKER nicht geholt: ")));

        // While offline, every reader answers from cache without a request, even though the server
        // is back.
        QVERIFY(rig.server.startTls(TestCa::primary()));
        rig.server.clearRequests();
        awaitFuture(rig.service->catalogue());
        awaitFuture(rig.service->fixtures(Sport::football));
        awaitFuture(rig.service->eventChannelProgramme());
        awaitFuture(rig.service->liveMatches());
        QCOMPARE(rig.server.requestCount(), 0);

        // After kOfflineMs the live request goes out again and returns the match.
        rig.clock.advance(SportsService::kOfflineMs);
        QVERIFY(!rig.service->isOffline());
        QCOMPARE(awaitFuture(rig.service->liveMatches()).size(), 1);
        QCOMPARE(rig.server.requestCount(), 1);
    }

    // Callers at the same moment share one catalogue fetch; key moves update the profile.
    void catalogueSharedAndKeyMoves()
    {
        FeedRig rig;
        rig.files->put("filter.json", R"({"sportarten":{"fussball":{"laender":{"B":{"ligen":{"y":{}}}}}},
                                          "umzug":{"A|x":["B|y"]}})");
        rig.profile.prefs.leagues = {{"A", {"x"}}};
        // Both calls are made before either is awaited, and they share one request.
        QFuture<SportCatalogues> one = rig.service->catalogue();
        QFuture<SportCatalogues> two = rig.service->catalogue();
        QCOMPARE(awaitFuture(one).size(), 1);
        QCOMPARE(awaitFuture(two).size(), 1);
        QCOMPARE(rig.requestsFor("filter.json").size(), 1);

        logTexts();
        // The move from A|x to B|y rewrites the profile and logs the old and new selections. The
        // second apply finds nothing to move, so the profile is written once.
        awaitFuture(rig.service->applyKeyMoves());
        QCOMPARE(rig.profile.prefs.leagues, (SportSelection{{"B", {"y"}}}));
        QCOMPARE(logTexts(), QStringList{QStringLiteral("SPORTUMZUG {A: [x]} -> {B: [y]}")});
        awaitFuture(rig.service->applyKeyMoves());
        QCOMPARE(rig.profile.leagueWrites, 1);

        // A later catalogue without moves leaves the moves in force.
        rig.files->put("filter.json", R"({"sportarten":{"fussball":{}}})");
        rig.clock.advance(SportsService::kCatalogueFreshMs);
        awaitFuture(rig.service->catalogue());
        QVERIFY(rig.service->keyMoves());
        QCOMPARE(rig.requestsFor("filter.json").size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSportsService)
#include "tst_sportsservice.moc"
