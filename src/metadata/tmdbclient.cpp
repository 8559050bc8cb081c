/*
 * Talks to the film-data service's JSON API and turns its replies into the app's values. getJson
 * starts attempt, which adds the key as a query item or as a bearer header, waits and retries on
 * 429, and turns transport errors, status errors and non-JSON bodies into a RequestFailure that
 * carries the host. The lookups chain on it: searchResults repeats a dated search without its year
 * when nothing was found, findId and searchPoster score the hits by title similarity and year, and
 * the facts, rating, cast, collection and trailer calls pick fields from single replies. Free
 * helpers map the app's locale to the service's language and region, fold titles for matching and
 * read German age ratings.
 */
#include "metadata/tmdbclient.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/httpclient.h"
#include "core/log.h"
#include "l10n/localecontroller.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

RequestFailure RequestFailure::fromResponse(const HttpResponse &response, const QString &host)
{
    RequestFailure f;
    f.kind = Kind::Http;
    f.http = response.error;
    // The status is kept only for status errors; for transport errors it stays 0 and the text
    // comes from the error text or the error's name.
    f.status = response.error == HttpError::Status ? response.status : 0;
    f.host = host;
    if (f.status)
        f.text = QStringLiteral("HTTP %1").arg(f.status);
    else
        f.text = maskSecrets(response.errorText.isEmpty() ? httpErrorName(response.error) : response.errorText);
    // At most the first 16 KiB of the body are kept with the failure.
    f.body = response.body.left(16 * 1024);
    return f;
}

RequestFailure RequestFailure::badReply(const QString &reason, const QString &host)
{
    RequestFailure f;
    // A bad reply has no status and no body; the caller's reason becomes the text.
    f.kind = Kind::BadReply;
    f.http = HttpError::None;
    f.host = host;
    f.text = reason;
    return f;
}

namespace {

const QString kBasePath = QStringLiteral("/3");

std::optional<int> intOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Rejects infinities, NaN, fractions and values outside int: 3.0 gives 3, 3.5 and 3e9 give
    // nothing.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return int(d);
}

std::optional<QString> textOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A list field: missing or null is empty, another kind is an error; entries that are not
// objects are skipped.
std::optional<QList<QJsonObject>> objectsOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    QList<QJsonObject> out;
    // Missing or null counts as an empty list, which callers treat as success; only another kind
    // of value yields the empty optional they report as a bad reply.
    if (v.isUndefined() || v.isNull())
        return out;
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray array = v.toArray();
    for (const QJsonValue &e : array) {
        if (e.isObject())
            out.append(e.toObject());
    }
    return out;
}

// Lenient form for nested lists whose kind the calls do not vouch for.
QList<QJsonObject> objectsOrEmpty(const QJsonObject &object, const QString &key)
{
    return objectsOf(object, key).value_or(QList<QJsonObject>{});
}

std::optional<int> yearOfDate(const QJsonValue &value)
{
    // A value that is not a string reads as empty and gives nothing; "2019-05-01" gives 2019,
    // while "abcd" or "19" gives nothing.
    const QString text = value.toString();
    if (text.size() < 4)
        return std::nullopt;
    bool ok = false;
    const int year = text.left(4).toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

// The first certification of a German entry of a "release_dates" object that reads as an
// age rating.
std::optional<int> germanReleaseRating(const QJsonObject &releaseDates)
{
    // Entries are tried in reply order, and the first German certification parseFsk accepts wins;
    // a non-German entry is never used.
    for (const QJsonObject &country : objectsOrEmpty(releaseDates, QStringLiteral("results"))) {
        if (country.value(QLatin1String("iso_3166_1")).toString() != QLatin1String("DE"))
            continue;
        for (const QJsonObject &date : objectsOrEmpty(country, QStringLiteral("release_dates"))) {
            if (const auto rating = parseFsk(textOf(date.value(QLatin1String("certification")))))
                return rating;
        }
    }
    return std::nullopt;
}

struct Country
{
    const char *language;
    const char *country;
};
// Pairs a language code with the country used for the service's language tag and as the default
// region; a language not listed falls back in each caller.
constexpr Country kCountries[] = {
    {"de", "DE"}, {"en", "US"}, {"es", "ES"}, {"fr", "FR"}, {"it", "IT"}, {"pt", "PT"},
    {"nl", "NL"}, {"tr", "TR"}, {"ar", "SA"}, {"ro", "RO"}, {"el", "GR"}, {"sv", "SE"},
    {"da", "DK"}, {"nb", "NO"}, {"pl", "PL"}, {"ru", "RU"}, {"fi", "FI"}, {"cs", "CZ"},
    {"hu", "HU"}, {"uk", "UA"}, {"zh", "CN"}, {"ja", "JP"}, {"ko", "KR"}, {"hi", "IN"},
};

std::optional<QString> countryOfLanguage(const QString &language)
{
    for (const Country &c : kCountries) {
        if (language == QLatin1String(c.language))
            return QString::fromLatin1(c.country);
    }
    return std::nullopt;
}

QStringList localeParts(const QString &locale)
{
    // "de_DE" and " de-DE " both give ["de", "DE"]; empty parts, as in "de--DE", are dropped.
    return locale.trimmed().split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
}

QString languageOf(const QString &locale)
{
    const QStringList parts = localeParts(locale);
    // An empty or blank locale falls back to "en".
    return parts.isEmpty() ? QStringLiteral("en") : parts.first().toLower();
}

int releaseTypeRank(const QJsonValue &type)
{
    // Position in this list is the rank, lower sorting first; a missing, non-integer or unlisted
    // type ranks 6, after all of them.
    static const int order[] = {3, 2, 4, 5, 6, 1};
    const std::optional<int> t = intOf(type);
    for (int i = 0; i < 6; ++i) {
        if (t && *t == order[i])
            return i;
    }
    return 6;
}

} // namespace

