/*
 * Tells whether the server answers by sending a HEAD request every interval while more starts than
 * stops have been made. One instance serves the process: setInstance installs it, otherwise
 * instance builds a default on first use, and create hands it to QML. Any answer sets online,
 * while going offline needs two missing answers in a row.
 */
#include "shell/main/connectivitymonitor.h"

#include "core/clock.h"
#include "core/serverclient.h"

#include <QPointer>

namespace {
QPointer<ConnectivityMonitor> &current()
{
    // The QPointer turns null if the installed monitor is destroyed, and instance then builds a
    // new one.
    static QPointer<ConnectivityMonitor> monitor;
    return monitor;
}
} // namespace

ConnectivityMonitor::ConnectivityMonitor(QUrl versionUrl, const ServerClientConfig &config, Clock *clock,
                                         QObject *parent)
    : QObject(parent), m_url(std::move(versionUrl)), m_clock(clock),
      m_client(std::make_unique<ServerClient>(kTimeoutMs, kTimeoutMs, config, clock))
{
}

ConnectivityMonitor::~ConnectivityMonitor() = default;

void ConnectivityMonitor::setInstance(ConnectivityMonitor *monitor)
{
    current() = monitor;
}

ConnectivityMonitor *ConnectivityMonitor::instance()
{
    // The default has an empty address, so its checks return at once and online never changes.
    if (!current())
        current() = new ConnectivityMonitor(QUrl(), defaultServerClientConfig(), Clock::system());
    return current();
}

ConnectivityMonitor *ConnectivityMonitor::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void ConnectivityMonitor::start()
{
    // Only the first start creates the timer, and it checks at once instead of waiting a full
    // interval.
    ++m_users;
    if (m_timer)
        return;
    m_timer = m_clock->createTimer(this);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &ClockTimer::timeout, this, &ConnectivityMonitor::check);
    m_timer->start();
    check();
}

void ConnectivityMonitor::stop()
{
    // A stop without a matching start is ignored; the timer goes only when the last user stops.
    if (m_users <= 0)
        return;
    if (--m_users > 0)
        return;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

void ConnectivityMonitor::check()
{
    // Without a server address there is nothing to ask; the state stays unknown.
    if (!m_url.isValid())
        return;
    ++m_checks;
    HttpRequest request;
    request.method = "HEAD";
    request.url = m_url;
    m_client->send(request).then(this, [this](const HttpResponse &response) {
        // Any status is an answer; only a missing answer counts as a failure.
        if (response.ok() || response.error == HttpError::Status || response.error == HttpError::Redirect) {
            // An answer resets the failure run: fail, answer, fail stays online.
            m_failures = 0;
            setOnline(true);
        } else {
            ++m_failures;
            if (m_failures >= 2)
                setOnline(false);
        }
        emit checkFinished();
    });
}

void ConnectivityMonitor::setOnline(bool on)
{
    if (m_online == on)
        return;
    m_online = on;
    emit onlineChanged();
}
