// The portal client against a fake portal on loopback that checks the set-top-box headers,
// the MAC cookie next to the session cookie it sets, and the Bearer token, and turns the
// first catalogue request away with 401.
#include "support/awaitfuture.h"
#include "support/logtexts.h"

#include "sources/providers/itemids.h"
#include "sources/providers/othersources.h"
#include "sources/providers/stalkerclient.h"
#include "support/httpserver.h"
#include "support/tempdatadir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>

using Response = HttpServerFixture::Response;
using Request = HttpServerFixture::Request;

namespace {

QByteArray js(const QJsonValue &v) { return QJsonDocument(QJsonObject{{"js", v}}).toJson(QJsonDocument::Compact); }

constexpr const char *kMac = "00:1A:79:AB:CD:EF";
constexpr const char *kToken = "78236487Y2WEUHE7Y278YDUHEDI"; // the token of the shared handshake reply

// Stands in for the portal: each request goes to answer, which only counts header faults in
// badHeaders and never rejects for them, so a wrong header shows up as a nonzero count and not as
// a failed load. The counters are atomics that the test reads and sets while the fixture's handler
// changes them.
struct FakePortal
{
    HttpServerFixture server;
    // answer calls fetch_sub on each catalogue request that passed the token check and refuses
    // while the old value is above zero. With 1, only the first such request gets 401. With 2, the
    // first two do. With 0, none do, because fetch_sub returns 0, which is not above zero, and the
    // count then goes negative.
    std::atomic<int> refuseNext{1};  // catalogue requests to turn away with 401
    // Counts requests whose cookie, agent headers, referer or JsHttpRequest item differ from what
    // answer expects. Every test expects 0 here at the end.
    std::atomic<int> badHeaders{0};
    // Set on the first handshake. From then on the expected Cookie header also carries the session
    // id, so a client that drops either cookie is counted in badHeaders.
    std::atomic<bool> sessionSet{false};
    // Compared with the requested page number, which starts at 1, so 0 never matches. answer sets
    // it back to 0 after the 500, so a second load gets the full list.
    std::atomic<int> failPage{0};    // a page of the video list that answers 500, once
    // With 14 items per page this gives three pages: items 0–13, 14–27 and 28–29.
    int totalMovies = 30;
    QByteArray handshake = readSharedSample(QStringLiteral("stalker/stalkervod_stb_handshake.json"));
    QByteArray profile = readSharedSample(QStringLiteral("stalker/stalkervod_stb_get_profile.json"));
    QByteArray genres = readSharedSample(QStringLiteral("stalker/stalkervod_itv_get_genres.json"));
    QByteArray channelPage = readSharedSample(QStringLiteral("stalker/stalkervod_itv_get_ordered_list.json"));
    QByteArray link = readSharedSample(QStringLiteral("stalker/stalkervod_itv_create_link.json"));

    // The portal root that portal.php sits under. Tests hand the client this address with or
    // without a trailing /c/ and expect it to arrive back here.
    QString base() const { return server.baseUrl().toString() + QStringLiteral("/stalker_portal"); }

