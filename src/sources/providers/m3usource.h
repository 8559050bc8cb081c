#pragma once
// The catalogue of an M3U line: the playlist is downloaded, parsed in a background job and
// its result kept for six hours per playlist address, shared by every M3uSource.

#include "sources/providers/m3uparser.h"
#include "sources/providers/cataloguesource.h"

#include <memory>

class Clock;

class M3uSource : public WholeListSource, public std::enable_shared_from_this<M3uSource>
{
public:
    static constexpr const char *kUserAgent = "Telvar/1.19.369";
    static constexpr int kConnectTimeoutMs = 20000;
    static constexpr int kReceiveTimeoutMs = 180000;
    static constexpr qint64 kCacheMs = 21600LL * 1000;

    // Made through create(): the operations keep the object alive until they finish.
    static std::shared_ptr<M3uSource> create(const SourceConnection &connection, Clock *clock = nullptr);
    ~M3uSource() override;

    QString listUrl() const;

    QFuture<ProviderResult<M3uParseResult>> load();
    QFuture<ProviderResult<QList<Category>>> categories(const QString &section) override;
    QFuture<ProviderResult<QList<Channel>>> allChannels() override;
    QFuture<ProviderResult<QList<Movie>>> allMovies() override;
    QFuture<ProviderResult<QList<Series>>> allSeries() override;
    QFuture<ProviderResult<QList<Episode>>> episodes(int seriesId) override;

    static void clearCaches();

private:
    M3uSource(const SourceConnection &connection, Clock *clock);
    template <typename T, typename F>
    QFuture<ProviderResult<T>> fromResult(F &&pick);

    SourceConnection m_connection;
    Clock *m_clock;
    std::shared_ptr<HttpClient> m_http;
};

// The categories of one section of a parse result: trimmed group titles with their counts,
// sorted by name in lower case.
QList<Category> m3uCategories(const M3uParseResult &result, const QString &section);
