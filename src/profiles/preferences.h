#pragma once
// The preferences of one profile ("profile_<id>.json"): view choices, what the shell and the
// live TV screen remember, sports and rail choices, favourites and watchlist with their
// stamps, and the watch history. Reading and writing of the document live here so the
// store, the benchmark and the merge share one form.

#include "profiles/history.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A map that keeps the order in which keys were first inserted.
template <typename K, typename V>
class OrderedMap
{
public:
    void insert(const K &key, const V &value)
    {
        auto it = m_index.find(key);
        if (it != m_index.end()) {
            m_items[*it].second = value;
            return;
        }
        m_index.insert(key, m_items.size());
        m_items.append({key, value});
    }
    bool remove(const K &key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        const int at = *it;
        m_items.removeAt(at);
        m_index.erase(it);
        for (auto &i : m_index)
            if (i > at)
                --i;
        return true;
    }
    const V *find(const K &key) const
    {
        auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_items[*it].second;
    }
    bool contains(const K &key) const { return m_index.contains(key); }
    int size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    void clear()
    {
        m_items.clear();
        m_index.clear();
    }
    const QList<QPair<K, V>> &items() const { return m_items; }

private:
    QList<QPair<K, V>> m_items;
    QHash<K, int> m_index;
};

// A set of ids in insertion order.
class IdSet
{
public:
    bool contains(qint64 id) const { return m_set.contains(id); }
    bool insert(qint64 id);
    bool remove(qint64 id);
    void clear()
    {
        m_list.clear();
        m_set.clear();
    }
    bool isEmpty() const { return m_list.isEmpty(); }
    int size() const { return m_list.size(); }
    const QList<qint64> &ids() const { return m_list; }

private:
    QList<qint64> m_list;
    QSet<qint64> m_set;
};

struct Preferences
{
    int vodSortIndex = 0;
    int seriesSortIndex = 0;
    bool vodGridView = true;
    bool seriesGridView = true;
    qint64 prefsAt = 0;
    QMap<QString, qint64> settingsAt;
    int lastTab = 0;
    QMap<QString, QString> lastCategory;
    QStringList sports;
    QMap<QString, QStringList> sportLeagues;
    QStringList sportClubs;
    bool tickerGoals = true;
    std::optional<QString> tickerMode;
    QList<int> sectionsBar;
    bool linesInBar = true;
    std::optional<qint64> lastLiveChannel;
    std::optional<qint64> lastFreeChannel;
    QMap<QString, IdSet> favorites;                    // kinds live, vod, series
    QMap<QString, IdSet> watchlist;                    // kinds vod, series ("gemerkt")
    QMap<QString, QMap<qint64, qint64>> favoritesAt;  // kind -> id -> ms
    QMap<QString, QMap<qint64, qint64>> watchlistAt;
    QStringList radioFavorites;
    OrderedMap<qint64, ResumePoint> movies;
    OrderedMap<QString, ResumePoint> moviesByTitle;
    OrderedMap<qint64, ResumePoint> episodes;
    OrderedMap<qint64, SeriesProgress> series;
    OrderedMap<QString, SeriesProgress> seriesByTitle;

    Preferences(); // the known kinds, each empty

    // Reads by the rules of each key; a missing or null key keeps its default.
    static Preferences fromDocument(const QJsonObject &doc);
    // Only the sports and navigation-rail keys, by the same rules.
    static void readSportsAndRail(const QJsonObject &doc, Preferences &p);
    // Compact JSON in the file's fixed key order.
    QByteArray toJsonText() const;
};

// The JSON object a preferences file holds; nothing when it is missing or no whole object.
std::optional<QJsonObject> readPreferencesFile(const QString &path);

// Moves movie and series favourites into the watchlist; the stamps rise by exactly 1.
// True when any kind was moved.
bool migrateFavoritesToWatchlist(QJsonObject &doc);

// The merge of two versions of one preferences document (A the kept one); compact JSON.
// When either text is not a JSON object, A comes back unchanged.
QByteArray mergePrefsDocuments(const QByteArray &a, const QByteArray &b);

// The keys whose changes carry a stamp in settingsAt.
const QStringList &stampedPreferenceKeys();
