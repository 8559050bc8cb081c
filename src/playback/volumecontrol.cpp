/*
 * Keeps the shown volume unclamped and hands the player and the stored settings only its 0..100
 * form.
 */
#include "playback/volumecontrol.h"

#include "core/settingsstore.h"
#include "playback/playercontroller.h"

#include <algorithm>

VolumeControl::VolumeControl(PlayerController &controller, SettingsStore &settings, QObject *parent)
    : QObject(parent), m_controller(&controller), m_settings(settings), m_volume(settings.playback().volume)
{
}

int VolumeControl::level() const
{
    if (m_volume <= 0)
        return 0;
    return m_volume < 50 ? 1 : 2;
}

void VolumeControl::setVolume(double value, bool save)
{
    m_volume = value;
    Q_EMIT volumeChanged();
    const double clamped = std::clamp(value, 0.0, 100.0);
    // A player that is not initialized yet gets nothing; the value is still shown and, with save,
    // stored.
    if (m_controller && m_controller->isInitialized())
        m_controller->setVolume(clamped);
    if (save) {
        PlaybackSettings playback = m_settings.playback();
        playback.volume = clamped;
        m_settings.setPlayback(playback);
    }
}

void VolumeControl::toggleMute()
{
    if (m_volume > 0) {
        // Only a volume above zero is remembered; sound on falls back to 100 when nothing positive
        // is remembered.
        m_lastVolume = m_volume;
        setVolume(0, true);
    } else {
        setVolume(m_lastVolume > 0 ? m_lastVolume : 100.0, true);
    }
}

void VolumeControl::step(int direction)
{
    // Clamping first means a shown 120 steps down to 95, not 115.
    const double now = std::clamp(m_volume, 0.0, 100.0);
    setVolume(std::clamp(now + (direction > 0 ? kStep : -kStep), 0.0, 100.0), true);
}
