#pragma once
// A shown window with one of the demo QML pages, the test clock in the focus environment and
// helpers to send keys and find controls.

#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"
#include "support/testclock.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

class FocusFixture
{
public:
    FocusFixture();
    ~FocusFixture();

    // Loads tests/shell/qml/<file> as the window's page.
    QQuickItem *load(const QString &file);
    QQuickItem *item(const QString &objectName) const;
    QQuickItem *focused() const { return window.activeFocusItem(); }
    QString focusedName() const;
    // Takes focus from every control: the window's root item holds it.
    void clearFocus();
    // Puts focus on `scope` itself, with no control inside it focused.
    void focusScopeOnly(QQuickItem *scope);
    // Sends a key press (or a repeat); true when some handler accepted it.
    bool press(int key, bool repeat = false);
    // Waits until `n` more frames were drawn.
    bool waitFrames(int n = 1);

    QQmlEngine engine;
    QQuickWindow window;
    TestClock clock;
    QQuickItem *root = nullptr;
    QStringList logLines;
};