QString normalizeTitleForMatching(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9 ]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Lowercasing first lets the fold below catch capital umlauts too: "Die Ärzte: Live!" becomes
    // "die aerzte live".
    QString s = text.toLower();
    s.replace(QChar(0xE4), QLatin1String("ae"))
        .replace(QChar(0xF6), QLatin1String("oe"))
        .replace(QChar(0xFC), QLatin1String("ue"))
        .replace(QChar(0xDF), QLatin1String("ss"));
    // Every other character outside a-z, 0-9 and space, accented letters included, becomes a
    // blank, and runs of blanks then shrink to one.
    s.replace(other, QStringLiteral(" "));
    s.replace(blanks, QStringLiteral(" "));
    return s.trimmed();
}

double titleSimilarity(const QString &a, const QString &b)
{
    const QString x = normalizeTitleForMatching(a);
    const QString y = normalizeTitleForMatching(b);
    // A title that folds to nothing, such as one of punctuation only, matches nothing.
    if (x.isEmpty() || y.isEmpty())
        return 0;
    if (x == y)
        return 1;
    // A prefix scores 0.8 and containment 0.7; otherwise the share of common words: "the dark
    // knight" against "dark knight rises" has 2 common words of 4 in all, giving 0.5.
    if (x.startsWith(y) || y.startsWith(x))
        return 0.8;
    if (x.contains(y) || y.contains(x))
        return 0.7;
    const QStringList xw = x.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList yw = y.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QSet<QString> xs(xw.begin(), xw.end());
    const QSet<QString> ys(yw.begin(), yw.end());
    const qsizetype all = (xs + ys).size();
    const qsizetype common = (QSet<QString>(xs) & ys).size();
    return all ? double(common) / double(all) : 0;
}

std::optional<int> yearInTitle(const QString &text, int currentYear)
{
    // The first four-digit run starting with 19 or 20 anywhere, even inside a longer number:
    // "x12019" yields 2019.
    static const QRegularExpression year(QStringLiteral("(19|20)\\d{2}"));
    const QRegularExpressionMatch m = year.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int y = m.captured(0).toInt();
    // A year more than two ahead of currentYear is rejected: with currentYear 2030, 2033 gives
    // nothing.
    if (y < 1900 || y > currentYear + 2)
        return std::nullopt;
    return y;
}

std::optional<int> parseFsk(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Only the first run of one or two digits counts: "FSK 16" gives 16, "ab 12" gives 12, "7"
    // gives nothing, and "160" reads as 16.
    static const QRegularExpression digits(QStringLiteral("\\d{1,2}"));
    const QRegularExpressionMatch m = digits.match(*text);
    if (!m.hasMatch())
        return std::nullopt;
    const int value = m.captured(0).toInt();
    if (value == 0 || value == 6 || value == 12 || value == 16 || value == 18)
        return value;
    return std::nullopt;
}

