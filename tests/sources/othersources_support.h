/*
 * Test helpers: wait on a future while pumping the event loop, and collect the text of the entries
 * drained from the log buffer.
 */
#pragma once
// Small helpers shared by the playlist, portal and library tests.

#include "core/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QStringList>

template <typename T>
T awaitFuture(QFuture<T> f)
{
    QElapsedTimer guard;
    guard.start();
    // Pumps events in 20 ms slices; if the future is still unfinished after 20 s, qFatal aborts
    // the test.
    while (!f.isFinished() && guard.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!f.isFinished())
        qFatal("future did not finish");
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

inline QStringList takeLogLines()
{
    QStringList out;
    for (const auto &e : LogBuffer::takeAll())
        out << e.text;
    return out;
}
