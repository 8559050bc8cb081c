#include "media/library/folderlisting.h"

#include "core/futures.h"
#include "core/log.h"
#include "platform/mountedshares.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// Depth counts from the root at 0, so folders up to 4 levels below the root are read.
constexpr int kMaxDepth = 4;
// The cap is checked on entering each folder, so the list can pass it by the files of the folder
// being read.
constexpr int kMaxLocalFiles = 5000;

bool isAnswer(const HttpResponse &r)
{
    // Any status from 1 to 499 counts as an answer from the server. Transport errors and 5xx
    // statuses count as failures that the next attempt may overcome.
    return r.error == HttpError::None || (r.error == HttpError::Status && r.status > 0 && r.status < 500);
}

QString statusDetail(const HttpResponse &r)
{
    return QStringLiteral("HTTP ") + QString::number(r.status);
}

ProbeStatus statusOfFailure(const std::optional<HttpResponse> &failure)
{
    // With no failure recorded, the server could not be reached at all.
    if (!failure)
        return ProbeStatus::unreachable;
    if (failure->error == HttpError::Status) {
        const int s = failure->status;
        if (s == 401 || s == 403)
            return ProbeStatus::authFailed;
        if (s == 404 || s == 410)
            return ProbeStatus::notFound;
        return ProbeStatus::noListing;
    }
    return ProbeStatus::unreachable;
}

