#pragma once
// The active profile's favourites (live channels, radio stations) and its watchlist of movies
// and series, each change stamped for sync. They live in the profile's preferences document
// and are written through ActivePreferences.

#include "profiles/preferences.h"

#include <QObject>

class ActivePreferences;
class Clock;

class Favourites : public QObject
{
    Q_OBJECT

public:
    Favourites(ActivePreferences &preferences, Clock *clock, QObject *parent = nullptr);

    const IdSet &liveFavourites() const;
    void toggleLiveFavourite(qint64 channelId);
    void clearLiveFavourites();
    const QStringList &radioFavourites() const;
    void toggleRadioFavourite(const QString &stationId);

    bool isBookmarked(const QString &kind, qint64 id) const;
    const IdSet &watchlistIds(const QString &kind) const;
    void toggleWatchlist(const QString &kind, qint64 id);

Q_SIGNALS:
    // A favourite was added or removed, or another profile's favourites were read.
    void favouritesChanged();
    // A title joined or left the watchlist, or another profile's watchlist was read.
    void watchlistChanged();

private:
    const Preferences &prefs() const;
    qint64 nowMs() const;

    ActivePreferences &m_preferences;
    Clock *m_clock;
    static inline IdSet s_emptySet;
};
