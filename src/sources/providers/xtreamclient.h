#pragma once
// The one catalogue client of the system, made per task from a SourceConnection snapshot.
// Xtream-Codes lines are read from the provider's player_api.php; the other kinds are handed
// to their own sources. Every API request passes the address rewrite, the request cap,
// retries on the same address and the move to another address of the line.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/providerresult.h"
#include "sources/providers/xtreamdecoders.h"

#include <QFuture>
#include <QPromise>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class HostFailover;
class HttpClient;
struct HttpResponse;

struct ProviderAccountInfo
{
    std::optional<QString> status;
    std::optional<QDateTime> expires;
    bool isTrial = false;
    std::optional<int> activeConnections;
    std::optional<int> maxConnections;
};
// The reply of player_api.php without an action; malformed JSON or a status that is not
// text fails it.
ProviderResult<ProviderAccountInfo> decodeAccountInfo(const QByteArray &body);

// A get_vod_info reply: its object (a reply that is not an object gives an empty one);
// malformed JSON fails it.
ProviderResult<QJsonObject> decodeMovieInfoReply(const QByteArray &body);

// What a get_vod_info reply adds to a movie of the list: release date, plot, genre, TMDB id,
// year and duration. A text field of another type fails it; a reply without an "info" object
// leaves the movie as it is.
struct MovieInfoReading
{
    Movie movie;
    bool releaseDateGiven = false;       // the reply named a release date, readable or not
    std::optional<QDateTime> releaseDate; // what it read as (none when unreadable)
};
ProviderResult<MovieInfoReading> readMovieInfo(const QJsonObject &reply, const Movie &movie);

// A text field of a provider's JSON reply: text, or absent (null counts as absent); any other
// type is an error, described in `error` when it is given.
bool optionalJsonText(const QJsonObject &o, const char *key, std::optional<QString> &out, QString *error);

// The catalogue of a line that is not an Xtream line (playlist, portal, media library).
// Each kind's source registers a factory once it exists; a line whose kind has none
// answers "not available".
class OtherCatalogueSource
{
public:
    virtual ~OtherCatalogueSource() = default;
    virtual QFuture<ProviderResult<QList<Category>>> categories(const QString &section) = 0;
    virtual QFuture<ProviderResult<QList<Channel>>> liveChannels() = 0;
    virtual QFuture<ProviderResult<QList<Movie>>> movies() = 0;
    virtual QFuture<ProviderResult<QList<Series>>> series() = 0;
    virtual QFuture<ProviderResult<QList<Episode>>> episodes(int seriesId) = 0;
};
using OtherSourceFactory = std::function<std::shared_ptr<OtherCatalogueSource>(const SourceConnection &)>;
void setOtherSourceFactory(SourceKind kind, OtherSourceFactory factory);

// Where the release dates that completeMovie finds are recorded (the metadata store wires it).
void setReleaseDateRecorder(std::function<void(int movieId, const std::optional<QDateTime> &date)> recorder);

// What a client uses of the application; tests pass their own.
struct XtreamServices
{
    Clock *clock = nullptr;            // else the system clock
    HostFailover *failover = nullptr;  // none: the connection's server only, no failover
    ProviderRequestCap *cap = nullptr; // none: no request cap (only tests leave it out)
};

class XtreamClient : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kUserAgent = "Telvar/1.19.369";
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 30000;
    static constexpr int kMaxRetries = 2;
    static constexpr int kRetryStepMs = 600;
    static constexpr int kCategoryRetryMs = 1200;

    using Services = XtreamServices;

    // A server that is not empty but has no host part cannot be used: check with
    // serverUsable before making a client (the calls of such a client all fail).
    static bool serverUsable(const QString &server);

    explicit XtreamClient(SourceConnection connection, Services services = {}, QObject *parent = nullptr);
    ~XtreamClient() override;

    const SourceConnection &connection() const { return m_connection; }
    QString baseAddress() const { return m_base; }
    QList<QPair<QString, QString>> authParams() const;
    QString timeshiftUrl(int minutes, const QDateTime &start, qint64 streamId) const;

    // GET /player_api.php with authParams and `keys`, through every hook, on the request
    // cap's `budget`. The body on success.
    QFuture<ProviderResult<QByteArray>> apiGet(const QList<QPair<QString, QString>> &keys,
                                               RequestBudget budget = RequestBudget::catalogue);

    QFuture<ProviderResult<QList<Category>>> categories(const QString &action);
    QFuture<ProviderResult<QList<Category>>> liveCategories();
    QFuture<ProviderResult<QList<Category>>> vodCategories();
    QFuture<ProviderResult<QList<Category>>> seriesCategories();
    QFuture<ProviderResult<QList<Channel>>> liveStreams(const std::optional<QString> &categoryId = std::nullopt);
    QFuture<ProviderResult<QList<Movie>>> vodStreams(const std::optional<QString> &categoryId = std::nullopt);
    QFuture<ProviderResult<QList<Series>>> series(const std::optional<QString> &categoryId = std::nullopt);

    QFuture<ProviderResult<SeriesInfo>> seriesInfo(int seriesId);
    QFuture<ProviderResult<QJsonObject>> movieInfo(int movieId);
    QFuture<ProviderResult<Movie>> completeMovie(const Movie &movie);

    QFuture<ProviderResult<ProviderAccountInfo>> accountInfo();

private:
    struct Call;
    using Done = std::function<void(HttpResponse)>;
    void send(std::shared_ptr<Call> call, Done done);
    void transmit(std::shared_ptr<Call> call, Done done);
    void onFailure(std::shared_ptr<Call> call, const HttpResponse &failure, Done done);
    void substitute(std::shared_ptr<Call> call, const HttpResponse &failure, Done done);
    std::shared_ptr<OtherCatalogueSource> otherSource() const;
    void fetchCategories(const QString &action, bool second,
                         std::shared_ptr<QPromise<ProviderResult<QList<Category>>>> promise);
    template <typename T>
    QFuture<ProviderResult<QList<T>>> loadList(const QString &action, const QString &section,
                                               const std::optional<QString> &categoryId, const QString &what,
                                               DecodedList<T> (*decoder)(CatalogueParseJob &&), bool keepFavourites);

    SourceConnection m_connection;
    QString m_base;
    Clock *m_clock;
    HostFailover *m_failover;
    ProviderRequestCap *m_cap;
    HttpClient *m_http;
};

// "LADEN <what>: <n> Eintraege, <x.y> MB Text, Netz <ms>ms, Zerlegen <ms>ms"
QString catalogueLoadLine(const QString &what, int items, qint64 rawChars, qint64 networkMs, qint64 totalMs);
