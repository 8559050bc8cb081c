/*
 * Builds each player_api.php request of a source and carries it to the panel. apiGet encodes the
 * credentials and keys into a shared Call. send applies the failover's address rewrite and waits
 * for the request cap. transmit issues the GET and turns a cut-short body into an error. onFailure
 * retries connection failures on the same address with a growing pause, and substitute then moves
 * the call to the failover's next address. m_base follows every rewrite and move, so baseAddress
 * names the address last used.
 */
#include "sources/providers/xtreamtransport.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/httpclient.h"
#include "sources/providers/hostfailover.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace {

// Only these count as a connection failure. Any other error, or a network error that came with a
// status, goes back to the caller without retry or move.
bool isConnectionFailure(const HttpResponse &r)
{
    // Nothing came back from the address: refused, no connection in time, or a network
    // error before any status (host not found, connection reset while connecting).
    return r.error == HttpError::Refused || r.error == HttpError::ConnectTimeout
        || (r.error == HttpError::Network && r.status == 0);
}

} // namespace

// Everything an attempt needs, held in a shared pointer so the asynchronous steps can keep it
// alive. Retries and moves copy it, so the earlier attempt's counters stay as they were.
struct XtreamTransport::Call
{
    QString path;  // "/player_api.php"
    QString query; // encoded
    QString base;
    RequestBudget budget = RequestBudget::catalogue;
    int retry = 0;
    int substitutions = 0; // how often the call moved on to another of the line's addresses
};

// What came of one attempt: the server's answer, or the cap's refusal (nothing was sent).
struct XtreamTransport::Reply
{
    HttpResponse http;
    // Set only when the cap said no; http then keeps its default values.
    bool refused = false;

    bool ok() const { return !refused && http.ok(); }
};

XtreamTransport::XtreamTransport(SourceConnection connection, Clock *clock, HostFailover *failover,
                                 ProviderRequestCap *cap, QObject *parent)
    : QObject(parent),
      m_connection(std::move(connection)),
      m_base(m_connection.server),
      m_clock(clock ? clock : Clock::system()),
      m_failover(failover),
      m_cap(cap)
{
    // Every request of this transport shares these timeouts and the User-Agent header.
    HttpClientOptions o;
    o.connectTimeoutMs = kConnectTimeoutMs;
    o.receiveTimeoutMs = kReceiveTimeoutMs;
    o.defaultHeaders.append({QByteArrayLiteral("User-Agent"), QByteArray(kUserAgent)});
    m_http = new HttpClient(o, m_clock, this);
}

XtreamTransport::~XtreamTransport() = default;

QList<QPair<QString, QString>> XtreamTransport::authParams() const
{
    return {{QStringLiteral("username"), m_connection.user}, {QStringLiteral("password"), m_connection.password}};
}

QFuture<ProviderResult<QByteArray>> XtreamTransport::apiGet(const QList<QPair<QString, QString>> &keys,
                                                            RequestBudget budget)
{
    auto promise = startedPromise<ProviderResult<QByteArray>>();
    QStringList parts;
    // Credentials come first, then the caller's keys. Each name and value is percent-encoded on
    // its own, so an '&' or '=' in a password cannot split the query.
    for (const auto &kv : authParams() + keys)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(kv.first) + '=' + QUrl::toPercentEncoding(kv.second));
    auto call = std::make_shared<Call>();
    call->path = QStringLiteral("/player_api.php");
    call->query = parts.join(QLatin1Char('&'));
    call->base = m_base;
    call->budget = budget;
    // Three outcomes: the body on success, capRefused when nothing was sent, otherwise the error
    // built from the response.
    send(call, [promise](Reply r) {
        if (r.ok())
            fulfil(promise, ProviderResult<QByteArray>::success(std::move(r.http.body)));
        else if (r.refused)
            fulfil(promise, ProviderResult<QByteArray>::failure(ProviderError::capRefused()));
        else
            fulfil(promise, ProviderResult<QByteArray>::failure(ProviderError::fromResponse(r.http)));
    });
    return promise->future();
}

