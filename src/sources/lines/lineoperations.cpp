/*
 * Edits the stored lines, meaning the list of line maps plus the active-line fields, through the
 * settings store. Each operation copies LineSettings, changes the copy and writes it back with
 * setLines. Where addresses may have moved, it also hands the new lines to the failover rules, and
 * then it saves. saveAndCount additionally bumps the store's change counter after the write ends,
 * which is what SettingsActiveLine forwards as a change; save alone does not bump it. TransferLine
 * parses lines out of a JSON package, and the remote-line functions place them into numbered slots
 * kept in each map's "fern" field.
 */
#include "sources/lines/lineoperations.h"

#include "core/futures.h"
#include "sources/lines/linerecord.h"
#include "sources/lines/linerules.h"
#include "sources/lines/linetext.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/itemids.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kKind = QStringLiteral("kind");
const QString kUrl = QStringLiteral("url");
const QString kHost = QStringLiteral("host");
const QString kUser = QStringLiteral("user");
const QString kPass = QStringLiteral("pass");
const QString kHosts = QStringLiteral("hosts");
const QString kHostmode = QStringLiteral("hostmode");
const QString kHostshow = QStringLiteral("hostshow");
const QString kHidden = QStringLiteral("hidden");
const QString kDlmax = QStringLiteral("dlmax");
const QString kFern = QStringLiteral("fern");
const QString kFernhosts = QStringLiteral("fernhosts");
const QString kAddressShown = QStringLiteral("adresse");
const QString kAuto = QStringLiteral("auto");

// A package value as text: texts as they are, numbers and flags in their written form.
QString jsonText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are written without a fraction or exponent: 12345678.0 becomes "12345678"
        // instead of "1.23457e+07". The 9e15 bound keeps the value inside the range where a double
        // holds integers exactly before the cast.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays, objects and null give an empty text, which callers treat as a missing field.
    return QString();
}

QString stripTrailingSlashes(QString t)
{
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t;
}

QString normalisedOrAsGiven(const QString &address)
{
    // An empty result from normaliseServerUrl falls back to the address as given.
    const QString n = normaliseServerUrl(address);
    return n.isEmpty() ? address : n;
}

QFuture<void> finished()
{
    return finishedFuture();
}
} // namespace

// --- TransferLine ---------------------------------------------------------------------

TransferLine::TransferLine(QString n, QString u, QString p, QStringList h, const QStringList &shows)
    : name(std::move(n)), user(std::move(u)), pass(std::move(p)), hosts(std::move(h))
{
    // Each host gets a display entry, and missing or blank ones become "adresse", so hostshow
    // always has exactly as many entries as hosts.
    for (int i = 0; i < hosts.size(); ++i) {
        const QString s = i < shows.size() ? shows.at(i).trimmed() : QString();
        hostshow << (s.isEmpty() ? kAddressShown : s);
    }
}

std::optional<TransferLine> TransferLine::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    QStringList hosts;
    QStringList shows;
    // The "hosts" array takes precedence over "host"; a blank entry is skipped together with its
    // display so that the pairing by position holds.
    if (o.value(kHosts).isArray()) {
        const QJsonArray list = o.value(kHosts).toArray();
        const QJsonValue showValue = o.value(kHostshow);
        const QJsonArray showList = showValue.toArray();
        for (int j = 0; j < list.size(); ++j) {
            const QString h = stripTrailingSlashes(jsonText(list.at(j)).trimmed());
            if (h.isEmpty())
                continue;
            hosts << h;
            // A missing or non-array "hostshow" gives empty displays here; the constructor turns
            // them into "adresse".
            shows << (showValue.isArray() && j < showList.size() ? jsonText(showList.at(j)) : QString());
        }
    }
    // Only without a usable "hosts" list does the single "host" field count; with neither, the
    // value is not a line.
    if (hosts.isEmpty()) {
        const QString h = stripTrailingSlashes(jsonText(o.value(kHost)).trimmed());
        if (h.isEmpty())
            return std::nullopt;
        hosts << h;
        shows << QString();
    }
    return TransferLine(jsonText(o.value(kName)).trimmed(), jsonText(o.value(kUser)).trimmed(),
                        jsonText(o.value(kPass)).trimmed(), hosts, shows);
}

