#pragma once
// Reading M3U playlists into the catalogue: entries from #EXTINF lines and their address
// lines, then live channels, movies, series and episodes decided from each entry's address
// and title. Pure functions of the text, so the parse runs in a background job.

#include "sources/providers/catalogue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct M3uEntry
{
    QString title;
    QString address;
    std::optional<QString> logo;
    std::optional<QString> group;
    std::optional<QString> description;
    std::optional<QString> tvgId;
};

struct M3uParseResult
{
    QList<Channel> channels;
    QList<Movie> movies;
    QList<Series> series;                 // in the order of their first episode entry
    QHash<int, QList<Episode>> episodes;  // series id → episodes by season, then number
    // Entries dropped because their address is not a network address.
    int refusedAddresses = 0;
    QString firstRefusedAddress;
};

QList<M3uEntry> readM3uEntries(const QString &text);
// The first "," outside double quotes; without one, the first "," at all; else -1.
qsizetype firstCommaOutsideQuotes(QStringView line);
QString cleanM3uTitle(const QString &text);
std::optional<int> yearInParentheses(const QString &title);
M3uParseResult parseM3u(const QString &text);
// The same result from the playlist's UTF-8 bytes. Large playlists are cut before #EXTINF
// lines (where an entry begins and nothing of the lines before it counts) and the pieces
// are decoded and read on several threads, then joined in playlist order.
M3uParseResult parseM3u(const QByteArray &utf8);

// The season/episode split of a title: "Show.S01E02.Pilot" → ("Show.", "01", "02", ".Pilot")
// without the separators before the season mark. Exposed for tests.
struct M3uEpisodeMatch
{
    QString name;
    QString season;
    QString episode;
    QString rest;
};
std::optional<M3uEpisodeMatch> matchM3uEpisode(QStringView title);
