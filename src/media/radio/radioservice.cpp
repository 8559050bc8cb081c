/*
 * Keeps the findings of the last station check and runs new checks. loadFindings and saveFindings
 * move the findings through the file, and publish replaces them in memory and bumps a revision for
 * watchers. checkLater waits for the due time and for playback to stop, then calls checkStations,
 * which gathers each distinct station of every profile and probes them one at a time through
 * probeNext and probe before publishing and saving the result.
 */
#include "media/radio/radioservice.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/httpclient.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "media/radio/stationstore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSet>

namespace {

// The Icy-MetaData header asks a stream for its title metadata; the short limits let a silent
// station fail quickly.
HttpClientOptions probeOptions()
{
    HttpClientOptions o;
    o.defaultHeaders = {{"User-Agent", "Telvar/1.0"}, {"Icy-MetaData", "1"}};
    o.connectTimeoutMs = RadioService::kProbeConnectTimeoutMs;
    o.receiveTimeoutMs = RadioService::kProbeReceiveTimeoutMs;
    o.cookieJar = false;
    return o;
}

} // namespace

// The state of one check, shared by every step of the probe chain until done finishes.
struct RadioService::CheckRun
{
    QList<RadioStation> queue; // every distinct station, in profile and list order
    QStringList dead;
    int probed = 0;
    QPromise<void> done;
};

RadioService::RadioService(const QString &dataFolder, Clock *clock, StationStore &stations,
                           const RadioProfiles &profiles, const FilmPlayback &playback, QObject *parent)
    : QObject(parent),
      m_file(dataFolder.isEmpty() ? QString() : QDir(dataFolder).filePath(QString::fromLatin1(kFileName))),
      m_clock(clock ? clock : Clock::system()),
      m_stations(stations),
      m_profiles(profiles),
      m_playback(playback),
      m_probeClient(new HttpClient(probeOptions(), m_clock, this))
{
}

RadioService::~RadioService() = default;

void RadioService::publish(const RadioFindings &findings)
{
    m_findings = findings;
    // The revision changes on every publish, even with equal findings, so a binding on it re-reads
    // each time.
    ++m_findingsRevision;
    Q_EMIT findingsChanged();
}

QFuture<void> RadioService::loadFindings()
{
    if (m_file.isEmpty())
        return readyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> f = promise->future();
    whenFinished(readJsonWithBackup(m_file), this, [this, promise](const ReadResult &read) {
        if (read.text) {
            // Unparsable text gives an empty object, so empty findings are read and still
            // published; only a wrongly typed field inside "befund" keeps the old ones.
            const QJsonObject top = QJsonDocument::fromJson(read.text->toUtf8()).object();
            QString error;
            const RadioFindings findings = RadioFindings::fromJson(top.value(QLatin1String("befund")), &error);
            if (error.isEmpty())
                publish(findings);
        }
        promise->finish();
    });
    return f;
}

bool RadioService::checkDue() const
{
    if (!m_findings.checkTime)
        return true;
    // Example: a check 31 days ago gives about 2.68e12 µs elapsed against a period of 2.592e12 µs,
    // so a check is due; a stored time later than now gives a negative span and no check.
    const qint64 elapsedUs = m_clock->nowUs() - m_findings.checkTime->toMSecsSinceEpoch() * 1000;
    return elapsedUs >= kCheckPeriodSeconds * 1000000;
}

QFuture<void> RadioService::checkLater()
{
    if (!checkDue())
        return readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> f = done->future();
    m_clock->singleShot(kCheckDelayMs, this, [this, done] { waitWhilePlaying(done); });
    return f;
}

void RadioService::waitWhilePlaying(std::shared_ptr<QPromise<void>> done)
{
    if (m_playback.isPlaybackActive()) {
        // Playback is polled every two seconds; the check starts on the first poll that finds
        // nothing playing.
        m_clock->singleShot(kPlaybackPollMs, this, [this, done] { waitWhilePlaying(done); });
        return;
    }
    whenFinished(checkStations(), this, [done] { done->finish(); });
}

QFuture<void> RadioService::checkStations()
{
    auto run = std::make_shared<CheckRun>();
    run->done.start();
    QFuture<void> f = run->done.future();
    // The store is loaded first; a station listed in several profiles is probed once, under its
    // first profile.
    whenFinished(m_stations.load(), this, [this, run] {
        QSet<QString> seen;
        for (const QString &profileId : m_profiles.profileIds()) {
            for (const RadioStation &s : m_stations.stationsOf(profileId)) {
                if (seen.contains(s.stationuuid))
                    continue;
                seen.insert(s.stationuuid);
                run->queue.append(s);
            }
        }
        probeNext(run);
    });
    return f;
}

void RadioService::probeNext(std::shared_ptr<CheckRun> run)
{
    if (run->queue.isEmpty()) {
        RadioFindings findings;
        // The new findings hold only the time and the dead ids, so the added and gone counts start
        // empty.
        findings.checkTime = m_clock->now();
        findings.deadIds = run->dead;
        publish(findings);
        // The write is not awaited; done finishes before the file is written.
        whenFinished(saveFindings(), this, [] {});
        appendLog(QStringLiteral("RADIO-PFLEGE: %1 eigene Sender geprueft, %2 antworten nicht")
                      .arg(run->probed)
                      .arg(run->dead.size()));
        run->done.finish();
        return;
    }
    const RadioStation station = run->queue.takeFirst();
    ++run->probed;
    whenFinished(probe(station), this, [this, run, id = station.stationuuid](bool answers) {
        if (!answers)
            run->dead.append(id);
        probeNext(run);
    });
}

QFuture<bool> RadioService::probe(const RadioStation &station)
{
    // Only network streams are contacted; a stored address of another shape cannot answer.
    if (!isNetworkStreamAddress(station.url))
        return readyFuture(false);
    HttpRequest request;
    request.url = QUrl(station.url);
    request.firstChunkOnly = true;
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> f = promise->future();
    whenFinished(m_probeClient->send(request), this, [promise](const HttpResponse &reply) {
        // A station answers only when the request succeeds and at least one byte of the first
        // chunk arrives.
        promise->addResult(reply.ok() && !reply.body.isEmpty());
        promise->finish();
    });
    return f;
}

QFuture<void> RadioService::saveFindings()
{
    if (m_file.isEmpty())
        return readyFuture();
    OrderedJson top = OrderedJson::object();
    top.insert(QStringLiteral("befund"), m_findings.toJson());
    return writeFileQueued(m_file, QString::fromUtf8(top.toJson())).then([](const WriteResult &) {});
}