std::optional<QDate> pickReleaseDate(const QJsonObject &releaseDates, const QString &region)
{
    const QList<QJsonObject> countries = objectsOrEmpty(releaseDates, QStringLiteral("results"));
    // Only the first entry of the wanted region is used; any later entry for it is ignored.
    const auto country = std::find_if(countries.begin(), countries.end(), [&](const QJsonObject &c) {
        return c.value(QLatin1String("iso_3166_1")).toString() == region;
    });
    if (country == countries.end())
        return std::nullopt;
    QList<QJsonObject> dates;
    for (const QJsonObject &d : objectsOrEmpty(*country, QStringLiteral("release_dates"))) {
        const QJsonValue v = d.value(QLatin1String("release_date"));
        // Entries with an empty or non-string date are left out before sorting.
        if (v.isString() && !v.toString().isEmpty())
            dates.append(d);
    }
    if (dates.isEmpty())
        return std::nullopt;
    // Sorted by type rank, then by the date text, which for ISO dates is oldest first; the first
    // after sorting is the answer.
    std::stable_sort(dates.begin(), dates.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const int ra = releaseTypeRank(a.value(QLatin1String("type")));
        const int rb = releaseTypeRank(b.value(QLatin1String("type")));
        if (ra != rb)
            return ra < rb;
        return a.value(QLatin1String("release_date")).toString() < b.value(QLatin1String("release_date")).toString();
    });
    // Only the first ten characters are parsed, so a full timestamp such as
    // "2020-03-05T00:00:00.000Z" reads as its date.
    const QDate date = QDate::fromString(dates.first().value(QLatin1String("release_date")).toString().left(10),
                                         Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

QString tmdbLanguageFor(const QString &locale)
{
    const QString language = languageOf(locale);
    // "de-AT" gives "de-DE", a language missing from the table such as "xx" gives "xx-XX", and an
    // empty locale gives "en-US".
    return language + QLatin1Char('-') + countryOfLanguage(language).value_or(language.toUpper());
}

QString tmdbRegionFor(const QString &locale)
{
    const QStringList parts = localeParts(locale);
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
    // A two-letter second part is the region: "de_AT" gives "AT"; "en" gives "US" from the table,
    // and an unknown language gives "DE".
    if (parts.size() > 1 && twoLetters.match(parts.at(1)).hasMatch())
        return parts.at(1).toUpper();
    return countryOfLanguage(languageOf(locale)).value_or(QStringLiteral("DE"));
}

QString trailerLanguagesFor(const QString &languageCode)
{
    // English is listed once: "de" gives "de,en,null" and "en" gives "en,null".
    if (languageCode == QLatin1String("en"))
        return QStringLiteral("en,null");
    return languageCode + QStringLiteral(",en,null");
}

int trailerScore(const QJsonObject &video, const QString &languageCode)
{
    // An official German trailer with code "de" scores 100 + 30 + 15 = 145; an English teaser
    // scores 60 + 10 = 70 with code "de" and 60 + 30 + 10 = 100 with code "en".
    int score = 0;
    const QString type = video.value(QLatin1String("type")).toString().toLower();
    if (type == QLatin1String("trailer"))
        score += 100;
    else if (type == QLatin1String("teaser"))
        score += 60;
    const QString language = video.value(QLatin1String("iso_639_1")).toString().toLower();
    if (language == languageCode.toLower())
        score += 30;
    if (language == QLatin1String("en"))
        score += 10;
    if (video.value(QLatin1String("official")).toBool(false))
        score += 15;
    return score;
}

bool isPlainVideoKey(const QString &key)
{
    // Letters, digits, "_" and "-" only, one to 64 of them; an empty key fails.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return plain.match(key).hasMatch();
}

bool isBearerTokenKey(const QString &key)
{
    // base64url of '{"' followed by a letter always begins with these three characters.
    return key.startsWith(QLatin1String("eyJ"));
}

TmdbClient::TmdbClient(const QString &key, const LocaleController &locale, TmdbHosts hosts, Clock *clock,
                       QObject *parent)
    : QObject(parent),
      m_key(key),
      m_locale(locale),
      m_hosts(std::move(hosts)),
      m_clock(clock ? clock : Clock::system())
{
    HttpClientOptions options;
    options.connectTimeoutMs = kConnectTimeoutMs;
    options.receiveTimeoutMs = kReceiveTimeoutMs;
    // No cookie jar, so the service's replies never set cookies for later requests.
    options.cookieJar = false;
    // The client is this object's child and goes with it.
    m_http = new HttpClient(options, clock, this);
}

TmdbClient::~TmdbClient() = default;

QString TmdbClient::language() const
{
    return tmdbLanguageFor(m_locale.current());
}

QString TmdbClient::region() const
{
    return tmdbRegionFor(m_locale.current());
}

QString TmdbClient::imageUrl(const QString &size, const QString &path) const
{
    QUrl url = m_hosts.images;
    // The path may come with or without its leading slash: size "w185" and path "abc.jpg" or
    // "/abc.jpg" both give "/t/p/w185/abc.jpg" on the image host.
    url.setPath(QStringLiteral("/t/p/") + size + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
    return url.toString(QUrl::FullyEncoded);
}

QFuture<TmdbResult<QJsonObject>> TmdbClient::getJson(const QString &path, const QueryItems &query)
{
    auto promise = startedPromise<TmdbResult<QJsonObject>>();
    // The first try starts with no retries used and a one-second backoff.
    attempt(path, query, 0, 1000, promise);
    return promise->future();
}

void TmdbClient::attempt(const QString &path, const QueryItems &query, int retries, qint64 backoffMs,
                         std::shared_ptr<QPromise<TmdbResult<QJsonObject>>> promise)
{
    // A key that looks like a bearer token goes in the Authorization header; any other key goes in
    // as the api_key item.
    const bool bearer = isBearerTokenKey(m_key);
    QueryItems items;
    if (!bearer)
        items.append({QStringLiteral("api_key"), m_key});
    for (const auto &item : query) {
        // A caller's item replaces any earlier one of the same name, api_key included, so each
        // name appears once and the last value wins.
        items.removeIf([&](const QPair<QString, QString> &i) { return i.first == item.first; });
        items.append(item);
    }
    // Values go in encoded, so "&", "+" and "=" in a title stay part of it.
    QUrlQuery q;
    for (const auto &item : items)
        q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(item.first)),
                       QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    QUrl url = m_hosts.api;
    url.setPath(kBasePath + path);
    url.setQuery(q);

    HttpRequest request;
    request.url = url;
    if (bearer)
        request.headers.append({"Authorization", "Bearer " + m_key.toUtf8()});
    const QString host = url.host();
    whenFinished(m_http->send(request), this,
                 [this, path, query, retries, backoffMs, promise, host](const HttpResponse &r) {
        // A 429 is retried while retries < kMaxAttempts - 1, so kMaxAttempts counts all tries;
        // once used up, the 429 falls through to a failure below.
        if (r.error == HttpError::Status && r.status == 429 && retries < kMaxAttempts - 1) {
            bool ok = false;
            const int after = r.header("retry-after").trimmed().toInt(&ok);
            // A whole Retry-After of one second or more is used, capped at kMaxRetryAfterSeconds;
            // a missing, non-numeric or date form falls back to the backoff, which doubles each
            // retry: 1000, 2000, 4000 ms.
            const qint64 waitMs = ok && after >= 1 ? qint64(std::min(after, kMaxRetryAfterSeconds)) * 1000 : backoffMs;
            m_clock->singleShot(waitMs, this, [this, path, query, retries, backoffMs, promise] {
                attempt(path, query, retries + 1, backoffMs * 2, promise);
            });
            return;
        }
        if (!r.ok()) {
            fulfil(promise, TmdbResult<QJsonObject>::fail(RequestFailure::fromResponse(r, host)));
            return;
        }
        // An empty or blank body is read as an empty object and counts as success.
        const QByteArray text = r.body.trimmed().isEmpty() ? QByteArray("{}") : r.body;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError) {
            fulfil(promise, TmdbResult<QJsonObject>::fail(RequestFailure::badReply(
                                QStringLiteral("Antwort ist kein JSON (%1)").arg(error.errorString()), host)));
            return;
        }
        // A reply that is valid JSON but not an object, such as a top-level array, succeeds with
        // an empty object.
        fulfil(promise, TmdbResult<QJsonObject>::success(doc.isObject() ? doc.object() : QJsonObject()));
    });
}

