#pragma once
// The records in which every source kind hands its catalogue to the rest of the system,
// the snapshot of the active line's access data that every provider client is made from,
// and the lenient value parsers all decoders share (providers send one field now as a
// number, now as text).

#include "core/enums.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct LineSettings;
class HostFailover;

struct SourceConnection
{
    QString server;   // the address in use, else the stored main address
    QString user;     // for a portal line: the MAC address
    QString password;
    SourceKind kind = SourceKind::xtream;
    QString listUrl;  // the playlist address of an M3U line
    QStringList hosts;

    // A fresh snapshot; never keep one across a line switch.
    static SourceConnection fromSettings(const LineSettings &lines, const HostFailover &failover);
};

struct Category
{
    QString id;
    QString name;
    std::optional<int> count;
    bool adult = false;
};

struct Channel
{
    int id = 0;
    QString name;
    QString url;
    std::optional<QString> logo;
    std::optional<QString> categoryId;
    std::optional<QString> epgId;
    bool hasArchive = false;
    int archiveDays = 0;
    std::optional<QString> variantKey;
    std::optional<int> variantRank;
    std::optional<QString> variantLabel;
};

struct Movie
{
    int id = 0;
    QString name;
    QString url;
    std::optional<int> year;
    std::optional<int> tmdbId;
    std::optional<QString> plot;
    std::optional<QString> poster;
    std::optional<QString> categoryId;
    std::optional<QDateTime> added;
    std::optional<QDateTime> releaseDate;
    std::optional<double> rating;
    std::optional<QString> genre;
    std::optional<int> durationSecs;
    bool adult = false;

    // Each given value replaces its field; the rest is copied.
    struct Changes
    {
        std::optional<int> durationSecs;
        std::optional<QString> genre;
        std::optional<QString> plot;
        std::optional<QDateTime> releaseDate;
        std::optional<int> tmdbId;
        std::optional<int> year;
    };
    Movie copyWith(const Changes &changes = {}) const;

    // The 14-value row of the remembered-list cache.
    QJsonArray toRow() const;
    // The URL is rebuilt for `connection`. A value of the wrong type gives none and the
    // reason in `error`.
    static std::optional<Movie> fromRow(const QJsonArray &row, const SourceConnection &connection,
                                        QString *error = nullptr);
};

struct Series
{
    int id = 0;
    QString name;
    std::optional<int> year;
    std::optional<QString> cover;
    std::optional<QString> plot;
    std::optional<QString> categoryId;
    std::optional<double> rating;
    std::optional<QDateTime> storedDate;
    std::optional<QString> genre;
    QString lastModified; // seconds since 1970 as text; empty when unknown
    // lastModified as a number; unreadable text gives 0.
    qint64 lastModifiedSecs() const;

    // The 10-value row of the remembered-list cache, in the order of the fields above.
    QJsonArray toRow() const;
    // A value of the wrong type gives none and the reason in `error`.
    static std::optional<Series> fromRow(const QJsonArray &row, QString *error = nullptr);
};

struct Episode
{
    int id = 0;
    QString title;
    int season = 0;
    int number = 0;
    QString url;
    std::optional<QDateTime> releaseDate;
    std::optional<int> durationSecs;
};

struct SeriesInfo
{
    std::optional<int> episodeRunTime;
    std::optional<QString> plot;
    std::optional<QString> cast;
    std::optional<double> rating;
    std::optional<QDateTime> releaseDate;
    QMap<int, QList<Episode>> seasons;
};

// --- value parsers --------------------------------------------------------------------
// The rules below over plain values, shared by the QJsonValue parsers and the reply reader
// (providerjson.h):
// a number that is whole (within 2^53) and fits an int;
std::optional<int> wholeIntOf(double number);
// a text that, trimmed, is a decimal integer with an optional sign and fits an int;
std::optional<int> decimalIntOf(QStringView text);
// a text that, trimmed, reads as a finite real number;
std::optional<double> realOf(QStringView text);
// a date-time text (blank gives none);
std::optional<QDateTime> parseDateText(const QString &text);
// a number written the way providers' numbers read: whole ones without a fraction.
QString numberText(double number);

std::optional<int> asIntOrNull(const QJsonValue &value);
std::optional<double> toDoubleOrNull(const QJsonValue &value);
std::optional<QDateTime> parseDateOrNull(const QJsonValue &value);
std::optional<int> parseHms(const QString &text);
bool compareEpisodeNumber(const Episode &a, const Episode &b);
// Seconds since 1970 as the date-time of that instant; none outside the representable range.
// Made in UTC: a local time per item would look the time zone up for each of 100,000 movies.
// Compare and store as instants; show with toLocalTime().
std::optional<QDateTime> dateFromEpochSeconds(qint64 seconds);
std::optional<qint64> seriesRowToMillis(const std::optional<QDateTime> &time);
// An integer JSON value as the date-time (in UTC, as above) that many ms after 1970; anything
// else none.
std::optional<QDateTime> millisToDate(const QJsonValue &value);

// --- Xtream stream addresses ----------------------------------------------------------
// User and password go into their own path segments percent-encoded, so a "/", "?", "#" or
// ".." in a password cannot change which resource is requested.
QString streamPathSegment(const QString &text);
// Everything of a stream address before the id: server, "/", kind ("live", "movie",
// "series"), "/", user, "/", password, "/". Decoders build it once per list.
QString xtreamStreamBase(const SourceConnection &c, const char *kind);
QString xtreamLiveUrl(const SourceConnection &c, qint64 streamId);
QString xtreamMovieUrl(const SourceConnection &c, qint64 streamId, const QString &extension);
QString xtreamEpisodeUrl(const SourceConnection &c, qint64 episodeId, const QString &extension);
// The catch-up address: minutes (1 when 0 or less), the start as YYYY-MM-DD:HH-MM.
QString timeshiftUrl(const SourceConnection &c, int minutes, const QDateTime &start, qint64 streamId);
