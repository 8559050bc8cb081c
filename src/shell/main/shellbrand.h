#pragma once
// The brand pieces of the rail and the bottom area: the app's name and logo, the brand's
// font, where the brand header and the profile entry stand (the branding's "logoPos"), and
// the active profile's name and picture on that entry.

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <memory>

class MainShellState;
class PropertyChanges;
class ShellPorts;

// The settings' display name when it is not blank, else the brand's name.
QString appDisplayName(const QString &displayName, const QString &brandName);

class ShellBrand : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the shell's state.")
    Q_PROPERTY(QString appDisplayName READ appDisplayName NOTIFY appDisplayNameChanged)
    Q_PROPERTY(QString displayLogoUrl READ displayLogoUrl NOTIFY displayLogoUrlChanged)
    Q_PROPERTY(bool brandHasLogo READ brandHasLogo NOTIFY brandHasLogoChanged)
    Q_PROPERTY(bool rebranded READ rebranded NOTIFY rebrandedChanged)
    Q_PROPERTY(QString brandFont READ brandFont NOTIFY brandFontChanged)
    Q_PROPERTY(bool handFont READ handFont NOTIFY handFontChanged)
    Q_PROPERTY(QString logoPos READ logoPos NOTIFY logoPosChanged)
    Q_PROPERTY(bool railHeaderBrand READ railHeaderBrand NOTIFY railHeaderBrandChanged)
    Q_PROPERTY(bool railHeaderProfile READ railHeaderProfile NOTIFY railHeaderProfileChanged)
    Q_PROPERTY(bool railFooterProfile READ railFooterProfile NOTIFY railFooterProfileChanged)
    Q_PROPERTY(bool bottomLogoShown READ bottomLogoShown NOTIFY bottomLogoShownChanged)
    Q_PROPERTY(bool profileSwitchShown READ profileSwitchShown NOTIFY profileSwitchShownChanged)
    Q_PROPERTY(QString profileName READ profileName NOTIFY profileNameChanged)
    Q_PROPERTY(int profileAvatar READ profileAvatar NOTIFY profileAvatarChanged)
public:
    // `shell`: whether the navigation shows and TV mode is on, for the bottom logo.
    ShellBrand(const ShellPorts &ports, const MainShellState &shell, QObject *parent = nullptr);
    ~ShellBrand() override;

    QString appDisplayName() const;
    QString displayLogoUrl() const; // the settings' display logo, trimmed
    bool brandHasLogo() const;
    bool rebranded() const;         // the brand's name is not the product's
    QString brandFont() const;
    bool handFont() const;
    QString logoPos() const;
    bool railHeaderBrand() const;   // the brand header stands at the top of the rail
    bool railHeaderProfile() const; // the profile entry stands at the top of the rail
    bool railFooterProfile() const; // the profile entry stands at the foot of the rail
    bool bottomLogoShown() const;   // the brand logo over the foot of the pages
    // The profile entry and button: two or more profiles and a chooser to switch with.
    bool profileSwitchShown() const;
    QString profileName() const;
    int profileAvatar() const;

    // Looks at the pieces anew after the settings, the profile or the navigation moved.
    void refresh();

Q_SIGNALS:
    void appDisplayNameChanged();
    void displayLogoUrlChanged();
    void brandHasLogoChanged();
    void rebrandedChanged();
    void brandFontChanged();
    void handFontChanged();
    void logoPosChanged();
    void railHeaderBrandChanged();
    void railHeaderProfileChanged();
    void railFooterProfileChanged();
    void bottomLogoShownChanged();
    void profileSwitchShownChanged();
    void profileNameChanged();
    void profileAvatarChanged();

private:
    const ShellPorts &m_ports;
    const MainShellState &m_shell;
    std::unique_ptr<PropertyChanges> m_changes;
};
