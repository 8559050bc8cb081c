/*
 * Provides the real Clock, with wall time from the system clock, monotonic time from an elapsed
 * timer and timers over QTimer; singleShot and the timestamp text work over any Clock.
 */
#include "core/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <limits>

namespace {

class SystemTimer final : public ClockTimer
{
public:
    explicit SystemTimer(QObject *parent) : ClockTimer(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A single-shot timer stops itself before emitting, so isActive is false inside the
            // handlers.
            if (m_singleShot)
                m_timer.stop();
            Q_EMIT timeout();
        });
    }
    void start(qint64 ms) override
    {
        m_interval = ms;
        // QTimer takes an int, so the interval is clamped: a negative value becomes 0 and anything
        // past INT_MAX milliseconds becomes INT_MAX.
        m_timer.start(static_cast<int>(qBound<qint64>(0, ms, qint64(std::numeric_limits<int>::max()))));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock
{
public:
    // monotonicMs counts from the construction of this clock, which is the first Clock::system()
    // call.
    SystemClock() { m_elapsed.start(); }
    qint64 nowUs() const override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }
    ClockTimer *createTimer(QObject *parent) override { return new SystemTimer(parent); }

private:
    QElapsedTimer m_elapsed;
};

} // namespace

Clock *Clock::system()
{
    static SystemClock clock;
    return &clock;
}

void Clock::singleShot(qint64 ms, QObject *context, std::function<void()> fn)
{
    ClockTimer *timer = createTimer(context);
    timer->setSingleShot(true);
    // The timer is a child of context, so destroying context destroys the timer and fn never runs;
    // after firing, the timer deletes itself.
    QObject::connect(timer, &ClockTimer::timeout, timer, [timer, fn = std::move(fn)] {
        fn();
        timer->deleteLater();
    });
    timer->start(ms);
}

QString formatLocalTimestamp(qint64 usSinceEpoch)
{
    // Example: 1234567 us gives 1234 ms and 567 micros, so the text ends in ":01.234567"; -1 us
    // gives -1 ms and 999 micros.
    qint64 ms = usSinceEpoch / 1000;
    int micros = static_cast<int>(usSinceEpoch % 1000);
    if (micros < 0) { // times before the epoch: keep the sub-millisecond part positive
        micros += 1000;
        --ms;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}
