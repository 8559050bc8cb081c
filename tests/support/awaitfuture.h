#pragma once
// Runs events until a future is done, stepping the test clock when one is given (the request
// cap and the time-outs run on it). Stops the test if the future never finishes.

#include "testclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QTest>
#include <QThread>

#include <type_traits>

template <typename T>
T awaitFuture(QFuture<T> f, TestClock *clock = nullptr, qint64 stepMs = 50)
{
    QElapsedTimer guard;
    guard.start();
    while (!f.isFinished() && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock) {
            // Give loopback traffic a real moment before test time moves on, so a quick
            // answer is never overtaken by a time-out of the test clock.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(1);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            clock->advance(stepMs);
        }
    }
    if (!f.isFinished())
        qFatal("future did not finish");
    QCoreApplication::processEvents(); // let the services' own continuations of it run
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

// Whether the future finishes within the time, running events meanwhile.
template <typename T>
bool finishes(QFuture<T> f, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return f.isFinished(); }, timeoutMs);
}
