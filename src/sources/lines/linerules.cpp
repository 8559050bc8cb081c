/*
 * Brings loaded line settings into a consistent state and copies a chosen line into the settings'
 * active-line fields. settleLoadedLines runs in a fixed order: it normalises the displays, turns a
 * lone legacy server into a line, normalises addresses, drops lines named by deleted sync marks,
 * makes sure the active id names a line, and then refreshes the host lists from the active line.
 * It reports whether the file content changed. hostsChanged passes the active host list, its modes
 * and the hiding flag to the failover.
 */
#include "sources/lines/linerules.h"

#include "sources/lines/linerecord.h"
#include "sources/lines/linetext.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/itemids.h"

#include <QJsonObject>

#include <algorithm>

// The failover is held by reference, so it must outlive these rules.
LineRules::LineRules(HostFailover &failover) : m_failover(failover)
{
}

SettingsLineRules::Settled LineRules::settleLoadedLines(LineSettings &v, qint64 nowMs)
{
    Settled settled;
    v.hostDisplays = normaliseHostDisplays(v.hostDisplays);

    // An old file with one server and no line list.
    if (v.all.isEmpty() && !v.host.trimmed().isEmpty()) {
        // The legacy line takes the raw host; the loop below then normalises it like any other
        // line.
        QJsonObject legacy{{QStringLiteral("id"), freshLineId(v.all, nowMs)},
                           {QStringLiteral("name"), defaultListName(normaliseServerUrlOrKeep(v.host), 0)},
                           {QStringLiteral("host"), v.host},
                           {QStringLiteral("user"), v.user},
                           {QStringLiteral("pass"), v.password}};
        const LineMap line = LineMap::normalised(legacy);
        v.all = {line};
        v.activeId = line.value(QStringLiteral("id"));
        settled.madeLegacyLine = true;
    }

    {
        const QString n = normaliseServerUrlOrKeep(v.host);
        // This is the only plain assignment to changed; every later step can only set it to true.
        settled.changed = n != v.host;
        v.host = n;
    }
    for (LineMap &line : v.all) {
        const QString host = line.value(QStringLiteral("host"));
        if (host.isEmpty())
            continue;
        // A line's host is replaced only when normalising yields a non-empty, different text.
        const QString n = normaliseServerUrl(host);
        if (!n.isEmpty() && n != host) {
            line.set(QStringLiteral("host"), n);
            settled.changed = true;
        }
    }
    // Host list entries are normalised in place without marking the settings changed.
    for (QString &h : v.hosts)
        h = normaliseServerUrlOrKeep(h);

    // Deleted ids are applied once and then cleared. If the active line was among them, the first
    // remaining line is fully activated.
    if (!v.syncMarks.deleted.isEmpty()) {
        const QStringList gone = v.syncMarks.deleted;
        v.syncMarks.deleted.clear();
        v.all.removeIf([&](const LineMap &l) { return gone.contains(l.value(QStringLiteral("id"))); });
        if (gone.contains(v.activeId)) {
            if (!v.all.isEmpty())
                activate(v, v.all.first());
            else
                v.clearActiveLine();
        }
        settled.changed = true;
    }

    if (!v.all.isEmpty()) {
        const bool found = std::any_of(v.all.cbegin(), v.all.cend(),
                                       [&](const LineMap &l) { return matchesLineId(l, v.activeId); });
        // Only the id moves to the first line here; host, user and password stay as loaded.
        if (!found)
            v.activeId = v.all.first().value(QStringLiteral("id"));
    }
    // The first line with the active id (an id may be empty).
    const auto active = std::find_if(v.all.cbegin(), v.all.cend(),
                                     [&](const LineMap &l) { return matchesLineId(l, v.activeId); });
    if (active != v.all.cend()) {
        const QStringList hosts = splitLines(active->value(QStringLiteral("hosts")));
        const QStringList modes = splitLines(active->value(QStringLiteral("hostmode")));
        const QStringList shows = splitLines(active->value(QStringLiteral("hostshow")));
        // Each list replaces the loaded one only when the line's list is non-empty.
        if (!hosts.isEmpty())
            v.hosts = hosts;
        if (!modes.isEmpty())
            v.hostModes = modes;
        if (!shows.isEmpty())
            v.hostDisplays = shows;
    }
    return settled;
}

void LineRules::activate(LineSettings &v, const LineMap &line)
{
    v.activeId = line.value(QStringLiteral("id"));
    v.host = line.value(QStringLiteral("host"));
    v.user = line.value(QStringLiteral("user"));
    v.password = line.value(QStringLiteral("pass"));
    v.hosts = splitLines(line.value(QStringLiteral("hosts")));
    v.hostModes = splitLines(line.value(QStringLiteral("hostmode")));
    // Displays are normalised here, but modes are taken as stored; unknown mode texts later read
    // as auto.
    v.hostDisplays = normaliseHostDisplays(splitLines(line.value(QStringLiteral("hostshow"))));
    v.kind = sourceKindFromName(line.value(QStringLiteral("kind")));
    v.playlistUrl = line.value(QStringLiteral("url"));
    clearProviderCaches();
}

QString LineRules::fingerprint(const LineMap &line) const
{
    return lineFingerprint(line);
}

void LineRules::hostsChanged(const LineSettings &v)
{
    // The failover receives the trimmed host list, the modes as enums, and whether the sealed
    // state or displays hide addresses.
    m_failover.configure(hostList(v), hostModesFromTexts(v.hostModes), hidesLineAddresses(v));
}
