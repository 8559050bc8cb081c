#pragma once
// The window's frames for the diagnostics: for every frame it shows, the time its animations
// advanced (the frame's start and the start of its build), the end of the scene's sync (end of
// the build), and the start and end of its rendering, handed to each sink. Also the display's
// refresh rate and whether a begun frame waits to be shown.

#include "diagnostics/diagnosticsports.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <array>
#include <atomic>

class QQuickWindow;

class QuickFrameSource : public QObject, public DisplayFrames
{
    Q_OBJECT
public:
    static constexpr int kMaxSinks = 4;

    explicit QuickFrameSource(QObject *parent = nullptr);

    // Follows `window` (a later call moves to another window).
    void attach(QQuickWindow *window);
    // Sinks are added before the first frame and stay for the life of the source.
    void addSink(FrameSink *sink);

    double refreshRateHz() const override;
    int framesWaiting() const override;

    // The per-frame path, run by the window's frameSwapped on the thread that swapped.
    void frameShown();

private:
    qint64 nowUs() const { return m_steady.nsecsElapsed() / 1000; }

    QPointer<QQuickWindow> m_window;
    QElapsedTimer m_steady;
    std::array<FrameSink *, kMaxSinks> m_sinks{};
    std::atomic<int> m_sinkCount{0};
    std::atomic<qint64> m_startUs{0};
    std::atomic<qint64> m_syncEndUs{0};
    std::atomic<qint64> m_renderStartUs{0};
    std::atomic<int> m_begun{0};
    std::atomic<int> m_shown{0};
    QMetaObject::Connection m_c[5];
};
