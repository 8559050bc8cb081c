/*
 * Implements the per-service pause tracks: each of the two tracks holds a count of failures in a
 * row, an optional pause end in epoch milliseconds and an optional reason. noteFailure picks the
 * track by the failure's host, counts the failure and calls engage on a refusing status or a long
 * enough run; engage sets the pause through setPause, writes a log line and saves. load reads the
 * file once, and restore and restoreTrack bring back only pauses that are still in the future.
 * isPaused clears an expired pause when asked, and setPause arms a clock wake-up that asks it, so
 * listeners see a pause end unprompted.
 */
#include "metadata/servicebrake.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/log.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

QString brakeServiceKey(BrakeService service)
{
    // Every value other than Tmdb maps to the provider's key, which is the key both save and
    // restore use.
    return service == BrakeService::Tmdb ? QStringLiteral("tmdb") : QStringLiteral("anbieter");
}

QString shortErrorText(const RequestFailure &failure)
{
    const QString text = failure.text;
    // A text of exactly 120 characters comes back whole; one of 121 becomes its first 120
    // characters plus the ellipsis, 121 in all.
    if (text.size() <= ServiceBrake::kShortErrorChars)
        return text;
    return text.left(ServiceBrake::kShortErrorChars) + QChar(0x2026);
}

ServiceBrake::ServiceBrake(const QString &folder, Clock *clock, TmdbHosts tmdbHosts, QObject *parent)
    : QObject(parent),
      m_file(QDir(folder).filePath(QLatin1String(kFileName))),
      m_clock(clock ? clock : Clock::system()),
      m_hosts(std::move(tmdbHosts))
{
}

QFuture<void> ServiceBrake::load()
{
    // While the read runs, every caller gets the same shared future; once it finishes, m_loading
    // is reset but m_loadStarted stays set, so later calls get a finished future and the file is
    // read at most once per object.
    if (m_loading)
        return *m_loading;
    if (m_loadStarted)
        return readyFuture();
    m_loadStarted = true;
    // Set before the read completes, so an engage() during loading already saves its pause.
    m_fileKnown = true;
    auto promise = startedPromise<void>();
    m_loading = std::make_shared<QFuture<void>>(promise->future());
    // A missing or unreadable file leaves read.text empty; the tracks then keep their current
    // state and the load still completes.
    whenFinished(readJsonWithBackup(m_file), this, [this, promise](const ReadResult &read) {
        if (read.text)
            restore(read.text->toUtf8());
        m_loading.reset();
        promise->finish();
    });
    return promise->future();
}

void ServiceBrake::restore(const QByteArray &text)
{
    // Malformed text gives a null document, which is not an object, so a broken file restores
    // nothing.
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject())
        return;
    const QJsonObject root = doc.object();
    const QJsonValue tracks = root.value(QLatin1String("spuren"));
    // When "spuren" is an object, the top-level form below is not tried, even if neither service
    // has an entry in it.
    if (tracks.isObject()) {
        for (BrakeService s : {BrakeService::Provider, BrakeService::Tmdb}) {
            const QJsonValue entry = tracks.toObject().value(brakeServiceKey(s));
            if (entry.isObject())
                restoreTrack(s, entry.toObject());
        }
        return;
    }
    // Older files held the provider's pause at the top level.
    restoreTrack(BrakeService::Provider, root);
}

void ServiceBrake::restoreTrack(BrakeService service, const QJsonObject &entry)
{
    const QJsonValue until = entry.value(QLatin1String("bis"));
    // Only whole-number timestamps are accepted: 1.5, a string or a missing value leaves the track
    // untouched.
    if (!until.isDouble() || until.toDouble() != std::trunc(until.toDouble()))
        return;
    const qint64 endMs = qint64(until.toDouble());
    // A pause that has already ended by load time is dropped, so no expired pause is shown and no
    // timer is armed.
    if (endMs <= m_clock->nowMs())
        return;
    const QJsonValue why = entry.value(QLatin1String("grund"));
    // The loop restores the provider first, so when both tracks come back, the film-data track is
    // the one lastPauseReason() reports.
    m_lastEngaged = service;
    // The stored reason goes through maskSecrets before it is kept; a reason that is not a string,
    // such as null, leaves the track without one.
    setPause(service, endMs, why.isString() ? std::optional<QString>(maskSecrets(why.toString())) : std::nullopt);
}

void ServiceBrake::setPause(BrakeService service, std::optional<qint64> endMs, std::optional<QString> reason)
{
    Track &t = track(service);
    t.pauseEndMs = endMs;
    t.reason = std::move(reason);
    // An empty end only stores the cleared state; no timer is armed for it.
    if (endMs) {
        // Wake up at the end, so listeners see the pause go without anyone asking.
        m_clock->singleShot(std::max<qint64>(0, *endMs - m_clock->nowMs()), this,
                            [this, service] { isPaused(service); });
    }
    // Listeners are told on every set or clear, whether or not the values differ.
    changed(service);
}

