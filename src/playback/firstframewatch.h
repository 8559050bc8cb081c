#pragma once
// Fires once per opened stream, when its first picture or sound arrives.

#include <QObject>

#include <optional>

class FirstFrameWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool armed() const { return m_armed; }
    bool seen() const { return m_seen; }
    int openCount() const { return m_openCount; }

    void reset();  // a new stream: openCount + 1, armed and seen false
    void disarm(); // the player stopped: openCount + 1, armed false
    void arm(std::optional<int> width, std::optional<int> sampleRate);
    // Armed for a stream that replaces one still loaded: what the engine reports is the old
    // stream's until the new one has started, so nothing counts before streamStarted().
    void armAfterStart();
    void streamStarted() { m_awaitingStart = false; }
    void check(std::optional<int> width, std::optional<int> sampleRate);
    void close() { m_closed = true; }

Q_SIGNALS:
    void firstFrame();

private:
    bool m_armed = false;
    bool m_seen = false;
    bool m_closed = false;
    bool m_awaitingStart = false;
    int m_openCount = 0;
};
