#pragma once
// The one way Telvar talks to the film-data service (TMDB, API version 3): finding a
// catalogue title's id by title and year, its release date, German age rating and genres,
// cast lists, the next film of a collection, poster addresses and trailer keys.
//
// A client holds no cache and no shared state. Every job builds its own with the key as it
// stands at that moment, so a changed key takes effect with the next job; the language is
// read whenever a request is built. A key in the form of a JSON Web Token (a v4 read-access
// token) goes only into the Authorization header, any other key only into "api_key".

#include "metadata/requestfailure.h"

#include <QDate>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QPromise>
#include <QUrl>

#include <memory>
#include <optional>

class Clock;
class HttpClient;
class LocaleController;

// Where the service lives; tests point both at loopback.
struct TmdbHosts
{
    QUrl api = QUrl(QStringLiteral("https://api.themoviedb.org"));
    QUrl images = QUrl(QStringLiteral("https://image.tmdb.org"));
};

struct CastMember
{
    int personId = 0;
    QString name;
    std::optional<QString> character;
    std::optional<QString> photoUrl;
};

struct MovieFacts
{
    std::optional<QDate> releaseDate;
    std::optional<int> ageRating; // 0, 6, 12, 16 or 18
    std::optional<QString> genres; // the genre names joined with ", "
};

struct CollectionNext
{
    QString title;
    std::optional<int> year;
};

using QueryItems = QList<QPair<QString, QString>>;

// Lower case, German umlauts spelled out, everything but a-z, 0-9 and blanks blanked,
// blanks folded, trimmed.
QString normalizeTitleForMatching(const QString &text);
// 1 for equal normalised titles, 0.8 when one starts with the other, 0.7 when one contains
// the other, else the shared words over all distinct words.
double titleSimilarity(const QString &a, const QString &b);
// The first year 1900..(current year + 2) in a file name.
std::optional<int> yearInTitle(const QString &text, int currentYear);
// A German age rating from a certification text: its first one- or two-digit number when
// that is 0, 6, 12, 16 or 18.
std::optional<int> parseFsk(const std::optional<QString> &text);
// The release date of a region from a "release_dates" object: theatrical before limited,
// digital, physical, TV and premiere; equal kinds by date.
std::optional<QDate> pickReleaseDate(const QJsonObject &releaseDates, const QString &region);
// "de-DE", "en-US", …: the language of a UI locale with its country for the service.
QString tmdbLanguageFor(const QString &locale);
// The two-letter country of a locale when it names one, else the language's, else "DE".
QString tmdbRegionFor(const QString &locale);
// The languages of trailers: the UI language, English and none.
QString trailerLanguagesFor(const QString &languageCode);
// Trailer 100, teaser 60, in the UI language 30, in English 10, official 15.
int trailerScore(const QJsonObject &video, const QString &languageCode);
// Whether the text may stand as a video key in an address: letters, digits, "-" and "_".
bool isPlainVideoKey(const QString &key);
// Whether a key has the form of a JSON Web Token (base64url of a JSON object).
bool isBearerTokenKey(const QString &key);

class TmdbClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 15000;
    static constexpr int kMaxAttempts = 4;
    // A Retry-After longer than this is not waited for in full: a collector that parks for
    // hours on one header would look hung.
    static constexpr int kMaxRetryAfterSeconds = 120;
    static constexpr int kMaxCast = 20;
    static constexpr int kMaxTrailers = 5;
    static constexpr double kMatchThreshold = 0.6;
    static constexpr double kPosterThreshold = 0.62;

    TmdbClient(const QString &key, const LocaleController &locale, TmdbHosts hosts = {},
                   Clock *clock = nullptr, QObject *parent = nullptr);
    ~TmdbClient() override;

    QString key() const { return m_key; }
    // The current language and region, from the UI locale.
    QString language() const;
    QString region() const;

    // GET below "/3"; an answer that is no JSON object gives an empty object. A 429 is tried
    // again up to three times.
    QFuture<TmdbResult<QJsonObject>> getJson(const QString &path, const QueryItems &query = {});

    QFuture<TmdbResult<std::optional<int>>> findMovieId(const QString &title, std::optional<int> year);
    QFuture<TmdbResult<std::optional<int>>> findTvId(const QString &name, std::optional<int> year);
    QFuture<TmdbResult<MovieFacts>> movieFacts(int movieId);
    QFuture<TmdbResult<std::optional<int>>> movieAgeRating(int movieId);
    QFuture<TmdbResult<std::optional<int>>> tvAgeRating(int seriesId);
    QFuture<TmdbResult<QList<CastMember>>> movieCast(int movieId);
    QFuture<TmdbResult<QList<CastMember>>> tvCast(int seriesId);

    // These never fail: any error answers none or an empty list.
    QFuture<std::optional<CollectionNext>> nextInCollection(int movieId);
    QFuture<std::optional<QString>> findPosterUrl(const QString &searchPath, const QString &title,
                                                  std::optional<int> year, const QString &yearKey);
    QFuture<std::optional<QString>> findMoviePoster(const QString &title, std::optional<int> year);
    QFuture<std::optional<QString>> findTvPoster(const QString &title, std::optional<int> year);
    // The same searches with their failure told apart from "nothing found" (a value of none).
    QFuture<TmdbResult<std::optional<QString>>> searchPoster(const QString &searchPath, const QString &title,
                                                             std::optional<int> year, const QString &yearKey);
    QFuture<TmdbResult<std::optional<QString>>> searchMoviePoster(const QString &title, std::optional<int> year);
    QFuture<TmdbResult<std::optional<QString>>> searchTvPoster(const QString &title, std::optional<int> year);
    // Up to five YouTube keys of the videos path, best first.
    QFuture<QStringList> trailerKeys(const QString &videosPath);
    QFuture<QStringList> movieTrailerKeys(int movieId);
    QFuture<QStringList> tvTrailerKeys(int seriesId);

    QString imageUrl(const QString &size, const QString &path) const;

private:
    struct Search
    {
        QString path;
        QString yearKey;
        QStringList candidates;  // the title fields compared
        QString dateField;       // empty: no year bonus
    };
    void attempt(const QString &path, const QueryItems &query, int retries, qint64 backoffMs,
                 std::shared_ptr<QPromise<TmdbResult<QJsonObject>>> promise);
    // The search answer's "results" (with the retry without year), empty on none.
    QFuture<TmdbResult<QList<QJsonObject>>> searchResults(const Search &search, const QString &title,
                                                              std::optional<int> year);
    QFuture<TmdbResult<std::optional<int>>> findId(const Search &search, const QString &title,
                                                       std::optional<int> year);
    QFuture<TmdbResult<QList<CastMember>>> cast(const QString &path);

    QString m_key;
    const LocaleController &m_locale;
    TmdbHosts m_hosts;
    Clock *m_clock;
    HttpClient *m_http;
};
