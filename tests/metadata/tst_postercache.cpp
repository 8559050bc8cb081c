// The poster cache against loopback image servers: one download for two askers, empty and
// oversized answers, credentials kept by their own file and left behind on a redirect to
// another host, links never followed, the owner-only folder, and the clean-up over a folder
// of generated files with set times.

#include "core/hashing.h"
#include "metadata/postercache.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <chrono>

using Response = HttpServerFixture::Response;
using Request = HttpServerFixture::Request;

namespace {

// Runs PosterCache against two HttpServerFixture servers on different ports, which count as
// different origins. The servers live for the whole run, and init clears their routes and request
// logs; each test then gets a fresh TempDataDir and a new cache over its "plakate" folder. Tests
// call loadImage, sharedDownload, fileFor, folder and cleanUp, and check the results through
// requestsTo counts and through the cache files. For a request without credentials, the cache
// file's name is the SHA-256 hex of the address, as fileOf builds it. picture encodes a filled
// image of the given size and format; it serves as a valid answer and, as BMP, as a way to reach a
// byte size.
QByteArray picture(int w, int h, const char *format = "PNG")
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class PosterCacheTest : public QObject
{
    Q_OBJECT

private:
    HttpServerFixture images;
    HttpServerFixture other; // another host (another origin: its own port)
    std::unique_ptr<TempDataDir> dir;
    std::unique_ptr<PosterCache> cache;

    QString folder() const { return QDir(dir->path()).filePath("plakate"); }
    QString url(const QString &path) const { return images.url(path).toString(); }
    // This is the cache path for the address alone; a request with credentials gets a different
    // file, as credentials() shows.
    QString fileOf(const QString &address) const { return QDir(folder()).filePath(sha256Hex(address)); }
    // Counts the requests a server received for one path, so tests can tell a cached read from a
    // new download.
    int requestsTo(const HttpServerFixture &server, const QString &path) const
    {
        int n = 0;
        for (const Request &r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(images.start());
        QVERIFY(other.start());
    }
    void init()
    {
        images.clearRoutes();
        images.clearRequests();
        other.clearRoutes();
        other.clearRequests();
        dir = std::make_unique<TempDataDir>();
        // The cache is built over a folder that does not exist yet, so the cache itself creates
        // it, and the permission check in sharedDownloadAndCachedRead covers that folder.
        cache = std::make_unique<PosterCache>(folder());
        logTexts();
    }

    void sharedDownloadAndCachedRead()
    {
        Response slow(200, picture(40, 60), "image/png");
        // The 150 ms delay keeps the first download in flight while the second loadImage starts,
        // so both must share the one request.
        slow.delay = std::chrono::milliseconds(150);
        images.addRoute("GET", "/p.png", slow);
        QFuture<PosterResult> a = cache->loadImage({url("/p.png"), {}});
        QFuture<PosterResult> b = cache->loadImage({url("/p.png"), {}});
        QCOMPARE(awaitFuture(a).image.size(), QSize(40, 60));
        QCOMPARE(awaitFuture(b).image.size(), QSize(40, 60));
        QCOMPARE(requestsTo(images, "/p.png"), 1);
        QVERIFY(QFileInfo(fileOf(url("/p.png"))).size() > 0);
        // The partial ".teil" file is gone once the download is complete.
        QVERIFY(!QFile::exists(fileOf(url("/p.png")) + ".teil"));
        // Owner-only folder.
        QCOMPARE(QFileInfo(folder()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                      | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        // The next use reads the file and touches it.
        QFile f(fileOf(url("/p.png")));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The file is backdated by 20 days; a cached read must refresh its time, so files in use
        // stay young for the clean-up, which removes the oldest first.
        f.setFileTime(QDateTime::currentDateTime().addDays(-20), QFileDevice::FileModificationTime);
        f.close();
        QVERIFY(awaitFuture(cache->loadImage({url("/p.png"), {}})).error.isEmpty());
        QCOMPARE(requestsTo(images, "/p.png"), 1);
        QVERIFY(QFileInfo(fileOf(url("/p.png"))).lastModified() > QDateTime::currentDateTime().addDays(-1));
    }

    void badAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: shown
        QTest::addColumn<bool>("cached");
        QTest::newRow("empty body") << 200 << QByteArray() << "Leere Antwort fuer" << false;
        QTest::newRow("not found") << 404 << QByteArray("nope") << "HTTP 404" << false;
        // Even at 3 bytes per pixel, 1400 × 1300 gives 5,460,000 bytes, above 5 × 1024 × 1024 =
        // 5,242,880; such a picture is returned but not kept.
        QTest::newRow("5 MiB picture: shown, not kept") << 200 << picture(1400, 1300, "BMP") << "" << false;
        // Bytes that do not decode give an error, yet in this row a cache file is expected to
        // exist.
        QTest::newRow("not a picture") << 200 << QByteArray("<html>") << "Bild unlesbar" << true;
    }
    void badAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(bool, cached);
        if (QTest::currentDataTag() == QByteArray("5 MiB picture: shown, not kept"))
            QVERIFY(body.size() > 5 * 1024 * 1024);
        images.addRoute("GET", "/x", Response(status, body));
        const PosterResult r = awaitFuture(cache->loadImage({url("/x"), {}}));
        // An error is checked by prefix, because the message goes on with the address.
        QVERIFY2(error.isEmpty() ? r.error.isEmpty() : r.error.startsWith(error), qPrintable(r.error));
        QCOMPARE(r.image.isNull(), !error.isEmpty());
        QCOMPARE(QFile::exists(fileOf(url("/x"))), cached);
        // A string that is not an address fails with a fixed message.
        QCOMPARE(awaitFuture(cache->loadImage({QStringLiteral("no address"), {}})).error,
                 QStringLiteral("Plakat-Adresse unlesbar"));
    }

    // A picture fetched with credentials has its own file; the credentials stay with the
    // host they were meant for when the server sends the request elsewhere.
    void credentials()
    {
        images.addRoute("GET", "/c.png", Response(200, picture(10, 10)));
        const HttpHeaders auth{{"Authorization", "Basic dXNlcjpwdw=="}};
        // The same address fetched with and without credentials makes two requests and two files,
        // so a picture fetched with credentials is never served to a request without them.
        QVERIFY(awaitFuture(cache->loadImage({url("/c.png"), auth})).error.isEmpty());
        QVERIFY(awaitFuture(cache->loadImage({url("/c.png"), {}})).error.isEmpty());
        QCOMPARE(requestsTo(images, "/c.png"), 2);
        QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 2);
        QVERIFY(QFile::exists(fileOf(url("/c.png"))));

        images.addRoute("GET", "/same", Response::redirect("/c.png"));
        images.addRoute("GET", "/away", Response::redirect(other.url("/d.png").toString().toUtf8()));
        other.addRoute("GET", "/d.png", Response(200, picture(10, 10)));
        images.clearRequests();
        // A redirect to the same origin keeps the Authorization header.
        QVERIFY(awaitFuture(cache->sharedDownload({url("/same"), auth})).error.isEmpty());
        QCOMPARE(images.requests().last().header("authorization"), QByteArray("Basic dXNlcjpwdw=="));
        // A redirect to the other server (another port) reaches it without the Authorization
        // header.
        QVERIFY(awaitFuture(cache->sharedDownload({url("/away"), auth})).error.isEmpty());
        QCOMPARE(other.requests().size(), 1);
        QVERIFY(!other.requests().first().hasHeader("authorization"));
    }

    // Links are not followed: not the folder, not a file planted in it.
    void links()
    {
        TempDataDir outside;
        outside.write("secret.png", picture(7, 7));
        QVERIFY(QDir().mkpath(folder()));
        const QString address = url("/l.png");
        // A symbolic link is planted at the exact path the cache would read for this address.
        QVERIFY(QFile::link(outside.file("secret.png"), fileOf(address)));
        images.addRoute("GET", "/l.png", Response(200, picture(12, 12)));
        // The cache ignores the link and downloads the picture; afterwards a regular file sits in
        // its place and the link target is unchanged.
        QCOMPARE(awaitFuture(cache->loadImage({address, {}})).image.size(), QSize(12, 12));
        QCOMPARE(requestsTo(images, "/l.png"), 1);
        QVERIFY(!QFileInfo(fileOf(address)).isSymLink());
        QCOMPARE(QImage(outside.file("secret.png")).size(), QSize(7, 7));

        // A cached file above the read limit is not read either.
        QFile big(fileOf(address));
        QVERIFY(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A cached file one byte over kMaxCachedBytes is not read, so the next load downloads the
        // picture again.
        QVERIFY(big.resize(PosterCache::kMaxCachedBytes + 1));
        big.close();
        QCOMPARE(awaitFuture(cache->loadImage({address, {}})).image.size(), QSize(12, 12));
        QCOMPARE(requestsTo(images, "/l.png"), 2);

        TempDataDir linked;
        const QString linkFolder = QDir(linked.path()).filePath("plakate");
        // When the cache folder itself is a link, the cache gives up on it: folder() and fileFor()
        // return empty strings.
        QVERIFY(QFile::link(outside.path(), linkFolder));
        PosterCache viaLink(linkFolder);
        QCOMPARE(viaLink.folder(), QString());
        QCOMPARE(viaLink.fileFor({address, {}}), QString());
    }

    void cleanUp_data()
    {
        QTest::addColumn<int>("files");  // of 1 MiB each, oldest first
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("log"); // empty: none
        // With 1 MiB files, 160 MiB loses the 50 oldest down to 110 MiB, while 150 MiB is left
        // alone and nothing is logged.
        QTest::newRow("160 MiB") << 160 << 50 << "Plakat-Vorrat aufgeraeumt: 50 MB von 160 MB freigegeben";
        QTest::newRow("150 MiB stays") << 150 << 0 << "";
    }
    void cleanUp()
    {
        QFETCH(int, files);
        QFETCH(int, removed);
        QFETCH(QString, log);
        QVERIFY(QDir().mkpath(folder()));
        const QDateTime base = QDateTime::currentDateTime().addDays(-30);
        // Written in a shuffled order, so only the times can give the order.
        for (int n = 0; n < files; ++n) {
            // Because 37 shares no factor with 150 or 160, this visits every index exactly once,
            // e.g. with 160 files n = 5 writes f025 (185 mod 160).
            const int i = (n * 37) % files;
            QFile f(QDir(folder()).filePath(QStringLiteral("f%1").arg(i, 3, 10, QChar('0'))));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // resize makes sparse files, so the size the clean-up counts is 1 MiB each without
            // using that much disk.
            QVERIFY(f.resize(1024 * 1024)); // sparse: the size counts, not the disk
            // File fNNN is NNN minutes after the base time, so f000 is the oldest.
            f.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime);
        }
        // cleanUp returns the bytes it freed, e.g. 50 × 1,048,576 for the 160 row.
        QCOMPARE(awaitFuture(cache->cleanUp()), qint64(removed) * 1024 * 1024);
        const QStringList left = QDir(folder()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(left.size(), files - removed);
        // Removal goes by age, so the first file left by name is f050 in the 160 row and f000 in
        // the 150 row.
        QCOMPARE(left.first(), QStringLiteral("f%1").arg(removed, 3, 10, QChar('0')));
        const QStringList lines = logTexts().filter("Plakat-Vorrat");
        QCOMPARE(lines, log.isEmpty() ? QStringList() : QStringList{log});
    }
};

QTEST_MAIN(PosterCacheTest)
#include "tst_postercache.moc"
