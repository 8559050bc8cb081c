#pragma once
// The filter between the engine's error lines and the player's error signal. libmpv logs
// errors it overcomes by itself (a hardware decoder that cannot open before software takes
// over, a stream replaced while it failed); each error line waits 1.2 s and is only
// reported when the stream did not get going meanwhile. A burst is decided one by one.

#include <QObject>
#include <QString>

#include <deque>
#include <optional>

class Clock;
class ClockTimer;
class FirstFrameWatch;
class PlayerStream;

class EngineErrorFilter : public QObject
{
    Q_OBJECT
public:
    EngineErrorFilter(const PlayerStream &stream, const FirstFrameWatch &firstFrame, Clock *clock,
                      QObject *parent = nullptr);

    // An engine log line; only errors of the modules that decide about the stream count.
    void addLogLine(const QString &prefix, const QString &level, const QString &text);
    // The player goes away: waiting errors are dropped and nothing is reported any more.
    void close();

Q_SIGNALS:
    // An error that stopped the stream, its text masked.
    void errorOccurred(const QString &text);

private:
    struct PendingError
    {
        QString prefix;
        QString text;
        // Whether the stream had shown its first picture when the error arrived.
        bool afterFirstPicture = false;
        int openCount = 0; // of the stream the error arrived with
    };

    void startNext();
    void decide();

    const PlayerStream &m_stream;
    const FirstFrameWatch &m_firstFrame;
    Clock *m_clock;
    std::deque<PendingError> m_queue;
    std::optional<PendingError> m_current;
    ClockTimer *m_timer = nullptr;
    bool m_closed = false;
};
