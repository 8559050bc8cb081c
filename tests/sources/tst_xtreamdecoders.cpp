// Decoding provider replies: the real samples and our own type mismatches.
#include "sources/providers/xtreamsource.h"
#include "sources/providers/xtreamdecoders.h"
#include "support/tempdatadir.h"

#include <QFile>
#include <QtTest>

namespace {
CatalogueParseJob job(const QByteArray &raw)
{
    CatalogueParseJob j;
    j.rawText = raw;
    j.server = QStringLiteral("http://p.example:8080");
    j.user = QStringLiteral("u");
    j.password = QStringLiteral("p");
    return j;
}
// Same credentials, for decodeSeriesInfo, which takes a connection instead of a parse job.
SourceConnection conn()
{
    SourceConnection c;
    c.server = QStringLiteral("http://p.example:8080");
    c.user = QStringLiteral("u");
    c.password = QStringLiteral("p");
    return c;
}
} // namespace

// Each slot feeds reply bytes to one decoder and checks the decoded values or the reported error.
// Each _data slot supplies the rows that QtTest runs through its partner slot.
class TestXtreamDecoders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void realSamples();
    void channelsRules();
    void hiddenCategoriesAndKeep();
    void moviesRules();
    void textFieldOfOtherTypeFailsDecode_data();
    void textFieldOfOtherTypeFailsDecode();
    void categories();
    void seriesInfoAndEpisodes();
    void accountInfo_data();
    void accountInfo();
};

