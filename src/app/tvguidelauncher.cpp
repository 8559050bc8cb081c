/*
 * Opens the TV guide as a pushed page. It builds a TvGuide over the given channels, registers it
 * as the page's "guide" property, pops the page when the guide asks to leave, and deletes the
 * guide once its page closes.
 */
#include "app/tvguidelauncher.h"

#include "app/approot.h"
#include "core/futures.h"

namespace {
constexpr const char *kPageUrl = "qrc:/qt/qml/Telvar/Live/screens/qml/TvGuidePage.qml";
}

TvGuideLauncher::TvGuideLauncher(AppNavigator &navigator, EpgCache &epg, Clock &clock, LiveFullScreenPort &player,
                                 RecordingScheduler &recordings, QObject *parent)
    : TvGuidePort(parent), m_navigator(navigator), m_epg(epg), m_clock(clock), m_player(player),
      m_recordings(recordings)
{
}

void TvGuideLauncher::openGuide(const QList<Channel> &channels, std::optional<int> selectedStreamId)
{
    // Without channels, or without a navigator stack to push onto, no guide is made and the call
    // does nothing.
    if (channels.isEmpty() || !m_navigator.hasStack())
        return;
    auto *guide = new TvGuide(channels, selectedStreamId, m_epg, m_clock, &m_player, &m_recordings, this);
    connect(guide, &TvGuide::leaveRequested, this, [this] { m_navigator.pop(); });
    connect(guide, &TvGuide::closedPage, guide, &QObject::deleteLater);
    m_navigator.registerPage(QString::fromLatin1(kPage), QUrl(QString::fromLatin1(kPageUrl)),
                             {{QStringLiteral("guide"), QVariant::fromValue<QObject *>(guide)}});
    if (!m_navigator.push(QString::fromLatin1(kPage))) {
        // A refused push leaves no page to close the guide, so it is deleted here and m_current
        // keeps the guide it held before.
        guide->deleteLater();
        return;
    }
    m_current = guide;
}
