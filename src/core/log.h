#pragma once
// The one log entry point. Every part of Telvar writes its German log lines through
// appendLog: the line is masked, stamped with the local time and put into the in-memory log
// buffer; the crash log writes the buffer to crash.log about once a second. There is no
// other log file and no level.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Clock;

struct LogEntry
{
    QString time; // local time, "YYYY-MM-DDTHH:MM:SS.mmm[uuu]"
    QString text; // already masked
};

void appendLog(const QString &text);

// What the masking must know about the user's lines at the moment of a call. The settings
// store provides it; until it is wired, nothing configured is masked (the URL patterns
// still are).
struct MaskingSource
{
    QString activeUser;     // the active line's user name
    QString activePassword; // and password
    QString activeHost;     // its single address
    QStringList activeHosts; // its address list
    // Secrets of every stored line: user names, passwords, playlist addresses, portal MACs.
    QStringList userNames;
    QStringList passwords;
    QStringList otherSecrets;
};
void setMaskingSource(std::function<MaskingSource()> source);

// Replaces credentials in a text by "***": query values of credential parameters, the user
// and password segments of stream paths, user information in addresses, bearer tokens and
// credential fields of JSON bodies, every configured user name, password and playlist
// address, and with `maskHosts` the active line's addresses and their hosts.
QString maskSecrets(const QString &text, bool maskHosts = true);

// The in-memory buffer between appendLog and the crash log.
namespace LogBuffer {
// Takes every waiting entry out of the buffer, oldest first.
QList<LogEntry> takeAll();
bool isEmpty();
int size();

// Called by the one-shot timer that appendLog arms (at most one is pending at a time).
void setFlushHandler(std::function<void()> handler);
// Arms the 1 s one-shot flush timer unless one is pending. The flush calls this again while
// lines are waiting.
void armFlushTimer();
// The pending timer has fired; the next appendLog or armFlushTimer may arm a new one.
void clearFlushTimer();
bool flushTimerPending();

// While crash.log cannot be opened the buffer keeps at most `limit` entries, dropping the
// oldest; 0 lifts the bound. droppedCount() tells how many went since the last reset.
void setLimit(int limit);
int droppedCount();
void resetDroppedCount();

// Tests and the start-up choose the clock that stamps lines and runs the flush timer.
void setClock(Clock *clock);
Clock *clock();
} // namespace LogBuffer
