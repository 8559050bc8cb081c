#pragma once
// The file storage every store stands on: a reader that falls back to "<file>.bak" and
// repairs the main file from it, a writer that never leaves a half-written main file
// (write "<file>.tmp", flush to disk, rename over the file, then refresh "<file>.bak"),
// and a per-file write queue so two saves of one file never overlap.
//
// File I/O runs on a small thread pool; the futures complete there. Continuations that touch
// QObjects should use QFuture::then(context, ...) to come back to the object's thread.

#include <QFile>
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

struct ReadResult
{
    bool missing = false;        // neither the file nor its .bak exists
    bool damaged = false;        // one of them exists, but neither gave a valid text
    std::optional<QString> text; // the valid content

    static ReadResult ofText(const QString &t) { return {false, false, t}; }
    static ReadResult ofMissing() { return {true, false, std::nullopt}; }
    static ReadResult ofDamaged() { return {false, true, std::nullopt}; }
};

struct WriteResult
{
    bool ok = true;
    bool skipped = false; // the content was unchanged and the caller asked to skip such writes
    QString error;        // the platform's reason when !ok

    static WriteResult failure(const QString &why) { return {false, false, why}; }
};

using TextValidator = std::function<bool(const QString &)>;

// What a store reads of one file at most. A bigger file is not read at all (a log line says
// so) and counts as unreadable: its .bak copy stands in, else the store's damaged case. A
// 300 MB settings file would otherwise cost seconds and gigabytes before the first screen.
inline constexpr qint64 kStoreReadLimitBytes = 64LL * 1024 * 1024;

// The whole file; none when it is missing, unreadable or larger than `maxBytes`.
std::optional<QByteArray> readFileCapped(const QString &file, qint64 maxBytes = kStoreReadLimitBytes);

// True when the text parses as a JSON object — the validator of every JSON store.
bool isJsonObjectText(const QString &text);

enum class WriteMode {
    Always,
    SkipUnchanged, // the catalogue store: leave the files alone when they already hold the text
};

QFuture<ReadResult> readJsonWithBackup(const QString &file, TextValidator validator = isJsonObjectText,
                                       qint64 maxBytes = kStoreReadLimitBytes);

// Queued behind every earlier write of the same file (keyed by absolute path). The future
// carries this write's own outcome; a failure never blocks the writes queued after it.
QFuture<WriteResult> writeFileQueued(const QString &file, const QString &text,
                                     WriteMode mode = WriteMode::Always);

// The write itself, without queueing. Runs on the calling thread.
WriteResult writeFileWithBackup(const QString &file, const QString &text,
                                WriteMode mode = WriteMode::Always);

// The step of readJsonWithBackup for one file: the text when it exists, is not blank and is
// accepted by the validator; otherwise none. Runs on the calling thread.
std::optional<QString> readValidated(const QString &file, const TextValidator &validator,
                                     qint64 maxBytes = kStoreReadLimitBytes);

// Every file in the data folder is readable and writable by its owner only: profiles, PINs,
// the log and the settings all say more about the user than other accounts on the machine
// should learn. The storage's own .tmp, main and .bak files are made so; writers of their
// own open through openOwnerOnly (which also narrows an older file's mode) or call
// makeOwnerOnly on what they made.
bool openOwnerOnly(QFile &file, QIODevice::OpenMode mode);
void makeOwnerOnly(const QString &path);

// Waits until every queued write has finished (start-up, quit and tests use it).
void waitForPendingFileWrites();

// Torn-write seam for tests: called before each step of writeFileWithBackup; returning true
// makes that step fail as a full disk or a locked file would. A failing Temp step first
// writes half of the text, as a write cut short leaves it.
enum class WriteStep { Temp, Rename, SecondRename, Backup };
using WriteFaultHook = std::function<bool(WriteStep, const QString &file)>;
void setWriteFaultHook(WriteFaultHook hook);
// The same seam for writers of their own (the compact channel list, the new-item marks):
// true when the hook wants this step of `file` to fail.
bool writeFaultRequested(WriteStep step, const QString &file);
