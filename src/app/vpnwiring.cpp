/*
 * Builds the VPN pieces of one run in a fixed order: the store, then the service over it with the
 * platform engine and the latency probe, and only when registerPage runs, the page port and the
 * screens. The store, service and screens are children of this object, while the probe and the
 * port live in unique pointers.
 */
#include "app/vpnwiring.h"

#include "app/approot.h"
#include "platform/vpnengine.h"
#include "vpn/vpnpage.h"
#include "vpn/vpnservice.h"
#include "vpn/vpnstore.h"

namespace {

// The file picker and the root's message bar through the navigator.
class NavigatorVpnPort : public VpnPagePort
{
public:
    NavigatorVpnPort(AppNavigator &navigator, AppRoot &root) : m_navigator(navigator), m_root(root) {}
    QFuture<QString> chooseFile(const QStringList &extensions, const QString &title) override
    {
        // Opens the FilePicker page with the allowed extensions and title, and turns the value it
        // hands back into the chosen path text.
        return m_navigator
            .pushForResultWith(QStringLiteral("FilePicker"),
                               {{QStringLiteral("extensions"), extensions}, {QStringLiteral("title"), title}})
            .then([](const QVariant &chosen) { return chosen.toString(); });
    }
    void showMessage(const QString &text, int ms) override { m_root.showRootMessage(text, ms); }
    void closePage() override { m_navigator.pop(); }

private:
    AppNavigator &m_navigator;
    AppRoot &m_root;
};

} // namespace

VpnWiring::VpnWiring(const QString &dataFolder, SecretVault &vault, Clock &clock, const QUrl &serverBase,
                     QObject *parent)
    : QObject(parent), m_clock(clock), m_probe(std::make_unique<TcpLatencyProbe>(clock))
{
    m_store = new VpnStore(dataFolder, vault, clock, this);
    VpnServiceConfig config;
    // kAddressPath is resolved against serverBase, so the service is given one address URL under
    // the maker's server.
    config.addressUrl = serverBase.resolved(QUrl(QString::fromLatin1(VpnServiceConfig::kAddressPath)));
    m_service = new VpnService(*m_store, platform::makeVpnEngine(), *m_probe, config, &clock, this);
}

VpnWiring::~VpnWiring()
{
    // The service and the screens use the probe and the port; they go first.
    delete m_screens;
    // Member unique pointers are destroyed before QObject deletes its children, so without these
    // deletes the probe and port would be gone while the service and screens still use them;
    // m_screens is null when registerPage never ran, and deleting null does nothing.
    delete m_service;
}

QFuture<void> VpnWiring::load()
{
    return m_store->load();
}

void VpnWiring::startEngine()
{
    m_service->startEngine();
}

void VpnWiring::autoConnect()
{
    if (m_store->enabled() && m_store->autoConnect())
        m_service->connectToVpn();
}

void VpnWiring::registerPage(AppNavigator &navigator, AppRoot &root)
{
    m_port = std::make_unique<NavigatorVpnPort>(navigator, root);
    // The screens need the port made just above, so screens() stays null until registerPage has
    // run.
    m_screens = new VpnScreens(*m_store, *m_service, *m_port, m_clock, this);
    navigator.registerPage(QString::fromLatin1(kPageName), QUrl(QString::fromLatin1(kPageUrl)),
                           {{QStringLiteral("vpn"), QVariant::fromValue(m_screens)}});
}

bool VpnWiring::connected() const
{
    return m_service->isConnected();
}

bool VpnWiring::switchedOn() const
{
    return m_store->enabled();
}
