/*
 * Opens the live player through the launcher slot, read at each call, handing over the preview's
 * player; closed is emitted when nothing opens or once the opened state is disposed.
 */
#include "app/livefullscreen.h"

#include "app/liveplayerlauncher.h"

void LauncherFullScreen::open(LivePlayerArgs args, PreviewController *preview)
{
    LivePlayerLauncher *launcher = m_launcher;
    args.handover = preview ? preview->handover() : nullptr;
    if (!launcher || !launcher->open(std::move(args))) {
        emit closed(); // nothing opened: the screen takes its preview back at once
        return;
    }
    if (LivePlayerState *state = launcher->current())
        connect(state, &LivePlayerState::disposed, this, &LiveFullScreenPort::closed, Qt::SingleShotConnection);
}
