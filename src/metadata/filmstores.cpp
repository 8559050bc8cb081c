/*
 * Keeps three JSON-backed tables of answers from the film-data service, each loaded from and saved
 * to one file in the data folder. FilmStoreFile owns the file: load() reads it once through
 * readJsonWithBackup and passes a parsed object to the subclass's takeEntries. save() asks the
 * subclass for entries() and writes them compactly, but only after the load has finished and when
 * takeChange() reports a change. FskRatings keys its integers by text ("m<id>", "s<id>"), while
 * ReleaseDateStore and GenreStore key texts by integer id. A -1 or an empty text stands for a
 * stored "none known".
 */
#include "metadata/filmstores.h"

#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/log.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>

#include <cmath>

// The path is the folder joined with the file name, e.g. "/d" and "genres.json" give
// "/d/genres.json".
FilmStoreFile::FilmStoreFile(const QString &folder, const QString &fileName, QObject *parent)
    : QObject(parent), m_file(QDir(folder).filePath(fileName))
{
}

QFuture<void> FilmStoreFile::load()
{
    // While the read is running, every caller gets the same pending future, so the file is read
    // only once.
    if (m_loading)
        return *m_loading;
    // Once the read has finished, later calls complete at once; a store is not reread in the same
    // run.
    if (m_loadStarted)
        return readyFuture();
    m_loadStarted = true;
    auto promise = startedPromise<void>();
    // Held in a shared pointer so that resetting it marks the store as no longer loading.
    m_loading = std::make_shared<QFuture<void>>(promise->future());
    whenFinished(readJsonWithBackup(m_file), this, [this, promise](const ReadResult &read) {
        // A missing text, invalid JSON or a top-level array all give a non-object document.
        const QJsonDocument doc = read.text ? QJsonDocument::fromJson(read.text->toUtf8()) : QJsonDocument();
        if (doc.isObject()) {
            takeEntries(doc.object());
        } else if (read.damaged) {
            appendLog(QStringLiteral("ABLAGE %1 und Kopie unlesbar — beginnt leer")
                          .arg(QFileInfo(m_file).fileName()));
            // The base version does nothing; FskRatings and ReleaseDateStore clear their tables
            // here, GenreStore keeps its own.
            dropEntries();
        }
        // Set before the promise finishes, so code waiting on load() already sees isLoaded() and
        // may save.
        m_loaded = true;
        m_loading.reset();
        promise->finish();
    });
    return promise->future();
}

QFuture<void> FilmStoreFile::save()
{
    // takeChange() is only asked once loaded, so a refused early save does not clear GenreStore's
    // change flag.
    if (!m_loaded || !takeChange())
        return readyFuture();
    const QString text = QString::fromUtf8(QJsonDocument(entries()).toJson(QJsonDocument::Compact));
    // The write result is dropped; the caller learns only that the write ended.
    return writeFileQueued(m_file, text).then([](const WriteResult &) {});
}

namespace {

// JSON numbers are doubles: only finite whole values in int range pass, e.g. 12.0 gives 12, while
// 12.5, "12" or 3e9 give none.
std::optional<int> integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return int(d);
}

// Entries whose key is a decimal number and whose value is a text.
QHash<int, QString> textsById(const QJsonObject &object)
{
    QHash<int, QString> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        // Base-10 parsing rejects "m12" or "abc" but accepts "-5"; a key whose value is a number
        // rather than a text is skipped too.
        const int id = it.key().toInt(&ok, 10);
        if (ok && it.value().isString())
            out.insert(id, it.value().toString());
    }
    return out;
}

// The object keeps its keys sorted: inserting them in that order appends, where the hash's
// order would move the entries behind each insertion (quadratic for a whole catalogue).
QJsonObject textsToJson(const QHash<int, QString> &map)
{
    // Text keys sort as strings, so "10" comes before "9".
    QMap<QString, QString> sorted;
    for (auto it = map.begin(); it != map.end(); ++it)
        sorted.insert(QString::number(it.key()), it.value());
    QJsonObject out;
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QString movieKey(int id)
{
    // E.g. 42 gives "m42"; seriesKey gives "s42", so movies and series share one table without
    // clashing.
    return QLatin1Char('m') + QString::number(id);
}

QString seriesKey(int id)
{
    return QLatin1Char('s') + QString::number(id);
}

} // namespace

