#include "vpn/vpnpage.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "l10n/l.h"
#include "vpn/ovpnconfig.h"
#include "vpn/vpnservice.h"
#include "vpn/vpnstore.h"

#include <QStringDecoder>

QString refusedConfigurationMessage(const QStringList &directives)
{
    return L::current()->vpnDirectivesRefused(directives.join(QStringLiteral(", ")));
}

QString configNameFromPath(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    QString name = path.mid(cut + 1);
    if (name.endsWith(QLatin1String(".ovpn"), Qt::CaseInsensitive))
        name.chop(5);
    return name;
}

VpnScreens::VpnScreens(VpnStore &store, VpnService &service, VpnPagePort &port, Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_service(service), m_port(port), m_clock(clock)
{
}

VpnPageState *VpnScreens::makePage(QObject *owner)
{
    return new VpnPageState(*this, owner);
}

VpnPageState::VpnPageState(const VpnScreens &screens, QObject *parent) : QObject(parent), m_screens(screens)
{
    connect(&screens.store(), &VpnStore::changeCounterChanged, this, &VpnPageState::changed);
    connect(&screens.service(), &VpnService::outgoingAddressChanged, this, &VpnPageState::addressChanged);
    connect(&screens.service(), &VpnService::checkBusyChanged, this, &VpnPageState::addressChanged);
    screens.service().checkOutgoingAddress();
}

void VpnPageState::track(const QFuture<void> &operation)
{
    // A failed save shows nothing here; the store keeps what it could write.
    m_lastOperation = operation;
}

QString VpnPageState::outgoingText() const
{
    const QString address = m_screens.service().outgoingAddress();
    return address.isEmpty() ? L::current()->vpnOutgoingNotMeasured() : L::current()->vpnOutgoingAddress(address);
}

bool VpnPageState::checkBusy() const
{
    return m_screens.service().checkBusy();
}

bool VpnPageState::enabled() const
{
    return m_screens.store().enabled();
}

bool VpnPageState::autoConnect() const
{
    return m_screens.store().autoConnect();
}

QString VpnPageState::mode() const
{
    return enumName(m_screens.store().mode());
}

QString VpnPageState::accountsHeading() const
{
    return L::current()->vpnAccounts(m_screens.store().liveConfigs().size(), VpnStore::kMaxLive);
}

QVariantList VpnPageState::configs() const
{
    const VpnStore &store = m_screens.store();
    const QMap<QString, int> latencies = m_screens.service().latencies();
    const bool fixedMode = store.mode() == VpnMode::fixed;
    QVariantList out;
    for (const VpnConfig &c : store.liveConfigs()) {
        QStringList parts;
        if (const std::optional<OvpnRemote> remote = parseOvpnRemote(c.ovpn))
            parts << QStringLiteral("%1:%2").arg(remote->host).arg(remote->port);
        if (latencies.contains(c.id)) {
            const int ms = latencies.value(c.id);
            parts << (ms < 0 ? L::current()->vpnLatencyNotAvailable() : L::current()->vpnLatencyMs(ms));
        }
        const bool fixed = fixedMode && store.fixedId() == c.id;
        if (fixed)
            parts << L::current()->vpnSelectedAsActive();
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("name"), c.name},
                               {QStringLiteral("subtitle"), parts.join(QStringLiteral(" · "))},
                               {QStringLiteral("fixed"), fixed}});
    }
    return out;
}

bool VpnPageState::canAdd() const
{
    return m_screens.store().liveConfigs().size() < VpnStore::kMaxLive;
}

void VpnPageState::measureAgain()
{
    m_screens.service().checkOutgoingAddress();
}

void VpnPageState::setEnabled(bool on)
{
    VpnService &service = m_screens.service();
    QFuture<void> saved = m_screens.store().update(VpnUpdate::ofEnabled(on));
    track(saved);
    // Either way the page starts nothing: switching stops a flow that is trying candidates.
    whenFinished(saved, this, [&service] { service.disconnectVpn(); });
}

void VpnPageState::setAutoConnect(bool on)
{
    track(m_screens.store().update(VpnUpdate::ofAutoConnect(on)));
}

void VpnPageState::setMode(const QString &name)
{
    if (const std::optional<VpnMode> mode = enumFromName<VpnMode>(name))
        track(m_screens.store().update(VpnUpdate::ofMode(*mode)));
}

void VpnPageState::chooseFixed(const QString &id)
{
    track(m_screens.store().update(VpnUpdate::ofFixedId(id)));
}

void VpnPageState::removeConfig(const QString &id)
{
    track(m_screens.store().remove(id));
}

void VpnPageState::openEditor(const QString &id)
{
    m_editId.clear();
    m_name.clear();
    m_text.clear();
    m_user.clear();
    m_password.clear();
    m_error.clear();
    m_unreadable = false;
    if (!id.isEmpty()) {
        if (const std::optional<VpnConfig> c = m_screens.store().find(id)) {
            m_editId = c->id;
            m_name = c->name;
            m_text = c->ovpn;
            m_user = c->username;
            m_password = c->password;
            m_unreadable = m_screens.store().isUnreadable(c->id);
        }
    }
    m_editorOpen = true;
    emit editorChanged();
}

void VpnPageState::cancelEditor()
{
    m_editorOpen = false;
    emit editorChanged();
}

bool VpnPageState::saveEditor()
{
    const QString text = m_text.trimmed();
    if (text.isEmpty()) {
        cancelEditor();
        return true;
    }
    const QStringList refused = refusedOvpnDirectives(text);
    if (!refused.isEmpty()) {
        m_error = refusedConfigurationMessage(refused);
        emit editorChanged();
        return false;
    }
    VpnConfig config;
    config.id = m_editId.isEmpty() ? QString::number(m_screens.clock().nowUs(), 36) : m_editId;
    const QString name = m_name.trimmed();
    config.name = name.isEmpty() ? QStringLiteral("VPN") : name;
    config.ovpn = text;
    config.username = m_user.trimmed();
    config.password = m_password;
    m_editorOpen = false;
    emit editorChanged();
    track(m_screens.store().put(config));
    return true;
}

void VpnPageState::loadFile()
{
    whenFinished(m_screens.port().chooseFile({QStringLiteral("ovpn"), QStringLiteral("conf"), QStringLiteral("txt")},
                                             L::current()->vpnChooseFile()),
                 this, [this](const QString &path) {
                     if (!path.isEmpty())
                         importFile(path);
                 });
}

void VpnPageState::importFile(const QString &path)
{
    std::optional<QString> text;
    if (const std::optional<QByteArray> bytes = readFileCapped(path, kMaxImportBytes)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(*bytes);
        if (!decoder.hasError())
            text = decoded;
    }
    if (!m_editorOpen)
        return;
    if (!text) {
        m_screens.port().showMessage(L::current()->fileNotReadable(), kMessageMs);
        return;
    }
    const QStringList refused = refusedOvpnDirectives(*text);
    if (!refused.isEmpty()) {
        m_error = refusedConfigurationMessage(refused);
        emit editorChanged();
        return;
    }
    m_error.clear();
    m_text = *text;
    if (m_name.trimmed().isEmpty())
        m_name = configNameFromPath(path);
    emit editorChanged();
}

void VpnPageState::close()
{
    m_screens.port().closePage();
}
