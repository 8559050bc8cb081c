#pragma once
// The VPN of one run: the store of configurations, the service over the platform's engine
// (none on the desktop) and the settings page, with what the line screens read of it.

#include "sources/screens/connectionerror.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class AppNavigator;
class AppRoot;
class Clock;
class SecretVault;
class TcpLatencyProbe;
class VpnPagePort;
class VpnScreens;
class VpnService;
class VpnStore;

class VpnWiring : public QObject, public VpnConnectionState
{
    Q_OBJECT
public:
    static constexpr const char *kPageName = "VpnPage";
    static constexpr const char *kPageUrl = "qrc:/qt/qml/Telvar/Vpn/qml/VpnPage.qml";

    // `serverBase`: the maker's server, whose meineip.php tells the outgoing address.
    VpnWiring(const QString &dataFolder, SecretVault &vault, Clock &clock, const QUrl &serverBase,
              QObject *parent = nullptr);
    ~VpnWiring() override;

    QFuture<void> load();
    void startEngine();
    // At start, without waiting: only when the switch and autoconnect are both on.
    void autoConnect();
    // The page, reached from the access overview.
    void registerPage(AppNavigator &navigator, AppRoot &root);

    VpnStore &store() const { return *m_store; }
    VpnService &service() const { return *m_service; }
    VpnScreens *screens() const { return m_screens; }

    bool connected() const override;
    bool switchedOn() const override;

private:
    Clock &m_clock;
    std::unique_ptr<TcpLatencyProbe> m_probe;
    VpnStore *m_store = nullptr;
    VpnService *m_service = nullptr;
    std::unique_ptr<VpnPagePort> m_port;
    VpnScreens *m_screens = nullptr;
};
