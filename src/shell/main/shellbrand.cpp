/*
 * Brand and profile properties for QML, each read afresh from the settings, the branding, the app,
 * the profiles and the shell state. refresh, called from outside, hands them to PropertyChanges,
 * which emits only those that moved.
 */
#include "shell/main/shellbrand.h"

#include "core/branding.h"
#include "core/settingsstore.h"
#include "shell/main/mainshellstate.h"
#include "shell/main/propertychanges.h"
#include "shell/main/shellports.h"

QString appDisplayName(const QString &displayName, const QString &brandName)
{
    const QString name = displayName.trimmed();
    // A blank or whitespace-only display name falls back to the brand name, and " TV " becomes
    // "TV".
    return name.isEmpty() ? brandName : name;
}

ShellBrand::ShellBrand(const ShellPorts &ports, const MainShellState &shell, QObject *parent)
    : QObject(parent), m_ports(ports), m_shell(shell)
{
    // Its first look reads bottomLogoShown, so the shell state must already answer tvMode and
    // navigationShown.
    m_changes = std::make_unique<PropertyChanges>(this, staticMetaObject);
}

ShellBrand::~ShellBrand() = default;

void ShellBrand::refresh()
{
    m_changes->emitChanged();
}

QString ShellBrand::appDisplayName() const
{
    return ::appDisplayName(m_ports.settings().look().displayName, m_ports.branding().values().appName);
}

QString ShellBrand::displayLogoUrl() const
{
    return m_ports.settings().look().displayLogoUrl.trimmed();
}

bool ShellBrand::brandHasLogo() const
{
    return m_ports.branding().values().hasLogo;
}

bool ShellBrand::rebranded() const
{
    return m_ports.branding().values().appName != QLatin1String(BrandingValues::kProductName);
}

QString ShellBrand::brandFont() const
{
    return m_ports.branding().fontFamily();
}

bool ShellBrand::handFont() const
{
    return m_ports.branding().values().font == QLatin1String("hand");
}

QString ShellBrand::logoPos() const
{
    return m_ports.app().logoPos();
}

bool ShellBrand::railHeaderBrand() const
{
    // Any logoPos but "unten", the empty one included, puts the brand header on top.
    return logoPos() != QLatin1String("unten");
}

bool ShellBrand::railHeaderProfile() const
{
    // The header and footer profile entries exclude each other: the footer only with logoPos
    // "oben", the header otherwise, and both only when profileSwitchShown.
    return profileSwitchShown() && logoPos() != QLatin1String("oben");
}

bool ShellBrand::railFooterProfile() const
{
    return logoPos() == QLatin1String("oben") && profileSwitchShown();
}

bool ShellBrand::bottomLogoShown() const
{
    return m_shell.tvMode() && logoPos() == QLatin1String("unten") && m_shell.navigationShown() && brandHasLogo();
}

bool ShellBrand::profileSwitchShown() const
{
    return m_ports.profiles().profileCount() >= 2 && bool(m_ports.later().switchProfile);
}

QString ShellBrand::profileName() const
{
    return m_ports.profiles().activeProfileName();
}

int ShellBrand::profileAvatar() const
{
    return m_ports.profiles().activeProfileAvatar();
}
