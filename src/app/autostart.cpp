#include "app/autostart.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "platform/desktop.h"

AutostartControl::AutostartControl(SettingsStore &settings, QString program, QObject *parent)
    : QObject(parent), m_settings(settings), m_program(std::move(program))
{
    connect(&settings, &SettingsStore::deviceChanged, this, &AutostartControl::changed);
}

bool AutostartControl::onBoot() const
{
    return m_settings.device().autoStartOnBoot;
}

bool AutostartControl::onWake() const
{
    return m_settings.device().autoStartOnWake;
}

bool AutostartControl::bootAvailable() const
{
    return platform::hasStartAtLogin();
}

bool AutostartControl::wakeAvailable() const
{
    return platform::hasStartOnWake();
}

void AutostartControl::setOnBoot(bool on)
{
    if (on != onBoot())
        store(on, onWake());
}

void AutostartControl::setOnWake(bool on)
{
    if (on != onWake())
        store(onBoot(), on);
}

void AutostartControl::store(bool onBoot, bool onWake)
{
    // In memory first (the switch shows it at once), then saved, then the platform is told.
    DeviceSettings device = m_settings.device();
    device.autoStartOnBoot = onBoot;
    device.autoStartOnWake = onWake;
    m_settings.setDevice(device);
    whenFinished(m_settings.save(), this, [this](const WriteResult &) { push(); });
}

void AutostartControl::push()
{
    // Waking has no receiver on the desktop; a platform that cannot is ignored.
    if (platform::hasStartAtLogin())
        platform::setStartAtLogin(onBoot(), m_program);
    emit pushed();
}
