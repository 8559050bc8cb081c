#pragma once
// The two self-start switches of the autostart page: start after the machine has booted (on
// the desktop: at login) and start on waking from standby. Every change is stored first and
// then handed to the platform with both values; a platform without the start says so through
// the availability flags, and the switches are kept all the same.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class SettingsStore;

class AutostartControl : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    Q_PROPERTY(bool onBoot READ onBoot NOTIFY changed)
    Q_PROPERTY(bool onWake READ onWake NOTIFY changed)
    Q_PROPERTY(bool bootAvailable READ bootAvailable CONSTANT)
    Q_PROPERTY(bool wakeAvailable READ wakeAvailable CONSTANT)

public:
    // `program`: what the platform starts (the running executable).
    AutostartControl(SettingsStore &settings, QString program, QObject *parent = nullptr);

    bool onBoot() const;
    bool onWake() const;
    bool bootAvailable() const;
    bool wakeAvailable() const;

    Q_INVOKABLE void setOnBoot(bool on);
    Q_INVOKABLE void setOnWake(bool on);

Q_SIGNALS:
    void changed();
    // The platform was told (whatever it answered).
    void pushed();

private:
    void store(bool onBoot, bool onWake);
    void push();

    SettingsStore &m_settings;
    QString m_program;
};
