#pragma once
// The catalogue of an Xtream-Codes line, read from the provider's player_api.php through
// an XtreamTransport (address rewrite, request cap, retries, the move to another address of
// the line), and the decoders of the replies that are not lists.

#include "sources/providers/catalogue.h"
#include "sources/providers/cataloguesource.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/providerresult.h"
#include "sources/providers/xtreamdecoders.h"
#include "sources/providers/xtreamtransport.h"

#include <QFuture>
#include <QPromise>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CategoryOrderStore;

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

class XtreamSource : public QObject, public CatalogueSource
{
    Q_OBJECT
public:
    static constexpr const char *kUserAgent = XtreamTransport::kUserAgent;
    static constexpr int kCategoryRetryMs = 1200;

    using Services = CatalogueSources;

    // A server that is not empty but has no host part cannot be used: check with
    // serverUsable before making a source (the calls of such a source all fail).
    static bool serverUsable(const QString &server);

    // A connection of another kind gets no request: its lists are "not available", its
    // details empty.
    explicit XtreamSource(SourceConnection connection, Services services = {}, QObject *parent = nullptr);
    ~XtreamSource() override;

    const SourceConnection &connection() const { return m_connection; }
    QString baseAddress() const;
    QList<QPair<QString, QString>> authParams() const;
    QString timeshiftUrl(int minutes, const QDateTime &start, qint64 streamId) const;
    // The categories of a section that a whole list leaves out.
    QSet<QString> hiddenCategories(const QString &section) const;

    // GET /player_api.php with authParams and `keys` through the transport, on the request
    // cap's `budget`. The body on success.
    QFuture<ProviderResult<QByteArray>> apiGet(const QList<QPair<QString, QString>> &keys,
                                               RequestBudget budget = RequestBudget::catalogue);

    // get_*_categories; an empty list is asked for once more before it counts as a failure.
    QFuture<ProviderResult<QList<Category>>> categories(const QString &section) override;
    // get_live_streams, get_vod_streams, get_series: decoded in a background job; a whole
    // list leaves the hidden categories out (live keeps the profile's kept channels) and logs
    // its load line.
    QFuture<ProviderResult<QList<Channel>>> liveChannels(const std::optional<QString> &categoryId = std::nullopt) override;
    QFuture<ProviderResult<QList<Movie>>> movies(const std::optional<QString> &categoryId = std::nullopt) override;
    QFuture<ProviderResult<QList<Series>>> series(const std::optional<QString> &categoryId = std::nullopt) override;

    // get_series_info
    QFuture<ProviderResult<SeriesInfo>> seriesInfo(int seriesId) override;
    // get_vod_info, raw and read into the movie (its release date goes to the recorder)
    QFuture<ProviderResult<QJsonObject>> movieInfo(int movieId) override;
    QFuture<ProviderResult<Movie>> completeMovie(const Movie &movie) override;
    // player_api.php without an action
    QFuture<ProviderResult<ProviderAccountInfo>> accountInfo() override;

private:
    void fetchCategories(const QString &action, bool second,
                         std::shared_ptr<QPromise<ProviderResult<QList<Category>>>> promise);
    template <typename T>
    QFuture<ProviderResult<QList<T>>> loadList(const QString &action, const QString &section,
                                               const std::optional<QString> &categoryId, const QString &what,
                                               DecodedList<T> (*decoder)(CatalogueParseJob &&), bool keepFavourites);

    SourceConnection m_connection;
    XtreamTransport *m_transport;
    Clock *m_clock;
    const CategoryOrderStore *m_categoryOrder;
    std::function<void(int, const std::optional<QDateTime> &)> m_releaseDates;
};

