#include "vpn/vpnservice.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/httpclient.h"
#include "core/log.h"
#include "platform/platform.h"
#include "platform/vpnengine.h"
#include "vpn/ovpnconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <algorithm>
#include <exception>

namespace {

QString describe(const std::exception_ptr &e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unbekannter Fehler");
    }
}

std::exception_ptr failureOf(const QFuture<void> &f)
{
    try {
        QFuture<void>(f).waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

// --- latency ---------------------------------------------------------------------------

TcpLatencyProbe::TcpLatencyProbe(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

QFuture<int> TcpLatencyProbe::measure(const QString &host, int port)
{
    if (host.isEmpty() || port < 1 || port > 65535)
        return readyFuture(-1);
    auto result = startedPromise<int>();
    auto *socket = new QTcpSocket(this);
    ClockTimer *timer = m_clock.createTimer(socket);
    timer->setSingleShot(true);
    const qint64 start = m_clock.monotonicMs();
    auto done = std::make_shared<bool>(false);
    auto finish = [socket, result, done](int ms) {
        if (*done)
            return;
        *done = true;
        socket->abort();
        socket->deleteLater();
        fulfil(result, ms);
    };
    connect(socket, &QTcpSocket::connected, socket,
            [this, finish, start] { finish(int(m_clock.monotonicMs() - start)); });
    connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(-1); });
    connect(timer, &ClockTimer::timeout, socket, [finish] { finish(-1); });
    timer->start(kTimeoutMs);
    socket->connectToHost(host, quint16(port));
    return result->future();
}

// --- the service -----------------------------------------------------------------------

VpnService::VpnService(VpnStore &store, std::unique_ptr<platform::VpnEngine> engine, LatencyProbe &probe,
                       VpnServiceConfig config, Clock *clock, QObject *parent)
    : QObject(parent), m_store(store), m_engine(std::move(engine)), m_probe(probe), m_config(std::move(config)),
      m_clock(clock)
{
}

VpnService::~VpnService() = default;

void VpnService::startEngine()
{
    if (m_engine) {
        m_engineReady = true;
        return;
    }
    appendLog(QStringLiteral("VPN Engine nicht gestartet: %1 (nur Android)").arg(platform::platformName()));
}

void VpnService::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void VpnService::setStatus(const QString &text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    emit statusTextChanged();
}

void VpnService::setCurrent(const std::optional<VpnConfig> &config)
{
    m_current = config;
    emit currentConfigChanged();
}

void VpnService::setCheckBusy(bool busy)
{
    if (m_checkBusy == busy)
        return;
    m_checkBusy = busy;
    emit checkBusyChanged();
}

bool VpnService::compareByLatency(const VpnConfig &a, const VpnConfig &b, const QMap<QString, int> &latencies)
{
    auto cost = [&latencies](const VpnConfig &c) {
        const int ms = latencies.value(c.id, -1);
        return ms < 0 ? kUnmeasuredMs : ms;
    };
    return cost(a) < cost(b);
}

void VpnService::connectToVpn()
{
    if (!m_engineReady) {
        setStatus(QStringLiteral("VPN-Engine nicht bereit (nur auf Android/TV verfügbar)."));
        appendLog(QStringLiteral("VPN Verbinden abgebrochen: Engine nicht bereit"));
        return;
    }
    const QList<VpnConfig> candidates = m_store.candidates();
    if (candidates.isEmpty()) {
        setStatus(QStringLiteral("Kein VPN-Zugang hinterlegt."));
        appendLog(QStringLiteral("VPN Verbinden abgebrochen: kein Zugang hinterlegt (%1 Eintraege, davon %2 lebend)")
                      .arg(m_store.profiles().size())
                      .arg(m_store.liveConfigs().size()));
        return;
    }
    appendLog(QStringLiteral("VPN Verbinden: %1 Kandidat(en), Modus %2, Schalter %3")
                  .arg(candidates.size())
                  .arg(enumName(m_store.mode()), m_store.enabled() ? QStringLiteral("an") : QStringLiteral("AUS")));
    setStatus(QStringLiteral("Verbindung wird vorbereitet …"));
    auto proceed = [this](const QList<VpnConfig> &ordered) {
        m_queue = ordered;
        m_stopRequested = false;
        tryNext();
    };
    if (m_store.mode() != VpnMode::fastest) {
        proceed(candidates);
        return;
    }
    whenFinished(measureLatencies(), this, [this, candidates, proceed] {
        QList<VpnConfig> sorted = candidates;
        const QMap<QString, int> latencies = m_latencies;
        std::stable_sort(sorted.begin(), sorted.end(), [&latencies](const VpnConfig &a, const VpnConfig &b) {
            return compareByLatency(a, b, latencies);
        });
        proceed(sorted);
    });
}

void VpnService::tryNext()
{
    if (m_stopRequested)
        return;
    if (m_queue.isEmpty()) {
        appendLog(QStringLiteral("VPN kein Kandidat mehr — alle Zugaenge gescheitert"));
        return;
    }
    const VpnConfig next = m_queue.takeFirst();
    setCurrent(next);
    connectTo(next);
}

void VpnService::attemptFailed(const QString &error)
{
    setStatus(QStringLiteral("Fehler beim Verbinden: %1").arg(error));
    appendLog(QStringLiteral("VPN Fehler beim Verbinden: %1").arg(error));
    setState(State::error);
    QMetaObject::invokeMethod(this, &VpnService::tryNext, Qt::QueuedConnection);
}

void VpnService::connectTo(const VpnConfig &config)
{
    const std::optional<OvpnRemote> remote = parseOvpnRemote(config.ovpn);
    setStatus(remote ? QStringLiteral("Verbinde mit %1 (%2) …").arg(config.name, remote->host)
                     : QStringLiteral("Verbinde mit %1 …").arg(config.name));
    const QString target = remote ? QStringLiteral(" → %1:%2").arg(remote->host).arg(remote->port)
                                  : QStringLiteral(" (keine remote-Zeile!)");
    appendLog(QStringLiteral("VPN verbinde: %1%2 · Zugangsdaten %3 · %4")
                  .arg(config.name, target, config.username.isEmpty() ? QStringLiteral("FEHLEN") : QStringLiteral("da"),
                       checkOvpnConfig(config.ovpn, config.username, config.password)));
    const QFuture<bool> permission = ensurePermission();
    whenFinished(permission, this, [this, config](bool granted) {
        if (!granted) {
            setStatus(QStringLiteral("Android muss das VPN erst freigeben — bitte den Systemhinweis bestätigen und "
                                     "erneut auf Verbinden drücken."));
            setState(State::denied);
            return;
        }
        // A text that would start programs or read files here never reaches the engine,
        // however it got into the store (by hand, an older version, sync).
        const QStringList refused = refusedOvpnDirectives(config.ovpn);
        if (!refused.isEmpty()) {
            attemptFailed(QStringLiteral("nicht erlaubte Anweisungen in der Konfiguration: %1")
                              .arg(refused.join(QStringLiteral(", "))));
            return;
        }
        if (!m_engine) {
            attemptFailed(QStringLiteral("keine VPN-Engine"));
            return;
        }
        QFuture<void> taken;
        try {
            taken = m_engine->connect(assembleOvpnConfig(config.ovpn, config.username), config.name,
                                      config.username.isEmpty() ? std::nullopt : std::optional<QString>(config.username),
                                      config.password.isEmpty() ? std::nullopt : std::optional<QString>(config.password));
        } catch (...) {
            attemptFailed(describe(std::current_exception()));
            return;
        }
        whenFinished(taken, this, [this, taken] {
            if (std::exception_ptr e = failureOf(taken))
                attemptFailed(describe(e));
        });
    });
}

QFuture<bool> VpnService::ensurePermission()
{
    if (!m_engine)
        return readyFuture(false);
    QFuture<bool> asked;
    try {
        asked = m_engine->requestPermission();
    } catch (...) {
        appendLog(QStringLiteral("VPN Freigabe nicht abfragbar: %1").arg(describe(std::current_exception())));
        return readyFuture(true);
    }
    auto result = startedPromise<bool>();
    whenFinished(QFuture<void>(asked), this, [asked, result] {
        if (std::exception_ptr e = failureOf(QFuture<void>(asked))) {
            appendLog(QStringLiteral("VPN Freigabe nicht abfragbar: %1").arg(describe(e)));
            fulfil(result, true);
            return;
        }
        const bool granted = asked.resultCount() > 0 && QFuture<bool>(asked).result();
        appendLog(QStringLiteral("VPN Freigabe ") + (granted ? QStringLiteral("erteilt") : QStringLiteral("ANGEFRAGT (Dialog)")));
        fulfil(result, granted);
    });
    return result->future();
}

void VpnService::disconnectVpn()
{
    m_stopRequested = true;
    m_queue.clear();
    setCurrent(std::nullopt);
    if (m_engine)
        m_engine->disconnect();
}

QFuture<int> VpnService::measureLatency(const VpnConfig &config)
{
    const std::optional<OvpnRemote> remote = parseOvpnRemote(config.ovpn);
    if (!remote)
        return readyFuture(-1);
    return m_probe.measure(remote->host, remote->port);
}

QFuture<void> VpnService::measureLatencies()
{
    struct Run
    {
        QList<VpnConfig> configs;
        QMap<QString, int> measured;
        qsizetype next = 0;
        std::shared_ptr<QPromise<void>> done = startedPromise<void>();
        std::function<void()> step;
    };
    auto run = std::make_shared<Run>();
    run->configs = m_store.liveConfigs();
    // One after the other, so one slow server does not disturb the others' times.
    run->step = [this, weak = std::weak_ptr<Run>(run)] {
        const std::shared_ptr<Run> r = weak.lock();
        if (!r)
            return;
        if (r->next >= r->configs.size()) {
            m_latencies = r->measured;
            emit latenciesChanged();
            r->done->finish();
            return;
        }
        const VpnConfig c = r->configs.at(r->next++);
        whenFinished(measureLatency(c), this, [r, id = c.id](int ms) {
            r->measured.insert(id, ms);
            if (r->step)
                r->step();
        });
    };
    const QFuture<void> f = run->done->future();
    auto keep = run; // the chain holds the run until its last step
    keep->step();
    return f;
}

QFuture<void> VpnService::checkOutgoingAddress()
{
    if (m_checkBusy)
        return readyFuture();
    setCheckBusy(true);
    HttpClientOptions options;
    options.connectTimeoutMs = VpnServiceConfig::kConnectTimeoutMs;
    options.receiveTimeoutMs = VpnServiceConfig::kHeadTimeoutMs;
    options.pinnedRoots = m_config.trustedRoots;
    auto *client = new HttpClient(options, m_clock, this);
    HttpRequest request;
    request.url = m_config.addressUrl;
    auto done = startedPromise<void>();
    whenFinished(client->send(request), this, [this, client, done](const HttpResponse &response) {
        client->deleteLater();
        const QJsonDocument doc = QJsonDocument::fromJson(response.body);
        const QJsonValue ip = doc.object().value(QStringLiteral("ip"));
        if (response.ok() && response.status == 200 && doc.isObject() && ip.isString() && !ip.toString().trimmed().isEmpty()) {
            const QString address = ip.toString().trimmed();
            if (address != m_outgoingAddress) {
                m_outgoingAddress = address;
                emit outgoingAddressChanged();
            }
            if (!isConnected()) {
                // A failed save changes nothing the check reports.
                whenFinished(m_store.setAddressWithoutVpn(address), this, [this, done] {
                    setCheckBusy(false);
                    done->finish();
                });
                return;
            }
        }
        setCheckBusy(false);
        done->finish();
    });
    return done->future();
}
