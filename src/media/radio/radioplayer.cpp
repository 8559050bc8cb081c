/*
 * Owns at most one player controller, made on the first play and reused for later stations, and
 * mirrors its stream title, buffering and error signals into its own properties, which signal only
 * on change. play resets the shown state, checks the address, opens the stream and reports the
 * play to the directory without waiting.
 */
#include "media/radio/radioplayer.h"

#include "core/futures.h"
#include "core/log.h"
#include "media/radio/radiodirectory.h"
#include "playback/playercontroller.h"

RadioPlayer::RadioPlayer(RadioDirectory &directory, PlayerEnvironment environment, double volume, QObject *parent)
    : QObject(parent), m_directory(directory), m_environment(std::move(environment)), m_volume(volume)
{
}

RadioPlayer::~RadioPlayer()
{
    if (m_player) {
        m_player->stop();
        m_player->dispose();
    }
}

bool RadioPlayer::ensurePlayer()
{
    if (m_player)
        return true;
    PlayerOptions options;
    options.observeStreamTitle = true;
    options.isLive = true;
    auto player = std::make_unique<PlayerController>(options, m_environment);
    // When init throws, the controller is discarded, so the next play tries to make a new one.
    try {
        player->init();
    } catch (const std::exception &e) {
        appendLog(QStringLiteral("RADIO: Wiedergabe nicht moeglich: ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
    // The volume is applied only here, so it holds for the whole life of this controller.
    player->setVolume(m_volume);
    connect(player.get(), &PlayerController::streamTitleChanged, this, &RadioPlayer::setStreamTitle);
    connect(player.get(), &PlayerController::bufferingChanged, this, &RadioPlayer::setBuffering);
    connect(player.get(), &PlayerController::errorOccurred, this, [this] { setFailed(true); });
    m_player = std::move(player);
    return true;
}

bool RadioPlayer::play(const RadioStation &station)
{
    // The state is reset before any check, so even a rejected station shows as the current one,
    // with no old title left.
    m_station = station;
    Q_EMIT stationChanged();
    setStreamTitle(QString());
    setBuffering(false);
    setFailed(false);
    // The stored form only promises a text beginning with "http"; the player gets nothing
    // but a network address.
    if (!isNetworkStreamAddress(station.url)) {
        appendLog(QStringLiteral("RADIO: Senderadresse abgelehnt (%1)").arg(station.name));
        setFailed(true);
        return false;
    }
    if (!ensurePlayer()) {
        setFailed(true);
        return false;
    }
    const QFuture<void> opened = m_player->open(station.url);
    whenFinished(opened, this, [this, opened] {
        try {
            // The future has already finished here; waiting on a copy rethrows an exception that
            // open stored, which marks the play as failed.
            QFuture<void>(opened).waitForFinished();
        } catch (const std::exception &) {
            setFailed(true);
        }
    });
    // The play report is not awaited and its result is ignored.
    m_directory.countClick(station.stationuuid);
    return true;
}

void RadioPlayer::stop()
{
    if (m_player)
        m_player->stop();
    setBuffering(false);
}

void RadioPlayer::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    Q_EMIT failedChanged();
}

void RadioPlayer::setStreamTitle(const QString &title)
{
    const QString trimmed = title.trimmed();
    if (m_streamTitle == trimmed)
        return;
    m_streamTitle = trimmed;
    Q_EMIT streamTitleChanged();
}

void RadioPlayer::setBuffering(bool buffering)
{
    if (m_buffering == buffering)
        return;
    m_buffering = buffering;
    Q_EMIT bufferingChanged();
}