QList<TransferLine> TransferLine::listFromJson(const QJsonObject &package)
{
    QList<TransferLine> out;
    const QJsonValue lines = package.value(QStringLiteral("lines"));
    // A non-empty "lines" array wins: unparsable entries are skipped and at most three lines are
    // kept. An empty array falls back to the single "line" object.
    if (lines.isArray() && !lines.toArray().isEmpty()) {
        for (const QJsonValue &entry : lines.toArray()) {
            if (auto line = fromJson(entry))
                out << *line;
            if (out.size() == 3)
                break;
        }
        return out;
    }
    if (auto line = fromJson(package.value(QStringLiteral("line"))))
        out << *line;
    return out;
}

std::pair<QStringList, QList<int>> uniqueHosts(const QStringList &addresses)
{
    QStringList kept;
    QList<int> indexes;
    QSet<QString> seen;
    for (int i = 0; i < addresses.size(); ++i) {
        // Entries compare on their normalised, lower-cased form without trailing slashes. The
        // first occurrence is kept in its original spelling, and its index into `addresses` is
        // recorded so that callers can pick the matching displays.
        const QString key = stripTrailingSlashes(normaliseServerUrlOrKeep(addresses.at(i).trimmed()).toLower());
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept << addresses.at(i);
        indexes << i;
    }
    return {kept, indexes};
}

QString clampedDownloadLimit(int perDay)
{
    // The limit is clamped to 0..999: -5 gives "0" and 1500 gives "999".
    return QString::number(std::clamp(perDay, 0, 999));
}

// --- LineOperations -------------------------------------------------------------------

LineOperations::LineOperations(SettingsStore &store, LineRules &rules) : m_store(&store), m_rules(rules)
{
}

// Through whenFinished, not QFuture::then with the store as context: Qt 6.4 asserts when
// that context is gone before the write ends, as on a quit while a save is on its way.
QFuture<void> LineOperations::save()
{
    auto done = startedPromise<void>();
    // The future ends once the store's write ends, whatever the WriteResult; the result is not
    // passed on to the caller.
    whenFinished(m_store->save(), m_store, [done](const WriteResult &) { done->finish(); });
    return done->future();
}

QFuture<void> LineOperations::saveAndCount()
{
    SettingsStore *store = m_store;
    auto done = startedPromise<void>();
    // The change counter is bumped only after the write ended, so a change is announced for
    // settings that are already on disk.
    whenFinished(m_store->save(), m_store, [store, done](const WriteResult &) {
        store->bumpChangeCounter();
        done->finish();
    });
    return done->future();
}

void LineOperations::activateLineMap(const LineMap &line)
{
    m_store->activateLineMap(line);
}

void LineOperations::applyHostsToFailover()
{
    m_rules.hostsChanged(m_store->lines());
}

QFuture<void> LineOperations::setHostModes(const QList<AdressModus> &modes)
{
    LineSettings v = m_store->lines();
    QStringList texts;
    for (AdressModus m : modes)
        texts << hostModeText(m);
    // Modes go into the active-line fields and, joined, into the active line's map; nothing is
    // counted, so save is used and no change signal follows.
    v.hostModes = texts;
    const int index = activeLineIndex(v);
    // Without an active line only the active-line fields change.
    if (index >= 0)
        v.all[index].set(kHostmode, joinLines(texts));
    m_store->setLines(v);
    applyHostsToFailover();
    return save();
}

QFuture<void> LineOperations::switchLine(const QString &id, bool withFavouritesHint)
{
    const LineSettings &v = m_store->lines();
    const auto it = std::find_if(v.all.cbegin(), v.all.cend(), [&](const LineMap &l) { return matchesLineId(l, id); });
    // An unknown id changes nothing and returns an already finished future.
    if (it == v.all.cend())
        return finished();
    const LineMap line = *it;
    // Fields first, then the failover, then the source caches: no list of the previous
    // line survives the switch.
    m_store->activateLineMap(line);
    applyHostsToFailover();
    LineSettings after = m_store->lines();
    // A switch without the hint clears any hint left from an earlier switch.
    after.favouritesHintFor = withFavouritesHint ? id : QString();
    m_store->setLines(after);
    return saveAndCount();
}

