#pragma once
// The connect flow and the outgoing-address check. The flow takes the store's candidates in
// the order of the chosen mode (the fastest first in mode "fastest", by a TCP connect to each
// remote), asks the system for the VPN permission and hands the assembled configuration with
// the credentials to the platform's engine, going on to the next candidate when one fails.
// Without an engine (the desktop) every attempt ends at its first step with a status text.
// The outgoing-address check asks the maker's server for the public address and works
// everywhere; measured without a tunnel, the address is kept in the store.

#include "vpn/vpnstore.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class Clock;
namespace platform {
class VpnEngine;
}

// The time a TCP connection to a host takes to stand, in whole ms; -1 on any failure.
class LatencyProbe
{
public:
    virtual ~LatencyProbe() = default;
    virtual QFuture<int> measure(const QString &host, int port) = 0;
};

class TcpLatencyProbe : public QObject, public LatencyProbe
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 4000;
    explicit TcpLatencyProbe(Clock &clock, QObject *parent = nullptr);
    QFuture<int> measure(const QString &host, int port) override;

private:
    Clock &m_clock;
};

struct VpnServiceConfig
{
    static constexpr const char *kAddressPath = "meineip.php";
    static constexpr int kConnectTimeoutMs = 8000;
    static constexpr int kHeadTimeoutMs = 10000;
    QUrl addressUrl; // the maker's server's meineip.php
    // None: the roots the machine trusts (the product); tests name their own authority.
    std::optional<QList<QSslCertificate>> trustedRoots;
};

class VpnService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int state READ stateValue NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString outgoingAddress READ outgoingAddress NOTIFY outgoingAddressChanged)
    Q_PROPERTY(bool checkBusy READ checkBusy NOTIFY checkBusyChanged)
public:
    enum class State { connected, denied, disconnected, error };
    Q_ENUM(State)
    // A configuration without a measured latency sorts as if it took 2^30 ms.
    static constexpr int kUnmeasuredMs = 1 << 30;

    VpnService(VpnStore &store, std::unique_ptr<platform::VpnEngine> engine, LatencyProbe &probe,
               VpnServiceConfig config, Clock *clock, QObject *parent = nullptr);
    ~VpnService() override;

    // The start-up's step: starts the engine where there is one, else says why not.
    void startEngine();
    bool engineReady() const { return m_engineReady; }
    // The connect flow; nobody awaits its end.
    void connectToVpn();
    // Stops trying candidates and asks the engine to disconnect; state and status stay.
    void disconnectVpn();
    QFuture<void> checkOutgoingAddress();

    State state() const { return m_state; }
    int stateValue() const { return int(m_state); }
    bool isConnected() const { return m_state == State::connected; }
    QString statusText() const { return m_statusText; }
    std::optional<VpnConfig> currentConfig() const { return m_current; }
    QMap<QString, int> latencies() const { return m_latencies; }
    QList<VpnConfig> candidateQueue() const { return m_queue; }
    bool stopRequested() const { return m_stopRequested; }
    QString outgoingAddress() const { return m_outgoingAddress; }
    bool checkBusy() const { return m_checkBusy; }

    // Whether `a` comes before `b` in mode "fastest".
    static bool compareByLatency(const VpnConfig &a, const VpnConfig &b, const QMap<QString, int> &latencies);
    QFuture<void> measureLatencies();
    QFuture<int> measureLatency(const VpnConfig &config);

Q_SIGNALS:
    void stateChanged();
    void statusTextChanged();
    void currentConfigChanged();
    void latenciesChanged();
    void outgoingAddressChanged();
    void checkBusyChanged();

private:
    void tryNext();
    void connectTo(const VpnConfig &config);
    QFuture<bool> ensurePermission();
    void attemptFailed(const QString &error);
    void setState(State state);
    void setStatus(const QString &text);
    void setCurrent(const std::optional<VpnConfig> &config);
    void setCheckBusy(bool busy);

    VpnStore &m_store;
    std::unique_ptr<platform::VpnEngine> m_engine;
    LatencyProbe &m_probe;
    VpnServiceConfig m_config;
    Clock *m_clock;
    bool m_engineReady = false;
    State m_state = State::disconnected;
    QString m_statusText;
    std::optional<VpnConfig> m_current;
    QMap<QString, int> m_latencies;
    QList<VpnConfig> m_queue;
    bool m_stopRequested = false;
    QString m_outgoingAddress;
    bool m_checkBusy = false;
};