QString releaseDateText(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

FskRatings::FskRatings(const QString &folder, QObject *parent)
    : FilmStoreFile(folder, QLatin1String(kFileName), parent)
{
}

void FskRatings::takeEntries(const QJsonObject &object)
{
    // Merges into what is in memory; a key whose value is not a whole number is skipped silently,
    // and key prefixes are not checked.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (const auto value = integerOf(it.value()))
            m_ratings.insert(it.key(), *value);
    }
    // Emitted even when the file added nothing.
    emit ratingsChanged();
}

QJsonObject FskRatings::entries() const
{
    QMap<QString, int> sorted;
    for (auto it = m_ratings.begin(); it != m_ratings.end(); ++it)
        sorted.insert(it.key(), it.value());
    QJsonObject out;
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void FskRatings::setMovie(int movieId, std::optional<int> rating)
{
    // "None" is stored as -1 so the title counts as asked: setMovie(7, nullopt) makes hasMovie(7)
    // true and forMovie(7) none.
    m_ratings.insert(movieKey(movieId), rating.value_or(-1));
    emit ratingsChanged();
}

void FskRatings::setSeries(int seriesId, std::optional<int> rating)
{
    m_ratings.insert(seriesKey(seriesId), rating.value_or(-1));
    emit ratingsChanged();
}

bool FskRatings::hasMovie(int movieId) const
{
    return m_ratings.contains(movieKey(movieId));
}

bool FskRatings::hasSeries(int seriesId) const
{
    return m_ratings.contains(seriesKey(seriesId));
}

std::optional<int> FskRatings::ratingOf(const QString &key) const
{
    const auto it = m_ratings.constFind(key);
    // Any negative value, not only -1, reads as none.
    if (it == m_ratings.constEnd() || *it < 0)
        return std::nullopt;
    return *it;
}

std::optional<int> FskRatings::forMovie(int movieId) const
{
    return ratingOf(movieKey(movieId));
}

std::optional<int> FskRatings::seriesRating(int seriesId) const
{
    return ratingOf(seriesKey(seriesId));
}

ReleaseDateStore::ReleaseDateStore(const QString &folder, QObject *parent)
    : FilmStoreFile(folder, QLatin1String(kFileName), parent)
{
}

void ReleaseDateStore::takeEntries(const QJsonObject &object)
{
    // Ids from the file overwrite the same ids already set in memory.
    m_dates.insert(textsById(object));
}

QJsonObject ReleaseDateStore::entries() const
{
    return textsToJson(m_dates);
}

void ReleaseDateStore::set(int movieId, std::optional<QDate> date)
{
    // A missing or invalid date is stored as an empty text, which counts as asked but unknown.
    m_dates.insert(movieId, date && date->isValid() ? releaseDateText(*date) : QString());
}

std::optional<QDate> ReleaseDateStore::dateOf(int movieId) const
{
    const QString text = m_dates.value(movieId);
    if (text.isEmpty())
        return std::nullopt;
    // A stored text that is not an ISO date also gives none, although has() is true.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

GenreStore::GenreStore(const QString &folder, QObject *parent)
    : FilmStoreFile(folder, QLatin1String(kFileName), parent)
{
}

void GenreStore::takeEntries(const QJsonObject &object)
{
    m_genres.insert(textsById(object));
}

QJsonObject GenreStore::entries() const
{
    return textsToJson(m_genres);
}

bool GenreStore::takeChange()
{
    // Read and cleared together, so the next save writes only if set() changed something in
    // between; takeEntries never sets it.
    const bool was = m_changed;
    m_changed = false;
    return was;
}

void GenreStore::set(int movieId, const std::optional<QString> &text)
{
    // nullopt and whitespace-only text both become empty; " Drama " becomes "Drama".
    const QString value = text.value_or(QString()).trimmed();
    const auto it = m_genres.constFind(movieId);
    // Repeating the stored answer sets no flag and so causes no write; a new id stores even an
    // empty text.
    if (it != m_genres.constEnd() && *it == value)
        return;
    m_genres.insert(movieId, value);
    m_changed = true;
}

std::optional<QString> GenreStore::genreOf(int movieId) const
{
    const QString text = m_genres.value(movieId);
    // An empty text is reported as none, although has() is true.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
