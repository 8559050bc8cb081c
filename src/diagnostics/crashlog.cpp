#include "diagnostics/crashlog.h"

#include "core/clock.h"
#include "core/jsonfile.h"
#include "diagnostics/crashhandlers.h"
#include "core/log.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

struct State
{
    // One lock for everything that writes or replaces crash.log in this process: the batches,
    // the error blocks, the watchdog's lines and the trim.
    QMutex fileMutex;
    QString file;
    bool writing = false;
    int lineCounter = 0;
    QFuture<void> pendingWrite;
};

State &state()
{
    static State s;
    return s;
}

QThreadPool *writerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

QByteArray batchText(const QList<LogEntry> &entries, const QString &memory)
{
    QString text;
    for (const LogEntry &e : entries)
        text += CrashLog::formatMarke(e.time, memory, e.text);
    return text.toUtf8();
}

// The bytes that hold at least the last `chars` characters of a UTF-8 file (a UTF-16 code
// unit takes at most three bytes), not the whole file.
QByteArray readEnd(QFile &f, qint64 chars)
{
    const qint64 want = chars * 3 + 4;
    if (f.size() > want)
        f.seek(f.size() - want);
    return f.read(want);
}

bool appendBytes(const QString &file, const QByteArray &bytes, bool durable)
{
    QMutexLocker lock(&state().fileMutex);
    QFile f(file);
    if (!openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (f.write(bytes) != bytes.size())
        return false;
    if (durable)
        return platform::syncToDisk(f);
    return f.flush();
}

} // namespace

int currentRssMb()
{
    const qint64 bytes = platform::residentMemoryBytes();
    if (bytes < 0)
        return -1;
    return static_cast<int>(bytes / 1048576);
}

QString CrashLog::memoryField()
{
    const int mb = currentRssMb();
    return mb < 0 ? QStringLiteral("?") : QStringLiteral("%1MB").arg(mb);
}

QString CrashLog::formatMarke(const QString &time, const QString &memory, const QString &text)
{
    return QLatin1Char('[') + time + QStringLiteral("] MARKE ") + memory + QStringLiteral(" \u00B7 ")
           + text + QLatin1Char('\n');
}

void CrashLog::init(const QString &folder)
{
    State &s = state();
    QString dir = folder.isEmpty() ? platform::applicationSupportFolder() : folder;
    LogBuffer::setFlushHandler([] { CrashLog::flush(); });
    if (!dir.isEmpty() && QDir().mkpath(dir)) {
        s.file = QDir(dir).filePath(QStringLiteral("crash.log"));
        trim(s.file);
        LogBuffer::setLimit(0);
        const int dropped = LogBuffer::droppedCount();
        if (dropped > 0) {
            LogBuffer::resetDroppedCount();
            appendLog(QStringLiteral("LOG %1 Zeilen verworfen, bevor crash.log offen war").arg(dropped));
        }
    } else {
        LogBuffer::setLimit(kBufferLimitWhileClosed);
    }
    CrashHandlers::install();
    if (!LogBuffer::isEmpty())
        LogBuffer::armFlushTimer();
}

QString CrashLog::path()
{
    return state().file;
}

void CrashLog::flush()
{
    State &s = state();
    LogBuffer::clearFlushTimer();
    if (!s.writing && !LogBuffer::isEmpty() && !s.file.isEmpty()) {
        s.writing = true;
        const QList<LogEntry> entries = LogBuffer::takeAll();
        const QString file = s.file;
        const QString memory = memoryField();
        const int count = static_cast<int>(entries.size());
        s.pendingWrite = QtConcurrent::run(writerPool(), [file, entries, memory] {
            appendBytes(file, batchText(entries, memory), false); // a lost batch stays lost
        });
        // Back on the thread that owns the timers once the batch is on its way to the disk.
        s.pendingWrite.then(QCoreApplication::instance(), [count, file] {
            State &st = state();
            st.lineCounter += count;
            if (st.lineCounter >= kTrimEveryEntries) {
                st.lineCounter = 0;
                trim(file);
            }
            st.writing = false;
            if (!LogBuffer::isEmpty())
                LogBuffer::armFlushTimer();
        });
        return;
    }
    if (!LogBuffer::isEmpty())
        LogBuffer::armFlushTimer();
}

