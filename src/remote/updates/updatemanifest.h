#pragma once
// What version.json says, read by the rules the updater's check follows: one offer made from
// one section's entry, the choice between the stable and the test section, and the place of
// this device in a staged rollout.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

// One offer. Never changed once made; two offers are the same only when they are the same
// object, so every check that sets an offer tells its listeners again.
struct UpdateInfo
{
    QString version;   // shown to the user; empty when the entry has none
    int versionCode = 0;
    QString url;       // begins with "https://"
    QString changelog; // empty when the entry has none
    bool mandatory = false;
    QString sha256;    // 64 lower-case hex digits
};
using UpdateOffer = std::shared_ptr<const UpdateInfo>;

// A version the staged rollout still holds back here, with the moment it is released.
struct WaitingOffer
{
    qint64 releaseMs = 0;
    UpdateOffer offer;
};

// A key of an entry with another JSON type than the manifest allows, or a number out of
// range: the whole check fails with this text as its reason.
class ManifestError : public std::runtime_error
{
public:
    explicit ManifestError(const QString &what) : std::runtime_error(what.toStdString()) {}
};

namespace manifest {

inline constexpr int kDigestLength = 64;
inline constexpr const char *kDefaultSection = "windows";
inline constexpr const char *kTestSuffix = "_beta";

// The whole text is 64 characters of 0-9 and a-f.
bool isSha256Hex(const QString &text);

// A whole number of an entry: a fraction cut toward zero, 0 when absent or null. Throws
// ManifestError for another JSON type, or a value outside [-maxMagnitude, maxMagnitude].
qint64 wholeNumber(const QJsonObject &entry, const char *key, qint64 maxMagnitude);
// A text of an entry, empty when absent or null; throws ManifestError for another type.
QString text(const QJsonObject &entry, const char *key);
// The build number of an entry (0 when it has none or is not an object).
int versionCode(const QJsonValue &entry);

// The stable section's name: the branding's update section, or "windows" without one.
QString stableSection(const QString &updateSection);
QString testSection(const QString &updateSection);

// Whether the test entry is the one to use: an object whose build number is above the
// installed one and above the stable entry's (0 when that has none). Equal: stable wins.
bool isNewerUpdate(const QJsonValue &testEntry, const QJsonValue &stableEntry, int installedBuild);

// The delay of this device inside a rollout window of `hours`, in whole seconds: from 0 to the
// whole window, by the first two bytes of SHA-256("<deviceId>|<versionCode>").
qint64 rolloutOffset(const QString &deviceId, int versionCode, qint64 hours);

// The moment (ms since the epoch) from which the entry's version is released on this device,
// or nothing when it is released already (mandatory, no window, or the moment has passed).
std::optional<qint64> releaseTime(const QJsonObject &entry, const UpdateInfo &info, const QString &deviceId,
                                  qint64 nowMs);

} // namespace manifest