QFuture<void> LineOperations::saveServerLine(const ServerLineInput &in)
{
    LineSettings v = m_store->lines();
    // The host list is read before the main address is replaced, so the old first host can be
    // compared with the new one.
    const QStringList before = hostList(v);
    const QString first = before.isEmpty() ? QString() : before.first();
    v.host = normaliseServerUrlOrKeep(in.mainAddress);

    std::optional<QStringList> modes = in.modes;
    std::optional<QStringList> displays = in.displays;
    // Without a given host list, a new main address resets the list to that address alone and
    // clears modes and displays unless they were given; the same main address keeps the list.
    if (!in.hosts) {
        if (v.host != first) {
            v.hosts = v.host.isEmpty() ? QStringList() : QStringList{v.host};
            if (!modes)
                v.hostModes.clear();
            if (!displays)
                v.hostDisplays.clear();
        }
    } else {
        QStringList taken;
        QStringList alignedModes;
        QStringList alignedDisplays;
        // At most ten non-blank hosts are taken, and modes and displays are realigned by input
        // position. Hosts ["a", "", "b"] with modes ["x"] give hosts [a, b] and modes [x, auto].
        for (int j = 0; j < in.hosts->size() && taken.size() < 10; ++j) {
            const QString entry = in.hosts->at(j);
            if (entry.trimmed().isEmpty())
                continue;
            taken << normalisedOrAsGiven(entry);
            if (modes)
                alignedModes << (j < modes->size() ? modes->at(j) : kAuto);
            if (displays)
                alignedDisplays << (j < displays->size() ? displays->at(j) : kAddressShown);
        }
        v.hosts = taken;
        if (modes)
            modes = alignedModes;
        if (displays)
            displays = alignedDisplays;
    }
    if (modes)
        v.hostModes = *modes;
    if (displays)
        v.hostDisplays = normaliseHostDisplays(*displays);

    v.user = in.user.trimmed();
    v.password = in.password.trimmed();
    // Saving a server line always turns the active line into an Xtream line and drops any playlist
    // address.
    v.kind = SourceKind::xtream;
    v.playlistUrl.clear();

    const QString name = in.name.trimmed();
    const int index = activeLineIndex(v);
    auto fillAddresses = [&](LineMap &line) {
        line.set(kHost, v.host);
        line.set(kUser, v.user);
        line.set(kPass, v.password);
        line.set(kHosts, joinLines(v.hosts));
        line.set(kHostmode, joinLines(v.hostModes));
        line.set(kHostshow, joinLines(v.hostDisplays));
    };
    // The active line's map is updated in place. A blank name keeps the old one, sealing sets or
    // removes "hidden", and a missing download limit keeps the stored "dlmax".
    if (index >= 0) {
        LineMap &line = v.all[index];
        fillAddresses(line);
        line.set(kKind, QStringLiteral("xtream"));
        line.set(kUrl, QString());
        if (!name.isEmpty())
            line.set(kName, name);
        if (in.sealed)
            line.set(kHidden, QStringLiteral("1"));
        else
            line.remove(kHidden);
        if (in.downloadLimit)
            line.set(kDlmax, clampedDownloadLimit(*in.downloadLimit));
    } else if (!v.host.trimmed().isEmpty()) {
        LineMap line;
        line.set(kId, m_store->newLineId(v));
        QString lineName = name;
        // A nameless line is named after its first host's display: a shown address (unless sealed)
        // gives the default list name, a named display gives its label, and anything else gives
        // the user name or "Line".
        if (lineName.isEmpty()) {
            const HostDisplay d = hostDisplayAt(v, 0);
            if (!in.sealed && d.kind == HostDisplayKind::address)
                lineName = defaultListName(v.host, v.all.size());
            else if (d.kind == HostDisplayKind::name)
                lineName = d.label;
            else
                lineName = v.user.isEmpty() ? QStringLiteral("Line") : v.user;
        }
        line.set(kName, lineName);
        fillAddresses(line);
        if (in.sealed)
            line.set(kHidden, QStringLiteral("1"));
        if (in.downloadLimit)
            line.set(kDlmax, clampedDownloadLimit(*in.downloadLimit));
        v.all.append(line);
        v.activeId = line.value(kId);
    }
    m_store->setLines(v);
    applyHostsToFailover();
    return saveAndCount();
}

