// FTP folders of the personal library, through libcurl: passive mode, login with the
// source's or the anonymous credentials, change into the folder, and a listing that curl
// reads into files and folders with their sizes. TLS is taken where the server offers it
// (AUTH TLS) and plain FTP otherwise, so credentials are not sent in the clear to a server
// that can protect them. Every transfer runs on a worker thread.

#include "media/library/folderlisting.h"

#include "core/log.h"

#include <QTcpSocket>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <curl/curl.h>

#include <mutex>

namespace {

constexpr int kProbeTimeoutMs = 8000;
constexpr long kConnectTimeoutS = 10;
constexpr long kResponseTimeoutS = 20;

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy
{
    CURL *handle = curl_easy_init();
    char error[CURL_ERROR_SIZE] = {};
    ~Easy()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

void setCommon(Easy &e, const QByteArray &url, const QByteArray &user, const QByteArray &pass)
{
    curl_easy_setopt(e.handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(e.handle, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e.handle, CURLOPT_PASSWORD, pass.constData());
    curl_easy_setopt(e.handle, CURLOPT_ERRORBUFFER, e.error);
    curl_easy_setopt(e.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e.handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(e.handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutS);
    curl_easy_setopt(e.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e.handle, CURLOPT_LOW_SPEED_TIME, kResponseTimeoutS);
    curl_easy_setopt(e.handle, CURLOPT_FTP_USE_EPSV, 1L); // passive (EPSV, then PASV)
    curl_easy_setopt(e.handle, CURLOPT_PROTOCOLS_STR, "ftp");
    // FTPS where the server has it. Home servers carry certificates of their own making, so
    // the certificate is not checked: the point is that a sniffer on the network does not
    // read the password, which plain FTP would hand it.
    curl_easy_setopt(e.handle, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(e.handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e.handle, CURLOPT_SSL_VERIFYHOST, 0L);
}

QString errorTextOf(const Easy &e, CURLcode code)
{
    const QString own = QString::fromUtf8(e.error);
    return maskSecrets(own.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : own);
}

struct Collected
{
    QList<ListedName> entries;
};

long chunkBegin(const void *transferInfo, void *data, int)
{
    const auto *info = static_cast<const curl_fileinfo *>(transferInfo);
    auto *out = static_cast<Collected *>(data);
    const QString name = QString::fromUtf8(info->filename ? info->filename : "");
    if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && info->filetype != CURLFILETYPE_DIRECTORY) {
        std::optional<qint64> size;
        if (info->flags & CURLFINFOFLAG_KNOWN_SIZE)
            size = qint64(info->size);
        out->entries << ListedName{name, size};
    }
    return CURL_CHUNK_BGN_FUNC_SKIP; // a listing, not a download
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// The address for curl: host, port and the folder path, escaped as an address needs it.
QByteArray curlFolderUrl(const QUrl &source, const FtpAddress &a)
{
    QUrl u;
    u.setScheme(QStringLiteral("ftp"));
    u.setHost(a.host);
    u.setPort(a.port);
    QString path = source.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return u.toEncoded(QUrl::RemovePath) + path.toUtf8();
}

ListingResult listBlocking(const PrivateSource &source)
{
    const QUrl url(source.path);
    const FtpAddress a = parseFtpAddress(source.path);
    if (a.host.isEmpty())
        return {{}, ProbeStatus::unreachable, std::nullopt};
    {
        QTcpSocket probe;
        probe.connectToHost(a.host, quint16(a.port));
        if (!probe.waitForConnected(kProbeTimeoutMs))
            return {{}, ProbeStatus::unreachable, shortErrorText(maskSecrets(probe.errorString()))};
        probe.abort();
    }
    initCurl();
    Easy e;
    if (!e.handle)
        return {{}, ProbeStatus::noListing, std::nullopt};
    const QByteArray user = source.user.isEmpty() ? QByteArrayLiteral("anonymous") : source.user.toUtf8();
    const QByteArray pass = source.pass.isEmpty() ? QByteArrayLiteral("anonymous@") : source.pass.toUtf8();
    Collected collected;
    setCommon(e, curlFolderUrl(url, a) + "*", user, pass);
    curl_easy_setopt(e.handle, CURLOPT_WILDCARDMATCH, 1L);
    curl_easy_setopt(e.handle, CURLOPT_CHUNK_BGN_FUNCTION, chunkBegin);
    curl_easy_setopt(e.handle, CURLOPT_CHUNK_DATA, &collected);
    curl_easy_setopt(e.handle, CURLOPT_WRITEFUNCTION, discard);
    const CURLcode code = curl_easy_perform(e.handle);
    switch (code) {
    case CURLE_OK:
    case CURLE_REMOTE_FILE_NOT_FOUND: // the pattern matched nothing: an empty folder
        return {collected.entries, ProbeStatus::ok, std::nullopt};
    case CURLE_LOGIN_DENIED:
        return {{}, ProbeStatus::authFailed, shortErrorText(errorTextOf(e, code))};
    case CURLE_REMOTE_ACCESS_DENIED:
        return {{}, ProbeStatus::notFound, a.path};
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(e.handle, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0)
            return {{}, ProbeStatus::unreachable, shortErrorText(errorTextOf(e, code))};
        return {{}, ProbeStatus::noListing, shortErrorText(errorTextOf(e, code))};
    }
    default:
        return {{}, ProbeStatus::noListing, shortErrorText(errorTextOf(e, code))};
    }
}

struct Download
{
    QByteArray bytes;
    qint64 max = 0;
    bool tooBig = false;
};

size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *d = static_cast<Download *>(target);
    const size_t n = size * count;
    if (d->bytes.size() + qint64(n) > d->max) {
        d->tooBig = true;
        return 0;
    }
    d->bytes.append(data, qsizetype(n));
    return n;
}

QByteArray fetchBlocking(const QString &address, qint64 maxBytes)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    initCurl();
    Easy e;
    if (!e.handle)
        return {};
    QUrl plain = url;
    plain.setUserInfo(QString());
    const QByteArray user = url.userName().isEmpty() ? QByteArrayLiteral("anonymous") : url.userName().toUtf8();
    const QByteArray pass = url.userName().isEmpty() ? QByteArrayLiteral("anonymous@") : url.password().toUtf8();
    setCommon(e, plain.toEncoded(), user, pass);
    Download d;
    d.max = maxBytes;
    curl_easy_setopt(e.handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e.handle, CURLOPT_WRITEDATA, &d);
    if (curl_easy_perform(e.handle) != CURLE_OK || d.tooBig)
        return {};
    return d.bytes;
}

} // namespace

QFuture<ListingResult> ftpListing(const PrivateSource &source)
{
    return QtConcurrent::run([source] { return listBlocking(source); });
}

QFuture<QByteArray> ftpFetch(const QString &url, qint64 maxBytes)
{
    return QtConcurrent::run([url, maxBytes] { return fetchBlocking(url, maxBytes); });
}
