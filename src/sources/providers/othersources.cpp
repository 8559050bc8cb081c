#include "sources/providers/othersources.h"

#include "sources/providers/ardlibrary.h"
#include "sources/providers/itemids.h"
#include "sources/providers/m3usource.h"
#include "sources/providers/stalkerclient.h"
#include "sources/providers/xtreamclient.h"

#include <mutex>

void registerOtherSourceCaches()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setProviderCacheClear(ProviderCache::m3u, [] { M3uSource::clearCaches(); });
        setProviderCacheClear(ProviderCache::stalker, [] { StalkerClient::clearCaches(); });
        setProviderCacheClear(ProviderCache::ard, [] { ArdLibrarySource::clearCaches(); });
    });
}

void registerOtherSources()
{
    registerOtherSourceCaches();
    setOtherSourceFactory(SourceKind::ard, [](const SourceConnection &c) -> std::shared_ptr<OtherCatalogueSource> {
        Q_UNUSED(c);
        return ArdLibrarySource::create();
    });
    setOtherSourceFactory(SourceKind::stalker, [](const SourceConnection &c) -> std::shared_ptr<OtherCatalogueSource> {
        return StalkerClient::create(c);
    });
    setOtherSourceFactory(SourceKind::m3u, [](const SourceConnection &c) -> std::shared_ptr<OtherCatalogueSource> {
        return M3uSource::create(c);
    });
}

QFuture<QString> resolveStalkerAddress(const SourceConnection &line, const QString &address)
{
    auto client = StalkerClient::create(line);
    // The client lives until its answer is in.
    return client->resolveStream(address).then([client](const QString &resolved) { return resolved; });
}

QFuture<QString> resolveArdAddress(const QString &address)
{
    auto source = ArdLibrarySource::create();
    return source->resolveStream(address).then([source](const QString &resolved) { return resolved; });
}

std::shared_ptr<HttpClient> makeSourceHttpClient(const HttpClientOptions &options)
{
    return std::shared_ptr<HttpClient>(new HttpClient(options), [](HttpClient *c) { c->deleteLater(); });
}
