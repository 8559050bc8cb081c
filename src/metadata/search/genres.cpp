/*
 * Turns free-text genre fields into normalised keys and counts them into an index. foldGenreWord
 * strips a word to lower-case a-z and 0-9. genreKey filters that result and maps it to an English
 * key, and splitGenres cuts a text into the words that give a key. genresOf and addGenreWords
 * dereference genreKey without a check, because every word they receive has already passed it.
 * Tallies collect spellings and separate movie and series counts per key, which buildGenreIndex
 * merges and sorts.
 */
#include "metadata/search/genres.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
const QHash<QString, QString> &spellingKeys()
{
    // Folded spellings mapped to their English key. A folded word not listed is its own key, so
    // "Drama" gives "drama". For example, "Science-Fiction" folds to "sciencefiction" and maps to
    // "scifi".
    static const QHash<QString, QString> map{
        {"abenteuer", "adventure"},      {"komodie", "comedy"},         {"komoedie", "comedy"},
        {"krimi", "crime"},              {"kriminalfilm", "crime"},     {"dokumentarfilm", "documentary"},
        {"dokumentation", "documentary"}, {"doku", "documentary"},      {"familie", "family"},
        {"familienfilm", "family"},      {"historie", "history"},       {"geschichte", "history"},
        {"historisch", "history"},       {"musik", "music"},            {"musikfilm", "music"},
        {"liebesfilm", "romance"},       {"romantik", "romance"},       {"romantisch", "romance"},
        {"sciencefiction", "scifi"},     {"sf", "scifi"},               {"tvfilm", "tvmovie"},
        {"fernsehfilm", "tvmovie"},      {"kriegsfilm", "war"},         {"krieg", "war"},
        {"politik", "politics"},         {"zeichentrick", "animation"}, {"trickfilm", "animation"},
        {"kinder", "kids"},              {"kinderfilm", "kids"},        {"nachrichten", "news"},
        {"biografie", "biography"},      {"biographie", "biography"},   {"biopic", "biography"},
        {"gruselfilm", "horror"},        {"grusel", "horror"},          {"actionfilm", "action"},
        {"sport", "sport"},              {"sports", "sport"},
    };
    return map;
}

const QSet<QString> &ignoredWords()
{
    // Folded words that name no genre; genreKey gives none for them.
    static const QSet<QString> set{"na", "none", "unknown", "unbekannt", "other", "sonstige"};
    return set;
}
} // namespace

QString foldGenreWord(const QString &word)
{
    static const QList<QPair<QString, QString>> letters{
        {QStringLiteral("ä"), "a"}, {QStringLiteral("ö"), "o"}, {QStringLiteral("ü"), "u"}, {QStringLiteral("ß"), "ss"},
        {QStringLiteral("é"), "e"}, {QStringLiteral("è"), "e"}, {QStringLiteral("ê"), "e"}, {QStringLiteral("á"), "a"},
        {QStringLiteral("à"), "a"}, {QStringLiteral("ó"), "o"}, {QStringLiteral("í"), "i"}, {QStringLiteral("ñ"), "n"},
    };
    // Lower-casing comes first so that the table also covers capitals: "Komödie" becomes
    // "komödie", then "komodie".
    QString out = word.toLower();
    for (const auto &[from, to] : letters)
        out.replace(from, to);
    QString kept;
    kept.reserve(out.size());
    // Anything the table did not map, such as spaces, hyphens or other accented letters, is
    // dropped here: "TV-Film" ends as "tvfilm".
    for (QChar c : out)
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            kept.append(c);
    return kept;
}

