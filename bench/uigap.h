#pragma once
// The longest slice of the UI thread while work runs: a 1 ms timer on the thread, whose gap
// between two ticks is a slice in which the thread did not come back to its event loop. The
// thread's own CPU time within the gap tells its work from time the machine gave to other
// processes (it is shared).

#include "platform/platform.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class UiGapMeter
{
public:
    UiGapMeter()
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] { measure(); });
    }
    void start()
    {
        m_longest = 0;
        m_busiest = 0;
        m_gap.start();
        m_cpuAtTick = platform::threadCpuTimeNs();
        m_tick.start(1);
    }
    void stop()
    {
        measure();
        m_tick.stop();
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double busiestMs() const { return double(m_busiest) / 1e6; }

private:
    void measure()
    {
        const qint64 cpu = platform::threadCpuTimeNs();
        m_longest = std::max(m_longest, m_gap.nsecsElapsed());
        m_busiest = std::max(m_busiest, cpu - m_cpuAtTick);
        m_cpuAtTick = cpu;
        m_gap.restart();
    }

    QTimer m_tick;
    QElapsedTimer m_gap;
    qint64 m_cpuAtTick = 0;
    qint64 m_longest = 0;
    qint64 m_busiest = 0;
};
