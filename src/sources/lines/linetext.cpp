#include "sources/lines/linetext.h"

#include <QRegularExpression>
#include <QUrl>

QString normaliseServerUrl(const QString &address)
{
    QString t = address.trimmed();
    if (t.isEmpty())
        return QString();
    if (!t.contains(QLatin1String("://")))
        t.prepend(QLatin1String("http://"));
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return QString();
    return t;
}

QString normaliseServerUrlOrKeep(const QString &address)
{
    const QString n = normaliseServerUrl(address);
    // Falls back to the raw input, untrimmed, when it does not parse, so the user's text is kept
    // as entered.
    return n.isEmpty() ? address : n;
}

QStringList normaliseHostDisplays(const QStringList &entries)
{
    // Canonical display texts: "aus", "name:" with a cleaned label (a blank label means
    // the address is not shown: "aus"), anything else "adresse".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    QStringList out;
    for (const QString &entry : entries) {
        const QString t = entry.trimmed();
        if (t == QLatin1String("aus")) {
            out << t;
        } else if (t.startsWith(QLatin1String("name:"))) {
            // The label is what follows "name:", with runs of line breaks and tabs turned into one
            // space. For example, "name: Kitchen\nTV" becomes "name:Kitchen TV".
            QString label = t.mid(5).replace(breaks, QStringLiteral(" ")).trimmed();
            if (label.size() > 40)
                label = label.left(40).trimmed();
            out << (label.isEmpty() ? QStringLiteral("aus") : QStringLiteral("name:") + label);
        } else {
            // Any other entry, including an empty one, becomes "adresse", so the output has
            // exactly as many entries as the input.
            out << QStringLiteral("adresse");
        }
    }
    return out;
}

QStringList splitLines(const QString &text)
{
    QStringList out;
    // Splits on CRLF, CR or LF, so text from any platform gives the same lines; blank lines are
    // dropped.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const QString &part : text.split(breaks)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QString defaultListName(const QString &address, int lineIndex)
{
    // Only an address written with its scheme names the list; the match is case-sensitive.
    static const QRegularExpression hostPart(QStringLiteral("^https?://([^/:]+)"));
    // The capture is the host up to the first slash or colon. An address without a scheme, or with
    // the scheme in capitals, gives no match.
    const QString host = hostPart.match(address).captured(1);
    if (!host.isEmpty())
        return host;
    // The first line (index 0) gets "Meine Liste"; index 2 gets "Liste 3".
    return lineIndex == 0 ? QStringLiteral("Meine Liste") : QStringLiteral("Liste %1").arg(lineIndex + 1);
}