std::optional<QString> genreKey(const QString &word)
{
    const QString folded = foldGenreWord(word);
    // A folded word of 0 or 1 letters gives no key, so a lone "-" or "A" is dropped.
    if (folded.size() < 2)
        return std::nullopt;
    // A year such as "2019" is not a genre.
    if (std::all_of(folded.begin(), folded.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    if (ignoredWords().contains(folded))
        return std::nullopt;
    return spellingKeys().value(folded, folded);
}

QStringList splitGenres(const std::optional<QString> &text)
{
    if (!text)
        return {};
    // The expression is case-sensitive, and "&", "and" and "und" split only with a space on both
    // sides. So "Abenteuer und Action" gives two words, while "Action And Drama" and "R&B" each
    // stay one.
    static const QRegularExpression separator(QStringLiteral("\\s*(?:[,/|;]|\\s&\\s|\\sand\\s|\\sund\\s)\\s*"));
    // Most texts name one genre: the expression only runs where a separator can be.
    const bool mayHaveSeparator = std::any_of(text->begin(), text->end(), [](QChar c) {
        return c == u',' || c == u'/' || c == u'|' || c == u';' || c == u'&' || c == u' ';
    });
    // Without any separator character, the whole text is the one part.
    const QStringList parts = mayHaveSeparator ? text->split(separator) : QStringList{*text};
    QStringList out;
    for (const QString &part : parts) {
        const QString word = part.trimmed();
        // Words that give no key ("unknown", "-", "1990") are left out, so callers may dereference
        // genreKey for every word returned.
        if (genreKey(word))
            out << word;
    }
    return out;
}

QSet<QString> genresOf(const std::optional<QString> &text)
{
    QSet<QString> out;
    for (const QString &word : splitGenres(text))
        out.insert(*genreKey(word));
    return out;
}

void GenreTally::addSpelling(const QString &word, int times)
{
    // A linear search is used because a key has few spellings; the list keeps the order in which
    // spellings were first met.
    for (auto &s : spellings)
        if (s.first == word) {
            s.second += times;
            return;
        }
    spellings.append({word, times});
}

QString GenreTally::mostFrequentSpelling() const
{
    QString best;
    int count = -1;
    // The comparison is strictly greater, so on a tie the spelling met first wins. Starting at -1
    // lets even a spelling counted 0 times win, and an empty list gives an empty name.
    for (const auto &s : spellings)
        if (s.second > count) {
            best = s.first;
            count = s.second;
        }
    return best;
}

bool addGenreWords(GenreTallies &tallies, const QStringList &words, bool isMovie)
{
    QSet<QString> counted;
    for (const QString &word : words) {
        // Expects words as splitGenres returns them, each of which gives a key.
        const QString key = *genreKey(word);
        GenreTally &tally = tallies[key];
        tally.addSpelling(word);
        // "Krimi, Kriminalfilm" adds one to each spelling but counts the title only once for
        // "crime".
        if (!counted.contains(key)) {
            counted.insert(key);
            ++(isMovie ? tally.movies : tally.series);
        }
    }
    // The result tells the caller whether to count this title among those with a genre.
    return !words.isEmpty();
}

const GenreIndexEntry *GenreIndex::find(const QString &key) const
{
    // This is a linear scan; the returned pointer stays valid only while `entries` is unchanged.
    for (const GenreIndexEntry &e : entries)
        if (e.key == key)
            return &e;
    return nullptr;
}

GenreIndex buildGenreIndex(GenreTallies movies, const GenreTallies &series, int movieCount, int moviesWithGenre)
{
    // The movie tallies are a copy, so merging leaves the caller's tallies untouched. A series key
    // not found among movies gets a fresh tally with 0 movies. Series spellings add their counts,
    // so the entry's name is the most frequent spelling over both kinds.
    for (auto it = series.begin(); it != series.end(); ++it) {
        GenreTally &into = movies[it.key()];
        into.series += it->series;
        for (const auto &s : it->spellings)
            into.addSpelling(s.first, s.second);
    }
    GenreIndex index;
    index.movieCount = movieCount;
    index.moviesWithGenre = moviesWithGenre;
    for (auto it = movies.begin(); it != movies.end(); ++it)
        index.entries.append({it.key(), it->mostFrequentSpelling(), it->movies, it->series});
    // For example, drama with 5 movies and 2 series (total 7) comes before comedy with 3 and 1
    // (total 4); two keys that both total 4 are ordered by name.
    std::sort(index.entries.begin(), index.entries.end(), [](const GenreIndexEntry &a, const GenreIndexEntry &b) {
        if (a.total() != b.total())
            return a.total() > b.total();
        return a.name < b.name;
    });
    return index;
}
