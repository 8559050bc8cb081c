#pragma once
// Coming back to an object's thread when a future finishes.
//
// QFuture::then(context, ...) in Qt 6.4 asserts when its context is destroyed before the
// future finishes, and cannot be made safe for services that tests create and destroy.
// whenFinished uses a QFutureWatcher owned by the context instead: the callback runs in the
// context's thread, and not at all once the context is gone.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <memory>
#include <type_traits>

template <typename T, typename F>
void whenFinished(const QFuture<T> &future, QObject *context, F &&callback)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, callback = std::forward<F>(callback)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<T>) {
                             callback();
                         } else {
                             const QFuture<T> f = watcher->future();
                             callback(f.resultCount() > 0 ? f.result() : T{});
                         }
                     });
    watcher->setFuture(future);
}

inline QFuture<void> readyFuture()
{
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

template <typename T>
QFuture<T> readyFuture(T value)
{
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

// A promise already started, shared by the callbacks that will complete it.
template <typename T>
std::shared_ptr<QPromise<T>> startedPromise()
{
    auto p = std::make_shared<QPromise<T>>();
    p->start();
    return p;
}

template <typename T>
void fulfil(const std::shared_ptr<QPromise<T>> &p, T value)
{
    p->addResult(std::move(value));
    p->finish();
}
