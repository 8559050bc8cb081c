#pragma once

#include <QQuickWindow>
#include <QSignalSpy>

// Asks the window for a frame and waits until `spy` (on frameSwapped) has seen it; false when
// no frame comes within 2 s.
inline bool nextFrame(QQuickWindow &window, QSignalSpy &spy)
{
    const qsizetype seen = spy.count();
    window.update();
    while (spy.count() == seen)
        if (!spy.wait(2000))
            return false;
    return true;
}
