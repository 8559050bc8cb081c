#include "app/livefullscreen.h"

#include "app/liveplayerlauncher.h"

void LauncherFullScreen::open(const LiveFullScreenRequest &request, PreviewController *preview)
{
    LivePlayerLauncher *launcher = m_launcher;
    PreviewHandover *handover = preview ? preview->handover() : nullptr;
    if (!launcher
        || !launcher->open(request.channels, request.index, request.allChannels, request.categoryId,
                           request.categoryIsRaw, handover)) {
        emit closed(); // nothing opened: the screen takes its preview back at once
        return;
    }
    if (LivePlayerState *state = launcher->current())
        connect(state, &LivePlayerState::disposed, this, &LiveFullScreenPort::closed, Qt::SingleShotConnection);
}
