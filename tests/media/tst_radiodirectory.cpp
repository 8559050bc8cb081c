// The directory client against three loopback mirrors: failures, empty and good answers,
// the result cache, id look-ups and play reports.
#include "media/radio/radiodirectory.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"

#include <QtTest>
#include <array>
#include <memory>

namespace {

using Response = HttpServerFixture::Response;

QByteArray stationJson(const QString &id)
{
    return QStringLiteral("{\"stationuuid\":\"%1\",\"name\":\"Sender %1\",\"url\":\"http://s/%1\",\"url_resolved\":\"http://s/%1\","
                          "\"codec\":\"MP3\",\"bitrate\":128,\"votes\":3}")
        .arg(id)
        .toUtf8();
}

QStringList idsOf(const QList<RadioStation> &list)
{
    QStringList out;
    for (const RadioStation &s : list)
        out << s.stationuuid;
    return out;
}

const QString kSearch = QStringLiteral("/json/stations/search");

} // namespace

class TestRadioDirectory : public QObject
{
    Q_OBJECT

    std::array<std::unique_ptr<HttpServerFixture>, 3> m_mirrors;
    std::unique_ptr<RadioDirectory> m_directory;

    int hits(const QString &path = kSearch) const
    {
        int n = 0;
        for (const auto &m : m_mirrors)
            n += m->requestCount(path);
        return n;
    }

private Q_SLOTS:
    void init()
    {
        QList<QUrl> bases;
        for (auto &m : m_mirrors) {
            m = std::make_unique<HttpServerFixture>();
            QVERIFY(m->start());
            bases << m->baseUrl();
        }
        m_directory = std::make_unique<RadioDirectory>(bases);
    }
    void cleanup()
    {
        m_directory.reset();
        for (auto &m : m_mirrors)
            m.reset();
    }

    // What each mirror answers, and which mirror's stations the caller gets.
    void firstUsableMirrorWins_data()
    {
        QTest::addColumn<QList<Response>>("answers");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        const Response good2 = Response::json("[" + stationJson("m2") + "]");
        const Response good3 = Response::json("[" + stationJson("m3") + "]");
        QTest::newRow("first answers") << QList<Response>{Response::json("[" + stationJson("m1") + "]"), good2, good3} << "m1" << 1;
        QTest::newRow("500, then good") << QList<Response>{Response(500, "oops"), good2, good3} << "m2" << 2;
        QTest::newRow("garbage, then good") << QList<Response>{Response(200, "<html>", "text/html"), good2, good3} << "m2" << 2;
        QTest::newRow("object instead of a list") << QList<Response>{Response::json("{\"error\":1}"), good2, good3} << "m2" << 2;
        QTest::newRow("only unusable stations") << QList<Response>{Response::json("[{\"stationuuid\":\"x\",\"name\":\"n\",\"url\":\"rtmp://s\"}]"), good2, good3} << "m2" << 2;
        QTest::newRow("a wrong type fails the whole answer")
            << QList<Response>{Response::json("[" + stationJson("m1") + ",{\"stationuuid\":\"y\",\"name\":5,\"url\":\"http://s\"}]"), good2, good3}
            << "m2" << 2;
        QTest::newRow("empty body, empty list, then good")
            << QList<Response>{Response(200, QByteArray()), Response::json("[]"), good3} << "m3" << 3;
        QTest::newRow("none usable") << QList<Response>{Response(404), Response::json("[]"), Response(503)} << "" << 3;
    }
    void firstUsableMirrorWins()
    {
        QFETCH(QList<Response>, answers);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        for (int i = 0; i < 3; ++i)
            m_mirrors[i]->addRoute("GET", kSearch, answers.at(i));
        const auto result = awaitFuture(m_directory->byTag(QStringLiteral("pop")));
        QCOMPARE(idsOf(result).join(QLatin1Char(',')), expected);
        QCOMPARE(hits(), requests);

        // A good result is kept for the run; an empty one asks again.
        awaitFuture(m_directory->byTag(QStringLiteral("pop")));
        QCOMPARE(hits(), expected.isEmpty() ? 2 * requests : requests);
    }

