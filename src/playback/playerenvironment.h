#pragma once
// What a PlayerController needs from the rest of the application. The start-up fills the
// shared environment once (settings access, stream resolvers, asset folder); tests build
// their own with a test clock, a scripted engine and a fresh registry.

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class MediaEngine;
class PlayerRegistry;

// The settings the players read and the learned figures they write. Held by the settings
// store; until the start-up wires a function, the documented default answers and nothing
// is stored.
struct PlaybackSettingsAccess
{
    // Buffer length in whole seconds for a live or an on-demand player (default 30).
    std::function<int(bool isLive)> bufferSecondsFor;
    // Learned minimum and valid upper limit of a picture path ("copy" or "direct"); 0 = none.
    std::function<double(const QString &path)> learnedPixelRateFor;
    std::function<double(const QString &path)> pixelLimitFor;
    std::function<void(const QString &path, double value)> setLearnedPixelRate;
    std::function<void(const QString &path, std::optional<double> value)> setPixelObergrenze;
    // `videoScale`: 0.0 = automatic.
    std::function<double()> videoScale;
    // `safeLiveDecoder` (default true) and `safeFilmDecoder` (default false).
    std::function<bool()> safeLiveDecoder;
    std::function<bool()> safeFilmDecoder;

    int bufferSeconds(bool isLive) const { return bufferSecondsFor ? bufferSecondsFor(isLive) : 30; }
    double learnedRate(const QString &path) const { return learnedPixelRateFor ? learnedPixelRateFor(path) : 0.0; }
    double limit(const QString &path) const { return pixelLimitFor ? pixelLimitFor(path) : 0.0; }
    double scale() const { return videoScale ? videoScale() : 0.0; }
    bool safeLive() const { return safeLiveDecoder ? safeLiveDecoder() : true; }
    bool safeFilm() const { return safeFilmDecoder ? safeFilmDecoder() : false; }
};

// Turns a private address ("stalker://", "ard://") into a playable one; answers the input
// when it finds nothing.
using StreamResolver = std::function<QFuture<QString>(const QString &url)>;

struct PlayerEnvironment
{
    Clock *clock = nullptr;             // null: the system clock
    PlayerRegistry *registry = nullptr; // null: PlayerRegistry::instance()
    std::function<std::unique_ptr<MediaEngine>()> engineFactory; // empty: libmpv
    PlaybackSettingsAccess settings;
    StreamResolver resolveStalker; // empty: the address stays as it is
    StreamResolver resolveArd;
    // The product's User-Agent; empty: "Telvar/" and the application version.
    QString userAgent;
    // The authorities the engine trusts for https streams, as a PEM file; none: the ones
    // the system trusts (the same as the HTTP client's). Certificates are always checked.
    std::optional<QString> tlsCaFile;
    // The video output the controller attaches after creation ("libmpv" renders into the
    // video item; "null" for players that never show a picture, such as tests).
    QString videoOutput = QStringLiteral("libmpv");
    // Audio output; empty leaves the engine's choice.
    QString audioOutput;
    // Folder that "asset:///" addresses point into; empty: next to the executable.
    QString assetFolder;
    // Whether HEVC that this machine could only decode in software is stopped, and the
    // platform name the log line carries. FFmpeg decodes HEVC in software well on Linux, so
    // only the Windows build refuses it.
    bool refuseSoftwareHevc = defaultRefuseSoftwareHevc();
    QString platformName = defaultPlatformName();

    Clock *effectiveClock() const;
    PlayerRegistry *effectiveRegistry() const;
    QString effectiveUserAgent() const;
    QString effectiveTlsCaFile() const;
    std::unique_ptr<MediaEngine> makeEngine() const;

    static bool defaultRefuseSoftwareHevc();
    static QString defaultPlatformName();
    // The environment players get unless they are handed another.
    static PlayerEnvironment &shared();
};

// The application version shown in the User-Agent when the application object has none.
QString telvarVersionText();
