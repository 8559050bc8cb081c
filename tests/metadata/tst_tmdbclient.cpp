// The film-data client against a fake service on loopback: the key forms, searching and
// matching, facts, ratings, cast, collections, posters, trailers, the 429 retries and the
// failures the brake reads; and the trailer check against a fake oEmbed host.

#include "l10n/localecontroller.h"
#include "metadata/tmdbclient.h"
#include "metadata/trailercheck.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/settingsrig.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <atomic>
#include <memory>

using Response = HttpServerFixture::Response;
using Request = HttpServerFixture::Request;

namespace {

// Serialises compactly, so reply bodies built from objects and the hand-written raw strings are
// both plain JSON bytes.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Date and original title are inserted only when non-empty, so rows can leave the key out entirely
// rather than send an empty string.
QJsonObject entry(int id, const QString &title, const QString &date = {}, const QString &original = {})
{
    QJsonObject o{{"id", id}, {"title", title}};
    if (!date.isEmpty())
        o.insert("release_date", date);
    if (!original.isEmpty())
        o.insert("original_title", original);
    return o;
}

// Wraps a list under "results", the top-level shape every search and video reply in these tests
// uses.
QByteArray results(const QJsonArray &list)
{
    return json(QJsonObject{{"results", list}});
}

// The site defaults to YouTube, so only the rows that test a different site pass it.
QJsonObject video(const QString &key, const QString &type, const QString &language, bool official,
                  const QString &site = "YouTube")
{
    return QJsonObject{{"key", key}, {"type", type}, {"iso_639_1", language}, {"official", official}, {"site", site}};
}

} // namespace

