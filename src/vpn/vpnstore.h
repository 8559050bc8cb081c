#pragma once
// The user's OpenVPN configurations and the VPN choices, in vpn.json. Passwords are open in
// memory and sealed on disk by the vault; a sealed password this device cannot open is kept
// as it stands on disk until the user deletes the configuration, types a new password, or
// another device delivers it open through sync. Sync calls the merge and the sealed write
// below; every write of the file, the store's own and sync's, goes through one queue.

#include "core/enums.h"
#include "core/orderedjson.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;
class SecretVault;

struct VpnConfig
{
    QString id;
    QString name = QStringLiteral("VPN");
    QString ovpn;
    QString username;
    QString password; // open; empty when none or when the sealed one did not open here
    qint64 at = 0;    // ms since the epoch of the last change; -1 in memory: the password did not open
    bool del = false; // a tombstone: deleted, kept to carry the deletion to other devices

    bool live() const { return !del; }
    // None for a value that is no configuration (dropped); `fatal` set when a field has a
    // type that ends the whole load.
    static std::optional<VpnConfig> fromJson(const QJsonValue &value, bool *fatal);
    OrderedJson toJson() const;
    bool operator==(const VpnConfig &) const = default;
};

// The two results of looking at the passwords of a vpn.json text.
struct VpnPasswordScan
{
    bool hasOpenPassword = false;
    QSet<QString> sealedIds;
};

// The choices `VpnStore::update` changes; what is not given stays.
struct VpnUpdate
{
    std::optional<bool> enabled;
    std::optional<bool> autoConnect;
    std::optional<VpnMode> mode;
    std::optional<QString> fixedId;

    static VpnUpdate ofEnabled(bool on) { VpnUpdate u; u.enabled = on; return u; }
    static VpnUpdate ofAutoConnect(bool on) { VpnUpdate u; u.autoConnect = on; return u; }
    static VpnUpdate ofMode(VpnMode mode) { VpnUpdate u; u.mode = mode; return u; }
    static VpnUpdate ofFixedId(const QString &id) { VpnUpdate u; u.fixedId = id; return u; }
};

// A vpn.json document in the file's key order (unknown keys after the known ones), compact.
QByteArray encodeVpnDocument(const QJsonObject &document);

// Sync's merge of the local and the remote vpn.json: entries by "id" and "at", the choices
// from the side whose entries won. A remote configuration whose text asks for what this
// player refuses (refusedOvpnDirectives) never wins: the local entry stays, or it is left out.
// Either text undecodable: the local text unchanged.
QString mergeVpnFiles(const QString &local, const QString &remote);

class VpnStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int changeCounter READ changeCounter NOTIFY changeCounterChanged)
public:
    static constexpr const char *kFileName = "vpn.json";
    static constexpr int kMaxLive = 3;

    VpnStore(QString dataFolder, SecretVault &vault, Clock &clock, QObject *parent = nullptr);

    // Reads vpn.json (falling back to vpn.json.bak); any failure ends it silently with the
    // fields as far as they were set. Never fails.
    QFuture<void> load();
    QFuture<void> reload();
    // The whole document through the write queue; fails when the write failed.
    QFuture<void> save();
    QFuture<void> put(VpnConfig config);
    QFuture<void> remove(const QString &id);
    QFuture<void> update(const VpnUpdate &values);
    QFuture<void> setAddressWithoutVpn(const QString &address);

    bool isUnreadable(const QString &id) const { return m_unreadableIds.contains(id); }
    QList<VpnConfig> profiles() const { return m_profiles; }
    QList<VpnConfig> liveConfigs() const;
    std::optional<VpnConfig> find(const QString &id) const;
    // The connect order of the current mode.
    QList<VpnConfig> candidates() const;
    bool enabled() const { return m_enabled; }
    bool autoConnect() const { return m_autoConnect; }
    VpnMode mode() const { return m_mode; }
    std::optional<QString> fixedId() const { return m_fixedId; }
    QStringList priorityOrder() const { return m_priorityOrder; }
    std::optional<QString> addressWithoutVpn() const { return m_addressWithoutVpn; }
    QSet<QString> unreadableIds() const { return m_unreadableIds; }
    int changeCounter() const { return m_changeCounter; }
    QString storeFile() const { return m_storeFile; }

    // A write job behind every earlier one (whether that one failed or not); the result is
    // the job's own, failure included.
    QFuture<void> enqueueWrite(std::function<QFuture<void>()> job);
    // The sealed write of a whole vpn.json text: merged with the file as it stands when the
    // job runs, passwords sealed, kept .bak. Fails when the write failed.
    QFuture<void> writeSealed(const QString &file, const QString &text, const QSet<QString> &unreadableIds = {});
    // The text with every sealed password opened; entries that do not open here get an
    // empty "password" and "at" -1.
    QFuture<QString> unsealPasswords(const QString &text);
    static VpnPasswordScan scanPasswords(const QString &text);
    // The text to write: the new text with its passwords sealed, where an entry whose stored
    // password this device cannot open is never replaced by an older or equal one.
    QFuture<QString> sealVpnPasswords(const QString &newText, const std::optional<QString> &storedText,
                                      const QSet<QString> &unreadableIds);

    // The same on a vault that is already open (the futures above open it first).
    static QString unsealPasswordsWith(const SecretVault &vault, const QString &text);
    static QString sealVpnPasswordsWith(const SecretVault &vault, const QString &newText,
                                        const std::optional<QString> &storedText, const QSet<QString> &unreadableIds);

    // The document as save() encodes it now, passwords open.
    QByteArray encode() const;

Q_SIGNALS:
    void changeCounterChanged();

private:
    void bump();
    QFuture<void> loadFrom(bool bumpAfter);
    // False when the document ended the load early (not an object, or a value of a wrong
    // type): the fields hold what was read up to there.
    bool takeDocument(const QString &rawText, const QString &openText);

    QString m_dataFolder;
    SecretVault &m_vault;
    Clock &m_clock;
    QList<VpnConfig> m_profiles;
    bool m_enabled = false;
    bool m_autoConnect = false;
    VpnMode m_mode = VpnMode::fastest;
    std::optional<QString> m_fixedId;
    QStringList m_priorityOrder;
    std::optional<QString> m_addressWithoutVpn;
    int m_changeCounter = 0;
    QString m_storeFile;
    QSet<QString> m_unreadableIds;
    QFuture<void> m_writeTail;
};