QFuture<void> LineOperations::saveM3uLine(const QString &playlistAddress)
{
    LineSettings v = m_store->lines();
    v.playlistUrl = playlistAddress.trimmed();
    v.kind = SourceKind::m3u;
    v.host.clear();
    v.user.clear();
    v.password.clear();
    const int index = activeLineIndex(v);
    // Host lists belong to server lines only, so switching to M3U removes them from both the
    // fields and the map.
    clearHostLists(v, index);
    if (index >= 0) {
        LineMap &line = v.all[index];
        line.set(kKind, QStringLiteral("m3u"));
        line.set(kUrl, v.playlistUrl);
        line.set(kHost, QString());
        line.set(kUser, QString());
        line.set(kPass, QString());
    } else if (!v.playlistUrl.isEmpty()) {
        LineMap line;
        line.set(kId, m_store->newLineId(v));
        line.set(kName, defaultListName(v.playlistUrl, v.all.size()));
        line.set(kHost, QString());
        line.set(kUser, QString());
        line.set(kPass, QString());
        line.set(kKind, QStringLiteral("m3u"));
        line.set(kUrl, v.playlistUrl);
        v.all.append(line);
        v.activeId = line.value(kId);
    }
    m_store->setLines(v);
    applyHostsToFailover();
    return saveAndCount();
}

QFuture<bool> LineOperations::saveStalkerLine(const StalkerLineInput &in)
{
    // An invalid MAC resolves to false at once and stores nothing.
    if (!isValidPortalMac(in.mac)) {
        QPromise<bool> refused;
        refused.start();
        refused.addResult(false);
        refused.finish();
        return refused.future();
    }
    LineSettings v = m_store->lines();
    v.host = stripTrailingSlashes(in.portalAddress.trimmed());
    // The MAC is kept upper-case in the user field, with no password.
    v.user = in.mac.trimmed().toUpper();
    v.password.clear();
    v.kind = SourceKind::stalker;
    v.playlistUrl.clear();
    const int index = activeLineIndex(v);
    clearHostLists(v, index);
    if (index >= 0) {
        LineMap &line = v.all[index];
        line.set(kKind, QStringLiteral("stalker"));
        line.set(kHost, v.host);
        line.set(kUser, v.user);
        line.set(kPass, QString());
        line.set(kUrl, QString());
    } else if (!v.host.isEmpty()) {
        LineMap line;
        line.set(kId, m_store->newLineId(v));
        line.set(kName, defaultListName(v.host, v.all.size()));
        line.set(kHost, v.host);
        line.set(kUser, v.user);
        line.set(kPass, QString());
        line.set(kKind, QStringLiteral("stalker"));
        line.set(kUrl, QString());
        v.all.append(line);
        v.activeId = line.value(kId);
    }
    m_store->setLines(v);
    applyHostsToFailover();
    // The future resolves to true only after the save and the counter bump.
    return saveAndCount().then([] { return true; });
}

void LineOperations::clearHostLists(LineSettings &v, int lineIndex)
{
    v.hosts.clear();
    v.hostModes.clear();
    v.hostDisplays.clear();
    // The range check lets -1, meaning no active line, clear only the fields.
    if (lineIndex >= 0 && lineIndex < v.all.size()) {
        LineMap &line = v.all[lineIndex];
        line.remove(kHosts);
        line.remove(kHostmode);
        line.remove(kHostshow);
    }
}

// This overload stores and updates the failover but does not save; that is left to the caller.
void LineOperations::clearHostLists(int lineIndex)
{
    LineSettings v = m_store->lines();
    clearHostLists(v, lineIndex);
    m_store->setLines(v);
    applyHostsToFailover();
}

