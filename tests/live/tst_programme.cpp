// Guide entries as providers send them, and the short-EPG request on loopback.
#include "live/programme.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/tempdatadir.h"
#include "liverig.h"

#include <QJsonDocument>
#include <QtTest>

using Response = HttpServerFixture::Response;

// Data-driven QtTest slots: each `_data` slot fills a table, and QtTest runs the slot of the same
// name once per row, fetching that row's columns with QFETCH.
class TestProgramme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void base64Texts_data();
    void base64Texts();
    void entries_data();
    void entries();
    void listings_data();
    void listings();
    void sharedSample();
    void clockTimeAndRunning();
    void requestOnLoopback();
    void otherKindsSendNothing();
};

void TestProgramme::base64Texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "<none>" for none
    QTest::newRow("empty") << QString() << "<none>";
    QTest::newRow("standard") << "SGFsbG8gV2VsdA==" << "Hallo Welt";
    // The bytes encoded here are the UTF-8 form of the literal, so decoding must read the result
    // as UTF-8 to get the same text back.
    QTest::newRow("utf-8") << QString::fromLatin1(QByteArray("Grüße").toBase64()) << QString::fromUtf8("Grüße");
    // In UTF-8 these characters give the bytes c3 bc 3f c3 bc 3e, which encode as "w7w/w7w+" in
    // the standard alphabet and "w7w_w7w-" in the URL-safe one, so only a decoder that accepts '-'
    // and '_' returns the text.
    QTest::newRow("url-safe utf-8") << QString::fromLatin1(QString::fromUtf8("ü?ü>").toUtf8().toBase64(QByteArray::Base64UrlEncoding))
                                    << QString::fromUtf8("ü?ü>");
    // Spaces cannot occur in base64, so a plain title is expected back unchanged.
    QTest::newRow("plain title") << "Tagesschau 20 Uhr" << "Tagesschau 20 Uhr";
    // The bytes c3 28 decode from base64 but are not valid UTF-8, since 0x28 cannot follow the
    // lead byte c3; the encoded text is then expected back as it was.
    QTest::newRow("not utf-8 stays") << QString::fromLatin1(QByteArray("\xc3\x28").toBase64())
                                     << QString::fromLatin1(QByteArray("\xc3\x28").toBase64());
    // A non-ASCII letter rules out base64, so the text passes through as given.
    QTest::newRow("umlaut not base64") << QString::fromUtf8("Täglich") << QString::fromUtf8("Täglich");
}

void TestProgramme::base64Texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto out = decodeBase64Text(text);
    QCOMPARE(out.value_or(QStringLiteral("<none>")), expected);
}

void TestProgramme::entries_data()
{
    QTest::addColumn<QByteArray>("json");
    // `given` says whether an entry comes back; `fails` says whether an error text is set. Missing
    // or unreadable timestamps drop an entry silently, while a title or description of the wrong
    // type, or a start too large, also reports an error.
    QTest::addColumn<bool>("given");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("startMs");
    // Timestamps are seconds and become milliseconds: 100 s gives a startMs of 100 * 1000 =
    // 100000.
    QTest::newRow("numbers") << QByteArray(R"({"start_timestamp":100,"stop_timestamp":200,"title":"VGl0ZWw="})") << true
                             << false << "Titel" << qint64(100000);
    // Timestamps given as decimal strings must give the same entry as numbers.
    QTest::newRow("texts") << QByteArray(R"({"start_timestamp":"100","stop_timestamp":"200","title":"VGl0ZWw="})")
                           << true << false << "Titel" << qint64(100000);
    // An empty title and a missing title both show as an em dash.
    QTest::newRow("empty title") << QByteArray(R"({"start_timestamp":1,"stop_timestamp":2,"title":""})") << true << false
                                 << QString::fromUtf8("—") << qint64(1000);
    QTest::newRow("no title") << QByteArray(R"({"start_timestamp":1,"stop_timestamp":2})") << true << false
                              << QString::fromUtf8("—") << qint64(1000);
    QTest::newRow("no stop") << QByteArray(R"({"start_timestamp":1,"title":"x"})") << false << false << QString() << qint64(0);
    // "1.5" is not a whole number, so the entry is dropped without an error.
    QTest::newRow("start not a number") << QByteArray(R"({"start_timestamp":"1.5","stop_timestamp":2})") << false << false
                                        << QString() << qint64(0);
    QTest::newRow("start an object") << QByteArray(R"({"start_timestamp":{},"stop_timestamp":2})") << false << false
                                     << QString() << qint64(0);
    QTest::newRow("title a number") << QByteArray(R"({"start_timestamp":1,"stop_timestamp":2,"title":5})") << false << true
                                    << QString() << qint64(0);
    QTest::newRow("description an array") << QByteArray(R"({"start_timestamp":1,"stop_timestamp":2,"description":[]})")
                                          << false << true << QString() << qint64(0);
    // A start this large is refused with an error instead of being dropped silently.
    QTest::newRow("beyond the range") << QByteArray(R"({"start_timestamp":"9000000000000000","stop_timestamp":2})")
                                      << false << true << QString() << qint64(0);
}

