#pragma once
// The hidden key sequence that deletes all access-line data at once: down, up, down, then
// three selects, within 5 s, with no other key in between. Only channel/page/media-track keys
// count as down and up, never the arrows, so paging through a list and confirming with Enter
// does not form it by accident. Also the native remote-key channel "vrk/tasten", which on TV
// boxes delivers keys the platform does not pass as key events; it feeds only this detector.

#include <QList>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

class Clock;
class QKeyEvent;

enum class LogicalKey {
    other,
    channelDown, pageDown, mediaNext,      // down keys
    channelUp, pageUp, mediaPrevious,      // up keys
    select, enter, numpadEnter, gameButtonA, // select keys
    arrowUp, arrowDown, arrowLeft, arrowRight,
};

class PanicKeys : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kWindowMs = 5000;
    static constexpr qint64 kDoublePressMs = 150;
    static constexpr qint64 kNativeLogSpacingMs = 1000;

    explicit PanicKeys(Clock *clock, QObject *parent = nullptr);

    // Started (not awaited) when the sequence completes. Unset while the wipe is not built.
    std::function<void()> panicWipe;

    static bool isDownKey(LogicalKey k);
    static bool isUpKey(LogicalKey k);
    static bool isSelectKey(LogicalKey k);
    static LogicalKey fromQtKey(const QKeyEvent &event);
    // Android key codes of the native channel; none for an unmapped code.
    static std::optional<LogicalKey> fromNativeCode(int code);

    // True when the sequence completed with this key (the key is used up).
    bool onKey(LogicalKey key);
    // A key-down that is not a repeat goes to onKey; everything else gives false.
    bool onHardwareKey(const QKeyEvent &event);
    bool matches() const;
    int historySize() const { return int(m_history.size()); }

    // The "vrk/tasten" channel: method "taste" with an integer key code.
    void onNativeKey(const QString &method, const QVariant &argument);

protected:
    // Installed on the application: sees every key before the focused item.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry { LogicalKey key; qint64 ms; };
    Clock *m_clock;
    QList<Entry> m_history;
    qint64 m_lastNativeKeyLog = 0;
};

// The desktop has no native side for "vrk/tasten"; the channel is a receiver that nothing
// sends to. A platform that has one calls PanicKeys::onNativeKey.
void nativeKeyChannelSetup(PanicKeys &keys, QObject *application);
