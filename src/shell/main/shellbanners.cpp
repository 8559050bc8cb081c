/*
 * Three banners are computed on each read from the ports. Remote maintenance comes from optional
 * later-services callbacks, expiry from the account's daysLeft, and the provider pause from its
 * end time against the clock. Account changes, settings changes and the optional watchers all call
 * refresh, which lets PropertyChanges emit only the properties that moved.
 */
#include "shell/main/shellbanners.h"

#include "core/clock.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "shell/main/propertychanges.h"
#include "shell/main/shellports.h"

#include <QDateTime>
#include <QLocale>

QString formatTimeWithDay(const QDateTime &time, const QDateTime &now, const QLocale &locale)
{
    const QString t = locale.toString(time.time(), QLocale::ShortFormat);
    // A time today shows only the time of day; a time on any other day, earlier or later, gets the
    // short date, a comma and the time.
    if (time.date() == now.date())
        return t;
    return locale.toString(time.date(), QLocale::ShortFormat) + QStringLiteral(", ") + t;
}

ShellBanners::ShellBanners(const ShellPorts &ports, QObject *parent) : QObject(parent), m_ports(ports)
{
    const ShellServices &later = m_ports.later();
    // Each hook of the later services may be empty and is tested before use; maintenanceShown and
    // pauseShown read false when their hook is missing.
    if (later.watchRemoteMaintenance)
        later.watchRemoteMaintenance(this, [this] { refresh(); });
    connect(&m_ports.account(), &ShellAccountPort::changed, this, &ShellBanners::refresh);
    if (later.watchProviderPause)
        later.watchProviderPause(this, [this] { refresh(); });
    connect(&m_ports.settings(), &SettingsStore::changeCounterChanged, this, &ShellBanners::refresh);
    // Made after every member is set, because its first look reads all properties.
    m_changes = std::make_unique<PropertyChanges>(this, staticMetaObject);
}

ShellBanners::~ShellBanners() = default;

void ShellBanners::refresh()
{
    m_changes->emitChanged();
}

bool ShellBanners::maintenanceShown() const
{
    const ShellServices &later = m_ports.later();
    return later.remoteMaintenanceActive && later.remoteMaintenanceActive();
}

bool ShellBanners::expiryShown() const
{
    if (m_expiryClosed)
        return false;
    const std::optional<int> d = m_ports.account().daysLeft();
    // Negative days count too: 3 gives the in-days text, 0 the today text, -1 the expired text,
    // and 8 hides the banner.
    return d && *d <= 7;
}

bool ShellBanners::expiryExpired() const
{
    if (!expiryShown())
        return false;
    // expiryShown has already checked that daysLeft holds a value.
    return *m_ports.account().daysLeft() < 0;
}

QString ShellBanners::expiryText() const
{
    if (!expiryShown())
        return QString();
    const int d = *m_ports.account().daysLeft();
    const auto l = L::current();
    if (d < 0)
        return l->accessExpired();
    if (d == 0)
        return l->accessExpiresToday();
    return l->accessExpiresInDays(d);
}

bool ShellBanners::pauseShown() const
{
    const ShellServices &later = m_ports.later();
    if (m_pauseClosed || !later.providerPauseEndMs)
        return false;
    const std::optional<qint64> end = later.providerPauseEndMs();
    // An end that passes hides the banner only at the next refresh.
    return end && *end > m_ports.clock().nowMs();
}

QString ShellBanners::pauseText() const
{
    if (!pauseShown())
        return QString();
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(*m_ports.later().providerPauseEndMs());
    const QLocale locale(LocaleController::instance().currentLanguageCode());
    return L::current()->providerPauseNotice(formatTimeWithDay(end, m_ports.clock().now(), locale));
}

void ShellBanners::closeExpiry()
{
    m_expiryClosed = true;
    refresh();
}

void ShellBanners::closePause()
{
    m_pauseClosed = true;
    refresh();
}

void ShellBanners::endRemoteMaintenance()
{
    if (m_ports.later().endRemoteMaintenance)
        m_ports.later().endRemoteMaintenance();
}

void ShellBanners::openNotices()
{
    if (m_ports.later().openNotices)
        m_ports.later().openNotices();
}
