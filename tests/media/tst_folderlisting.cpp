// The library's folder listing against real servers on loopback: WebDAV and HTTP directory
// pages from the HTTP fixture, FTP from a vsftpd the test starts with its own configuration,
// and generated local trees. Also the connection test's statuses and texts, and title cleaning.
#include "core/enums.h"
#include "l10n/localecontroller.h"
#include "media/library/folderlisting.h"
#include "media/library/sourceprobe.h"
#include "platform/mountedshares.h"
#include "support/awaitfuture.h"
#include "support/ftpserver.h"
#include "support/httpserver.h"
#include "support/nginxserver.h"
#include "support/tempdatadir.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>


namespace {

PrivateSource source(SourceType type, const QString &path, const QString &user = {}, const QString &pass = {})
{
    PrivateSource s;
    s.id = QStringLiteral("probe");
    s.type = type;
    s.path = path;
    s.user = user;
    s.pass = pass;
    return s;
}

QByteArray multistatus(const QStringList &hrefs)
{
    QByteArray body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    for (const QString &h : hrefs)
        body += "<D:response><D:href>" + h.toUtf8() + "</D:href><D:propstat/></D:response>";
    return body + "</D:multistatus>";
}

void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList names(const QList<MediaFile> &files)
{
    QStringList out;
    for (const MediaFile &f : files)
        out << f.name;
    return out;
}

} // namespace

