// Every decoder of an Xtream server's replies over the same body: account, login check,
// categories, live, movie and series lists, series info, movie info.
#include "sources/providers/logintest.h"
#include "sources/providers/xtreamsource.h"
#include "sources/providers/xtreamdecoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)decodeAccountInfo(body);
    (void)judgeLoginReply(body);
    (void)decodeCategoryList(body);

    SourceConnection connection;
    connection.server = QStringLiteral("http://fuzz.example:8080");
    connection.user = QStringLiteral("user");
    connection.password = QStringLiteral("pass");
    (void)decodeSeriesInfo(body, connection);

    // The movie-info reader over a movie of the list without and with the fields it fills.
    if (const auto reply = decodeMovieInfoReply(body); reply.ok()) {
        Movie movie;
        movie.id = 1;
        (void)readMovieInfo(reply.value, movie);
        movie.year = 2001;
        movie.tmdbId = 7;
        (void)readMovieInfo(reply.value, movie);
    }

    CatalogueParseJob job;
    job.rawText = body;
    job.server = connection.server;
    job.user = connection.user;
    job.password = connection.password;
    (void)decodeXtreamChannels(job);
    const auto movies = decodeXtreamMovies(job);
    const auto series = decodeXtreamSeries(job);
    (void)filterMoviesByCategory(movies.items, QStringLiteral("1"));
    (void)filterSeriesByCategory(series.items, QStringLiteral("1"));

    // The same with hidden categories and kept channels, the other branch of the list decoders.
    job.hiddenCategories = {QStringLiteral("1"), QStringLiteral("2")};
    job.keepIds = {1, 2};
    (void)decodeXtreamChannels(job);
    (void)decodeXtreamMovies(job);
    (void)decodeXtreamSeries(job);
    return 0;
}