void TestProgramme::entries()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, given);
    QFETCH(bool, fails);
    QFETCH(QString, title);
    QFETCH(qint64, startMs);
    QString error;
    // fromJson(...).object() yields an empty object when the text is not a JSON object; the error
    // text is written through the pointer.
    const auto p = programmeFromXtream(QJsonDocument::fromJson(json).object(), &error);
    QCOMPARE(p.has_value(), given);
    QCOMPARE(!error.isEmpty(), fails);
    // Title and start are only checked when an entry came back.
    if (p) {
        QCOMPARE(p->title, title);
        QCOMPARE(p->startMs, startMs);
    }
}

void TestProgramme::listings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("count");
    // The second element has no stop, so it is dropped and one entry remains, with the result
    // still ok.
    const QByteArray two = R"({"epg_listings":[{"start_timestamp":1,"stop_timestamp":2},{"start_timestamp":3}]})";
    QTest::newRow("an entry dropped") << two << true << 1;
    // An empty body, a top-level array, a missing "epg_listings" and a non-array "epg_listings"
    // are all ok with no entries; only text that is not JSON and an element that is not an object
    // fail.
    QTest::newRow("empty body") << QByteArray() << true << 0;
    QTest::newRow("an array") << QByteArray("[1,2]") << true << 0;
    QTest::newRow("no listings") << QByteArray(R"({"user_info":{}})") << true << 0;
    QTest::newRow("listings not an array") << QByteArray(R"({"epg_listings":{}})") << true << 0;
    QTest::newRow("not json") << QByteArray("<html>") << false << 0;
    QTest::newRow("element not an object") << QByteArray(R"({"epg_listings":[1]})") << false << 0;
}

void TestProgramme::listings()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(int, count);
    const auto r = decodeShortEpg(body);
    QCOMPARE(r.ok(), ok);
    // The list is checked even on failure, where it must be empty.
    QCOMPARE(r.value.size(), count);
}

void TestProgramme::sharedSample()
{
    const auto r = decodeShortEpg(readSharedSample(QStringLiteral("xtream/cactuvi_get_short_epg_base64.json")));
    QVERIFY(r.ok());
    // The sample holds four entries; their timestamps are seconds, scaled to milliseconds, and the
    // first one lasts 1769519700000 - 1769516100000 = 3,600,000 ms, which is one hour.
    QCOMPARE(r.value.size(), 4);
    QCOMPARE(r.value.first().title, QStringLiteral("Homes Under the Hammer"));
    QCOMPARE(r.value.first().startMs, 1769516100000LL);
    QCOMPARE(r.value.first().endMs, 1769519700000LL);
    // The description is optional; the sample's first entry must have one.
    QVERIFY(r.value.first().description->startsWith(QStringLiteral("A 22-year-old developer")));
    // The provider's order is kept.
    QCOMPARE(r.value.at(1).title, QStringLiteral("Bargain Hunt"));
}

