/*
 * Implements the shared access-line helpers: how one address is shown (parsed from and written
 * back to text), address-mode texts, list joining and picking, line ids, remote slots, change
 * fingerprints, the portal MAC check, and read-only questions about the active line. The
 * active-line questions build on each other. activeLine goes through activeLineIndex.
 * isActiveLineSealed reads the active line's map. hidesLineAddresses and serverDisplayName combine
 * that seal with hostList and hostDisplayAt, which read only the settings' active-line fields.
 */
#include "sources/lines/linerecord.h"

#include "core/hashing.h"

#include <QRegularExpression>

namespace {
// The prefix is shared by parse and text, so parse(text()) gives back the same label when that
// label is already clean.
const QString kName = QStringLiteral("name:");
}

HostDisplay HostDisplay::parse(const QString &text)
{
    // Trimmed first, so " aus " is off. The label is cleaned again by fromLabel, so "name:
    // Home\n" becomes the label "Home".
    const QString t = text.trimmed();
    if (t == QLatin1String("aus"))
        return off();
    if (t.startsWith(kName))
        return fromLabel(t.mid(kName.size()));
    return address();
}

HostDisplay HostDisplay::fromLabel(const QString &text)
{
    // A label that cleans to nothing falls back to off, so a name display never carries an empty
    // label.
    const QString label = cleanHostLabel(text);
    if (label.isEmpty())
        return off();
    return {HostDisplayKind::name, label};
}

QString HostDisplay::text() const
{
    switch (kind) {
    case HostDisplayKind::address:
        return QStringLiteral("adresse");
    case HostDisplayKind::name:
        return kName + label;
    case HostDisplayKind::off:
        // Off leaves the switch, so the final return also answers for any kind value outside the
        // three cases.
        break;
    }
    return QStringLiteral("aus");
}

QString cleanHostLabel(const QString &text)
{
    // Each run of CR, LF or tab becomes one blank, so "A\r\n\tB" gives "A B".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    QString t = QString(text).replace(breaks, QStringLiteral(" ")).trimmed();
    // The cut label is trimmed again, so a blank at the 40th character does not end it.
    if (t.size() > 40)
        t = t.left(40).trimmed();
    return t;
}

AdressModus hostModeFromText(const QString &text)
{
    // Matching is exact, so "An" or "AUS" both give auto.
    if (text == QLatin1String("aus"))
        return AdressModus::aus;
    if (text == QLatin1String("an"))
        return AdressModus::an;
    return AdressModus::auto_;
}

QString hostModeText(AdressModus mode)
{
    return enumName(mode);
}

QList<AdressModus> hostModesFromTexts(const QStringList &texts)
{
    QList<AdressModus> out;
    out.reserve(texts.size());
    for (const QString &t : texts)
        out << hostModeFromText(t);
    return out;
}

QString joinLines(const QStringList &entries)
{
    QStringList kept;
    for (const QString &e : entries) {
        const QString t = e.trimmed();
        if (!t.isEmpty())
            kept << t;
    }
    return kept.join(QLatin1Char('\n'));
}

QStringList pickByIndexes(const QStringList &list, const QList<int> &indexes)
{
    QStringList out;
    // Negative indexes are skipped as well, and a repeated index repeats its entry.
    for (int i : indexes)
        if (i >= 0 && i < list.size())
            out << list.at(i);
    return out;
}

QString orEmpty(const QString &text)
{
    // A whitespace-only text gives the empty text. Any other text comes back untrimmed.
    return text.trimmed().isEmpty() ? QString() : text;
}

QString hexByte(quint8 byte)
{
    // Width 2, base 16, padded with '0': 10 gives "0a".
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
}

QString newUniqueLineId(qint64 nowMs, const QList<LineMap> &lines, QSet<QString> &reserved)
{
    // The id must be free both in `reserved` and among the ids of every line.
    auto taken = [&](const QString &id) {
        if (reserved.contains(id))
            return true;
        for (const LineMap &l : lines)
            if (l.value(QStringLiteral("id")) == id)
                return true;
        return false;
    };
    // Counts up from the timestamp in base 36. For example, nowMs 36 gives "10", and if "10" is
    // taken the next try is "11".
    qint64 n = nowMs;
    QString id = QString::number(n, 36);
    while (taken(id))
        id = QString::number(++n, 36);
    // Reserving the id makes a second call with the same nowMs in one pass move on to the next
    // number.
    reserved.insert(id);
    return id;
}

