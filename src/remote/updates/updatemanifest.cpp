/*
 * Turns a version.json entry into checked values for the updater. wholeNumber and text treat
 * absent or null keys as empty and throw ManifestError on a wrong type or an out-of-range number,
 * so one bad key fails the whole check. Section names come from the branding's update section, and
 * isNewerUpdate chooses between test and stable. rolloutOffset and releaseTime place this device
 * in a staged rollout by hashing its id with the version code.
 */
#include "remote/updates/updatemanifest.h"

#include "core/hashing.h"

#include <cmath>
#include <limits>

namespace manifest {

namespace {
// The latest moment a rollout may name (the end of year 9999), and the longest window.
constexpr qint64 kLatestSeconds = 253402300799LL;
// A hundred years counted as 366-day years.
constexpr qint64 kLongestWindowHours = 24LL * 366 * 100;

QString wrongType(const char *key)
{
    return QStringLiteral("\"%1\" hat den falschen Typ").arg(QLatin1String(key));
}
} // namespace

bool isSha256Hex(const QString &text)
{
    // Upper-case digits fail here, so callers lower-case the text before testing it.
    if (text.size() != kDigestLength)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

qint64 wholeNumber(const QJsonObject &entry, const char *key, qint64 maxMagnitude)
{
    const QJsonValue v = entry.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble())
        throw ManifestError(wrongType(key));
    // Cut toward zero before the range test: 3.9 becomes 3 and -3.9 becomes -3, so 2147483647.5
    // passes an int-sized limit as 2147483647.
    const double d = std::trunc(v.toDouble());
    // NaN fails every comparison and would slip past the magnitude test alone; isfinite rejects
    // it.
    if (!std::isfinite(d) || std::abs(d) > double(maxMagnitude))
        throw ManifestError(QStringLiteral("\"%1\" ausserhalb des Bereichs").arg(QLatin1String(key)));
    return qint64(d);
}

QString text(const QJsonObject &entry, const char *key)
{
    const QJsonValue v = entry.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        throw ManifestError(wrongType(key));
    return v.toString();
}

int versionCode(const QJsonValue &entry)
{
    if (!entry.isObject())
        return 0;
    // The limit of int's maximum makes the narrowing cast exact; a non-number versionCode inside
    // an object still throws.
    return int(wholeNumber(entry.toObject(), "versionCode", std::numeric_limits<int>::max()));
}

QString stableSection(const QString &updateSection)
{
    return updateSection.isEmpty() ? QString::fromLatin1(kDefaultSection) : updateSection;
}

QString testSection(const QString &updateSection)
{
    return stableSection(updateSection) + QLatin1String(kTestSuffix);
}

bool isNewerUpdate(const QJsonValue &testEntry, const QJsonValue &stableEntry, int installedBuild)
{
    if (!testEntry.isObject())
        return false;
    const int test = versionCode(testEntry);
    // Example: installed 100 and stable 105; a test entry of 105 loses to stable, while 106 wins.
    return test > installedBuild && test > versionCode(stableEntry);
}

qint64 rolloutOffset(const QString &deviceId, int versionCode, qint64 hours)
{
    const QByteArray digest = sha256((deviceId + QLatin1Char('|') + QString::number(versionCode)).toUtf8());
    // A 16-bit value from 0 to 65535; a shorter digest gives 0, which means no delay.
    const int v = digest.size() >= 2 ? (quint8(digest.at(0)) << 8) | quint8(digest.at(1)) : 0;
    const double share = double(v) / 65535.0;
    // Example: 10 hours is 36,000 s; v = 32768 gives a share of about 0.500008, so the delay is
    // llround(18000.27) = 18000 s, and v = 65535 gives the full 36,000 s.
    return qint64(std::llround(double(hours) * 3600.0 * share));
}

std::optional<qint64> releaseTime(const QJsonObject &entry, const UpdateInfo &info, const QString &deviceId,
                                  qint64 nowMs)
{
    // Mandatory versions skip the rollout and are released at once.
    if (info.mandatory)
        return std::nullopt;
    const qint64 start = wholeNumber(entry, "rolloutStart", kLatestSeconds);
    const qint64 hours = wholeNumber(entry, "rolloutHours", kLongestWindowHours);
    // A missing, zero or negative start or length means no window.
    if (start <= 0 || hours <= 0)
        return std::nullopt;
    // Seconds to milliseconds; at most about 2.57e11 s plus 3.2e9 s, times 1000, so it fits in
    // qint64.
    const qint64 release = (start + rolloutOffset(deviceId, info.versionCode, hours)) * 1000;
    // At the release moment itself the version counts as released.
    if (nowMs < release)
        return release;
    return std::nullopt;
}

} // namespace manifest
