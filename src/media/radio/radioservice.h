#pragma once
// Checks the profiles' own stations now and then and marks those that no longer answer;
// nothing is ever deleted. The result of the last check lives in radio.json. At start-up the
// findings are read without waiting; when 30 days have passed since the last check, a new
// one starts 120 s later, once nothing plays.
#include "media/radio/radiostation.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

class Clock;
class HttpClient;
class StationStore;

// The profiles whose lists a check walks, in the profile store's order.
class RadioProfiles
{
public:
    virtual ~RadioProfiles() = default;
    virtual QStringList profileIds() const = 0;
};

// Whether a film or an episode is playing; the automatic check waits while one does.
class FilmPlayback
{
public:
    virtual ~FilmPlayback() = default;
    virtual bool isPlaybackActive() const = 0;
};

class RadioService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int findingsRevision READ findingsRevision NOTIFY findingsChanged)

public:
    static constexpr char kFileName[] = "radio.json";
    static constexpr qint64 kCheckPeriodSeconds = 2592000; // 30 days
    static constexpr int kCheckDelayMs = 120000;
    static constexpr int kPlaybackPollMs = 2000;
    static constexpr int kProbeConnectTimeoutMs = 8000;
    static constexpr int kProbeReceiveTimeoutMs = 6000;

    // An empty folder: the findings live in memory only.
    RadioService(const QString &dataFolder, Clock *clock, StationStore &stations, const RadioProfiles &profiles,
                 const FilmPlayback &playback, QObject *parent = nullptr);
    ~RadioService() override;

    const RadioFindings &findings() const { return m_findings; }
    int findingsRevision() const { return m_findingsRevision; }
    Q_INVOKABLE bool isSilent(const QString &stationId) const { return m_findings.deadIds.contains(stationId); }
    QString findingsFile() const { return m_file; }

    // Reads radio.json; its "befund" becomes the findings. Every failure leaves them empty.
    QFuture<void> loadFindings();
    bool checkDue() const;
    // The automatic check: when due, waits 120 s, then while something plays, then checks.
    QFuture<void> checkLater();
    // Probes every profile's stations once each, one after the other, and publishes and
    // writes the new findings.
    QFuture<void> checkStations();
    // Whether the station sends its first bytes in time.
    QFuture<bool> probe(const RadioStation &station);
    QFuture<void> saveFindings();

Q_SIGNALS:
    void findingsChanged();

private:
    struct CheckRun;
    void probeNext(std::shared_ptr<CheckRun> run);
    void waitWhilePlaying(std::shared_ptr<class QPromise<void>> done);
    void publish(const RadioFindings &findings);

    QString m_file;
    Clock *m_clock;
    StationStore &m_stations;
    const RadioProfiles &m_profiles;
    const FilmPlayback &m_playback;
    HttpClient *m_probeClient;
    RadioFindings m_findings;
    int m_findingsRevision = 0;
};