// A single loopback server, test clock and locale are shared by every test function; init() resets
// routes, recorded requests and the chosen language before each one.
class TmdbClientTest : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and kept for the whole run; only its routes and recorded
    // requests are cleared per test.
    HttpServerFixture server;
    // Handed to every client and, in the retry test, to awaitFuture, so back-off waits are
    // measured in test time rather than wall time.
    TestClock clock;
    // The system-language list is fixed at de-DE; together with the chosen language "de" set in
    // init(), requests are expected to carry language de-DE.
    LocaleController locale{[] { return QStringList{"de-DE"}; }};

    // Only the API base points at the loopback server; the image host is never contacted and
    // appears only as the prefix of poster and photo URLs.
    TmdbHosts hosts() const
    {
        return TmdbHosts{server.baseUrl(), QUrl("https://images.test")};
    }
    // Each call builds a fresh client; the default key is a plain key, so it travels as the
    // api_key query item rather than as a header.
    std::unique_ptr<TmdbClient> client(const QString &key = "k3y")
    {
        return std::make_unique<TmdbClient>(key, locale, hosts(), &clock);
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init()
    {
        // Routes from an earlier test would otherwise still answer, letting a test pass against
        // another test's reply.
        server.clearRoutes();
        server.clearRequests();
        locale.setChosenLanguage("de");
    }

    // Each row pins an exact score, so any change to the similarity tiers shows up here.
    void similarity_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<double>("expected");
        // The two rows show accented letters handled differently: é in Amélie must match a space,
        // while ü must match "ue".
        QTest::newRow("equal after normalising") << QString::fromUtf8("Amélie") << "Am lie" << 1.0;
        QTest::newRow("umlauts spelled out") << QString::fromUtf8("Die Brücke") << "die bruecke" << 1.0;
        // Fixed tiers: a prefix scores 0.8, containment 0.7 and shared words 0.5 here, so prefix
        // beats containment beats overlap.
        QTest::newRow("prefix") << "Der Pate" << "Der Pate 2" << 0.8;
        QTest::newRow("contained") << "Pate" << "Der Pate" << 0.7;
        QTest::newRow("shared words") << "Star Wars Episode" << "Wars Episode One" << 0.5;
        QTest::newRow("nothing shared") << "Alien" << "Heat" << 0.0;
        QTest::newRow("empty") << "" << "Heat" << 0.0;
        // Identical strings still score 0 when nothing survives normalising, so two
        // punctuation-only titles never count as a match.
        QTest::newRow("only punctuation") << "!!!" << "!!!" << 0.0;
    }
    void similarity()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(double, expected);
        // The difference is compared within 1e-9 because scores are doubles; on failure the
        // message prints the actual score.
        QVERIFY2(qAbs(titleSimilarity(a, b) - expected) < 1e-9, qPrintable(QString::number(titleSimilarity(a, b))));
    }

    // QTest columns cannot carry an optional, so -1 stands for "no rating" and an invalid QVariant
    // for "no text".
    void fsk_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("FSK 16") << QVariant("FSK 16") << 16;
        QTest::newRow("18+") << QVariant("18+") << 18;
        QTest::newRow("Ab 12") << QVariant("Ab 12") << 12;
        // "0" parses to 0 while "7" gives none: only the values shown as accepted here (0, 12, 16,
        // 18) come back, and 7 is not an FSK age step.
        QTest::newRow("0") << QVariant("0") << 0;
        QTest::newRow("PG-13") << QVariant("PG-13") << -1;
        QTest::newRow("7") << QVariant("7") << -1;
        QTest::newRow("empty") << QVariant("") << -1;
        // A missing text and an empty text must both give none, but they reach parseFsk by
        // different paths.
        QTest::newRow("no text") << QVariant() << -1;
    }
    void fsk()
    {
        QFETCH(QVariant, text);
        QFETCH(int, expected);
        const auto got = parseFsk(text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt);
        QCOMPARE(got.value_or(-1), expected);
    }

    // The rows fix a preference order by release type: theatrical (3) over premiere (1), digital
    // (4) over TV (6), and premiere over an unknown type (9), regardless of date.
    void releaseDates_data()
    {
        QTest::addColumn<QByteArray>("dates");
        QTest::addColumn<QString>("expected");
        // The full timestamp must come back as a bare date.
        QTest::newRow("theatrical over an earlier premiere")
            << QByteArray(R"([{"type":1,"release_date":"2019-01-01T00:00:00.000Z"},{"type":3,"release_date":"2019-05-01T00:00:00.000Z"}])")
            << "2019-05-01";
        QTest::newRow("digital over TV")
            << QByteArray(R"([{"type":6,"release_date":"2018-01-01"},{"type":4,"release_date":"2020-02-02"}])") << "2020-02-02";
        QTest::newRow("same kind: earlier first")
            << QByteArray(R"([{"type":3,"release_date":"2019-06-01"},{"type":3,"release_date":"2019-04-01"}])") << "2019-04-01";
        // Type 9 loses to type 1 even though its date is four years earlier.
        QTest::newRow("unknown kind last")
            << QByteArray(R"([{"type":9,"release_date":"2001-01-01"},{"type":1,"release_date":"2005-01-01"}])") << "2005-01-01";
        QTest::newRow("empty dates skipped")
            << QByteArray(R"([{"type":3,"release_date":""},{"type":5,"release_date":"2010-10-10"}])") << "2010-10-10";
        // An unparsable date yields none rather than a failure or a default date.
        QTest::newRow("not a date") << QByteArray(R"([{"type":3,"release_date":"soon"}])") << "";
        QTest::newRow("none") << QByteArray("[]") << "";
    }
    void releaseDates()
    {
        QFETCH(QByteArray, dates);
        QFETCH(QString, expected);
        // A valid US theatrical date is present in every row, so an empty expectation proves there
        // is no fallback to another country; the FR lookup shows that a country absent from the
        // list gives none.
        const QJsonObject r{{"results", QJsonArray{QJsonObject{{"iso_3166_1", "US"}, {"release_dates", QJsonArray{QJsonObject{{"type", 3}, {"release_date", "1999-09-09"}}}}},
                                                   QJsonObject{{"iso_3166_1", "DE"}, {"release_dates", QJsonDocument::fromJson(dates).array()}}}}};
        const auto got = pickReleaseDate(r, "DE");
        QCOMPARE(got ? got->toString(Qt::ISODate) : QString(), expected);
        QCOMPARE(pickReleaseDate(r, "FR"), std::optional<QDate>());
    }

    // The second argument is the reference year: with 2026, the title "Zukunft 2029" yields no
    // year.
    void yearsAndLanguages()
    {
        QCOMPARE(yearInTitle("Film (2019) 1080p", 2026), std::optional<int>(2019));
        QCOMPARE(yearInTitle("Zukunft 2029", 2026), std::optional<int>());
        QCOMPARE(yearInTitle("Kein Jahr", 2026), std::optional<int>());
        QCOMPARE(tmdbLanguageFor("de"), QString("de-DE"));
        // "nb" maps to nb-NO, and "eo", which has no listed region, simply doubles its own code as
        // eo-EO.
        QCOMPARE(tmdbLanguageFor("nb"), QString("nb-NO"));
        QCOMPARE(tmdbLanguageFor("eo"), QString("eo-EO"));
        QCOMPARE(tmdbRegionFor("pt_BR"), QString("BR"));
        QCOMPARE(tmdbRegionFor("en"), QString("US"));
        // For regions, "eo" falls back to DE rather than doubling as the language tag does.
        QCOMPARE(tmdbRegionFor("eo"), QString("DE"));
        // Trailer languages always end with "null"; "en" is inserted only when the chosen language
        // is not already English.
        QCOMPARE(trailerLanguagesFor("en"), QString("en,null"));
        QCOMPARE(trailerLanguagesFor("de"), QString("de,en,null"));
    }

    // The bearer column says which form the key must take: a token-shaped key goes into an
    // Authorization header, a plain key into the api_key query item, never both.
    void keyForms_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("bearer");
        QTest::newRow("v3 key") << "0123abcd" << false;
        QTest::newRow("v4 token") << "eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiJ4In0.c2ln" << true;
    }
    void keyForms()
    {
        QFETCH(QString, key);
        QFETCH(bool, bearer);
        // The route carries the /3 prefix while getJson receives "/movie/5", so the client adds
        // the version segment to every path.
        server.addRoute("GET", "/3/movie/5", Response::json("{}"));
        auto c = client(key);
        QVERIFY(awaitFuture(c->getJson("/movie/5", {{"language", "de-DE"}})).ok());
        const Request r = server.lastRequest();
        QCOMPARE(r.hasHeader("Authorization"), bearer);
        QCOMPARE(r.query.hasQueryItem("api_key"), !bearer);
        if (bearer)
            QCOMPARE(r.header("Authorization"), "Bearer " + key.toUtf8());
        else
            QCOMPARE(r.query.queryItemValue("api_key"), key);
    }

    // A search filtered by year that comes back empty must be repeated once without the year; the
    // title contains & and + to check how it is encoded.
    void searchRetriesWithoutYear()
    {
        // Any request with a year gets an empty list, so a hit is only possible on the retry
        // without a year.
        server.addRoute("GET", "/3/search/movie", [](const Request &r) {
            if (r.query.hasQueryItem("year"))
                return Response::json(results({}));
            return Response::json(results({entry(7, "Love & Hate + Rage", "2010-01-01")}));
        });
        auto c = client();
        const auto found = awaitFuture(c->findMovieId("Love & Hate + Rage", 2012));
        QVERIFY(found.ok());
        QCOMPARE(found.value, std::optional<int>(7));
        const auto requests = server.requests();
        // Exactly two requests: the retry without a year happens once and no third search follows.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].query.queryItemValue("year"), QString("2012"));
        QCOMPARE(requests[0].query.queryItemValue("include_adult"), QString("false"));
        QCOMPARE(requests[0].query.queryItemValue("language"), QString("de-DE"));
        // The title arrives whole: "&" and "+" do not split or blank it.
        QCOMPARE(requests[1].query.queryItemValue("query", QUrl::FullyDecoded), QString("Love & Hate + Rage"));
        // The + must go out as %2B, because a bare + in a query string decodes to a space.
        QVERIFY(requests[1].target.contains("%2B"));
        QVERIFY(!requests[1].query.hasQueryItem("year"));
    }

    void matching_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year"); // 0: none
        QTest::addColumn<int>("expected"); // 0: none
        QTest::newRow("first of equal scores wins")
            << results({entry(1, "Heat"), entry(2, "Heat")}) << "Heat" << 0 << 1;
        // "Heat 2" scores 0.8 as a prefix, but entry 2's original title "Heat" scores 1.0, so
        // original titles are compared too and the later entry wins because it is strictly better.
        QTest::newRow("later only when strictly better")
            << results({entry(1, "Heat 2"), entry(2, "x", {}, "Heat")}) << "Heat" << 0 << 2;
        // These two rows fit shared words divided by all distinct words: 3/5 = 0.6 passes, 4/7 ≈
        // 0.57 fails.
        QTest::newRow("0.6 accepted") << results({entry(3, "a b c e")}) << "a b c d" << 0 << 3;
        QTest::newRow("below 0.6 rejected") << results({entry(3, "a b c d g")}) << "a b c d e f" << 0 << 0;
        // The shared-words score of 0.5 alone is rejected (see the next row); only the exact year
        // 1999 lifts it over the bar.
        QTest::newRow("year bonus lifts a weak match")
            << results({entry(4, "Wars Episode One", "1999-05-19")}) << "Star Wars Episode" << 1999 << 4;
        QTest::newRow("the same without a year") << results({entry(4, "Wars Episode One", "1999-05-19")}) << "Star Wars Episode" << 0 << 0;
        // Both entries score 3/4 = 0.75 against "x y z"; entry 6 has the exact year and entry 5 is
        // one year off, so the larger bonus decides.
        QTest::newRow("year off by one: smaller bonus")
            << results({entry(5, "x y z w", "2000-01-01"), entry(6, "x y z v", "2001-01-01")}) << "x y z" << 2001 << 6;
        // A string id and a fractional id are both skipped, even though the titles match exactly.
        QTest::newRow("entries without integer id skipped")
            << results({QJsonObject{{"id", "9"}, {"title", "Heat"}}, QJsonObject{{"id", 1.5}, {"title", "Heat"}}})
            << "Heat" << 0 << 0;
        // A reply without "results" succeeds with no id instead of failing.
        QTest::newRow("no results field") << QByteArray("{}") << "Heat" << 0 << 0;
    }
    void matching()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, title);
        QFETCH(int, year);
        QFETCH(int, expected);
        server.addRoute("GET", "/3/search/movie", Response::json(reply));
        auto c = client();
        // A year of 0 is passed as nullopt, so the search carries no year filter.
        const auto found = awaitFuture(c->findMovieId(title, year ? std::optional<int>(year) : std::nullopt));
        QVERIFY(found.ok());
        QCOMPARE(found.value.value_or(0), expected);
    }

    void seriesSearch()
    {
        // TV results use "name" and "first_air_date" instead of title and release_date, and the
        // year goes out as first_air_date_year.
        server.addRoute("GET", "/3/search/tv", Response::json(results({QJsonObject{{"id", 44}, {"name", "Dark"}, {"first_air_date", "2017-12-01"}}})));
        auto c = client();
        const auto found = awaitFuture(c->findTvId("Dark", 2017));
        QCOMPARE(found.value, std::optional<int>(44));
        QCOMPARE(server.lastRequest().query.queryItemValue("first_air_date_year"), QString("2017"));
    }

    void facts()
    {
        // Genre names are trimmed, and empty or missing names are dropped before joining with ",
        // ". In the DE list the empty certification is skipped; the expected rating is 12, not 16,
        // and the US "R" plays no part.
        const QByteArray body = R"({"genres":[{"name":" Drama "},{"name":""},{"id":1},{"name":"Komödie"}],
            "release_dates":{"results":[
              {"iso_3166_1":"US","release_dates":[{"certification":"R","type":3,"release_date":"2001-01-01"}]},
              {"iso_3166_1":"DE","release_dates":[{"certification":"","type":1,"release_date":"2001-02-02"},
                                                 {"certification":"Ab 12","type":3,"release_date":"2001-03-03"},
                                                 {"certification":"16","type":4,"release_date":"2001-04-04"}]}]}})";
        server.addRoute("GET", "/3/movie/11", Response::json(body));
        auto c = client();
        const auto facts = awaitFuture(c->movieFacts(11));
        QVERIFY(facts.ok());
        QCOMPARE(facts.value.ageRating, std::optional<int>(12));
        QCOMPARE(facts.value.genres, std::optional<QString>(QString::fromUtf8("Drama, Komödie")));
        // The theatrical date (type 3) wins over the premiere and the digital release, as in
        // releaseDates.
        QCOMPARE(facts.value.releaseDate, std::optional<QDate>(QDate(2001, 3, 3)));
        // Facts come from a single request that appends release_dates to the movie details.
        QCOMPARE(server.lastRequest().query.queryItemValue("append_to_response"), QString("release_dates"));

        // An empty genre list gives none rather than an empty string, and missing release dates
        // leave both the rating and the date unset.
        server.addRoute("GET", "/3/movie/12", Response::json(R"({"genres":[]})"));
        const auto bare = awaitFuture(c->movieFacts(12));
        QVERIFY(bare.ok());
        QVERIFY(!bare.value.ageRating && !bare.value.genres && !bare.value.releaseDate);
    }

    void ageRatings()
    {
        // An unparsable "PG" is skipped and "FSK 18" gives 18.
        server.addRoute("GET", "/3/movie/3/release_dates",
                        Response::json(R"({"results":[{"iso_3166_1":"DE","release_dates":[{"certification":"PG"},{"certification":"FSK 18"}]}]})"));
        // The AT entry is ignored, the first DE rating "x" is unparsable, so the second DE entry
        // supplies 16.
        server.addRoute("GET", "/3/tv/4/content_ratings",
                        Response::json(R"({"results":[{"iso_3166_1":"AT","rating":"6"},{"iso_3166_1":"DE","rating":"x"},{"iso_3166_1":"DE","rating":"16"}]})"));
        // With no DE entry the call still succeeds, with no rating.
        server.addRoute("GET", "/3/tv/5/content_ratings", Response::json(R"({"results":[{"iso_3166_1":"US","rating":"TV-MA"}]})"));
        auto c = client();
        QCOMPARE(awaitFuture(c->movieAgeRating(3)).value, std::optional<int>(18));
        QCOMPARE(awaitFuture(c->tvAgeRating(4)).value, std::optional<int>(16));
        const auto none = awaitFuture(c->tvAgeRating(5));
        QVERIFY(none.ok());
        QCOMPARE(none.value, std::optional<int>());
    }

    void castList()
    {
        QJsonArray cast;
        // Skipped: an entry with a non-integer id and an entry with no name, leaving ids 2 to 29
        // as 28 usable entries.
        cast.append(QJsonObject{{"id", "x"}, {"name", "No id"}});
        cast.append(QJsonObject{{"id", 1}});
        cast.append(QJsonObject{{"id", 2}, {"name", "Lead"}, {"character", "Hero"}, {"profile_path", "/p.jpg"}});
        for (int i = 3; i < 30; ++i)
            cast.append(QJsonObject{{"id", i}, {"name", QString("Actor %1").arg(i)}, {"profile_path", QJsonValue()}});
        server.addRoute("GET", "/3/movie/9/credits", Response::json(json(QJsonObject{{"cast", cast}})));
        // A null cast succeeds with an empty list.
        server.addRoute("GET", "/3/tv/9/credits", Response::json(R"({"cast":null})"));
        auto c = client();
        const auto members = awaitFuture(c->movieCast(9));
        QVERIFY(members.ok());
        // The list is cut at kMaxCast in reply order: it starts at id 2 and ends at id 21, so
        // twenty members come through.
        QCOMPARE(members.value.size(), TmdbClient::kMaxCast);
        QCOMPARE(members.value.first().personId, 2);
        QCOMPARE(members.value.first().character, std::optional<QString>("Hero"));
        // Photo URLs are the image host, then /t/p/w185, then the profile path.
        QCOMPARE(members.value.first().photoUrl, std::optional<QString>("https://images.test/t/p/w185/p.jpg"));
        QCOMPARE(members.value.at(1).photoUrl, std::optional<QString>());
        QCOMPARE(members.value.last().personId, 21);
        const auto empty = awaitFuture(c->tvCast(9));
        QVERIFY(empty.ok() && empty.value.isEmpty());
    }

    void collections()
    {
        // Movies 2, 3 and 8 share collection 50; movie 4 has none.
        server.addRoute("GET", "/3/movie/2", Response::json(R"({"release_date":"2002-01-01","belongs_to_collection":{"id":50}})"));
        server.addRoute("GET", "/3/movie/3", Response::json(R"({"release_date":"2004-01-01","belongs_to_collection":{"id":50}})"));
        server.addRoute("GET", "/3/movie/4", Response::json(R"({"belongs_to_collection":null})"));
        server.addRoute("GET", "/3/movie/8", Response::json(R"({"release_date":"2003-01-01","belongs_to_collection":{"id":50}})"));
        // The parts are unsorted, and part 9 has no date; the next film is the earliest part dated
        // after the asked movie.
        server.addRoute("GET", "/3/collection/50", Response::json(R"({"parts":[
            {"id":3,"title":"Drei","release_date":"2004-01-01"},
            {"id":1,"title":"Eins","release_date":"2000-01-01"},
            {"id":9,"title":"Ohne Datum","release_date":""},
            {"id":2,"title":"","original_title":"Two","release_date":"2002-01-01"}]})"));
        auto c = client();
        const auto afterOne = awaitFuture(c->nextInCollection(2));
        QVERIFY(afterOne);
        QCOMPARE(afterOne->title, QString("Drei"));
        QCOMPARE(afterOne->year, std::optional<int>(2004));
        // Movie 3 (2004) is the latest dated part, and the undated part 9 does not count as a
        // later film.
        QVERIFY(!awaitFuture(c->nextInCollection(3))); // the last one
        QVERIFY(!awaitFuture(c->nextInCollection(4)));
        // Not among the parts: the first later one.
        QCOMPARE(awaitFuture(c->nextInCollection(8))->title, QString("Drei"));
        // Adding a route for the same path replaces the earlier reply; a 500 surfaces only as an
        // empty result, since nextInCollection yields an optional and no failure.
        server.addRoute("GET", "/3/collection/50", Response(500, "oops"));
        QVERIFY(!awaitFuture(c->nextInCollection(2)));
    }

    void posters()
    {
        // The exact "Heat" title has an empty poster path and is passed over; the third entry
        // matches through "name" and supplies the poster.
        server.addRoute("GET", "/3/search/movie", Response::json(results({
            QJsonObject{{"title", "Heat"}, {"poster_path", ""}},
            QJsonObject{{"title", "a b c e"}, {"poster_path", "/weak.jpg"}},
            QJsonObject{{"name", "Heat"}, {"poster_path", "/heat.jpg"}}})));
        auto c = client();
        // Poster URLs use the w342 size, unlike the w185 cast photos.
        QCOMPARE(awaitFuture(c->findMoviePoster("Heat", std::nullopt)), std::optional<QString>("https://images.test/t/p/w342/heat.jpg"));
        // 0.6 is enough for an id, not for a poster.
        QCOMPARE(awaitFuture(c->findMoviePoster("a b c d", std::nullopt)), std::optional<QString>());
        // A server error on the TV search gives no poster; nothing is reported beyond the empty
        // optional.
        server.addRoute("GET", "/3/search/tv", Response(503));
        QCOMPARE(awaitFuture(c->findTvPoster("Heat", 2000)), std::optional<QString>());
    }

    void trailers()
    {
        QJsonArray list;
        list.append(video("teaserDE", "Teaser", "de", false));
        // Missing from the result even though they are official German trailers: the Vimeo entry,
        // the entry with no key, and the key containing / and ?.
        list.append(video("vimeo1", "Trailer", "de", true, "Vimeo"));
        list.append(QJsonObject{{"site", "YouTube"}, {"type", "Trailer"}});
        list.append(video("bad/key?x=1", "Trailer", "de", true));
        list.append(video("trailerEN", "Trailer", "en", true));
        list.append(video("clipA", "Clip", "", false));
        list.append(video("clipB", "Featurette", "fr", false));
        // Ranked first although unofficial, so type and language must be compared regardless of
        // case.
        list.append(video("trailerDE", "trailer", "DE", false));
        list.append(video("clipC", "Clip", "en", false));
        list.append(video("clipD", "Clip", "", true));
        server.addRoute("GET", "/3/movie/6/videos", Response::json(json(QJsonObject{{"results", list}})));
        auto c = client();
        const QStringList keys = awaitFuture(c->movieTrailerKeys(6));
        // 130, 125, 90, 15, 10: the best five, best first.
        QCOMPARE(keys, (QStringList{"trailerDE", "trailerEN", "teaserDE", "clipD", "clipC"}));
        // The video languages are the ones trailerLanguagesFor gives for "de".
        QCOMPARE(server.lastRequest().query.queryItemValue("include_video_language", QUrl::FullyDecoded), QString("de,en,null"));
        // A 200 reply with an HTML body gives an empty list rather than an error.
        server.addRoute("GET", "/3/tv/6/videos", Response(200, "<html>", "text/html"));
        QVERIFY(awaitFuture(c->tvTrailerKeys(6)).isEmpty());
    }

    void retriesOn429_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("waitedMs");
        // With Retry-After 0 the client's own back-off applies: 1 + 2 + 4 s = 7000 ms over three
        // refusals.
        QTest::newRow("back-off 1, 2, 4 s") << QByteArray("0") << 3 << true << qint64(7000);
        // The fourth refusal arrives after the same 7000 ms and ends as a 429 failure; only four
        // requests are counted, so kMaxAttempts is 4.
        QTest::newRow("fourth refusal is an error") << QByteArray("0") << 4 << false << qint64(7000);
        QTest::newRow("server's wait") << QByteArray("3") << 1 << true << qint64(3000);
        // A one-day Retry-After is capped at kMaxRetryAfterSeconds.
        QTest::newRow("server's wait capped") << QByteArray("86400") << 1 << true << qint64(TmdbClient::kMaxRetryAfterSeconds * 1000);
    }
    void retriesOn429()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, refusals);
        QFETCH(bool, ok);
        QFETCH(qint64, waitedMs);
        // Shared so that the handler, which captures it by value, and the test read the same
        // counter.
        auto count = std::make_shared<std::atomic<int>>(0);
        server.addRoute("GET", "/3/movie/1", [count, refusals, retryAfter](const Request &) {
            // fetch_add returns the old value, so exactly the first "refusals" requests get a 429.
            if (count->fetch_add(1) < refusals)
                return Response(429, "{}").withHeader("Retry-After", retryAfter);
            return Response::json(R"({"title":"ok"})");
        });
        auto c = client();
        const qint64 start = clock.nowMs();
        // Passing the clock lets the wait advance test time instead of sleeping for real.
        const auto r = awaitFuture(c->getJson("/movie/1"), &clock);
        const qint64 waited = clock.nowMs() - start;
        QCOMPARE(r.ok(), ok);
        if (!ok) {
            QCOMPARE(r.failure->status, 429);
            QVERIFY(r.failure->isStatus());
        } else {
            QCOMPARE(r.value.value("title").toString(), QString("ok"));
        }
        // The test clock runs on while the loopback replies are under way, so a loaded machine
        // adds some test time to the waits; a doubled back-off would still be far above this.
        QVERIFY2(waited >= waitedMs && waited < waitedMs + 4000, qPrintable(QString::number(waited)));
        // One request per refusal plus the final success, never more than kMaxAttempts.
        QCOMPARE(count->load(), std::min(refusals + 1, TmdbClient::kMaxAttempts));
    }

    void failures()
    {
        // Each route gives one kind of failure; the key "s3cret" is used so its absence from error
        // text can be checked.
        server.addRoute("GET", "/3/movie/1", Response(503, "busy"));
        server.addRoute("GET", "/3/movie/2", Response(200, "<html>not json</html>", "text/html"));
        server.addRoute("GET", "/3/movie/3", Response::json("[1,2]"));
        server.addRoute("GET", "/3/movie/4/credits", Response::json(R"({"cast":{"a":1}})"));
        server.addRoute("GET", "/3/movie/5", Response(200, ""));
        auto c = client("s3cret");
        const auto busy = awaitFuture(c->movieFacts(1));
        QVERIFY(!busy.ok());
        QVERIFY(busy.failure->isStatus());
        QCOMPARE(busy.failure->status, 503);
        // The failure names the host it came from.
        QCOMPARE(busy.failure->host, QString("127.0.0.1"));
        const auto garbage = awaitFuture(c->getJson("/movie/2"));
        QCOMPARE(garbage.failure->kind, RequestFailure::Kind::BadReply);
        QCOMPARE(garbage.failure->host, QString("127.0.0.1"));
        const auto array = awaitFuture(c->getJson("/movie/3"));
        // A JSON array where an object is expected succeeds as an empty object, not BadReply.
        QVERIFY(array.ok() && array.value.isEmpty());
        // A cast that is an object instead of an array is a BadReply for movieCast.
        QCOMPARE(awaitFuture(c->movieCast(4)).failure->kind, RequestFailure::Kind::BadReply);
        // An empty 200 body counts as success.
        QVERIFY(awaitFuture(c->getJson("/movie/5")).ok());

        // A port nothing listens on gives a refused connection, and the error text must not
        // contain the key.
        const quint16 dead = HttpServerFixture::unusedPort();
        TmdbClient offline("s3cret", locale, TmdbHosts{QUrl(QString("http://127.0.0.1:%1").arg(dead)), QUrl()}, &clock);
        const auto refused = awaitFuture(offline.findMovieId("Heat", 1995));
        QVERIFY(!refused.ok());
        QCOMPARE(refused.failure->http, HttpError::Refused);
        QVERIFY(!refused.failure->text.contains("s3cret"));
    }

    void trailerCheck()
    {
        SettingsRig rig;
        QVERIFY(rig.load());
        // Only a /watch URL with v=good_1-x and format=json gets a video reply; keys containing
        // "gone" get 404, all others 401.
        server.addRoute("GET", "/oembed", [](const Request &r) {
            const QUrl watch(r.query.queryItemValue("url", QUrl::FullyDecoded));
            if (watch.path() == "/watch" && QUrlQuery(watch).queryItemValue("v") == "good_1-x"
                && r.query.queryItemValue("format") == "json")
                return Response::json(R"({"type":"video"})");
            return Response(watch.query().contains("gone") ? 404 : 401, "no");
        });
        TrailerCheck check(*rig.store, server.baseUrl(), &clock);
        // In this order "locked" gets 401, "gone" 404 and "good_1-x" 200, so "later" is never
        // asked.
        const QStringList keys{"locked", "gone", "good_1-x", "later"};

        // Before the user's answer nothing goes to the video site.
        QCOMPARE(awaitFuture(check.firstEmbeddableTrailer(keys)), std::optional<QString>());
        QCOMPARE(server.requestCount("/oembed"), 0);
        // An explicit "no" sends nothing either, just as an unanswered question does.
        rig.changeContent([](ContentSettings &c) { c.youtubeTrailersAllowed = false; });
        QCOMPARE(awaitFuture(check.firstEmbeddableTrailer(keys)), std::optional<QString>());
        QCOMPARE(server.requestCount("/oembed"), 0);

        rig.changeContent([](ContentSettings &c) { c.youtubeTrailersAllowed = true; });
        QCOMPARE(awaitFuture(check.firstEmbeddableTrailer(keys)), std::optional<QString>("good_1-x"));
        QCOMPARE(server.requestCount("/oembed"), 3); // one after the other, stopping at the first 200
        server.clearRequests();
        // "a&v=good_1-x" would carry a second v parameter into the watch URL; it is not sent, so
        // only "gone" reaches the host and no key is found.
        QCOMPARE(awaitFuture(check.firstEmbeddableTrailer({"a&v=good_1-x", "gone"})), std::optional<QString>());
        QCOMPARE(server.requestCount("/oembed"), 1); // the key that is no plain key is never sent
        // An unreachable oEmbed host yields no trailer rather than an error.
        TrailerCheck offline(*rig.store, QUrl(QString("http://127.0.0.1:%1").arg(HttpServerFixture::unusedPort())), &clock);
        QCOMPARE(awaitFuture(offline.firstEmbeddableTrailer(keys)), std::optional<QString>());
    }
};

// No GUI is needed, only an event loop for the network replies.
QTEST_GUILESS_MAIN(TmdbClientTest)
#include "tst_tmdbclient.moc"
