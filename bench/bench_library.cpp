// Listing 5,000 files of the personal library: one WebDAV folder from the loopback HTTP
// server, one FTP folder from a vsftpd on loopback (skipped where vsftpd cannot run), and a
// local tree five levels deep. A network folder arrives in one answer, so its first screenful
// comes with the whole listing; the counters say how many names each listing gave.
#include "media/library/folderlisting.h"
#include "support/awaitfuture.h"
#include "support/ftpserver.h"
#include "support/httpserver.h"
#include "coremain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFiles = 5000;

PrivateSource sourceOf(SourceType type, const QString &path)
{
    PrivateSource s;
    s.id = QStringLiteral("bench");
    s.type = type;
    s.path = path;
    return s;
}

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("x");
}

} // namespace

static void BM_webdavFolder(benchmark::State &state)
{
    HttpServerFixture server;
    server.start();
    QByteArray body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/</D:href></D:response>";
    for (int i = 0; i < kFiles; ++i)
        body += "<D:response><D:href>/dav/Film%20" + QByteArray::number(i) + ".mkv</D:href><D:propstat/></D:response>";
    body += "</D:multistatus>";
    server.addRoute("PROPFIND", "/dav/", HttpServerFixture::Response(207, body, "application/xml"));
    MediaHttpClient client;
    const PrivateSource s = sourceOf(SourceType::http, server.url("/dav/").toString());
    qsizetype found = 0;
    for (auto _ : state)
        found = awaitFuture(client.listHttpSource(s, PrivateKind::video)).size();
    state.counters["files"] = double(found);
}
BENCHMARK(BM_webdavFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ftpFolder(benchmark::State &state)
{
    QTemporaryDir root(QStringLiteral("/tmp/telvar-ftproot-XXXXXX"));
    FtpServerFixture::openForReading(root.path());
    for (int i = 0; i < kFiles; ++i)
        touch(root.filePath(QStringLiteral("Film %1.mkv").arg(i)));
    FtpServerFixture ftp;
    if (!ftp.start(root.path())) {
        state.SkipWithError("vsftpd cannot run here (not installed, or not root)");
        return;
    }
    MediaHttpClient client;
    const PrivateSource s = sourceOf(SourceType::ftp, ftp.url(QStringLiteral("/")));
    qsizetype found = 0;
    for (auto _ : state)
        found = awaitFuture(client.listSource(s, PrivateKind::video)).size();
    state.counters["files"] = double(found);
}
BENCHMARK(BM_ftpFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_localTree(benchmark::State &state)
{
    QTemporaryDir root;
    for (int i = 0; i < kFiles; ++i)
        touch(root.filePath(QStringLiteral("a%1/b%2/c/d/f%3.mkv").arg(i / 1000).arg(i / 100 % 10).arg(i)));
    const PrivateSource s = sourceOf(SourceType::local, root.path());
    qsizetype found = 0;
    for (auto _ : state)
        found = listLocalFolder(s, PrivateKind::video).size();
    state.counters["files"] = double(found);
}
BENCHMARK(BM_localTree)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