void ServiceBrake::changed(BrakeService service)
{
    if (service == BrakeService::Provider)
        emit providerPauseChanged();
    else
        emit tmdbPauseChanged();
}

bool ServiceBrake::isPaused(BrakeService service)
{
    Track &t = track(service);
    if (!t.pauseEndMs)
        return false;
    // The end instant itself counts as over: with now equal to the end, the pause is cleared.
    if (*t.pauseEndMs > m_clock->nowMs())
        return true;
    // Clearing only the pause and reason leaves the failure count as it is.
    t.pauseEndMs.reset();
    t.reason.reset();
    changed(service);
    return false;
}

QFuture<bool> ServiceBrake::isPausedNow(BrakeService service)
{
    auto promise = startedPromise<bool>();
    // Waiting for load() lets a pause restored from the file count, which an isPaused() call
    // before the read would miss.
    whenFinished(load(), this, [this, promise, service] { fulfil(promise, isPaused(service)); });
    return promise->future();
}

std::optional<BrakeService> ServiceBrake::serviceOfError(const RequestFailure &failure) const
{
    // No host means no service can be told; noteFailure then uses the caller's fallback.
    if (failure.host.isEmpty())
        return std::nullopt;
    const QString host = failure.host.toLower();
    // Compared without case against both the API and the image host; any other host counts against
    // the provider.
    if (host == m_hosts.api.host().toLower() || host == m_hosts.images.host().toLower())
        return BrakeService::Tmdb;
    return BrakeService::Provider;
}

bool ServiceBrake::noteFailure(const RequestFailure &failure, BrakeService fallback)
{
    const BrakeService service = serviceOfError(failure).value_or(fallback);
    // During a pause nothing is counted and engage is not called again, so the pause end is not
    // pushed further out.
    if (isPaused(service))
        return true;
    Track &t = track(service);
    ++t.failures;
    // These statuses pause at once whatever the count: a first 429 from the API host pauses the
    // film-data track for thirty minutes.
    if (failure.isStatus() && (failure.status == 403 || failure.status == 429 || failure.status == 503)) {
        const QString host = failure.host.isEmpty() ? QStringLiteral("unbekannt") : failure.host;
        engage(service, QStringLiteral("HTTP %1 von %2").arg(failure.status).arg(host));
        return true;
    }
    // With kFailuresBeforePause at 10, failures one to nine return false and the tenth engages.
    if (t.failures < kFailuresBeforePause)
        return false;
    engage(service, QStringLiteral("%1 Fehlschlaege in Folge (%2)").arg(t.failures).arg(shortErrorText(failure)));
    return true;
}

void ServiceBrake::noteTmdbSuccess()
{
    track(BrakeService::Tmdb).failures = 0;
}

void ServiceBrake::engage(BrakeService service, const QString &reason)
{
    // The reason may quote an error that names an address with credentials.
    const QString masked = maskSecrets(reason);
    // Engaged at now 0, the film-data pause ends at 1800000 ms and the provider's at 21600000 ms.
    const qint64 endMs = m_clock->nowMs() + (service == BrakeService::Tmdb ? kTmdbPauseMs : kProviderPauseMs);
    // The count restarts, so after the pause a fresh run of failures is needed to pause again.
    track(service).failures = 0;
    m_lastEngaged = service;
    setPause(service, endMs, masked);
    appendLog(QStringLiteral("BREMSE %1: %2 — pausiert bis %3")
                  .arg(brakeServiceKey(service).toUpper(), masked, formatLocalTimestamp(endMs * 1000)));
    save();
}

QFuture<void> ServiceBrake::save()
{
    // Until load() has run, nothing is written, so the file is never replaced before it has been
    // read.
    if (!m_fileKnown)
        return readyFuture();
    QJsonObject tracks;
    for (BrakeService s : {BrakeService::Provider, BrakeService::Tmdb}) {
        const Track &t = track(s);
        // Tracks without a pause are left out; with none paused the file holds an empty "spuren"
        // object, which restore reads as nothing paused.
        if (!t.pauseEndMs)
            continue;
        QJsonObject entry;
        // Stored as a JSON number; millisecond timestamps stay whole numbers, as restoreTrack
        // requires.
        entry.insert(QStringLiteral("bis"), double(*t.pauseEndMs));
        entry.insert(QStringLiteral("grund"), t.reason ? QJsonValue(*t.reason) : QJsonValue(QJsonValue::Null));
        tracks.insert(brakeServiceKey(s), entry);
    }
    QJsonObject root;
    root.insert(QStringLiteral("spuren"), tracks);
    const QString text = QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // The write's result is dropped; the returned future only tells that the queued write
    // finished.
    return writeFileQueued(m_file, text).then([](const WriteResult &) {});
}

std::optional<QString> ServiceBrake::lastPauseReason() const
{
    if (!m_lastEngaged)
        return std::nullopt;
    // The track last engaged or restored; if its pause has since been cleared, the reason is empty
    // too.
    return track(*m_lastEngaged).reason;
}
