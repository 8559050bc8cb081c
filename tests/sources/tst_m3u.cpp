// The playlist reader, its classification and the M3U source against a loopback server.
#include "support/awaitfuture.h"
#include "support/logtexts.h"

#include "sources/providers/itemids.h"
#include "sources/providers/m3uparser.h"
#include "sources/providers/m3usource.h"
#include "sources/providers/othersources.h"
#include "sources/providers/xtreamsource.h"
#include "support/httpserver.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QFile>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtTest>

using Response = HttpServerFixture::Response;

namespace {

// Reads a playlist from the shared test data under m3u/ as UTF-8. A missing file stops the whole
// run through qFatal, instead of yielding an empty text whose zero counts might still pass.
QString sharedPlaylist(const QString &name)
{
    QFile f(sharedDataPath(QStringLiteral("m3u/") + name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing shared playlist");
    return QString::fromUtf8(f.readAll());
}

// Builds one playlist entry: an info line with duration -1, the attributes, a comma and the title,
// then the address on its own line. With empty attrs the line reads "#EXTINF:-1 ,Local", with a
// blank before the comma.
QString entry(const QString &attrs, const QString &title, const QString &address)
{
    return QStringLiteral("#EXTINF:-1 %1,%2\n%3\n").arg(attrs, title, address);
}

// A present string is wrapped in angle brackets and a missing one becomes "-", so describe tells
// an empty value ("<>") from an absent one.
QString opt(const std::optional<QString> &s) { return s ? QLatin1Char('<') + *s + QLatin1Char('>') : QStringLiteral("-"); }
// A missing number prints "-", while a present 0 prints "0", so the two stay distinct in the
// comparison.
QString opt(const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("-"); }

// Every field of a parse, one line per record, to compare two parses as a whole.
QStringList describe(const M3uParseResult &r)
{
    QStringList out;
    for (const Channel &c : r.channels)
        out << QStringList{QString::number(c.id), c.name, c.url, opt(c.logo), opt(c.categoryId), opt(c.epgId),
                           opt(c.variantKey), opt(c.variantRank), opt(c.variantLabel)}.join(u'|');
    for (const Movie &m : r.movies)
        out << QStringList{QString::number(m.id), m.name, m.url, opt(m.year), opt(m.plot), opt(m.poster), opt(m.categoryId)}.join(u'|');
    // Each series is followed at once by its own episodes, so the order of series and of episodes
    // within each series is part of what two parses must share.
    for (const Series &s : r.series) {
        out << QStringList{QString::number(s.id), s.name, opt(s.year), opt(s.cover), opt(s.plot), opt(s.categoryId)}.join(u'|');
        // value() yields an empty list for a series without episodes, which adds no lines.
        for (const Episode &e : r.episodes.value(s.id))
            out << QStringList{QString::number(e.id), e.title, QString::number(e.season), QString::number(e.number), e.url}.join(u'|');
    }
    // The last line carries the refused count and the first refused address, so two parses must
    // also agree on which address was refused first.
    out << QString::number(r.refusedAddresses) + u'|' + r.firstRefusedAddress;
    return out;
}

} // namespace

// Tests the raw entry reader, title and year cleaning, classification into live, movie or episode,
// record building, refusal of addresses, real and broken playlists, the piece-wise byte reader and
// M3uSource against a loopback server.
class TestM3u : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function. It registers and then clears the provider caches, so no
    // test is answered from a playlist cached by an earlier one. It also reads logTexts() once and
    // drops the result, ahead of the test's own log counts.
    void init()
    {
        registerOtherSourceCaches();
        clearProviderCaches();
        logTexts();
    }

    void readsEntries_data()
    {
        QTest::addColumn<QString>("text");
        // Absent values become empty fields through value_or, so "||" marks a missing logo or
        // group.
        QTest::addColumn<QStringList>("expected"); // title|address|logo|group|tvgid per entry

        // A comma inside a quoted value does not end the attributes. The title starts after the
        // first unquoted comma and keeps its own commas. Since the title is not empty, tvg-name is
        // not used.
        QTest::newRow("comma inside quoted tvg-name")
            << QStringLiteral("#EXTINF:-1 tvg-name=\"A, B\" tvg-logo=\"http://l/x.png\" group-title=\"News\",Title, with comma\nhttp://h/1.ts\n")
            << QStringList{QStringLiteral("Title, with comma|http://h/1.ts|http://l/x.png|News|")};
        // The title after the comma is empty, so tvg-name takes its place.
        QTest::newRow("tvg-name fills an empty title")
            << QStringLiteral("#EXTINF:-1 tvg-name=\"Named\" tvg-id=\"n.de\",\nhttp://h/2.ts\n")
            << QStringList{QStringLiteral("Named|http://h/2.ts|||n.de")};
        // An entry with neither title nor tvg-name is dropped with its address. The next entry
        // does not inherit its group "G".
        QTest::newRow("no title and no tvg-name drops the address")
            << QStringLiteral("#EXTINF:-1 group-title=\"G\",\nhttp://h/3.ts\n#EXTINF:-1,Next\nhttp://h/4.ts\n")
            << QStringList{QStringLiteral("Next|http://h/4.ts|||")};
        // Other '#' lines and blank lines between info and address are skipped. CR and surrounding
        // blanks are trimmed, and #EXTGRP does not replace group-title.
        QTest::newRow("comment lines between info and address, CRLF, no header")
            << QStringLiteral("#EXTINF:-1 group-title=\"G\",Chan\r\n#EXTGRP:Other\r\n#EXTVLCOPT:http-user-agent=x\r\n\r\n  http://h/5.ts  \r\n")
            << QStringList{QStringLiteral("Chan|http://h/5.ts||G|")};
        // The logo and group of "One" do not carry over to "Two". The empty group-title of "Two"
        // counts as no group, not as an empty one.
        QTest::newRow("attributes of the previous entry are forgotten; empty values skipped")
            << QStringLiteral("#EXTINF:-1 tvg-logo=\"http://l/a.png\" group-title=\"A\",One\nhttp://h/a\n#EXTINF:-1 group-title=\"\",Two\nhttp://h/b\n")
            << QStringList{QStringLiteral("One|http://h/a|http://l/a.png|A|"), QStringLiteral("Two|http://h/b|||")};
        // Attribute names match in any case. The unterminated quote of tvg-logo yields no logo,
        // and its comma still separates the title.
        QTest::newRow("upper-case attribute names and unterminated quote")
            << QStringLiteral("#EXTINF:-1 TVG-ID=\"X\" Group-Title=\"G\" tvg-logo=\"broken,Title\nhttp://h/c\n")
            << QStringList{QStringLiteral("Title|http://h/c||G|X")};
    }

    void readsEntries()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QStringList got;
        // readM3uEntries only reads entries; it does not classify them into channels, movies or
        // series.
        for (const M3uEntry &e : readM3uEntries(text))
            got << QStringList{e.title, e.address, e.logo.value_or(QString()), e.group.value_or(QString()), e.tvgId.value_or(QString())}.join(u'|');
        QCOMPARE(got, expected);
    }