QFuture<TmdbResult<QList<QJsonObject>>> TmdbClient::searchResults(const Search &search, const QString &title,
                                                                  std::optional<int> year)
{
    using R = TmdbResult<QList<QJsonObject>>;
    auto promise = startedPromise<R>();
    // The base items are kept apart so the retry without year sends exactly the same query minus
    // the year item.
    const QueryItems base = {{QStringLiteral("query"), title},
                             {QStringLiteral("language"), language()},
                             {QStringLiteral("include_adult"), QStringLiteral("false")}};
    QueryItems first = base;
    if (year)
        first.append({search.yearKey, QString::number(*year)});
    const QString host = m_hosts.api.host();
    // A reply without "results" gives an empty success; one whose "results" is not a list gives a
    // bad-reply failure.
    auto listOf = [host](const QJsonObject &reply) {
        const auto list = objectsOf(reply, QStringLiteral("results"));
        return list ? R::success(*list)
                    : R::fail(RequestFailure::badReply(QStringLiteral("\"results\" ist keine Liste"), host));
    };
    whenFinished(getJson(search.path, first), this,
                 [this, promise, search, base, year, listOf](const TmdbResult<QJsonObject> &r) {
        if (!r.ok())
            return fulfil(promise, R::fail(*r.failure));
        R found = listOf(r.value);
        // The undated search runs only when the dated one succeeded, found nothing and a year was
        // given, so one lookup makes at most two searches.
        if (!found.ok() || !found.value.isEmpty() || !year)
            return fulfil(promise, found);
        whenFinished(getJson(search.path, base), this, [promise, listOf](const TmdbResult<QJsonObject> &again) {
            fulfil(promise, again.ok() ? listOf(again.value) : R::fail(*again.failure));
        });
    });
    return promise->future();
}