void TestXtreamDecoders::realSamples()
{
    const auto live = decodeXtreamChannels(job(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_streams_first200.json"))));
    QVERIFY(live.error.isEmpty());
    QCOMPARE(live.items.size(), 200);
    // Found by id rather than position, since the decoder reorders channels (see channelsRules).
    // The URL shows the live form server/live/user/password/<id>.ts.
    const Channel &c = *std::find_if(live.items.begin(), live.items.end(), [](const Channel &x) { return x.id == 112233; });
    QCOMPARE(c.name, QStringLiteral("UK: BBC Red Button 1 (SG)"));
    QCOMPARE(c.epgId, QStringLiteral("BBCRedButton.uk"));
    QCOMPARE(c.categoryId, QStringLiteral("36"));
    QCOMPARE(c.url, QStringLiteral("http://p.example:8080/live/u/p/112233.ts"));

    const auto vod = decodeXtreamMovies(job(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_vod_streams.json"))));
    QVERIFY(vod.error.isEmpty());
    QCOMPARE(vod.items.size(), 1);
    QVERIFY(vod.items[0].added.has_value());

    const auto series = decodeXtreamSeries(job(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_series.json"))));
    QVERIFY(series.error.isEmpty());
    QCOMPARE(series.items.size(), 52);
    QVERIFY(!series.items[0].lastModified.isEmpty());
    QCOMPARE(series.items[0].genre, std::optional<QString>(QStringLiteral("Crime / Drama / Mystery")));
    // A genre of another type, or a blank one, leaves the series without a genre, not out.
    const auto odd = decodeXtreamSeries(job(R"([{"series_id":1,"name":"a","genre":5},{"series_id":2,"name":"b","genre":"  "}])"));
    QVERIFY(odd.error.isEmpty());
    QCOMPARE(odd.items.size(), 2);
    QVERIFY(!odd.items[0].genre && !odd.items[1].genre);

    const auto empty = decodeXtreamSeries(job(readSharedSample(QStringLiteral("xtream/tellytv_eternal_get_series_empty.json"))));
    QVERIFY(empty.error.isEmpty());
    QVERIFY(empty.items.isEmpty());

    // decodeCategoryList takes only bytes and reports through ok(), value and error. This sample's
    // names use unicode escapes.
    const auto cats = decodeCategoryList(readSharedSample(QStringLiteral("xtream/cactuvi_get_live_categories_unicode-escapes_first200.json")));
    QVERIFY(cats.ok());
    QCOMPARE(cats.value.size(), 200);

    const auto info = decodeSeriesInfo(readSharedSample(QStringLiteral("xtream/cactuvi_get_series_info.json")), conn());
    QVERIFY(info.ok());
    // seasons maps a season number to its episodes. value() gives an empty list for a missing
    // season, so this size check also proves season 1 exists.
    QCOMPARE(info.value.seasons.value(1).size(), 5);
    const Episode &e = info.value.seasons.value(1).first();
    QCOMPARE(e.title, QStringLiteral("Episode 1"));
    QCOMPARE(e.durationSecs, 3411);
    QCOMPARE(e.url, QStringLiteral("http://p.example:8080/series/u/p/1783562.mkv"));

    const auto acc = decodeAccountInfo(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_account.json")));
    QVERIFY(acc.ok());
    QCOMPARE(acc.value.status, QStringLiteral("Active"));
    QCOMPARE(acc.value.expires->toSecsSinceEpoch(), 1550619710);
    QCOMPARE(acc.value.maxConnections, 2);
    // A null exp_date leaves expires empty without failing the decode, and the other fields are
    // still read.
    const auto eternal = decodeAccountInfo(readSharedSample(QStringLiteral("xtream/tellytv_eternal_account_expdate-null.json")));
    QVERIFY(eternal.ok());
    QVERIFY(!eternal.value.expires);
    QCOMPARE(eternal.value.activeConnections, 1);
}

// Only three of the six entries are usable. A blank name after trimming, a missing stream_id and a
// bare number are each skipped without an error. stream_id and category_id are read from number or
// text, so ids 7 and 8 both land in category "3".
void TestXtreamDecoders::channelsRules()
{
    const QByteArray raw = R"([
        {"stream_id": "7", "name": "  Eins HD ", "tv_archive": 1, "tv_archive_duration": "7", "category_id": 3, "num": 2},
        {"stream_id": 8, "name": "Zwei", "tv_archive": "0", "category_id": "3", "num": 1},
        {"stream_id": 9, "name": "   "},
        {"name": "ohne id"},
        42,
        {"stream_id": 10, "name": "Drei", "category_id": "4"}
    ])";
    const auto d = decodeXtreamChannels(job(raw));
    QVERIFY(d.error.isEmpty());
    QCOMPARE(d.items.size(), 3);
    QCOMPARE(d.items[0].id, 8); // ordered by number inside category 3
    QCOMPARE(d.items[1].id, 7);
    QCOMPARE(d.items[1].name, QStringLiteral("Eins HD"));
    // tv_archive 1 turns the archive on, and the text "7" becomes 7 days. Id 8's text "0" leaves
    // the archive off.
    QVERIFY(d.items[1].hasArchive);
    QCOMPARE(d.items[1].archiveDays, 7);
    QCOMPARE(d.items[1].categoryId, QStringLiteral("3"));
    QVERIFY(!d.items[0].hasArchive);
    QCOMPARE(d.items[2].id, 10);
    // Non-JSON text and a JSON object instead of an array both give no channels. Only items is
    // checked here, not error.
    QVERIFY(decodeXtreamChannels(job("not json")).items.isEmpty());
    QVERIFY(decodeXtreamChannels(job(R"({"a":1})")).items.isEmpty());
}

void TestXtreamDecoders::hiddenCategoriesAndKeep()
{
    const QByteArray raw = R"([
        {"stream_id": 1, "name": "A", "category_id": "5"},
        {"stream_id": 2, "name": "B", "category_id": "5"},
        {"stream_id": 3, "name": "C", "category_id": 6},
        {"stream_id": 4, "name": "D"}
    ])";
    // Stream 1 drops because its category 5 is hidden, and stream 2 escapes that through keepIds.
    // Stream 3's numeric category 6 is not hidden, and stream 4 drops under "null".
    CatalogueParseJob j = job(raw);
    j.hiddenCategories = {QStringLiteral("5"), QStringLiteral("null")};
    j.keepIds = {2};
    const auto d = decodeXtreamChannels(j);
    QList<int> ids;
    for (const auto &c : d.items)
        ids << c.id;
    QCOMPARE(ids, (QList<int>{2, 3})); // favourite kept, missing category reads as "null"
    j.hiddenCategories.clear();
    QCOMPARE(decodeXtreamChannels(j).items.size(), 4);
    j.hiddenCategories = {QStringLiteral("6")};
    j.keepIds = {3};
    // Only stream 3 is in category 6, and keepIds holds 3, so all four movies remain.
    QCOMPARE(decodeXtreamMovies(j).items.size(), 4); // keepIds is the caller's choice
}

void TestXtreamDecoders::moviesRules()
{
    const QByteArray raw = R"J([
        {"stream_id": 1, "name": "Heat (1995)", "container_extension": " mkv ", "added": "1700000000", "rating": "7.5", "tmdb_id": "949", "is_adult": "1"},
        {"stream_id": 2, "name": "Heat (1995)", "year": "1996", "rating": 6, "tmdb": 5},
        {"stream_id": 3, "name": "Old (1850)", "container_extension": ""}
    ])J";
    const auto d = decodeXtreamMovies(job(raw));
    QVERIFY(d.error.isEmpty());
    QCOMPARE(d.items.size(), 3);
    // A trailing "(1995)" moves from the name into year, but stream 2's own year "1996" wins over
    // its title. Stream 3 keeps "(1850)" in its name and gets no year.
    QCOMPARE(d.items[0].name, QStringLiteral("Heat"));
    QCOMPARE(d.items[0].year, 1995);
    // The extension is trimmed before it enters the URL. An empty one falls back to mp4, as stream
    // 3 shows.
    QCOMPARE(d.items[0].url, QStringLiteral("http://p.example:8080/movie/u/p/1.mkv"));
    QCOMPARE(d.items[0].added->toSecsSinceEpoch(), 1700000000);
    QCOMPARE(d.items[0].rating, 7.5);
    // rating and tmdb_id parse from text, and is_adult "1" counts as true. Stream 2 takes tmdb
    // when tmdb_id is absent.
    QCOMPARE(d.items[0].tmdbId, 949);
    QVERIFY(d.items[0].adult);
    QCOMPARE(d.items[1].year, 1996);
    QCOMPARE(d.items[1].tmdbId, 5);
    QCOMPARE(d.items[2].name, QStringLiteral("Old (1850)"));
    QVERIFY(!d.items[2].year);
    QVERIFY(d.items[2].url.endsWith(QLatin1String("/3.mp4")));
}

// Each row holds a text field of another type. The decoder column picks channels (0), movies (1)
// or series (2).
void TestXtreamDecoders::textFieldOfOtherTypeFailsDecode_data()
{
    QTest::addColumn<int>("decoder");
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("channel name number") << 0 << QByteArray(R"([{"stream_id":1,"name":5}])");
    QTest::newRow("channel icon object") << 0 << QByteArray(R"([{"stream_id":1,"name":"a","stream_icon":{}}])");
    QTest::newRow("movie extension number") << 1 << QByteArray(R"([{"stream_id":1,"name":"a","container_extension":4}])");
    QTest::newRow("series plot list") << 2 << QByteArray(R"([{"series_id":1,"name":"a","plot":[]}])");
}

void TestXtreamDecoders::textFieldOfOtherTypeFailsDecode()
{
    QFETCH(int, decoder);
    QFETCH(QByteArray, raw);
    QString error;
    if (decoder == 0)
        error = decodeXtreamChannels(job(raw)).error;
    else if (decoder == 1)
        error = decodeXtreamMovies(job(raw)).error;
    else
        error = decodeXtreamSeries(job(raw)).error;
    // An unusable entry is only skipped, but a text field of another type makes the whole decode
    // report an error.
    QVERIFY(!error.isEmpty());
    // null is a missing value, not a wrong type
    QVERIFY(decodeXtreamMovies(job(R"([{"stream_id":1,"name":"a","stream_icon":null}])")).error.isEmpty());
}

// The first category reads its numeric id as "3", trims its name, parses the text count and takes
// is_adult 1 as true. The other two drop, one for an empty name and one for a missing id.
void TestXtreamDecoders::categories()
{
    const auto ok = decodeCategoryList(R"([{"category_id": 3, "category_name": " News ", "stream_count": "4", "is_adult": 1},
                                           {"category_id": "4", "category_name": ""}, {"category_name": "x"}])");
    QVERIFY(ok.ok());
    QCOMPARE(ok.value.size(), 1);
    QCOMPARE(ok.value[0].id, QStringLiteral("3"));
    QCOMPARE(ok.value[0].name, QStringLiteral("News"));
    QCOMPARE(ok.value[0].count, 4);
    QVERIFY(ok.value[0].adult);
    // An empty body and a JSON object decode to an empty list. Non-JSON text, a non-object element
    // and a name of another type are BadReply, so a bare number here fails where the channel
    // decoder skipped it.
    QVERIFY(decodeCategoryList("").ok());
    QVERIFY(decodeCategoryList(R"({"x":1})").value.isEmpty());
    QCOMPARE(decodeCategoryList("<html>").error.kind, ProviderError::Kind::BadReply);
    QCOMPARE(decodeCategoryList("[1]").error.kind, ProviderError::Kind::BadReply);
    QCOMPARE(decodeCategoryList(R"([{"category_id":1,"category_name":2}])").error.kind, ProviderError::Kind::BadReply);
}

