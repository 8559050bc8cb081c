#pragma once
// The decoders as they read replies through QJsonDocument (see olddecoders.cpp).

#include "sources/providers/logintest.h"
#include "sources/providers/xtreamclient.h"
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

} // namespace reference
