// The download engine under its heaviest ordinary load: one movie download of 4 GiB from a
// loopback server while three live TS recordings of 2.5 MB/s each run beside it for 5 minutes.
// Figures: the download's throughput, what each recording kept up with, the longest slice of
// the UI thread (where the download loops run) and resident memory along the way, which should
// stay flat however many bytes pass.
//
// TELVAR_BENCH_SHORT=1 runs 256 MiB and 20 s instead (for scripts/run-bench).
//
// The server makes its bytes as it sends them, so neither side holds the body; everything the
// engine writes goes to a temporary data folder that goes with the run.
#include "platform/platform.h"
#include "recordings/recordingsrig.h"
#include "uigap.h"
#include "coremain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Also the size of the bulk chunk the server repeats.
constexpr qint64 kMiB = 1024 * 1024;
// Decimal megabytes per second, the rate each live stream is paced to.
constexpr double kLiveBytesPerSec = 2.5e6;
constexpr int kTsPacket = 188;

// Any non-empty value counts, not just "1".
bool shortRun() { return !qEnvironmentVariableIsEmpty("TELVAR_BENCH_SHORT"); }

// "GET /movie/<bytes>" answers that many bytes with a Content-Length as fast as the client
// takes them; "GET /live/<n>.ts" answers TS null packets at 2.5 MB/s without end.
class StreamingServer : public QThread
{
public:
    // quit() ends the exec() loop that run() entered; wait() joins the thread before its members
    // go away.
    ~StreamingServer() override
    {
        quit();
        wait();
    }
    // Polls every 5 ms until run() has listened on the server thread; m_port is atomic because it
    // is written there and read here.
    quint16 waitForPort()
    {
        while (m_port == 0)
            QThread::msleep(5);
        return m_port;
    }

protected:
    void run() override
    {
        QTcpServer server;
        // One MiB of filler that every movie reply writes again and again, so no body is ever held
        // whole.
        m_bulk = QByteArray(int(kMiB), 'm');
        QByteArray packet(kTsPacket, char(0xFF));
        packet[0] = char(0x47);
        packet[1] = char(0x1F);
        packet[2] = char(0xFF);
        packet[3] = char(0x10);
        // 2,000 packets make 376,000 bytes, the most one paced write sends.
        for (int i = 0; i < 2000; ++i)
            m_ts += packet;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            // Drains every pending connection, since one signal can stand for several.
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        server.listen(QHostAddress::LocalHost);
        m_port = server.serverPort();
        exec();
    }

private:
    void serve(QTcpSocket *socket)
    {
        // Request bytes gather here across readyRead calls until the blank line that ends the
        // headers arrives.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            head->append(socket->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> words = head->left(head->indexOf("\r\n")).split(' ');
            // The second word of the request line is the path; a malformed line gives an empty
            // path and a disconnect.
            const QByteArray path = words.value(1);
            head->clear();
            // Stops reading, so later input cannot start a second reply on the same socket.
            QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
            if (path.startsWith("/movie/"))
                sendBulk(socket, path.mid(7).toLongLong());
            else if (path.startsWith("/live/"))
                sendPaced(socket);
            else
                socket->disconnectFromHost();
        });
    }

    void sendBulk(QTcpSocket *socket, qint64 total)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + QByteArray::number(total)
                      + "\r\nConnection: close\r\n\r\n");
        auto left = std::make_shared<qint64>(total);
        auto refill = [this, socket, left] {
            // Tops the socket's queue up only while it holds under 4 MiB. At 3.5 MiB queued, one
            // more 1 MiB chunk lifts it to 4.5 MiB and the loop stops, so memory stays bounded
            // however large the movie is.
            while (*left > 0 && socket->bytesToWrite() < 4 * kMiB) {
                // The last chunk is what is left: a 2.5 MiB total goes out as 1, 1 and 0.5 MiB.
                const qint64 n = std::min<qint64>(*left, m_bulk.size());
                socket->write(m_bulk.constData(), n);
                *left -= n;
            }
            // Closes only once every byte is counted out and the queue has drained, so the client
            // sees the full Content-Length.
            if (*left == 0 && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        // Each bytesWritten calls refill again, so sending goes on as fast as the client reads.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
        refill();
    }

    void sendPaced(QTcpSocket *socket)
    {
        // No Content-Length: the stream runs until the socket closes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
        auto clock = std::make_shared<QElapsedTimer>();
        auto sent = std::make_shared<qint64>(0);
        clock->start();
        // Parented to the socket, so the timer goes when the socket is deleted.
        auto *tick = new QTimer(socket);
        QObject::connect(tick, &QTimer::timeout, socket, [this, socket, clock, sent] {
            // Bytes due so far at 2.5 MB/s, cut down to whole packets. After 1 s that is 2,500,000
            // / 188 = 13,297 packets, or 2,499,836 bytes.
            const qint64 due = qint64(double(clock->nsecsElapsed()) * kLiveBytesPerSec / 1e9) / kTsPacket * kTsPacket;
            // If the client lags, the 4 MiB cap holds sent behind due, and later ticks catch up in
            // bursts.
            while (*sent < due && socket->bytesToWrite() < 4 * kMiB) {
                const qint64 n = std::min<qint64>(due - *sent, m_ts.size());
                socket->write(m_ts.constData(), n);
                *sent += n;
            }
        });
        tick->start(10);
    }

    std::atomic<quint16> m_port{0};
    QByteArray m_bulk;
    QByteArray m_ts;
};

