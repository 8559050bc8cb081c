/*
 * Backs a movie's detail page: MoviePageState starts from the list entry, asks the provider for
 * the completed movie, owns a DetailPagePlayer for it, and looks in the whole movie list for other
 * quality versions of the same title. It also provides the page's texts and actions: the
 * watchlist, downloads and multiview. The order of calls is construct, then open() to start the
 * requests and init the player, then close(), which the destructor also calls. Once closed, the
 * callbacks that arrive late do nothing.
 */
#include "vod/moviepage.h"

#include "recordings/screens/recordingsscreens.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "profiles/favourites.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/qualityvariants.h"
#include "sources/store/movielistcache.h"
#include "sources/store/rememberedlists.h"

namespace {
// The kind under which movies are bookmarked and put on the watchlist.
const QString kKind = QStringLiteral("vod");
} // namespace

QList<Movie> qualityVariantsOf(const QString &title, std::optional<int> year, const QList<Movie> &movies,
                               const QHash<QString, QString> &categoryNames)
{
    // A title that gives an empty variant key has no variants.
    const QString key = QualityVariants::variantKey(title);
    QList<Movie> out;
    if (key.isEmpty())
        return out;
    for (const Movie &m : movies) {
        if (QualityVariants::variantKey(m.name) != key)
            continue;
        // Years may differ by at most one: for 2020, versions from 2019 to 2021 are kept and 2018
        // is dropped. A version with no year on either side is kept.
        if (year && m.year && std::abs(*m.year - *year) > 1)
            continue;
        out << m;
    }
    auto height = [&categoryNames](const Movie &m) {
        return QualityVariants::qualityHeight(m.name, m.categoryId ? categoryNames.value(*m.categoryId) : QString());
    };
    // Highest quality height first; stable_sort keeps the list order among versions of equal
    // height.
    std::stable_sort(out.begin(), out.end(), [&](const Movie &a, const Movie &b) { return height(a) > height(b); });
    return out;
}

MoviePageState::MoviePageState(MoviePageServices services, Movie movie, bool autoplay,
                               QHash<QString, QString> categoryNames, QObject *parent)
    : QObject(parent), m_s(std::move(services)), m_movie(movie), m_info(movie), m_autoplay(autoplay),
      m_categoryNames(std::move(categoryNames))
{
    m_player = std::make_unique<DetailPagePlayer>(m_s.player, m_movie);
    connect(m_player.get(), &DetailPagePlayer::changed, this, &MoviePageState::changed);
}

MoviePageState::~MoviePageState()
{
    // close() returns early after the first call, so a page that was already closed does not close
    // its player twice.
    close();
}

void MoviePageState::open()
{
    m_s.remembered.rememberMovie(m_movie);
    if (m_s.downloads)
        followDownload(m_s.downloads->runningTask(m_movie.url));
    HostFailover *failover = m_s.player.failover;
    // Without a failover the default connection is used.
    const SourceConnection connection =
        failover ? SourceConnection::fromSettings(m_s.player.settings.lines(), *failover) : SourceConnection{};
    m_client = m_s.sources.open(connection);
    whenFinished(m_client->completeMovie(m_movie), this, [this](const ProviderResult<Movie> &result) {
        // The page may have closed before the answer came; m_closed keeps the late result from
        // being applied.
        if (m_closed)
            return;
        m_infoLoading = false;
        if (result.ok())
            m_info = result.value;
        else
            m_infoFailed = true;
        emit changed();
    });
    // The variant search needs the whole movie list, so it is skipped when memory is short.
    if (!m_s.movieList.memoryIsShort()) {
        whenFinished(m_s.movieList.movies(), this, [this](const ProviderResult<QList<Movie>> &result) {
            if (m_closed || !result.ok())
                return;
            const QList<Movie> variants = qualityVariantsOf(m_movie.name, m_movie.year, result.value, m_categoryNames);
            // Fewer than two matches means only one version exists, so the player offers no
            // choice.
            if (variants.size() >= 2)
                m_player->setVariants(variants, m_categoryNames);
        });
    }
    m_player->init(m_autoplay);
    emit changed();
}

void MoviePageState::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_player->close();
    emit closed();
}

QVariant MoviePageState::ageRating() const
{
    // Without a facts service, the empty facts answer, so no age rating is shown.
    const FilmFacts &facts = m_s.facts ? *m_s.facts : FilmFacts::none();
    const std::optional<int> rating = facts.ageRating(m_movie.id);
    return rating ? QVariant(*rating) : QVariant();
}

