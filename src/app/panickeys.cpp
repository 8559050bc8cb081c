/*
 * Detects a fixed key sequence from two sources and calls panicWipe when the sequence completes.
 * The first source is Qt key events, caught by an application-wide event filter. The second is
 * integer codes from a native channel. Both paths map their input to a LogicalKey and meet in
 * onKey, which keeps a time-stamped history that matches reads. The history and the log throttle
 * time are per-instance state shared by both paths, with times taken in milliseconds from the
 * injected clock.
 */
#include "app/panickeys.h"

#include "core/clock.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QKeyEvent>

PanicKeys::PanicKeys(Clock *clock, QObject *parent) : QObject(parent), m_clock(clock) {}

bool PanicKeys::isDownKey(LogicalKey k)
{
    return k == LogicalKey::channelDown || k == LogicalKey::pageDown || k == LogicalKey::mediaNext;
}

bool PanicKeys::isUpKey(LogicalKey k)
{
    return k == LogicalKey::channelUp || k == LogicalKey::pageUp || k == LogicalKey::mediaPrevious;
}

bool PanicKeys::isSelectKey(LogicalKey k)
{
    return k == LogicalKey::select || k == LogicalKey::enter || k == LogicalKey::numpadEnter
        || k == LogicalKey::gameButtonA;
}

// Keys outside the listed ones become other, which onKey treats as a breaking key; arrows get
// their own values but also break the sequence. Qt::Key_Enter is split by the keypad modifier, so
// the keypad's Enter maps to numpadEnter and any other Enter maps to enter.
LogicalKey PanicKeys::fromQtKey(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_ChannelDown: return LogicalKey::channelDown;
    case Qt::Key_PageDown: return LogicalKey::pageDown;
    case Qt::Key_MediaNext: return LogicalKey::mediaNext;
    case Qt::Key_ChannelUp: return LogicalKey::channelUp;
    case Qt::Key_PageUp: return LogicalKey::pageUp;
    case Qt::Key_MediaPrevious: return LogicalKey::mediaPrevious;
    case Qt::Key_Select: return LogicalKey::select;
    case Qt::Key_Return: return LogicalKey::enter;
    case Qt::Key_Enter:
        return (event.modifiers() & Qt::KeypadModifier) ? LogicalKey::numpadEnter : LogicalKey::enter;
    case Qt::Key_Up: return LogicalKey::arrowUp;
    case Qt::Key_Down: return LogicalKey::arrowDown;
    case Qt::Key_Left: return LogicalKey::arrowLeft;
    case Qt::Key_Right: return LogicalKey::arrowRight;
    default: return LogicalKey::other;
    }
}

// Codes not listed give no value, and the caller then ignores the key rather than treating it as a
// breaking key.
std::optional<LogicalKey> PanicKeys::fromNativeCode(int code)
{
    switch (code) {
    case 23: case 109: return LogicalKey::select;
    case 66: return LogicalKey::enter;
    case 87: return LogicalKey::mediaNext;
    case 88: return LogicalKey::mediaPrevious;
    case 92: return LogicalKey::pageUp;
    case 93: return LogicalKey::pageDown;
    case 96: return LogicalKey::gameButtonA;
    case 160: return LogicalKey::numpadEnter;
    case 166: return LogicalKey::channelUp;
    case 167: return LogicalKey::channelDown;
    default: return std::nullopt;
    }
}

// Any key that is not a down, up or select key empties the history, so a stray key between steps
// restarts the sequence.
bool PanicKeys::onKey(LogicalKey key)
{
    if (!isDownKey(key) && !isUpKey(key) && !isSelectKey(key)) {
        m_history.clear();
        return false;
    }
    const qint64 now = m_clock->nowUs() / 1000;
    // A repeat of the last recorded key within 150 ms is dropped without being stored. Select at
    // 1000 ms and again at 1100 ms counts once; a third select at 1200 ms counts, because it is
    // compared with the kept 1000 ms entry (200 ms apart).
    if (!m_history.isEmpty() && m_history.last().key == key && now - m_history.last().ms < kDoublePressMs)
        return false;
    m_history.append({key, now});
    // Entries older than 5000 ms fall out after the append; an entry exactly 5000 ms old stays,
    // because the test is strictly greater.
    m_history.removeIf([now](const Entry &e) { return now - e.ms > kWindowMs; });
    if (matches()) {
        // The history is cleared before the wipe runs, so keys pressed afterwards start a new
        // sequence.
        m_history.clear();
        if (panicWipe)
            panicWipe();
        return true;
    }
    return false;
}

// Only the last six entries are checked, counted from the end: k(6) is the oldest of them and k(1)
// the newest. Older entries still inside the window do not spoil a match.
bool PanicKeys::matches() const
{
    const qsizetype n = m_history.size();
    if (n < 6)
        return false;
    const auto k = [this, n](int fromEnd) { return m_history.at(n - fromEnd).key; };
    return isDownKey(k(6)) && isUpKey(k(5)) && isDownKey(k(4)) && isSelectKey(k(3))
        && isSelectKey(k(2)) && isSelectKey(k(1));
}

bool PanicKeys::onHardwareKey(const QKeyEvent &event)
{
    // Key releases and auto-repeats are ignored, so a held key cannot supply several steps.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    return onKey(fromQtKey(event));
}

// Only at a window receiver can a key be consumed, and only when it completes the sequence; every
// other key and receiver gets false and the key goes on to its normal target.
bool PanicKeys::eventFilter(QObject *watched, QEvent *event)
{
    // A key reaches the filter once per receiver on its way up; the window sees it first.
    if (event->type() == QEvent::KeyPress && watched && watched->isWindowType())
        return onHardwareKey(*static_cast<QKeyEvent *>(event));
    return false;
}

void PanicKeys::onNativeKey(const QString &method, const QVariant &argument)
{
    // Calls other than method "taste" with an integer argument are ignored without a log line.
    if (method != QLatin1String("taste") || argument.typeId() != QMetaType::Int)
        return;
    const int code = argument.toInt();
    const std::optional<LogicalKey> key = fromNativeCode(code);
    const qint64 now = m_clock->nowUs() / 1000;
    const QString hex = QString::number(code, 16);
    if (!key) {
        // An unmapped code is logged as unknown unless it is in this list. That log line appears
        // at most once per second, and the one-second spacing is shared with the other native-key
        // log line through m_lastNativeKeyLog.
        static const QList<int> passedAsEvents = {19, 20, 21, 22, 4, 24, 25};
        if (!passedAsEvents.contains(code) && now - m_lastNativeKeyLog > kNativeLogSpacingMs) {
            m_lastNativeKeyLog = now;
            appendLog(QStringLiteral("TASTE nativ unbekannt: 0x") + hex);
        }
        return;
    }
    // Only down and up keys are logged; select keys go to onKey without a log line.
    if ((isDownKey(*key) || isUpKey(*key)) && now - m_lastNativeKeyLog > kNativeLogSpacingMs) {
        m_lastNativeKeyLog = now;
        appendLog(QStringLiteral("TASTE nativ: 0x") + hex);
    }
    onKey(*key);
}

// Installs the detector as an application-wide event filter; onNativeKey is not connected here.
void nativeKeyChannelSetup(PanicKeys &keys, QObject *application)
{
    application->installEventFilter(&keys);
}
