/*
 * Streams HTTP bodies into files on a dedicated worker thread. FileSink decides when the headers
 * arrive whether to take the answer, opens the file for append or truncate, writes each piece and
 * reports progress. TransferThread keeps one HttpClient on that thread. `run` posts each job
 * there, gives it a guard object that owns its watchdog and cancel hook-up, and fulfils the
 * returned future with the TransferResult when the client finishes.
 */
#include "recordings/transfer.h"

#include "core/futures.h"
#include "core/httpclient.h"
#include "core/jsonfile.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Case-insensitive; the first matching header wins, and a missing one gives an empty array.
QByteArray headerOf(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// The integer after the last "/" of Content-Range, else Content-Length, else -1.
qint64 expectedTotal(const HttpHeaders &headers)
{
    const QByteArray range = headerOf(headers, "content-range");
    if (!range.isEmpty()) {
        bool ok = false;
        const qint64 total = range.mid(range.lastIndexOf('/') + 1).trimmed().toLongLong(&ok);
        return ok ? total : -1;
    }
    bool ok = false;
    const qint64 length = headerOf(headers, "content-length").trimmed().toLongLong(&ok);
    return ok ? length : -1;
}

// The first byte position of "bytes a-b/T", or -1.
qint64 rangeStart(const QByteArray &contentRange)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*bytes\s+(\d+)-\d+/)"));
    const auto m = re.match(QString::fromLatin1(contentRange));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

class FileSink : public HttpBodySink
{
public:
    FileSink(const TransferJob &job, TransferResult &result, std::function<void(qint64, qint64)> progress)
        : m_job(job), m_result(result), m_progress(std::move(progress)), m_file(job.file)
    {
    }

    bool open(int status, const HttpHeaders &headers) override
    {
        // The status is stored before any check, so a refused answer still reports it.
        m_result.status = status;
        bool append = false;
        if (m_job.mode == TransferJob::Mode::Download) {
            if (status < 200 || status > 399)
                return false;
            const QByteArray type = headerOf(headers, "content-type");
            m_result.total = expectedTotal(headers);
            // Stored in `refusal`, not `errorText`, because the result type says a refusal means
            // no retry.
            if (type.contains("text/html") || type.contains("application/json")) {
                m_result.refusal = QStringLiteral("Server lieferte keine Videodatei (HTTP %1, %2)")
                                       .arg(status)
                                       .arg(QString::fromLatin1(type));
                return false;
            }
            // Only a 206 to a resumed request appends. A 200 answer, or a 206 when start is 0,
            // truncates, so the download restarts from byte zero.
            if (m_job.start >= 1 && status == 206) {
                // Appending a part that starts elsewhere would corrupt the file.
                if (rangeStart(headerOf(headers, "content-range")) != m_job.start) {
                    m_result.errorText = QStringLiteral("Teilantwort beginnt nicht bei %1").arg(m_job.start);
                    return false;
                }
                append = true;
            }
        } else {
            if (status < 200 || status > 299)
                return false;
            append = m_job.append;
        }
        // A fault requested for the temp write step fails before the file is touched, so `opened`
        // stays false.
        if (writeFaultRequested(WriteStep::Temp, m_job.file)) {
            m_result.errorText = QStringLiteral("Datei nicht beschreibbar");
            return false;
        }
        if (!openOwnerOnly(m_file, QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate))) {
            m_result.errorText = m_file.errorString();
            return false;
        }
        m_result.opened = true;
        return true;
    }

    // A short write fails the transfer. Progress goes out once at least progressStep bytes have
    // come since the last event: with 1 MiB steps and 64 KiB pieces, every sixteenth piece. The
    // flush makes the reported file size match the disk.
    bool write(const QByteArray &piece) override
    {
        if (!m_file.isOpen() || m_file.write(piece) != piece.size()) {
            m_result.errorText = m_file.errorString();
            return false;
        }
        m_result.received += piece.size();
        m_sinceEvent += piece.size();
        if (m_sinceEvent >= m_job.progressStep) {
            m_sinceEvent = 0;
            m_file.flush();
            m_progress(m_result.received, m_file.size());
        }
        return true;
    }

    // Called from the completion handler, so the data reaches the file before the future is
    // fulfilled.
    void close()
    {
        if (m_file.isOpen()) {
            m_file.flush();
            m_file.close();
        }
    }

private:
    const TransferJob m_job;
    // Points into the shared TransferResult, which the completion lambda keeps alive through its
    // shared_ptr.
    TransferResult &m_result;
    std::function<void(qint64, qint64)> m_progress;
    QFile m_file;
    qint64 m_sinceEvent = 0;
};

} // namespace

