/*
 * Turns rail and content-region keys into shell actions. railKey answers by emitting the shell's
 * focusRequested (an entry, or -2) or by calling the shell's exit, profile, line and section
 * methods, and contentLeft decides what Left does outside the rail. Held Up and Down are throttled
 * against the injected Clock.
 */
#include "shell/main/railkeys.h"

#include "core/clock.h"
#include "shell/focus/focusregistry.h"
#include "shell/focus/focusutil.h"
#include "shell/main/mainshellstate.h"
#include "shell/main/sections.h"
#include "shell/main/shellbrand.h"

#include <QQuickWindow>

using namespace Sections;

RailKeys::RailKeys(MainShellState &shell, const ShellBrand &brand, Clock &clock, QObject *parent)
    : QObject(parent), m_shell(shell), m_brand(brand), m_clock(clock)
{
}

void RailKeys::setRailFocused(bool on)
{
    if (m_railFocused == on)
        return;
    m_railFocused = on;
    emit railFocusedChanged();
}

bool RailKeys::railKey(int rawKey, bool isRepeat, int focusedEntry, bool onProfile)
{
    QQuickWindow *window = m_shell.window();
    const int key = FocusUtil::mirrorArrowKey(rawKey, window ? window->activeFocusItem() : nullptr);
    const bool logoTop = m_brand.logoPos() == QLatin1String("oben");
    const QList<int> entries = m_shell.railEntries();
    const bool activate = key == Qt::Key_Right || key == Qt::Key_Select || key == Qt::Key_Enter
                          || key == Qt::Key_Return;
    if (onProfile) {
        const int toward = logoTop ? Qt::Key_Down : Qt::Key_Up;
        // With logoPos "oben", Down here focuses the first entry; otherwise Up focuses the last
        // one. An empty entry list still consumes the key.
        if (key == toward) {
            if (!entries.isEmpty())
                emit m_shell.focusRequested(logoTop ? entries.first() : entries.last());
            return true;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            return true;
        if (activate || key == Qt::Key_Left) {
            // Repeats are consumed without acting, so a held key asks to exit or switches the
            // profile only once.
            if (isRepeat)
                return true;
            if (key == Qt::Key_Left)
                m_shell.confirmExit();
            else
                m_shell.switchProfile();
            return true;
        }
        return false;
    }
    if (focusedEntry < 0)
        return false;
    if (key != Qt::Key_Up && key != Qt::Key_Down) {
        if (!activate && key != Qt::Key_Left)
            return false;
        if (isRepeat)
            return true;
        // An entry at or above kLineEntryBase switches the line, the current section's own entry
        // is entered, and any other entry is activated.
        if (key == Qt::Key_Left)
            m_shell.confirmExit();
        else if (focusedEntry >= kLineEntryBase)
            m_shell.switchLineFromRail(focusedEntry);
        else if (focusedEntry == m_shell.currentSection())
            m_shell.enterSection(focusedEntry);
        else
            m_shell.activateRailEntry(focusedEntry);
        return true;
    }
    // m_lastRepeatMs starts far in the past, so the first repeat always moves. Repeats at 0, 60
    // and 130 ms move, stop (60 < 100), then move again. Plain presses never touch the timer.
    if (isRepeat) {
        const qint64 now = m_clock.monotonicMs();
        if (now - m_lastRepeatMs < kRepeatMs)
            return true;
        m_lastRepeatMs = now;
    }
    const QList<int> list = entries.isEmpty() ? defaultOrder() : entries;
    // currentEntry returns a member of list, so from is never -1.
    const int from = list.indexOf(Sections::currentEntry(focusedEntry, list));
    const int to = from + (key == Qt::Key_Up ? -1 : 1);
    if (to >= 0 && to < list.size()) {
        emit m_shell.focusRequested(list.at(to));
        return true;
    }
    // Past an end, only Up with logoPos "oben", or Down otherwise, reaches the profile entry, and
    // only when profileSwitchShown. The key is consumed either way.
    const bool pastTop = key == Qt::Key_Up && logoTop;
    const bool pastBottom = key == Qt::Key_Down && !logoTop;
    if ((pastTop || pastBottom) && m_brand.profileSwitchShown())
        emit m_shell.focusRequested(-2);
    return true;
}

bool RailKeys::contentLeft(bool textFieldFocused, bool canMoveTowardRail)
{
    // On the start page outside the klassisch style, a focused text field keeps Left, a possible
    // move toward the rail is handled without acting, and otherwise the exit question comes.
    if (m_shell.currentSection() == kStart && m_shell.shellStyle() != Optik::klassisch) {
        if (textFieldFocused)
            return false;
        if (canMoveTowardRail)
            return true;
        m_shell.confirmExit();
        return true;
    }
    if (m_shell.railShown())
        return false;
    if (textFieldFocused)
        return false;
    if (canMoveTowardRail)
        return true;
    if (!FocusRegistry::instance()->focusCategories(Sections::sectionKey(m_shell.currentSection())))
        m_shell.focusRail(false);
    return true;
}
