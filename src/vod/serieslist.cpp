/*
 * Turns a loaded series list and a SeriesViewInputs snapshot into the list a page shows, and
 * builds the text under a tile. visibleSeries runs the kids rules on every series. The three
 * special views then filter and return at once. The category view adds category or hidden
 * filtering, a title search and a sort, with title keys cached in a hash the caller owns.
 */
#include "vod/serieslist.h"

#include "live/channelviews.h"
#include "profiles/kidsfilter.h"
#include "sources/store/newitemsstore.h"

#include <algorithm>

namespace {
const QString &sortKey(const QString &title, QHash<QString, QString> &keys)
{
    return GridSection::titleKey(title, keys);
}

bool inHidden(const Series &s, const QSet<QString> &hidden)
{
    return GridSection::inHidden(s.categoryId, hidden);
}
} // namespace

qint64 firstSeenOf(const Series &series, const SeriesViewInputs &in)
{
    // Without a store every series gets 0 as its first-seen time.
    return in.newItems ? in.newItems->firstSeen(series.id) : 0;
}

bool isNewSeries(const Series &series, const SeriesViewInputs &in)
{
    return isRecent(firstSeenOf(series, in), in.nowMs);
}

bool passesSeriesKidsRules(const Series &series, const SeriesViewInputs &in, const FilmFacts &facts,
                           bool unratedCountsAs99)
{
    // No kids profile: every series passes. Otherwise a series fails on an adult name, then on
    // having no category or one outside the allowed set (an empty set fails all), then on its age
    // rating.
    if (!in.kidsAllowed)
        return true;
    if (isAdultName(series.name))
        return false;
    if (!series.categoryId || !in.kidsAllowed->contains(*series.categoryId))
        return false;
    std::optional<int> rating = facts.seriesAgeRating(series.id);
    // A negative rating is treated as no rating.
    if (rating && *rating < 0)
        rating.reset();
    // An unrated series fails unless the caller opts in; then it counts as 99, so under a limit of
    // 12 it still fails. A rating of 12 passes a limit of 12, as the test is <=.
    if (!rating) {
        if (!unratedCountsAs99)
            return false;
        rating = 99;
    }
    return *rating <= in.maxAge;
}

QList<Series> visibleSeries(const QList<Series> &source, const SeriesViewInputs &in, const FilmFacts &facts,
                            QHash<QString, QString> &sortKeys)
{
    using View = SeriesViewInputs::View;
    QList<Series> out;
    switch (in.view) {
    // The special views ignore query, chosen category and sort; only the new view drops hidden
    // categories.
    case View::continueWatching:
        for (const Series &s : source)
            if (in.progressAt.contains(s.id) && passesSeriesKidsRules(s, in, facts, true))
                out << s;
        std::sort(out.begin(), out.end(), [&in](const Series &a, const Series &b) {
            return in.progressAt.value(a.id, 0) > in.progressAt.value(b.id, 0);
        });
        return out;
    case View::watchlist:
        for (const Series &s : source)
            if (in.watchlist.contains(s.id) && passesSeriesKidsRules(s, in, facts, true))
                out << s;
        return out;
    case View::newItems:
        for (const Series &s : source)
            if (isNewSeries(s, in) && passesSeriesKidsRules(s, in, facts, true) && !inHidden(s, in.hiddenCategories))
                out << s;
        std::sort(out.begin(), out.end(), [&in](const Series &a, const Series &b) {
            return firstSeenOf(a, in) > firstSeenOf(b, in);
        });
        return out;
    case View::category:
        break;
    }
    const QString query = in.query.toLower();
    out.reserve(source.size());
    for (const Series &s : source) {
        if (!passesSeriesKidsRules(s, in, facts, false))
            continue;
        // A chosen category keeps only its series and ignores the hidden set; without one, hidden
        // categories are dropped.
        if (in.categoryId) {
            if (s.categoryId != in.categoryId)
                continue;
        } else if (inHidden(s, in.hiddenCategories)) {
            continue;
        }
        // The query is lower-cased and matched as a substring of the cached title key.
        if (!query.isEmpty() && !sortKey(s.name, sortKeys).contains(query))
            continue;
        out << s;
    }
    auto byTitle = [&sortKeys](const Series &a, const Series &b) {
        // Code unit order, no collation.
        return sortKey(a.name, sortKeys) < sortKey(b.name, sortKeys);
    };
    switch (in.sort) {
    case SeriesSort::alphabetical:
        std::sort(out.begin(), out.end(), byTitle);
        break;
    case SeriesSort::yearDesc:
        // Series with a year come first, newest first; equal or missing years fall back to title
        // order, so 2021 comes before 2019, which comes before a series with no year.
        std::sort(out.begin(), out.end(), [&](const Series &a, const Series &b) {
            if (a.year && b.year && *a.year != *b.year)
                return *a.year > *b.year;
            if (a.year.has_value() != b.year.has_value())
                return a.year.has_value();
            return byTitle(a, b);
        });
        break;
    case SeriesSort::ratingDesc:
        std::sort(out.begin(), out.end(), [&](const Series &a, const Series &b) {
            // A missing rating counts as -1, so it sorts after every rating of zero or more; ties
            // go to title order.
            const double ra = a.rating.value_or(-1), rb = b.rating.value_or(-1);
            if (ra != rb)
                return ra > rb;
            return byTitle(a, b);
        });
        break;
    }
    return out;
}

int newSeriesCount(const QList<Series> &source, const SeriesViewInputs &in, const FilmFacts &facts)
{
    int n = 0;
    for (const Series &s : source)
        if (isNewSeries(s, in) && passesSeriesKidsRules(s, in, facts, false) && !inHidden(s, in.hiddenCategories))
            ++n;
    return n;
}

QString genreShortText(const QString &genre)
{
    QStringList parts;
    for (const QString &part : genre.split(QLatin1Char(',')))
        if (const QString t = part.trimmed(); !t.isEmpty())
            parts << t;
    // "Drama, ,Crime,War" drops the empty part and gives "Drama, Crime …"; two parts or fewer are
    // joined as they are, and an empty genre gives an empty string.
    if (parts.size() <= 2)
        return parts.join(QStringLiteral(", "));
    return parts[0] + QStringLiteral(", ") + parts[1] + QStringLiteral(" …");
}

QString seriesInfoLine(const Series &series)
{
    QStringList parts;
    if (series.year)
        parts << QString::number(*series.year);
    if (series.rating && *series.rating > 0)
        // A comma as decimal mark in every language.
        parts << QStringLiteral("★ ") + QString::number(*series.rating, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    if (const QString g = genreShortText(series.genre.value_or(QString())); !g.isEmpty())
        parts << g;
    // Year 2019, rating 7.5 and genre "Drama, Crime" give "2019 • ★ 7,5 • Drama, Crime".
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" • "));
}