void TestProgramme::clockTimeAndRunning()
{
    // Hours and minutes are zero-padded, so 7:05 becomes "07:05".
    QCOMPARE(formatClockTime(QDateTime(QDate(2026, 3, 1), QTime(7, 5), Qt::LocalTime)), QStringLiteral("07:05"));
    Programme p;
    p.startMs = 1000;
    p.endMs = 2000;
    // Running is a half-open span: 1000 and 1999 count as running, while 2000 (the end) and 999 do
    // not.
    QVERIFY(p.isRunningAt(1000));
    QVERIFY(p.isRunningAt(1999));
    QVERIFY(!p.isRunningAt(2000));
    QVERIFY(!p.isRunningAt(999));
    TestClock clock(1500 * 1000);
    QVERIFY(isProgrammeRunningNow(p, clock));
    // A description's escaped line break becomes a real one.
    const QByteArray entry = R"({"start_timestamp":1,"stop_timestamp":2,"description":")"
        + QByteArray("Zeile eins\\nZeile zwei").toBase64() + R"("})";
    // A null error pointer is accepted.
    const auto q = programmeFromXtream(QJsonDocument::fromJson(entry).object(), nullptr);
    // The literal holds a backslash followed by n, two characters, inside the base64; decoding
    // must turn them into a single newline.
    QCOMPARE(*q->description, QStringLiteral("Zeile eins\nZeile zwei"));
}

void TestProgramme::requestOnLoopback()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    // Every GET on /player_api.php answers with the recorded sample.
    server.addRoute("GET", QStringLiteral("/player_api.php"),
                    Response::json(readSharedSample(QStringLiteral("xtream/cactuvi_get_short_epg_base64.json"))));
    GuideRig rig(server.baseUrl().toString());
    XtreamSource client(rig.line.connection(), rig.services());
    // awaitFuture drives the rig's clock while waiting for the fetch.
    const auto r = awaitFuture(fetchShortEpg(client, 497001, 60), &rig.clock);
    QVERIFY(r.ok());
    QCOMPARE(r.value.size(), 4);
    const auto q = server.lastRequest().query;
    // The request carries the line's user name, the action, the stream id and the limit as query
    // items.
    QCOMPARE(q.queryItemValue(QStringLiteral("username")), QStringLiteral("demo"));
    QCOMPARE(q.queryItemValue(QStringLiteral("action")), QStringLiteral("get_short_epg"));
    QCOMPARE(q.queryItemValue(QStringLiteral("stream_id")), QStringLiteral("497001"));
    QCOMPARE(q.queryItemValue(QStringLiteral("limit")), QStringLiteral("60"));
    // The single fetch is counted once in the cap's guide window.
    QCOMPARE(rig.cap.guideWindowSize(), 1);

    // After the route is registered again, the following fetches get the new answer: a server
    // error fails the fetch, and so does a listing whose element is a number.
    server.addRoute("GET", QStringLiteral("/player_api.php"), Response(500));
    QVERIFY(!awaitFuture(fetchShortEpg(client, 1, 60), &rig.clock).ok());
    server.addRoute("GET", QStringLiteral("/player_api.php"), Response::json("{\"epg_listings\":[7]}"));
    QVERIFY(!awaitFuture(fetchShortEpg(client, 1, 60), &rig.clock).ok());
}

void TestProgramme::otherKindsSendNothing()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    GuideRig rig(server.baseUrl().toString());
    // For each of these source kinds the fetch resolves ok with an empty list; a new client is
    // built after each kind change, and the server must see no request at all.
    for (SourceKind kind : {SourceKind::m3u, SourceKind::stalker, SourceKind::ard}) {
        rig.line.line.kind = kind;
        XtreamSource client(rig.line.connection(), rig.services());
        const auto r = awaitFuture(fetchShortEpg(client, 5, 60), &rig.clock);
        QVERIFY(r.ok());
        QVERIFY(r.value.isEmpty());
    }
    QCOMPARE(server.requestCount(), 0);
}

// Runs the tests without a GUI application, since none of them opens a window.
QTEST_GUILESS_MAIN(TestProgramme)
#include "tst_programme.moc"
