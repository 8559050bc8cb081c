/*
 * Timestamps each frame of a QQuickWindow from its scene-graph signals on one steady clock and
 * hands a FrameTiming for each swapped frame to up to kMaxSinks sinks. The render-thread handlers
 * only store atomics; frameShown assembles the timing, replacing stamps that are missing or out of
 * order. Counters of begun and shown frames let framesWaiting tell whether a frame is in flight.
 */
#include "diagnostics/quickframesource.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

QuickFrameSource::QuickFrameSource(QObject *parent) : QObject(parent)
{
    m_steady.start();
}

void QuickFrameSource::addSink(FrameSink *sink)
{
    // The slot is written before the count is raised, so frameShown reading the count never
    // reaches an unset slot; null and surplus sinks are dropped without notice.
    const int n = m_sinkCount.load();
    if (!sink || n >= kMaxSinks)
        return;
    m_sinks[size_t(n)] = sink;
    m_sinkCount.store(n + 1);
}

void QuickFrameSource::attach(QQuickWindow *window)
{
    // Earlier connections are cut first, so moving to another window leaves no handlers on the old
    // one.
    for (auto &c : m_c)
        disconnect(c);
    m_window = window;
    if (!window)
        return;
    // The render-thread signals are taken directly where they are emitted; only atomics are
    // touched there, and nothing is allocated per frame.
    m_c[0] = connect(window, &QQuickWindow::afterAnimating, this, [this] {
        m_startUs.store(nowUs());
        m_begun.fetch_add(1);
    }, Qt::DirectConnection);
    m_c[1] = connect(window, &QQuickWindow::afterSynchronizing, this, [this] { m_syncEndUs.store(nowUs()); },
                     Qt::DirectConnection);
    m_c[2] = connect(window, &QQuickWindow::beforeRendering, this, [this] { m_renderStartUs.store(nowUs()); },
                     Qt::DirectConnection);
    m_c[3] = connect(window, &QQuickWindow::frameSwapped, this, [this] { frameShown(); }, Qt::DirectConnection);
    m_c[4] = connect(window, &QObject::destroyed, this, [this] { m_window = nullptr; });
}

void QuickFrameSource::frameShown()
{
    const qint64 end = nowUs();
    FrameTiming t;
    t.rasterEndUs = end;
    t.rasterStartUs = m_renderStartUs.load();
    t.buildEndUs = m_syncEndUs.load();
    t.buildStartUs = m_startUs.load();
    // A frame that was not begun by the animation step (an expose) starts at its sync.
    if (t.buildStartUs == 0 || t.buildStartUs > t.buildEndUs)
        t.buildStartUs = t.buildEndUs;
    // A render start before the sync end or after the swap falls back to the sync end, so
    // rendering is counted from there.
    if (t.rasterStartUs < t.buildEndUs || t.rasterStartUs > end)
        t.rasterStartUs = t.buildEndUs;
    t.vsyncStartUs = t.buildStartUs;
    // Shown catches up with begun, so framesWaiting reports 1 only when the animation step started
    // a frame after this one.
    m_shown.store(m_begun.load());
    const int n = m_sinkCount.load();
    for (int i = 0; i < n; ++i)
        m_sinks[size_t(i)]->onFrame(t);
}

double QuickFrameSource::refreshRateHz() const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Only the first screen's rate is used; with no screens the rate is 0.
    return screens.isEmpty() ? 0.0 : screens.first()->refreshRate();
}

int QuickFrameSource::framesWaiting() const
{
    return m_begun.load() > m_shown.load() ? 1 : 0;
}
