#pragma once
// The keys of the navigation rail in TV mode and the content region's Left toward it: moving
// along the entries (held keys at most one step per kRepeatMs), past the ends to the profile
// entry, Right or OK to open an entry or switch the line, Left to the exit question.

#include <QObject>
#include <QQmlEngine>

class Clock;
class MainShellState;
class ShellBrand;

class RailKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the shell's state.")
    Q_PROPERTY(bool railFocused READ railFocused WRITE setRailFocused NOTIFY railFocusedChanged)
public:
    static constexpr qint64 kRepeatMs = 100;

    RailKeys(MainShellState &shell, const ShellBrand &brand, Clock &clock, QObject *parent = nullptr);

    bool railFocused() const { return m_railFocused; }
    void setRailFocused(bool on);

    // `focusedEntry` -1: no entry; `onProfile`: the profile entry holds the focus. Returns true
    // when handled; the entry to focus comes out as the shell's focusRequested (an entry, or
    // -2 for the profile entry).
    Q_INVOKABLE bool railKey(int key, bool isRepeat, int focusedEntry, bool onProfile);
    // The content region's Left (TV mode): true when handled.
    Q_INVOKABLE bool contentLeft(bool textFieldFocused, bool canMoveTowardRail);

Q_SIGNALS:
    void railFocusedChanged();

private:
    MainShellState &m_shell;
    const ShellBrand &m_brand;
    Clock &m_clock;
    bool m_railFocused = false;
    qint64 m_lastRepeatMs = -1000000;
};
