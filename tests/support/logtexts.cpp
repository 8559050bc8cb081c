/*
 * Empties the shared log buffer and keeps only each entry's text.
 */
#include "logtexts.h"

#include "core/log.h"

QStringList logTexts()
{
    QStringList out;
    for (const LogEntry &e : LogBuffer::takeAll())
        out << e.text;
    return out;
}