QFuture<void> LineOperations::setDownloadLimit(int perDay)
{
    LineSettings v = m_store->lines();
    const int index = activeLineIndex(v);
    if (index < 0)
        return finished();
    v.all[index].set(kDlmax, clampedDownloadLimit(perDay));
    m_store->setLines(v);
    return saveAndCount();
}

void LineOperations::resetActiveLine()
{
    LineSettings v = m_store->lines();
    v.clearActiveLine();
    v.kind = SourceKind::xtream;
    // Back to the set-up page.
    v.withoutAccess = false;
    m_store->setLines(v);
    applyHostsToFailover();
    // Nothing loaded for a removed line may still be served.
    clearProviderCaches();
}

QFuture<void> LineOperations::removeAllLines()
{
    LineSettings v = m_store->lines();
    v.all.clear();
    m_store->setLines(v);
    // resetActiveLine reads the store again, so it works on the already emptied list.
    resetActiveLine();
    return saveAndCount();
}

QFuture<void> LineOperations::removeLine(const QString &id)
{
    LineSettings v = m_store->lines();
    // The line counts as active only if the active id really matched a stored line.
    const bool wasActive = v.activeId == id
        && std::any_of(v.all.cbegin(), v.all.cend(), [&](const LineMap &l) { return matchesLineId(l, id); });
    v.all.removeIf([&](const LineMap &l) { return matchesLineId(l, id); });
    m_store->setLines(v);
    // When the active line was removed and others remain, the first remaining line is switched to
    // with the favourites hint; that switch does its own save and count.
    if (wasActive && !v.all.isEmpty())
        return switchLine(v.all.first().value(kId), true);
    if (wasActive)
        resetActiveLine();
    return saveAndCount();
}

QFuture<bool> LineOperations::addLine(const NewLineInput &in)
{
    // Stalker users are MACs, so they are upper-cased before the check.
    const QString user = in.kind == SourceKind::stalker ? in.user.trimmed().toUpper() : in.user.trimmed();
    if (in.kind == SourceKind::stalker && !isValidPortalMac(user))
        return readyFuture(false);
    LineSettings v = m_store->lines();
    const QString id = m_store->newLineId(v);
    QString name = in.name.trimmed();
    if (name.isEmpty())
        name = defaultListName((in.kind == SourceKind::m3u ? in.playlistAddress : in.serverAddress).trimmed(), int(v.all.size()));
    LineMap line;
    line.set(kId, id);
    line.set(kName, name);
    line.set(kHost, normaliseServerUrlOrKeep(in.serverAddress));
    line.set(kUser, user);
    line.set(kPass, in.password.trimmed());
    line.set(kKind, enumName(in.kind));
    line.set(kUrl, in.playlistAddress.trimmed());
    v.all.append(line);
    m_store->setLines(v);
    // The new line is switched to at once, which copies it into the active-line fields; the result
    // is true after that switch's save.
    return switchLine(id, true).then([] { return true; });
}

QFuture<bool> LineOperations::renameLine(const QString &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    LineSettings v = m_store->lines();
    const auto it = std::find_if(v.all.begin(), v.all.end(), [&](const LineMap &l) { return matchesLineId(l, id); });
    // A blank name or an unknown id resolves to false and stores nothing.
    if (trimmed.isEmpty() || it == v.all.end())
        return readyFuture(false);
    it->set(kName, trimmed);
    m_store->setLines(v);
    return saveAndCount().then([] { return true; });
}

QFuture<void> LineOperations::setLineInBar(const QString &id, bool shown)
{
    LineSettings v = m_store->lines();
    const auto it = std::find_if(v.all.begin(), v.all.end(), [&](const LineMap &l) { return matchesLineId(l, id); });
    if (it == v.all.end())
        return finished();
    // A missing "leiste" means shown, so only hiding writes a value ("0").
    if (shown)
        it->remove(QStringLiteral("leiste"));
    else
        it->set(QStringLiteral("leiste"), QStringLiteral("0"));
    m_store->setLines(v);
    return saveAndCount();
}

