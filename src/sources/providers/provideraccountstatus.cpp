#include "sources/providers/provideraccountstatus.h"

#include "core/clock.h"
#include "core/futures.h"

ProviderAccountStatus::ProviderAccountStatus(Clock *clock, ConnectionSource source, XtreamClient::Services services,
                                             QObject *parent)
    : QObject(parent),
      m_clock(clock ? clock : Clock::system()),
      m_source(source ? std::move(source) : ConnectionSource([] { return std::nullopt; })),
      m_services(services)
{
    if (!m_services.clock)
        m_services.clock = m_clock;
}

QFuture<void> ProviderAccountStatus::refresh()
{
    const std::optional<SourceConnection> connection = m_source();
    if (!connection || !XtreamClient::serverUsable(connection->server))
        return readyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *client = new XtreamClient(*connection, m_services, this);
    whenFinished(client->accountInfo(), this, [this, client, promise](const ProviderResult<ProviderAccountInfo> &r) {
        client->deleteLater();
        if (r.ok()) {
            m_current = r.value;
            emit currentChanged();
        }
        promise->finish();
    });
    return promise->future();
}

std::optional<int> ProviderAccountStatus::daysLeft() const
{
    if (!m_current || !m_current->expires)
        return std::nullopt;
    const qint64 ms = m_current->expires->toMSecsSinceEpoch() - m_clock->nowMs();
    return int(ms / 86400000LL); // integer division cuts toward zero
}

bool ProviderAccountStatus::expiresSoon() const
{
    const auto d = daysLeft();
    return d && *d <= 7;
}

bool ProviderAccountStatus::isExpired() const
{
    if (!m_current)
        return false;
    if (m_current->status && m_current->status->toLower() == QLatin1String("expired"))
        return true;
    return m_current->expires && m_current->expires->toMSecsSinceEpoch() < m_clock->nowMs();
}