QFuture<TmdbResult<std::optional<int>>> TmdbClient::findId(const Search &search, const QString &title,
                                                           std::optional<int> year)
{
    using R = TmdbResult<std::optional<int>>;
    auto promise = startedPromise<R>();
    whenFinished(searchResults(search, title, year), this,
                 [promise, search, title, year](const TmdbResult<QList<QJsonObject>> &r) {
        if (!r.ok())
            return fulfil(promise, R::fail(*r.failure));
        std::optional<int> bestId;
        double best = -1;
        for (const QJsonObject &entry : r.value) {
            const std::optional<int> id = intOf(entry.value(QLatin1String("id")));
            // Hits without an integer id cannot be returned and are skipped.
            if (!id)
                continue;
            double score = 0;
            // The score is the best similarity over the candidate fields, so a hit whose original
            // title matches better counts by that.
            for (const QString &field : search.candidates) {
                if (const auto candidate = textOf(entry.value(field)))
                    score = std::max(score, titleSimilarity(title, *candidate));
            }
            // An exact year adds 0.3 and one year off adds 0.15: similarity 0.7 with the right
            // year scores 1.0; a hit without a readable date gets no bonus.
            if (year) {
                if (const auto y = yearOfDate(entry.value(search.dateField))) {
                    if (*y == *year)
                        score += 0.3;
                    else if (std::abs(*y - *year) == 1)
                        score += 0.15;
                }
            }
            // Strictly greater, so on equal scores the earlier hit in reply order stays the
            // choice.
            if (score > best) {
                best = score;
                bestId = id;
            }
        }
        // An empty list or no hit reaching kMatchThreshold is a success with no id; the 1e-9 slack
        // keeps sums such as 0.7 + 0.15 from missing the threshold by rounding.
        fulfil(promise, R::success(best >= kMatchThreshold - 1e-9 ? bestId : std::nullopt));
    });
    return promise->future();
}

QFuture<TmdbResult<std::optional<int>>> TmdbClient::findMovieId(const QString &title, std::optional<int> year)
{
    // The fields are the search path, the year item's name, the title fields to compare and the
    // date field for the year bonus.
    return findId({QStringLiteral("/search/movie"), QStringLiteral("year"),
                   {QStringLiteral("title"), QStringLiteral("original_title")}, QStringLiteral("release_date")},
                  title, year);
}

QFuture<TmdbResult<std::optional<int>>> TmdbClient::findTvId(const QString &name, std::optional<int> year)
{
    return findId({QStringLiteral("/search/tv"), QStringLiteral("first_air_date_year"),
                   {QStringLiteral("name"), QStringLiteral("original_name")}, QStringLiteral("first_air_date")},
                  name, year);
}