QFuture<void> LineOperations::parkSyncMarks()
{
    LineSettings v = m_store->lines();
    // Sync marks are parked under the account "-ruht-" with no entries; saved without a counter
    // bump.
    v.syncMarks.entries = QJsonObject();
    v.syncMarks.account = QStringLiteral("-ruht-");
    m_store->setLines(v);
    return save();
}

// --- remote and preset lines ----------------------------------------------------------

QFuture<void> LineOperations::applyRemoteLines(const QList<TransferLine> &given, const RemoteLineOptions &options)
{
    // At most three transfer lines are used; the first is the main one.
    const QList<TransferLine> lines = given.mid(0, 3);
    if (lines.isEmpty())
        return finished();
    {
        // The first map that isRemoteLine accepts becomes active if it is not already, so that the
        // main transfer line overwrites it rather than the line that was active before.
        const LineSettings &v = m_store->lines();
        for (const LineMap &l : v.all) {
            if (!isRemoteLine(l))
                continue;
            // The new main line takes the place of the previous one.
            if (!matchesLineId(l, v.activeId))
                m_store->activateLineMap(LineMap(l));
            break;
        }
    }
    const TransferLine &main = lines.first();
    const LineSettings &v = m_store->lines();
    // A main line without credentials keeps the current user and password.
    const bool noAccess = main.user.isEmpty() && main.pass.isEmpty();
    ServerLineInput in;
    in.mainAddress = main.mainAddress();
    in.user = noAccess ? v.user : main.user;
    in.password = noAccess ? v.password : main.pass;
    in.hosts = main.hosts;
    // An empty but set mode list makes saveServerLine fill one "auto" per host, so three hosts get
    // [auto, auto, auto].
    in.modes = QStringList();
    in.displays = main.hostshow;
    in.name = main.name;
    in.downloadLimit = options.downloadLimit;
    in.sealed = options.sealed;
    // saveServerLine calls setLines before it returns its future, so `w` below already holds the
    // main line.
    saveServerLine(in);

    LineSettings w = m_store->lines();
    const int index = activeLineIndex(w);
    if (index >= 0) {
        // The main line becomes slot 1 and is marked as carrying its own hosts, which keeps
        // applyPresetHosts from changing them.
        w.all[index].set(kFern, QStringLiteral("1"));
        w.all[index].set(kFernhosts, QStringLiteral("1"));
    }
    for (int i = 1; i < lines.size(); ++i)
        upsertRemoteLine(w, i + 1, lines.at(i), true, options);

    const int count = lines.size();
    // Slots beyond the new count are dropped unless active: after three remote lines, a package of
    // two removes slot 3.
    w.all.removeIf([&](const LineMap &l) { return remoteSlotOf(l) > count && !matchesLineId(l, w.activeId); });
    m_store->setLines(w);
    return saveAndCount();
}

void LineOperations::upsertRemoteLine(int slot, const TransferLine &line, bool fernhosts,
                                      const RemoteLineOptions &options)
{
    LineSettings v = m_store->lines();
    upsertRemoteLine(v, slot, line, fernhosts, options);
    m_store->setLines(v);
}

