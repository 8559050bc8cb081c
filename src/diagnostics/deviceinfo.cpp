/*
 * Turns the platform's key=value text into the device map. parseKeyValueAnswer splits the lines,
 * and deviceInfoFrom keeps the known keys and converts sizes. DeviceInfo::cached builds the map on
 * its first call and keeps it in m_map.
 */
#include "diagnostics/deviceinfo.h"

#include "platform/platform.h"

#include <QStringList>
#include <QThread>

QMap<QString, QString> parseKeyValueAnswer(const QString &text)
{
    QMap<QString, QString> out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // An index of -1 (no '=') and 0 (empty key) both skip the line; "a=b=c" gives key "a" with
        // value "b=c".
        if (eq <= 0)
            continue;
        out.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return out;
}

QVariantMap deviceInfoFrom(int processors, const QMap<QString, QString> &answer)
{
    QVariantMap map;
    map.insert(QStringLiteral("kerne"), processors);
    for (const char *key : {"os", "modell", "cpu", "gpu"}) {
        const QString v = answer.value(QLatin1String(key));
        if (!v.isEmpty())
            map.insert(QLatin1String(key), v);
    }
    bool totalOk = false;
    bool freeOk = false;
    const qint64 total = answer.value(QStringLiteral("ramTotalMb")).toLongLong(&totalOk);
    const qint64 free = answer.value(QStringLiteral("ramFreiMb")).toLongLong(&freeOk);
    // Both RAM values go in only when both parse as whole numbers, so the map never holds one
    // without the other.
    if (totalOk && freeOk) {
        map.insert(QStringLiteral("ramTotalMb"), total);
        map.insert(QStringLiteral("ramFreiMb"), free);
    }
    const std::pair<const char *, const char *> drives[] = {{"romTotalBytes", "romTotalGb"}, {"romFreiBytes", "romFreiGb"}};
    for (const auto &[from, to] : drives) {
        bool ok = false;
        const qint64 bytes = answer.value(QLatin1String(from)).toLongLong(&ok);
        // Bytes become GiB as a double, e.g. 68719476736 bytes gives 64.0; zero, negative or
        // unparsable sizes are left out.
        if (ok && bytes > 0)
            map.insert(QLatin1String(to), double(bytes) / 1073741824.0);
    }
    // The final sweep drops invalid entries, empty texts and non-text values equal to 0, so a
    // processor count of 0 disappears too.
    for (auto it = map.begin(); it != map.end();) {
        const QVariant &v = it.value();
        const bool empty = !v.isValid() || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty())
                           || (v.metaType().id() != QMetaType::QString && v.toDouble() == 0);
        it = empty ? map.erase(it) : std::next(it);
    }
    return map;
}

QVariantMap DeviceInfo::cached()
{
    // The platform is asked only on the first call; later calls return the stored map.
    if (!m_map)
        m_map = deviceInfoFrom(QThread::idealThreadCount(), parseKeyValueAnswer(platform::deviceInformation()));
    return *m_map;
}
