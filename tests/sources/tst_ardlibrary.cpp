// The broadcaster's library: its page readers over pages shaped like the library's, and the
// source against a loopback server.
#include "core/log.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"

#include "sources/providers/ardlibrary.h"
#include "sources/providers/itemids.h"
#include "support/httpserver.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using Response = HttpServerFixture::Response;

namespace {

// QJsonDocument::object() returns an empty object when the text is not a JSON object, so a bad row
// hands the readers an empty object instead of failing here.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A start page as the library sends it: sections of teasers, with the odd entry of the wrong
// kind, teasers without a link or a title, and links repeated across sections. "@" stands for
// the server's address.
QByteArray startPage(const QString &base = QStringLiteral("https://lib.example"))
{
    QByteArray page = R"({"id":"home","widgets":[
      {"title":"Live","type":"gridlist","teasers":[
        {"type":"live","longTitle":"Kanal Eins im Livestream","links":{"target":{"href":"@/live/eins"}},
         "images":{"aspect16x9":{"src":"@/img/eins?w={width}&h={width}"}}},
        {"type":"live","shortTitle":" Kanal Zwei ","links":{"target":{"href":"@/live/zwei"}}},
        17, "teaser"]},
      {"title":" Filme ","teasers":[
        {"type":"ondemand","longTitle":"Der Film","synopsis":"Worum es geht","duration":5400,
         "links":{"target":{"href":"@/item/film"}},"images":{"aspect16x9":{"src":""},"aspect3x4":{"src":"@/img/film/{width}"}}},
        {"type":"poster","title":"Das Plakat","duration":"3600","links":{"target":{"href":"@/item/plakat"}}},
        {"type":"ondemand","longTitle":"Ohne Link"},
        {"type":"ondemand","longTitle":"  ","links":{"target":{"href":"@/item/leer"}}},
        {"type":"show","longTitle":"Die Serie","synopsis":"Folgen","links":{"target":{"href":"@/show/serie"}},
         "images":{"aspect1x1":{"src":"@/img/serie-{width}"}}},
        {"type":"live","longTitle":"Kanal Eins","links":{"target":{"href":"@/live/eins"}}}]},
      {"title":"","teasers":[
        {"type":"ondemand","longTitle":"Ohne Rubrik","links":{"target":{"href":"@/item/ohne"}}},
        {"type":"compilation","longTitle":"Sammlung","links":{"target":{"href":"@/show/sammlung"}}}]},
      {"title":"Noch einmal","teasers":[
        {"type":"ondemand","longTitle":"Der Film","links":{"target":{"href":"@/item/film"}}},
        {"type":"show","longTitle":"Die Serie","links":{"target":{"href":"@/show/serie"}}}]},
      "kein Abschnitt"]})";
    // Every '@' byte is replaced with base, so the default keeps the reader tests offline, while
    // sourceOnLoopback passes the server's base and each link leads back to the server.
    return page.replace('@', base.toUtf8());
}

QByteArray showPage(const QString &base = QStringLiteral("https://lib.example"))
{
    // Of these five teasers the show teaser and the linkless one drop out in ardEpisodes, and
    // Folge A appears in both sections, giving the three episodes expected further down.
    QByteArray page = R"({"widgets":[
      {"title":"Folgen","teasers":[
        {"type":"ondemand","longTitle":"Folge A","duration":1200,"links":{"target":{"href":"@/item/a"}}},
        {"type":"show","longTitle":"Andere Serie","links":{"target":{"href":"@/show/x"}}},
        {"type":"ondemand","longTitle":"Ohne Link"},
        {"type":"ondemand","longTitle":"Folge B","links":{"target":{"href":"@/item/b"}}}]},
      {"title":"Mehr","teasers":[
        {"type":"ondemand","longTitle":"Folge A","links":{"target":{"href":"@/item/a"}}}]}]})";
    return page.replace('@', base.toUtf8());
}