void LineOperations::upsertRemoteLine(LineSettings &v, int slot, const TransferLine &line, bool fernhosts,
                                      const RemoteLineOptions &options)
{
    QStringList addresses;
    for (const QString &h : line.hosts.mid(0, 10))
        addresses << normalisedOrAsGiven(h);
    // Displays are cut or padded with "adresse" to the number of addresses, at most ten.
    QStringList displays = line.hostshow.mid(0, addresses.size());
    while (displays.size() < addresses.size())
        displays << kAddressShown;
    displays = normaliseHostDisplays(displays);

    const QString slotText = QString::number(slot);
    // The slot is found by the exact text of "fern"; -1 means a new map is appended.
    int index = -1;
    for (int i = 0; i < v.all.size(); ++i)
        if (v.all.at(i).value(kFern) == slotText) {
            index = i;
            break;
        }
    const std::optional<LineMap> existing = index >= 0 ? std::optional(v.all.at(index)) : std::nullopt;
    // An existing slot receiving empty credentials keeps its stored user and password.
    const bool keepAccess = existing && line.user.isEmpty() && line.pass.isEmpty();
    const QString user = keepAccess ? existing->value(kUser) : line.user;
    const QString pass = keepAccess ? existing->value(kPass) : line.pass;

    QString name = line.name;
    if (name.isEmpty()) {
        const HostDisplay d = HostDisplay::parse(displays.value(0));
        if (!options.sealed && d.kind == HostDisplayKind::address)
            name = defaultListName(addresses.value(0), v.all.size());
        else if (d.kind == HostDisplayKind::name)
            name = d.label;
        else
            name = line.user.isEmpty() ? QStringLiteral("Line") : line.user;
    }

    LineMap map;
    // An existing slot keeps its id, so references to that id still find the line.
    map.set(kId, existing ? existing->value(kId) : m_store->newLineId(v));
    map.set(kName, name);
    map.set(kHost, addresses.value(0));
    map.set(kUser, user);
    map.set(kPass, pass);
    map.set(kKind, QStringLiteral("xtream"));
    map.set(kUrl, QString());
    map.set(kHosts, joinLines(addresses));
    // Every host's mode is reset to "auto".
    map.set(kHostmode, joinLines(QStringList(addresses.size(), kAuto)));
    map.set(kHostshow, joinLines(displays));
    if (options.sealed)
        map.set(kHidden, QStringLiteral("1"));
    // A given limit is clamped and written; otherwise a stored "dlmax" is carried over, and
    // otherwise none is set.
    if (options.downloadLimit)
        map.set(kDlmax, clampedDownloadLimit(*options.downloadLimit));
    else if (existing && !existing->value(kDlmax).isEmpty())
        map.set(kDlmax, existing->value(kDlmax));
    map.set(kFern, slotText);
    if (fernhosts)
        map.set(kFernhosts, QStringLiteral("1"));

    // The active-line fields stay as they are, also for the active line; they follow at
    // the next switch to it.
    if (index >= 0)
        v.all[index] = map;
    else
        v.all.append(map);
}

int LineOperations::removeRemoteLines(const QStringList &users)
{
    QSet<QString> names;
    for (const QString &u : users)
        if (!u.trimmed().isEmpty())
            names.insert(u.trimmed());
    // Blank user names are ignored; with none left nothing changes and 0 is returned.
    if (names.isEmpty())
        return 0;

    // Only slots 2 and above can match, so the main remote line is never removed here.
    auto named = [&](const LineMap &l) { return remoteSlotOf(l) >= 2 && names.contains(l.value(kUser).trimmed()); };
    LineSettings v = m_store->lines();
    const int before = v.all.size();
    // The active line is held back first; it is handled below only after another line has taken
    // its place.
    v.all.removeIf([&](const LineMap &l) { return named(l) && !matchesLineId(l, v.activeId); });
    m_store->setLines(v);

    const int activeIndex = activeLineIndex(v);
    // The replacement is the first other remote line, else the first other line; without another
    // line the active one stays.
    if (activeIndex >= 0 && named(v.all.at(activeIndex)) && v.all.size() > 1) {
        QString target;
        for (const LineMap &l : v.all)
            if (!matchesLineId(l, v.activeId) && isRemoteLine(l)) {
                target = l.value(kId);
                break;
            }
        if (target.isEmpty())
            for (const LineMap &l : v.all)
                if (!matchesLineId(l, v.activeId)) {
                    target = l.value(kId);
                    break;
                }
        const QString previous = v.activeId;
        // switchLine writes the store before it returns, so the previous line can be removed from
        // the settings read right after.
        switchLine(target, false);
        LineSettings after = m_store->lines();
        after.all.removeIf([&](const LineMap &l) { return matchesLineId(l, previous); });
        m_store->setLines(after);
    }
    // The count includes a removed active line; the save runs only when something went.
    const int removed = before - m_store->lines().all.size();
    if (removed > 0)
        saveAndCount();
    return removed;
}

