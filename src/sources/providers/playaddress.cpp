/*
 * Decides whether a provider's play address has a network scheme by comparing the part before
 * "://" with fixed scheme lists, ignoring case. It also writes the log line for a refused address.
 */
#include "sources/providers/playaddress.h"

#include "core/log.h"

#include <QStringView>

bool isNetworkPlayAddress(const QString &address, PlayAddressSchemes schemes)
{
    const qsizetype colon = address.indexOf(QLatin1String("://"));
    if (colon <= 0 || colon + 3 >= address.size())
        return false;
    const QStringView scheme = QStringView(address).left(colon);
    // Schemes are ASCII: letters compared without case, one by one.
    auto is = [&](const char *s) {
        qsizetype i = 0;
        for (; s[i]; ++i) {
            if (i >= scheme.size())
                return false;
            char16_t c = scheme[i].unicode();
            if (c >= 'A' && c <= 'Z')
                c = char16_t(c + 32);
            if (c != char16_t(s[i]))
                return false;
        }
        // The lengths must match, so "httpx" does not pass as "http" by prefix.
        return i == scheme.size();
    };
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
