#pragma once
// Whether the device reaches the maker's server: a HEAD request for version.json every 5 s
// while some screen (the offline banner) keeps the monitor running. Any HTTP status is an
// answer; two failed checks in a row mean offline.

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class ServerClient;
struct ServerClientConfig;

class ConnectivityMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // undefined while not known yet, else true or false
    Q_PROPERTY(QVariant online READ onlineValue NOTIFY onlineChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY onlineChanged)
public:
    static constexpr int kIntervalMs = 5000;
    static constexpr int kTimeoutMs = 4000;

    ConnectivityMonitor(QUrl versionUrl, const ServerClientConfig &config, Clock *clock, QObject *parent = nullptr);
    ~ConnectivityMonitor() override;

    // The app-wide monitor: the one the start-up made for the server's version.json, else one
    // without an address, which never checks.
    static ConnectivityMonitor *instance();
    static ConnectivityMonitor *create(QQmlEngine *, QJSEngine *);
    static void setInstance(ConnectivityMonitor *monitor);
    QUrl versionUrl() const { return m_url; }

    std::optional<bool> online() const { return m_online; }
    QVariant onlineValue() const { return m_online ? QVariant(*m_online) : QVariant(); }
    bool offline() const { return m_online == false; }
    int users() const { return m_users; }
    int failures() const { return m_failures; }
    bool running() const { return m_timer != nullptr; }
    int checksSent() const { return m_checks; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    void check();

Q_SIGNALS:
    void onlineChanged();
    void checkFinished();

private:
    void setOnline(bool on);

    QUrl m_url;
    Clock *m_clock;
    std::unique_ptr<ServerClient> m_client;
    std::optional<bool> m_online;
    int m_users = 0;
    int m_failures = 0;
    int m_checks = 0;
    ClockTimer *m_timer = nullptr;
};
