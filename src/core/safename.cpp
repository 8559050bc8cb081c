/*
 * Turns outside text into a file name part made only of ASCII letters, digits, '-' and '_'.
 */
#include "core/safename.h"

#include "core/hashing.h"

QString safeFileNamePart(const QString &text, int maxLength)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                          || u == '-' || u == '_';
        out.append(keep ? c : QLatin1Char('_'));
    }
    if (out.isEmpty())
        out = QStringLiteral("_");
    // Limits below 16 are raised to 16. An over-long result keeps maxLength - 9 characters, then
    // '_' and 8 hex digits of the input's hash: 100 characters at a limit of 80 give 71 + 1 + 8.
    maxLength = qMax(maxLength, 16);
    if (out.size() > maxLength) {
        const QString tag = sha256Hex(text).left(8);
        out = out.left(maxLength - 9) + QLatin1Char('_') + tag;
    }
    return out;
}

bool isSafeFileNamePart(const QString &text, int maxLength)
{
    return !text.isEmpty() && safeFileNamePart(text, maxLength) == text;
}
