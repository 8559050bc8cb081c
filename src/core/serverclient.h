#pragma once
// The client for the maker's server. Every service that talks to it makes its own client
// once, with its own pair of time-outs, through makeServerClient. What they share: the
// application token header, JSON bodies, and trust in only the two built-in roots (ISRG
// Root X1 and X2), whatever roots the machine trusts.
//
// The token goes only over https and only to the maker's server host; redirects are followed
// only to the same origin over https, at most 5.

#include "core/httpclient.h"
#include "core/settingsvalues.h"

#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>

// The maker's server of the plain product; its version.json is the file the updater reads.
inline constexpr const char *kMakerServer = "https://telvar.app/";
inline constexpr const char *kVersionFile = "version.json";
// The host of kMakerServer: the one host the application token goes to.
QString makerServerHost();

// The built-in roots, from the PEM assets, in order X1, X2.
QList<QSslCertificate> builtInServerRoots();

struct ServerClientConfig
{
    QString appToken;              // the setting `appToken` (default: the built-in token)
    QList<QSslCertificate> roots;  // the pinned roots
    QString serverHost;            // the one host the token goes to; empty: none at all
};
// The token (the setting's value; the built-in one by default), the built-in roots, the
// maker's host.
ServerClientConfig defaultServerClientConfig(const QString &appToken = QString::fromLatin1(kDefaultAppToken));

class ServerClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;

    ServerClient(int connectTimeoutMs, int receiveTimeoutMs, ServerClientConfig config,
                 Clock *clock = nullptr, QObject *parent = nullptr);

    // A request that is not https, or that names another host than the configured one (or
    // any host while none is configured), is not sent (HttpError::NotAllowed): the token
    // goes nowhere but the maker's server.
    QFuture<HttpResponse> send(HttpRequest request);
    QFuture<HttpResponse> get(const QUrl &url);
    QFuture<HttpResponse> postJson(const QUrl &url, const QJsonObject &body);

    const HttpClient &http() const { return m_http; }

private:
    ServerClientConfig m_config;
    HttpClient m_http;
};

// The time-outs the services pass, in ms (connect, receive).
namespace ServerTimeouts {
inline constexpr int kDefault = 8000;         // sync, chat, mailbox, updater, pairing, remote, weather
inline constexpr int kSportsReceive = 20000;  // sports data: 8 s / 20 s
inline constexpr int kReportConnect = 10000;  // bug reports: 10 s / 15 s
inline constexpr int kReportReceive = 15000;
inline constexpr int kStatusCheck = 4000;     // the shell's network check: 4 s / 4 s
} // namespace ServerTimeouts

std::unique_ptr<ServerClient> makeServerClient(int connectTimeoutMs, int receiveTimeoutMs,
                                               const ServerClientConfig &config = defaultServerClientConfig());
