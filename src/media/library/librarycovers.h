#pragma once
// Covers of the media browser's videos and series folders: a picture lying beside the video
// or in the series folder, else, with a TMDB key, a poster from the film-data service. Every
// answer, "none found" after a search included, is kept in library_covers.json so a title is
// searched once. Keys are cleaned titles, never addresses, so no credential ends up there.

#include "media/library/folderlisting.h"
#include "metadata/collectors.h"
#include "metadata/tmdbclient.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class Clock;
class LocaleController;

// What a poster search answered: a picture address, none found, or a failure (which is not
// remembered, so a later look searches again).
struct CoverAnswer
{
    std::optional<QString> url;
    bool failed = false;
};

// The film-data service's poster searches as the covers use them.
class CoverSearch
{
public:
    virtual ~CoverSearch() = default;
    virtual bool available() const = 0; // the settings hold a TMDB key
    virtual QFuture<CoverAnswer> moviePoster(const QString &title, std::optional<int> year) = 0;
    virtual QFuture<CoverAnswer> tvPoster(const QString &title, std::optional<int> year) = 0;
};

// The searches through the film-data client, with the key as it stands at each search.
class TmdbCoverSearch : public CoverSearch
{
public:
    TmdbCoverSearch(const CollectorPorts &keys, const LocaleController &locale, TmdbHosts hosts = {},
                    Clock *clock = nullptr);
    bool available() const override;
    QFuture<CoverAnswer> moviePoster(const QString &title, std::optional<int> year) override;
    QFuture<CoverAnswer> tvPoster(const QString &title, std::optional<int> year) override;

private:
    QFuture<CoverAnswer> search(bool tv, const QString &title, std::optional<int> year);

    const CollectorPorts &m_keys;
    const LocaleController &m_locale;
    TmdbHosts m_hosts;
    Clock *m_clock;
    QObject m_context; // where the searches come back; a search's client lives until it ends
};

class LibraryCovers : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kFileName = "library_covers.json";
    static constexpr const char *kRootGroup = "Einzeldateien";

    LibraryCovers(QString dataFolder, CoverSearch &search, Clock &clock, QObject *parent = nullptr);

    static QString keyOf(const MediaFile &file);
    static QString folderKeyOf(const MediaFileGroup &group);
    // The first existing picture of the names in `folder` (own base name first when given).
    static std::optional<QString> localPicture(const QString &folder, const QString &ownBaseName);

    QFuture<std::optional<QString>> coverFor(const MediaFile &file);
    QFuture<std::optional<QString>> folderCover(const MediaFileGroup &group);

    QHash<QString, QString> map() const { return m_map; }

private:
    QFuture<void> load();
    void store(const QString &key, const QString &value);
    QFuture<std::optional<QString>> searchAndStore(const QString &key, std::function<QFuture<CoverAnswer>()> search);

    QString m_dataFolder;
    CoverSearch &m_search;
    Clock &m_clock;
    QHash<QString, QString> m_map;
    QString m_file;
    std::optional<QFuture<void>> m_loading;
};