// Decimal megabytes, matching the live rate constant.
double mb(qint64 bytes) { return double(bytes) / 1e6; }

// Turns the event loop for up to 20 ms a pass until done holds. It returns false once timeoutMs
// has passed without it.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

static void BM_downloadBesideThreeLiveRecordings(benchmark::State &state)
{
    const qint64 movieBytes = shortRun() ? 256 * kMiB : 4096 * kMiB;
    const int liveSecs = shortRun() ? 20 : 300;
    StreamingServer server;
    server.start();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.waitForPort());

    for (auto _ : state) {
        RecordingsRig rig(false, DownloadTimings{}); // the app's own waits and watchdogs
        DownloadManager &downloads = *rig.downloads;
        const qint64 rssBefore = platform::residentMemoryBytes();
        platform::resetPeakResidentMemory();

        UiGapMeter gap;
        gap.start();
        QElapsedTimer wall;
        wall.start();
        // An end an hour away, beyond the 300 s the live part runs at most.
        const QDateTime end = QDateTime::currentDateTime().addSecs(3600);
        QList<QPointer<RecordingTask>> live;
        for (int i = 0; i < 3; ++i) {
            QFuture<RecordingTask *> f = downloads.recordLive(base + QStringLiteral("/live/%1.ts").arg(i),
                                                              QStringLiteral("Kanal %1 - Sendung").arg(i), end);
            waitUntil([&] { return f.isFinished(); }, 10000);
            live.append(f.result());
        }
        QFuture<DownloadStart> started = downloads.downloadMovie({}, {}, {}, base + QStringLiteral("/movie/%1").arg(movieBytes),
                                                                 QStringLiteral("Großer Film"));
        waitUntil([&] { return started.isFinished(); }, 10000);
        QPointer<RecordingTask> movie = started.result().task;
        // A QPointer is null when no task was given back or the task was deleted.
        if (!movie || std::any_of(live.begin(), live.end(), [](const auto &t) { return !t; })) {
            state.SkipWithError("a task did not start");
            return;
        }

        // Resident memory once a second; "steady" is the range after the first 10 % of the run.
        qint64 rssSteadyLow = std::numeric_limits<qint64>::max(), rssSteadyHigh = 0;
        double movieSecs = 0;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            // The movie's end is caught at the next one-second sample, so movieSecs is rounded up
            // to within a second.
            if (!movie->isRunning() && movieSecs == 0)
                movieSecs = double(wall.nsecsElapsed()) / 1e9;
            // liveSecs * 100 ms is 10 % of the run: with 300 s, samples count from 30 s on.
            if (wall.elapsed() > liveSecs * 100) {
                const qint64 rss = platform::residentMemoryBytes();
                rssSteadyLow = std::min(rssSteadyLow, rss);
                rssSteadyHigh = std::max(rssSteadyHigh, rss);
            }
        });
        sample.start(1000);
        // Waits for both the full live duration and the movie's end. The timeout gives the movie
        // an extra hour.
        waitUntil([&] { return wall.elapsed() >= liveSecs * 1000 && !movie->isRunning(); }, liveSecs * 1000 + 3600 * 1000);
        // Covers a movie that ended after the last sample was taken.
        if (movieSecs == 0)
            movieSecs = double(wall.nsecsElapsed()) / 1e9;
        const double liveWall = double(wall.nsecsElapsed()) / 1e9;
        qint64 liveBytes = 0;
        for (const auto &t : live) {
            // Bytes are read before the stop, while the tasks are still running.
            liveBytes += t->bytes();
            t->setDiscard(true);
            t->stopByUser();
        }
        // Up to 30 s for the three recordings to wind down, still inside the UI-gap measurement.
        waitUntil([&] { return std::none_of(live.begin(), live.end(), [](const auto &t) { return t->isRunning(); }); }, 30000);
        gap.stop();
        sample.stop();

        // Size taken from the file on disk before it is removed.
        const qint64 movieGot = QFileInfo(movie->file()).size();
        QFile::remove(movie->file());
        // The reported time is the movie's alone, not the whole live run.
        state.SetIterationTime(movieSecs);
        state.counters["MB_per_s_download"] = mb(movieGot) / movieSecs;
        // 1 only when exactly the requested number of bytes arrived.
        state.counters["download_complete"] = movieGot == movieBytes ? 1 : 0;
        // Average rate per recording over the whole wall time; keeping pace shows as about 2.5.
        state.counters["MB_per_s_each_live"] = mb(liveBytes) / 3 / liveWall;
        state.counters["ms_longest_ui_slice"] = gap.longestMs();
        state.counters["ms_busiest_ui_slice_cpu"] = gap.busiestMs();
        state.counters["MB_rss_before"] = mb(rssBefore);
        // The peak since the reset before the run started.
        state.counters["MB_rss_peak"] = mb(platform::peakResidentMemoryBytes());
        state.counters["MB_rss_steady_low"] = mb(rssSteadyLow);
        state.counters["MB_rss_steady_high"] = mb(rssSteadyHigh);
        state.counters["s_total"] = liveWall;
    }
}
// One iteration, timed by hand from the movie's duration.
BENCHMARK(BM_downloadBesideThreeLiveRecordings)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
