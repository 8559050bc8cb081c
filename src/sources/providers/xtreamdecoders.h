#pragma once
// Turning provider replies into catalogue records. The list decoders are pure functions of
// a CatalogueParseJob so that they run in a background job without sharing anything.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

struct CatalogueParseJob
{
    QSet<QString> hiddenCategories; // empty when one category was asked for
    QSet<int> keepIds;              // kept although their category is hidden (live only)
    QByteArray rawText = "[]";      // the reply body
    QString server;
    QString user;
    QString password;
};

template <typename T>
struct DecodedList
{
    QList<T> items;
    QString error;     // not empty: the decode failed (a field of the wrong type)
    qint64 rawChars = 0; // characters of the raw text
};

DecodedList<Channel> decodeXtreamChannels(const CatalogueParseJob &job);
DecodedList<Movie> decodeXtreamMovies(const CatalogueParseJob &job);
DecodedList<Series> decodeXtreamSeries(const CatalogueParseJob &job);

// A get_*_categories reply. Malformed JSON, an element that is not an object or a name
// that is not text fail it; a reply that is not a list gives an empty list.
ProviderResult<QList<Category>> decodeCategoryList(const QByteArray &body);

// get_series_info: seasons sorted by episode number; see decodeXtreamEpisode.
ProviderResult<SeriesInfo> decodeSeriesInfo(const QByteArray &body, const SourceConnection &connection);
// One season's entry of "episodes"; false with `error` set when an element is no object or
// a text field has another type. Skipped keys and non-list values give true and no season.
bool parseSeasonEpisodes(const QString &key, const QJsonValue &value, const SourceConnection &connection,
                         SeriesInfo &info, QString *error);
std::optional<Episode> decodeXtreamEpisode(const QJsonObject &object, int season,
                                           const SourceConnection &connection, QString *error);

// A JSON value written as text the way providers' numbers read: whole numbers without a
// fraction, null as "null".
QString jsonValueText(const QJsonValue &value);
// Characters of UTF-8 text (code points; what the load line reports as its size).
qint64 utf8CharCount(const QByteArray &bytes);

QList<Movie> filterMoviesByCategory(const QList<Movie> &movies, const std::optional<QString> &categoryId);
QList<Series> filterSeriesByCategory(const QList<Series> &series, const std::optional<QString> &categoryId);
