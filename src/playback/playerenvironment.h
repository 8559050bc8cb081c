#pragma once
// What a PlayerController needs from the rest of the application. The services owner makes
// one environment over its player registry, the settings store and the address resolvers
// and hands it to every place that makes players; tests build their own with a test
// clock, a scripted engine and a fresh registry.

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class MediaEngine;
class PlayerRegistry;

// The settings the players read and the learned figures they write. The settings store
// holds them (StorePlaybackSettings); tests hand in their own.
class PlaybackSettingsAccess
{
public:
    virtual ~PlaybackSettingsAccess() = default;
    // Buffer length in whole seconds for a live or an on-demand player.
    virtual int bufferSeconds(bool isLive) const = 0;
    // Learned minimum and valid upper limit of a picture path ("copy" or "direct"); 0 = none.
    virtual double learnedRate(const QString &path) const = 0;
    virtual double limit(const QString &path) const = 0;
    virtual void setLearnedRate(const QString &path, double value) = 0;
    virtual void setLimit(const QString &path, std::optional<double> value) = 0;
    // `videoScale`: 0.0 = automatic.
    virtual double scale() const = 0;
    // `safeLiveDecoder` and `safeFilmDecoder`.
    virtual bool safeLive() const = 0;
    virtual bool safeFilm() const = 0;
};

// Turns a private address ("stalker://" of a portal line, "ard://" of the library) into a
// playable one, just before the player opens it; answers the input when it finds nothing.
class StreamAddressResolver
{
public:
    virtual ~StreamAddressResolver() = default;
    virtual QFuture<QString> resolveStalker(const QString &url) = 0;
    virtual QFuture<QString> resolveArd(const QString &url) = 0;
};

struct PlayerEnvironment
{
    // The services owner's registry, settings and address resolver, which outlive every
    // player made with this environment.
    PlayerEnvironment(PlayerRegistry &registry, PlaybackSettingsAccess &settings, StreamAddressResolver &addresses)
        : m_registry(&registry), m_settings(&settings), m_addresses(&addresses)
    {
    }

    PlayerRegistry &registry() const { return *m_registry; }
    PlaybackSettingsAccess &settings() const { return *m_settings; }
    StreamAddressResolver &addresses() const { return *m_addresses; }

    Clock *clock = nullptr; // null: the system clock
    // Makes the engine; empty: libmpv. Tests script an engine of their own here.
    std::function<std::unique_ptr<MediaEngine>()> engineFactory;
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
    QString effectiveUserAgent() const;
    QString effectiveTlsCaFile() const;
    std::unique_ptr<MediaEngine> makeEngine() const;

    static bool defaultRefuseSoftwareHevc();
    static QString defaultPlatformName();

private:
    PlayerRegistry *m_registry;
    PlaybackSettingsAccess *m_settings;
    StreamAddressResolver *m_addresses;
};

// The application version shown in the User-Agent when the application object has none.
QString telvarVersionText();
