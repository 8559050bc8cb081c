/*
 * Wires the playlist, portal and library sources into shared services. Their cache resets are
 * registered with the line change once. Portal and library play addresses are resolved by a
 * short-lived source object. Source HTTP clients get a deleter that goes through the event loop.
 */
#include "sources/providers/othersources.h"

#include "sources/providers/ardlibrary.h"
#include "sources/providers/itemids.h"
#include "sources/providers/m3usource.h"
#include "sources/providers/stalkerclient.h"

#include <mutex>

void registerOtherSourceCaches()
{
    static std::once_flag once;
    // call_once runs the three registrations a single time, however many sources call this.
    std::call_once(once, [] {
        setProviderCacheClear(ProviderCache::m3u, [] { M3uSource::clearCaches(); });
        setProviderCacheClear(ProviderCache::stalker, [] { PortalSource::clearCaches(); });
        setProviderCacheClear(ProviderCache::ard, [] { ArdLibrarySource::clearCaches(); });
    });
}

QFuture<QString> resolveStalkerAddress(const SourceConnection &line, const QString &address)
{
    auto client = PortalSource::create(line);
    // The client lives until its answer is in.
    return client->resolveStream(address).then([client](const QString &resolved) { return resolved; });
}

QFuture<QString> resolveArdAddress(const QString &address)
{
    auto source = ArdLibrarySource::create();
    // Capturing source in the continuation keeps the library source alive until resolveStream
    // answers.
    return source->resolveStream(address).then([source](const QString &resolved) { return resolved; });
}

std::shared_ptr<HttpClient> makeSourceHttpClient(const HttpClientOptions &options)
{
    return std::shared_ptr<HttpClient>(new HttpClient(options), [](HttpClient *c) { c->deleteLater(); });
}
