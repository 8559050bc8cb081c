/*
 * Splits an address at its first "|" into the address and an ordered list of request headers,
 * checking each option's name, percent-decoding its value and giving known header names one
 * spelling. Any malformed option returns the whole input as the address with no headers.
 */
#include "playback/streamaddress.h"

#include <QUrl>

namespace {

bool isHeaderName(QStringView name)
{
    // QChar::isLetter admits any letter as the first character, but the loop below then rejects
    // everything outside ASCII letters, digits, "-" and "_".
    if (name.isEmpty() || !name.front().isLetter())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The spellings playlists use for the headers the player sends itself.
QString headerName(const QString &key)
{
    // Matching ignores case, so "USERAGENT" becomes "User-Agent"; any other name is kept as
    // written.
    const QString lower = key.toLower();
    if (lower == QLatin1String("user-agent") || lower == QLatin1String("useragent"))
        return QStringLiteral("User-Agent");
    if (lower == QLatin1String("referer") || lower == QLatin1String("referrer"))
        return QStringLiteral("Referer");
    if (lower == QLatin1String("origin"))
        return QStringLiteral("Origin");
    if (lower == QLatin1String("cookie"))
        return QStringLiteral("Cookie");
    return key;
}

} // namespace

StreamAddress splitStreamOptions(const QString &address)
{
    const qsizetype bar = address.indexOf(QLatin1Char('|'));
    // Covers both no "|" and a "|" at index 0, where no address would precede it.
    if (bar <= 0)
        return {address, {}};
    StreamAddress out{address.left(bar), {}};
    const QString rest = address.mid(bar + 1);
    if (rest.isEmpty())
        return out; // a bare "|" at the end carries nothing
    for (const QString &item : rest.split(QLatin1Char('&'))) {
        // Empty items from "&&" or a trailing "&" are skipped.
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0 || !isHeaderName(QStringView(item).left(eq)))
            return {address, {}};
        // Only the first "=" splits, so "a=b=c" gives the value "b=c"; the value may be empty.
        const QString value = QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
        out.headers.append({headerName(item.left(eq)), value});
    }
    return out;
}