bool matchesLineId(const LineMap &line, const QString &id)
{
    return line.value(QStringLiteral("id")) == id;
}

bool isRemoteLine(const LineMap &line)
{
    return line.value(QStringLiteral("fern")) == QLatin1String("1");
}

int remoteSlotOf(const LineMap &line)
{
    bool ok = false;
    // Trimmed before parsing, so " 3 " gives slot 3, while "" or "x" gives 0.
    const int n = line.value(QStringLiteral("fern")).trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString lineFingerprint(const LineMap &line)
{
    // Fixed key order. Each pair is "key=value", and pairs are joined with U+0001, so a value
    // cannot run into the next key.
    static const char *const keys[] = {"name",     "kind",     "url",    "host",  "user",
                                       "pass",     "hosts",    "hostmode", "hostshow", "hidden",
                                       "dlmax",    "fern",     "fernhosts"};
    QStringList parts;
    for (const char *key : keys)
        parts << QLatin1String(key) + QLatin1Char('=') + line.value(QLatin1String(key));
    return sha256Hex(parts.join(QChar(0x0001)));
}

QString jointLineFingerprint(const QList<LineMap> &lines)
{
    // Plain concatenation with no separator, so swapping two lines or dropping one changes the
    // result.
    QString joined;
    for (const LineMap &l : lines)
        joined += lineFingerprint(l);
    return joined;
}

bool isValidPortalMac(const QString &mac)
{
    // Anchored at both ends, and separators may be mixed, so "aa:bb-cc:dd:ee:ff" passes. The input
    // is trimmed first.
    static const QRegularExpression pattern(QStringLiteral("^([0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}$"));
    return pattern.match(mac.trimmed()).hasMatch();
}

bool hasXtreamAccess(const LineSettings &v)
{
    return !v.host.trimmed().isEmpty() && !v.user.trimmed().isEmpty()
        && !v.password.trimmed().isEmpty();
}

QStringList hostList(const LineSettings &v)
{
    QStringList out;
    for (const QString &h : v.hosts) {
        const QString t = h.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    // The fallback is the main address as stored, untrimmed.
    if (out.isEmpty() && !v.host.trimmed().isEmpty())
        out << v.host;
    return out;
}

HostDisplay hostDisplayAt(const LineSettings &v, int index)
{
    // A display list shorter than the host list shows the remaining addresses as addresses.
    if (index < 0 || index >= v.hostDisplays.size())
        return HostDisplay::address();
    return HostDisplay::parse(v.hostDisplays.at(index));
}

const LineMap *activeLine(const LineSettings &v)
{
    const int i = activeLineIndex(v);
    return i < 0 ? nullptr : &v.all.at(i);
}

int activeLineIndex(const LineSettings &v)
{
    if (v.activeId.isEmpty())
        return -1;
    for (int i = 0; i < v.all.size(); ++i)
        if (matchesLineId(v.all.at(i), v.activeId))
            return i;
    return -1;
}

bool isActiveLineSealed(const LineSettings &v)
{
    const LineMap *line = activeLine(v);
    // Only the exact text "1" seals a line.
    return line && line->value(QStringLiteral("hidden")) == QLatin1String("1");
}

bool hidesLineAddresses(const LineSettings &v)
{
    if (isActiveLineSealed(v))
        return true;
    // Counts over the host list, not the display list, so display entries beyond the last address
    // are ignored.
    const int count = hostList(v).size();
    for (int i = 0; i < count; ++i)
        if (hostDisplayAt(v, i).kind != HostDisplayKind::address)
            return true;
    return false;
}

QString serverDisplayName(const LineSettings &v)
{
    // Only the main address's display counts. A sealed line with a label still returns that label,
    // because the seal is checked only for the address case.
    const HostDisplay d = hostDisplayAt(v, 0);
    switch (d.kind) {
    case HostDisplayKind::off:
        return QString();
    case HostDisplayKind::name:
        return d.label;
    case HostDisplayKind::address:
        break;
    }
    return isActiveLineSealed(v) ? QString() : v.host;
}
