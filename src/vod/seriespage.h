#pragma once
// The state of one series' page: the series as the catalogue holds it, completed by the
// provider's series information (seasons with their episodes, plot, rating, release date,
// run time), the season selector, the episode rows with their subtitles and marks, the
// resume button, the watchlist mark, and the episode player the page carries. SeriesPage.qml
// draws it.

#include "live/multiview/multiviewopener.h"
#include "vod/episodeplayer.h"
#include "vod/movielist.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>

class RememberedLists;
class VodDownloads;

struct SeriesPageServices
{
    DetailPlayerServices player;
    RememberedLists &remembered;
    CatalogueSources sources;
    const FilmFacts *facts = nullptr;
    VodDownloads *downloads = nullptr; // none: the page offers no downloads
    MultiviewOpener *multiview = nullptr; // none: the page offers no multiview button
};

// "45 Min." with the minutes rounded half away from zero; the same in every language.
QString episodeMinutesText(int seconds);

class SeriesPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen opens the series page through its port.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString cover READ cover CONSTANT)
    Q_PROPERTY(QString releaseLine READ releaseLine NOTIFY changed)
    Q_PROPERTY(QString runTimeText READ runTimeText NOTIFY changed)
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY changed)
    // The stored age rating of the series, or undefined when none is known.
    Q_PROPERTY(QVariant ageRating READ ageRating NOTIFY changed)
    Q_PROPERTY(QString genre READ genre CONSTANT)
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    Q_PROPERTY(bool infoLoading READ infoLoading NOTIFY changed)
    Q_PROPERTY(bool bookmarked READ bookmarked NOTIFY changed)
    Q_PROPERTY(QVariantList seasons READ seasonsVariant NOTIFY changed)
    Q_PROPERTY(int shownSeason READ shownSeason NOTIFY changed)
    Q_PROPERTY(int shownSeasonIndex READ shownSeasonIndex NOTIFY changed)
    Q_PROPERTY(QVariantList episodes READ episodesVariant NOTIFY changed)
    Q_PROPERTY(QString resumeLabel READ resumeLabel NOTIFY changed)
    Q_PROPERTY(EpisodePlayer *player READ player CONSTANT)
    Q_PROPERTY(bool canDownload READ canDownload CONSTANT)
    Q_PROPERTY(bool multiviewOffered READ multiviewOffered CONSTANT)
    Q_PROPERTY(int downloadRevision READ downloadRevision NOTIFY downloadsChanged)
public:
    SeriesPageState(SeriesPageServices services, Series series, bool resumeOnOpen, bool playFromStartOnOpen,
                    QObject *parent = nullptr);
    ~SeriesPageState() override;

    QString title() const { return m_series.name; }
    QString cover() const { return m_series.cover.value_or(QString()); }
    QString releaseLine() const;
    QString runTimeText() const;
    QVariant ageRating() const;
    QString ratingText() const;
    QString genre() const { return m_series.genre.value_or(QString()).trimmed(); }
    QString plot() const;
    bool infoLoading() const { return m_infoLoading; }
    bool bookmarked() const;
    QVariantList seasonsVariant() const;
    // The selected season, the lowest while none is selected; -1 without seasons.
    int shownSeason() const;
    int shownSeasonIndex() const;
    QVariantList episodesVariant() const;
    EpisodePlayer *player() const { return m_player.get(); }
    const std::optional<SeriesInfo> &info() const { return m_info; }
    bool canDownload() const { return m_s.downloads != nullptr; }
    bool multiviewOffered() const { return m_s.multiview != nullptr; }
    int downloadRevision() const { return m_downloadRevision; }
    // The running download of an episode (none while nothing runs for it).
    Q_INVOKABLE QObject *episodeTask(int episodeId) const;
    Q_INVOKABLE void downloadEpisode(int episodeId);
    Q_INVOKABLE void downloadSeason();
    Q_INVOKABLE void downloadAllSeasons();
    Q_INVOKABLE void stopDownload(QObject *task);

    // The episode the resume button starts; none: no button.
    std::optional<Episode> resumeEpisode() const;
    QString resumeLabel() const;
    QString episodeSubtitle(const Episode &episode) const;
    bool isEpisodeWatched(int episodeId) const;

    Q_INVOKABLE void open();
    Q_INVOKABLE void selectSeason(int season);
    Q_INVOKABLE void playEpisode(int episodeId);
    Q_INVOKABLE void resume();
    Q_INVOKABLE void toggleWatchlist();
    Q_INVOKABLE void close();
    Q_INVOKABLE void requestClose() { emit closeRequested(); }
    // The multiview button: the page's player stops (its point saved) and multiview shows
    // the episode that played (or the one to resume), from where its player stood over the page.
    Q_INVOKABLE void openMultiview();

    // The start options, run when the series information has arrived.
    void playFirstEpisodeOnOpen();
    void resumeSeriesOnOpen();

Q_SIGNALS:
    void downloadsChanged();
    void changed();
    void closed();
    void closeRequested();

private:
    std::optional<Episode> findEpisode(int episodeId) const;
    SeriesRef ref() const { return {m_series.id, m_series.name, m_series.year}; }

    SeriesPageServices m_s;
    Series m_series;
    bool m_resumeOnOpen;
    bool m_playFromStartOnOpen;
    std::shared_ptr<CatalogueSource> m_client;
    std::unique_ptr<EpisodePlayer> m_player;
    int m_downloadRevision = 0;
    void downloadList(const QList<Episode> &episodes, const QString &label);
    std::optional<SeriesInfo> m_info;
    std::optional<int> m_selectedSeason;
    bool m_infoLoading = true;
    bool m_closed = false;
};