class TestFolderListing : public QObject
{
    Q_OBJECT
    HttpServerFixture server;
    MediaHttpClient client;
    QTemporaryDir ftpRoot{QStringLiteral("/tmp/telvar-ftproot-XXXXXX")};
    std::unique_ptr<FtpServerFixture> ftp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        LocaleController::instance().setChosenLanguage("en");
        // The FTP tree: files with sizes, a sub-folder, an empty folder.
        FtpServerFixture::openForReading(ftpRoot.path());
        touch(ftpRoot.filePath("Film One.mkv"), "12345");
        touch(ftpRoot.filePath("cover.jpg"), "JPEGDATA");
        touch(ftpRoot.filePath("notes.txt"));
        touch(ftpRoot.filePath("Serie/e1.mp4"));
        QDir().mkpath(ftpRoot.filePath("leer"));
        ftp = std::make_unique<FtpServerFixture>();
        if (!ftp->start(ftpRoot.path()))
            ftp.reset();
    }
    void init()
    {
        server.clearRoutes();
        server.clearRequests();
    }

    void httpListing_data()
    {
        QTest::addColumn<int>("davStatus");
        QTest::addColumn<QByteArray>("davBody");
        QTest::addColumn<int>("getStatus");
        QTest::addColumn<QByteArray>("getBody");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("WebDAV") << 207 << multistatus({"/dav/", "/dav/Film%20One.mkv", "/dav/sub/", "/dav/b.jpg"}) << 0
                                << QByteArray() << "ok" << "" << QStringList{"Film%20One.mkv", "b.jpg"};
        QTest::newRow("empty WebDAV folder") << 207 << multistatus({"/dav/"}) << 404 << QByteArray() << "ok" << ""
                                             << QStringList{};
        QTest::newRow("index page after 405")
            << 405 << QByteArray() << 200
            << QByteArray("<a href=\"../\">Parent</a><a href=\"?C=N;O=D\">Name</a><a href=\"/abs.mkv\">x</a>"
                          "<a href=\"http://other/y.mkv\">y</a><a href=\"sub/\">sub</a><A HREF='a.mkv'>a</A>"
                          "<a class=\"f\" href=\"b%20c.jpg\">b</a>")
            << "ok" << "" << QStringList{"a.mkv", "b%20c.jpg"};
        QTest::newRow("401") << 401 << QByteArray() << 0 << QByteArray() << "authFailed" << "HTTP 401" << QStringList{};
        QTest::newRow("405 then 403") << 405 << QByteArray() << 403 << QByteArray() << "authFailed" << "HTTP 403"
                                      << QStringList{};
        QTest::newRow("405 then 404") << 405 << QByteArray() << 404 << QByteArray() << "notFound" << "HTTP 404"
                                      << QStringList{};
        QTest::newRow("405 then empty page") << 405 << QByteArray() << 200 << QByteArray("<html></html>") << "noListing"
                                             << "HTTP 200" << QStringList{};
        QTest::newRow("500 twice") << 500 << QByteArray() << 500 << QByteArray() << "noListing" << "*" << QStringList{};
    }
    void httpListing()
    {
        QFETCH(int, davStatus);
        QFETCH(QByteArray, davBody);
        QFETCH(int, getStatus);
        QFETCH(QByteArray, getBody);
        server.addRoute("PROPFIND", "/dav/", HttpServerFixture::Response(davStatus, davBody, "application/xml"));
        if (getStatus)
            server.addRoute("GET", "/dav/", HttpServerFixture::Response(getStatus, getBody, "text/html"));
        const ListingResult r = awaitFuture(client.list(source(SourceType::http, server.url("/dav").toString())));
        QTEST(enumName(r.status), "status");
        QFETCH(QString, detail);
        if (detail == "*")
            QVERIFY(r.detail && !r.detail->isEmpty() && r.detail->size() <= 118);
        else
            QCOMPARE(r.detail.value_or(QString()), detail);
        QStringList got;
        for (const ListedName &n : r.entries)
            got << n.name;
        QTEST(got, "entries");
        QCOMPARE(server.requests().first().header("Depth"), QByteArray("1"));
    }

    void realWebServer()
    {
        TempDataDir dir;
        touch(dir.file("share/Film One.mkv"));
        touch(dir.file("share/b.jpg"));
        touch(dir.file("share/readme.txt"));
        touch(dir.file("share/sub/deep.mkv"));
        QDir().mkpath(dir.file("share/leer"));
        NginxServerFixture nginx;
        if (!nginx.start(dir.file("share")))
            QSKIP("nginx with its WebDAV module is not installed");
        auto listed = [this](const QString &address, const QString &user = {}, const QString &pass = {}) {
            return awaitFuture(client.listSource(source(SourceType::http, address, user, pass), PrivateKind::video));
        };
        QCOMPARE(names(listed(nginx.url("/dav"))), QStringList{"Film One.mkv"});
        QCOMPARE(listed(nginx.url("/dav"))[0].url, nginx.url("/dav/Film%20One.mkv"));
        QCOMPARE(names(listed(nginx.url("/index/"))), QStringList{"Film One.mkv"});
        QCOMPARE(names(listed(nginx.url("/secret/"), "anna", "geheim")), QStringList{"Film One.mkv"});
        ProbeResult r = awaitFuture(probeSource(client, source(SourceType::http, nginx.url("/secret/"), "anna", "falsch")));
        QCOMPARE(probeMessage(r, SourceType::http), QStringLiteral("Sign-in refused — username or password is wrong.\n(HTTP 401)"));
        r = awaitFuture(probeSource(client, source(SourceType::http, nginx.url("/dav/"))));
        QCOMPARE(r.status, ProbeStatus::ok);
        QCOMPARE(r.count, 2);
        r = awaitFuture(probeSource(client, source(SourceType::http, nginx.url("/dav/leer"))));
        QCOMPARE(r.status, ProbeStatus::noMedia);
        r = awaitFuture(probeSource(client, source(SourceType::http, nginx.url("/dav/gibtsnicht/"))));
        QCOMPARE(r.status, ProbeStatus::notFound);
    }

    void unreachableServer()
    {
        const PrivateSource s = source(SourceType::http, QStringLiteral("http://127.0.0.1:%1/x").arg(HttpServerFixture::unusedPort()));
        const ProbeResult r = awaitFuture(probeSource(client, s));
        QCOMPARE(r.status, ProbeStatus::unreachable);
        QVERIFY(r.detail && !r.detail->isEmpty());
        QVERIFY(probeMessage(r, s.type).startsWith("Not reachable — nothing answers at this address."));
        QVERIFY(probeMessage(r, s.type).contains("\n(" + *r.detail + ")"));
    }

    void credentialsStayWithTheirServer()
    {
        HttpServerFixture other;
        QVERIFY(other.start());
        other.addRoute("PROPFIND", "/elsewhere/", HttpServerFixture::Response(207, multistatus({"/elsewhere/x.mkv"})));
        server.addRoute("PROPFIND", "/same/", HttpServerFixture::Response(207, multistatus({"/same/a.mkv"})));
        server.addRoute("PROPFIND", "/dav/", HttpServerFixture::Response::redirect("/same/", 301));
        server.addRoute("PROPFIND", "/away/", HttpServerFixture::Response::redirect(other.url("/elsewhere/").toEncoded(), 302));
        const QByteArray basic = "Basic " + QByteArray("anna:geheim").toBase64();

        ListingResult r = awaitFuture(client.list(source(SourceType::http, server.url("/dav").toString(), "anna", "geheim")));
        QCOMPARE(r.status, ProbeStatus::ok);
        QCOMPARE(server.lastRequest().header("Authorization"), basic);

        r = awaitFuture(client.list(source(SourceType::http, server.url("/away").toString(), "anna", "geheim")));
        QCOMPARE(r.status, ProbeStatus::ok);
        QCOMPARE(server.requests().first().header("Authorization"), basic);
        QVERIFY(!other.lastRequest().hasHeader("Authorization"));
    }

    void httpFiles()
    {
        server.addRoute("PROPFIND", "/dav/",
                        HttpServerFixture::Response(207, multistatus({"/dav/Film%20One.mkv", "/dav/50%off.mp4", "/dav/p.jpg"})));
        const PrivateSource s = source(SourceType::http, server.url("/dav/").toString(), "anna", "geheim");
        const QList<MediaFile> files = awaitFuture(client.listHttpSource(s, PrivateKind::video));
        QCOMPARE(names(files), (QStringList{"Film One.mkv", "50%off.mp4"}));
        QCOMPARE(files[0].url, server.baseUrl().toString() + "/dav/Film%20One.mkv");
        QCOMPARE(files[0].headers, (HttpHeaders{{"Authorization", "Basic " + QByteArray("anna:geheim").toBase64()}}));
        QVERIFY(!files[0].size && files[0].folder.isEmpty());
        const QList<MediaFile> pictures = awaitFuture(client.listHttpSource(s, PrivateKind::image));
        QCOMPARE(names(pictures), QStringList{"p.jpg"});
        QVERIFY(pictures[0].isImage);
    }

    void probeTexts_data()
    {
        QTest::addColumn<int>("davStatus");
        QTest::addColumn<QByteArray>("davBody");
        QTest::addColumn<QString>("text");
        QTest::newRow("one file") << 207 << multistatus({"/dav/a.mkv", "/dav/n.txt"})
                                  << "Connection is up — 1 media file found in the folder.";
        QTest::newRow("two files") << 207 << multistatus({"/dav/a.mkv", "/dav/b%20c.JPG"})
                                   << "Connection is up — 2 media files found in the folder.";
        QTest::newRow("folders and text only")
            << 207 << multistatus({"/dav/", "/dav/sub/", "/dav/readme.txt"})
            << "Connection is up and the folder is readable — but there are no video or image files in it.";
        QTest::newRow("401") << 401 << QByteArray()
                             << "Sign-in refused — username or password is wrong.\n(HTTP 401)";
    }
    void probeTexts()
    {
        QFETCH(int, davStatus);
        QFETCH(QByteArray, davBody);
        server.addRoute("PROPFIND", "/dav/", HttpServerFixture::Response(davStatus, davBody));
        const PrivateSource s = source(SourceType::http, server.url("/dav").toString());
        QTEST(probeMessage(awaitFuture(probeSource(client, s)), s.type), "text");
    }

    void localAndSmbProbes()
    {
        TempDataDir dir;
        touch(dir.file("lib/a.mkv"));
        touch(dir.file("lib/sub/p.png"));
        ProbeResult r = awaitFuture(probeSource(client, source(SourceType::local, dir.file("lib"))));
        QCOMPARE(r.status, ProbeStatus::ok);
        QCOMPARE(r.count, 2);
        r = awaitFuture(probeSource(client, source(SourceType::local, dir.file("gone"))));
        QCOMPARE(probeMessage(r, SourceType::local), QStringLiteral("Folder not found or no access."));
        r = awaitFuture(probeSource(client, source(SourceType::smb, "smb://nas/share")));
        QCOMPARE(r.status, ProbeStatus::unsupported);
        QVERIFY(probeMessage(r, SourceType::smb).startsWith("SMB addresses (smb://) do not work."));
        QVERIFY(probeMessage(r, SourceType::smb).contains("\\\\SERVER\\share"));
        QVERIFY(awaitFuture(client.listSource(source(SourceType::smb, "smb://nas/share"), PrivateKind::video)).isEmpty());
        // A network path that no mount makes readable here is not offered as a missing folder.
        r = awaitFuture(probeSource(client, source(SourceType::local, "\\\\NOSUCHSERVER\\share")));
        QCOMPARE(r.status, platform::opensNetworkPaths() ? ProbeStatus::notFound : ProbeStatus::unsupported);
    }

    void mountedShares()
    {
        TempDataDir dir;
        dir.write("mounts", "proc /proc proc rw 0 0\n"
                            "//nas/Filme /mnt/nas\\040filme cifs rw,relatime 0 0\n"
                            "//nas/other /mnt/other nfs rw 0 0\n");
        QCOMPARE(platform::mountedShareFolder("\\\\NAS\\filme\\Kino\\2024", dir.file("mounts")),
                 std::optional<QString>("/mnt/nas filme/Kino/2024"));
        QCOMPARE(platform::mountedShareFolder("\\\\nas\\other", dir.file("mounts")), std::nullopt);
        QCOMPARE(platform::mountedShareFolder("\\\\nas", dir.file("mounts")), std::nullopt);
    }

    void localDepthAndGroups()
    {
        TempDataDir dir;
        const QString root = dir.file("Serien");
        touch(root + "/root.mkv");
        touch(root + "/Dark/e1.mkv");
        touch(root + "/Dark/Staffel 1/e2.MP4");
        touch(root + "/Dark/readme.txt");
        touch(root + "/1/2/3/4/four.mkv");
        touch(root + "/1/2/3/4/5/five.mkv");
        QFile::link(root + "/Dark", root + "/link");
        PrivateCategory c;
        c.kind = PrivateKind::series;
        c.sources = {source(SourceType::local, root), source(SourceType::smb, "smb://x/y"),
                     source(SourceType::http, QStringLiteral("http://127.0.0.1:%1/").arg(HttpServerFixture::unusedPort()))};
        const QList<MediaFile> files = awaitFuture(client.listCategoryFiles(c));
        QCOMPARE(names(files), (QStringList{"e1.mkv", "e2.MP4", "four.mkv", "root.mkv"}));
        const QList<MediaFileGroup> groups = awaitFuture(client.groupSeriesFolders(c));
        QStringList groupNames;
        for (const MediaFileGroup &g : groups)
            groupNames << g.name;
        QCOMPARE(groupNames, (QStringList{"1/2/3/4", "Dark", "Dark/Staffel 1", "Einzeldateien"}));
        QCOMPARE(groups[1].files.at(0).size, std::optional<qint64>(1));
    }

    void largeLocalTree()
    {
        // Depth 5, 6,000 files in folders of 100: the walk stops soon after 5,000.
        TempDataDir dir;
        const QString root = dir.file("big");
        int made = 0;
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 10; ++b)
                for (int f = 0; f < 100; ++f, ++made)
                    touch(QStringLiteral("%1/a%2/b%3/c/d/f%4.mkv").arg(root).arg(a).arg(b).arg(f));
        QCOMPARE(made, 6000);
        const QList<MediaFile> files = listLocalFolder(source(SourceType::local, root), PrivateKind::video);
        QVERIFY2(files.size() > 5000 && files.size() <= 5100, qPrintable(QString::number(files.size())));
        QVERIFY(files.at(0).folder.startsWith("a"));
    }

    void ftpListing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("root without path") << "" << "" << "ok" << "" << QStringList{"Film One.mkv", "cover.jpg", "notes.txt"};
        QTest::newRow("sub-folder") << "/Serie" << "" << "ok" << "" << QStringList{"e1.mp4"};
        QTest::newRow("empty folder") << "/leer/" << "" << "ok" << "" << QStringList{};
        QTest::newRow("missing folder") << "/nope" << "" << "notFound" << "/nope/" << QStringList{};
        QTest::newRow("login refused") << "/" << "bob" << "authFailed" << "*" << QStringList{};
    }
    void ftpListing()
    {
        if (!ftp)
            QSKIP("vsftpd is not installed or the test does not run as root");
        QFETCH(QString, path);
        QFETCH(QString, user);
        const ListingResult r = awaitFuture(::ftpListing(source(SourceType::ftp, ftp->url(path), user, "wrong")));
        QTEST(enumName(r.status), "status");
        QFETCH(QString, detail);
        if (detail == "*")
            QVERIFY(r.detail && !r.detail->contains("wrong"));
        else
            QCOMPARE(r.detail.value_or(QString()), detail);
        QStringList got;
        for (const ListedName &n : r.entries)
            got << n.name;
        got.sort();
        QFETCH(QStringList, entries);
        entries.sort();
        QCOMPARE(got, entries);
        for (const ListedName &n : r.entries)
            if (n.name == "Film One.mkv")
                QCOMPARE(n.size, std::optional<qint64>(5));
    }

    void ftpFilesAndPictures()
    {
        if (!ftp)
            QSKIP("vsftpd is not installed or the test does not run as root");
        const PrivateSource s = source(SourceType::ftp, ftp->url("/"));
        const QList<MediaFile> videos = awaitFuture(client.listSource(s, PrivateKind::video));
        QCOMPARE(names(videos), QStringList{"Film One.mkv"});
        QCOMPARE(videos[0].url, ftp->url("/Film%20One.mkv"));
        const QList<MediaFile> pictures = awaitFuture(client.listSource(s, PrivateKind::image));
        QCOMPARE(names(pictures), QStringList{"cover.jpg"});
        QCOMPARE(awaitFuture(client.fetchPicture(pictures[0])), QByteArray("JPEGDATA"));
        const ProbeResult probe = awaitFuture(probeSource(client, source(SourceType::ftp, ftp->url("/nope"))));
        QCOMPARE(probeMessage(probe, SourceType::ftp),
                 QStringLiteral("The server answers, but that folder does not exist there. Check the path.\n(/nope/)"));
    }

    void ftpFileAddresses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("url");
        QTest::newRow("port 21 stated") << "ftp://nas:21/filme" << "" << "ftp://nas/filme/a%20b.mkv";
        QTest::newRow("no port") << "ftp://nas/filme/" << "" << "ftp://nas/filme/a%20b.mkv";
        QTest::newRow("other port, credentials") << "ftp://nas:2121" << "an@na" << "ftp://an%40na:p%3Aw@nas:2121/a%20b.mkv";
    }
    void ftpFileAddresses()
    {
        QFETCH(QString, path);
        QFETCH(QString, user);
        const ListingResult listing{{{"a b.mkv", 3}}, ProbeStatus::ok, std::nullopt};
        const QList<MediaFile> files = ftpFilesOf(source(SourceType::ftp, path, user, user.isEmpty() ? "" : "p:w"),
                                                  PrivateKind::video, listing);
        QCOMPARE(files.size(), 1);
        QTEST(files[0].url, "url");
    }

    void ftpUnreachable()
    {
        const ListingResult r = awaitFuture(
            ::ftpListing(source(SourceType::ftp, QStringLiteral("ftp://127.0.0.1:%1/").arg(HttpServerFixture::unusedPort()))));
        QCOMPARE(r.status, ProbeStatus::unreachable);
        QCOMPARE(awaitFuture(::ftpListing(source(SourceType::ftp, "ftp:///x"))).status, ProbeStatus::unreachable);
    }

    void helpers()
    {
        QCOMPARE(fileExtension("a.MKV"), QStringLiteral("mkv"));
        QCOMPARE(fileExtension("a."), QString());
        QCOMPARE(fileExtension("noext"), QString());
        QCOMPARE(shortErrorText(QString(200, 'x')).value().size(), 118);
        QVERIFY(shortErrorText(QString(200, 'x'))->endsWith(QStringLiteral("…")));
        QCOMPARE(shortErrorText("  a \n\t b "), std::optional<QString>("a b"));
        QCOMPARE(shortErrorText("   "), std::nullopt);
        QCOMPARE(relativeFolderOf("/r/a\\b", "/r"), QStringLiteral("a/b"));
        QCOMPARE(relativeFolderOf("/r", "/r"), QString());
        QVERIFY(basicAuthHeader(source(SourceType::http, "x")).isEmpty());
    }

    void cleanTitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("release name") << "The.Movie.2019.1080p.BluRay.x264.mkv" << "The Movie";
        QTest::newRow("underscores and year") << "Film_Title_(2001).avi" << "Film Title";
        QTest::newRow("episode tag") << "Serie.S01E02.Titel.mkv" << "Serie";
        QTest::newRow("only a year") << "1917.mkv" << "1917.mkv";
        QTest::newRow("tag at the start") << "4K.Demo.mp4" << "4K Demo";
        QTest::newRow("trailing dash") << "Dokumentation - [German].mkv" << "Dokumentation";
        QTest::newRow("dot file") << ".hidden" << "hidden";
        QTest::newRow("folder name") << "Breaking Bad (2008)" << "Breaking Bad";
    }
    void cleanTitles()
    {
        QFETCH(QString, name);
        QTEST(cleanMediaTitle(name), "title");
    }
};

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
