/*
 * Lets tests move time by hand. Each TestTimer records its due monotonic time and a start sequence
 * number taken from the TestClock that made it. advance() fires the earliest due timer again and
 * again, moving both clocks to its time first. The clock holds its timers through QPointer, so
 * timers that have been deleted are pruned and never fired.
 */
#include "support/testclock.h"

class TestTimer final : public ClockTimer
{
public:
    TestTimer(TestClock *clock, QObject *parent) : ClockTimer(parent), m_clock(clock) {}
    void start(qint64 ms) override
    {
        m_interval = ms;
        // A negative interval counts as zero. m_order breaks ties, so timers that fall due
        // together fire in the order they were started.
        m_dueUs = m_clock->m_monoUs + qMax<qint64>(0, ms) * 1000;
        m_order = ++m_clock->m_sequence;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    void fire()
    {
        if (m_singleShot)
            m_active = false;
        else
            start(qMax<qint64>(1, m_interval));
        Q_EMIT timeout();
    }

    TestClock *m_clock;
    qint64 m_dueUs = 0;
    quint64 m_order = 0;
    bool m_active = false;
};

TestClock::TestClock(qint64 startUs) : m_nowUs(startUs) {}

TestClock::~TestClock()
{
    for (auto &t : m_timers)
        if (t)
            t->m_clock = nullptr, t->m_active = false;
}

ClockTimer *TestClock::createTimer(QObject *parent)
{
    auto *timer = new TestTimer(this, parent);
    m_timers.append(timer);
    return timer;
}

void TestClock::advance(qint64 ms)
{
    const qint64 targetUs = m_monoUs + ms * 1000;
    // The timers are scanned again after each firing, because a handler may start, stop or delete
    // timers. For example, a repeating 100 ms timer started at 0 fires at 100 and 200 during
    // advance(250), and the clock ends at 250 with the timer due at 300.
    for (;;) {
        TestTimer *next = nullptr;
        m_timers.removeIf([](const QPointer<TestTimer> &t) { return t.isNull(); });
        for (auto &t : m_timers) {
            if (!t->m_active || t->m_dueUs > targetUs)
                continue;
            if (!next || t->m_dueUs < next->m_dueUs
                || (t->m_dueUs == next->m_dueUs && t->m_order < next->m_order))
                next = t.data();
        }
        if (!next)
            break;
        // Wall time moves by the same step as monotonic time, so an offset set by setWallTimeUs()
        // is kept.
        m_nowUs += next->m_dueUs - m_monoUs;
        m_monoUs = next->m_dueUs;
        next->fire();
    }
    m_nowUs += targetUs - m_monoUs;
    m_monoUs = targetUs;
}

int TestClock::activeTimerCount() const
{
    int n = 0;
    for (const auto &t : m_timers)
        if (t && t->m_active)
            ++n;
    return n;
}