    void cleansTitlesAndYears_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        // A missing year reads as 0 through value_or(0).
        QTest::addColumn<int>("year"); // 0: none
        QTest::newRow("dots") << "Show.Name.2019" << "Show Name 2019" << 0;
        // Runs of underscores and dots collapse into a single blank: "A__B._C" becomes "A B C".
        QTest::newRow("underscores runs") << "A__B._C" << "A B C" << 0;
        // A title that already has a blank keeps its dots; outer blanks are trimmed and inner runs
        // shrink to one.
        QTest::newRow("blank keeps dots") << "  Dr. Who  (2005) " << "Dr. Who (2005)" << 2005;
        // 1900 is out of range, so no year is taken and the title is kept.
        QTest::newRow("year out of range") << "Old (1900)" << "Old (1900)" << 0;
        // Only the first parentheses are read: 1899 is out of range, so the valid 1999 after it is
        // not used.
        QTest::newRow("first parentheses count") << "X (1899) (1999)" << "X (1899) (1999)" << 0;
        QTest::newRow("empty") << "   " << "" << 0;
    }

    void cleansTitlesAndYears()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QFETCH(int, year);
        QCOMPARE(cleanM3uTitle(raw), clean);
        QCOMPARE(yearInParentheses(raw).value_or(0), year);
    }

    void classifies_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("address");
        // Only the first non-empty kind of the parse is reported, in the order live, movie,
        // episode.
        QTest::addColumn<QString>("expected"); // live:<name> | vod:<name> | ep:<series>/<season>/<number>/<title>
        QTest::newRow("ts is live") << "News 24" << "http://h/live/1.ts" << "live:News 24";
        // The .mkv file makes a movie, and the year stays in its name.
        QTest::newRow("movie path") << "Heat (1995)" << "http://h/movie/u/p/1.mkv" << "vod:Heat (1995)";
        QTest::newRow("extension in any case") << "Film" << "http://h/x/Film.MKV?t=1" << "vod:Film";
        // ".mpegts" is not taken for a movie extension, so the address stays live.
        QTest::newRow("mpegts is no mpeg") << "Sport" << "http://h/x.mpegts" << "live:Sport";
        // Only the path is judged; a file name in the query does not make a movie.
        QTest::newRow("file named in the query") << "Sport" << "http://h/get?f=a.MP4" << "live:Sport";
        // Only the last path segment counts; a folder or host that looks like a file does not.
        QTest::newRow("folder named like a file") << "Sport" << "http://h/cdn.mp4/live/7.m3u8" << "live:Sport";
        QTest::newRow("host named like a file") << "Sport" << "http://p3-6.mov.at/hls/7.m3u8" << "live:Sport";
        // A "series" folder does not turn a .ts address into an episode.
        QTest::newRow("series folder of a live path") << "Sport" << "http://h/live/series/7.ts" << "live:Sport";
        // With a trailing slash the last segment is empty, so there is no extension and the entry
        // is live.
        QTest::newRow("trailing slash") << "Sport" << "http://h/a.mp4/" << "live:Sport";
        // Player options after '|' are cut off before the extension is checked, leaving ".mp4".
        QTest::newRow("options after the address") << "Film" << "http://h/f/1.mp4|user-agent=VLC" << "vod:Film";
        // The episode pattern is only applied to file addresses; an .m3u8 stays a channel under
        // its full title.
        QTest::newRow("episode pattern on live stays live") << "Show S01E02" << "http://h/9.m3u8" << "live:Show S01E02";
        // The pattern leaves an empty series name here, so the entry becomes a movie.
        QTest::newRow("empty series name is a movie") << "S01E02 Pilot" << "http://h/1.mp4" << "vod:S01E02 Pilot";
        // The title is cleaned first: dots become blanks, giving series "Show Name", S1 E2,
        // episode title "Pilot".
        QTest::newRow("dotted episode") << "Show.Name.S01E02.Pilot" << "http://h/1.mp4" << "ep:Show Name/1/2/Pilot";
        // The "1x05" form gives season 1, number 5. With no text after it, the title is built as
        // "S1 E5".
        QTest::newRow("x form") << "Show 1x05" << "http://h/series/1.mkv" << "ep:Show/1/5/S1 E5";
        // Lower case with blanks is accepted, and the dash after the number is stripped from the
        // episode title.
        QTest::newRow("dash separator stripped") << "Krimi s2 e10 – Das Ende" << "http://h/e.avi" << "ep:Krimi/2/10/Das Ende";
        // A season of three digits does not match, so the file is a movie.
        QTest::newRow("three-digit season is no match") << "Show S123E01" << "http://h/e.mp4" << "vod:Show S123E01";
        // The "x" form needs a separator before the season; "Show1x05" stays a movie.
        QTest::newRow("x needs a separator") << "Show1x05" << "http://h/e.mp4" << "vod:Show1x05";
    }

    void classifies()
    {
        QFETCH(QString, title);
        QFETCH(QString, address);
        QFETCH(QString, expected);
        // Each case is parsed as a one-entry playlist under group "G".
        const M3uParseResult r = parseM3u(entry(QStringLiteral("group-title=\"G\""), title, address));
        QString got;
        if (!r.channels.isEmpty())
            got = QStringLiteral("live:") + r.channels.first().name;
        else if (!r.movies.isEmpty())
            got = QStringLiteral("vod:") + r.movies.first().name;
        else if (!r.series.isEmpty()) {
            // value(0) yields a default Episode if the series has none, so the comparison fails
            // rather than crashes.
            const Episode e = r.episodes.value(r.series.first().id).value(0);
            got = QStringLiteral("ep:%1/%2/%3/%4").arg(r.series.first().name).arg(e.season).arg(e.number).arg(e.title);
        }
        QCOMPARE(got, expected);
    }

    void buildsRecords()
    {
        const QString text = QStringLiteral("#EXTM3U\n")
            + entry(QStringLiteral("tvg-id=\"n24.de\" tvg-logo=\"http://l/n.png\" group-title=\" News \""), QStringLiteral("News 24 FHD"), QStringLiteral("http://h/n.ts"))
            + entry(QStringLiteral("group-title=\"Serien\" tvg-logo=\"http://l/s.png\" tvg-plot=\"Plot\""), QStringLiteral("Krimi (2019) S02E01"), QStringLiteral("http://h/k/201.mkv"))
            + entry(QStringLiteral("group-title=\"Serien\""), QStringLiteral("KRIMI (2019) S01E03 Drei"), QStringLiteral("http://h/k/103.mkv"))
            + entry(QStringLiteral("group-title=\"Serien\""), QStringLiteral("krimi (2019) S01E03 Noch einmal"), QStringLiteral("http://h/k/103b.mkv"))
            + entry(QStringLiteral("group-title=\"Filme\""), QStringLiteral("Heat (1995)"), QStringLiteral("http://h/n.ts.mp4"));
        const M3uParseResult r = parseM3u(text);
        QCOMPARE(r.channels.size(), 1);
        const Channel &c = r.channels.first();
        // Ids are stable hashes of a kind prefix plus the address, so one address gives different
        // ids as channel, movie or episode.
        QCOMPARE(c.id, stableItemId(QStringLiteral("m3u-live:http://h/n.ts")));
        QCOMPARE(c.epgId, std::optional<QString>(QStringLiteral("n24.de")));
        QCOMPARE(c.categoryId, std::optional<QString>(QStringLiteral("News"))); // trimmed like the category id
        // The test expects rank 1080 for a name ending in "FHD".
        QCOMPARE(c.variantRank, std::optional<int>(1080));
        QVERIFY(c.variantKey.has_value() && c.variantLabel.has_value());

        // The three Krimi entries differ only in case and land in one series. Its name comes from
        // the first entry and its id from the lower-cased name.
        QCOMPARE(r.series.size(), 1); // the case of the name does not split the series
        const Series &s = r.series.first();
        QCOMPARE(s.name, QStringLiteral("Krimi (2019)"));
        QCOMPARE(s.id, stableItemId(QStringLiteral("m3u-series:krimi (2019)")));
        QCOMPARE(s.year, std::optional<int>(2019));
        // Cover and plot come from the series entry that carries tvg-logo and tvg-plot.
        QCOMPARE(s.cover, std::optional<QString>(QStringLiteral("http://l/s.png")));
        QCOMPARE(s.plot, std::optional<QString>(QStringLiteral("Plot")));
        const QList<Episode> eps = r.episodes.value(s.id);
        // Both S01E03 entries are kept. Sorting puts them ahead of S02E01, although that one came
        // first in the list.
        QCOMPARE(eps.size(), 3); // equal season and number both stay, sorted by season then number
        QCOMPARE(eps[0].season, 1);
        QCOMPARE(eps[1].season, 1);
        QCOMPARE(eps[2].season, 2);
        // An episode id is derived from its own address, not from the series.
        QCOMPARE(eps[2].id, stableItemId(QStringLiteral("m3u-ep:http://h/k/201.mkv")));

        QCOMPARE(r.movies.size(), 1);
        QCOMPARE(r.movies.first().name, QStringLiteral("Heat (1995)"));
        QCOMPARE(r.movies.first().year, std::optional<int>(1995));
        QCOMPARE(r.movies.first().id, stableItemId(QStringLiteral("m3u-vod:http://h/n.ts.mp4")));
    }

    void refusesAddressesWithoutNetworkScheme()
    {
        // Four addresses have no network scheme: an absolute path, file:, a relative path and
        // javascript:. UDP, upper-case RTMP and HTTPS are kept.
        const QString text = entry({}, QStringLiteral("Local"), QStringLiteral("/etc/passwd"))
            + entry({}, QStringLiteral("File"), QStringLiteral("file:///home/u/x.mp4"))
            + entry({}, QStringLiteral("Relative"), QStringLiteral("stream/chunklist.m3u8"))
            + entry({}, QStringLiteral("Script"), QStringLiteral("javascript://x"))
            + entry({}, QStringLiteral("Udp"), QStringLiteral("udp://239.0.0.1:1234"))
            + entry({}, QStringLiteral("Rtmp"), QStringLiteral("RTMP://h/live"))
            + entry({}, QStringLiteral("Https"), QStringLiteral("https://h/x.m3u8"));
        const M3uParseResult r = parseM3u(text);
        QStringList names;
        for (const Channel &c : r.channels)
            names << c.name;
        QCOMPARE(names, (QStringList{QStringLiteral("Udp"), QStringLiteral("Rtmp"), QStringLiteral("Https")}));
        QCOMPARE(r.refusedAddresses, 4);
        // The first refused address is the first in list order.
        QCOMPARE(r.firstRefusedAddress, QStringLiteral("/etc/passwd"));
    }

    void readsRealPlaylists_data()
    {
        QTest::addColumn<QString>("file");
        // items counts accepted channels, movies and episodes. Series records are not counted, and
        // -1 under categories means the count is not checked.
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("refused");
        QTest::addColumn<int>("categories");
        QTest::newRow("de") << "iptv-org_de_2023-01-31.m3u" << 224 << 0 << 0;
        // One of its 236 entries has no address line (the next #EXTINF follows at once).
        QTest::newRow("ru, empty groups") << "iptv-org_ru_2020-09-01.m3u" << 235 << 0 << -1;
        QTest::newRow("cn") << "iptv-org_cn_2026-05.m3u" << 555 << 0 << -1;
        QTest::newRow("us, CRLF") << "iptv-org_us_2021-07-02_crlf_head150k.m3u" << 542 << 0 << -1;
        // This file has two relative addresses, which are refused, and one live category.
        QTest::newRow("edge cases, relative addresses") << "freearhey_base_edge-cases.m3u" << 4 << 2 << 1;
        QTest::newRow("xtream export") << "ipytv_m3u_plus.m3u" << 4 << 0 << 3;
    }

    void readsRealPlaylists()
    {
        QFETCH(QString, file);
        QFETCH(int, items);
        QFETCH(int, refused);
        QFETCH(int, categories);
        const QString text = sharedPlaylist(file);
        const M3uParseResult r = parseM3u(text);
        int episodes = 0;
        for (const QList<Episode> &list : r.episodes)
            episodes += int(list.size());
        // Every entry with an address ends as one channel, one movie, one episode or one refusal,
        // so the sum must equal the expected entries.
        QCOMPARE(int(r.channels.size() + r.movies.size()) + episodes + r.refusedAddresses, items + refused);
        QCOMPARE(r.refusedAddresses, refused);
        for (const Channel &c : r.channels) {
            // Files with CRLF lines must leave no CR in names or addresses.
            QVERIFY2(!c.name.isEmpty() && !c.name.endsWith(u'\r') && !c.url.endsWith(u'\r'), qPrintable(c.name));
            QVERIFY(c.url.startsWith(QLatin1String("http")) || c.url.startsWith(QLatin1String("rt")) || c.url.startsWith(QLatin1String("udp")));
        }
        // Live categories are built from the parsed channels.
        const QList<Category> cats = m3uCategories(r, QStringLiteral("live"));
        if (categories >= 0)
            QCOMPARE(int(cats.size()), categories);
        int counted = 0;
        for (const Category &c : cats) {
            // Category ids are trimmed and never empty.
            QCOMPARE(c.id, c.id.trimmed());
            QVERIFY(!c.id.isEmpty());
            counted += c.count.value_or(0);
        }
        // Channels without a group belong to no category, so the summed counts may fall below the
        // channel count but never above it.
        QVERIFY(counted <= r.channels.size());
    }

    void realEdgeCasesKeepTheirTitles()
    {
        // The .mp4 entry of this file is a movie, so names are gathered from channels and movies
        // alike.
        const M3uParseResult r = parseM3u(sharedPlaylist(QStringLiteral("freearhey_base_edge-cases.m3u")));
        QStringList names;
        for (const Channel &c : r.channels)
            names << c.name;
        for (const Movie &m : r.movies)
            names << m.name;
        QVERIFY(names.contains(QStringLiteral("Channel 1 (Tested)")));
        QVERIFY(names.contains(QStringLiteral("name,with comma")));
        QVERIFY(names.contains(QStringLiteral("TRT 1 HD")));
        QVERIFY(names.contains(QStringLiteral("=>(★ TURKİYE ★)<=")));   // the .mp4 entry is a movie
        // The first channel's quoted logo keeps its comma.
        QCOMPARE(r.channels.first().logo.value_or(QString()).contains(u','), true);
    }

    void survivesBrokenPlaylists_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("readable");
        // 200000 random bytes from the fixed seed 7, so the junk is the same on every run.
        QByteArray junk(200000, '\0');
        QRandomGenerator gen(7);
        for (char &c : junk)
            c = char(gen.bounded(256));
        // -1 leaves the count unchecked; the row only has to finish and read the same through both
        // readers.
        QTest::newRow("binary junk") << junk << -1;
        QTest::newRow("junk around an entry")
            << (junk.left(5000) + "\n#EXTINF:-1,Good\nhttp://h/ok.ts\n" + junk.mid(5000, 5000)) << -1;
        // The last info line is cut off and has no address, so only "One" remains.
        QTest::newRow("truncated attribute line")
            << QByteArray("#EXTM3U\n#EXTINF:-1,One\nhttp://h/1.ts\n#EXTINF:-1 tvg-logo=\"http://l/") << 1;
        // The cut-off address "htt" yields no record, leaving one.
        QTest::newRow("truncated address") << QByteArray("#EXTINF:-1,One\nhttp://h/1.ts\n#EXTINF:-1,Two\nhtt") << 1;
        // A single 10 MB line with no info line yields no record.
        QTest::newRow("10 MB single line") << QByteArray(10 * 1024 * 1024, 'a') << 0;
        QByteArray junkWithEntries;
        // Slices of 50000 bytes start at (k * 7919) % 150000: k=1 gives 7919, k=20 gives 158380 %
        // 150000 = 8380. Entries are interleaved until the text passes 4 MB.
        for (int k = 0; junkWithEntries.size() < 4 * 1024 * 1024; ++k)
            junkWithEntries += junk.mid((k * 7919) % 150000, 50000) + "\n#EXTINF:-1,Entry " + QByteArray::number(k)
                + "\nhttp://h/" + QByteArray::number(k) + ".ts\n";
        QTest::newRow("4 MB of junk between entries") << junkWithEntries << -1;
        // A 10 MB run of dashes in the title still yields exactly one record.
        QTest::newRow("10 MB info line of separators")
            << (QByteArray("#EXTINF:-1,") + QByteArray(10 * 1024 * 1024, '-') + "s1\nhttp://h/x.mp4\n") << 1;
        // A flood of '=' and '"' in the attributes must still leave the title "T" and one record.
        QTest::newRow("10 MB of quotes and equals")
            << (QByteArray("#EXTINF:-1 ") + QByteArray(5 * 1024 * 1024, '=') + QByteArray(5 * 1024 * 1024, '"') + ",T\nhttp://h/1\n") << 1;
    }

    void survivesBrokenPlaylists()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, readable);
        const M3uParseResult r = parseM3u(QString::fromUtf8(bytes));
        // Series are counted here, not their episodes.
        const int n = int(r.channels.size() + r.movies.size() + r.series.size());
        if (readable >= 0)
            QCOMPARE(n, readable);
        for (const Channel &c : r.channels)
            QVERIFY(!c.url.isEmpty());
        // The byte reader, which cuts large lists into pieces, reads them the same way.
        const int before = QThreadPool::globalInstance()->maxThreadCount();
        // The global pool is capped at four for the byte parse, and the earlier cap is restored
        // right after, so later tests start with their own setting.
        QThreadPool::globalInstance()->setMaxThreadCount(4);
        const M3uParseResult fromBytes = parseM3u(bytes);
        QThreadPool::globalInstance()->setMaxThreadCount(before);
        // The whole-record comparison also checks ids, order and the first refused address.
        QCOMPARE(describe(fromBytes), describe(r));
    }

    void piecesReadAsTheWhole()
    {
        // Several megabytes, so the byte reader cuts them into pieces: the real playlists
        // (one with CRLF lines), a series whose episodes are spread over the whole list and
        // whose first entry carries the cover, and refused addresses only late in the list.
        QString text = QStringLiteral("\xFEFF#EXTM3U\n");
        // These files include one with CRLF lines; they are appended whole, round after round.
        const QStringList names = {QStringLiteral("iptv-org_de_2023-01-31.m3u"), QStringLiteral("iptv-org_us_2021-07-02_crlf_head150k.m3u"),
                                   QStringLiteral("ipytv_m3u_plus.m3u"), QStringLiteral("freearhey_base_edge-cases.m3u")};
        int round = 0;
        // Rounds repeat until the text passes six million characters.
        while (text.size() < 6 * 1024 * 1024) {
            for (const QString &n : names)
                text += sharedPlaylist(n) + u'\n';
            // Only round 0 gives its episodes a logo, so the series cover comes from entries near
            // the start of the list.
            const QString cover = round == 0 ? QStringLiteral("tvg-logo=\"http://h/first.png\" ") : QString();
            // Episodes are written in falling order. The season is 1 + e % 3 and the number is e +
            // round: round 1, e=20 gives "S03E21".
            for (int e = 20; e > 0; --e)
                text += entry(cover + QStringLiteral("group-title=\"Serien\""), QStringLiteral("Spread Show S0%1E%2 Teil").arg(1 + e % 3).arg(e + round),
                              QStringLiteral("http://h/series/%1/%2.mp4").arg(round).arg(e));
            // Refused Windows paths only start from round 4, so they lie far into the list, and
            // the first refused address must still agree.
            if (round > 3)
                text += entry({}, QStringLiteral("Local %1").arg(round), QStringLiteral("C:\\films\\%1.mkv").arg(round));
            ++round;
        }
        const int before = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(4);
        // The UTF-8 bytes go through the piece-wise reader, while the same QString goes through
        // the whole-text reader.
        const M3uParseResult pieces = parseM3u(text.toUtf8());
        QThreadPool::globalInstance()->setMaxThreadCount(before);
        const M3uParseResult whole = parseM3u(text);
        // This guards that refused addresses were really written, that is, that at least five
        // rounds ran.
        QVERIFY(whole.refusedAddresses > 0);
        QCOMPARE(describe(pieces), describe(whole));
    }

    void sourceLoadsCachesAndFilters()
    {
        HttpServerFixture server;
        QVERIFY(server.start());
        // Five entries: four accepted, and a Windows path that is refused for lacking a network
        // scheme.
        const QByteArray playlist = QByteArrayLiteral("#EXTM3U\n")
            + entry(QStringLiteral("group-title=\" Filme \""), QStringLiteral("Heat (1995)"), QStringLiteral("http://h/movie/1.mkv")).toUtf8()
            + entry(QStringLiteral("group-title=\"Filme\""), QStringLiteral("Alien"), QStringLiteral("http://h/movie/2.mkv")).toUtf8()
            + entry(QStringLiteral("group-title=\"dokus\""), QStringLiteral("Erde"), QStringLiteral("http://h/movie/3.mkv")).toUtf8()
            + entry(QStringLiteral("group-title=\"News\""), QStringLiteral("N24"), QStringLiteral("http://h/live/1.ts")).toUtf8()
            + entry({}, QStringLiteral("Local"), QStringLiteral("C:\\\\films\\\\x.mkv")).toUtf8();
        server.addRoute("GET", QStringLiteral("/list.m3u"), Response(200, playlist, "audio/x-mpegurl"));

        // TestClock decides the cache age, so expiry is tested without waiting.
        TestClock clock;
        SourceConnection c;
        c.kind = SourceKind::m3u;
        // The address is padded with blanks, and the server is only reached if the source trims
        // them.
        c.listUrl = QStringLiteral("  ") + server.url(QStringLiteral("/list.m3u")).toString() + QStringLiteral(" ");
        auto source = M3uSource::create(c, &clock);

        // The first call downloads the list; the later calls in this test are checked against the
        // server's request count.
        const auto cats = awaitFuture(source->categories(QStringLiteral("vod")));
        QVERIFY(cats.ok());
        // Only movies count here. "News" is live, and " Filme " and "Filme" merge after trimming.
        QCOMPARE(cats.value.size(), 2);
        // Sorting ignores case, so "dokus" comes before "Filme".
        QCOMPARE(cats.value[0].id, QStringLiteral("dokus")); // sorted in lower case
        QCOMPARE(cats.value[1].id, QStringLiteral("Filme"));
        QCOMPARE(cats.value[1].count, std::optional<int>(2));
        const QStringList log = logTexts();
        QVERIFY(log.filter(QStringLiteral("LADEN M3U: 4 Eintraege")).size() == 1);
        QVERIFY(log.filter(QStringLiteral("ohne Netzschema abgelehnt")).size() == 1);

        // The factory makes the line's source; the category filter finds padded groups.
        const auto films = awaitFuture(CatalogueSources{}.open(c)->movies(QStringLiteral("Filme")));
        QVERIFY(films.ok());
        QCOMPARE(films.value.size(), 2);
        QCOMPARE(server.requestCount(QStringLiteral("/list.m3u")), 1); // within six hours: cached
        // The download carries a fixed User-Agent header.
        QCOMPARE(server.lastRequest().header("User-Agent"), QByteArray("Telvar/1.19.369"));

        // One second short of kCacheMs the list is still fresh, so there is no second download.
        clock.advance(M3uSource::kCacheMs - 1000);
        QCOMPARE(awaitFuture(source->liveChannels()).value.size(), 1);
        QCOMPARE(server.requestCount(QStringLiteral("/list.m3u")), 1);
        // Now one second past kCacheMs: the list is stale and is fetched again.
        clock.advance(2000);
        QCOMPARE(awaitFuture(source->movies()).value.size(), 3);
        QCOMPARE(server.requestCount(QStringLiteral("/list.m3u")), 2); // stale after six hours

        // With the caches cleared, a new source downloads once more. The list has no episodes, so
        // series() is empty.
        clearProviderCaches(); // a line switch
        QCOMPARE(awaitFuture(M3uSource::create(c, &clock)->series()).value.size(), 0);
        QCOMPARE(server.requestCount(QStringLiteral("/list.m3u")), 3);
    }

    void sourceFailuresAndEmptyLists()
    {
        HttpServerFixture server;
        QVERIFY(server.start());
        server.addRoute("GET", QStringLiteral("/broken"), Response(500, "oops"));
        // The body holds only blanks and line ends, so it parses to no entries.
        server.addRoute("GET", QStringLiteral("/empty"), Response(200, " \n\r\n"));
        SourceConnection c;
        c.kind = SourceKind::m3u;

        c.listUrl = server.url(QStringLiteral("/broken")).toString();
        const auto failed = awaitFuture(M3uSource::create(c)->liveChannels());
        QVERIFY(!failed.ok());
        QCOMPARE(failed.error.status, 500);

        c.listUrl = server.url(QStringLiteral("/empty")).toString();
        // Each create() downloads again, since an empty result is not cached.
        QVERIFY(awaitFuture(M3uSource::create(c)->liveChannels()).ok());
        QVERIFY(awaitFuture(M3uSource::create(c)->liveChannels()).value.isEmpty());
        QCOMPARE(server.requestCount(QStringLiteral("/empty")), 2); // an empty list is not cached

        // With no list address the categories come back empty.
        c.listUrl.clear();
        QVERIFY(awaitFuture(M3uSource::create(c)->categories(QStringLiteral("live"))).value.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestM3u)
#include "tst_m3u.moc"
