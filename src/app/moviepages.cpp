/*
 * Opens movie and series detail pages on the root navigator. Each call makes a fresh page state
 * owned by the opener, registers it as the page's "page" property and pushes it. The state's close
 * request pops the page, and its closed signal deletes the state later and re-emits closed to the
 * port's listener.
 */
#include "app/moviepages.h"

#include "app/approot.h"

namespace {
constexpr const char *kPage = "MoviePage";
constexpr const char *kPageUrl = "qrc:/qt/qml/Telvar/Vod/qml/MoviePage.qml";
constexpr const char *kSeriesPage = "SeriesPage";
constexpr const char *kSeriesPageUrl = "qrc:/qt/qml/Telvar/Vod/qml/SeriesPage.qml";
} // namespace

NavigatorMoviePages::NavigatorMoviePages(MoviePageServices services, AppNavigator &navigator, QObject *parent)
    : MoviePagePort(parent), m_services(std::move(services)), m_navigator(navigator)
{
}

void NavigatorMoviePages::openMovie(const Movie &movie, bool autoplay, const QHash<QString, QString> &categoryNames)
{
    auto *state = new MoviePageState(m_services, movie, autoplay, categoryNames, this);
    m_current = state;
    connect(state, &MoviePageState::closeRequested, this, [this] { m_navigator.pop(); });
    connect(state, &MoviePageState::closed, this, [this, state] {
        state->deleteLater();
        emit closed();
    });
    m_navigator.registerPage(QString::fromLatin1(kPage), QUrl(QString::fromLatin1(kPageUrl)),
                             {{QStringLiteral("page"), QVariant::fromValue<QObject *>(state)}});
    // When the navigator refuses the page, the state is closed straight away instead of staying
    // unseen.
    if (!m_navigator.push(QString::fromLatin1(kPage)))
        state->close();
}

NavigatorSeriesPages::NavigatorSeriesPages(SeriesPageServices services, AppNavigator &navigator, QObject *parent)
    : SeriesPagePort(parent), m_services(std::move(services)), m_navigator(navigator)
{
}

void NavigatorSeriesPages::openSeries(const Series &series, bool resumeOnOpen, bool playFromStartOnOpen)
{
    // Same flow as openMovie, with the series page's name, address and open flags.
    auto *state = new SeriesPageState(m_services, series, resumeOnOpen, playFromStartOnOpen, this);
    m_current = state;
    connect(state, &SeriesPageState::closeRequested, this, [this] { m_navigator.pop(); });
    connect(state, &SeriesPageState::closed, this, [this, state] {
        state->deleteLater();
        emit closed();
    });
    m_navigator.registerPage(QString::fromLatin1(kSeriesPage), QUrl(QString::fromLatin1(kSeriesPageUrl)),
                             {{QStringLiteral("page"), QVariant::fromValue<QObject *>(state)}});
    if (!m_navigator.push(QString::fromLatin1(kSeriesPage)))
        state->close();
}
