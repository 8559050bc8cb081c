/*
 * Stores files through a shared pool of four worker threads, with a tmp, rename and backup
 * sequence for writes and a ".bak" fall-back for reads. writeFileQueued chains each write of one
 * absolute path behind that path's previous write. The previous write's future sits in a map
 * guarded by queueMutex, tagged with a generation number, so a finished write removes its entry
 * only when no later write has replaced it. readJsonWithBackup tries the main file, then the
 * backup, and repairs the main file through the same queue. pendingFileWritesIn and
 * waitForPendingFileWrites read that map, and a test hook under its own mutex can fail any write
 * step.
 */
#include "core/jsonfile.h"
#include "core/pendingwrites.h"

#include "core/log.h"
#include "platform/platform.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QPromise>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// Built once on the first call and never deleted; the initialisation of a function-local static is
// thread-safe, and idle threads end after 30 s.
QThreadPool *ioPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// The newest queued write of one path, as kept in the pending map.
struct PendingWrite
{
    // Finishes once this write and every earlier write of the same path have run.
    QFuture<void> tail;
    // Lets the clean-up continuation tell whether the map entry is still the one it created.
    quint64 generation = 0;
};

// Guards pendingFileWrites and g_generation.
QMutex &queueMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, PendingWrite> &pendingFileWrites()
{
    static QHash<QString, PendingWrite> map;
    return map;
}

// Only incremented while queueMutex is held.
quint64 g_generation = 0;

QMutex g_hookMutex;
WriteFaultHook g_hook;

// False when no hook is set. The hook runs with the non-recursive g_hookMutex held, so it must not
// call setWriteFaultHook or writeFaultRequested.
bool faultAt(WriteStep step, const QString &file)
{
    QMutexLocker lock(&g_hookMutex);
    return g_hook && g_hook(step, file);
}

// With cutShort it writes half the bytes and fails on purpose; 10 bytes leave 5 on disk. Otherwise
// it writes everything, syncs to disk and closes. Every failure sets *error.
bool writeWholeFile(const QString &path, const QByteArray &bytes, bool cutShort, QString *error)
{
    QFile f(path);
    if (!openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = f.errorString();
        return false;
    }
    if (cutShort) {
        f.write(bytes.left(bytes.size() / 2));
        f.flush();
        *error = QStringLiteral("Schreiben abgebrochen");
        return false;
    }
    // A short write count counts as failure even when Qt reports no error.
    if (f.write(bytes) != bytes.size()) {
        *error = f.errorString();
        return false;
    }
    // The content must be on the disk before the caller renames this file over the main one.
    if (!platform::syncToDisk(f)) {
        *error = f.errorString().isEmpty() ? QStringLiteral("Sichern auf die Platte fehlgeschlagen")
                                           : f.errorString();
        return false;
    }
    f.close();
    return true;
}

} // namespace

