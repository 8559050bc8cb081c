#pragma once
// The one client of the sports feed on the maker's server. Every file is asked for with its
// last ETag ("If-None-Match"; 304 means unchanged) and held in memory for the whole run; each
// reader answers from memory while its data is fresh. After a connection-level failure the
// whole service answers from memory only for 60 s. No reader fails: a failure is logged and
// the last good data (or an empty result) comes back.

#include "core/httpclient.h"
#include "core/serverclient.h"
#include "sports/sportsfeed.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class Clock;
class SportsProfile;

class SportsService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kLiveFreshMs = 2LL * 60 * 1000;
    static constexpr qint64 kCatalogueFreshMs = 3600LL * 1000;
    static constexpr qint64 kFixturesFreshMs = 3600LL * 1000;
    static constexpr qint64 kEventProgrammeFreshMs = 30LL * 60 * 1000;
    static constexpr qint64 kOfflineMs = 60LL * 1000;
    static constexpr int kConnectTimeoutMs = ServerTimeouts::kDefault;
    static constexpr int kReceiveTimeoutMs = ServerTimeouts::kSportsReceive;

    // `serverBase`: the maker's server; the files lie under its "/sport/".
    SportsService(const QUrl &serverBase, const ServerClientConfig &server, SportsProfile &profile, Clock &clock,
                  QObject *parent = nullptr);
    ~SportsService() override;

    struct FileReply
    {
        HttpResponse response; // the failure when failed()
        bool unchanged = false; // a 304
        bool failed() const { return !response.ok(); }
    };
    // One conditional GET of "/sport/<name>"; the ETag rule as above. Never fails as a future.
    QFuture<FileReply> fetchFile(const QString &name, bool holdsCached);

    bool isOffline() const;
    // Marks the service offline when the failure is connection-level.
    void noteNetworkError(const HttpResponse &failure);
    static bool isConnectionLevel(const HttpResponse &failure);

    QFuture<QList<LiveMatch>> liveMatches();
    QFuture<SportCatalogues> catalogue();
    QFuture<QList<SportFixture>> fixtures(Sport sport);
    QFuture<QList<SportBroadcast>> eventChannelProgramme();
    // Brings the active profile's league selection up to date with the catalogue's moves.
    QFuture<void> applyKeyMoves();

    const std::optional<SportKeyMoves> &keyMoves() const { return m_keyMoves; }
    QUrl fileUrl(const QString &name) const;

private:
    struct Cached;
    void clearOffline() { m_offlineSinceMs.reset(); }
    bool fresh(const std::optional<qint64> &confirmedAt, qint64 freshMs) const;
    QFuture<SportCatalogues> fetchCatalogue();

    QUrl m_base;
    SportsProfile &m_profile;
    Clock &m_clock;
    std::unique_ptr<ServerClient> m_client;

    std::optional<QList<LiveMatch>> m_live;
    std::optional<qint64> m_liveAt;
    std::optional<SportCatalogues> m_catalogue;
    std::optional<qint64> m_catalogueAt;
    QHash<int, QList<SportFixture>> m_fixtures;
    QHash<int, qint64> m_fixturesAt;
    std::optional<QList<SportBroadcast>> m_events;
    std::optional<qint64> m_eventsAt;
    std::optional<qint64> m_offlineSinceMs;
    QHash<QString, QByteArray> m_etags;
    std::optional<QFuture<SportCatalogues>> m_catalogueFetch;
    std::optional<SportKeyMoves> m_keyMoves;
};
