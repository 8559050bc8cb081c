#pragma once
// Every "now" and every timer of the services goes through a Clock, so tests can run
// debounces, retries and day cuts on a clock they advance by hand instead of sleeping.

#include <QDateTime>
#include <QObject>

#include <functional>

// A timer created by a Clock. Single-shot or repeating, like QTimer.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    void setInterval(qint64 ms) { m_interval = ms; }
    qint64 interval() const { return m_interval; }

    void start() { start(m_interval); }
    virtual void start(qint64 ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    void timeout();

protected:
    bool m_singleShot = false;
    qint64 m_interval = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;

    // Wall time in microseconds since the epoch (UTC).
    virtual qint64 nowUs() const = 0;
    // Time that only moves forward, in milliseconds, for intervals and time-outs.
    virtual qint64 monotonicMs() const = 0;
    // A new timer owned by `parent`.
    virtual ClockTimer *createTimer(QObject *parent = nullptr) = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowUs() / 1000); }
    qint64 nowMs() const { return nowUs() / 1000; }

    // Runs `fn` once after `ms`, unless `context` is destroyed first.
    void singleShot(qint64 ms, QObject *context, std::function<void()> fn);

    // The real clock, shared by the whole application.
    static Clock *system();
};

// Local time as "YYYY-MM-DDTHH:MM:SS.mmm", followed by three more digits of microseconds
// only when they are not zero — the stamp of every crash.log record.
QString formatLocalTimestamp(qint64 usSinceEpoch);
