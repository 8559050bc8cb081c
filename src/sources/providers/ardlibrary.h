#pragma once
// The public broadcaster's media library (ARD Mediathek) as a catalogue: live streams in one
// category "Live", on-demand items as movies, shows and compilations as series, and a show's
// on-demand items as its episodes. Items play through "ard://" addresses that are resolved
// from the item's page when the player opens them.

#include "sources/providers/cataloguesource.h"

#include <QJsonObject>

#include <memory>
#include <optional>

class Clock;

class ArdLibrarySource : public WholeListSource, public std::enable_shared_from_this<ArdLibrarySource>
{
public:
    static constexpr const char *kUserAgent = "Mozilla/5.0 (SmartTV) Telvar";
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 30000;
    static constexpr qint64 kPageCacheMs = 1800LL * 1000;
    static constexpr const char *kDefaultStartPage = "https://api.ardmediathek.de/page-gateway/pages/ard/home";
    static constexpr const char *kItemPageQuery = "embedded=false&mcV6=true";

    static std::shared_ptr<ArdLibrarySource> create(Clock *clock = nullptr);
    ~ArdLibrarySource() override;

    // Where the start page comes from (the library's own address unless changed).
    static void setStartPageAddress(const QString &address);
    static QString startPageAddress();

    // The page's JSON object; an empty object when the page is no JSON object or the address
    // is not a web address. A failed request is a failure.
    QFuture<ProviderResult<QJsonObject>> fetchPage(const std::optional<QString> &address = std::nullopt);
    QFuture<ProviderResult<QJsonObject>> page();

    QFuture<ProviderResult<QList<Category>>> categories(const QString &section) override;
    QFuture<ProviderResult<QList<Channel>>> allChannels() override;
    QFuture<ProviderResult<QList<Movie>>> allMovies() override;
    QFuture<ProviderResult<QList<Series>>> allSeries() override;
    QFuture<ProviderResult<QList<Episode>>> episodes(int seriesId) override;

    // A failed page request hands the address back unchanged (the player then cannot open it).
    QFuture<QString> resolveStream(const QString &address);

    static void clearCaches();

private:
    explicit ArdLibrarySource(Clock *clock);
    template <typename T, typename F>
    QFuture<ProviderResult<T>> fromPage(F &&pick);

    Clock *m_clock;
    std::shared_ptr<HttpClient> m_http;
};

// Page readers.
QList<QJsonObject> ardWidgets(const QJsonObject &page);
QList<QJsonObject> ardTeasers(const QJsonObject &section);
std::optional<QString> ardTargetHref(const QJsonObject &teaser);
std::optional<QString> ardImageUrl(const QJsonObject &teaser);
QString ardTeaserTitle(const QJsonObject &teaser);
// The records of a start page (pure, so tests read them without a server).
QList<Category> ardCategories(const QJsonObject &page, const QString &section);
QList<Channel> ardLiveChannels(const QJsonObject &page);
QList<Movie> ardMovies(const QJsonObject &page);
QList<Series> ardSeries(const QJsonObject &page, QHash<int, QString> *links = nullptr);
QList<Episode> ardEpisodes(const QJsonObject &showPage);
// The stream of an item page: the largest file, else the first playlist; none without either.
std::optional<QString> ardStreamOfItemPage(const QJsonObject &itemPage);
