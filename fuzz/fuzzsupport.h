#pragma once
// Shared helpers of the harnesses that read through files: one application object, one
// scratch folder for the whole run, and a wait for a store's future that lets the queued
// continuations run.

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzz {

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "telvar-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

inline QString scratchFolder()
{
    static QTemporaryDir *dir = new QTemporaryDir;
    return dir->path();
}

// A fresh empty folder under the scratch folder (the same path every time).
inline QString freshFolder(const QString &name)
{
    QDir d(scratchFolder() + QLatin1Char('/') + name);
    d.removeRecursively();
    QDir().mkpath(d.path());
    return d.path();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort(); // the harness itself cannot work
}

template <typename T>
void waitFor(const QFuture<T> &future)
{
    if (future.isFinished()) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    QCoreApplication::processEvents();
}

// A property of the reader that must hold; a broken one is reported like a crash.
inline void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzz
