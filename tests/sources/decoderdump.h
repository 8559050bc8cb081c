#pragma once
// Every value a decoder gave, written out as text: two decoders agree when their dumps are
// equal. Real numbers are written exactly (sign of zero included), times as instants.

#include "sources/providers/logintest.h"
#include "sources/providers/stalkerclient.h"
#include "sources/providers/xtreamsource.h"
#include "sources/providers/xtreamdecoders.h"

#include <QString>
#include <QStringList>

QString dumpOf(const DecodedList<Channel> &list);
QString dumpOf(const DecodedList<Movie> &list);
QString dumpOf(const DecodedList<Series> &list);
QString dumpOf(const ProviderResult<QList<Category>> &result);
QString dumpOf(const ProviderResult<SeriesInfo> &result);
QString dumpOf(const ProviderResult<QJsonObject> &result);
QString dumpOf(const ProviderResult<ProviderAccountInfo> &result);
QString dumpOf(ZugangBefund verdict);

// Every reader of a portal reply over one body (token, categories, channels, link, pages 1
// and 400 with their movies and series), as one dump. The writer of each part is shared with
// other dumps of the same shape.
QString dumpPortalReaders(const QByteArray &body);
struct PortalPageDump
{
    bool malformed = false;
    bool last = true;
    QStringList items; // per item: "movie" or "series" lines
};
QString dumpPortalParts(const std::optional<QString> &token, const QList<Category> &categories,
                        const QList<Channel> &channels, const QString &link, const QList<PortalPageDump> &pages);
QString dumpItem(bool hasEpisodes, const std::optional<Movie> &movie, const std::optional<Series> &series,
                 const std::optional<QList<Episode>> &episodes);

// The decoders of Xtream replies, so that two sets can be dumped over the same bodies.
struct DecoderSet
{
    DecodedList<Channel> (*channels)(const CatalogueParseJob &);
    DecodedList<Movie> (*movies)(const CatalogueParseJob &);
    DecodedList<Series> (*series)(const CatalogueParseJob &);
    ProviderResult<QList<Category>> (*categories)(const QByteArray &);
    ProviderResult<SeriesInfo> (*seriesInfo)(const QByteArray &, const SourceConnection &);
    ProviderResult<QJsonObject> (*movieInfo)(const QByteArray &);
    ProviderResult<ProviderAccountInfo> (*account)(const QByteArray &);
    ZugangBefund (*login)(const QByteArray &);
};
DecoderSet currentDecoders();

// Every decoder of the set over one body (the lists with and without hidden categories,
// the movie information also applied to a movie), as one dump.
QString dumpAllDecoders(const QByteArray &body, const DecoderSet &set = currentDecoders());
