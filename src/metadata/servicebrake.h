#pragma once
// Keeps the background collectors from hammering a service that has started to refuse them.
// It counts failures in a row per service (the IPTV provider and the film-data service), and
// when a service answers 403, 429 or 503, or fails ten times in a row, pauses collecting from
// it for a fixed time: six hours for the provider, thirty minutes for the film-data service.
// The pauses survive a restart in "anbieter_bremse.json".
//
// A failure counts against the service whose host the request went to; one without a host
// counts against the default the caller names. A film-data failure therefore never pauses
// the provider and never shows the provider's banner.

#include "metadata/requestfailure.h"
#include "metadata/tmdbclient.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class Clock;

enum class BrakeService { Provider, Tmdb };
// "anbieter", "tmdb": the key in the file and, upper-cased, the word in the log.
QString brakeServiceKey(BrakeService service);

// The failure's text, cut to 120 characters and "…".
QString shortErrorText(const RequestFailure &failure);

class ServiceBrake : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kProviderPauseMs = 6LL * 3600 * 1000;
    static constexpr qint64 kTmdbPauseMs = 30LL * 60 * 1000;
    static constexpr int kFailuresBeforePause = 10;
    static constexpr int kShortErrorChars = 120;
    static constexpr const char *kFileName = "anbieter_bremse.json";

    ServiceBrake(const QString &folder, Clock *clock, TmdbHosts tmdbHosts = {}, QObject *parent = nullptr);

    // Reads the file once per run; a later call completes with the first one.
    QFuture<void> load();
    // True while the service's pause runs; an expired pause is cleared (listeners are told).
    bool isPaused(BrakeService service);
    // load(), then isPaused().
    QFuture<bool> isPausedNow(BrakeService service);

    // Counts a failure; true when the caller should stop asking that service.
    bool noteFailure(const RequestFailure &failure, BrakeService fallback = BrakeService::Provider);
    void noteTmdbSuccess();
    void engage(BrakeService service, const QString &reason);
    // Writes the pauses; nothing before load() has found the file's place.
    QFuture<void> save();

    std::optional<BrakeService> serviceOfError(const RequestFailure &failure) const;
    std::optional<QString> lastPauseReason() const;
    std::optional<qint64> pauseEndMs(BrakeService service) const { return track(service).pauseEndMs; }
    std::optional<QString> reason(BrakeService service) const { return track(service).reason; }
    int failures(BrakeService service) const { return track(service).failures; }

Q_SIGNALS:
    void providerPauseChanged();
    void tmdbPauseChanged();

private:
    struct Track
    {
        std::optional<qint64> pauseEndMs;
        std::optional<QString> reason;
        int failures = 0;
    };
    Track &track(BrakeService service) { return m_tracks[size_t(service)]; }
    const Track &track(BrakeService service) const { return m_tracks[size_t(service)]; }
    void restore(const QByteArray &text);
    void restoreTrack(BrakeService service, const QJsonObject &entry);
    void setPause(BrakeService service, std::optional<qint64> endMs, std::optional<QString> reason);
    void changed(BrakeService service);

    QString m_file;
    Clock *m_clock;
    TmdbHosts m_hosts;
    std::array<Track, 2> m_tracks;
    std::optional<BrakeService> m_lastEngaged;
    bool m_loadStarted = false;
    bool m_fileKnown = false;
    std::shared_ptr<QFuture<void>> m_loading;
};