QString decodedName(const QString &listed)
{
    // A name that is no valid percent-encoding stays as it is.
    static const QRegularExpression broken(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    // A percent sign not followed by two hex digits, as in "50%.mp4", means the name is used as
    // listed.
    if (broken.match(listed).hasMatch())
        return listed;
    const QByteArray bytes = QByteArray::fromPercentEncoding(listed.toUtf8());
    QString decoded = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 do not survive the round trip, so the name is kept as listed.
    // "Caf%C3%A9.mkv" decodes to "Café.mkv".
    if (decoded.toUtf8() != bytes)
        return listed;
    return decoded;
}

bool sameHost(const QUrl &a, const QUrl &b)
{
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

const QStringList &videoExtensions()
{
    static const QStringList list{"mp4", "mkv", "avi", "mov", "ts",   "m4v",  "webm", "flv",
                                  "mpg", "mpeg", "wmv", "3gp", "m2ts", "vob", "ogv"};
    return list;
}

const QStringList &imageExtensions()
{
    static const QStringList list{"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif", "avif"};
    return list;
}

QString fileExtension(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Names without a dot, or ending in one, have no extension. "Clip.Final.MP4" gives "mp4".
    if (dot < 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

bool isVideoName(const QString &name)
{
    return videoExtensions().contains(fileExtension(name));
}

bool isImageName(const QString &name)
{
    return imageExtensions().contains(fileExtension(name));
}

bool belongsToKind(const QString &name, PrivateKind kind)
{
    // Every kind other than image is matched against the video extensions.
    return kind == PrivateKind::image ? isImageName(name) : isVideoName(name);
}

QString folderUrlOf(const PrivateSource &source)
{
    // The trailing slash lets listed names be appended directly to build file URLs.
    return source.path.endsWith(QLatin1Char('/')) ? source.path : source.path + QLatin1Char('/');
}

HttpHeaders basicAuthHeader(const PrivateSource &source)
{
    // The header is sent if either the user or the password is set.
    if (source.user.isEmpty() && source.pass.isEmpty())
        return {};
    return {{"Authorization", "Basic " + (source.user + QLatin1Char(':') + source.pass).toUtf8().toBase64()}};
}

std::optional<QString> shortErrorText(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Runs of whitespace, including line breaks, collapse to single spaces.
    QString t = QString(text).replace(space, QStringLiteral(" ")).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Longer texts keep 117 characters plus an ellipsis, 118 in all.
    if (t.size() > 120)
        t = t.left(117) + QStringLiteral("…");
    return t;
}

QList<QString> parseMultistatus(const QString &text)
{
    // The text of any element whose tag contains "href" is taken, whatever its namespace prefix.
    // Names are left percent-encoded and are decoded later.
    static const QRegularExpression href(QStringLiteral("<[^>]*href[^>]*>([^<]+)<"),
                                         QRegularExpression::CaseInsensitiveOption);
    QList<QString> out;
    for (auto it = href.globalMatch(text); it.hasNext();) {
        const QString target = it.next().captured(1).trimmed();
        // Entries ending in a slash are collections, such as the requested folder itself or its
        // subfolders, and are skipped.
        if (target.endsWith(QLatin1Char('/')))
            continue;
        const int slash = target.lastIndexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? target : target.mid(slash + 1);
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

QList<QString> parseDirectoryPage(const QString &text)
{
    // Only quoted href values are matched. A value that contains a '#' or '?' fails to match
    // entirely, because the closing quote must follow directly.
    static const QRegularExpression link(QStringLiteral("<a\\s[^>]*href=[\"']([^\"'#?]+)[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
    QList<QString> out;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QString target = it.next().captured(1).trimmed();
        // Only links relative to the page itself are kept. Absolute paths, parent links, links
        // starting with "http" and folder links are dropped.
        if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1String(".."))
            || target.startsWith(QLatin1String("http")) || target.endsWith(QLatin1Char('/')))
            continue;
        out << target;
    }
    return out;
}

QString relativeFolderOf(const QString &folder, const QString &root)
{
    // Files lying directly in the root get an empty folder, which groupFilesByFolder collects into
    // one group.
    if (root.size() >= folder.size())
        return {};
    // With root "C:/Media" and folder "C:\Media\Show\S1", the separators become slashes and the
    // leading slash is stripped, giving "Show/S1".
    QString rest = folder.mid(root.size()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    return rest;
}

std::optional<QString> localFolderOf(const QString &path)
{
    // Only paths starting with two backslashes are network paths. Where the platform cannot open
    // them directly, they map to a mounted share, which may not exist.
    if (!path.startsWith(QLatin1String("\\\\")) || platform::opensNetworkPaths())
        return path;
    return platform::mountedShareFolder(path);
}

void collectLocalFiles(const QString &folder, const QString &root, PrivateKind kind, QList<MediaFile> &out,
                       int depth)
{
    if (depth > kMaxDepth || out.size() > kMaxLocalFiles)
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                                   QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // Symlinks are excluded by the filter and checked again here, so linked folders are never
        // followed and loops cannot form.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            collectLocalFiles(entry.filePath(), root, kind, out, depth + 1);
        } else if (entry.isFile() && belongsToKind(entry.fileName(), kind)) {
            MediaFile f;
            f.name = entry.fileName();
            f.isImage = isImageName(f.name);
            f.file = entry;
            f.size = entry.size();
            f.folder = relativeFolderOf(entry.path(), root);
            out << f;
        }
    }
}

QList<MediaFile> listLocalFolder(const PrivateSource &source, PrivateKind kind)
{
    const std::optional<QString> folder = localFolderOf(source.path);
    if (!folder || !QFileInfo(*folder).isDir())
        return {};
    QList<MediaFile> out;
    // The folder serves as both start and root, so relative folder names are measured from it.
    collectLocalFiles(*folder, *folder, kind, out, 0);
    return out;
}

FtpAddress parseFtpAddress(const QString &address)
{
    const QUrl url(address);
    FtpAddress a;
    a.host = url.host();
    // The port defaults to 21, and the path always ends in a slash so that file names can be
    // appended.
    a.port = url.port(21);
    a.path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    if (!a.path.endsWith(QLatin1Char('/')))
        a.path += QLatin1Char('/');
    return a;
}

QList<MediaFile> ftpFilesOf(const PrivateSource &source, PrivateKind kind, const ListingResult &listing)
{
    if (listing.status != ProbeStatus::ok)
        return {};
    const FtpAddress a = parseFtpAddress(source.path);
    QString credentials;
    // The user name and password are percent-encoded for the URL. A user such as "a@b" becomes
    // "a%40b", so it cannot end the credentials early.
    if (!source.user.isEmpty())
        credentials = QString::fromUtf8(QUrl::toPercentEncoding(source.user)) + QLatin1Char(':')
            + QString::fromUtf8(QUrl::toPercentEncoding(source.pass)) + QLatin1Char('@');
    // The default port 21 is left out of the URL.
    const QString portPart = a.port == 21 ? QString() : QLatin1Char(':') + QString::number(a.port);
    QList<MediaFile> out;
    for (const ListedName &entry : listing.entries) {
        if (!belongsToKind(entry.name, kind))
            continue;
        MediaFile f;
        f.name = entry.name;
        f.isImage = isImageName(entry.name);
        f.size = entry.size;
        f.url = QStringLiteral("ftp://") + credentials + a.host + portPart + a.path
            + QString::fromUtf8(QUrl::toPercentEncoding(entry.name));
        out << f;
    }
    return out;
}

void sortByName(QList<MediaFile> &files)
{
    // Names compare case-insensitively. The stable sort keeps equal names in source order.
    std::stable_sort(files.begin(), files.end(), [](const MediaFile &a, const MediaFile &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
}

QList<MediaFileGroup> groupFilesByFolder(const QList<MediaFile> &files)
{
    QList<MediaFileGroup> groups;
    QHash<QString, int> index;
    for (const MediaFile &f : files) {
        auto it = index.constFind(f.folder);
        if (it == index.cend()) {
            // Groups are first made in the order their folders are first seen, and the hash maps
            // each folder to its group's index.
            it = index.insert(f.folder, int(groups.size()));
            groups.append({f.folder, {}});
        }
        groups[*it].files << f;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const MediaFileGroup &a, const MediaFileGroup &b) {
        // The group of root files, which has an empty name, always sorts last; the others sort
        // case-insensitively by name.
        if (a.name.isEmpty() != b.name.isEmpty())
            return b.name.isEmpty();
        return a.name.toLower() < b.name.toLower();
    });
    // The label is set only after sorting, so the root-files group stays last whatever its label.
    for (MediaFileGroup &g : groups)
        if (g.name.isEmpty())
            g.name = QStringLiteral("Einzeldateien");
    return groups;
}

// --- the client ------------------------------------------------------------------------

MediaHttpClient::MediaHttpClient(Clock *clock, QObject *parent) : QObject(parent)
{
    HttpClientOptions options;
    options.connectTimeoutMs = kConnectTimeoutMs;
    options.receiveTimeoutMs = kReceiveTimeoutMs;
    // Cookies are not kept between requests.
    options.maxRedirects = 0; // followed by hand, see request()
    options.cookieJar = false;
    m_http = new HttpClient(options, clock, this);
}

QFuture<HttpResponse> MediaHttpClient::request(const QByteArray &method, const QUrl &url, const HttpHeaders &headers)
{
    // The promise lives in a shared pointer, so each redirect step's callback can fulfil it.
    auto promise = startedPromise<HttpResponse>();
    follow(promise, method, url, headers, 0);
    return promise->future();
}

void MediaHttpClient::follow(std::shared_ptr<QPromise<HttpResponse>> promise, QByteArray method, QUrl url,
                             HttpHeaders headers, int redirects)
{
    HttpRequest r;
    r.method = method;
    r.url = url;
    r.headers = headers;
    whenFinished(m_http->send(r), this,
                 [this, promise, method, url, headers, redirects](const HttpResponse &response) mutable {
                     const QByteArray location = response.header("Location");
                     // 304 carries no new location and is not followed. Any other 3xx without a
                     // Location header also ends the chain.
                     const bool redirect = response.status >= 300 && response.status < 400
                         && response.status != 304 && !location.isEmpty();
                     // Once kMaxRedirects hops have been made, the redirect response itself
                     // becomes the result.
                     if (!redirect || redirects >= kMaxRedirects) {
                         fulfil(promise, response);
                         return;
                     }
                     // A relative Location resolves against the URL just requested.
                     const QUrl target = url.resolved(QUrl::fromEncoded(location));
                     // The server's credentials stay with the server: another host, or a step
                     // down from https to http, gets the request without them.
                     const bool downgrade = url.scheme() == QLatin1String("https")
                         && target.scheme() != QLatin1String("https");
                     // Headers pass on to every later hop, so a stripped Authorization header
                     // stays stripped for the rest of the chain.
                     if (!sameHost(url, target) || downgrade)
                         headers.removeIf([](const auto &h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
                     // 303 switches to GET; other redirects keep the method, so a PROPFIND stays a
                     // PROPFIND.
                     if (response.status == 303)
                         method = "GET";
                     follow(promise, method, target, headers, redirects + 1);
                 });
}

QFuture<ListingResult> MediaHttpClient::list(const PrivateSource &source)
{
    struct State
    {
        // This is the first transport or 5xx failure. It decides the status when no attempt got an
        // answer.
        std::optional<HttpResponse> firstFailure;
        bool answered = false;
        // The detail is "HTTP" and the status of the last answer, used as the detail of a
        // noListing result.
        std::optional<QString> detail;
    };
    auto state = std::make_shared<State>();
    auto done = startedPromise<ListingResult>();
    const QUrl url(folderUrlOf(source));
    const HttpHeaders auth = basicAuthHeader(source);
    HttpHeaders davHeaders = auth;
    davHeaders.append(qMakePair(QByteArray("Depth"), QByteArray("1")));

    // If either attempt answered, the result is noListing. For example, a PROPFIND answered with
    // 405, followed by a GET that fails to connect, gives noListing with "HTTP 405". Otherwise the
    // status comes from the first failure, with its error text masked and shortened.
    auto finishWithout = [state, done] {
        ListingResult r;
        if (state->answered) {
            r.status = ProbeStatus::noListing;
            r.detail = state->detail;
        } else {
            r.status = statusOfFailure(state->firstFailure);
            if (state->firstFailure)
                r.detail = shortErrorText(maskSecrets(state->firstFailure->errorText));
        }
        fulfil(done, r);
    };
    auto names = [](const QList<QString> &list) {
        QList<ListedName> out;
        for (const QString &n : list)
            out << ListedName{n, std::nullopt};
        return out;
    };
    auto directoryPage = [this, state, done, url, auth, finishWithout, names] {
        whenFinished(request("GET", url, auth), this, [state, done, finishWithout, names](const HttpResponse &r) {
            if (!isAnswer(r)) {
                // A failed PROPFIND's failure is kept in preference to the GET's.
                if (!state->firstFailure)
                    state->firstFailure = r;
                finishWithout();
                return;
            }
            state->detail = statusDetail(r);
            if (r.status == 401 || r.status == 403) {
                fulfil(done, ListingResult{{}, ProbeStatus::authFailed, state->detail});
                return;
            }
            if (r.status == 404 || r.status == 410) {
                fulfil(done, ListingResult{{}, ProbeStatus::notFound, state->detail});
                return;
            }
            // Redirects are followed by request(), so a 3xx here is one left after the redirect
            // limit; it too is searched for links.
            if (r.status <= 399) {
                const QList<QString> found = parseDirectoryPage(r.text());
                if (!found.isEmpty()) {
                    fulfil(done, ListingResult{names(found), ProbeStatus::ok, std::nullopt});
                    return;
                }
            }
            state->answered = true;
            finishWithout();
        });
    };
    whenFinished(request("PROPFIND", url, davHeaders), this,
                 [state, done, directoryPage, names](const HttpResponse &r) {
                     if (!isAnswer(r)) {
                         state->firstFailure = r;
                         // When the server could not be reached, or failed with 5xx, a plain
                         // directory page is still tried.
                         directoryPage();
                         return;
                     }
                     state->detail = statusDetail(r);
                     if (r.status == 401 || r.status == 403) {
                         fulfil(done, ListingResult{{}, ProbeStatus::authFailed, state->detail});
                         return;
                     }
                     const QString body = r.text();
                     // A 200 counts only if its body looks like markup, because servers that
                     // ignore PROPFIND can answer 200 with other content.
                     if ((r.status == 207 || r.status == 200) && body.contains(QLatin1Char('<'))) {
                         const QList<QString> found = parseMultistatus(body);
                         if (!found.isEmpty()) {
                             fulfil(done, ListingResult{names(found), ProbeStatus::ok, std::nullopt});
                             return;
                         }
                         // An empty WebDAV folder: the server said all there is to say. Asking
                         // for a directory page as well would turn a 403 or 404 that servers
                         // give for a collection's GET into a refusal or a missing folder.
                         if (r.status == 207) {
                             fulfil(done, ListingResult{{}, ProbeStatus::ok, std::nullopt});
                             return;
                         }
                     }
                     // Any other answer, such as 405 or 404 or a body without names, leads to the
                     // directory page.
                     state->answered = true;
                     directoryPage();
                 });
    return done->future();
}

QFuture<QList<MediaFile>> MediaHttpClient::listHttpSource(const PrivateSource &source, PrivateKind kind)
{
    if (source.type == SourceType::smb)
        return readyFuture(QList<MediaFile>{});
    auto done = startedPromise<QList<MediaFile>>();
    whenFinished(list(source), this, [source, kind, done](const ListingResult &listing) {
        QList<MediaFile> out;
        if (listing.status == ProbeStatus::ok) {
            const HttpHeaders headers = basicAuthHeader(source);
            for (const ListedName &entry : listing.entries) {
                // The decoded name is used for the kind check and for display. The URL keeps the
                // name exactly as the server listed it.
                const QString name = decodedName(entry.name);
                if (!belongsToKind(name, kind))
                    continue;
                MediaFile f;
                f.name = name;
                f.isImage = isImageName(name);
                f.url = folderUrlOf(source) + entry.name;
                // Each file carries the source's Basic auth header for the later fetch.
                f.headers = headers;
                out << f;
            }
        }
        fulfil(done, out);
    });
    return done->future();
}

QFuture<QList<MediaFile>> MediaHttpClient::listSource(const PrivateSource &source, PrivateKind kind)
{
    switch (source.type) {
    case SourceType::local: {
        // Walking a local folder blocks on disk, so it runs on the global thread pool.
        return QtConcurrent::run([source, kind] { return listLocalFolder(source, kind); });
    }
    case SourceType::ftp: {
        auto done = startedPromise<QList<MediaFile>>();
        whenFinished(ftpListing(source), this, [source, kind, done](const ListingResult &listing) {
            fulfil(done, ftpFilesOf(source, kind, listing));
        });
        return done->future();
    }
    case SourceType::http:
        return listHttpSource(source, kind);
    case SourceType::smb:
        break;
    }
    return readyFuture(QList<MediaFile>{});
}

// Files from all sources accumulate in out. An empty source list fulfils at once with an empty
// list.
void MediaHttpClient::listNext(const QList<PrivateSource> &sources, int index, PrivateKind kind,
                               std::shared_ptr<QList<MediaFile>> out, std::shared_ptr<QPromise<QList<MediaFile>>> done)
{
    if (index >= sources.size()) {
        // Sorting happens once, after the last source, so files from all sources interleave by
        // name.
        sortByName(*out);
        fulfil(done, *out);
        return;
    }
    // One source after another, never in parallel.
    whenFinished(listSource(sources.at(index), kind), this,
                 [this, sources, index, kind, out, done](const QList<MediaFile> &files) {
                     *out << files;
                     listNext(sources, index + 1, kind, out, done);
                 });
}

QFuture<QList<MediaFile>> MediaHttpClient::listCategoryFiles(const PrivateCategory &category)
{
    auto done = startedPromise<QList<MediaFile>>();
    listNext(category.sources, 0, category.kind, std::make_shared<QList<MediaFile>>(), done);
    return done->future();
}

QFuture<QList<MediaFileGroup>> MediaHttpClient::groupSeriesFolders(const PrivateCategory &category)
{
    auto done = startedPromise<QList<MediaFileGroup>>();
    whenFinished(listCategoryFiles(category), this,
                 [done](const QList<MediaFile> &files) { fulfil(done, groupFilesByFolder(files)); });
    return done->future();
}

QFuture<QByteArray> MediaHttpClient::fetchPicture(const MediaFile &file)
{
    // FTP pictures are fetched with the same size cap.
    if (file.url.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive))
        return ftpFetch(file.url, kMaxPictureBytes);
    auto done = startedPromise<QByteArray>();
    whenFinished(request("GET", QUrl(file.url), file.headers), this, [done](const HttpResponse &r) {
        // A failed response, or a body over kMaxPictureBytes, gives an empty byte array, which
        // callers get in place of an error.
        fulfil(done, r.ok() && r.body.size() <= kMaxPictureBytes ? r.body : QByteArray());
    });
    return done->future();
}
