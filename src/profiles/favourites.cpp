/*
 * Reads go straight to the ActivePreferences document; every toggle edits it through change(), so
 * it is saved after the shared debounce, and emits its own signal at once, while a load of another
 * profile reaches both signals through prefsChanged.
 */
#include "profiles/favourites.h"

#include "core/clock.h"
#include "profiles/activepreferences.h"

Favourites::Favourites(ActivePreferences &preferences, Clock *clock, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_clock(clock ? clock : Clock::system())
{
    connect(&preferences, &ActivePreferences::prefsChanged, this, &Favourites::favouritesChanged);
    connect(&preferences, &ActivePreferences::prefsChanged, this, &Favourites::watchlistChanged);
}

const Preferences &Favourites::prefs() const { return m_preferences.prefs(); }
qint64 Favourites::nowMs() const { return m_clock->nowMs(); }

const IdSet &Favourites::liveFavourites() const
{
    auto it = prefs().favorites.constFind(QStringLiteral("live"));
    // A missing kind gives the one static empty set, so the returned reference stays valid.
    return it == prefs().favorites.constEnd() ? s_emptySet : *it;
}

void Favourites::toggleLiveFavourite(qint64 channelId)
{
    // Only toggles an existing "live" set; the lambda relies on this check to dereference find().
    if (!prefs().favorites.contains(QStringLiteral("live")))
        return;
    const qint64 now = nowMs();
    m_preferences.change([&](Preferences &p) {
        auto it = p.favorites.find(QStringLiteral("live"));
        // A failing remove() means the id was absent, so it is added; the time is stamped both
        // ways, so a removal is dated for sync too, but only if favoritesAt already has a live
        // entry.
        if (!it->remove(channelId))
            it->insert(channelId);
        auto st = p.favoritesAt.find(QStringLiteral("live"));
        if (st != p.favoritesAt.end())
            st->insert(channelId, now);
    });
    Q_EMIT favouritesChanged();
}

void Favourites::clearLiveFavourites()
{
    const qint64 now = nowMs();
    m_preferences.change([&](Preferences &p) {
        auto it = p.favorites.find(QStringLiteral("live"));
        if (it == p.favorites.end())
            return;
        auto st = p.favoritesAt.find(QStringLiteral("live"));
        // Each cleared id is stamped with the same time before the set is emptied.
        if (st != p.favoritesAt.end())
            for (qint64 id : it->ids())
                st->insert(id, now);
        it->clear();
    });
    Q_EMIT favouritesChanged();
}

const QStringList &Favourites::radioFavourites() const
{
    return prefs().radioFavorites;
}

void Favourites::toggleRadioFavourite(const QString &stationId)
{
    m_preferences.change([&](Preferences &p) {
        if (!p.radioFavorites.removeOne(stationId))
            p.radioFavorites.append(stationId);
    });
    // Radio favourites carry one settings time for the whole list, not one per station.
    m_preferences.stampSettings({QStringLiteral("radioFavorites")});
    Q_EMIT favouritesChanged();
}

bool Favourites::isBookmarked(const QString &kind, qint64 id) const
{
    auto it = prefs().watchlist.constFind(kind);
    return it != prefs().watchlist.constEnd() && it->contains(id);
}

const IdSet &Favourites::watchlistIds(const QString &kind) const
{
    auto it = prefs().watchlist.constFind(kind);
    return it == prefs().watchlist.constEnd() ? s_emptySet : *it;
}

void Favourites::toggleWatchlist(const QString &kind, qint64 id)
{
    // Same rules as the live favourites, per watchlist kind.
    if (!prefs().watchlist.contains(kind))
        return;
    const qint64 now = nowMs();
    m_preferences.change([&](Preferences &p) {
        auto it = p.watchlist.find(kind);
        if (!it->remove(id))
            it->insert(id);
        auto st = p.watchlistAt.find(kind);
        if (st != p.watchlistAt.end())
            st->insert(id, now);
    });
    Q_EMIT watchlistChanged();
}