QString MoviePageState::dateLine() const
{
    const FilmFacts &facts = m_s.facts ? *m_s.facts : FilmFacts::none();
    std::optional<QDate> date = facts.releaseDate(m_movie.id);
    // The date comes from the facts first, then from the completed info's release date, then from
    // the year alone, and finally from the "unknown" text.
    if (!date && m_info.releaseDate)
        date = m_info.releaseDate->date();
    const auto l = L::current();
    if (date && date->isValid())
        return l->publishedOn(formatDayDate(*date));
    if (m_info.year)
        return QString::number(*m_info.year);
    return l->yearUnknown();
}

QString MoviePageState::runningTime() const
{
    return runningTimeText(m_info.durationSecs);
}

QString MoviePageState::ratingText() const
{
    if (!m_info.rating || *m_info.rating <= 0)
        return {};
    return QString::number(*m_info.rating, 'f', 1);
}

QString MoviePageState::genre() const
{
    return m_info.genre.value_or(QString()).trimmed();
}

QString MoviePageState::plot() const
{
    const QString p = m_info.plot.value_or(QString()).trimmed();
    // Nothing is shown while the info is loading; afterwards, a failure or an empty plot shows the
    // fixed no-description text.
    if (m_infoLoading)
        return {};
    return p.isEmpty() || m_infoFailed ? L::current()->noDescriptionAvailable() : p;
}

bool MoviePageState::bookmarked() const
{
    return m_s.player.profiles.favourites().isBookmarked(kKind, m_movie.id);
}

QString MoviePageState::playLabel() const
{
    // Only a point that playback will use (beyond 30 s) is offered as a resume.
    const std::optional<ResumePoint> point =
        m_s.player.profiles.history().movieResume(m_player->currentItem().id, m_movie.name, m_movie.year);
    const auto l = L::current();
    if (point && ResumeRules::startPosition(point->pos))
        return l->resumeAt(formatPlayTime(point->pos));
    return l->videoControlsPlay();
}

void MoviePageState::toggleWatchlist()
{
    m_s.player.profiles.favourites().toggleWatchlist(kKind, m_movie.id);
    emit changed();
}

// --- download ------------------------------------------------------------------------------

QObject *MoviePageState::downloadTask() const
{
    return m_download.data();
}

bool MoviePageState::downloading() const
{
    return m_download && m_download->isRunning();
}

void MoviePageState::followDownload(RecordingTask *task)
{
    // The old task's status connection is dropped first, so a replaced task can no longer signal
    // this page.
    disconnect(m_downloadStatus);
    m_download = task;
    if (task)
        m_downloadStatus = connect(task, &RecordingTask::statusChanged, this, &MoviePageState::downloadChanged);
    emit downloadChanged();
}

void MoviePageState::openMultiview()
{
    if (!m_s.multiview || !m_s.multiview->multiviewAvailable() || m_closed)
        return;
    // The variant that played, from where it stood (before it played: from the point Play
    // would resume); the stop saves the point as leaving does.
    const Movie current = m_player->currentItem();
    std::optional<qint64> startMs = m_player->positionMs();
    // Before playback, the start point is the resume point Play would use, or 0 if there is none.
    if (!m_player->playbackMode() && *startMs <= 0) {
        const std::optional<ResumePoint> point =
            m_s.player.profiles.history().movieResume(current.id, m_movie.name, m_movie.year);
        startMs = ResumeRules::startPosition(point ? std::optional<qint64>(point->pos) : std::nullopt).value_or(0);
    }
    if (m_player->playbackMode())
        m_player->stopPlayback();
    m_s.multiview->openMultiviewWith({MultiviewKind::film, current.name, current.url, startMs}, false);
}

void MoviePageState::startDownload()
{
    if (!m_s.downloads || downloading() || m_closed)
        return;
    // Poster and duration come from the completed info when it has a URL, otherwise from the list
    // entry; the URL and name always come from the list entry.
    const Movie &m = m_info.url.isEmpty() ? m_movie : m_info;
    const FilmFacts &facts = m_s.facts ? *m_s.facts : FilmFacts::none();
    // The page may be deleted before the task arrives, so the callback checks the guarded pointer
    // first.
    QPointer<MoviePageState> self(this);
    whenFinished(m_s.downloads->downloadMovie(this, m.poster.value_or(QString()), m.durationSecs, facts.ageRating(m_movie.id),
                                              m_movie.url, m_movie.name),
                 this, [self](RecordingTask *task) {
                     if (self && task)
                         self->followDownload(task);
                 });
}

void MoviePageState::stopDownload()
{
    // Stop is sent only while a followed task is running.
    if (m_s.downloads && downloading())
        m_s.downloads->stop(m_download);
}
