/*
 * Supplies test doubles for the VOD and series screens. VodServer registers one player_api.php
 * route on an HttpServerFixture and picks each answer by the action query value, failing or
 * delaying calls according to counters the test sets. VodRig points a ModelRig's line at a given
 * server URL and wires MovieListCache, PageListCache and RememberedLists over it. Their loaders
 * read the settings and the failover when each load runs, so a later change to the line shows up
 * on the next load. services() and seriesServices() hand out references into the rig, which must
 * outlive the pages built from them.
 */
#pragma once
// The movies and series screens' services on a temporary folder, with an Xtream line on a
// loopback server that answers the VOD and series calls from lists the test sets and counts
// every call.

#include "../live/modelrig.h"
#include "sources/store/movielistcache.h"
#include "sources/store/rememberedlists.h"
#include "support/cliproute.h"
#include "support/httpserver.h"
#include "vod/moviespage.h"
#include "vod/serieslistpage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <atomic>

struct VodServer
{
    HttpServerFixture server;
    // The route handler holds this lock while it reads the lists and counts down the fail
    // counters.
    QMutex mutex;
    QByteArray categories = "[]";
    // Keyed by the request's category_id; a call without one looks up "", and an unknown key
    // answers "[]".
    QHash<QString, QByteArray> byCategory; // "" = the whole list
    // Each failing call takes one off and calls succeed again at 0, so a value of 2 fails exactly
    // the next two stream calls.
    std::atomic<int> failStreams{0};       // the next n stream calls answer 500
    // Applied only to calls that carry a category_id; the whole-list call is never delayed.
    std::atomic<int> delayCategoryMs{0};
    QByteArray seriesCategories = "[]";
    QHash<QString, QByteArray> seriesByCategory; // "" = all series
    QHash<QString, QByteArray> seriesInfo;       // series id -> get_series_info answer
    std::atomic<int> failSeries{0};               // the next n get_series calls answer 500
    std::atomic<int> failSeriesCategories{0};
    // Unlike the movie delay, applied to every get_series call, whether for the whole list or for
    // a category.
    std::atomic<int> delaySeriesMs{0};

    bool start()
    {
        // If the fixture fails to start, no route is added and the caller gets false.
        if (!server.start())
            return false;
        server.addRoute("GET", QStringLiteral("/player_api.php"), [this](const HttpServerFixture::Request &r) {
            const QString action = r.query.queryItemValue(QStringLiteral("action"));
            QMutexLocker lock(&mutex);
            if (action == QLatin1String("get_vod_categories"))
                return HttpServerFixture::Response::json(categories);
            if (action == QLatin1String("get_vod_streams")) {
                if (failStreams > 0) {
                    --failStreams;
                    return HttpServerFixture::Response(500, "down");
                }
                const QString cat = r.query.queryItemValue(QStringLiteral("category_id"));
                // An unlisted category answers an empty array, not an error.
                HttpServerFixture::Response answer = HttpServerFixture::Response::json(byCategory.value(cat, "[]"));
                if (!cat.isEmpty())
                    answer.delay = std::chrono::milliseconds(delayCategoryMs.load());
                return answer;
            }
            if (action == QLatin1String("get_series_categories")) {
                if (failSeriesCategories > 0) {
                    --failSeriesCategories;
                    return HttpServerFixture::Response(500, "down");
                }
                return HttpServerFixture::Response::json(seriesCategories);
            }
            if (action == QLatin1String("get_series")) {
                if (failSeries > 0) {
                    --failSeries;
                    return HttpServerFixture::Response(500, "down");
                }
                HttpServerFixture::Response answer = HttpServerFixture::Response::json(
                    seriesByCategory.value(r.query.queryItemValue(QStringLiteral("category_id")), "[]"));
                answer.delay = std::chrono::milliseconds(delaySeriesMs.load());
                return answer;
            }
            if (action == QLatin1String("get_series_info"))
                return HttpServerFixture::Response::json(
                    seriesInfo.value(r.query.queryItemValue(QStringLiteral("series_id")), "{}"));
            // Every movie id gets the same details: a 5400 s (90 min) Drama with a fixed plot and
            // release date, and empty movie_data.
            if (action == QLatin1String("get_vod_info"))
                return HttpServerFixture::Response::json(
                    R"({"info":{"plot":"A plot.","genre":"Drama","duration_secs":5400,"releasedate":"2021-03-05"},"movie_data":{}})");
            // Any other action, including a request without one, answers 404.
            return HttpServerFixture::Response(404);
        });
        return true;
    }
    // The empty default category matches only requests whose category_id is absent or empty, so
    // calls("get_vod_streams") counts whole-list calls and skips the per-category ones.
    int calls(const QString &action, const QString &category = QString()) const
    {
        int n = 0;
        for (const auto &r : server.requests())
            if (r.query.queryItemValue(QStringLiteral("action")) == action
                && r.query.queryItemValue(QStringLiteral("category_id")) == category)
                ++n;
        return n;
    }
    // Series as the panel lists them: {id, name, category, year, rating, genre}.
    static QByteArray series(const QList<std::tuple<int, QString, QString, int, double, QString>> &rows)
    {
        QJsonArray out;
        for (const auto &[id, name, cat, year, rating, genre] : rows) {
            QJsonObject o{{"series_id", id}, {"name", name}, {"category_id", cat}, {"last_modified", "1700000000"}};
            if (year > 0)
                o.insert("year", QString::number(year));
            if (rating > 0)
                o.insert("rating", QString::number(rating));
            if (!genre.isEmpty())
                o.insert("genre", genre);
            out.append(o);
        }
        return QJsonDocument(out).toJson(QJsonDocument::Compact);
    }
    // A get_series_info answer: season -> episodes {id, number, title, duration s}.
    static QByteArray info(const QMap<int, QList<std::tuple<int, int, QString, int>>> &seasons, const QString &plot = {})
    {
        QJsonObject episodes;
        for (auto it = seasons.cbegin(); it != seasons.cend(); ++it) {
            QJsonArray list;
            for (const auto &[id, number, title, secs] : *it)
                list.append(QJsonObject{{"id", QString::number(id)}, {"episode_num", number}, {"title", title},
                                        {"container_extension", "ts"}, {"info", QJsonObject{{"duration_secs", secs}}}});
            episodes.insert(QString::number(it.key()), list);
        }
        QJsonObject info{{"episode_run_time", "44"}};
        if (!plot.isEmpty())
            info.insert("plot", plot);
        return QJsonDocument(QJsonObject{{"info", info}, {"episodes", episodes}}).toJson(QJsonDocument::Compact);
    }
    // Gives the same count as calls("get_vod_streams", category).
    int streamCalls(const QString &category = QString()) const
    {
        int n = 0;
        for (const auto &r : server.requests())
            if (r.query.queryItemValue(QStringLiteral("action")) == QLatin1String("get_vod_streams")
                && r.query.queryItemValue(QStringLiteral("category_id")) == category)
                ++n;
        return n;
    }
    // Movies as the panel lists them: {id, name, category, added (s), year}.
    static QByteArray movies(const QList<std::tuple<int, QString, QString, qint64, int>> &rows)
    {
        QJsonArray out;
        for (const auto &[id, name, cat, added, year] : rows) {
            QJsonObject o{{"stream_id", id}, {"name", name}, {"category_id", cat}, {"container_extension", "mp4"},
                          {"stream_type", "movie"}};
            if (added > 0)
                o.insert("added", QString::number(added));
            if (year > 0)
                o.insert("year", QString::number(year));
            out.append(o);
        }
        return QJsonDocument(out).toJson(QJsonDocument::Compact);
    }
};

