/*
 * Builds the benchmarks' inputs as raw bytes: JSON arrays of movie and channel records, a category
 * list, and an M3U playlist. Each JSON builder reserves capacity first, then appends
 * comma-separated objects made from a raw-string template filled by chained QString::arg calls and
 * converted to UTF-8. Field values cycle through the index modulo small numbers, so categories,
 * years and flags repeat across records. The playlist draws from a generator with a fixed seed, so
 * every run gets the same bytes.
 */
#include "generated.h"

#include <QRandomGenerator>
#include <QString>

namespace generated {

QByteArray movieList(int n)
{
    QByteArray out = "[";
    // The product is taken in qsizetype so a large n cannot overflow int; for n = 100000 this is
    // 50,000,000 bytes.
    out.reserve(qsizetype(n) * 500); // no doubling while it grows, which would raise the peak
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        // QString::arg fills every copy of the lowest-numbered marker, so %1 fills all three
        // places. For i = 0: year 1950, stream_id 100000, rating "5", added "1710000000", category
        // "0".
        out += QStringLiteral(R"J({"num":%1,"name":"Movie number %1 with a longer title (19%2)","stream_type":"movie","stream_id":%3,"stream_icon":"https://image.tmdb.org/t/p/w600_and_h900_bestv2/abcdefghijklmnopqrstuvwxyz%1.jpg","rating":"%4","rating_5based":3.4,"added":"17%5","is_adult":"0","category_id":"%6","container_extension":"mkv","custom_sid":"","direct_source":"","tmdb":"%3","plot":"A plot of some length that providers send along with the movie list for every entry."})J")
                   .arg(i).arg(50 + i % 50).arg(100000 + i).arg(5 + i % 5).arg(10000000 + i).arg(i % 40).toUtf8();
    }
    out += ']';
    return out;
}

QByteArray channelList(int n)
{
    QByteArray out = "[";
    // The same up-front reserve as movieList, at 360 bytes per channel.
    out.reserve(qsizetype(n) * 360);
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        // Odd channels get tv_archive 1 with duration "7"; even ones get 0 and "0". Category i %
        // 60 matches the 60 entries of channelCategories.
        out += QStringLiteral(R"J({"num":%1,"name":"DE: Channel %1 FHD","stream_type":"live","stream_id":%2,"stream_icon":"http://logos.example.net/images/channel_logo_%1_large.png","epg_channel_id":"channel%1.de","added":"1527267703","category_id":"%3","custom_sid":"","tv_archive":%4,"direct_source":"","tv_archive_duration":"%5","thumbnail":"","is_adult":"0"})J")
                   .arg(i).arg(200000 + i).arg(i % 60).arg(i % 2).arg(i % 2 ? 7 : 0).toUtf8();
    }
    out += ']';
    return out;
}

QByteArray channelCategories()
{
    QByteArray out = "[";
    // Ids 0 to 59, one for each category that channelList hands out.
    for (int i = 0; i < 60; ++i) {
        if (i)
            out += ',';
        out += QStringLiteral(R"J({"category_id":"%1","category_name":"Kategorie %1","parent_id":0})J").arg(i).toUtf8();
    }
    out += ']';
    return out;
}

QByteArray playlist(int entries)
{
    QByteArray out("#EXTM3U x-tvg-url=\"http://epg.example.net/guide.xml.gz\"\n");
    out.reserve(entries * 210);
    // The fixed seed makes the kinds and groups the same sequence on every run.
    QRandomGenerator gen(42);
    const char *groups[] = {"DE | Nachrichten", "DE | Sport", "UK | Entertainment", "Kinder", "Dokumentation", "FR | Cinéma"};
    for (int i = 0; i < entries; ++i) {
        // kind is 0 to 9: 0 to 6 make a live channel, 7 and 8 a movie, and 9 an episode.
        const int kind = int(gen.bounded(10));
        const QByteArray n = QByteArray::number(i);
        const QByteArray group = groups[gen.bounded(6)];
        QByteArray title, address;
        if (kind < 7) {
            // The suffix cycles by i % 3: FHD, HD, then a styled-letter HD with RAW.
            title = "Kanal " + n + (i % 3 == 0 ? " FHD" : i % 3 == 1 ? " HD" : " ᴴᴰ RAW");
            address = "http://line.example.net:8080/live/user1234/pass5678/" + n + ".ts";
        } else if (kind < 9) {
            // Years run 2010 to 2023, from 10 + i % 14.
            title = "Ein Film Nummer " + n + " (20" + QByteArray::number(10 + i % 14) + ")";
            address = "http://line.example.net:8080/movie/user1234/pass5678/" + n + ".mkv";
        } else {
            // Season 1 to 5 and episode 10 to 29, so i = 0 gives "Serie.0.S01E10.Titel.der.Folge".
            title = "Serie." + QByteArray::number(i % 500) + ".S0" + QByteArray::number(1 + i % 5) + "E" + QByteArray::number(10 + i % 20) + ".Titel.der.Folge";
            address = "http://line.example.net:8080/series/user1234/pass5678/" + n + ".mp4";
        }
        // Each entry is an EXTINF line whose title appears both in tvg-name and after the comma,
        // followed by the address line.
        out += "#EXTINF:-1 tvg-id=\"kanal" + n + ".de\" tvg-name=\"" + title + "\" tvg-logo=\"http://logos.example.net/picons/"
            + n + ".png\" group-title=\"" + group + "\"," + title + "\n" + address + "\n";
    }
    return out;
}

} // namespace generated