// Only an object passes: "{}" is accepted, while "[]" or "3" is rejected.
bool isJsonObjectText(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

std::optional<QByteArray> readFileCapped(const QString &file, qint64 maxBytes)
{
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = f.size();
    // Example with the default cap: a 100,000,000-byte file is logged as 95.4 MB against 64 and is
    // not read.
    if (size > maxBytes) {
        appendLog(QStringLiteral("ABLAGE %1: %2 MB, mehr als %3 MB — nicht gelesen")
                      .arg(QFileInfo(file).fileName())
                      .arg(double(size) / 1048576.0, 0, 'f', 1)
                      .arg(maxBytes / 1048576));
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError || bytes.size() > maxBytes) // it grew meanwhile
        return std::nullopt;
    return bytes;
}

// Text that is only whitespace counts as unreadable. A validator that throws counts as a
// rejection, and an empty validator accepts any non-blank text.
std::optional<QString> readValidated(const QString &file, const TextValidator &validator, qint64 maxBytes)
{
    const std::optional<QByteArray> bytes = readFileCapped(file, maxBytes);
    if (!bytes)
        return std::nullopt;
    const QString text = QString::fromUtf8(*bytes);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    try {
        if (validator && !validator(text))
            return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return text;
}

WriteResult writeFileWithBackup(const QString &file, const QString &text, WriteMode mode)
{
    const QByteArray bytes = text.toUtf8();
    // The size is compared first, so a file of a different length is never read.
    if (mode == WriteMode::SkipUnchanged) {
        QFile current(file);
        if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size()
            && current.readAll() == bytes) {
            WriteResult r;
            r.skipped = true;
            return r;
        }
    }

    const QString tmp = file + QStringLiteral(".tmp");
    const QString bak = file + QStringLiteral(".bak");
    QString error;

    // 1. The new content goes to the .tmp file first, flushed to the disk.
    if (!writeWholeFile(tmp, bytes, faultAt(WriteStep::Temp, file), &error))
        return WriteResult::failure(error);

    // 2./3. Rename over the main file; a file system that refuses to replace gets the old file
    // removed first, so the .bak copy is the only fall-back for the moment in between.
    bool renamed = !faultAt(WriteStep::Rename, file) && platform::replaceFile(tmp, file, &error);
    // Reached when the first replace failed or the hook asked it to.
    if (!renamed) {
        if (error.isEmpty())
            error = QStringLiteral("Umbenennen fehlgeschlagen");
        // Without the temp file there is nothing left to move, and the main file is left as it
        // was.
        if (!QFile::exists(tmp))
            return WriteResult::failure(error);
        if (QFile::exists(file))
            QFile::remove(file);
        // Keeps a message from the first attempt from being reported for the second.
        error.clear();
        if (faultAt(WriteStep::SecondRename, file) || !platform::replaceFile(tmp, file, &error))
            return WriteResult::failure(error.isEmpty() ? QStringLiteral("Umbenennen fehlgeschlagen")
                                                        : error);
    }

    // 4. Refresh the backup copy. Its failure leaves an older backup, not a failed write.
    QString ignored;
    // The backup gets the same bytes rather than a copy of the main file, and its outcome is
    // ignored.
    writeWholeFile(bak, bytes, faultAt(WriteStep::Backup, file), &ignored);
    // A default WriteResult has ok true and skipped false.
    return {};
}

// Keying by absolute path puts relative and absolute spellings of one file in the same queue. The
// lambda catches every exception, so a tail never ends in one and the next write always runs.
QFuture<WriteResult> writeFileQueued(const QString &file, const QString &text, WriteMode mode)
{
    const QString key = QFileInfo(file).absoluteFilePath();

    QMutexLocker lock(&queueMutex());
    auto &pending = pendingFileWrites();
    QFuture<void> previous = pending.contains(key) ? pending.value(key).tail
                                                         : QtFuture::makeReadyFuture();

    auto promise = std::make_shared<QPromise<WriteResult>>();
    QFuture<WriteResult> thisWrite = promise->future();
    // Started at once, so the caller's future counts as running while it waits behind earlier
    // writes.
    promise->start();

    const quint64 generation = ++g_generation;
    QFuture<void> tail = previous.then(ioPool(), [file, text, mode, promise] {
        WriteResult result;
        try {
            result = writeFileWithBackup(file, text, mode);
        } catch (...) {
            result = WriteResult::failure(QStringLiteral("unerwarteter Fehler"));
        }
        promise->addResult(result);
        promise->finish();
    });
    // Replaces any earlier entry for the path; this write's tail is now what later writes chain
    // on.
    pending.insert(key, {tail, generation});

    // Erases only its own entry. Example: write 7 and then write 8 are queued for one file; when
    // 7's tail ends the entry holds generation 8, so it stays.
    tail.then(ioPool(), [key, generation] {
        QMutexLocker relock(&queueMutex());
        auto &map = pendingFileWrites();
        auto it = map.find(key);
        if (it != map.end() && it->generation == generation)
            map.erase(it);
    });
    return thisWrite;
}

// Runs on the pool. The result is the main file's text, else the backup's text, else damaged or
// missing.
QFuture<ReadResult> readJsonWithBackup(const QString &file, TextValidator validator, qint64 maxBytes)
{
    auto promise = std::make_shared<QPromise<ReadResult>>();
    QFuture<ReadResult> result = promise->future();
    promise->start();

    (void)QtConcurrent::run(ioPool(), [file, validator = std::move(validator), promise, maxBytes] {
        if (auto text = readValidated(file, validator, maxBytes)) {
            promise->addResult(ReadResult::ofText(*text));
            promise->finish();
            return;
        }
        const QString bak = file + QStringLiteral(".bak");
        if (auto text = readValidated(bak, validator, maxBytes)) {
            // Repair the main file from the backup; the caller gets the backup's text whether
            // or not the repair succeeded.
            const QString t = *text;
            // Going through the queue orders the repair with other writes of the file; the promise
            // finishes only after the repair ends, whatever its outcome.
            writeFileQueued(file, t).then([promise, t](QFuture<WriteResult>) {
                promise->addResult(ReadResult::ofText(t));
                promise->finish();
            });
            return;
        }
        // Example: a blank main file and no backup gives damaged, not missing.
        const bool anyExists = QFile::exists(file) || QFile::exists(bak);
        promise->addResult(anyExists ? ReadResult::ofDamaged() : ReadResult::ofMissing());
        promise->finish();
    });
    return result;
}

// A new file is created with owner read and write only. An existing file with any wider bit is
// narrowed, and if narrowing fails the file is closed and false returned.
bool openOwnerOnly(QFile &file, QIODevice::OpenMode mode)
{
    constexpr auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(mode, owner))
        return false;
    // A file made before keeps its mode otherwise.
    if ((file.permissions() & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0
        && !file.setPermissions(owner)) {
        file.close();
        return false;
    }
    return true;
}

// The result of setting permissions is ignored.
void makeOwnerOnly(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QList<QFuture<void>> pendingFileWritesIn(const QString &folder)
{
    // The trailing slash keeps a folder "a" from matching files in a sibling folder "ab".
    QString prefix = QFileInfo(folder).absoluteFilePath();
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    QList<QFuture<void>> tails;
    QMutexLocker lock(&queueMutex());
    const auto &pending = pendingFileWrites();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        if (it.key().startsWith(prefix) && !it.value().tail.isFinished())
            tails.append(it.value().tail);
    return tails;
}

// Copies the tails under the lock and waits without it, since each clean-up continuation needs
// that lock. It loops until the map is empty, because writes queued meanwhile add new entries.
void waitForPendingFileWrites()
{
    for (;;) {
        QList<QFuture<void>> tails;
        {
            QMutexLocker lock(&queueMutex());
            for (const auto &p : std::as_const(pendingFileWrites()))
                tails.append(p.tail);
        }
        if (tails.isEmpty())
            return;
        for (auto &t : tails)
            t.waitForFinished();
        // The entries are removed by a continuation on the pool right after each tail ends.
        QThread::yieldCurrentThread();
    }
}

bool writeFaultRequested(WriteStep step, const QString &file)
{
    return faultAt(step, file);
}

// An empty function removes the hook.
void setWriteFaultHook(WriteFaultHook hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}
