#pragma once
// The live TV screen's way to the full-screen live player: the launcher that the start-up
// makes after the shell, with the preview's running player handed over when there is one.

#include "live/screens/livetvscreen.h"

class LivePlayerLauncher;

class LauncherFullScreen : public LiveFullScreenPort
{
    Q_OBJECT
public:
    // `launcher` is the start-up's slot for the launcher, filled once the player is wired.
    explicit LauncherFullScreen(LivePlayerLauncher *const &launcher, QObject *parent = nullptr)
        : LiveFullScreenPort(parent), m_launcher(launcher)
    {
    }
    void open(LivePlayerArgs args, PreviewController *preview) override;

private:
    LivePlayerLauncher *const &m_launcher;
};
