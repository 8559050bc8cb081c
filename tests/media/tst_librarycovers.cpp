// Covers of the media browser: pictures beside a video or in a series folder, posters from a
// loopback film-data service, and library_covers.json remembering every answer across runs.
#include "core/jsonfile.h"
#include "l10n/localecontroller.h"
#include "media/library/librarycovers.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The film-data key as the settings would hold it.
class Key : public CollectorPorts
{
public:
    QString key;
    QString tmdbKey() const override { return key; }
    int runningPlaybacks() const override { return 0; }
};

MediaFile localFile(const QString &path)
{
    MediaFile f;
    f.file = QFileInfo(path);
    f.name = f.file->fileName();
    f.isImage = isImageName(f.name);
    return f;
}

MediaFile networkFile(const QString &name)
{
    MediaFile f;
    f.name = name;
    f.url = QStringLiteral("ftp://nas/") + name;
    return f;
}

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

HttpServerFixture::Response results(const QByteArray &field, const QByteArray &title, const QByteArray &poster)
{
    return HttpServerFixture::Response::json("{\"results\":[{\"" + field + "\":\"" + title + "\",\"poster_path\":\"" + poster + "\"}]}");
}

} // namespace

class TestLibraryCovers : public QObject
{
    Q_OBJECT
    HttpServerFixture tmdb;
    TestClock clock;
    Key key;

    std::unique_ptr<TmdbCoverSearch> search()
    {
        return std::make_unique<TmdbCoverSearch>(key, LocaleController::instance(),
                                                 TmdbHosts{tmdb.baseUrl(), QUrl("https://images.test")}, &clock);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(tmdb.start()); }
    void init()
    {
        tmdb.clearRoutes();
        tmdb.clearRequests();
        key.key.clear();
    }

    void localPictures()
    {
        TempDataDir dir;
        auto s = search();
        LibraryCovers covers(dir.path(), *s, clock);
        touch(dir.file("a/Film.mkv"));
        touch(dir.file("a/Film.jpg"));
        touch(dir.file("a/poster.png"));
        touch(dir.file("b/Other.mkv"));
        touch(dir.file("b/poster.png"));
        touch(dir.file("c/Film.2019.1080p.mkv"));
        QCOMPARE(awaitFuture(covers.coverFor(localFile(dir.file("a/Film.mkv")))), std::optional(dir.file("a/Film.jpg")));
        QCOMPARE(awaitFuture(covers.coverFor(localFile(dir.file("b/Other.mkv")))), std::optional(dir.file("b/poster.png")));
        // Same cleaned title elsewhere: the stored answer, nothing looked at again.
        QCOMPARE(awaitFuture(covers.coverFor(localFile(dir.file("c/Film.2019.1080p.mkv")))),
                 std::optional(dir.file("a/Film.jpg")));
        MediaFileGroup group{"Dark", {localFile(dir.file("b/Other.mkv"))}};
        QCOMPARE(awaitFuture(covers.folderCover(group)), std::optional(dir.file("b/poster.png")));
        waitForPendingFileWrites();
        const QJsonObject stored = QJsonDocument::fromJson(dir.read("library_covers.json")).object();
        QCOMPARE(stored.value("film").toString(), dir.file("a/Film.jpg"));
        QCOMPARE(stored.value("folder:dark").toString(), dir.file("b/poster.png"));
        QVERIFY(dir.exists("library_covers.json.bak") || dir.exists("library_covers.json"));
    }

    void networkFilesWithoutKey()
    {
        TempDataDir dir;
        auto s = search();
        LibraryCovers covers(dir.path(), *s, clock);
        QCOMPARE(awaitFuture(covers.coverFor(networkFile("Film.mkv"))), std::nullopt);
        waitForPendingFileWrites();
        QVERIFY(covers.map().isEmpty()); // asked again once there is a key
        QCOMPARE(tmdb.requestCount(), 0);
    }

