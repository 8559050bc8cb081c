/*
 * Fetches the sports feed files from the server and keeps each decoded file with the monotonic
 * time the server last confirmed it. Each getter answers from that cache without a request while
 * it is fresh or while the service counts as offline; otherwise it fetches through fetchFile,
 * which sends the stored ETag when a decoded copy exists and turns a 304 into an unchanged reply
 * that only renews the time. A connection-level failure starts the offline period; failed requests
 * and decode errors are logged and answered with the last held value, or an empty one.
 * applyKeyMoves rewrites the profile's league selection once a catalogue load has finished.
 */
#include "sports/sportsservice.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "sports/sportsprofile.h"

namespace {

QString failureText(const HttpResponse &r)
{
    // A status error shows only the code, as in "HTTP-Status 503"; other errors show their name
    // and, when present, the error text in parentheses.
    if (r.error == HttpError::Status)
        return QStringLiteral("HTTP-Status %1").arg(r.status);
    QString text = httpErrorName(r.error);
    if (!r.errorText.isEmpty())
        text += QStringLiteral(" (") + r.errorText + QLatin1Char(')');
    return text;
}

} // namespace

SportsService::SportsService(const QUrl &serverBase, const ServerClientConfig &server, SportsProfile &profile,
                             Clock &clock, QObject *parent)
    : QObject(parent), m_base(serverBase), m_profile(profile), m_clock(clock),
      m_client(std::make_unique<ServerClient>(kConnectTimeoutMs, kReceiveTimeoutMs, server, &clock))
{
}

SportsService::~SportsService() = default;

QUrl SportsService::fileUrl(const QString &name) const
{
    // The path is absolute, so resolving replaces any path of the base: a base whose path is /app/
    // and the name live.json give /sport/live.json on the same host.
    return m_base.resolved(QUrl(QStringLiteral("/sport/") + name));
}

QFuture<SportsService::FileReply> SportsService::fetchFile(const QString &name, bool holdsCached)
{
    HttpRequest request;
    request.url = fileUrl(name);
    const auto tag = m_etags.constFind(name);
    // The tag is sent only when the caller holds a decoded copy; without one a 304 would leave
    // nothing to answer with.
    if (holdsCached && tag != m_etags.constEnd())
        request.headers.append({QByteArrayLiteral("If-None-Match"), *tag});
    auto promise = startedPromise<FileReply>();
    whenFinished(m_client->send(request), this, [this, name, promise](const HttpResponse &response) {
        FileReply reply;
        reply.response = response;
        // A 304 becomes a success marked unchanged; its empty body is not decoded, and the caller
        // renews its timestamp instead.
        if (response.error == HttpError::Status && response.status == 304) {
            reply.response.error = HttpError::None;
            reply.unchanged = true;
        } else if (response.ok()) {
            const QByteArray etag = response.header(QByteArrayLiteral("ETag"));
            if (!etag.isEmpty())
                m_etags.insert(name, etag);
            else
                m_etags.remove(name);
        }
        fulfil(promise, std::move(reply));
    });
    return promise->future();
}

bool SportsService::isOffline() const
{
    // Offline holds for kOfflineMs after the latest connection-level failure; without a mark the
    // service is never offline.
    return m_offlineSinceMs && m_clock.monotonicMs() - *m_offlineSinceMs < kOfflineMs;
}

bool SportsService::isConnectionLevel(const HttpResponse &failure)
{
    // Only failures of the connection itself mark the service offline; an HTTP status or any other
    // error leaves further requests going out.
    switch (failure.error) {
    case HttpError::ConnectTimeout:
    case HttpError::ReceiveTimeout:
    case HttpError::Refused:
    case HttpError::Network:
        return true;
    default:
        return false;
    }
}

void SportsService::noteNetworkError(const HttpResponse &failure)
{
    if (isConnectionLevel(failure))
        m_offlineSinceMs = m_clock.monotonicMs();
}

bool SportsService::fresh(const std::optional<qint64> &confirmedAt, qint64 freshMs) const
{
    // A missing confirmation time always counts as stale.
    return confirmedAt && m_clock.monotonicMs() - *confirmedAt < freshMs;
}