QByteArray itemPage(const QByteArray &media)
{
    // Wraps a media list at widgets[0].mediaCollection.embedded.streams[0].media, where the stream
    // reader looks.
    return R"({"widgets":[{"mediaCollection":{"embedded":{"streams":[{"media":)" + media + "}]}}}]}";
}

QString play(const QString &link)
{
    // The ard play address the source hands out for a link; expected urls are built with it.
    return encodePlayAddress(QStringLiteral("ard://"), link);
}

} // namespace

class TestArdLibrary : public QObject
{
    Q_OBJECT

private slots:
    // The caches are static and the log is shared, so both are emptied before each test function;
    // request counts and log filters then see only that function's traffic.
    void init()
    {
        ArdLibrarySource::clearCaches();
        LogBuffer::takeAll();
    }
    // The start page address is process-wide, so it is set back to the default once all tests have
    // run.
    void cleanupTestCase() { ArdLibrarySource::setStartPageAddress(QString::fromLatin1(ArdLibrarySource::kDefaultStartPage)); }

    // The rows show the fallbacks: longTitle, then shortTitle, then title; image forms 16x9, then
    // 3x4, then 1x1, an empty src being skipped; every {width} becomes 640.
    void teaserReaders_data()
    {
        QTest::addColumn<QByteArray>("teaser");
        QTest::addColumn<QString>("href");  // empty: none
        QTest::addColumn<QString>("image"); // empty: none
        QTest::addColumn<QString>("title");
        QTest::newRow("full") << QByteArray(R"({"longTitle":" Lang ","shortTitle":"Kurz","links":{"target":{"href":"h"}},
                                   "images":{"aspect16x9":{"src":"i/{width}x{width}"},"aspect1x1":{"src":"q"}}})")
                              << "h" << "i/640x640" << "Lang";
        QTest::newRow("empty 16x9 falls back to 3x4") << QByteArray(R"({"title":"T","images":{"aspect16x9":{"src":""},"aspect3x4":{"src":"p"}}})")
                                                       << "" << "p" << "T";
        QTest::newRow("only 1x1") << QByteArray(R"({"shortTitle":"S","title":"T","images":{"aspect1x1":{"src":"q"}}})")
                                  << "" << "q" << "S";
        QTest::newRow("no image forms") << QByteArray(R"({"images":{"square":{"src":"x"}},"links":{"target":{"href":""}}})")
                                        << "" << "" << "";
        // Values of the wrong JSON kind count as missing: a numeric longTitle falls through to
        // title, and a numeric href or an images list gives nothing.
        QTest::newRow("wrong kinds") << QByteArray(R"({"longTitle":7,"title":"T","links":{"target":{"href":5}},"images":[1]})")
                                     << "" << "" << "T";
        QTest::newRow("links without target") << QByteArray(R"({"links":{"self":{"href":"h"}}})") << "" << "" << "";
    }
    void teaserReaders()
    {
        QFETCH(QByteArray, teaser);
        QFETCH(QString, href);
        QFETCH(QString, image);
        QFETCH(QString, title);
        const QJsonObject t = object(teaser);
        // value_or(QString()) folds nullopt and an empty string together, so an empty expectation
        // covers both.
        QCOMPARE(ardTargetHref(t).value_or(QString()), href);
        QCOMPARE(ardImageUrl(t).value_or(QString()), image);
        QCOMPARE(ardTeaserTitle(t), title);
    }

    void startPageRecords()
    {
        const QJsonObject page = object(startPage());
        QCOMPARE(ardWidgets(page).size(), 4); // the text entry is no section
        // The number 17 and the string "teaser" are not objects, so two of the four entries
        // remain.
        QCOMPARE(ardTeasers(ardWidgets(page).first()).size(), 2);

        const QList<Category> vod = ardCategories(page, QStringLiteral("vod"));
        QCOMPARE(vod.size(), 2); // the untitled section gives none; posters are not counted
        QCOMPARE(vod[0].id, QStringLiteral("Filme"));
        // Filme counts its three ondemand teasers, the linkless one and the blank-titled one
        // included, but not the poster or the show and live teasers.
        QCOMPARE(vod[0].count, std::optional<int>(3));
        QCOMPARE(vod[1].id, QStringLiteral("Noch einmal"));
        // Series sections count show teasers: Filme has one, and the untitled section's
        // compilation still yields no category.
        const QList<Category> series = ardCategories(page, QStringLiteral("series"));
        QCOMPARE(series.size(), 2);
        QCOMPARE(series[0].name, QStringLiteral("Filme"));
        QCOMPARE(series[0].count, std::optional<int>(1));
        // Live gives the same single category for the full page and for an empty object, so it
        // does not depend on the page.
        for (const QJsonObject &p : {page, QJsonObject()}) {
            const QList<Category> live = ardCategories(p, QStringLiteral("live"));
            QCOMPARE(live.size(), 1);
            QCOMPARE(live[0].id, QStringLiteral("Live"));
            QCOMPARE(live[0].count, std::nullopt);
        }

        const QList<Channel> channels = ardLiveChannels(page);
        QCOMPARE(channels.size(), 2); // the second "eins" is taken once
        // The expected name is "Kanal Eins", not the first teaser's longTitle, while logo and
        // category come from the first teaser.
        QCOMPARE(channels[0].name, QStringLiteral("Kanal Eins"));
        // Ids hash a kind prefix with the href; ard-live, ard-vod, ard-show and ard-ep keep one
        // link apart across kinds.
        QCOMPARE(channels[0].id, stableItemId(QStringLiteral("ard-live:https://lib.example/live/eins")));
        QCOMPARE(channels[0].url, play(QStringLiteral("https://lib.example/live/eins")));
        QCOMPARE(channels[0].logo, std::optional<QString>("https://lib.example/img/eins?w=640&h=640"));
        QCOMPARE(channels[0].categoryId, std::optional<QString>("Live"));
        QCOMPARE(channels[1].name, QStringLiteral("Kanal Zwei"));
        QCOMPARE(channels[1].logo, std::nullopt);

        // Der Film, the poster Das Plakat and Ohne Rubrik remain; the repeat of Der Film and the
        // teasers without link or title are dropped.
        const QList<Movie> movies = ardMovies(page);
        QCOMPARE(movies.size(), 3);
        QCOMPARE(movies[0].name, QStringLiteral("Der Film"));
        QCOMPARE(movies[0].categoryId, std::optional<QString>("Filme")); // the first section's
        QCOMPARE(movies[0].durationSecs, std::optional<int>(5400));
        QCOMPARE(movies[0].plot, std::optional<QString>("Worum es geht"));
        // The 16x9 src is empty, so the 3x4 form is used.
        QCOMPARE(movies[0].poster, std::optional<QString>("https://lib.example/img/film/640"));
        QCOMPARE(movies[0].id, stableItemId(QStringLiteral("ard-vod:https://lib.example/item/film")));
        QCOMPARE(movies[1].name, QStringLiteral("Das Plakat"));
        // A duration sent as the string "3600" is read as a number too.
        QCOMPARE(movies[1].durationSecs, std::optional<int>(3600));
        QCOMPARE(movies[2].name, QStringLiteral("Ohne Rubrik"));
        // A teaser in an untitled section gets the category ARD.
        QCOMPARE(movies[2].categoryId, std::optional<QString>("ARD"));

        QHash<int, QString> links;
        // ardSeries also fills links with each show's href under the show's id.
        const QList<Series> shows = ardSeries(page, &links);
        QCOMPARE(shows.size(), 2);
        QCOMPARE(shows[0].name, QStringLiteral("Die Serie"));
        QCOMPARE(shows[0].cover, std::optional<QString>("https://lib.example/img/serie-640"));
        QCOMPARE(shows[0].plot, std::optional<QString>("Folgen"));
        QCOMPARE(shows[1].categoryId, std::optional<QString>("ARD"));
        QCOMPARE(links.value(shows[1].id), QStringLiteral("https://lib.example/show/sammlung"));
        QCOMPARE(shows[0].id, stableItemId(QStringLiteral("ard-show:https://lib.example/show/serie")));

        const QList<Episode> episodes = ardEpisodes(object(showPage()));
        QCOMPARE(episodes.size(), 3); // no de-duplication on a show's page
        QCOMPARE(episodes[0].title, QStringLiteral("Folge A"));
        QCOMPARE(episodes[0].season, 1);
        QCOMPARE(episodes[0].durationSecs, std::optional<int>(1200));
        QCOMPARE(episodes[1].title, QStringLiteral("Folge B"));
        // Numbers count the kept episodes in order: Folge B is the fourth teaser but gets 2.
        QCOMPARE(episodes[1].number, 2);
        QCOMPARE(episodes[2].number, 3);
        // The repeated Folge A gets its id from the same href as the first one.
        QCOMPARE(episodes[2].id, stableItemId(QStringLiteral("ard-ep:https://lib.example/item/a")));
        QCOMPARE(episodes[2].url, play(QStringLiteral("https://lib.example/item/a")));
    }

    void itemPageStream_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("stream"); // empty: none
        // Sizes are read from the WxH part of a file's url: 1280x720 beats 960x540, and a file
        // beats an HLS playlist.
        QTest::newRow("largest file beats the playlist")
            << itemPage(R"([{"url":"v/960x540.mp4","mimeType":"video/mp4"},{"url":"v/1280x720.mp4","mimeType":"video/mp4"},
                            {"url":"v/master.m3u8","mimeType":"application/vnd.apple.mpegurl"}])")
            << "v/1280x720.mp4";
        QTest::newRow("only a playlist") << itemPage(R"([{"url":"a.m3u8","mimeType":"application/x-mpegurl"},{"url":"b.m3u8","mimeType":"application/x-mpegURL; mpegurl"}])")
                                         << "a.m3u8";
        // A file url without WxH still ranks above a playlist.
        QTest::newRow("a file without size beats no file")
            << itemPage(R"([{"url":"p.m3u8","mimeType":"application/vnd.apple.mpegurl"},{"url":"v/film.mp4"}])") << "v/film.mp4";
        // Empty and non-string urls are skipped; of two equal sizes the first listed wins.
        QTest::newRow("first of equal ranks, empty urls skipped")
            << itemPage(R"([{"url":"","mimeType":"video/mp4"},{"url":"x/640x360.mp4"},{"url":"y/640x360.mp4"},{"url":7}])")
            << "x/640x360.mp4";
        // The media lists of all stream entries are compared together.
        QTest::newRow("streams across entries")
            << QByteArray(R"({"widgets":[{"mediaCollection":{"embedded":{"streams":[{"media":[{"url":"s/480x270.mp4"}]},
                                 {"media":[{"url":"s/1920x1080.mp4"}]}]}}}]})")
            << "s/1920x1080.mp4";
        QTest::newRow("no widgets") << QByteArray(R"({"widgets":[]})") << "";
        QTest::newRow("streams not a list")
            << QByteArray(R"({"widgets":[{"mediaCollection":{"embedded":{"streams":{"media":[]}}}}]})") << "";
        // Only the first widget is read, so media in a later widget are not found.
        QTest::newRow("only the second widget has media")
            << QByteArray(R"({"widgets":[{},{"mediaCollection":{"embedded":{"streams":[{"media":[{"url":"a.mp4"}]}]}}}]})") << "";
    }
    void itemPageStream()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, stream);
        QCOMPARE(ardStreamOfItemPage(object(page)).value_or(QString()), stream);
    }

    void sourceOnLoopback()
    {
        HttpServerFixture server;
        QVERIFY(server.start());
        const QString base = server.baseUrl().toString();
        server.addRoute("GET", QStringLiteral("/home"), Response::json(startPage(base)));
        server.addRoute("GET", QStringLiteral("/show/serie"), Response::json(showPage(base)));
        // An http file, a larger https file and a playlist; the larger https file is expected
        // back.
        server.addRoute("GET", QStringLiteral("/item/film"),
                        Response::json(itemPage("[{\"url\":\"http://cdn.example/960x540.mp4\"},{\"url\":\"https://cdn.example/1280x720.mp4\"},"
                                                "{\"url\":\"https://cdn.example/m.m3u8\",\"mimeType\":\"application/vnd.apple.mpegurl\"}]")));
        // This item offers only a file: address, used below to check refusal.
        server.addRoute("GET", QStringLiteral("/item/plakat"),
                        Response::json(itemPage("[{\"url\":\"file:///etc/passwd\"}]")));
        ArdLibrarySource::setStartPageAddress(server.url(QStringLiteral("/home")).toString());
        TestClock clock;
        // TestClock drives cache expiry, so time moves only through clock.advance.
        auto source = ArdLibrarySource::create(&clock);

        const auto cats = awaitFuture(source->categories(QStringLiteral("vod")));
        QVERIFY(cats.ok());
        QCOMPARE(cats.value.size(), 2);
        QCOMPARE(server.lastRequest().header("User-Agent"), QByteArray(ArdLibrarySource::kUserAgent));
        // A second source made here is served from the same cached page, so the cache outlives one
        // instance.
        QCOMPARE(awaitFuture(ArdLibrarySource::create(&clock)->movies()).value.size(), 3);
        QCOMPARE(server.requestCount(QStringLiteral("/home")), 1); // the page is shared

        // The start page holds for thirty minutes.
        clock.advance(ArdLibrarySource::kPageCacheMs - 1);
        QCOMPARE(awaitFuture(source->liveChannels()).value.size(), 2);
        QCOMPARE(server.requestCount(QStringLiteral("/home")), 1);
        // The page expires exactly at kPageCacheMs: one millisecond earlier it came from cache,
        // now it is fetched again.
        clock.advance(1);
        QCOMPARE(awaitFuture(source->series()).value.size(), 2);
        QCOMPARE(server.requestCount(QStringLiteral("/home")), 2);

        // A show's episodes come from its page and are kept until the caches are cleared.
        const int showId = stableItemId(QStringLiteral("ard-show:") + base + QStringLiteral("/show/serie"));
        const auto eps = awaitFuture(source->episodes(showId));
        QVERIFY(eps.ok());
        QCOMPARE(eps.value.size(), 3);
        // The second call for the same show is served from cache.
        QCOMPARE(awaitFuture(source->episodes(showId)).value.size(), 3);
        QCOMPARE(server.requestCount(QStringLiteral("/show/serie")), 1);
        QVERIFY(awaitFuture(source->episodes(12345)).value.isEmpty()); // no such show
        // clearCaches drops the episode cache too, so the next call fetches the show page again.
        ArdLibrarySource::clearCaches();
        QCOMPARE(awaitFuture(source->episodes(showId)).value.size(), 3);
        QCOMPARE(server.requestCount(QStringLiteral("/show/serie")), 2);

        // Resolving reads the item's page with the library's query, uncached.
        const QString film = play(base + QStringLiteral("/item/film"));
        QCOMPARE(awaitFuture(source->resolveStream(film)), QStringLiteral("https://cdn.example/1280x720.mp4"));
        // resolveStream appends the library's query to the item path.
        QCOMPARE(server.lastRequest().target, QByteArray("/item/film?embedded=false&mcV6=true"));
        // Resolving again fetches again: two requests for two calls.
        QCOMPARE(awaitFuture(source->resolveStream(film)), QStringLiteral("https://cdn.example/1280x720.mp4"));
        QCOMPARE(server.requestCount(QStringLiteral("/item/film")), 2);

        // A media address that is no web address is refused; the player gets the ard address back.
        LogBuffer::takeAll();
        const QString poster = play(base + QStringLiteral("/item/plakat"));
        // The refused media address yields the play address unchanged, and the refusal is logged
        // once.
        QCOMPARE(awaitFuture(source->resolveStream(poster)), poster);
        QCOMPARE(logTexts().filter(QStringLiteral("ohne Netzschema abgelehnt")).size(), 1);
    }

    void sourceFailures()
    {
        HttpServerFixture server;
        QVERIFY(server.start());
        server.addRoute("GET", QStringLiteral("/broken"), Response(500, "oops"));
        server.addRoute("GET", QStringLiteral("/garbage"), Response(200, "<html>\x01\x02 not json", "text/html"));
        server.addRoute("GET", QStringLiteral("/item/broken"), Response(500, "oops"));
        TestClock clock;
        auto source = ArdLibrarySource::create(&clock);

        ArdLibrarySource::setStartPageAddress(server.url(QStringLiteral("/broken")).toString());
        const auto failed = awaitFuture(source->movies());
        QVERIFY(!failed.ok());
        // The server's status is passed on in the error.
        QCOMPARE(failed.error.status, 500);
        QVERIFY(!awaitFuture(source->categories(QStringLiteral("vod"))).ok());
        QCOMPARE(server.requestCount(QStringLiteral("/broken")), 2); // a failure is not kept
        QVERIFY(!logTexts().filter(QStringLiteral("ARD Seite laden fehlgeschlagen")).isEmpty());
        // Section "live" needs no page.
        QCOMPARE(awaitFuture(source->categories(QStringLiteral("live"))).value.size(), 1);

        // A page that is no JSON object reads as an empty page, which is not cached.
        ArdLibrarySource::setStartPageAddress(server.url(QStringLiteral("/garbage")).toString());
        // Both calls succeed with an empty list and each fetches the page again; with liveChannels
        // below that makes three requests.
        for (int i = 0; i < 2; ++i) {
            const auto empty = awaitFuture(source->categories(QStringLiteral("series")));
            QVERIFY(empty.ok());
            QVERIFY(empty.value.isEmpty());
        }
        QVERIFY(awaitFuture(source->liveChannels()).value.isEmpty());
        QCOMPARE(server.requestCount(QStringLiteral("/garbage")), 3);

        // Only web addresses are fetched.
        ArdLibrarySource::setStartPageAddress(QStringLiteral("file:///etc/passwd"));
        const auto local = awaitFuture(source->movies());
        // A non-web start page is never requested: the call succeeds with an empty list and is
        // logged once.
        QVERIFY(local.ok());
        QVERIFY(local.value.isEmpty());
        QCOMPARE(logTexts().filter(QStringLiteral("ARD Seite ohne Webadresse")).size(), 1);
        const QString fileItem = play(QStringLiteral("file:///etc/passwd"));
        // A play address whose link is no web address comes back unchanged.
        QCOMPARE(awaitFuture(source->resolveStream(fileItem)), fileItem);

        // Addresses that cannot be resolved come back unchanged.
        const QString broken = play(server.url(QStringLiteral("/item/broken")).toString());
        QCOMPARE(awaitFuture(source->resolveStream(broken)), broken);
        // The failing item page is asked once, and the address comes back unchanged.
        QCOMPARE(server.requestCount(QStringLiteral("/item/broken")), 1);
        // A plain https address is no ard address and a payload that does not decode is refused;
        // neither makes a request.
        for (const QString &address : {QStringLiteral("https://cdn.example/a.mp4"), QStringLiteral("ard://%%%not-base64")})
            QCOMPARE(awaitFuture(source->resolveStream(address)), address);
        // Six in all: two to /broken, three to /garbage and one to /item/broken; the file
        // addresses and the last two addresses made none.
        QCOMPARE(server.requestCount(), 6);
    }
};

QTEST_GUILESS_MAIN(TestArdLibrary)
#include "tst_ardlibrary.moc"
