/*
 * Supplies the fixtures the sports tests build on. MemoryProfile keeps preferences in a plain
 * member and counts league writes. FeedFiles holds each file's body, ETag and forced status behind
 * a mutex, and turns a request for /sport/<name> into a reply. FeedRig starts the TLS server,
 * routes every request the server does not handle itself to its FeedFiles, and builds a
 * SportsService from the server's base URL, that profile and a test clock. Tests change files with
 * put or setStatus, then read what the service asked for with requestsFor.
 */
#pragma once
// What the sports tests share: a profile held in memory, and the maker's feed served over
// HTTPS on loopback with the test CA pinned, answering "If-None-Match" with 304 while a
// file's ETag is unchanged.

#include "core/serverclient.h"
#include "sports/sportsprofile.h"
#include "sports/sportsservice.h"
#include "support/httpserver.h"
#include "support/testca.h"
#include "support/testclock.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

class MemoryProfile : public SportsProfile
{
public:
    SportsPrefs prefs;
    int leagueWrites = 0;

    SportsPrefs sportsPrefs() const override { return prefs; }
    // An empty selection selects everything. A country counts when it is listed with an empty list
    // (all its leagues) or with this league in its list. Otherwise an edition other than the
    // country counts only when it is listed with an empty list. For example, with {"Germany":
    // ["Bundesliga"]} Germany's Bundesliga is selected but no other German league.
    bool isLeagueSelected(const QString &country, const QString &league, const QString &edition) const override
    {
        const SportSelection &s = prefs.leagues;
        if (s.isEmpty())
            return true;
        if (s.contains(country) && (s.value(country).isEmpty() || s.value(country).contains(league)))
            return true;
        if (edition.isEmpty() || edition == country)
            return false;
        return s.contains(edition) && s.value(edition).isEmpty();
    }
    void setSportLeagues(const SportSelection &selection) override
    {
        prefs.leagues = selection;
        // Lets tests count how often the service stored a league selection.
        ++leagueWrites;
    }
};

// The feed's files; changed by the test, read by the server's thread.
class FeedFiles
{
public:
    // An empty etag means replies carry no ETag and never turn into 304.
    void put(const QString &name, const QByteArray &body, const QByteArray &etag = QByteArray())
    {
        QMutexLocker lock(&m_mutex);
        m_bodies.insert(name, body);
        m_etags.insert(name, etag);
    }
    void setStatus(const QString &name, int status)
    {
        QMutexLocker lock(&m_mutex);
        m_statuses.insert(name, status);
    }
    // Checks run in order. A forced status wins, with body "{}". An unknown name gets 404. A
    // matching If-None-Match gets 304 with the ETag. Anything else gets the JSON body.
    HttpServerFixture::Response answer(const HttpServerFixture::Request &request)
    {
        QMutexLocker lock(&m_mutex);
        const QString name = request.path.mid(QStringLiteral("/sport/").size());
        if (m_statuses.contains(name))
            return HttpServerFixture::Response(m_statuses.value(name), "{}", "application/json");
        if (!m_bodies.contains(name))
            return HttpServerFixture::Response(404);
        const QByteArray etag = m_etags.value(name);
        if (!etag.isEmpty() && request.header("If-None-Match") == etag)
            return HttpServerFixture::Response(304).withHeader("ETag", etag);
        HttpServerFixture::Response r = HttpServerFixture::Response::json(m_bodies.value(name));
        if (!etag.isEmpty())
            r.withHeader("ETag", etag);
        return r;
    }

private:
    // Guards all three maps, since the test writes them while the server thread reads them.
    QMutex m_mutex;
    QHash<QString, QByteArray> m_bodies;
    QHash<QString, QByteArray> m_etags;
    QHash<QString, int> m_statuses;
};

struct FeedRig
{
    HttpServerFixture server;
    std::shared_ptr<FeedFiles> files = std::make_shared<FeedFiles>();
    TestClock clock;
    MemoryProfile profile;
    // Built in the constructor because it needs the running server's base URL. Declared last, it
    // is destroyed before the profile, clock and server it uses.
    std::unique_ptr<SportsService> service;

    FeedRig()
    {
        server.startTls(TestCa::primary());
        // The handler captures its own shared_ptr rather than this, so FeedFiles lives as long as
        // the handler does.
        std::shared_ptr<FeedFiles> f = files;
        server.setFallback([f](const HttpServerFixture::Request &r) { return f->answer(r); });
        service = std::make_unique<SportsService>(server.baseUrl(), config(), profile, clock);
    }
    static ServerClientConfig config()
    {
        ServerClientConfig c;
        c.appToken = QStringLiteral("test-token");
        // The test CA is the only root, so the service accepts the loopback server's certificate.
        c.roots = {TestCa::primary().caCertificate()};
        c.serverHost = QStringLiteral("127.0.0.1");
        return c;
    }
    // The requests for one file, in order.
    QList<HttpServerFixture::Request> requestsFor(const QString &name) const
    {
        QList<HttpServerFixture::Request> out;
        for (const auto &r : server.requests()) {
            if (r.path == QStringLiteral("/sport/") + name)
                out.append(r);
        }
        return out;
    }
};
