#include "sources/providers/playaddress.h"

#include "core/log.h"

#include <QStringView>

bool isNetworkPlayAddress(const QString &address, PlayAddressSchemes schemes)
{
    const qsizetype colon = address.indexOf(QLatin1String("://"));
    if (colon <= 0 || colon + 3 >= address.size())
        return false;
    const QStringView scheme = QStringView(address).left(colon);
    auto is = [&](const char *s) { return scheme.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
    if (is("http") || is("https"))
        return true;
    if (schemes == PlayAddressSchemes::Web)
        return false;
    return is("rtmp") || is("rtmps") || is("rtsp") || is("rtp") || is("udp");
}

void logRefusedPlayAddress(const QString &source, const QString &address, int count)
{
    QString line = QStringLiteral("QUELLE %1: Wiedergabeadresse ohne Netzschema abgelehnt: %2").arg(source, address.left(200));
    if (count > 1)
        line += QStringLiteral(" (%1 Eintraege)").arg(count);
    appendLog(line);
}
