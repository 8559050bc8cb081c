#pragma once
// The state of one movie's page: the movie as the catalogue holds it, completed by the
// provider's details (plot, genre, running time, release date), its quality variants among
// the line's movies, the watchlist mark, the Play or Resume label, and the player the page
// carries (DetailPagePlayer). MoviePage.qml draws it.

#include "live/multiview/multiviewopener.h"
#include "vod/detailplayer.h"
#include "vod/movielist.h"

#include <QObject>
#include <QVariant>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

class MovieListCache;
class RecordingTask;
class VodDownloads;
class RememberedLists;

struct MoviePageServices
{
    DetailPlayerServices player;
    MovieListCache &movieList;
    RememberedLists &remembered;
    CatalogueSources sources;
    const FilmFacts *facts = nullptr;
    VodDownloads *downloads = nullptr; // none: the page offers no download
    MultiviewOpener *multiview = nullptr; // none: the page offers no multiview button
};

// The movies whose variant key equals `title`'s and whose year lies within one year of
// `year` (a missing year on either side passes), best quality first.
QList<Movie> qualityVariantsOf(const QString &title, std::optional<int> year, const QList<Movie> &movies,
                               const QHash<QString, QString> &categoryNames);

class MoviePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen opens the movie page through its port.")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString poster READ poster NOTIFY changed)
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY changed)
    Q_PROPERTY(QString runningTime READ runningTime NOTIFY changed)
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY changed)
    // The German age rating the film data knows, or null.
    Q_PROPERTY(QVariant ageRating READ ageRating NOTIFY changed)
    Q_PROPERTY(QString genre READ genre NOTIFY changed)
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    Q_PROPERTY(bool infoLoading READ infoLoading NOTIFY changed)
    Q_PROPERTY(bool bookmarked READ bookmarked NOTIFY changed)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
    Q_PROPERTY(bool autoplay READ autoplay CONSTANT)
    Q_PROPERTY(DetailPagePlayer *player READ player CONSTANT)
    Q_PROPERTY(bool canDownload READ canDownload CONSTANT)
    Q_PROPERTY(bool multiviewOffered READ multiviewOffered CONSTANT)
    Q_PROPERTY(QObject *downloadTask READ downloadTask NOTIFY downloadChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadChanged)
public:
    MoviePageState(MoviePageServices services, Movie movie, bool autoplay, QHash<QString, QString> categoryNames,
                   QObject *parent = nullptr);
    ~MoviePageState() override;

    QString title() const { return m_movie.name; }
    QString poster() const { return m_movie.poster.value_or(QString()); }
    QString dateLine() const;
    QString runningTime() const;
    QString ratingText() const;
    QVariant ageRating() const;
    QString genre() const;
    QString plot() const;
    bool infoLoading() const { return m_infoLoading; }
    bool bookmarked() const;
    QString playLabel() const;
    bool autoplay() const { return m_autoplay; }
    DetailPagePlayer *player() const { return m_player.get(); }
    const Movie &info() const { return m_info; }
    bool canDownload() const { return m_s.downloads != nullptr; }
    bool multiviewOffered() const { return m_s.multiview != nullptr; }
    QObject *downloadTask() const;
    bool downloading() const;

    // The download action: starts the movie's download (the cancel question of a running one
    // is the page's; its yes calls stopDownload).
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void stopDownload();

    // The opening steps: remember the movie, ask for its details, look for its variants,
    // start the player.
    Q_INVOKABLE void open();
    Q_INVOKABLE void toggleWatchlist();
    // The page goes: the player saves its point and leaves.
    Q_INVOKABLE void close();
    // Back on the page: its opener takes it away.
    Q_INVOKABLE void requestClose() { emit closeRequested(); }
    // The multiview button: the page's player stops (its point saved) and multiview shows
    // the movie from where its player stood over the page.
    Q_INVOKABLE void openMultiview();

Q_SIGNALS:
    void changed();
    void closed();
    void closeRequested();
    void downloadChanged();

private:
    MoviePageServices m_s;
    Movie m_movie;
    Movie m_info;
    bool m_autoplay;
    QHash<QString, QString> m_categoryNames;
    std::shared_ptr<CatalogueSource> m_client;
    std::unique_ptr<DetailPagePlayer> m_player;
    bool m_infoLoading = true;
    bool m_infoFailed = false;
    bool m_closed = false;
    QPointer<RecordingTask> m_download;
    QMetaObject::Connection m_downloadStatus;
    void followDownload(RecordingTask *task);
};
