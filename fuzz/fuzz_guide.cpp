// The programme guide's readers: a provider's short-EPG reply and the stock file. A stock
// file that reads must be written back and read again unchanged.
#include "fuzzsupport.h"
#include "live/epgstock.h"
#include "live/programme.h"

#include <cstddef>
#include <cstdint>

namespace {
const QString kKey = QStringLiteral("a").repeated(64);
constexpr qint64 kNow = 1772366400000LL;

bool sameContent(const EpgStockContent &a, const EpgStockContent &b)
{
    if (a.accessKey != b.accessKey || a.entries.size() != b.entries.size())
        return false;
    for (auto it = a.entries.begin(); it != a.entries.end(); ++it) {
        const auto other = b.entries.constFind(it.key());
        if (other == b.entries.constEnd() || other->fetchedAtMs != it->fetchedAtMs
            || other->programmes != it->programmes)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    decodeShortEpg(bytes);
    const EpgStockContent read = decodeEpgStock(bytes, kKey, kNow);
    if (read.accessKey.isEmpty())
        return 0;
    const QByteArray written = encodeEpgStock(read, kNow);
    const EpgStockContent again = decodeEpgStock(written, kKey, kNow);
    fuzz::check(sameContent(read, again), "programme stock: a written stock reads back the same");
    return 0;
}