QFuture<QList<LiveMatch>> SportsService::liveMatches()
{
    // The checks run in this order: a fresh cache answers first, then offline answers the cache or
    // an empty list, and only then is a request made.
    if (m_live && fresh(m_liveAt, kLiveFreshMs))
        return readyFuture(*m_live);
    if (isOffline())
        return readyFuture(m_live.value_or(QList<LiveMatch>()));
    auto promise = startedPromise<QList<LiveMatch>>();
    whenFinished(fetchFile(QStringLiteral("live.json"), m_live.has_value()), this,
                 [this, promise](const FileReply &reply) {
                     const QList<LiveMatch> cached = m_live.value_or(QList<LiveMatch>());
                     // A failure keeps the old timestamp, so the first call after the offline
                     // period asks the server again.
                     if (reply.failed()) {
                         appendLog(QStringLiteral("LIVETICKER nicht geholt: ") + failureText(reply.response));
                         noteNetworkError(reply.response);
                         return fulfil(promise, cached);
                     }
                     if (reply.unchanged && m_live) {
                         m_liveAt = m_clock.monotonicMs();
                         clearOffline();
                         return fulfil(promise, cached);
                     }
                     try {
                         const std::optional<QList<LiveMatch>> list = SportsFeed::decodeLive(reply.response.body);
                         // A body that is not an object or lacks the list answers the held list
                         // and leaves the time untouched, so the next call asks again.
                         if (!list)
                             return fulfil(promise, cached);
                         m_live = *list;
                         m_liveAt = m_clock.monotonicMs();
                         clearOffline();
                         fulfil(promise, *list);
                     } catch (const FeedDecodeError &e) {
                         appendLog(QStringLiteral("LIVETICKER nicht geholt: ") + QString::fromUtf8(e.what()));
                         fulfil(promise, cached);
                     }
                 });
    return promise->future();
}

QFuture<SportCatalogues> SportsService::catalogue()
{
    if (m_catalogue && fresh(m_catalogueAt, kCatalogueFreshMs))
        return readyFuture(*m_catalogue);
    if (isOffline())
        return readyFuture(m_catalogue.value_or(SportCatalogues()));
    // Concurrent callers share one pending fetch; a fetch that finished at once is not stored, and
    // a pending one is forgotten when it completes.
    if (m_catalogueFetch)
        return *m_catalogueFetch;
    QFuture<SportCatalogues> fetch = fetchCatalogue();
    if (!fetch.isFinished()) {
        m_catalogueFetch = fetch;
        whenFinished(fetch, this, [this](const SportCatalogues &) { m_catalogueFetch.reset(); });
    }
    return fetch;
}

QFuture<SportCatalogues> SportsService::fetchCatalogue()
{
    auto promise = startedPromise<SportCatalogues>();
    whenFinished(fetchFile(QStringLiteral("filter.json"), m_catalogue.has_value()), this,
                 [this, promise](const FileReply &reply) {
                     const SportCatalogues cached = m_catalogue.value_or(SportCatalogues());
                     if (reply.failed()) {
                         appendLog(QStringLiteral("SPORTFILTER nicht geholt: ") + failureText(reply.response));
                         noteNetworkError(reply.response);
                         return fulfil(promise, cached);
                     }
                     // Any reply that did not fail clears the offline mark here, before decoding,
                     // while live and fixture files clear it only once their reply is accepted.
                     clearOffline();
                     if (reply.unchanged && m_catalogue) {
                         m_catalogueAt = m_clock.monotonicMs();
                         return fulfil(promise, cached);
                     }
                     try {
                         SportsFeed::CatalogueFile file = SportsFeed::decodeCatalogue(reply.response.body);
                         if (!file.catalogue)
                             return fulfil(promise, cached);
                         m_catalogue = *file.catalogue;
                         m_catalogueAt = m_clock.monotonicMs();
                         // Key moves are replaced only when this file carries some, so moves from
                         // an earlier file stay in force otherwise.
                         if (file.keyMoves)
                             m_keyMoves = std::move(file.keyMoves);
                         fulfil(promise, *m_catalogue);
                     } catch (const FeedDecodeError &e) {
                         appendLog(QStringLiteral("SPORTFILTER nicht geholt: ") + QString::fromUtf8(e.what()));
                         fulfil(promise, cached);
                     }
                 });
    return promise->future();
}

