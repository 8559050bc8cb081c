#pragma once
// The way into the TV guide: the live TV screen hands it the channels it shows, the launcher
// makes the guide's state and shows its page; Play in the guide goes to the full-screen live
// player; Record goes to the planned recordings.

#include "live/screens/tvguide.h"

#include <QPointer>

class AppNavigator;
class Clock;
class EpgCache;
class LiveFullScreenPort;

class TvGuideLauncher : public TvGuidePort
{
    Q_OBJECT
public:
    static constexpr const char *kPage = "TvGuidePage";

    TvGuideLauncher(AppNavigator &navigator, EpgCache &epg, Clock &clock, LiveFullScreenPort &player,
                    RecordingScheduler &recordings, QObject *parent = nullptr);

    void openGuide(const QList<Channel> &channels, std::optional<int> selectedStreamId) override;
    // The guide on screen, for tests; null when none.
    TvGuide *current() const { return m_current; }

private:
    AppNavigator &m_navigator;
    EpgCache &m_epg;
    Clock &m_clock;
    LiveFullScreenPort &m_player;
    RecordingScheduler &m_recordings;
    QPointer<TvGuide> m_current;
};
