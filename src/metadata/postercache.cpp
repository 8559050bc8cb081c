/*
 * Supplies poster images to the QML engine from a disk cache or over HTTP. loadImage names each
 * cache file by the SHA-256 of the url and headers. A readable hit is returned and its
 * modification time refreshed; a miss goes through sharedDownload, which merges concurrent
 * requests for the same key. fetch then follows redirects itself and drops credential headers when
 * the origin changes. Downloads within the size cap are written to a part file that is renamed
 * into place. cleanUp deletes the least recently modified files on a worker thread once the folder
 * grows past a threshold. PosterImageProvider hands engine requests to the cache's thread and
 * scales what comes back.
 */
#include "metadata/postercache.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/hashing.h"
#include "core/log.h"
#include "platform/platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace {

// Headers that carry who is asking; they never go to a host the request did not name.
bool isCredentialHeader(const QByteArray &name)
{
    // Lower-cased first, since HTTP header names are case-insensitive.
    const QByteArray n = name.toLower();
    return n == "authorization" || n == "cookie" || n == "proxy-authorization";
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// A regular file that is no link, read up to the limit; none when it is larger.
std::optional<QByteArray> readCapped(const QString &file, qint64 limit)
{
    const QFileInfo info(file);
    // The size from the metadata rejects large or empty files before opening them.
    if (info.isSymLink() || !info.isFile() || info.size() <= 0 || info.size() > limit)
        return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit is read, so a file that grew after the check is still rejected.
    QByteArray bytes = f.read(limit + 1);
    if (bytes.isEmpty() || bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

} // namespace

PosterCache::PosterCache(QString folder, Clock *clock, QObject *parent)
    : QObject(parent),
      m_folder(std::move(folder)),
      m_clock(clock ? clock : Clock::system())
{
    HttpClientOptions options;
    options.connectTimeoutMs = kTimeoutMs;
    options.receiveTimeoutMs = kTimeoutMs;
    options.maxRedirects = 0; // followed here, so credentials can be left behind
    // No cookies are kept between poster requests.
    options.cookieJar = false;
    m_http = new HttpClient(options, m_clock, this);
}

PosterCache::~PosterCache() = default;

QString PosterCache::folder()
{
    // Resolved once: if it fails the folder stays empty, and the disk cache is off for the rest of
    // the run.
    if (m_folderChecked)
        return m_folder;
    m_folderChecked = true;
    if (m_folder.isEmpty()) {
        const QString base = platform::userCacheFolder();
        if (base.isEmpty())
            return m_folder;
        m_folder = QDir(base).filePath(QStringLiteral("plakate"));
    }
    const QFileInfo info(m_folder);
    // A link or a non-directory at the path, or a failed mkpath, disables caching instead of
    // writing there.
    if (info.isSymLink() || (info.exists() && !info.isDir()) || !QDir().mkpath(m_folder)) {
        m_folder.clear();
        return m_folder;
    }
    // Owner-only: the pictures show what the user watches.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return m_folder;
}

QString PosterCache::keyOf(const PosterRequest &request) const
{
    // With headers the pairs are sorted by name then value, so their order does not change the
    // key: "U" with [B:2, A:1] gives "U\na:1\nb:2".
    if (request.headers.isEmpty())
        return request.url;
    HttpHeaders headers = request.headers;
    std::sort(headers.begin(), headers.end());
    QByteArray key = request.url.toUtf8();
    for (const auto &[name, value] : std::as_const(headers))
        key += '\n' + name.toLower() + ':' + value;
    return QString::fromUtf8(key);
}

QString PosterCache::fileFor(const PosterRequest &request)
{
    const QString dir = folder();
    if (dir.isEmpty())
        return {};
    // A hex hash as the name keeps url text out of paths and gives every file a fixed-length name.
    return QDir(dir).filePath(sha256Hex(keyOf(request)));
}

bool PosterCache::writeAtomically(const QString &file, const QByteArray &bytes)
{
    const QString part = file + QStringLiteral(".teil");
    // A left-over part (or a link planted there) goes first; NewOnly then refuses anything
    // that appears meanwhile instead of writing through it.
    QFile::remove(part);
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // Counts as written only if every byte went out and both flush and disk sync succeeded;
    // otherwise the part is removed.
    const bool written = out.write(bytes) == bytes.size() && out.flush() && platform::syncToDisk(out);
    out.close();
    if (!written || !QFile::exists(part)) {
        QFile::remove(part);
        return false;
    }
    // rename() replaces a link at the target itself, never what it points to.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

QFuture<PosterResult> PosterCache::loadImage(const PosterRequest &request)
{
    const QString file = fileFor(request);
    if (!file.isEmpty()) {
        // An oversized file or bytes that do not decode fall through to a download.
        if (const auto bytes = readCapped(file, kMaxCachedBytes)) {
            QImage image;
            if (image.loadFromData(*bytes)) {
                QFile f(file);
                // Refreshing the modification time marks the poster as recently used, and cleanUp
                // deletes by that time, oldest first.
                if (f.open(QIODevice::ReadWrite))
                    f.setFileTime(m_clock->now(), QFileDevice::FileModificationTime);
                return readyFuture(PosterResult{image, {}});
            }
        }
    }
    auto promise = startedPromise<PosterResult>();
    const QString url = request.url;
    // The lambda holds the promise's shared pointer, so the promise lives until the download
    // answers.
    whenFinished(sharedDownload(request), this, [promise, file, url](const PosterBytes &got) {
        if (!got.error.isEmpty())
            return fulfil(promise, PosterResult{{}, got.error});
        if (got.bytes.isEmpty())
            return fulfil(promise, PosterResult{{}, QStringLiteral("Leere Antwort fuer %1").arg(url)});
        // Oversized downloads are still returned, just not cached.
        if (!file.isEmpty() && got.bytes.size() <= kMaxCachedBytes)
            writeAtomically(file, got.bytes);
        QImage image;
        if (!image.loadFromData(got.bytes))
            return fulfil(promise, PosterResult{{}, QStringLiteral("Bild unlesbar: %1").arg(url)});
        fulfil(promise, PosterResult{image, {}});
    });
    return promise->future();
}

QFuture<PosterBytes> PosterCache::sharedDownload(const PosterRequest &request)
{
    // Uses the same key as the cache file, so requests differing only in header order share one
    // download.
    const QString key = keyOf(request);
    const auto it = m_running.constFind(key);
    if (it != m_running.constEnd())
        return it.value();
    const QFuture<PosterBytes> f = download(request);
    m_running.insert(key, f);
    // Removed once finished, so a later miss starts a new download rather than reusing a completed
    // future.
    whenFinished(f, this, [this, key](const PosterBytes &) { m_running.remove(key); });
    return f;
}

QFuture<PosterBytes> PosterCache::download(const PosterRequest &request)
{
    const QUrl url(request.url, QUrl::StrictMode);
    // Only a strictly parsed http or https url with a host is fetched; anything else fails at once
    // without a request.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return readyFuture(PosterBytes{{}, QStringLiteral("Plakat-Adresse unlesbar")});
    auto promise = startedPromise<PosterBytes>();
    fetch(url, request.headers, 0, promise);
    return promise->future();
}

void PosterCache::fetch(QUrl url, HttpHeaders headers, int redirects, std::shared_ptr<QPromise<PosterBytes>> promise)
{
    HttpRequest r;
    r.url = url;
    r.headers = headers;
    whenFinished(m_http->send(r), this, [this, url, headers, redirects, promise](const HttpResponse &response) {
        const bool redirect = response.status == 301 || response.status == 302 || response.status == 303
                           || response.status == 307 || response.status == 308;
        // After kMaxRedirects hops, a further redirect falls through and fails as "HTTP 30x".
        if (redirect && redirects < kMaxRedirects) {
            // Resolved against the current url, so a location of "/p.jpg" stays on the same host.
            const QUrl target = url.resolved(QUrl(QString::fromUtf8(response.header("location"))));
            // https targets are always followed, http only from http, so a chain never goes from
            // https down to http; other targets fail below.
            if (target.isValid() && (target.scheme() == QLatin1String("https")
                                     || (target.scheme() == QLatin1String("http") && url.scheme() == QLatin1String("http")))) {
                HttpHeaders next = headers;
                // Credential headers travel only to the origin they were given for.
                if (!sameOrigin(url, target))
                    next.removeIf([](const auto &h) { return isCredentialHeader(h.first); });
                fetch(target, next, redirects + 1, promise);
                return;
            }
        }
        if (response.status != 200 || !response.ok()) {
            // Status 0 means there was no HTTP answer, so the transport error's name is used; the
            // url is masked before it reaches the message.
            const QString why = response.status ? QStringLiteral("HTTP %1").arg(response.status) : httpErrorName(response.error);
            return fulfil(promise, PosterBytes{{}, QStringLiteral("%1 (%2)").arg(why, maskSecrets(url.toString()))});
        }
        fulfil(promise, PosterBytes{response.body, {}});
    });
}

QFuture<qint64> PosterCache::cleanUp()
{
    const QString dir = folder();
    if (dir.isEmpty())
        return readyFuture(qint64(0));
    // Listing and deleting thousands of files is kept off the UI thread; the log line comes
    // back to it.
    struct Outcome
    {
        qint64 total = 0;
        qint64 freed = 0;
    };
    auto promise = startedPromise<qint64>();
    // The worker captures only the folder path and touches no member of the cache.
    whenFinished(QtConcurrent::run([dir] {
        Outcome o;
        struct Entry { QString path; qint64 size; qint64 mtime; };
        QList<Entry> files;
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // Links are neither counted nor removed.
            if (info.isSymLink())
                continue;
            files.append({info.filePath(), info.size(), info.lastModified().toMSecsSinceEpoch()});
            o.total += info.size();
        }
        // At or below the threshold nothing is deleted, and the completion step then writes no log
        // line.
        if (o.total <= kCleanUpAbove)
            return o;
        // Oldest first; the stable sort keeps listing order for equal times.
        std::stable_sort(files.begin(), files.end(), [](const Entry &a, const Entry &b) { return a.mtime < b.mtime; });
        for (const Entry &e : std::as_const(files)) {
            // Deletes until what remains is within the target; a failed remove adds nothing to
            // freed, so the loop simply moves on to the next file.
            if (o.total - o.freed <= kCleanUpTo)
                break;
            if (QFile::remove(e.path))
                o.freed += e.size;
        }
        return o;
    }), this, [promise](const Outcome &o) {
        if (o.total > kCleanUpAbove) {
            // Sizes are logged in whole megabytes, rounded.
            appendLog(QStringLiteral("Plakat-Vorrat aufgeraeumt: %1 MB von %2 MB freigegeben")
                          .arg(std::llround(o.freed / 1024.0 / 1024.0))
                          .arg(std::llround(o.total / 1024.0 / 1024.0)));
        }
        fulfil(promise, o.freed);
    });
    return promise->future();
}

// --- image provider ---------------------------------------------------------------------

namespace {

class PosterResponse : public QQuickImageResponse
{
public:
    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    QString errorString() const override { return m_error; }

    void deliver(const PosterResult &result, const QSize &requested)
    {
        m_error = result.error;
        m_image = result.image;
        // Scales only when a requested side is positive; a zero side is treated as unbounded
        // through INT_MAX.
        if (!m_image.isNull() && requested.isValid() && (requested.width() > 0 || requested.height() > 0)) {
            QSize target = m_image.size().scaled(requested.width() > 0 ? requested.width() : INT_MAX,
                                                 requested.height() > 0 ? requested.height() : INT_MAX,
                                                 Qt::KeepAspectRatio);
            // Only shrinks, never enlarges: 1000x1500 with a request of 200x0 gives 200x300.
            if (target.width() < m_image.width())
                m_image = m_image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        Q_EMIT finished();
    }

private:
    QImage m_image;
    QString m_error;
};

} // namespace

PosterImageProvider::PosterImageProvider(PosterCache &cache) : m_cache(cache) {}

QQuickImageResponse *PosterImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new PosterResponse;
    // The engine passes the url percent-encoded as the id.
    const QString url = QUrl::fromPercentEncoding(id.toUtf8());
    // The engine may delete the response before the cache answers; the guard then turns null and
    // delivery is skipped.
    QPointer<PosterResponse> guard(response);
    // The engine may ask from its loader thread; the cache lives on the UI thread.
    QMetaObject::invokeMethod(&m_cache, [this, url, requestedSize, guard] {
        whenFinished(m_cache.loadImage(PosterRequest{url, {}}), &m_cache, [guard, requestedSize](const PosterResult &r) {
            if (guard)
                QMetaObject::invokeMethod(guard.data(), [guard, r, requestedSize] {
                    if (guard)
                        guard->deliver(r, requestedSize);
                });
        });
    }, Qt::QueuedConnection);
    // Returned at once; the engine waits for finished().
    return response;
}