QFuture<void> LineOperations::applyPresetHosts(const QList<AccessPreset> &presets)
{
    if (presets.isEmpty())
        return finished();
    bool changed = false;
    LineSettings v = m_store->lines();
    for (LineMap &line : v.all) {
        // The active line and lines carrying their own hosts are skipped; the active line is
        // handled through applyBrandingHosts below.
        if (matchesLineId(line, v.activeId) || line.value(kFernhosts) == QLatin1String("1"))
            continue;
        const int n = remoteSlotOf(line);
        // Slot n takes preset n - 1; a line with no slot, or a slot beyond the presets, stays
        // unchanged.
        if (n < 1 || n > presets.size())
            continue;
        const AccessPreset &preset = presets.at(n - 1);
        QStringList given;
        for (const QString &h : preset.hosts.mid(0, 10))
            given << normalisedOrAsGiven(h);
        const auto [addresses, indexes] = uniqueHosts(given);
        if (addresses.isEmpty())
            continue;
        const QStringList displays = normaliseHostDisplays(pickByIndexes(preset.show, indexes));
        // A line whose addresses and displays already match is left alone; modes are reset to
        // "auto" only when the addresses changed.
        const bool sameAddresses = splitLines(line.value(kHosts)) == addresses;
        if (sameAddresses && splitLines(line.value(kHostshow)) == displays)
            continue;
        if (!sameAddresses)
            line.set(kHostmode, joinLines(QStringList(addresses.size(), kAuto)));
        line.set(kHost, addresses.first());
        line.set(kHosts, joinLines(addresses));
        line.set(kHostshow, joinLines(displays));
        changed = true;
    }

    int slot = 1;
    const int activeIndex = activeLineIndex(v);
    if (activeIndex >= 0) {
        LineMap &active = v.all[activeIndex];
        // An active line without a slot is made slot 1.
        if (remoteSlotOf(active) == 0) {
            active.set(kFern, QStringLiteral("1"));
            changed = true;
        }
        slot = remoteSlotOf(active);
    }
    m_store->setLines(v);
    QFuture<void> branding = finished();
    const bool activeHasOwnHosts = activeIndex >= 0 && v.all.at(activeIndex).value(kFernhosts) == QLatin1String("1");
    if (slot >= 1 && presets.size() >= slot && !activeHasOwnHosts)
        branding = applyBrandingHosts(presets.at(slot - 1).hosts, presets.at(slot - 1).show);
    // When some map changed, the save's future is returned; otherwise the branding update's future
    // is.
    if (changed)
        return save();
    return branding;
}

QFuture<void> LineOperations::applyBrandingHosts(const QStringList &given, const QStringList &givenDisplays)
{
    QStringList trimmed;
    for (const QString &h : given)
        if (!h.trimmed().isEmpty())
            trimmed << normalisedOrAsGiven(h.trimmed());
    // Blanks go first and the cut to ten follows, so ten usable hosts are kept.
    trimmed = trimmed.mid(0, 10);
    // Indexes point into the given list, so the displays keep their pairing.
    QList<int> positions;
    // `positions` maps each kept entry back to its index in `given`. Given ["", "a", "b"] gives
    // positions [1, 2], so displays 1 and 2 are picked.
    for (int i = 0; i < given.size(); ++i)
        if (!given.at(i).trimmed().isEmpty())
            positions << i;
    const auto [addresses, kept] = uniqueHosts(trimmed);
    if (addresses.isEmpty())
        return finished();
    QList<int> indexes;
    for (int k : kept)
        indexes << positions.at(k);
    const QStringList displays = normaliseHostDisplays(pickByIndexes(givenDisplays, indexes));

    const LineSettings &v = m_store->lines();
    const bool sameList = hostList(v) == addresses;
    // An identical list, main address and displays leave the settings untouched.
    if (sameList && v.host == addresses.first() && v.hostDisplays == displays)
        return finished();
    ServerLineInput in;
    in.mainAddress = addresses.first();
    in.user = v.user;
    in.password = v.password;
    in.hosts = addresses;
    // Modes are reset to "auto" only when the list changed; otherwise the stored ones stay.
    if (!sameList)
        in.modes = QStringList();
    in.displays = displays;
    // The line keeps its sealed state through the rewrite.
    in.sealed = isActiveLineSealed(v);
    return saveServerLine(in);
}
