#pragma once
// A clock that tests move by hand. Timers created from it fire only inside advance(), each
// at its due time and in due order, with now() set to that time while it runs.

#include "core/clock.h"

#include <QList>
#include <QPointer>

class TestClock : public Clock
{
public:
    // Starts at 2026-03-01T12:00:00 UTC unless told otherwise.
    explicit TestClock(qint64 startUs = 1772366400000000LL);
    ~TestClock() override;

    qint64 nowUs() const override { return m_nowUs; }
    qint64 monotonicMs() const override { return m_monoUs / 1000; }
    ClockTimer *createTimer(QObject *parent = nullptr) override;

    // Moves time forward by `ms`, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Jumps the wall time (a changed system clock); monotonic time and timers stay.
    void setWallTimeUs(qint64 us) { m_nowUs = us; }

    int activeTimerCount() const;

private:
    friend class TestTimer;
    qint64 m_nowUs;
    qint64 m_monoUs = 0;
    quint64 m_sequence = 0;
    QList<QPointer<class TestTimer>> m_timers;
};
