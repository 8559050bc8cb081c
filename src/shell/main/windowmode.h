#pragma once
// The window's full screen. The user's wish (`fullScreenOn`, stored as "fensterVollbild")
// applies only while at least one full-size video view is on screen; browsing menus always
// happens in the normal window. F11 and Alt+Enter flip the wish while a video view shows.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;
class SettingsStore;

// The platform side that really switches the native window.
class WindowLayer
{
public:
    virtual ~WindowLayer() = default;
    virtual void setFullScreen(bool on) = 0;
};

class WindowMode : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    Q_PROPERTY(bool fullScreenOn READ fullScreenOn NOTIFY fullScreenOnChanged)
    Q_PROPERTY(int scopes READ scopes NOTIFY scopesChanged)

public:
    WindowMode(SettingsStore &settings, WindowLayer &layer, QObject *parent = nullptr);
    ~WindowMode() override;

    bool fullScreenOn() const;
    int scopes() const { return m_scopes; }

    // Brings the window into the wanted state: full screen while a video view shows and the
    // user wants it, else the normal window.
    void applyFullScreen();
    // Flips the user's wish, applies and stores it.
    Q_INVOKABLE void toggleFullScreen();
    // A full-size video view came on screen or left it.
    void registerScope();
    void unregisterScope();
    // F11, or Enter (either Enter key) with Alt held, pressed down while a video view shows.
    bool handleKey(const QKeyEvent &event);
    // The application came back from the background.
    void resumed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void fullScreenOnChanged();
    void scopesChanged();

private:
    void settleOnce();

    SettingsStore &m_settings;
    WindowLayer &m_layer;
    bool m_on = true;
    bool m_settled = false;
    int m_scopes = 0;
};

// Wraps the picture area of every screen that shows video full size; while one exists the
// window may go to full screen and F11 / Alt+Enter switch it.
class PlayerFullScreenScope : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WindowMode *windowMode READ windowMode WRITE setWindowMode NOTIFY windowModeChanged REQUIRED)
public:
    explicit PlayerFullScreenScope(QQuickItem *parent = nullptr);
    ~PlayerFullScreenScope() override;
    WindowMode *windowMode() const { return m_mode; }
    void setWindowMode(WindowMode *mode);

protected:
    void componentComplete() override;

Q_SIGNALS:
    void windowModeChanged();

private:
    QPointer<WindowMode> m_mode;
    bool m_registered = false;
};
