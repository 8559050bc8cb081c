#pragma once
// What machine this is, for the performance test's device card and report: operating system,
// model, processor, graphics, memory and system drive. Gathered once per run from the
// platform's answer (key=value lines) and then kept.

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

// key=value lines: a line without "=" or starting with it is skipped, both sides are trimmed,
// a later key replaces an earlier one.
QMap<QString, QString> parseKeyValueAnswer(const QString &text);

// The device information map from the processor count and the platform's answer (keys os,
// ramTotalMb, ramFreiMb, modell, cpu, gpu, romTotalBytes, romFreiBytes). Entries that are
// empty or 0 are dropped.
QVariantMap deviceInfoFrom(int processors, const QMap<QString, QString> &answer);

class DeviceInfo
{
public:
    // The map of this run: built at the first call, the same map after.
    QVariantMap cached();

private:
    std::optional<QVariantMap> m_map;
};