// Members are declared in build order; pageLists holds *movieList, so it is destroyed before the
// cache it reads.
struct VodRig
{
    ModelRig model;
    std::unique_ptr<MovieListCache> movieList;
    std::unique_ptr<PageListCache> pageLists;
    std::unique_ptr<RememberedLists> remembered;

    explicit VodRig(const QString &server)
    {
        // The given URL becomes both the host and the only entry of hosts, so the failover has no
        // other address to move to.
        model.settings.changeLines([&server](LineSettings &l) {
            l.host = server;
            l.hosts = {server};
        });
        // Copied by value into each loader; the settings store and failover are captured as raw
        // pointers, so they must outlive the caches.
        CatalogueSources xtream{&model.settings.clock, &model.failover, &model.cap};
        SettingsStore *settings = model.settings.store.get();
        HostFailover *failover = &model.failover;
        MovieListCache::Sources whole;
        whole.changeCounter = [settings] { return settings->changeCounter(); };
        // Each load builds a SourceConnection from the lines as they stand at that moment, not as
        // they stood at construction.
        whole.load = [settings, failover, xtream] {
            return MovieListCache::loadWhole(SourceConnection::fromSettings(settings->lines(), *failover), xtream);
        };
        movieList = std::make_unique<MovieListCache>(&model.settings.clock, whole);
        PageListCache::Sources lists;
        lists.changeCounter = whole.changeCounter;
        lists.categoryMovies = [settings, failover, xtream](const QString &id) {
            return PageListCache::loadCategory(SourceConnection::fromSettings(settings->lines(), *failover), xtream, id);
        };
        lists.categorySeries = [settings, failover, xtream](const std::optional<QString> &id) {
            return PageListCache::loadSeries(SourceConnection::fromSettings(settings->lines(), *failover), xtream, id);
        };
        pageLists = std::make_unique<PageListCache>(*movieList, lists);
        RememberedLists::Sources r;
        ProfileServices *profiles = model.profiles.get();
        r.profileId = [profiles] { return profiles->list().activeProfileId(); };
        // In-progress series ids come first, then the series watchlist. The lists are joined
        // without removing duplicates, so an id in both appears twice.
        r.seriesRemembered = [profiles] {
            QList<qint64> ids;
            for (const auto &i : profiles->history().seriesInProgress().items())
                ids << i.first;
            return ids + profiles->favourites().watchlistIds(QStringLiteral("series")).ids();
        };
        r.moviesRemembered = [profiles] {
            QList<qint64> ids;
            for (const auto &i : profiles->history().continueWatchingMovies().items())
                ids << i.first;
            return ids + profiles->favourites().watchlistIds(QStringLiteral("vod")).ids();
        };
        r.connection = [settings, failover] { return SourceConnection::fromSettings(settings->lines(), *failover); };
        MovieListCache *cache = movieList.get();
        // Reads the movie cache at call time, so it sees whatever the last load produced.
        r.allMovies = [cache] { return cache->movies(); };
        r.catalogue = xtream;
        remembered = std::make_unique<RememberedLists>(&model.store, r);
    }
    // Each call builds a new CatalogueSources over the rig's clock, failover and cap.
    MoviesServices services()
    {
        return MoviesServices{*model.settings.store, *model.profiles, model.order, model.newItems, *movieList,
                              *pageLists, *remembered, &model.settings.clock,
                              CatalogueSources{&model.settings.clock, &model.failover, &model.cap}};
    }
    // ageRatings stays null unless a test passes one.
    SeriesListServices seriesServices(AgeRatingProgress *ageRatings = nullptr)
    {
        SeriesListServices s{*model.settings.store, *model.profiles, model.order, model.newItems, *pageLists,
                             *remembered, &model.settings.clock,
                             CatalogueSources{&model.settings.clock, &model.failover, &model.cap}};
        s.ageRatings = ageRatings;
        return s;
    }
};
