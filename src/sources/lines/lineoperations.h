#pragma once
// The operations that create, change, activate and remove access lines in the settings
// store and keep its active-line fields in step with the active line. Each changes the
// lines in memory first, so a later caller sees the change at once, then saves the whole
// settings file; most then raise the store's change counter.
//
// Lines handed over from outside (remote setup, pairing, the set-up page's preset logins,
// branding access presets) arrive as TransferLine and go into numbered remote slots.

#include "core/branding.h"
#include "core/settingsstore.h"

#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class LineRules;

// An Xtream line as the editor, remote setup or pairing hands it over. Address, user and
// password are named fields, so no caller can swap them.
struct ServerLineInput
{
    QString mainAddress;
    QString user;
    QString password;
    std::optional<QStringList> hosts;    // none: keep the list when the main address stays
    std::optional<QStringList> modes;    // AdressModus texts by position
    std::optional<QStringList> displays; // HostDisplay texts by position
    QString name;
    std::optional<int> downloadLimit;
    bool sealed = false;
};

struct StalkerLineInput
{
    QString mac;
    QString portalAddress;
};

struct TransferLine
{
    QString name;
    QString user;
    QString pass;
    QStringList hosts;    // at least one, main address first
    QStringList hostshow; // one display per address; "adresse" where none was given

    TransferLine(QString name, QString user, QString pass, QStringList hosts, const QStringList &shows);
    QString mainAddress() const { return hosts.value(0); }

    static std::optional<TransferLine> fromJson(const QJsonValue &value);
    // "lines" (at most 3 usable ones), else the single "line".
    static QList<TransferLine> listFromJson(const QJsonObject &package);
};

struct RemoteLineOptions
{
    bool sealed = false;
    std::optional<int> downloadLimit;
};

// Repeated addresses dropped (compared normalised, in lower case, without trailing "/");
// the first of each kept as given, with its index.
std::pair<QStringList, QList<int>> uniqueHosts(const QStringList &addresses);

class LineOperations
{
public:
    LineOperations(SettingsStore &store, LineRules &rules);

    void activateLineMap(const LineMap &line);
    QFuture<void> switchLine(const QString &id, bool withFavouritesHint = true);
    void applyHostsToFailover();
    // The address modes as texts ("an", "auto", "aus"), stored at once without a count.
    QFuture<void> setHostModes(const QList<AdressModus> &modes);
    QFuture<void> saveServerLine(const ServerLineInput &input);
    QFuture<void> saveM3uLine(const QString &playlistAddress);
    // Refused (false, nothing stored) unless the MAC has six hex pairs; it goes into the
    // portal's cookie as it is.
    QFuture<bool> saveStalkerLine(const StalkerLineInput &input);
    void clearHostLists(int lineIndex);
    QFuture<void> setDownloadLimit(int perDay);
    QFuture<void> removeAllLines();
    QFuture<void> removeLine(const QString &id);
    QFuture<void> parkSyncMarks();

    QFuture<void> applyRemoteLines(const QList<TransferLine> &lines, const RemoteLineOptions &options = {});
    // Writes one further remote line; neither saves nor counts.
    void upsertRemoteLine(int slot, const TransferLine &line, bool fernhosts = false,
                          const RemoteLineOptions &options = {});

    // Further remote lines named by user name; slot 1 is never removed this way.
    int removeRemoteLines(const QStringList &users);
    QFuture<void> applyPresetHosts(const QList<AccessPreset> &presets);
    QFuture<void> applyBrandingHosts(const QStringList &addresses, const QStringList &displays);

private:
    QFuture<void> save();
    QFuture<void> saveAndCount();
    void resetActiveLine();
    static void clearHostLists(LineSettings &lines, int lineIndex);
    void upsertRemoteLine(LineSettings &lines, int slot, const TransferLine &line, bool fernhosts,
                          const RemoteLineOptions &options);

    SettingsStore *m_store;
    LineRules &m_rules;
};

// "0" to "999".
QString clampedDownloadLimit(int perDay);
