#include "core/httpclient.h"
#include "support/httpserver.h"

#include <QtTest>

// Large bodies take a path of their own: a worker puts the body together from the reply's
// pieces, in the room of an announced length or growing.
class TestHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largeBodyArrivesWhole_data();
    void largeBodyArrivesWhole();
};

namespace {
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 31 + seed) % 251 + 1); // never zero: a page lost to the system shows
    return out;
}
} // namespace

void TestHttpClient::largeBodyArrivesWhole_data()
{
    QTest::addColumn<qsizetype>("firstHopBody"); // > 0: a redirect with a body of this size first
    QTest::addColumn<qint64>("sliceSize");
    QTest::addColumn<bool>("chunked"); // no length announced
    QTest::newRow("announced, at once") << qsizetype(0) << qint64(0) << false;
    QTest::newRow("announced, in slices") << qsizetype(0) << qint64(3 * 1024 * 1024) << false;
    QTest::newRow("unannounced, in chunks") << qsizetype(0) << qint64(1024 * 1024) << true;
    QTest::newRow("after a redirect with a large body") << qsizetype(9 * 1024 * 1024) << qint64(0) << false;
}

void TestHttpClient::largeBodyArrivesWhole()
{
    QFETCH(qsizetype, firstHopBody);
    QFETCH(qint64, sliceSize);
    QFETCH(bool, chunked);
    const QByteArray body = pattern(23 * 1024 * 1024 + 17, 7);
    HttpServerFixture server;
    QVERIFY(server.start());
    HttpServerFixture::Response answer(200, body, "application/octet-stream");
    if (sliceSize > 0)
        answer.inSlices(sliceSize, std::chrono::milliseconds(5));
    if (chunked)
        answer.withChunkedEncoding();
    server.addRoute("GET", QStringLiteral("/list"), answer);
    server.addRoute("GET", QStringLiteral("/old"),
                    HttpServerFixture::Response(302, pattern(firstHopBody, 3), "text/plain").withHeader("Location", "/list"));

    HttpClient client;
    QFuture<HttpResponse> reply = client.get(server.url(firstHopBody > 0 ? QStringLiteral("/old") : QStringLiteral("/list")));
    QVERIFY(QTest::qWaitFor([&] { return reply.isFinished(); }, 60000));
    const HttpResponse r = reply.result();
    QCOMPARE(r.error, HttpError::None);
    QCOMPARE(r.redirects, firstHopBody > 0 ? 1 : 0);
    QCOMPARE(r.body.size(), body.size());
    QVERIFY(r.body == body);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
