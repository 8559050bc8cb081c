#pragma once
// The connection test of a library source and the cleaning of release names into titles.

#include "media/library/folderlisting.h"

#include <QFuture>
#include <QString>

#include <optional>

struct ProbeResult
{
    ProbeStatus status = ProbeStatus::ok;
    int count = 0; // media files found; 0 unless ok
    std::optional<QString> detail;
};

// A listing's answer as a test result: ok counts the videos and pictures among its names.
ProbeResult probeResultOf(const ListingResult &listing);
// Reads the source once. Never fails: every failure is a status.
QFuture<ProbeResult> probeSource(MediaHttpClient &client, const PrivateSource &source);
// The text for the user, in the catalogue's current language; a failed test with a detail
// adds it in brackets on a line of its own.
QString probeMessage(const ProbeResult &result, SourceType type);
// "The.Movie.2019.1080p.BluRay.x264.mkv" → "The Movie".
QString cleanMediaTitle(const QString &name);