QFuture<QList<SportFixture>> SportsService::fixtures(Sport sport)
{
    const int key = int(sport);
    const bool cached = m_fixtures.contains(key);
    // Freshness needs both a held list and a confirmation time for this sport.
    if (cached && fresh(m_fixturesAt.contains(key) ? std::optional<qint64>(m_fixturesAt.value(key)) : std::nullopt,
                        kFixturesFreshMs))
        return readyFuture(m_fixtures.value(key));
    // Offline with nothing held for this sport answers an empty list.
    if (isOffline())
        return readyFuture(m_fixtures.value(key));
    const QString name = enumName(sport);
    auto promise = startedPromise<QList<SportFixture>>();
    whenFinished(fetchFile(name + QStringLiteral(".json"), cached), this,
                 [this, promise, key, name](const FileReply &reply) {
                     const QList<SportFixture> held = m_fixtures.value(key);
                     const QString failed = QStringLiteral("SPORTKALENDER ") + name + QStringLiteral(" nicht geholt: ");
                     if (reply.failed()) {
                         appendLog(failed + failureText(reply.response));
                         noteNetworkError(reply.response);
                         return fulfil(promise, held);
                     }
                     if (reply.unchanged && m_fixtures.contains(key)) {
                         m_fixturesAt.insert(key, m_clock.monotonicMs());
                         clearOffline();
                         return fulfil(promise, held);
                     }
                     try {
                         const std::optional<QList<SportFixture>> list =
                             SportsFeed::decodeFixtures(reply.response.body);
                         if (!list)
                             return fulfil(promise, held);
                         // Each sport's list and time are stored under the sport's int value, so
                         // one sport's refresh leaves the others' freshness untouched.
                         m_fixtures.insert(key, *list);
                         m_fixturesAt.insert(key, m_clock.monotonicMs());
                         clearOffline();
                         appendLog(QStringLiteral("SPORTKALENDER %1: %2 Ereignisse").arg(name).arg(list->size()));
                         fulfil(promise, *list);
                     } catch (const FeedDecodeError &e) {
                         appendLog(failed + QString::fromUtf8(e.what()));
                         fulfil(promise, held);
                     }
                 });
    return promise->future();
}

QFuture<QList<SportBroadcast>> SportsService::eventChannelProgramme()
{
    // Unlike catalogue(), nothing here shares a pending fetch, so concurrent callers each start
    // their own request.
    if (m_events && fresh(m_eventsAt, kEventProgrammeFreshMs))
        return readyFuture(*m_events);
    if (isOffline())
        return readyFuture(m_events.value_or(QList<SportBroadcast>()));
    auto promise = startedPromise<QList<SportBroadcast>>();
    // This file neither sets nor clears the offline mark.
    whenFinished(fetchFile(QStringLiteral("dazn.json"), m_events.has_value()), this,
                 [this, promise](const FileReply &reply) {
                     const QList<SportBroadcast> cached = m_events.value_or(QList<SportBroadcast>());
                     if (reply.failed()) {
                         appendLog(QStringLiteral("DAZN-PROGRAMM nicht geholt: ") + failureText(reply.response));
                         return fulfil(promise, cached);
                     }
                     if (reply.unchanged && m_events) {
                         m_eventsAt = m_clock.monotonicMs();
                         return fulfil(promise, cached);
                     }
                     try {
                         const std::optional<QList<SportBroadcast>> list =
                             SportsFeed::decodeEventProgramme(reply.response.body);
                         if (!list)
                             return fulfil(promise, cached);
                         m_events = *list;
                         m_eventsAt = m_clock.monotonicMs();
                         fulfil(promise, *list);
                     } catch (const FeedDecodeError &e) {
                         appendLog(QStringLiteral("DAZN-PROGRAMM nicht geholt: ") + QString::fromUtf8(e.what()));
                         fulfil(promise, cached);
                     }
                 });
    return promise->future();
}

QFuture<void> SportsService::applyKeyMoves()
{
    auto promise = startedPromise<void>();
    // Waits for catalogue(), which may answer from cache or while offline without a request, so
    // the moves applied are the latest ones held.
    whenFinished(catalogue(), this, [this, promise](const SportCatalogues &) {
        if (m_keyMoves) {
            const SportSelection old = m_profile.sportsPrefs().leagues;
            // apply answers none when the selection would not change, so the profile is written
            // and the log line (old and new selection) appears only on a real move.
            if (const std::optional<SportSelection> moved = m_keyMoves->apply(old)) {
                appendLog(QStringLiteral("SPORTUMZUG ") + selectionText(old) + QStringLiteral(" -> ") +
                          selectionText(*moved));
                m_profile.setSportLeagues(*moved);
            }
        }
        // The promise finishes in every case, including when no moves are held.
        promise->finish();
    });
    return promise->future();
}
