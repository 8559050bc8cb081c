#pragma once
// The detail-page player as the series page uses it: it plays episodes instead of the page's
// movie, saves the episode progress into the series history, offers the next episode near
// the end, goes on with the next episode when one ends, and closes after the last one.

#include "profiles/watchhistory.h"
#include "vod/detailplayer.h"

#include <QMap>

struct SeriesRef
{
    int id = 0;
    QString title;
    std::optional<int> year;
};

class EpisodePlayer : public DetailPagePlayer
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The series page makes its player.")
    Q_PROPERTY(bool offerShown READ offerShown NOTIFY changed)
    Q_PROPERTY(bool nextEpisodeControl READ nextEpisodeControl NOTIFY changed)
    Q_PROPERTY(int currentEpisodeId READ currentEpisodeId NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
public:
    static constexpr qint64 kEndMarginMs = 2000;
    static constexpr qint64 kOfferLeftMs = 120000;
    static constexpr qint64 kNoticeMs = 4000;

    EpisodePlayer(DetailPlayerServices services, SeriesRef series, QObject *parent = nullptr);
    ~EpisodePlayer() override;

    // The seasons of the series information, each ordered by episode number.
    void setSeasons(QMap<int, QList<Episode>> seasons);
    const std::optional<Episode> &currentEpisode() const { return m_episode; }
    int currentEpisodeId() const { return m_episode ? m_episode->id : 0; }
    bool offerShown() const { return m_offerShown; }
    bool nextEpisodeControl() const;
    QString notice() const { return m_notice; }

    // Starts an episode in full screen at its resume point (only one beyond 30 s).
    void playEpisode(const Episode &episode);
    std::optional<Episode> nextEpisode() const;
    static bool offerWindowReached(qint64 positionMs, qint64 durationMs);
    bool autoNextEpisodeDue() const;
    // The end of an episode: recorded as seen once, then the next one starts (or the player
    // closes after the last one) once.
    void onEpisodeEnded();
    // The panel's "Next episode": the next one starts, the current one is not recorded.
    Q_INVOKABLE void playNextEpisode();
    // The offer's button: the current episode counts as seen and the next one starts.
    Q_INVOKABLE void takeOffer() { onEpisodeEnded(); }
    Q_INVOKABLE void dismissNextEpisodeOffer();
    // Stop: saves the progress and returns to the page's details.
    void stopPlayback() override;
    void saveProgress() override;

Q_SIGNALS:
    // The player closed: the focus returns to the row of the episode that was open.
    void closedOnEpisode(int episodeId);

protected:
    void saveOnClose() override;
    void onPosition(qint64 us) override;
    void onCompleted(bool completed) override;

private:
    void saveEpisode(qint64 positionMs);

    SeriesRef m_series;
    QMap<int, QList<Episode>> m_seasons;
    std::optional<Episode> m_episode;
    bool m_seenRecorded = false;
    bool m_endHandled = false;
    bool m_offerShown = false;
    bool m_offerDismissed = false;
    bool m_closing = false;
    QString m_notice;
    ClockTimer *m_noticeTimer = nullptr;
};

EpisodeRef episodeRefOf(const Episode &episode);