QFuture<TmdbResult<MovieFacts>> TmdbClient::movieFacts(int movieId)
{
    using R = TmdbResult<MovieFacts>;
    auto promise = startedPromise<R>();
    const QString host = m_hosts.api.host();
    whenFinished(getJson(QStringLiteral("/movie/%1").arg(movieId),
                         {{QStringLiteral("language"), language()},
                          {QStringLiteral("append_to_response"), QStringLiteral("release_dates")}}),
                 this, [this, promise, host](const TmdbResult<QJsonObject> &r) {
        if (!r.ok())
            return fulfil(promise, R::fail(*r.failure));
        // The release dates come in the same reply through append_to_response; if absent, the
        // empty object yields no rating and no date.
        const QJsonObject releaseDates = r.value.value(QLatin1String("release_dates")).toObject();
        const auto genres = objectsOf(r.value, QStringLiteral("genres"));
        // Missing genres give an empty list, but genres that are not a list fail the whole call.
        if (!genres)
            return fulfil(promise, R::fail(RequestFailure::badReply(QStringLiteral("\"genres\" ist keine Liste"), host)));
        QStringList names;
        for (const QJsonObject &g : *genres) {
            const QString name = g.value(QLatin1String("name")).toString().trimmed();
            if (!name.isEmpty())
                names.append(name);
        }
        MovieFacts facts;
        facts.ageRating = germanReleaseRating(releaseDates);
        if (!names.isEmpty())
            facts.genres = names.join(QStringLiteral(", "));
        // The region comes from the locale as it stands when the reply arrives.
        facts.releaseDate = pickReleaseDate(releaseDates, region());
        fulfil(promise, R::success(facts));
    });
    return promise->future();
}

QFuture<TmdbResult<std::optional<int>>> TmdbClient::movieAgeRating(int movieId)
{
    using R = TmdbResult<std::optional<int>>;
    auto promise = startedPromise<R>();
    whenFinished(getJson(QStringLiteral("/movie/%1/release_dates").arg(movieId)), this,
                 [promise](const TmdbResult<QJsonObject> &r) {
        // This endpoint's reply is itself the release-dates object, so it goes to
        // germanReleaseRating whole.
        fulfil(promise, r.ok() ? R::success(germanReleaseRating(r.value)) : R::fail(*r.failure));
    });
    return promise->future();
}

QFuture<TmdbResult<std::optional<int>>> TmdbClient::tvAgeRating(int seriesId)
{
    using R = TmdbResult<std::optional<int>>;
    auto promise = startedPromise<R>();
    const QString host = m_hosts.api.host();
    whenFinished(getJson(QStringLiteral("/tv/%1/content_ratings").arg(seriesId)), this,
                 [promise, host](const TmdbResult<QJsonObject> &r) {
        if (!r.ok())
            return fulfil(promise, R::fail(*r.failure));
        const auto results = objectsOf(r.value, QStringLiteral("results"));
        if (!results)
            return fulfil(promise, R::fail(RequestFailure::badReply(QStringLiteral("\"results\" ist keine Liste"), host)));
        // The first German entry whose rating parseFsk accepts wins; none gives a success with no
        // rating.
        for (const QJsonObject &entry : *results) {
            if (entry.value(QLatin1String("iso_3166_1")).toString() != QLatin1String("DE"))
                continue;
            if (const auto rating = parseFsk(textOf(entry.value(QLatin1String("rating")))))
                return fulfil(promise, R::success(rating));
        }
        fulfil(promise, R::success(std::nullopt));
    });
    return promise->future();
}

QFuture<TmdbResult<QList<CastMember>>> TmdbClient::cast(const QString &path)
{
    using R = TmdbResult<QList<CastMember>>;
    auto promise = startedPromise<R>();
    const QString host = m_hosts.api.host();
    whenFinished(getJson(path, {{QStringLiteral("language"), language()}}), this,
                 [this, promise, host](const TmdbResult<QJsonObject> &r) {
        if (!r.ok())
            return fulfil(promise, R::fail(*r.failure));
        const auto entries = objectsOf(r.value, QStringLiteral("cast"));
        if (!entries)
            return fulfil(promise, R::fail(RequestFailure::badReply(QStringLiteral("\"cast\" ist keine Liste"), host)));
        QList<CastMember> members;
        for (const QJsonObject &e : *entries) {
            const auto id = intOf(e.value(QLatin1String("id")));
            const auto name = textOf(e.value(QLatin1String("name")));
            // Entries without an integer id or a string name are skipped and do not count toward
            // kMaxCast.
            if (!id || !name)
                continue;
            CastMember m;
            m.personId = *id;
            m.name = *name;
            m.character = textOf(e.value(QLatin1String("character")));
            if (const auto photo = textOf(e.value(QLatin1String("profile_path"))))
                m.photoUrl = imageUrl(QStringLiteral("w185"), *photo);
            members.append(m);
            // Stops at kMaxCast members in reply order.
            if (members.size() == kMaxCast)
                break;
        }
        fulfil(promise, R::success(members));
    });
    return promise->future();
}

