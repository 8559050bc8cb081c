// Every reader of a Stalker portal's replies over the same body.
#include "sources/providers/stalkerclient.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString base = QStringLiteral("http://portal.example");
    // Every reader gets the reply stalkerJs parsed from the one body.
    const auto js = stalkerJs(body);
    (void)stalkerToken(js);
    (void)stalkerCategories(js);
    (void)stalkerChannels(base, js);
    (void)stalkerLink(js);
    for (int page : {1, 399, 400}) {
        const StalkerPage p = stalkerPage(js, page);
        // Page 1 and two high numbers: any page at or past PortalSource::kMaxPages must say it is
        // last, or the walk could go on for ever.
        if (page >= PortalSource::kMaxPages && !p.last)
            __builtin_trap(); // the page walk must end
        for (const JsonTree::Id item : p.items) {
            (void)stalkerMovie(base, *p.tree, item);
            std::optional<QList<Episode>> episodes;
            (void)stalkerSeries(base, *p.tree, item, &episodes);
        }
    }
    return 0;
}
