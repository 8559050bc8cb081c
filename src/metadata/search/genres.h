#pragma once
// Genres as providers and the film-data service write them (free text, several languages and
// spellings) turned into normalised English keys, and the index of those keys over the
// active line's movies and series.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Lower-cased, accents of the usual Western letters replaced, everything but a-z and 0-9 gone.
QString foldGenreWord(const QString &word);
// The key of one genre word: none for words too short, numbers and "unknown"-like words;
// German and other spellings map to their English key.
std::optional<QString> genreKey(const QString &word);
// The words of a genre text that give a key, as written (trimmed).
QStringList splitGenres(const std::optional<QString> &text);
QSet<QString> genresOf(const std::optional<QString> &text);

// One key while the index is being counted.
struct GenreTally
{
    QList<QPair<QString, int>> spellings; // in the order first met
    int movies = 0;
    int series = 0;
    void addSpelling(const QString &word, int times = 1);
    QString mostFrequentSpelling() const;
};
using GenreTallies = QHash<QString, GenreTally>;

// Adds one title's words to the tallies: every spelling counts each time it is written, the
// title counts once per key. True when it had at least one genre word.
bool addGenreWords(GenreTallies &tallies, const QStringList &words, bool isMovie);

struct GenreIndexEntry
{
    QString key;
    QString name;
    int movies = 0;
    int series = 0;
    int total() const { return movies + series; }
};

struct GenreIndex
{
    QList<GenreIndexEntry> entries;
    int movieCount = 0;
    int moviesWithGenre = 0;
    const GenreIndexEntry *find(const QString &key) const;
};

// Merges the series tallies into the movie tallies and orders the entries: most titles
// first, equal totals by name in code-unit order.
GenreIndex buildGenreIndex(GenreTallies movies, const GenreTallies &series, int movieCount, int moviesWithGenre);
