#pragma once
// The shell's banners, in their order from the top: remote maintenance, the expiry of the
// provider account, the provider's request pause. The expiry and pause banners close for the
// life of the shell; the maintenance banner follows the session.

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <memory>

class PropertyChanges;
class ShellPorts;

// A time for the user: the localized time of day, with the localized date before it when the
// time does not fall on today.
QString formatTimeWithDay(const QDateTime &time, const QDateTime &now, const QLocale &locale);

class ShellBanners : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the shell's state.")
    Q_PROPERTY(bool maintenanceShown READ maintenanceShown NOTIFY maintenanceShownChanged)
    Q_PROPERTY(bool expiryShown READ expiryShown NOTIFY expiryShownChanged)
    Q_PROPERTY(bool expiryExpired READ expiryExpired NOTIFY expiryExpiredChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY expiryTextChanged)
    Q_PROPERTY(bool pauseShown READ pauseShown NOTIFY pauseShownChanged)
    Q_PROPERTY(QString pauseText READ pauseText NOTIFY pauseTextChanged)
    Q_PROPERTY(bool expiryClosed READ expiryClosed NOTIFY expiryClosedChanged)
    Q_PROPERTY(bool pauseClosed READ pauseClosed NOTIFY pauseClosedChanged)
public:
    // Listens to the account status, the maintenance session and the provider pause itself.
    explicit ShellBanners(const ShellPorts &ports, QObject *parent = nullptr);
    ~ShellBanners() override;

    bool maintenanceShown() const;
    bool expiryShown() const;
    bool expiryExpired() const;
    QString expiryText() const;
    bool pauseShown() const;
    QString pauseText() const;
    bool expiryClosed() const { return m_expiryClosed; }
    bool pauseClosed() const { return m_pauseClosed; }

    Q_INVOKABLE void closeExpiry();
    Q_INVOKABLE void closePause();
    Q_INVOKABLE void endRemoteMaintenance();
    Q_INVOKABLE void openNotices(); // the page of an expired account

    // Tests the banners anew: a settings change or the clock can move a time in or out of range.
    void refresh();

Q_SIGNALS:
    void maintenanceShownChanged();
    void expiryShownChanged();
    void expiryExpiredChanged();
    void expiryTextChanged();
    void pauseShownChanged();
    void pauseTextChanged();
    void expiryClosedChanged();
    void pauseClosedChanged();

private:
    const ShellPorts &m_ports;
    bool m_expiryClosed = false;
    bool m_pauseClosed = false;
    std::unique_ptr<PropertyChanges> m_changes;
};
