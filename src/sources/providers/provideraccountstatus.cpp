/*
 * Keeps the latest account information of the active line. refresh opens a catalogue source
 * through the services, then stores and signals a successful answer. The expiry questions compare
 * the stored answer with the clock.
 */
#include "sources/providers/provideraccountstatus.h"

#include "core/clock.h"
#include "core/futures.h"

ProviderAccountStatus::ProviderAccountStatus(Clock *clock, ConnectionSource source, XtreamSource::Services services,
                                             QObject *parent)
    : QObject(parent),
      m_clock(clock ? clock : Clock::system()),
      m_source(source ? std::move(source) : ConnectionSource([] { return std::nullopt; })),
      m_services(services)
{
    // The services get this object's clock unless they bring their own.
    if (!m_services.clock)
        m_services.clock = m_clock;
}

QFuture<void> ProviderAccountStatus::refresh()
{
    const std::optional<SourceConnection> connection = m_source();
    // With no line or an unusable server, the future is ready at once and current stays unchanged.
    if (!connection || !XtreamSource::serverUsable(connection->server))
        return readyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const std::shared_ptr<CatalogueSource> source = m_services.open(*connection);
    // Capturing source keeps the catalogue source alive until its answer arrives. A failed answer
    // only finishes the promise.
    whenFinished(source->accountInfo(), this, [this, source, promise](const ProviderResult<ProviderAccountInfo> &r) {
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
    // For example, 36 hours left gives 1 day, and 12 hours past expiry gives 0, not -1.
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
