// The update manifest's readers: version.json as the maker's server sends it, each section's
// entry read by the check's rules (build numbers, texts, the test release's choice, the staged
// rollout's release time). Wrong types and numbers out of range must end as ManifestError,
// never as undefined behaviour; a release time always lies after the given now.
#include "remote/updates/updatemanifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void readEntry(const QJsonValue &value, const QJsonValue &stable)
{
    try {
        const bool test = manifest::isNewerUpdate(value, stable, 445);
        check(!test || manifest::versionCode(value) > 445);
        if (!value.isObject())
            return;
        const QJsonObject entry = value.toObject();
        UpdateInfo info;
        info.versionCode = int(manifest::wholeNumber(entry, "versionCode", std::numeric_limits<int>::max()));
        info.url = manifest::text(entry, "url");
        info.sha256 = manifest::text(entry, "sha256").trimmed().toLower();
        check(!manifest::isSha256Hex(info.sha256) || info.sha256.size() == 64);
        info.version = manifest::text(entry, "version");
        info.changelog = manifest::text(entry, "changelog");
        const QJsonValue mandatory = entry.value(QLatin1String("mandatory"));
        info.mandatory = mandatory.isBool() && mandatory.toBool();
        const qint64 now = 1772366400000LL;
        const auto release = manifest::releaseTime(entry, info, QStringLiteral("geraet"), now);
        check(!release || *release > now);
        check(!release || !info.mandatory);
    } catch (const ManifestError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]");
    if (!doc.isArray() || doc.array().size() != 1 || !doc.array().at(0).isObject())
        return 0;
    const QJsonObject root = doc.array().at(0).toObject();
    const QJsonValue stable = root.value(QLatin1String(manifest::kDefaultSection));
    for (auto it = root.begin(); it != root.end(); ++it)
        readEntry(it.value(), stable);
    return 0;
}