void CrashLog::flushNow()
{
    State &s = state();
    s.pendingWrite.waitForFinished();
    if (s.file.isEmpty() || LogBuffer::isEmpty())
        return;
    const QList<LogEntry> entries = LogBuffer::takeAll();
    appendBytes(s.file, batchText(entries, memoryField()), true);
    s.lineCounter += static_cast<int>(entries.size());
}

void CrashLog::trim(const QString &file)
{
    QMutexLocker lock(&state().fileMutex);
    QFile f(file);
    if (!f.exists() || f.size() <= kTrimAboveBytes)
        return;
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Only the end that is kept is read, however big the file grew. Invalid UTF-8 (a
    // character cut at the start of that end included) is read with replacement characters,
    // so a damaged file is still trimmed.
    const QString text = QString::fromUtf8(readEnd(f, kTrimKeepChars));
    f.close();
    if (text.size() <= kTrimKeepChars)
        return;
    qsizetype cut = text.size() - kTrimKeepChars;
    if (text.at(cut).isLowSurrogate()) // never split a character in two
        ++cut;
    const QByteArray kept = text.mid(cut).toUtf8();
    // The kept end goes to a file of its own that then replaces crash.log: a crash or a full
    // disk in the middle leaves either the old file or the trimmed one, never half of it.
    const QString tmp = file + QStringLiteral(".tmp");
    QFile out(tmp);
    if (!openOwnerOnly(out, QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const bool written = out.write(kept) == kept.size() && platform::syncToDisk(out);
    out.close();
    if (!written || !platform::replaceFile(tmp, file, nullptr))
        QFile::remove(tmp);
}

void CrashLog::appendStampedLine(const QString &file, const QString &text)
{
    const QString line = QLatin1Char('[') + formatLocalTimestamp(Clock::system()->nowUs()) + QStringLiteral("] ")
                         + text + QLatin1Char('\n');
    appendBytes(file, line.toUtf8(), true);
}

QString CrashLog::shortenStack(const QString &stack)
{
    const QStringList pieces = stack.split(QLatin1Char('\n'));
    if (pieces.size() <= kStackFrames)
        return stack;
    return pieces.mid(0, kStackFrames).join(QLatin1Char('\n'))
           + QStringLiteral("\n\u2026 %1 weitere Rahmen (gekuerzt)")
                 .arg(pieces.size() - kStackFrames);
}

void CrashLog::record(const QString &tag, const QString &error, const QString &stack)
{
    try {
        const QString memory = memoryField();
        const QList<LogEntry> entries = LogBuffer::takeAll();
        const QString file = state().file;
        if (file.isEmpty())
            return;
        QByteArray bytes = batchText(entries, memory);
        const QString block = QLatin1Char('[') + formatLocalTimestamp(LogBuffer::clock()->nowUs())
                              + QStringLiteral("] ") + tag + QStringLiteral(": ") + maskSecrets(error)
                              + QLatin1Char('\n') + maskSecrets(shortenStack(stack)) + QStringLiteral("\n---\n");
        bytes += block.toUtf8();
        appendBytes(file, bytes, true);
    } catch (...) {
    }
}

std::optional<QString> CrashLog::readTail()
{
    const QString file = state().file;
    if (file.isEmpty())
        return std::nullopt;
    QMutexLocker lock(&state().fileMutex);
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(readEnd(f, kTailChars));
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return text.size() > kTailChars ? text.right(kTailChars) : text;
}

void CrashLog::resetForTest()
{
    State &s = state();
    s.pendingWrite.waitForFinished();
    s.file.clear();
    s.writing = false;
    s.lineCounter = 0;
    LogBuffer::takeAll();
    LogBuffer::clearFlushTimer();
    LogBuffer::setLimit(kBufferLimitWhileClosed);
    LogBuffer::resetDroppedCount();
}

void CrashLog::waitForWrite()
{
    state().pendingWrite.waitForFinished();
    // The batch's bookkeeping (line counter, trim, writing flag) runs back on this thread.
    while (state().writing)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
