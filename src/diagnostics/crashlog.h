#pragma once
// crash.log: the program's German log lines in batches about once a second, uncaught errors
// at once and synchronously, kept below half a megabyte, and its tail for bug reports.
// One per process, static state only.

#include <QString>

#include <optional>

class CrashLog
{
public:
    static constexpr qint64 kTrimAboveBytes = 512000;
    static constexpr int kTrimKeepChars = 204800;
    static constexpr int kTrimEveryEntries = 500;
    static constexpr int kStackFrames = 15; // stack lines kept in an error block
    static constexpr int kTailChars = 30000;
    static constexpr int kBufferLimitWhileClosed = 20000;

    // Sets crash.log in `folder` (the application-support folder when empty), trims an
    // existing file and hooks the buffer's flush timer. Never fails: without a folder the
    // file stays none and lines wait in memory (bounded).
    static void init(const QString &folder = QString());

    // The crash.log path, or empty before init found a folder.
    static QString path();

    // Writes the waiting lines as one batch. Runs from the 1 s timer; the write itself happens
    // on a worker thread and the call returns at once.
    static void flush();
    // Writes the waiting lines now, on this thread (normal quit, the session report).
    static void flushNow();

    // Keeps only the last 204,800 characters of a file longer than 512,000 bytes, written to
    // "<file>.tmp" that then replaces the file, under the lock of every other write.
    static void trim(const QString &file);

    // Writes the waiting lines and one error block "[<now>] <tag>: <error>\n<stack>\n---\n",
    // synchronously and flushed to the disk. Never throws.
    static void record(const QString &tag, const QString &error, const QString &stack);

    // Appends "[<now>] <text>\n" in one write flushed to the disk, under the same lock; from any
    // thread (the watchdog's lines). A failure is swallowed.
    static void appendStampedLine(const QString &file, const QString &text);

    static QString shortenStack(const QString &stack);

    // crash.log's text, at most its last 30,000 characters; none without a file.
    static std::optional<QString> readTail();

    // The memory field of a batch: "<n>MB", or "?" when the platform does not tell.
    static QString memoryField();
    static QString formatMarke(const QString &time, const QString &memory, const QString &text);

    // Tests: forget the file and counters, as at process start.
    static void resetForTest();
    // Tests: wait until a flush that is writing has finished, bookkeeping included.
    static void waitForWrite();
};

// Resident memory of the whole process in whole MiB, -1 when it cannot be read.
int currentRssMb();