    // The order of the checks matters. The handshake is answered before the token check because it
    // is what hands out the token. get_profile is answered before refuseNext is counted, so only
    // catalogue requests can be refused with 401.
    Response answer(const Request &r)
    {
        // Once the portal has set its session cookie, it comes back with the MAC cookie.
        QString expectedCookie = QStringLiteral("mac=%1; stb_lang=de; timezone=Europe/Berlin").arg(QLatin1String(kMac));
        if (sessionSet)
            expectedCookie += QStringLiteral("; PHPSESSID=s3ss10n");
        if (r.header("Cookie") != expectedCookie.toUtf8() || !r.header("User-Agent").contains("MAG200 stbapp")
            || r.header("X-User-Agent") != "Model: MAG250; Link: WiFi"
            || r.header("Referer") != (base() + QStringLiteral("/c/")).toUtf8()
            || r.query.queryItemValue(QStringLiteral("JsHttpRequest")) != QLatin1String("1-xml"))
            ++badHeaders;
        const QString type = r.query.queryItemValue(QStringLiteral("type"));
        const QString action = r.query.queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("handshake")) {
            sessionSet = true;
            return Response::json(handshake).withHeader("Set-Cookie", "PHPSESSID=s3ss10n; path=/; HttpOnly");
        }
        // A request without the Bearer token gets 401 "no token". That refusal happens before
        // refuseNext, so it does not use up a planned refusal.
        if (r.header("Authorization") != QByteArray("Bearer ") + kToken)
            return Response(401, "no token");
        if (action == QLatin1String("get_profile"))
            return Response::json(profile);
        // fetch_sub returns the value from before the decrement, so a count of 1 refuses exactly
        // one request.
        if (refuseNext.fetch_sub(1) > 0)
            return Response(401, "expired");
        if (action == QLatin1String("get_genres"))
            return Response::json(genres);
        // Three entries to filter. The "*" entry with id "*" is dropped. " 7" is kept with its id
        // as sent and its name " Drama " trimmed to "Drama". Id 8 with an empty title is dropped,
        // which leaves one vod category.
        if (action == QLatin1String("get_categories"))
            return Response::json(js(QJsonArray{QJsonObject{{"id", "*"}, {"title", "All"}},
                                                QJsonObject{{"id", " 7"}, {"name", " Drama "}},
                                                QJsonObject{{"id", 8}, {"title", ""}}}));
        // The shared sample page gets three more channels. Zwei has number "3" as a string. Eins
        // has number 1 as an int and the non-numeric id "x", so its id comes from stableItemId of
        // its command, and its absolute logo URL is kept as it is. The last channel has a blank
        // command, and the test expects it to be left out.
        if (action == QLatin1String("get_all_channels")) {
            QJsonObject page = QJsonDocument::fromJson(channelPage).object().value("js").toObject();
            QJsonArray data = page.value("data").toArray();
            data.append(QJsonObject{{"name", "Zwei"}, {"cmd", "ffmpeg http://localhost/ch/2"}, {"number", "3"},
                                    {"tv_genre_id", "1"}, {"logo", "zwei.png"}});
            data.append(QJsonObject{{"name", "Eins"}, {"cmd", "ffmpeg http://localhost/ch/1"}, {"number", 1},
                                    {"id", "x"}, {"tv_genre_id", "1"}, {"logo", "https://cdn/eins.png"}});
            data.append(QJsonObject{{"name", "ohne Befehl"}, {"cmd", " "}});
            page.insert("data", data);
            return Response::json(js(page));
        }
        if (action == QLatin1String("get_ordered_list") && type == QLatin1String("vod")) {
            // A missing or non-numeric p gives toInt() 0.
            const int p = r.query.queryItemValue(QStringLiteral("p")).toInt();
            if (failPage == p) {
                failPage = 0;
                return Response(500, "kaputt");
            }
            QJsonArray data;
            // Example: p = 3 gives i from 28 up to qMin(42, 30), so items 28 and 29.
            for (int i = (p - 1) * 14; i < qMin(p * 14, totalMovies); ++i) {
                // Item 0 has a plot of a single space; the test expects such a plot to come out as
                // no plot at all.
                QJsonObject m{{"name", QStringLiteral("Film %1").arg(i)}, {"cmd", QStringLiteral("/media/file_%1.mpg").arg(i)},
                              {"year", "2001"}, {"description", i == 0 ? " " : "Plot"}, {"category_id", "7"}};
                // Only even items carry an id. Item 0 gets 1000, and odd items fall back to
                // stableItemId of their command.
                if (i % 2 == 0)
                    m.insert("id", QString::number(1000 + i));
                if (i == 1)
                    m.insert("pic", "poster.jpg");
                if (i == 2) // a command that names no media folder: still a movie
                    m.insert("cmd", "eyJ0eXBlIjoibW92aWUiLCJpZCI6Mn0=");
                if (i == 4) // a picture path from the portal's root
                    m.insert("screenshot_uri", "/stalker_portal/screenshots/4.jpg");
                if (i == 5) { // a series filed under the videos: its episodes are listed
                    m.insert("name", "Serie im Videoteil");
                    m.insert("cmd", "/media/serie_v.mpg");
                    m.insert("series", QJsonArray{1, 2});
                }
                data.append(m);
            }
            // total_items is sent as the string "30" next to max_page_items 14. The client must
            // work out three pages from these, and the test counts three page requests.
            return Response::json(js(QJsonObject{{"total_items", QString::number(totalMovies)}, {"max_page_items", 14}, {"data", data}}));
        }
        if (action == QLatin1String("get_ordered_list") && type == QLatin1String("series")) {
            // Serie A has no id, so it gets stableItemId of its name, and its three episodes come
            // from its series array. Serie B carries id "55".
            const QJsonArray data{QJsonObject{{"name", "Serie A"}, {"cmd", "/media/serie_a.mpg"}, {"series", QJsonArray{1, 2, 3}},
                                              {"screenshot_uri", "http://img/a.jpg"}},
                                  QJsonObject{{"name", "Serie B"}, {"id", "55"}}};
            return Response::json(js(QJsonObject{{"data", data}})); // no total_items: one page
        }
        if (action == QLatin1String("create_link")) {
            // The client sends the command with its spaces percent-encoded, so it is fully decoded
            // before the substring checks.
            const QString cmd = r.query.queryItemValue(QStringLiteral("cmd"), QUrl::FullyDecoded);
            if (cmd.contains(QLatin1String("ch/2")))
                return Response::json(js(QJsonObject{{"cmd", "ffmpeg  http://edge/live/2.m3u8?t=1"}}));
            if (cmd.contains(QLatin1String("serie_a")))
                return Response::json(js(QJsonObject{{"cmd", "file:///etc/passwd"}}));
            if (cmd.contains(QLatin1String("empty")))
                return Response::json(js(QJsonObject{{"cmd", ""}}));
            // Any other command gets the shared sample link.
            return Response::json(link);
        }
        return Response(404);
    }