QFuture<TmdbResult<QList<CastMember>>> TmdbClient::movieCast(int movieId)
{
    return cast(QStringLiteral("/movie/%1/credits").arg(movieId));
}

QFuture<TmdbResult<QList<CastMember>>> TmdbClient::tvCast(int seriesId)
{
    return cast(QStringLiteral("/tv/%1/credits").arg(seriesId));
}

QFuture<std::optional<CollectionNext>> TmdbClient::nextInCollection(int movieId)
{
    using R = std::optional<CollectionNext>;
    auto promise = startedPromise<R>();
    whenFinished(getJson(QStringLiteral("/movie/%1").arg(movieId), {{QStringLiteral("language"), language()}}), this,
                 [this, promise, movieId](const TmdbResult<QJsonObject> &movie) {
        const QJsonValue collection = movie.value.value(QLatin1String("belongs_to_collection"));
        const std::optional<int> collectionId = intOf(collection.toObject().value(QLatin1String("id")));
        // A failed request, no collection object or a collection without an integer id all give an
        // empty answer; this call never reports a failure.
        if (!movie.ok() || !collection.isObject() || !collectionId)
            return fulfil(promise, R());
        // The movie's own date is needed below when the collection's parts do not include the
        // movie.
        const QString ownDate = movie.value.value(QLatin1String("release_date")).toString();
        whenFinished(getJson(QStringLiteral("/collection/%1").arg(*collectionId),
                             {{QStringLiteral("language"), language()}}),
                     this, [promise, movieId, ownDate](const TmdbResult<QJsonObject> &r) {
            const auto parts = objectsOf(r.value, QStringLiteral("parts"));
            if (!r.ok() || !parts)
                return fulfil(promise, R());
            QList<QJsonObject> dated;
            for (const QJsonObject &p : *parts) {
                // Parts without a date cannot be placed in order and are dropped.
                if (!p.value(QLatin1String("release_date")).toString().isEmpty())
                    dated.append(p);
            }
            // ISO date texts sort oldest first; the stable sort keeps parts of equal date in reply
            // order.
            std::stable_sort(dated.begin(), dated.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return a.value(QLatin1String("release_date")).toString() < b.value(QLatin1String("release_date")).toString();
            });
            auto isSelf = [movieId](const QJsonObject &p) { return intOf(p.value(QLatin1String("id"))) == movieId; };
            const auto self = std::find_if(dated.begin(), dated.end(), isSelf);
            std::optional<QJsonObject> next;
            // With parts dated 2001, 2003 and 2005 and the movie the 2003 one, the next is the
            // 2005 part.
            if (self != dated.end() && std::next(self) != dated.end()) {
                next = *std::next(self);
            } else {
                // Reached when the movie is not among the dated parts or is the last of them: the
                // first other part dated after the movie's own date is taken, or, with no own
                // date, the first other part at all.
                for (const QJsonObject &p : dated) {
                    if (isSelf(p))
                        continue;
                    if (!ownDate.isEmpty() && !(p.value(QLatin1String("release_date")).toString() > ownDate))
                        continue;
                    next = p;
                    break;
                }
            }
            if (!next)
                return fulfil(promise, R());
            QString title = next->value(QLatin1String("title")).toString();
            // The original title stands in for a missing local one; with neither, there is no
            // answer.
            if (title.isEmpty())
                title = next->value(QLatin1String("original_title")).toString();
            if (title.isEmpty())
                return fulfil(promise, R());
            fulfil(promise, R(CollectionNext{title, yearOfDate(next->value(QLatin1String("release_date")))}));
        });
    });
    return promise->future();
}

QFuture<std::optional<QString>> TmdbClient::findPosterUrl(const QString &searchPath, const QString &title,
                                                          std::optional<int> year, const QString &yearKey)
{
    auto promise = startedPromise<std::optional<QString>>();
    whenFinished(searchPoster(searchPath, title, year, yearKey), this,
                 [promise](const TmdbResult<std::optional<QString>> &r) { fulfil(promise, r.ok() ? r.value : std::nullopt); });
    return promise->future();
}

