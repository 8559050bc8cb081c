#pragma once
// Turning provider replies into catalogue records. The list decoders are pure functions of
// a CatalogueParseJob so that they run in a background job without sharing anything.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerjson.h"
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
// The same with the reply handed over: when the job held the only reference to it, its
// memory is given back while the list is read and is gone when the decoder returns.
DecodedList<Channel> decodeXtreamChannels(CatalogueParseJob &&job);
DecodedList<Movie> decodeXtreamMovies(CatalogueParseJob &&job);
DecodedList<Series> decodeXtreamSeries(CatalogueParseJob &&job);

// A get_*_categories reply. Malformed JSON, an element that is not an object or a name
// that is not text fail it; a reply that is not a list gives an empty list.
ProviderResult<QList<Category>> decodeCategoryList(const QByteArray &body);

// A reply that is not a list, read into `tree` (an empty body reads as "{}"): its top, or
// none when it is no JSON at all, with the reader's complaint in `error`.
std::optional<ProviderJson::Top> readReplyTree(const QByteArray &body, JsonTree &tree, QString &error);

// get_series_info: seasons sorted by episode number; see decodeXtreamEpisode.
ProviderResult<SeriesInfo> decodeSeriesInfo(const QByteArray &body, const SourceConnection &connection);
// One season's entry of "episodes" (its name and its value in `tree`); false with `error` set
// when an element is no object or a text field has another type. Skipped names and values
// that are no list give true and no season.
bool parseSeasonEpisodes(const QString &key, const JsonTree &tree, JsonTree::Id value,
                         const SourceConnection &connection, SeriesInfo &info, QString *error);
// One episode object of `tree`; none when it has no id, or with `error` set when a text
// field has another type.
std::optional<Episode> decodeXtreamEpisode(const JsonTree &tree, JsonTree::Id object, int season,
                                           const SourceConnection &connection, QString *error);

// A JSON value written as text the way providers' numbers read: whole numbers without a
// fraction, null as "null".
QString jsonValueText(const QJsonValue &value);
// Characters of UTF-8 text (code points; what the load line reports as its size).
qint64 utf8CharCount(const QByteArray &bytes);

QList<Movie> filterMoviesByCategory(const QList<Movie> &movies, const std::optional<QString> &categoryId);
QList<Series> filterSeriesByCategory(const QList<Series> &series, const std::optional<QString> &categoryId);