    bool start()
    {
        // Every request goes to answer. The fallback is set before start so no request can arrive
        // without it.
        server.setFallback([this](const Request &r) { return answer(r); });
        return server.start();
    }

    // Picks the recorded portal.php requests with one action value, in the order they arrived.
    // Tests count them to see retries and cache hits, and read the last one's query.
    QList<Request> portalRequests(const QString &action) const
    {
        QList<Request> out;
        for (const Request &r : server.requests())
            if (r.path == QLatin1String("/stalker_portal/portal.php") && r.query.queryItemValue(QStringLiteral("action")) == action)
                out.append(r);
        return out;
    }
};

// The user field carries the MAC in lower case with a trailing space. derivesPortalBase expects
// mac() to return kMac as written, so the client upper-cases and trims it.
SourceConnection portalLine(const QString &server)
{
    SourceConnection c;
    c.kind = SourceKind::stalker;
    c.server = server;
    c.user = QString::fromLatin1(kMac).toLower() + QStringLiteral(" ");
    return c;
}

} // namespace

class TestStalker : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Empties all provider caches so that a catalogue cached by one test cannot answer another
        // test's requests.
        registerOtherSourceCaches();
        clearProviderCaches();
        logTexts();
    }

    void derivesPortalBase_data()
    {
        // Each row is a different spelling of one portal: a plain root, /c, /c/ with surrounding
        // spaces, and /c with extra slashes. All must reduce to the same base.
        QTest::addColumn<QString>("server");
        QTest::newRow("plain") << "http://p.tv:8080/stalker_portal";
        QTest::newRow("/c") << "http://p.tv:8080/stalker_portal/c";
        QTest::newRow("/c/") << " http://p.tv:8080/stalker_portal/c/ ";
        QTest::newRow("/c//") << "http://p.tv:8080/stalker_portal/c///";
    }

    void derivesPortalBase()
    {
        QFETCH(QString, server);
        auto client = PortalSource::create(portalLine(server));
        QCOMPARE(client->portalBase(), QStringLiteral("http://p.tv:8080/stalker_portal"));
        QCOMPARE(client->mac(), QString::fromLatin1(kMac));
        // The key is the base, a "|", then the MAC, so tokens and cached catalogues are kept apart
        // by portal and by MAC.
        QCOMPARE(client->tokenKey(), QStringLiteral("http://p.tv:8080/stalker_portal|") + QLatin1String(kMac));
        // A relative logo is trimmed and placed under /misc/logos/320/. An absolute URL passes
        // through unchanged. An empty value gives nullopt.
        QCOMPARE(stalkerLogoUrl(client->portalBase(), QStringLiteral(" a.png ")),
                 std::optional<QString>(QStringLiteral("http://p.tv:8080/stalker_portal/misc/logos/320/a.png")));
        QCOMPARE(stalkerLogoUrl(client->portalBase(), QStringLiteral("https://x/a.png")), std::optional<QString>(QStringLiteral("https://x/a.png")));
        // A path from the root is on the portal's host, not under the logo folder.
        QCOMPARE(stalkerLogoUrl(client->portalBase(), QStringLiteral("/stalker_portal/screenshots/7.jpg")),
                 std::optional<QString>(QStringLiteral("http://p.tv:8080/stalker_portal/screenshots/7.jpg")));
        QCOMPARE(stalkerLogoUrl(client->portalBase(), QString()), std::nullopt);
    }

    void catalogueThroughTheFakePortal()
    {
        FakePortal portal;
        QVERIFY(portal.start());
        // The line has the /c/ suffix, but the client must still call the root's portal.php, since
        // portalRequests only matches that path.
        auto client = PortalSource::create(portalLine(portal.base() + QStringLiteral("/c/")));

        // The first catalogue request is turned away with 401: one new handshake, then the list.
        const auto genres = awaitFuture(client->categories(QStringLiteral("live")));
        QVERIFY(genres.ok());
        QCOMPARE(genres.value.size(), 2); // the "*" entry is dropped
        QCOMPARE(genres.value[0].id, QStringLiteral("1"));
        QCOMPARE(genres.value[0].name, QStringLiteral("english"));
        // Two of each: handshake, profile and the refused get_genres, then a fresh handshake,
        // profile and get_genres that succeeds. That is exactly one retry.
        QCOMPARE(portal.portalRequests(QStringLiteral("handshake")).size(), 2);
        QCOMPARE(portal.portalRequests(QStringLiteral("get_profile")).size(), 2);
        QCOMPARE(portal.portalRequests(QStringLiteral("get_genres")).size(), 2);
        QCOMPARE(portal.portalRequests(QStringLiteral("handshake")).first().query.queryItemValue(QStringLiteral("type")), QStringLiteral("stb"));

        // refuseNext is spent by now, so this and all later requests go through with the existing
        // token.
        const auto vodCats = awaitFuture(client->categories(QStringLiteral("vod")));
        QCOMPARE(vodCats.value.size(), 1);
        QCOMPARE(vodCats.value[0].id, QStringLiteral(" 7")); // ids are taken as sent
        QCOMPARE(vodCats.value[0].name, QStringLiteral("Drama"));
        QCOMPARE(portal.portalRequests(QStringLiteral("get_categories")).first().query.queryItemValue(QStringLiteral("type")), QStringLiteral("vod"));

        const auto channels = awaitFuture(client->liveChannels());
        QStringList names;
        for (const Channel &c : channels.value)
            names << c.name;
        // Category 1 ordered by number: Eins (1), Zwei (3), USA NETWORK (105).
        QCOMPARE(names, (QStringList{QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("USA NETWORK")}));
        // Eins has the non-numeric id "x", so its id is derived from its command.
        QCOMPARE(channels.value[0].id, stableItemId(QStringLiteral("ffmpeg http://localhost/ch/1")));
        QCOMPARE(channels.value[2].id, 153);
        QCOMPARE(channels.value[1].logo, std::optional<QString>(portal.base() + QStringLiteral("/misc/logos/320/zwei.png")));
        QCOMPARE(channels.value[0].logo, std::optional<QString>(QStringLiteral("https://cdn/eins.png")));
        // decodePlayAddress recovers the portal command stored in the channel's play URL.
        // resolveStream later sends that command to create_link.
        QCOMPARE(decodePlayAddress(QStringLiteral("stalker://"), channels.value[2].url), std::optional<QString>(QStringLiteral("ffrt http://localhost/ch/353")));

        const auto movies = awaitFuture(client->movies());
        // The 30 items include the series filed among the videos, so 29 movies remain.
        QCOMPARE(movies.value.size(), 29); // the item that lists episodes is a series
        QCOMPARE(portal.portalRequests(QStringLiteral("get_ordered_list")).size(), 3); // pages 1, 2, 3
        QCOMPARE(movies.value[0].id, 1000);
        QCOMPARE(movies.value[1].id, stableItemId(QStringLiteral("/media/file_1.mpg")));
        QCOMPARE(movies.value[0].plot, std::nullopt);
        QCOMPARE(movies.value[1].poster, std::optional<QString>(portal.base() + QStringLiteral("/misc/logos/320/poster.jpg")));
        QCOMPARE(movies.value[1].year, std::optional<int>(2001));
        QCOMPARE(movies.value[4].poster,
                 std::optional<QString>(portal.server.baseUrl().toString() + QStringLiteral("/stalker_portal/screenshots/4.jpg")));
        // Item 2's command names no media folder, yet it is built as a movie play URL, which
        // resolveStream later asks for with type vod.
        QCOMPARE(movies.value[2].url, stalkerMoviePlayUrl(QStringLiteral("eyJ0eXBlIjoibW92aWUiLCJpZCI6Mn0=")));
        for (const Movie &m : movies.value)
            QVERIFY(m.name != QLatin1String("Serie im Videoteil"));

        const auto series = awaitFuture(client->series());
        // Two series come from the series list. The series filed among the videos comes last.
        QCOMPARE(series.value.size(), 3);
        QCOMPARE(series.value[0].id, stableItemId(QStringLiteral("Serie A")));
        QCOMPARE(series.value[1].id, 55);
        QCOMPARE(series.value[2].name, QStringLiteral("Serie im Videoteil"));
        const auto videoEpisodes = awaitFuture(client->episodes(series.value[2].id));
        QCOMPARE(videoEpisodes.value.size(), 2);
        // Each episode URL carries the series command, a "|" and the episode number. This one is
        // episode 2.
        QCOMPARE(decodePlayAddress(QStringLiteral("stalker://"), videoEpisodes.value[1].url),
                 std::optional<QString>(QStringLiteral("/media/serie_v.mpg|2")));
        QCOMPARE(portal.portalRequests(QStringLiteral("get_ordered_list")).size(), 4); // the videos came from the cache
        // Serie A lists three episodes. Each gets the title "Folge n", the number n, and the
        // command with "|n".
        const auto episodes = awaitFuture(client->episodes(series.value[0].id));
        QCOMPARE(episodes.value.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(episodes.value[i].title, QStringLiteral("Folge %1").arg(i + 1));
            QCOMPARE(episodes.value[i].number, i + 1);
            QCOMPARE(decodePlayAddress(QStringLiteral("stalker://"), episodes.value[i].url),
                     std::optional<QString>(QStringLiteral("/media/serie_a.mpg|%1").arg(i + 1)));
        }

        // Everything is cached per portal and MAC: a new client on the same line sends nothing.
        const int before = portal.server.requestCount();
        // No /c/ suffix this time, yet the base and MAC are the same as before, so the cached
        // catalogue answers.
        auto again = PortalSource::create(portalLine(portal.base()));
        QCOMPARE(awaitFuture(again->movies()).value.size(), 29);
        QCOMPARE(awaitFuture(again->liveChannels()).value.size(), 3);
        QCOMPARE(portal.server.requestCount(), before);
        QCOMPARE(portal.badHeaders.load(), 0); // the MAC cookie went with the session cookie throughout
        QVERIFY(portal.sessionSet);
        QCOMPARE(client->cookieHeader(), QStringLiteral("mac=%1; stb_lang=de; timezone=Europe/Berlin; PHPSESSID=s3ss10n")
                                             .arg(QLatin1String(kMac)));
    }

    void resolvesThroughCreateLink()
    {
        FakePortal portal;
        // No 401 at all in this test, so every create_link is answered on the first try.
        portal.refuseNext = 0;
        QVERIFY(portal.start());
        auto client = PortalSource::create(portalLine(portal.base()));

        // The command goes to create_link as type itv with forced_storage "undefined" and no
        // series item. The shared sample link is what comes back.
        QCOMPARE(awaitFuture(client->resolveStream(stalkerPlayUrl(QStringLiteral("ffrt http://localhost/ch/353")))),
                 QStringLiteral("http://video.cmd/LoveNatureHDUSA/index.m3u8?token=o384uroiwkjsdnskfjs"));
        const Request link = portal.portalRequests(QStringLiteral("create_link")).last();
        QCOMPARE(link.query.queryItemValue(QStringLiteral("type")), QStringLiteral("itv"));
        QCOMPARE(link.query.queryItemValue(QStringLiteral("cmd"), QUrl::FullyDecoded), QStringLiteral("ffrt http://localhost/ch/353"));
        QCOMPARE(link.query.queryItemValue(QStringLiteral("forced_storage")), QStringLiteral("undefined"));
        QVERIFY(!link.query.hasQueryItem(QStringLiteral("series")));

        QCOMPARE(awaitFuture(client->resolveStream(stalkerPlayUrl(QStringLiteral("ffmpeg http://localhost/ch/2")))),
                 QStringLiteral("http://edge/live/2.m3u8?t=1"));

        // A link that is no network address is refused and the address handed back.
        const QString episode = stalkerPlayUrl(QStringLiteral("/media/serie_a.mpg"), QStringLiteral("2"));
        QCOMPARE(awaitFuture(client->resolveStream(episode)), episode);
        const Request ep = portal.portalRequests(QStringLiteral("create_link")).last();
        QCOMPARE(ep.query.queryItemValue(QStringLiteral("type")), QStringLiteral("vod"));
        QCOMPARE(ep.query.queryItemValue(QStringLiteral("series")), QStringLiteral("2"));
        // The refusal is logged with the German text "ohne Netzschema abgelehnt".
        QVERIFY(!logTexts().filter(QStringLiteral("ohne Netzschema abgelehnt")).isEmpty());

        // A movie is asked for as a movie, whatever its command looks like.
        awaitFuture(client->resolveStream(stalkerMoviePlayUrl(QStringLiteral("eyJ0eXBlIjoibW92aWUiLCJpZCI6Mn0="))));
        const Request movie = portal.portalRequests(QStringLiteral("create_link")).last();
        QCOMPARE(movie.query.queryItemValue(QStringLiteral("type")), QStringLiteral("vod"));
        QCOMPARE(movie.query.queryItemValue(QStringLiteral("cmd"), QUrl::FullyDecoded),
                 QStringLiteral("eyJ0eXBlIjoibW92aWUiLCJpZCI6Mn0="));
        QVERIFY(!movie.query.hasQueryItem(QStringLiteral("series")));

        // An empty command in the reply leaves the address as it was. So do an address that is not
        // a stalker address, and one whose percent sequences cannot be decoded.
        const QString empty = stalkerPlayUrl(QStringLiteral("empty"));
        QCOMPARE(awaitFuture(client->resolveStream(empty)), empty);
        QCOMPARE(awaitFuture(client->resolveStream(QStringLiteral("http://plain/x.ts"))), QStringLiteral("http://plain/x.ts"));
        QCOMPARE(awaitFuture(client->resolveStream(QStringLiteral("stalker://%%%"))), QStringLiteral("stalker://%%%"));
        QCOMPARE(portal.badHeaders.load(), 0);
    }

    void failuresAreReportedAndNotKept()
    {
        FakePortal portal;
        // The first get_all_channels is refused, the client does a new handshake, and the repeat
        // is refused too. The load then fails with 401 and is not tried a third time.
        portal.refuseNext = 2; // 401, then 401 again after the fresh handshake
        QVERIFY(portal.start());
        auto client = PortalSource::create(portalLine(portal.base()));
        const auto first = awaitFuture(client->liveChannels());
        QVERIFY(!first.ok());
        QCOMPARE(first.error.status, 401);
        QCOMPARE(portal.portalRequests(QStringLiteral("get_all_channels")).size(), 2); // exactly one repetition
        // refuseNext is below zero now, so the next load succeeds. This shows the failed result
        // was not cached.
        QCOMPARE(awaitFuture(client->liveChannels()).value.size(), 3); // the failure was not kept

        // A page that fails part-way fails the whole list, and nothing of it is kept.
        portal.failPage = 2;
        const auto partial = awaitFuture(client->movies());
        QVERIFY(!partial.ok());
        QCOMPARE(partial.error.status, 500);
        QCOMPARE(awaitFuture(client->movies()).value.size(), 29);

        portal.server.stop(); // nothing listens any more
        // The base gets an "x" appended so the cache filled for the first base cannot answer. With
        // the server stopped, each request fails at the connection.
        auto other = PortalSource::create(portalLine(portal.base() + QStringLiteral("x")));
        for (const auto &r : {awaitFuture(other->movies()).error, awaitFuture(other->categories(QStringLiteral("series"))).error,
                              awaitFuture(other->series()).error, awaitFuture(other->episodes(1)).error})
            QCOMPARE(r.kind, ProviderError::Kind::Http);
        const QString address = stalkerPlayUrl(QStringLiteral("cmd"));
        // A stream address that cannot be resolved is handed back unchanged.
        QCOMPARE(awaitFuture(other->resolveStream(address)), address);
    }

    void repliesThatAreNoLists_data()
    {
        // Three replies that are not lists: an HTML page, "js" set to false, and a "js" object
        // without data.
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("html page") << QByteArray("<html>Wartung</html>");
        QTest::newRow("js is false") << QByteArray(R"({"js":false})");
        QTest::newRow("js without data") << QByteArray(R"({"js":{"error":"kein Abo"}})");
    }

    void repliesThatAreNoLists()
    {
        // A portal that answers with something other than its list has failed; the empty
        // catalogue it seems to show is not kept.
        QFETCH(QByteArray, reply);
        HttpServerFixture server;
        std::atomic<bool> good{false};
        // This server checks no headers. The handshake hands out token "T" and the profile is
        // empty. List requests get the row's reply until good is set.
        server.setFallback([&](const Request &r) {
            const QString action = r.query.queryItemValue(QStringLiteral("action"));
            if (action == QLatin1String("handshake"))
                return Response::json(js(QJsonObject{{"token", "T"}}));
            if (action == QLatin1String("get_profile"))
                return Response::json(js(QJsonObject{}));
            if (good)
                return Response::json(js(QJsonObject{{"total_items", 1}, {"data", QJsonArray{QJsonObject{
                                                         {"name", "Eins"}, {"cmd", "/media/1.mpg"}, {"id", "1"}}}}}));
            return Response(200, reply, "application/json");
        });
        QVERIFY(server.start());
        auto client = PortalSource::create(portalLine(server.baseUrl().toString() + QStringLiteral("/stalker_portal")));
        // Live channels, movies and vod categories must each report BadReply instead of an empty
        // list.
        for (const auto &r : {awaitFuture(client->liveChannels()).error, awaitFuture(client->movies()).error,
                              awaitFuture(client->categories(QStringLiteral("vod"))).error})
            QCOMPARE(r.kind, ProviderError::Kind::BadReply);
        // From now on the server sends a one-item list. Both loads must fetch it again, which
        // shows the earlier empty results were not cached.
        good = true;
        QCOMPARE(awaitFuture(client->movies()).value.size(), 1);
        QCOMPARE(awaitFuture(client->liveChannels()).value.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStalker)
#include "tst_stalker.moc"
