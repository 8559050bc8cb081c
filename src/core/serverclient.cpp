/*
 * Sets up the HTTP client for the maker's server and checks every request before it reaches
 * HttpClient. The constructor turns the two time-outs and the config into HttpClientOptions:
 * pinned roots, the token and JSON content-type headers, JSON decoding and same-origin https
 * redirects. get and postJson only build an HttpRequest and pass it through send. send refuses a
 * non-https URL or a foreign host with a future that has already finished.
 */
#include "core/serverclient.h"


#include <QFile>
#include <QJsonDocument>
#include <QPromise>
#include <QUrl>

namespace {

HttpClientOptions serverOptions(int connectMs, int receiveMs, const ServerClientConfig &config)
{
    HttpClientOptions o;
    o.connectTimeoutMs = connectMs;
    o.receiveTimeoutMs = receiveMs;
    o.maxRedirects = ServerClient::kMaxRedirects;
    o.redirectRule = HttpClientOptions::RedirectRule::SameOriginHttps;
    o.pinnedRoots = config.roots;
    o.decodeJson = true;
    o.defaultHeaders = {{"X-App-Token", config.appToken.toLatin1()},
                        {"Content-Type", "application/json"}};
    return o;
}

// Returns a future that already holds one NotAllowed result, so callers handle a refusal like any
// failed request and nothing goes over the network.
QFuture<HttpResponse> refused(const QString &why)
{
    QPromise<HttpResponse> p;
    p.start();
    HttpResponse r;
    r.error = HttpError::NotAllowed;
    r.errorText = why;
    p.addResult(r);
    p.finish();
    return p.future();
}

} // namespace

// Only the host part is kept, e.g. "telvar.app" for kMakerServer; send compares request hosts
// against this.
QString makerServerHost()
{
    return QUrl(QString::fromLatin1(kMakerServer)).host();
}

QList<QSslCertificate> builtInServerRoots()
{
    QList<QSslCertificate> roots;
    for (const char *path : {":/assets/certs/isrg-root-x1.pem", ":/assets/certs/isrg-root-x2.pem"}) {
        QFile f(QString::fromLatin1(path));
        // An asset that cannot be opened is skipped, so the list can hold fewer than two roots.
        if (f.open(QIODevice::ReadOnly))
            roots += QSslCertificate::fromData(f.readAll(), QSsl::Pem);
    }
    return roots;
}

ServerClientConfig defaultServerClientConfig(const QString &appToken)
{
    ServerClientConfig c;
    c.appToken = appToken;
    c.roots = builtInServerRoots();
    c.serverHost = makerServerHost();
    return c;
}

// m_http is built from m_config, not from the moved-from `config`; this works because m_config is
// declared before m_http and so is initialised first.
ServerClient::ServerClient(int connectTimeoutMs, int receiveTimeoutMs, ServerClientConfig config,
                           Clock *clock, QObject *parent)
    : QObject(parent), m_config(std::move(config)),
      m_http(serverOptions(connectTimeoutMs, receiveTimeoutMs, m_config), clock, this)
{
}

QFuture<HttpResponse> ServerClient::send(HttpRequest request)
{
    if (request.url.scheme() != QLatin1String("https"))
        return refused(QStringLiteral("nur über https"));
    // An empty serverHost refuses every request, so a config without a host never sends the token;
    // hosts compare case-insensitively.
    if (m_config.serverHost.isEmpty()
        || request.url.host().compare(m_config.serverHost, Qt::CaseInsensitive) != 0)
        return refused(QStringLiteral("fremder Server"));
    return m_http.send(request);
}

QFuture<HttpResponse> ServerClient::get(const QUrl &url)
{
    HttpRequest r;
    r.url = url;
    return send(r);
}

QFuture<HttpResponse> ServerClient::postJson(const QUrl &url, const QJsonObject &body)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return send(r);
}

std::unique_ptr<ServerClient> makeServerClient(int connectTimeoutMs, int receiveTimeoutMs,
                                               const ServerClientConfig &config)
{
    // No clock and no parent are passed; the caller owns the client alone through the unique_ptr.
    return std::make_unique<ServerClient>(connectTimeoutMs, receiveTimeoutMs, config);
}
