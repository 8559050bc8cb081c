/*
 * Declares, in namespace reference, the decoders of Xtream list, category, series, movie, account
 * and login replies, and the readers of portal replies. stalkerJs turns a body into an optional
 * value, which the token, category, channel, page and link readers take. The objects of a page are
 * then passed one at a time to the episode test and to the movie or series reader.
 */
#pragma once
// The decoders as they read replies through QJsonDocument (see olddecoders.cpp).

#include "sources/providers/logintest.h"
#include "sources/providers/xtreamclient.h"
#include "sources/providers/stalkerclient.h"
#include "sources/providers/xtreamdecoders.h"

namespace reference {

DecodedList<Channel> decodeXtreamChannels(const CatalogueParseJob &job);
DecodedList<Movie> decodeXtreamMovies(const CatalogueParseJob &job);
DecodedList<Series> decodeXtreamSeries(const CatalogueParseJob &job);
ProviderResult<QList<Category>> decodeCategoryList(const QByteArray &body);
ProviderResult<SeriesInfo> decodeSeriesInfo(const QByteArray &body, const SourceConnection &connection);
ProviderResult<QJsonObject> decodeMovieInfoReply(const QByteArray &body);
ProviderResult<ProviderAccountInfo> decodeAccountInfo(const QByteArray &body);
ZugangBefund judgeLoginReply(const QByteArray &body);

// The portal's readers.
struct StalkerPage
{
    // One page's objects. By default last is true and malformed is false, so a default page reads
    // as a well-formed final page.
    QList<QJsonObject> items;
    bool last = true;
    bool malformed = false;
};
std::optional<QJsonValue> stalkerJs(const QByteArray &body);
std::optional<QString> stalkerToken(const std::optional<QJsonValue> &js);
QList<Category> stalkerCategories(const std::optional<QJsonValue> &js);
QList<Channel> stalkerChannels(const QString &portalBase, const std::optional<QJsonValue> &js);
StalkerPage stalkerPage(const std::optional<QJsonValue> &js, int page);
bool stalkerItemHasEpisodes(const QJsonObject &item);
std::optional<Movie> stalkerMovie(const QString &portalBase, const QJsonObject &item);
std::optional<Series> stalkerSeries(const QString &portalBase, const QJsonObject &item, std::optional<QList<Episode>> *episodes);
QString stalkerLink(const std::optional<QJsonValue> &js);
std::optional<QString> stalkerLogoUrl(const QString &portalBase, const QJsonValue &value);
QString old_jsonValueText(const QJsonValue &v);

} // namespace reference
