#pragma once
// What the player tests hand a PlayerEnvironment in place of the application's services:
// settings with the documented defaults that a test changes in place, and address
// resolution that leaves every address as it is. PlayerServices bundles them with a fresh
// registry.

#include "playback/playerenvironment.h"
#include "playback/playerregistry.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <optional>

class FixedPlaybackSettings : public PlaybackSettingsAccess
{
public:
    int buffer = 30;
    QHash<QString, double> learned;
    QHash<QString, double> limits;
    double videoScale = 0.0;
    bool safeLiveDecoder = true;
    bool safeFilmDecoder = false;

    int bufferSeconds(bool) const override { return buffer; }
    double learnedRate(const QString &path) const override { return learned.value(path); }
    double limit(const QString &path) const override { return limits.value(path); }
    void setLearnedRate(const QString &path, double value) override { learned[path] = value; }
    void setLimit(const QString &path, std::optional<double> value) override
    {
        if (value)
            limits[path] = *value;
        else
            limits.remove(path);
    }
    double scale() const override { return videoScale; }
    bool safeLive() const override { return safeLiveDecoder; }
    bool safeFilm() const override { return safeFilmDecoder; }
};

class UnchangedAddresses : public StreamAddressResolver
{
public:
    QFuture<QString> resolveStalker(const QString &url) override { return QtFuture::makeReadyFuture(url); }
    QFuture<QString> resolveArd(const QString &url) override { return QtFuture::makeReadyFuture(url); }
};

struct PlayerServices
{
    PlayerRegistry registry;
    FixedPlaybackSettings settings;
    UnchangedAddresses addresses;

    PlayerEnvironment environment() { return PlayerEnvironment(registry, settings, addresses); }
};
