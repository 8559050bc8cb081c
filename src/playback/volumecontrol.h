#pragma once
// The volume control of a player page: shows the volume, sets it on the page's player at
// once and stores it as the player volume when asked (the end of a drag, a step, mute).
// Muting remembers the volume before it, and sound on goes back to that (else full).

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class PlayerController;
class SettingsStore;

class VolumeControl : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each player page makes its own.")
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    // 0: silent, 1: below half, 2: from half on; the icon follows it.
    Q_PROPERTY(int level READ level NOTIFY volumeChanged)
public:
    static constexpr double kStep = 5.0;

    VolumeControl(PlayerController &controller, SettingsStore &settings, QObject *parent = nullptr);

    double volume() const { return m_volume; }
    int level() const;

    // Shows `value`, sets it on the player (within 0..100) and, with `save`, stores it.
    Q_INVOKABLE void setVolume(double value, bool save);
    Q_INVOKABLE void toggleMute();
    // One step up or down, stored.
    Q_INVOKABLE void step(int direction);

Q_SIGNALS:
    void volumeChanged();

private:
    QPointer<PlayerController> m_controller;
    SettingsStore &m_settings;
    double m_volume;
    double m_lastVolume = 100.0;
};
