/*
 * Checks an Xtream-Codes account with one GET to the server's player_api.php, carrying user and
 * password in the query, and turns every outcome into a ZugangBefund verdict. testXtreamLogin
 * rejects an unusable address at once; otherwise it builds a client of its own, sends the request
 * and hands the reply to judgeLoginReply. The client and the context object exist only until that
 * one reply arrives.
 */
#include "sources/providers/logintest.h"

#include "sources/lines/linetext.h"

#include "core/futures.h"
#include "core/httpclient.h"
#include "core/settingsstore.h"
#include "sources/providers/xtreamsource.h"

#include "sources/providers/providerjson.h"

#include <QPromise>
#include <QUrl>

ZugangBefund judgeLoginReply(const QByteArray &body)
{
    // An empty body or one whose top level is not a JSON object means no usable answer came back.
    if (body.isEmpty())
        return ZugangBefund::nichtErreichbar;
    JsonTree t;
    ProviderJson reader(body);
    if (reader.read(t) != ProviderJson::Top::Object)
        return ZugangBefund::nichtErreichbar;
    const JsonTree::Id info = t.member(t.root(), "user_info");
    if (!t.isObject(info))
        return ZugangBefund::abgelehnt;
    // Only auth as the number 1 or the text "1" passes; a missing, zero or other value is a
    // refusal.
    const JsonTree::Id auth = t.member(info, "auth");
    if ((t.isNumber(auth) && t.number(auth) == 1.0) || t.stringEquals(auth, "1"))
        return ZugangBefund::gut;
    return ZugangBefund::abgelehnt;
}

QFuture<ZugangBefund> testXtreamLogin(const XtreamLogin &login, Clock *clock)
{
    const QString base = normaliseServerUrl(login.address);
    if (base.isEmpty())
        return readyFuture(ZugangBefund::adresseUnlesbar);
    const QUrl parsed(base);
    // Only http and https addresses with a host are tried.
    if ((parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) || parsed.host().isEmpty())
        return readyFuture(ZugangBefund::adresseUnlesbar);

    HttpClientOptions o;
    o.connectTimeoutMs = kLoginTestConnectTimeoutMs;
    o.receiveTimeoutMs = kLoginTestReceiveTimeoutMs;
    o.defaultHeaders.append({QByteArrayLiteral("User-Agent"), QByteArray(XtreamSource::kUserAgent)});
    auto *http = new HttpClient(o, clock);

    QUrl url(base + QStringLiteral("/player_api.php"));
    // User and password are percent-encoded first, so an "&" or "=" in them cannot start another
    // query field.
    url.setQuery(QStringLiteral("username=%1&password=%2")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(login.user)),
                          QString::fromLatin1(QUrl::toPercentEncoding(login.password))),
                 QUrl::StrictMode);

    auto promise = std::make_shared<QPromise<ZugangBefund>>();
    promise->start();
    // A bare QObject used only as the callback's context, deleted once the verdict is out.
    auto *context = new QObject;
    whenFinished(http->get(url), context, [http, context, promise](const HttpResponse &r) {
        // Every status is an answer; only a failure without one, or a body cut short, is not.
        bool lengthOk = false;
        const qint64 announced = r.header("Content-Length").toLongLong(&lengthOk);
        // Example: a 403 reply counts as answered and its body is judged, while a reply announcing
        // Content-Length 500 with 200 bytes received gives nichtErreichbar.
        const bool answered = (r.ok() || r.error == HttpError::Status) && !(lengthOk && r.body.size() < announced);
        const ZugangBefund verdict = answered ? judgeLoginReply(r.body) : ZugangBefund::nichtErreichbar;
        // Dropping the client closes its connections before the verdict is handed back.
        delete http;
        context->deleteLater();
        promise->addResult(verdict);
        promise->finish();
    });
    return promise->future();
}
