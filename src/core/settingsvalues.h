#pragma once
// What settings.json holds, as values grouped by the feature that owns them. The file's keys
// and their order live in one table (settingskeys.h); the names here are the program's own.

#include "core/enums.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// Picture margin in percent, 0 to 10 in steps of 0.5.
struct PictureMargin
{
    double horizontal = 0.0;
    double vertical = 0.0;
    bool operator==(const PictureMargin &) const = default;
};
// Nearest multiple of 0.5, clamped to 0..10; not a number gives 0.
double roundPictureMargin(double value);

// One access line: text values under fixed keys, kept in their order.
class LineMap
{
public:
    QString value(const QString &key) const;
    bool contains(const QString &key) const;
    // Replaces the value in place, or adds the key at the end.
    void set(const QString &key, const QString &value);
    void remove(const QString &key);
    const QList<QPair<QString, QString>> &entries() const { return m_entries; }
    bool operator==(const LineMap &) const = default;

    // id, name, host, user, pass, kind ("xtream" when absent) and url always; hidden, dlmax,
    // hosts, hostmode, hostshow, fern, fernhosts and leiste only when set.
    static LineMap normalised(const QJsonObject &object);
    QJsonObject toJsonObject() const;

private:
    QList<QPair<QString, QString>> m_entries;
};

// The current time in ms in base 36, counted up until no line has it.
QString freshLineId(const QList<LineMap> &lines, qint64 nowMs);

// The sync bookkeeping of the lines.
struct SyncMarks
{
    QString account;
    QStringList foreign;
    QStringList deleted; // ids of lines deleted on another device
    QJsonObject entries; // per key: {at, h, del}; kept as the sync service wrote it
    static SyncMarks fromJson(const QJsonValue &value); // a non-object gives empty marks
    QJsonObject toJson() const;
    bool operator==(const SyncMarks &) const = default;
};

// The built-in application token of the maker's server; a setting so a build or a test can
// give another.
inline constexpr const char *kDefaultAppToken = "3b9e0c71d5a84f26e0b7c39a15d48e62f07a9c3b51e8d420";

// The access lines and the fields that mirror the active one.
struct LineSettings
{
    // Empties the fields that mirror the active line (no line active any more).
    void clearActiveLine()
    {
        activeId.clear();
        host.clear();
        user.clear();
        password.clear();
        playlistUrl.clear();
        hosts.clear();
        hostModes.clear();
        hostDisplays.clear();
    }

    QString host;
    QStringList hosts;
    QStringList hostModes;    // AddressMode texts by position
    QStringList hostDisplays; // HostDisplay texts by position
    QString favouritesHintFor;
    QString user;
    QString password;
    SourceKind kind = SourceKind::xtream;
    QString playlistUrl;
    QList<QPair<QString, QString>> rolloutPairs;
    QList<LineMap> all;
    QString activeId;
    SyncMarks syncMarks;
    bool withoutAccess = false;

    bool operator==(const LineSettings &) const = default;
};

// How the interface looks and where it sits.
struct LookSettings
{
    bool tvMode = false;
    PictureMargin margin;
    bool marginAsked = false;
    int marginQuestionShown = 0;
    bool fullScreenWindow = true;
    QMap<QString, int> keymap;
    QString displayName;
    QString displayLogoUrl;
    QString appLanguage;
    QString accent;
    bool accentChosen = false;
    bool glassDesign = true;
    QString appearance;

    bool operator==(const LookSettings &) const = default;
};

// The players: buffers, decoders, picture paths and what they learned of this device.
struct PlaybackSettings
{
    double volume = 100.0;
    int bufferSeconds = 30;
    bool bufferAutomatic = true;
    int learnedBufferLive = 0;
    int learnedBufferVod = 0;
    bool safeLiveDecoder = true;
    bool safeMovieDecoder = false;
    bool introOff = false;
    bool nextEpisodeOff = false;
    double videoScale = 0.0;
    QMap<QString, double> learnedPixelRates;
    QMap<QString, double> pixelLimits;
    QMap<QString, qint64> pixelLimitsSetAt;
    bool exoPlayerLive = false;
    bool exoPlayerMovies = true;
    bool exoPlayerMoviesConfigured = false;
    bool tunneling = false;
    bool afr = false;
    bool textureVideoPath = true;
    int performanceLevel = 0;
    int multiviewMeasured = 0;
    int multiviewManual = 0;
    bool multiviewWindowRunning = false;
    bool multiviewWindowLocked = false;
    bool liveTextureTooSlow = false;
    bool liveWindowRunning = false;
    bool liveWindowLocked = false;
    bool bufferToMovieSize = false;

    bool operator==(const PlaybackSettings &) const = default;
};

// What is offered and how the catalogue is shown and enriched.
struct ContentSettings
{
    QString tmdbApiKey;
    bool tmdbHintShown = false;
    // The user removed the key: a key of the branding is not put back at the next start.
    bool tmdbKeyRemoved = false;
    std::optional<QString> recordingsPath;
    bool bundleChannels = true;
    bool automaticMetadata = false;
    std::optional<bool> youtubeTrailersAllowed;
    int vodSortIndex = 0;
    bool vodGridView = true;
    bool seriesGridView = true;
    QString weatherPlace;
    bool weatherPlaceAsked = false;
    bool mediaLibrary = true;
    bool radio = true;

    bool operator==(const ContentSettings &) const = default;
};

// The device and the maker's services: start-up, updates, support, the server token.
struct DeviceSettings
{
    bool autoStartOnBoot = false;
    bool autoStartOnWake = false;
    bool betaUpdates = false;
    bool betaEndNoticeShown = false;
    QString boxFindingShown;
    std::optional<QString> boxFindingDate;
    QString supportName;
    int supportNoticeId = 0;
    QString supportKeyReported;
    // Written only when it differs from the built-in token.
    QString appToken = QString::fromLatin1(kDefaultAppToken);

    bool operator==(const DeviceSettings &) const = default;
};

struct SettingsValues
{
    LineSettings lines;
    LookSettings look;
    PlaybackSettings playback;
    ContentSettings content;
    DeviceSettings device;

    bool operator==(const SettingsValues &) const = default;
};