// Season keys arrive as text. The key "x" is skipped and the empty season "3" leaves no key.
// Within season 2, episodes come back by episode_num, so id 20 (num "1") comes before id 21.
void TestXtreamDecoders::seriesInfoAndEpisodes()
{
    const QByteArray raw = R"({"episodes": {
        "2": [{"id": "21", "episode_num": 2, "title": "Show S02E02 - The Return"}, {"id": 20, "episode_num": "1", "title": "s02e01 - x"}],
        "1": [{"id": 10, "episode_num": 3, "title": "", "info": {"duration": "00:42:10", "releasedate": "2020-01-02"}}],
        "x": [{"id": 99}],
        "3": []
      }})";
    const auto r = decodeSeriesInfo(raw, conn());
    QVERIFY(r.ok());
    QCOMPARE(r.value.seasons.keys(), (QList<int>{1, 2}));
    QCOMPARE(r.value.seasons[2][0].id, 20);
    QCOMPARE(r.value.seasons[2][0].title, QStringLiteral("s02e01 - x"));
    // "Show S02E02 - The Return" is cut to the part after " - ", while "s02e01 - x" stays whole.
    // An empty title becomes "Episode" plus its episode_num.
    QCOMPARE(r.value.seasons[2][1].title, QStringLiteral("The Return"));
    QCOMPARE(r.value.seasons[1][0].title, QStringLiteral("Episode 3"));
    // The duration text 00:42:10 gives 42 × 60 + 10 = 2530 seconds.
    QCOMPARE(r.value.seasons[1][0].durationSecs, 2530);
    QCOMPARE(r.value.seasons[1][0].releaseDate->date(), QDate(2020, 1, 2));
    QVERIFY(!r.value.plot);

    const auto withInfo = decodeSeriesInfo(R"({"info": {"description": " Story ", "rating": "8.1", "episode_run_time": "45"}})", conn());
    QCOMPARE(withInfo.value.plot, QStringLiteral("Story"));
    QCOMPARE(withInfo.value.rating, 8.1);
    QCOMPARE(withInfo.value.episodeRunTime, 45);
    // A top-level array decodes without error. Broken JSON, a non-object episode and a title of
    // another type each fail.
    QVERIFY(decodeSeriesInfo("[]", conn()).ok());
    QVERIFY(!decodeSeriesInfo("{", conn()).ok());
    QVERIFY(!decodeSeriesInfo(R"({"episodes": {"1": [5]}})", conn()).ok());
    QVERIFY(!decodeSeriesInfo(R"({"episodes": {"1": [{"id": 1, "title": 3}]}})", conn()).ok());
}

