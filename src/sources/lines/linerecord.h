#pragma once
// The small rules every access-line operation shares: how one address is shown, address
// modes, the list texts of a line map, ids, the fingerprint that tells sync a line changed,
// and the read-only questions about the active line.

#include "core/enums.h"
#include "core/settingsstore.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// How one address of a line is shown: the address itself, a label in its place, or nothing.
struct HostDisplay
{
    HostDisplayKind kind = HostDisplayKind::address;
    QString label; // empty unless kind is name

    static HostDisplay address() { return {HostDisplayKind::address, QString()}; }
    static HostDisplay off() { return {HostDisplayKind::off, QString()}; }
    // "aus" gives off, "name:<label>" a label (off when the label is blank), anything else address.
    static HostDisplay parse(const QString &text);
    // A cleaned label; an empty one means the address is not shown at all.
    static HostDisplay fromLabel(const QString &text);
    // "adresse", "name:" + label or "aus".
    QString text() const;
    bool operator==(const HostDisplay &) const = default;
};

// Line breaks and tabs become one blank, trimmed, at most 40 characters.
QString cleanHostLabel(const QString &text);

// "aus" → aus, "an" → an, any other text → auto (matched exactly, case included).
AdressModus hostModeFromText(const QString &text);
QString hostModeText(AdressModus mode);
QList<AdressModus> hostModesFromTexts(const QStringList &texts);

// Entries trimmed, empty ones dropped, joined with "\n".
QString joinLines(const QStringList &entries);
// The entries at the given indexes, in index order; indexes beyond the list are skipped.
QStringList pickByIndexes(const QStringList &list, const QList<int> &indexes);
// The text when its trimmed form is not empty, else the empty text.
QString orEmpty(const QString &text);
// Two lower-case hex digits, zero-padded.
QString hexByte(quint8 byte);

// A base-36 millisecond id that no line has and that `reserved` does not hold; it is added
// to `reserved`, so several lines made in one pass get distinct ids.
QString newUniqueLineId(qint64 nowMs, const QList<LineMap> &lines, QSet<QString> &reserved);

bool matchesLineId(const LineMap &line, const QString &id);
bool isRemoteLine(const LineMap &line); // its fern is "1"
// The line's fern as a whole number; 0 when missing or not a number.
int remoteSlotOf(const LineMap &line);

// SHA-256 over name, kind, url, host, user, pass, hosts, hostmode, hostshow, hidden, dlmax,
// fern and fernhosts; id and leiste do not take part, so activating or hiding a line from the
// rail does not count as a change of the line.
QString lineFingerprint(const LineMap &line);
// The fingerprints of all lines in list order, concatenated.
QString jointLineFingerprint(const QList<LineMap> &lines);

// A portal MAC address as the set-up page accepts it: six pairs of hex digits joined by ':' or '-'.
bool isValidPortalMac(const QString &mac);

// Questions about the active line, answered from the settings' active-line fields.
bool hasXtreamAccess(const LineSettings &v);
// The trimmed non-empty entries of the host list, else the main address alone when set.
QStringList hostList(const LineSettings &v);
HostDisplay hostDisplayAt(const LineSettings &v, int index);
bool isActiveLineSealed(const LineSettings &v);
// Sealed, or some address is shown as a label or not at all.
bool hidesLineAddresses(const LineSettings &v);
// What names the active server: the label, the address, or nothing.
QString serverDisplayName(const LineSettings &v);
// The active line's map, when the active id names a line.
const LineMap *activeLine(const LineSettings &v);
int activeLineIndex(const LineSettings &v);
