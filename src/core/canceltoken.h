#pragma once
// A switch that stops work running on another thread: cancelled at most once, with a reason;
// whoever listens is called on its own thread.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class CancelToken
{
public:
    // The first call wins; later ones change nothing.
    void cancel(const QString &reason);
    bool isCancelled() const;
    QString reason() const;
    // `fn` runs on `context`'s thread once the token is cancelled (at once, queued, when it
    // already is), and not at all once `context` is gone.
    void onCancel(QObject *context, std::function<void()> fn);

private:
    mutable QMutex m_lock;
    bool m_cancelled = false;
    QString m_reason;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_listeners;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;
