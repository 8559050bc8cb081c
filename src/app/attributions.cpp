/*
 * Keeps the licence notices in one process-wide list, in the order they were added.
 * registerAttributions appends the fixed entries and then the linked libraries, each pairing one
 * or more names with a function that produces its text. AttributionModel::entries turns the list
 * into maps for QML and calls every text function at that moment, so texts are built each time the
 * page asks, not at registration. Most texts are fixed strings; the FFmpeg one also joins the
 * sources address and a licence file read from the resources.
 */
#include "app/attributions.h"

#include <QFile>
#include <QVariantMap>

#ifndef TELVAR_FFMPEG_VERSION
// A fallback used only when the build does not define the macro; it is joined into the notice text
// at compile time by literal concatenation.
#define TELVAR_FFMPEG_VERSION "5.1"
#endif
#ifndef TELVAR_MPV_VERSION
#define TELVAR_MPV_VERSION "0.35"
#endif

namespace {
// A function-local static is created on first use, so add can run before anything else touches the
// list; entries, add and clearForTest all share this one instance.
QList<AttributionEntry> &registry()
{
    static QList<AttributionEntry> list;
    return list;
}

// A file that cannot be opened gives an empty string, not an error, so the notice that includes it
// simply ends earlier; the contents are decoded as UTF-8.
QString readAsset(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString ffmpegText()
{
    // The Debian build of FFmpeg that libmpv loads includes GPL parts, so the binaries are
    // under the GPL 2 or later; the LGPL text follows because most of its files are LGPL.
    QString t = QStringLiteral(
        "FFmpeg " TELVAR_FFMPEG_VERSION " — https://ffmpeg.org/\n\n"
        "Telvar nutzt FFmpeg als eigenstaendige, dynamisch gelinkte Bibliotheken des\n"
        "Betriebssystems (libavcodec, libavformat, libavutil, libswresample, libswscale),\n"
        "die sich durch eine andere Fassung ersetzen lassen. Die meisten Dateien von\n"
        "FFmpeg stehen unter der GNU Lesser General Public License, Version 2.1 oder\n"
        "spaeter; die Debian-Pakete dieser Bibliotheken sind mit GPL-Teilen gebaut und\n"
        "stehen deshalb als Ganzes unter der GNU General Public License, Version 2 oder\n"
        "spaeter. Die Lizenzangaben des Pakets liegen unter\n"
        "  /usr/share/doc/libavcodec59/copyright\n\n"
        "Der vollstaendige Quelltext genau dieser Fassung samt den verwendeten\n"
        "Bauskripten liegt zum Herunterladen bereit:\n");
    // The address constant is a plain char pointer, hence fromLatin1; it sits between the two
    // fixed blocks so the sources line reads as one sentence.
    t += QString::fromLatin1(kSourcesAddress);
    t += QStringLiteral(
        "\nEbenso erhaeltlich vom FFmpeg-Projekt (https://ffmpeg.org/download.html) und als\n"
        "Debian-Quellpaket \"ffmpeg\" (https://sources.debian.org/src/ffmpeg/).\n\n");
    // Read again on every call, which means every time the model builds its list; nothing is
    // cached.
    t += readAsset(QString::fromLatin1(kLgplAssetPath));
    return t;
}

QString mpvText()
{
    return QStringLiteral(
        "libmpv " TELVAR_MPV_VERSION " — https://mpv.io/\n\n"
        "Telvar nutzt libmpv als eigenstaendige, dynamisch gelinkte Bibliothek des\n"
        "Betriebssystems (Debian-Paket libmpv2). Der Quelltext von mpv steht\n"
        "ueberwiegend unter der GNU General Public License, Version 2 oder spaeter, bzw.\n"
        "der GNU Lesser General Public License, Version 2.1 oder spaeter; die\n"
        "Debian-Binaerdatei ist gegen die GPL-3-lizenzierte libsmbclient gelinkt und steht\n"
        "deshalb unter der GNU General Public License, Version 3 oder spaeter. libmpv\n"
        "nutzt FFmpeg (siehe dort) und weitere Bibliotheken, deren Lizenzen unter\n"
        "/usr/share/doc/ beiliegen.\n\n"
        "Der Quelltext ist erhaeltlich vom mpv-Projekt (https://github.com/mpv-player/mpv),\n"
        "vom FFmpeg-Projekt (https://ffmpeg.org/) und als Debian-Quellpaket \"mpv\"\n"
        "(https://sources.debian.org/src/mpv/).\n");
}

QString sportsText()
{
    return QStringLiteral(
        "Spielplaene und Spielstaende in der Sportzeitschrift stammen aus:\n\n"
        "TheSportsDB — https://www.thesportsdb.com/\n"
        "OpenLigaDB — https://www.openligadb.de/\n"
        "  Daten unter der Open Database License (ODbL) 1.0,\n"
        "  https://opendatacommons.org/licenses/odbl/1-0/\n\n"
        "Die Daten werden auf dem Telvar-Server gesammelt und von dort an die App\n"
        "ausgeliefert; die App fragt keine dieser Quellen selbst.\n");
}

QString weatherText()
{
    return QStringLiteral(
        "Wetterdaten: MET Norway (Norwegisches Meteorologisches Institut),\n"
        "  https://api.met.no/ — Lizenz CC BY 4.0\n"
        "Ort aus der Internetadresse: IP Geolocation by DB-IP, https://db-ip.com/\n"
        "  — Lizenz CC BY 4.0\n"
        "Ortssuche: Nominatim, Daten (c) OpenStreetMap-Mitwirkende,\n"
        "  https://www.openstreetmap.org/copyright — Open Database License 1.0\n\n"
        "Die App fragt keine dieser Quellen selbst. Sie fragt den Telvar-Server,\n"
        "der den Ort bestimmt und das Wetter holt; die Internetadresse des Geraets\n"
        "verlaesst dabei den Server nicht.\n");
}

QString tmdbText()
{
    return QStringLiteral("This product uses the TMDB API but is not endorsed or certified by TMDB.\n\n"
                          "The Movie Database (TMDB) — https://www.themoviedb.org/\n");
}

QString trademarkText()
{
    return QStringLiteral(
        "Dolby, Dolby Digital, Dolby Digital Plus, Dolby TrueHD und Dolby Atmos\n"
        "sind Marken der Dolby Laboratories Licensing Corporation. DTS ist eine\n"
        "Marke der DTS, Inc. Android und Android TV sind Marken der Google LLC.\n"
        "Windows ist eine Marke der Microsoft Corporation. Telvar steht mit keinem\n"
        "dieser Unternehmen in Verbindung; die Namen dienen nur der Beschreibung\n"
        "der Tonformate und Plattformen, die die App wiedergeben kann bzw. auf\n"
        "denen sie laeuft. Die Tonformate AC-3, E-AC-3, TrueHD und DCA werden von\n"
        "den mitgelieferten quelloffenen Bibliotheken entschluesselt.\n");
}

// Captures the text by value, so the entry owns its own copy and returns the same string on every
// call; the entry gets exactly one name.
AttributionEntry library(const QString &name, const QString &text)
{
    return {{name}, [text] { return text; }};
}
} // namespace

// A reference to the live list: anything added later shows up for whoever holds it, and the list
// outlives every caller because it is static.
const QList<AttributionEntry> &Attributions::entries()
{
    return registry();
}

void Attributions::add(AttributionEntry entry)
{
    // Appends without looking at the names, so calling registerAttributions twice lists every
    // entry twice.
    registry().append(std::move(entry));
}

void Attributions::clearForTest()
{
    // Lets a test start from an empty list and register only its own entries.
    registry().clear();
}

void registerAttributions()
{
    Attributions::add({{QStringLiteral("FFmpeg")}, ffmpegText});
    // One entry under two names; the model hands the whole names list on, so both reach the page
    // with the same text.
    Attributions::add({{QStringLiteral("libmpv"), QStringLiteral("FFmpeg (libmpv)")}, mpvText});
    Attributions::add({{QStringLiteral("Sportdaten")}, sportsText});
    Attributions::add({{QStringLiteral("Wetter")}, weatherText});
    Attributions::add({{QStringLiteral("TMDB")}, tmdbText});
    Attributions::add({{QStringLiteral("Marken")}, trademarkText});
    // The toolkit and the other libraries the program links (Debian 12 packages); libmpv
    // brings FFmpeg and its own libraries with their notices above.
    Attributions::add(library(QStringLiteral("Qt " QT_VERSION_STR),
        QStringLiteral("Qt — https://www.qt.io/\nThe Qt Company Ltd. and other contributors.\n"
                       "Qt Base, Declarative and Network are used under the GNU Lesser General\n"
                       "Public License, version 3 (alternatively GPL 2); some tools of Qt are\n"
                       "GPL 3 with the Qt exception. See /usr/share/doc/libqt6core6/copyright.\n")));
    // Library entries carry text fixed at registration through library(), unlike the notices
    // above, whose functions build their text at each call.
    Attributions::add(library(QStringLiteral("OpenSSL"),
        QStringLiteral("OpenSSL 3 — https://www.openssl.org/\nLicensed under the Apache License 2.0.\n"
                       "See /usr/share/doc/libssl3/copyright.\n")));
    Attributions::add(library(QStringLiteral("ICU"),
        QStringLiteral("ICU — https://icu.unicode.org/\nUnicode, Inc. License (ICU License, MIT style).\n"
                       "See /usr/share/doc/libicu72/copyright.\n")));
    Attributions::add(library(QStringLiteral("libqrencode"),
        QStringLiteral("libqrencode — https://fukuchi.org/works/qrencode/\nKentaro Fukuchi and contributors.\n"
                       "Licensed under the GNU Lesser General Public License, version 2.1 or later.\n"
                       "See /usr/share/doc/libqrencode4/copyright.\n")));
    Attributions::add(library(QStringLiteral("QtKeychain"),
        QStringLiteral("QtKeychain — https://github.com/frankosterfeld/qtkeychain\nLicensed under the\n"
                       "modified BSD licence (BSD-2-Clause). See /usr/share/doc/libqt6keychain1/copyright.\n")));
}

// Each entry's text function must be set, since it is called here for every entry. With the FFmpeg
// entry registered, every call reads its licence file anew.
QVariantList AttributionModel::entries() const
{
    QVariantList out;
    // The output follows registration order; each map has the keys names and text, with names
    // passed through as the full string list.
    for (const AttributionEntry &e : Attributions::entries())
        out.append(QVariantMap{{QStringLiteral("names"), e.names}, {QStringLiteral("text"), e.text()}});
    return out;
}
