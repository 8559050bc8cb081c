/*
 * Guards the flag, reason and listener list with one mutex and hands each listener to its
 * context's event loop as a queued call.
 */
#include "core/canceltoken.h"

#include <QMetaObject>

void CancelToken::cancel(const QString &reason)
{
    QList<QPair<QPointer<QObject>, std::function<void()>>> listeners;
    {
        const QMutexLocker lock(&m_lock);
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_reason = reason;
        // The listeners are taken out under the lock but queued only after it is released, and the
        // stored list empties, so none runs twice.
        listeners.swap(m_listeners);
    }
    for (const auto &[context, fn] : listeners)
        if (context)
            QMetaObject::invokeMethod(context.data(), fn, Qt::QueuedConnection);
}

bool CancelToken::isCancelled() const
{
    const QMutexLocker lock(&m_lock);
    return m_cancelled;
}

QString CancelToken::reason() const
{
    const QMutexLocker lock(&m_lock);
    return m_reason;
}

void CancelToken::onCancel(QObject *context, std::function<void()> fn)
{
    {
        const QMutexLocker lock(&m_lock);
        if (!m_cancelled) {
            m_listeners.append({QPointer<QObject>(context), std::move(fn)});
            return;
        }
    }
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}
