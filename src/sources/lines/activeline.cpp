/*
 * Serves the active line straight from the settings store: each call reads the current settings,
 * and each bump of the store's change counter is passed on as changed.
 */
#include "sources/lines/activeline.h"

#include "core/settingsstore.h"

SettingsActiveLine::SettingsActiveLine(const SettingsStore &settings, const HostFailover &failover, QObject *parent)
    : ActiveLine(parent), m_settings(settings), m_failover(failover)
{
    connect(&settings, &SettingsStore::changeCounterChanged, this, &ActiveLine::changed);
}

QString SettingsActiveLine::accessKey() const
{
    return m_settings.activeSourceKey();
}

SourceConnection SettingsActiveLine::connection() const
{
    return SourceConnection::fromSettings(m_settings.lines(), m_failover);
}