// -1 stands for an absent value. exp_date and the counts may be numbers or text. A zero exp_date,
// active_cons "x", a reply without user_info and an empty body all decode without error to absent
// values.
void TestXtreamDecoders::accountInfo_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qint64>("expires"); // -1: none
    QTest::addColumn<bool>("trial");
    QTest::addColumn<int>("active"); // -1: none
    QTest::addColumn<int>("max");
    QTest::newRow("number") << QByteArray(R"({"user_info":{"exp_date":1800000000,"is_trial":1,"active_cons":"2","max_connections":1}})") << qint64(1800000000) << true << 2 << 1;
    QTest::newRow("text") << QByteArray(R"({"user_info":{"exp_date":"1800000000","is_trial":"0"}})") << qint64(1800000000) << false << -1 << -1;
    QTest::newRow("null") << QByteArray(R"({"user_info":{"exp_date":null}})") << qint64(-1) << false << -1 << -1;
    QTest::newRow("zero") << QByteArray(R"({"user_info":{"exp_date":0,"active_cons":"x"}})") << qint64(-1) << false << -1 << -1;
    QTest::newRow("no user_info") << QByteArray(R"({"error":"x"})") << qint64(-1) << false << -1 << -1;
    QTest::newRow("empty body") << QByteArray() << qint64(-1) << false << -1 << -1;
}

void TestXtreamDecoders::accountInfo()
{
    QFETCH(QByteArray, raw);
    QFETCH(qint64, expires);
    QFETCH(bool, trial);
    QFETCH(int, active);
    QFETCH(int, max);
    const auto r = decodeAccountInfo(raw);
    QVERIFY(r.ok());
    QCOMPARE(r.value.expires ? r.value.expires->toSecsSinceEpoch() : -1, expires);
    QCOMPARE(r.value.isTrial, trial);
    QCOMPARE(r.value.activeConnections.value_or(-1), active);
    QCOMPARE(r.value.maxConnections.value_or(-1), max);
    // Broken JSON fails, and so does a status that is a number rather than text.
    QVERIFY(!decodeAccountInfo("{bad").ok());
    QVERIFY(!decodeAccountInfo(R"({"user_info":{"status":1}})").ok());
}

QTEST_GUILESS_MAIN(TestXtreamDecoders)
#include "tst_xtreamdecoders.moc"