QFuture<TmdbResult<std::optional<QString>>> TmdbClient::searchPoster(const QString &searchPath, const QString &title,
                                                                     std::optional<int> year, const QString &yearKey)
{
    using R = std::optional<QString>;
    using Result = TmdbResult<R>;
    auto promise = startedPromise<Result>();
    // No candidate fields or date field are needed here: the poster scoring below uses its own
    // title fields and no year bonus.
    const Search search{searchPath, yearKey, {}, {}};
    whenFinished(searchResults(search, title, year), this, [this, promise, title](const TmdbResult<QList<QJsonObject>> &r) {
        if (!r.ok())
            return fulfil(promise, Result::fail(*r.failure));
        static const QStringList fields = {QStringLiteral("title"), QStringLiteral("original_title"),
                                           QStringLiteral("name"), QStringLiteral("original_name")};
        double best = -1;
        QString bestPath;
        for (const QJsonObject &entry : r.value) {
            const QString poster = entry.value(QLatin1String("poster_path")).toString();
            // Only hits with a non-empty string poster path compete.
            if (!entry.value(QLatin1String("poster_path")).isString() || poster.isEmpty())
                continue;
            double score = 0;
            for (const QString &field : fields) {
                if (const auto candidate = textOf(entry.value(field)))
                    score = std::max(score, titleSimilarity(title, *candidate));
            }
            // Strictly greater, so on equal scores the earlier hit's poster stays.
            if (score > best) {
                best = score;
                bestPath = poster;
            }
        }
        // A best score below kPosterThreshold, or no hit with a poster, is a success with no
        // address; a match gives the w342 image address.
        fulfil(promise, Result::success(best >= kPosterThreshold - 1e-9 ? R(imageUrl(QStringLiteral("w342"), bestPath)) : R()));
    });
    return promise->future();
}

QFuture<TmdbResult<std::optional<QString>>> TmdbClient::searchMoviePoster(const QString &title, std::optional<int> year)
{
    return searchPoster(QStringLiteral("/search/movie"), title, year, QStringLiteral("year"));
}

QFuture<TmdbResult<std::optional<QString>>> TmdbClient::searchTvPoster(const QString &title, std::optional<int> year)
{
    return searchPoster(QStringLiteral("/search/tv"), title, year, QStringLiteral("first_air_date_year"));
}

QFuture<std::optional<QString>> TmdbClient::findMoviePoster(const QString &title, std::optional<int> year)
{
    return findPosterUrl(QStringLiteral("/search/movie"), title, year, QStringLiteral("year"));
}

QFuture<std::optional<QString>> TmdbClient::findTvPoster(const QString &title, std::optional<int> year)
{
    return findPosterUrl(QStringLiteral("/search/tv"), title, year, QStringLiteral("first_air_date_year"));
}

QFuture<QStringList> TmdbClient::trailerKeys(const QString &videosPath)
{
    auto promise = startedPromise<QStringList>();
    // The same language code drives both the languages asked for and the scoring of the videos.
    const QString code = m_locale.currentLanguageCode();
    whenFinished(getJson(videosPath, {{QStringLiteral("language"), language()},
                                      {QStringLiteral("include_video_language"), trailerLanguagesFor(code)}}),
                 this, [promise, code](const TmdbResult<QJsonObject> &r) {
        const auto results = objectsOf(r.value, QStringLiteral("results"));
        // Any failure or a "results" that is not a list gives an empty key list, never an error.
        if (!r.ok() || !results)
            return fulfil(promise, QStringList());
        QList<QJsonObject> videos;
        for (const QJsonObject &v : *results) {
            const QString key = v.value(QLatin1String("key")).toString();
            // A key goes into the video site's address: anything but its plain form is dropped.
            if (v.value(QLatin1String("site")).toString().toLower() == QLatin1String("youtube") && isPlainVideoKey(key))
                videos.append(v);
        }
        // Highest score first; the stable sort keeps videos of equal score in reply order.
        std::stable_sort(videos.begin(), videos.end(), [&code](const QJsonObject &a, const QJsonObject &b) {
            return trailerScore(a, code) > trailerScore(b, code);
        });
        QStringList keys;
        for (const QJsonObject &v : videos) {
            keys.append(v.value(QLatin1String("key")).toString());
            // At most kMaxTrailers keys are returned.
            if (keys.size() == kMaxTrailers)
                break;
        }
        fulfil(promise, keys);
    });
    return promise->future();
}

QFuture<QStringList> TmdbClient::movieTrailerKeys(int movieId)
{
    return trailerKeys(QStringLiteral("/movie/%1/videos").arg(movieId));
}

QFuture<QStringList> TmdbClient::tvTrailerKeys(int seriesId)
{
    return trailerKeys(QStringLiteral("/tv/%1/videos").arg(seriesId));
}
