// Every reader of the media library's pages over the same page.
#include "sources/providers/ardlibrary.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

// Every ARD reader runs over one page and its results are dropped, so only crashes, hangs and
// sanitizer reports are findings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    // A body that is not a JSON object gives an empty object, so the readers also see a page
    // without any key.
    const QJsonObject page = QJsonDocument::fromJson(body).object();
    for (const QJsonObject &widget : ardWidgets(page)) {
        for (const QJsonObject &teaser : ardTeasers(widget)) {
            (void)ardTargetHref(teaser);
            (void)ardImageUrl(teaser);
            (void)ardTeaserTitle(teaser);
        }
    }
    for (const char *section : {"live", "vod", "series"})
        (void)ardCategories(page, QLatin1String(section));
    (void)ardLiveChannels(page);
    (void)ardMovies(page);
    QHash<int, QString> links;
    (void)ardSeries(page, &links);
    (void)ardEpisodes(page);
    (void)ardStreamOfItemPage(page);
    return 0;
}
