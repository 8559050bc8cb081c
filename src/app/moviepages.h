/*
 * Declares the two openers behind the movie and series page ports. Each keeps its services and
 * navigator and uses them for every page it opens.
 */
#pragma once
// Opens a movie's or a series' page on the root navigator and takes it away again on Back.

#include "vod/moviepage.h"
#include "vod/moviespage.h"
#include "vod/seriespage.h"
#include "vod/serieslistpage.h"

#include <QPointer>

class AppNavigator;

class NavigatorMoviePages : public MoviePagePort
{
    Q_OBJECT
public:
    NavigatorMoviePages(MoviePageServices services, AppNavigator &navigator, QObject *parent = nullptr);
    void openMovie(const Movie &movie, bool autoplay, const QHash<QString, QString> &categoryNames) override;
    MoviePageState *current() const { return m_current; }

private:
    MoviePageServices m_services;
    AppNavigator &m_navigator;
    // The newest state opened; being a QPointer it turns null once that state is deleted, and
    // earlier states are not tracked.
    QPointer<MoviePageState> m_current;
};

class NavigatorSeriesPages : public SeriesPagePort
{
    Q_OBJECT
public:
    NavigatorSeriesPages(SeriesPageServices services, AppNavigator &navigator, QObject *parent = nullptr);
    void openSeries(const Series &series, bool resumeOnOpen, bool playFromStartOnOpen) override;
    SeriesPageState *current() const { return m_current; }

private:
    SeriesPageServices m_services;
    AppNavigator &m_navigator;
    // Same rule as m_current for movies.
    QPointer<SeriesPageState> m_current;
};
