#pragma once
// How every request of an Xtream source reaches its panel: the address rewrite of the
// line's host failover, the request cap (player_api.php only), retries on the same address
// after a connection failure, and the move to another of the line's addresses.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/providerresult.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class HostFailover;
class HttpClient;
struct HttpResponse;

class XtreamTransport : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kUserAgent = "Telvar/1.19.369";
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 30000;
    static constexpr int kMaxRetries = 2;
    static constexpr int kRetryStepMs = 600;

    // clock: else the system clock; failover: none means the connection's server only;
    // cap: none means no request cap (only tests leave it out).
    XtreamTransport(SourceConnection connection, Clock *clock, HostFailover *failover, ProviderRequestCap *cap,
                    QObject *parent = nullptr);
    ~XtreamTransport() override;

    Clock *clock() const { return m_clock; }
    QString baseAddress() const { return m_base; }
    QList<QPair<QString, QString>> authParams() const;

    // GET /player_api.php with authParams and `keys` on the request cap's `budget`. The body
    // on success; a refusal of the cap is its own kind of error.
    QFuture<ProviderResult<QByteArray>> apiGet(const QList<QPair<QString, QString>> &keys,
                                               RequestBudget budget = RequestBudget::catalogue);

private:
    struct Call;
    struct Reply;
    using Done = std::function<void(Reply)>;
    void send(std::shared_ptr<Call> call, Done done);
    void transmit(std::shared_ptr<Call> call, Done done);
    void onFailure(std::shared_ptr<Call> call, const Reply &failure, Done done);
    void substitute(std::shared_ptr<Call> call, const Reply &failure, Done done);

    SourceConnection m_connection;
    QString m_base;
    Clock *m_clock;
    HostFailover *m_failover;
    ProviderRequestCap *m_cap;
    HttpClient *m_http;
};