TransferThread::TransferThread(QString userAgent, TransferTimings timings, QObject *parent)
    : QObject(parent), m_userAgent(std::move(userAgent)), m_timings(timings)
{
    m_thread.setObjectName(QStringLiteral("transfers"));
    m_home = new QObject;
    HttpClientOptions options;
    options.connectTimeoutMs = m_timings.connectTimeoutMs;
    options.receiveTimeoutMs = m_timings.receiveTimeoutMs;
    options.maxRedirects = 5;
    options.defaultHeaders = {{"User-Agent", m_userAgent.toUtf8()}};
    // The client is parented to m_home before the move, so both live on the transfer thread. When
    // the thread finishes, m_home and the client are deleted there.
    m_client = new HttpClient(options, nullptr, m_home);
    m_home->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_home, &QObject::deleteLater);
    m_thread.start();
}

// Blocks until the thread's event loop has ended.
TransferThread::~TransferThread()
{
    m_thread.quit();
    m_thread.wait();
}

QFuture<TransferResult> TransferThread::run(const TransferJob &job, QObject *context,
                                            std::function<void(qint64, qint64)> progress)
{
    auto promise = startedPromise<TransferResult>();
    QPointer<QObject> target(context);
    const TransferTimings timings = m_timings;
    HttpClient *client = m_client;
    QObject *home = m_home;
    // Runs on the transfer thread. Only copied values are captured, so the lambda reads no members
    // of this object.
    QMetaObject::invokeMethod(m_home, [=] {
        // Deleting the guard ends the watchdog and the cancel hook-up of this transfer only.
        auto *guard = new QObject(home); // this transfer's lifetime on the thread
        auto result = std::make_shared<TransferResult>();
        // Posted queued to the context's thread. Once the context is destroyed, progress is
        // dropped.
        auto report = [target, progress](qint64 received, qint64 size) {
            if (target)
                QMetaObject::invokeMethod(target.data(), [progress, received, size] { progress(received, size); },
                                          Qt::QueuedConnection);
        };
        auto sink = std::make_shared<FileSink>(job, *result, report);
        // The transfer's own switch: the user's switch pulls it, and so does the watchdog.
        auto token = std::make_shared<CancelToken>();
        if (job.cancel)
            job.cancel->onCancel(guard, [token, user = job.cancel] { token->cancel(user->reason()); });

        // With the default timings, 9 ticks of 5000 ms cancel a download after 45 s without new
        // bytes. That is sooner than the 60 s receive timeout.
        if (job.mode == TransferJob::Mode::Download) {
            auto *watchdog = new QTimer(guard);
            watchdog->setInterval(timings.watchdogTickMs);
            auto seen = std::make_shared<qint64>(0);
            auto silent = std::make_shared<int>(0);
            QObject::connect(watchdog, &QTimer::timeout, guard, [=] {
                if (result->received == *seen) {
                    if (++*silent >= timings.stallTicks && !token->isCancelled())
                        token->cancel(QStringLiteral("Stillstand ohne Daten"));
                } else {
                    *seen = result->received;
                    *silent = 0;
                }
            });
            watchdog->start();
        }

        HttpRequest request;
        request.url = job.url;
        if (job.mode == TransferJob::Mode::Download)
            request.headers.append({"Range", QByteArray("bytes=") + QByteArray::number(job.start) + '-'});
        request.sink = sink.get();
        request.cancel = token;
        whenFinished(client->send(request), guard, [=](const HttpResponse &response) {
            sink->close();
            // A status of 0 means the sink's open never ran, so the response's status is taken
            // instead.
            if (result->status == 0)
                result->status = response.status;
            // The body must end normally and the file must have been opened.
            result->ok = response.ok() && result->opened;
            if (!result->ok && result->errorText.isEmpty())
                result->errorText = response.error == HttpError::Status
                    ? QStringLiteral("HTTP %1").arg(response.status)
                    : httpErrorName(response.error) + (response.errorText.isEmpty() ? QString() : QStringLiteral(": ") + response.errorText);
            if (response.status == 416) {
                const QByteArray range = response.header("content-range");
                bool ok = false;
                const qint64 total = range.mid(range.lastIndexOf('/') + 1).trimmed().toLongLong(&ok);
                if (ok && total == job.start && job.start > 0) {
                    result->rangeComplete = true;
                    result->total = total;
                }
            }
            fulfil(promise, *result);
            // Deferred deletion stops the watchdog after this handler returns.
            guard->deleteLater();
        });
    });
    return promise->future();
}
