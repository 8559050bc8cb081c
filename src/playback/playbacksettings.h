#pragma once
// The players' view of the settings store: what a player reads (buffer length, picture
// path, picture-scale mode, learned picture loads) and the learned figures it writes back.

#include "playback/playerenvironment.h"

#include <QString>

class Clock;
class SettingsStore;
struct PlaybackSettings;

// The buffer length a new player of that kind starts with: the learned value with the
// automatic buffer (30 s while nothing is learned), else the chosen one; always 3..120 s.
int bufferSecondsFor(const PlaybackSettings &values, bool isLive);
// The upper pixel-rate limit of a picture path while it is valid: set no more than 24 h
// ago (a stamp in the future counts as valid); 0 otherwise.
double pixelLimitFor(const PlaybackSettings &values, const QString &path, qint64 nowMs);

// The players' settings over the store; the store must outlive the players that use them.
class StorePlaybackSettings : public PlaybackSettingsAccess
{
public:
    StorePlaybackSettings(SettingsStore &store, Clock *clock);

    int bufferSeconds(bool isLive) const override;
    double learnedRate(const QString &path) const override;
    double limit(const QString &path) const override;
    void setLearnedRate(const QString &path, double value) override;
    void setLimit(const QString &path, std::optional<double> value) override;
    double scale() const override;
    bool safeLive() const override;
    bool safeFilm() const override;

private:
    SettingsStore &m_store;
    Clock *m_clock;
};