void XtreamTransport::send(std::shared_ptr<Call> call, Done done)
{
    // Without a failover the call's own base is used unchanged. A rewritten address also becomes
    // the transport's current base.
    const QString rewritten = m_failover ? m_failover->rewrite(call->base) : call->base;
    if (rewritten != call->base) {
        call->base = rewritten;
        m_base = rewritten;
    }
    QPointer<XtreamTransport> self(this);
    // Without a cap an already-true future takes its place, so both paths run through one
    // callback. Retries and moves come through here too, so each of them acquires the cap again.
    whenFinished(m_cap ? m_cap->acquire(call->budget) : QtFuture::makeReadyFuture(true), this, [self, call, done](bool allowed) {
        if (!self)
            return;
        if (!allowed) {
            Reply refused;
            refused.refused = true;
            done(refused);
            return;
        }
        self->transmit(call, done);
    });
}

void XtreamTransport::transmit(std::shared_ptr<Call> call, Done done)
{
    // The query arrives already percent-encoded from apiGet, and StrictMode keeps it as it is.
    QUrl url(call->base + call->path);
    url.setQuery(call->query, QUrl::StrictMode);
    // An empty base, or one that yields no host, is answered at once as NotAllowed with nothing
    // sent. done receives it directly, with no retry or move.
    if (call->base.isEmpty() || url.host().isEmpty()) {
        Reply r;
        r.http.error = HttpError::NotAllowed;
        r.http.errorText = QStringLiteral("keine Serveradresse");
        done(r);
        return;
    }
    QPointer<XtreamTransport> self(this);
    whenFinished(m_http->get(url), this, [self, call, done](HttpResponse response) {
        if (!self)
            return;
        Reply r{std::move(response)};
        // A body cut short can reach us as a success; the announced length tells.
        bool lengthOk = false;
        // Example: Content-Length 5000 with 3200 bytes received turns the success into a Network
        // error. Its status is not 0, so isConnectionFailure rejects it and it is not retried.
        const qint64 announced = r.http.header("Content-Length").toLongLong(&lengthOk);
        if (r.http.ok() && lengthOk && r.http.body.size() < announced) {
            r.http.error = HttpError::Network;
            r.http.errorText =
                QStringLiteral("Antwort unvollständig (%1 von %2 Bytes)").arg(r.http.body.size()).arg(announced);
        }
        if (r.ok()) {
            if (self->m_failover)
                self->m_failover->reportSuccess(call->base);
            done(std::move(r));
            return;
        }
        self->onFailure(call, r, done);
    });
}

void XtreamTransport::onFailure(std::shared_ptr<Call> call, const Reply &failure, Done done)
{
    if (!isConnectionFailure(failure.http)) {
        done(failure);
        return;
    }
    // Retries wait (retry + 1) × kRetryStepMs: 600 ms before the first and 1200 ms before the
    // second. Once kMaxRetries is reached, the call moves on without waiting.
    if (call->retry < kMaxRetries) {
        const int r = call->retry;
        QPointer<XtreamTransport> self(this);
        m_clock->singleShot(qint64(r + 1) * kRetryStepMs, this, [self, call, r, done] {
            // A copy with the raised count, so the nested attempt's own failure path knows how
            // many retries remain. If that attempt still fails, the original call goes on to
            // substitute.
            auto again = std::make_shared<Call>(*call);
            again->retry = r + 1;
            self->send(again, [self, call, done](Reply second) {
                if (!self)
                    return;
                if (second.ok())
                    done(std::move(second));
                else
                    self->substitute(call, second, done);
            });
        });
        return;
    }
    substitute(call, failure, done);
}

void XtreamTransport::substitute(std::shared_ptr<Call> call, const Reply &failure, Done done)
{
    // Moving on needs a failover and at least two addresses, and stops after addresses − 1 moves;
    // with three addresses a call may move twice.
    const int addresses = int(m_connection.hosts.size());
    if (m_failover && addresses >= 2 && call->substitutions < addresses - 1) {
        // The failover is told of the failure and names the next address. None, or an empty one,
        // ends the chain with the last failure.
        const std::optional<QString> next = m_failover->reportFailure(call->base);
        if (next && !next->isEmpty()) {
            auto moved = std::make_shared<Call>(*call);
            moved->substitutions = call->substitutions + 1;
            // The moved call starts its retries afresh on the new address.
            moved->retry = 0;
            moved->base = *next;
            m_base = *next;
            QPointer<XtreamTransport> self(this);
            const QString address = *next;
            send(moved, [self, address, done](Reply r) {
                // m_failover is known to be set here, since substitute only moves a call when a
                // failover exists.
                if (self && r.ok())
                    self->m_failover->reportSuccess(address);
                done(std::move(r));
            });
            return;
        }
    }
    done(failure);
}
