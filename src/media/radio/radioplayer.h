#pragma once
// Plays one station at a time through the player controller: audio only, following the
// stream's ICY title, and tells the directory about each play. The radio player page shows
// its title, buffering and failure state.
#include "media/radio/radiostation.h"
#include "playback/playerenvironment.h"

#include <QObject>
#include <QString>
#include <memory>

class PlayerController;
class RadioDirectory;

class RadioPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stationId READ stationId NOTIFY stationChanged)
    Q_PROPERTY(QString streamTitle READ streamTitle NOTIFY streamTitleChanged)
    Q_PROPERTY(bool buffering READ isBuffering NOTIFY bufferingChanged)
    Q_PROPERTY(bool failed READ hasFailed NOTIFY failedChanged)

public:
    // `volume` (0 to 100) is set once on the player, as the settings hold it.
    RadioPlayer(RadioDirectory &directory, PlayerEnvironment environment, double volume, QObject *parent = nullptr);
    ~RadioPlayer() override;

    // Starts the station. False, with the failed state, when its address is no http(s)
    // network address or the media engine cannot be made.
    bool play(const RadioStation &station);
    void stop();

    QString stationId() const { return m_station.stationuuid; }
    const RadioStation &station() const { return m_station; }
    // The stream's current title; empty while the station sends none.
    QString streamTitle() const { return m_streamTitle; }
    bool isBuffering() const { return m_buffering; }
    bool hasFailed() const { return m_failed; }
    PlayerController *controller() const { return m_player.get(); }

Q_SIGNALS:
    void stationChanged();
    void streamTitleChanged();
    void bufferingChanged();
    void failedChanged();

private:
    bool ensurePlayer();
    void setFailed(bool failed);
    void setStreamTitle(const QString &title);
    void setBuffering(bool buffering);

    RadioDirectory &m_directory;
    PlayerEnvironment m_environment;
    double m_volume;
    std::unique_ptr<PlayerController> m_player;
    RadioStation m_station;
    QString m_streamTitle;
    bool m_buffering = false;
    bool m_failed = false;
};