    void refusedAndStalledMirrors()
    {
        // The first mirror's port is closed, the second never answers, the third does.
        m_mirrors[0]->stop();
        m_mirrors[1]->addRoute("GET", kSearch, Response::silence());
        m_mirrors[2]->addRoute("GET", kSearch, Response::json("[" + stationJson("m3") + "]"));
        TestClock clock;
        QList<QUrl> bases;
        for (auto &m : m_mirrors)
            bases << m->baseUrl();
        RadioDirectory directory(bases, &clock);
        const auto result = awaitFuture(directory.byCountry(QStringLiteral("de")), &clock, 500);
        QCOMPARE(idsOf(result), QStringList{"m3"});
    }

    void requestPathsAndHeaders()
    {
        for (auto &m : m_mirrors)
            m->addRoute("GET", kSearch, Response::json("[" + stationJson("a") + "]"));
        awaitFuture(m_directory->byName(QStringLiteral("Radio Eins")));
        awaitFuture(m_directory->byTag(QStringLiteral("hip hop")));
        awaitFuture(m_directory->byCountry(QStringLiteral("DE")));
        const auto requests = m_mirrors[0]->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].target, QByteArray("/json/stations/search?name=Radio+Eins&hidebroken=true&order=clickcount&reverse=true&limit=100"));
        QCOMPARE(requests[1].target, QByteArray("/json/stations/search?tag=hip+hop&hidebroken=true&order=clickcount&reverse=true&limit=150"));
        QCOMPARE(requests[2].target, QByteArray("/json/stations/search?countrycode=DE&hidebroken=true&order=clickcount&reverse=true&limit=200"));
        QCOMPARE(requests[0].header("User-Agent"), QByteArray("Telvar/1.0"));
    }

    void uuidLookupsOneByOneAtMostSixty()
    {
        m_mirrors[0]->setFallback([](const HttpServerFixture::Request &r) {
            const QString id = r.path.section(QLatin1Char('/'), -1);
            if (id.endsWith(QLatin1String("7")))
                return Response::json("[]"); // not found
            return Response::json("[" + stationJson(id) + "]");
        });
        QStringList ids;
        for (int i = 0; i < 75; ++i)
            ids << QStringLiteral("id%1").arg(i);
        awaitFuture(m_directory->query(QStringLiteral("/json/stations/byuuid/id0"))); // cached before
        m_mirrors[0]->clearRequests();
        const auto found = awaitFuture(m_directory->byUuid(ids));
        QCOMPARE(found.size(), 60 - 6); // id7, 17, 27, 37, 47, 57 are not found
        QCOMPARE(found.first().stationuuid, QStringLiteral("id0"));
        QCOMPARE(found.last().stationuuid, QStringLiteral("id59"));
        QCOMPARE(m_mirrors[0]->requestCount(), 59);
        QVERIFY(awaitFuture(m_directory->byUuid({})).isEmpty());
    }

    void clickReportsTryTheNextMirrorOnFailure()
    {
        m_mirrors[0]->addRoute("GET", QStringLiteral("/json/url/abc"), Response(500));
        m_mirrors[1]->addRoute("GET", QStringLiteral("/json/url/abc"), Response::json("{\"ok\":true}"));
        awaitFuture(m_directory->countClick(QStringLiteral("abc")));
        QCOMPARE(m_mirrors[0]->requestCount(), 1);
        QCOMPARE(m_mirrors[1]->requestCount(), 1);
        QCOMPARE(m_mirrors[2]->requestCount(), 0);
        // Never cached, and never for an empty id.
        awaitFuture(m_directory->countClick(QStringLiteral("abc")));
        QCOMPARE(m_mirrors[1]->requestCount(), 2);
        awaitFuture(m_directory->countClick(QString()));
        QCOMPARE(m_mirrors[0]->requestCount() + m_mirrors[1]->requestCount() + m_mirrors[2]->requestCount(), 4);
    }
};

QTEST_GUILESS_MAIN(TestRadioDirectory)
#include "tst_radiodirectory.moc"