    void posters()
    {
        TempDataDir dir;
        key.key = "k";
        tmdb.addRoute("GET", "/3/search/movie", results("title", "The Movie", "/m.jpg"));
        tmdb.addRoute("GET", "/3/search/tv", results("name", "Serie", "/s.jpg"));
        {
            auto s = search();
            LibraryCovers covers(dir.path(), *s, clock);
            QCOMPARE(awaitFuture(covers.coverFor(networkFile("The.Movie.2019.1080p.mkv"))),
                     std::optional<QString>("https://images.test/t/p/w342/m.jpg"));
            QCOMPARE(tmdb.lastRequest().query.queryItemValue("query"), QStringLiteral("The Movie"));
            QCOMPARE(tmdb.lastRequest().query.queryItemValue("year"), QStringLiteral("2019"));
            QCOMPARE(awaitFuture(covers.coverFor(networkFile("Serie.S02E05.mkv"))),
                     std::optional<QString>("https://images.test/t/p/w342/s.jpg"));
            QCOMPARE(tmdb.lastRequest().path, QStringLiteral("/3/search/tv"));
            // Nothing found: remembered as "".
            tmdb.addRoute("GET", "/3/search/movie", HttpServerFixture::Response::json("{\"results\":[]}"));
            QCOMPARE(awaitFuture(covers.coverFor(networkFile("Unknown Thing.mkv"))), std::nullopt);
            // The root group never goes to the service.
            const int before = tmdb.requestCount();
            QCOMPARE(awaitFuture(covers.folderCover(MediaFileGroup{"Einzeldateien", {networkFile("x.mkv")}})), std::nullopt);
            QCOMPARE(tmdb.requestCount(), before);
            waitForPendingFileWrites();
        }
        // A later run reads the answers and asks nothing.
        tmdb.clearRequests();
        auto s = search();
        LibraryCovers again(dir.path(), *s, clock);
        QCOMPARE(awaitFuture(again.coverFor(networkFile("unknown thing.avi"))), std::nullopt);
        QCOMPARE(awaitFuture(again.coverFor(networkFile("The Movie.mp4"))),
                 std::optional<QString>("https://images.test/t/p/w342/m.jpg"));
        QCOMPARE(tmdb.requestCount(), 0);
        QCOMPARE(again.map().value("unknown thing"), QString());
    }

    void failedSearchIsNotRemembered()
    {
        TempDataDir dir;
        key.key = "k";
        tmdb.addRoute("GET", "/3/search/movie", HttpServerFixture::Response(401, "{\"status_code\":7}", "application/json"));
        auto s = search();
        LibraryCovers covers(dir.path(), *s, clock);
        QCOMPARE(awaitFuture(covers.coverFor(networkFile("The Movie.mkv"))), std::nullopt);
        QVERIFY(!covers.map().contains("the movie"));
        tmdb.addRoute("GET", "/3/search/movie", results("title", "The Movie", "/m.jpg"));
        QCOMPARE(awaitFuture(covers.coverFor(networkFile("The Movie.mkv"))),
                 std::optional<QString>("https://images.test/t/p/w342/m.jpg"));
    }

    void seriesFolderFallsBackToMovies()
    {
        TempDataDir dir;
        key.key = "k";
        tmdb.addRoute("GET", "/3/search/tv", HttpServerFixture::Response::json("{\"results\":[]}"));
        tmdb.addRoute("GET", "/3/search/movie", results("title", "Planet Earth", "/p.jpg"));
        auto s = search();
        LibraryCovers covers(dir.path(), *s, clock);
        QCOMPARE(awaitFuture(covers.folderCover(MediaFileGroup{"Planet Earth (2006)", {networkFile("e1.mkv")}})),
                 std::optional<QString>("https://images.test/t/p/w342/p.jpg"));
    }

    void unreadableFileLeavesEmptyMap()
    {
        TempDataDir dir;
        dir.write("library_covers.json", "{\"a\": 5, \"b\": \"x\", broken");
        dir.write("library_covers.json.bak", "{\"a\": 5, \"b\": \"/p.jpg\"}");
        auto s = search();
        LibraryCovers covers(dir.path(), *s, clock);
        QCOMPARE(awaitFuture(covers.coverFor(networkFile("b.mkv"))), std::optional<QString>("/p.jpg"));
        QVERIFY(!covers.map().contains("a"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryCovers)
#include "tst_librarycovers.moc"
