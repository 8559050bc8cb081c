#pragma once
// The data side of the series list: the rules that turn the current series list into the
// visible one (kids rules, category, search, the three sorts and the special views) and the
// info line under a tile.

#include "vod/movielist.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class NewItemsStore;

// SeriesSort (core/enums.h): the stored index is the position.

struct SeriesViewInputs
{
    enum class View { category, newItems, continueWatching, watchlist };
    View view = View::category;
    QString query; // trimmed
    std::optional<QString> categoryId;
    SeriesSort sort = SeriesSort::alphabetical;
    QSet<QString> hiddenCategories;
    // Kids profiles: the allowed categories (empty allows none) and the age limit.
    std::optional<QSet<QString>> kidsAllowed;
    int maxAge = 0;
    QHash<qint64, qint64> progressAt; // continue watching: series id -> change time
    QSet<qint64> watchlist;
    const NewItemsStore *newItems = nullptr; // the first-seen marks; none: nothing is new
    qint64 nowMs = 0;
};

// New: first seen at most 24 hours before now.
qint64 firstSeenOf(const Series &series, const SeriesViewInputs &in);
bool isNewSeries(const Series &series, const SeriesViewInputs &in);
// `unratedPasses`: in the special views a series without an age rating counts as 99 and is
// judged against the limit like any other; elsewhere it is dropped.
bool passesSeriesKidsRules(const Series &series, const SeriesViewInputs &in, const FilmFacts &facts,
                           bool unratedCountsAs99);
// `sortKeys` caches the lower-cased titles (title -> key) for the page's list.
QList<Series> visibleSeries(const QList<Series> &source, const SeriesViewInputs &in, const FilmFacts &facts,
                            QHash<QString, QString> &sortKeys);
// The "neu" count of the category bar.
int newSeriesCount(const QList<Series> &source, const SeriesViewInputs &in, const FilmFacts &facts);

// Up to two genre parts, "…" after them when there are more.
QString genreShortText(const QString &genre);
// Year, "★ 7,5" and the short genre joined by " • "; "—" without any.
QString seriesInfoLine(const Series &series);
