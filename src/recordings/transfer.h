#pragma once
// One transfer of a stream into a file, run on the transfer thread: the body is written
// piece by piece as it arrives, so neither the UI thread nor memory ever holds it.

#include "core/canceltoken.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <QFuture>
#include <functional>

class HttpClient;

struct TransferTimings
{
    int connectTimeoutMs = 20000;
    // No byte for this long ends a transfer, so one silent server cannot hold the queue; the
    // stall watchdog of downloads (below) acts sooner.
    int receiveTimeoutMs = 60000;
    int watchdogTickMs = 5000;
    int stallTicks = 9; // nine silent ticks in a row: the download stalled
};

struct TransferJob
{
    enum class Mode {
        Download, // Range from `start`; appended only behind an honoured range; no HTML/JSON
        Live,     // the stream as it comes; appended when `append`
    };
    Mode mode = Mode::Download;
    QUrl url;
    QString file;
    qint64 start = 0;
    bool append = false;
    qint64 progressStep = 1024 * 1024;
    CancelTokenPtr cancel; // the task's switch
};

struct TransferResult
{
    bool ok = false;          // the body ended normally
    bool opened = false;      // the file was opened (a refused request creates none)
    qint64 total = -1;        // the expected whole size, -1 when unknown
    qint64 received = 0;      // body bytes of this transfer
    int status = 0;
    QString refusal;          // set: the server sent no video; no retry
    bool rangeComplete = false; // a 416 whose total is the file's size: nothing is missing
    QString errorText;        // why it ended, for the log
};

// Lives on its own thread; `run` may be called from any thread.
class TransferThread : public QObject
{
    Q_OBJECT
public:
    TransferThread(QString userAgent, TransferTimings timings, QObject *parent = nullptr);
    ~TransferThread() override;

    // `progress` is called on `context`'s thread with the bytes of this transfer and the
    // file's size, at most once per `progressStep` received.
    QFuture<TransferResult> run(const TransferJob &job, QObject *context,
                                std::function<void(qint64 received, qint64 fileSize)> progress);

    const TransferTimings &timings() const { return m_timings; }

private:
    QThread m_thread;
    QObject *m_home = nullptr; // lives on m_thread; owns the client
    HttpClient *m_client = nullptr;
    QString m_userAgent;
    TransferTimings m_timings;
};
