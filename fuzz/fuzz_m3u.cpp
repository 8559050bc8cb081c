// The playlist reader: any text gives a catalogue, never a crash or a hang.
#include "sources/providers/m3uparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const M3uParseResult result = parseM3u(text);
    // Every episode belongs to a series the result lists.
    QSet<int> seriesIds;
    for (const Series &s : result.series)
        seriesIds.insert(s.id);
    for (auto it = result.episodes.cbegin(); it != result.episodes.cend(); ++it)
        if (!seriesIds.contains(it.key()))
            __builtin_trap();
    return 0;
}
