/*
 * Tracks whether the current stream has shown its first picture or sound. openCount rises on each
 * reset and disarm, so a holder can tell a later stream from the one it noted.
 */
#include "playback/firstframewatch.h"

void FirstFrameWatch::reset()
{
    ++m_openCount;
    m_armed = false;
    m_seen = false;
    m_awaitingStart = false;
}

void FirstFrameWatch::disarm()
{
    ++m_openCount;
    m_armed = false;
}

void FirstFrameWatch::arm(std::optional<int> width, std::optional<int> sampleRate)
{
    m_armed = true;
    m_awaitingStart = false;
    check(width, sampleRate);
}

void FirstFrameWatch::armAfterStart()
{
    m_armed = true;
    m_awaitingStart = true;
}

void FirstFrameWatch::check(std::optional<int> width, std::optional<int> sampleRate)
{
    if (!m_armed || m_seen || m_awaitingStart)
        return;
    // A width or sample rate of at least 1 counts as something arrived.
    if (width.value_or(0) < 1 && sampleRate.value_or(0) < 1)
        return;
    m_seen = true;
    if (!m_closed)
        Q_EMIT firstFrame();
}
