#pragma once
// What the collectors and the movie and series pages learn from the film-data service, kept
// so that it is asked only once per title and is there without network:
// - FskRatings: the German age rating of movies ("m<id>") and series ("s<id>"), -1 when the
//   service has none ("fsk_ratings.json");
// - ReleaseDateStore: the release date of movies as "YYYY-MM-DD", empty when none is known
//   ("release_dates.json");
// - GenreStore: the genre names of movies, empty when none are known ("genres.json").
// Keys are catalogue ids (the provider's), not the service's. A stored negative answer
// counts as an entry, so it is not asked for again.
//
// Each store reads its file once per run and writes it whole through the file storage (a
// ".tmp" renamed over the file, the old one kept as ".bak"), so a torn write never costs the
// collected data; a damaged file is read from its ".bak". Saving waits for the load: a save
// of a store that has not read its file would overwrite what it never saw.

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class FilmStoreFile : public QObject
{
    Q_OBJECT
public:
    FilmStoreFile(const QString &folder, const QString &fileName, QObject *parent);

    QFuture<void> load();
    // Completes when written, whatever the outcome.
    QFuture<void> save();
    bool isLoaded() const { return m_loaded; }
    QString filePath() const { return m_file; }

protected:
    virtual void takeEntries(const QJsonObject &object) = 0;
    // Both the file and its copy were unreadable.
    virtual void dropEntries() {}
    virtual QJsonObject entries() const = 0;
    // False: nothing changed since the last save, which then writes nothing.
    virtual bool takeChange() { return true; }

private:
    QString m_file;
    bool m_loadStarted = false;
    bool m_loaded = false;
    std::shared_ptr<QFuture<void>> m_loading;
};

class FskRatings : public FilmStoreFile
{
    Q_OBJECT
public:
    static constexpr const char *kFileName = "fsk_ratings.json";
    explicit FskRatings(const QString &folder, QObject *parent = nullptr);

    void setMovie(int movieId, std::optional<int> rating);
    void setSeries(int seriesId, std::optional<int> rating);
    bool hasMovie(int movieId) const;
    bool hasSeries(int seriesId) const;
    std::optional<int> forMovie(int movieId) const;
    std::optional<int> seriesRating(int seriesId) const;
    // Every entry as stored ("m<id>", "s<id>"); a copy a worker may read.
    QHash<QString, int> all() const { return m_ratings; }

Q_SIGNALS:
    void ratingsChanged();

protected:
    void takeEntries(const QJsonObject &object) override;
    void dropEntries() override { m_ratings.clear(); }
    QJsonObject entries() const override;

private:
    std::optional<int> ratingOf(const QString &key) const;
    QHash<QString, int> m_ratings;
};

class ReleaseDateStore : public FilmStoreFile
{
    Q_OBJECT
public:
    static constexpr const char *kFileName = "release_dates.json";
    explicit ReleaseDateStore(const QString &folder, QObject *parent = nullptr);

    void set(int movieId, std::optional<QDate> date);
    bool has(int movieId) const { return m_dates.contains(movieId); }
    std::optional<QDate> dateOf(int movieId) const;

protected:
    void takeEntries(const QJsonObject &object) override;
    void dropEntries() override { m_dates.clear(); }
    QJsonObject entries() const override;

private:
    QHash<int, QString> m_dates;
};

class GenreStore : public FilmStoreFile
{
    Q_OBJECT
public:
    static constexpr const char *kFileName = "genres.json";
    explicit GenreStore(const QString &folder, QObject *parent = nullptr);

    void set(int movieId, const std::optional<QString> &text);
    bool has(int movieId) const { return m_genres.contains(movieId); }
    std::optional<QString> genreOf(int movieId) const;
    // Every entry as stored (empty texts included); a copy a worker may read.
    QHash<int, QString> all() const { return m_genres; }

protected:
    void takeEntries(const QJsonObject &object) override;
    QJsonObject entries() const override;
    bool takeChange() override;

private:
    QHash<int, QString> m_genres;
    bool m_changed = false;
};

// "2019-05-01"; years below 1000 padded to four digits.
QString releaseDateText(const QDate &date);
