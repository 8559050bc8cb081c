// Catalogue records, value parsers, quality variants, item ids and stream addresses.
#include "core/settingsstore.h"
#include "sources/providers/catalogue.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/itemids.h"
#include "sources/providers/qualityvariants.h"
#include "support/testclock.h"

#include <QUrl>
#include <QtTest>

// Lets std::optional<int> serve as a QTest column type and be read with QFETCH.
Q_DECLARE_METATYPE(std::optional<int>)

class TestCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsers();
    void parseHms_data();
    void parseHms();
    void channelQuality_data();
    void channelQuality();
    void matchingForms();
    void stableItemId_data();
    void stableItemId();
    void splitTitleYear_data();
    void splitTitleYear();
    void orderByProviderNumber();
    void movieRowRoundTrip();
    void movieRowTypeErrors();
    void seriesRowTypeErrors();
    void movieCopyWith();
    void credentialsStayInTheirSegments_data();
    void credentialsStayInTheirSegments();
    void timeshiftAddress();
    void connectionFromSettings();
    void playAddresses();
};

void TestCatalogue::parsers()
{
    // asIntOrNull takes whole numbers and strings of digits only; "12a", "12.5", 12.5, true and
    // null all give nullopt.
    QCOMPARE(asIntOrNull(QJsonValue(123)), std::optional<int>(123));
    QCOMPARE(asIntOrNull(QJsonValue("123")), std::optional<int>(123));
    QCOMPARE(asIntOrNull(QJsonValue("12a")), std::nullopt);
    QCOMPARE(asIntOrNull(QJsonValue("12.5")), std::nullopt);
    QCOMPARE(asIntOrNull(QJsonValue(12.5)), std::nullopt);
    QCOMPARE(asIntOrNull(QJsonValue(true)), std::nullopt);
    QCOMPARE(asIntOrNull(QJsonValue()), std::nullopt);
    QCOMPARE(toDoubleOrNull(QJsonValue("7.5")), std::optional<double>(7.5));
    QCOMPARE(toDoubleOrNull(QJsonValue(3)), std::optional<double>(3));
    QCOMPARE(toDoubleOrNull(QJsonValue("x")), std::nullopt);
    // Dates are trimmed first; blank text and an impossible month or day give nullopt, while a
    // date-time keeps its time.
    QCOMPARE(parseDateOrNull(QJsonValue("  ")), std::nullopt);
    QCOMPARE(parseDateOrNull(QJsonValue("2024-13-45")), std::nullopt);
    QCOMPARE(parseDateOrNull(QJsonValue(" 2024-02-29 "))->date(), QDate(2024, 2, 29));
    QCOMPARE(parseDateOrNull(QJsonValue("2024-02-29T10:15:00"))->time(), QTime(10, 15));
    // millisToDate reads only numbers, not strings, and refuses values too large for a date.
    QCOMPARE(millisToDate(QJsonValue("5")), std::nullopt);
    QCOMPARE(millisToDate(QJsonValue(1e300)), std::nullopt);
    // 1700000000000 ms survives the trip to a date and back unchanged.
    QCOMPARE(seriesRowToMillis(millisToDate(QJsonValue(1700000000000.0))), std::optional<qint64>(1700000000000LL));
    Series s;
    s.lastModified = QStringLiteral("abc");
    // A lastModified that does not parse gives 0 seconds.
    QCOMPARE(s.lastModifiedSecs(), 0);
    s.lastModified = QStringLiteral("1700000000");
    QCOMPARE(s.lastModifiedSecs(), 1700000000LL);
}

void TestCatalogue::parseHms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int>>("secs");
    // 3600 + 1800 + 5 = 5405. Exactly three parts are needed, so "90:00" gives nullopt;
    // surrounding blanks are ignored, so zero is a real result apart from failure.
    QTest::newRow("full") << "01:30:05" << std::optional<int>(5405);
    QTest::newRow("two parts") << "90:00" << std::optional<int>();
    QTest::newRow("not a number") << "1:2:x" << std::optional<int>();
    QTest::newRow("zero with blanks") << "  00:00:00 " << std::optional<int>(0);
}

void TestCatalogue::parseHms()
{
    QFETCH(QString, text);
    QFETCH(std::optional<int>, secs);
    // The :: reaches the free function, which this slot's own name hides.
    QCOMPARE(::parseHms(text), secs);
}

void TestCatalogue::channelQuality_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("rank");
    QTest::addColumn<QString>("label");
    // Rank is -1 for any RAW name, else the best height found or 0; the key is the lowercased name
    // without quality words or punctuation, and the label joins the height's name with RAW where
    // both occur.
    QTest::newRow("fhd raw") << "News 24 FHD RAW" << "news 24" << -1 << "FHD RAW";
    QTest::newRow("uhd") << "News 24 UHD" << "news 24" << 2160 << "4K";
    QTest::newRow("plain") << "News 24" << "news 24" << 0 << "Standard";
    QTest::newRow("raw only") << "News 24 RAW" << "news 24" << -1 << "RAW";
    QTest::newRow("1080i is no quality word") << "News 24 1080i" << "news 24 1080i" << 0 << "Standard";
    QTest::newRow("fullhd stays") << "News 24 FullHD" << "news 24 fullhd" << 0 << "Standard";
    // "H.265" and "HD+" leave the key along with the colon and plus, so "DE: News 24 H.265 HD+"
    // gives "de news 24" at 720.
    QTest::newRow("h.265 and hd+") << "DE: News 24 H.265 HD+" << "de news 24" << 720 << "HD";
    QTest::newRow("styled letters") << QString::fromUtf8("ᴅᴇ: ɴᴇᴡꜱ 24 ʜᴅ") << "de news 24" << 720 << "HD";
    QTest::newRow("only quality words") << "HD RAW" << "" << -1 << "HD RAW";
    // Ü is written as "ue" in the key.
    QTest::newRow("umlaut") << QString::fromUtf8("Nachrichten Ü sd") << "nachrichten ue" << 480 << "SD";
    // Words are runs of ASCII letters, digits and underscore; every other character, in any
    // script, ends one.
    QTest::newRow("cyrillic before digits") << QString::fromUtf8("ТНТ4 HD") << QString::fromUtf8("тнт4") << 720 << "HD";
    QTest::newRow("cjk") << QString::fromUtf8("日本 4k") << QString::fromUtf8("日本") << 2160 << "4K";
    QTest::newRow("cjk 1080p") << QString::fromUtf8("中央电视台 1080p") << QString::fromUtf8("中央电视台") << 1080 << "FHD";
    QTest::newRow("cyrillic words") << QString::fromUtf8("Первый Канал FHD") << QString::fromUtf8("первый канал") << 1080 << "FHD";
    QTest::newRow("greek") << QString::fromUtf8("ΕΡΤ1 HD") << QString::fromUtf8("ερτ1") << 720 << "HD";
    QTest::newRow("greek with diaeresis, sd") << QString::fromUtf8("ΣΚΑΪ sd") << QString::fromUtf8("σκαϊ") << 480 << "SD";
    QTest::newRow("arabic") << QString::fromUtf8("الجزيرة HD") << QString::fromUtf8("الجزيرة") << 720 << "HD";
    QTest::newRow("arabic raw 4k") << QString::fromUtf8("قناة 4K RAW") << QString::fromUtf8("قناة") << -1 << "4K RAW";
    QTest::newRow("small capitals fhd") << QString::fromUtf8("ꜱᴘᴏʀᴛ 1 ꜰʜᴅ") << "sport 1" << 1080 << "FHD";
    QTest::newRow("small capitals uhd raw") << QString::fromUtf8("ᴍᴏᴠɪᴇꜱ ᴜʜᴅ ʀᴀᴡ") << "movies" << -1 << "4K RAW";
    // é ends the word "hevc", which leaves the key but gives no height, so the key is "kanal é" at
    // rank 0.
    QTest::newRow("accent after a quality word") << QString::fromUtf8("Kanal hevcé") << QString::fromUtf8("kanal é") << 0 << "Standard";
    QTest::newRow("no-break space") << QString::fromUtf8("Arte\u00a0HD") << "arte" << 720 << "HD";
    QTest::newRow("emoji around") << QString::fromUtf8("😀 HD 😀") << "" << 720 << "HD";
    // Kanal_RAW is one word, so RAW is not found and the rank stays 0, yet the underscore becomes
    // a blank in the key.
    QTest::newRow("underscore joins") << "Kanal_RAW" << "kanal raw" << 0 << "Standard";
    QTest::newRow("2160px is no quality word") << "Kanal 2160px" << "kanal 2160px" << 0 << "Standard";
    QTest::newRow("h.265 only as its own word") << "x.h.2650 ch.265 HD" << "x h 2650 ch 265" << 720 << "HD";
    // SD gives 480 and 4K 2160; the higher wins, and hdr and 10bit also leave the key.
    QTest::newRow("best height wins") << "MTV SD 4K hdr 10bit" << "mtv" << 2160 << "4K";
    // The superscript letters stay unfolded in the key, so only RAW is found.
    QTest::newRow("modifier letters are not folded") << QString::fromUtf8("Das Erste ᴴᴰ RAW") << QString::fromUtf8("das erste ᴴᴰ") << -1 << "RAW";
    // 720P gives HD and the small-capital raw is folded, making "HD RAW" at rank -1; the ⧉ sign
    // drops out of the key.
    QTest::newRow("styled raw with a height") << QString::fromUtf8("Kanal ⧉ 720P ʀᴀᴡ") << "kanal" << -1 << "HD RAW";
}

// Checks that keyOf, the three fields applyTo fills, qualityLabel and isRaw agree for each name;
// isRaw holds exactly when the rank is negative.
void TestCatalogue::channelQuality()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(int, rank);
    QFETCH(QString, label);
    Channel c;
    c.name = name;
    QCOMPARE(QualityVariants::keyOf(c), key);
    QualityVariants::applyTo(c);
    QCOMPARE(c.variantKey, std::optional<QString>(key));
    QCOMPARE(c.variantRank, std::optional<int>(rank));
    QCOMPARE(c.variantLabel, std::optional<QString>(label));
    QCOMPARE(QualityVariants::qualityLabel(name), label);
    QCOMPARE(QualityVariants::isRaw(name), rank < 0);
}

void TestCatalogue::matchingForms()
{
    // Lowercasing keeps é, while ö becomes oe and ß becomes ss; the ! is dropped.
    QCOMPARE(normalizeForMatching(QString::fromUtf8("Café Größe 2!")), QString::fromUtf8("café groesse 2"));
    // Tab, newline and emoji collapse into one blank.
    QCOMPARE(normalizeForMatching(QString::fromUtf8("a\t\n😀b")), QStringLiteral("a b"));
    // Small capitals fold to ASCII letters; ü is left as it is.
    QCOMPARE(foldStyledLetters(QString::fromUtf8("ʀᴀᴡ über")), QString::fromUtf8("raw über"));
    // The category takes part in the height, not in the badge.
    QCOMPARE(QualityVariants::qualityHeight("News 24 HD", "4K Channels"), 2160);
    // Above, 720 from the name loses to 2160 from the category; here the name has no quality word
    // and the category alone gives 1080.
    QCOMPARE(QualityVariants::qualityHeight("News 24", "FHD channels"), 1080);
    QCOMPARE(QualityVariants::qualityLabel("News 24 HD"), QStringLiteral("HD"));
    Channel cached;
    cached.name = QStringLiteral("Other HD");
    cached.variantKey = QStringLiteral("kept");
    // A stored variantKey is returned as is, without reading the name.
    QCOMPARE(QualityVariants::keyOf(cached), QStringLiteral("kept"));
}

void TestCatalogue::stableItemId_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::newRow("abc") << "abc" << 440920331;
    QTest::newRow("a") << "a" << int(0xe40c292cu & 0x7fffffffu);
    // Outside the BMP: both surrogate code units are hashed.
    const QString emoji = QString::fromUtf8("😀");
    // The expected value hashes each UTF-16 unit in turn: XOR it in, multiply by 16777619 with
    // 32-bit wrap, keep the low 31 bits, which keeps the result a non-negative int.
    quint32 h = 0x811C9DC5u;
    for (QChar c : emoji)
        h = ((h ^ c.unicode()) * 16777619u) & 0x7FFFFFFFu;
    QTest::newRow("surrogates") << emoji << int(h);
}

void TestCatalogue::stableItemId()
{
    QFETCH(QString, text);
    QFETCH(int, id);
    QCOMPARE(::stableItemId(text), id);
    const QString url = QStringLiteral("http://x/1.ts");
    // The kind prefix and the letter case both change the id.
    QVERIFY(::stableItemId("m3u-live:" + url) != ::stableItemId("m3u-vod:" + url));
    QVERIFY(::stableItemId("m3u-live:" + url) != ::stableItemId("m3u-live:" + url.toUpper()));
    QVERIFY(::stableItemId(url) > 0);
}

void TestCatalogue::splitTitleYear_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<std::optional<int>>("year");
    // A year in parentheses at the very end is split off, with or without a blank before it and
    // after trimming; 1880 and 2100 are refused and stay in the title.
    QTest::newRow("with blank") << "Heat (1995)" << "Heat" << std::optional<int>(1995);
    QTest::newRow("no blank, trailing blank") << "Heat(1995) " << "Heat" << std::optional<int>(1995);
    QTest::newRow("too early") << "Heat (1880)" << "Heat (1880)" << std::optional<int>();
    QTest::newRow("too late") << "Heat (2100)" << "Heat (2100)" << std::optional<int>();
    QTest::newRow("not at the end") << "Heat (1995) Remastered" << "Heat (1995) Remastered" << std::optional<int>();
}

void TestCatalogue::splitTitleYear()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(std::optional<int>, year);
    const auto [t, y] = ::splitTitleYear(text);
    QCOMPARE(t, title);
    QCOMPARE(y, year);
}

void TestCatalogue::orderByProviderNumber()
{
    auto ch = [](const char *name, const char *cat) {
        Channel c;
        c.name = QLatin1String(name);
        if (cat)
            c.categoryId = QLatin1String(cat);
        return c;
    };
    const QList<Channel> list{ch("a", "A"), ch("b", "B"), ch("c", "A"), ch("d", "B")};
    auto names = [](const QList<Channel> &l) {
        QStringList n;
        for (const Channel &c : l)
            n << c.name;
        return n.join(QString());
    };
    // Numbers reorder channels only within their category, and each category keeps its places in
    // the list: A holds places 0 and 2 and gets c(1), a(3); B holds 1 and 3 and gets b(1), d(2);
    // together c b a d.
    QCOMPARE(names(orderChannelsByNumber(list, {3, 1, 1, 2})), QStringLiteral("cbad"));
    // Without numbers the list keeps its order.
    QCOMPARE(names(orderChannelsByNumber(list, {std::nullopt, std::nullopt, std::nullopt, std::nullopt})),
             QStringLiteral("abcd"));
    // Unnumbered channels follow the numbered ones; ties keep their order.
    const QList<Channel> one{ch("w", nullptr), ch("x", nullptr), ch("y", nullptr), ch("z", nullptr)};
    // z(1) leads, x and y tie at 5 and keep list order, and unnumbered w comes last.
    QCOMPARE(names(orderChannelsByNumber(one, {std::nullopt, 5, 5, 1})), QStringLiteral("zxyw"));
}

void TestCatalogue::movieRowRoundTrip()
{
    SourceConnection c;
    c.server = QStringLiteral("http://tv.example");
    c.user = QStringLiteral("u");
    c.password = QStringLiteral("p");
    Movie m;
    m.id = 42;
    m.name = QStringLiteral("Heat");
    m.url = QStringLiteral("http://old/movie/x/y/42.mkv");
    m.year = 1995;
    m.plot = QStringLiteral("Plot");
    m.added = QDateTime::fromMSecsSinceEpoch(1700000000000LL);
    m.rating = 7.5;
    m.durationSecs = 6000;
    m.adult = true;
    // A row has 14 entries: entry 2 is the extension taken from the url, entry 4 is null for this
    // movie, and adult is stored as 1.
    const QJsonArray row = m.toRow();
    QCOMPARE(row.size(), 14);
    QCOMPARE(row.at(2).toString(), QStringLiteral("mkv"));
    QVERIFY(row.at(4).isNull());
    QCOMPARE(row.at(13).toInt(), 1);
    const std::optional<Movie> back = Movie::fromRow(row, c);
    QVERIFY(back);
    // The stored url is not kept: it is rebuilt from the connection as
    // server/movie/user/password/id.extension, so the host "old" is gone.
    QCOMPARE(back->url, QStringLiteral("http://tv.example/movie/u/p/42.mkv"));
    QCOMPARE(back->name, m.name);
    QCOMPARE(back->year, m.year);
    // tmdbId and releaseDate were never set and come back as nullopt.
    QCOMPARE(back->tmdbId, std::nullopt);
    QCOMPARE(back->added, m.added);
    QCOMPARE(back->releaseDate, std::nullopt);
    QCOMPARE(back->rating, m.rating);
    QCOMPARE(back->durationSecs, m.durationSecs);
    QVERIFY(back->adult);
}

void TestCatalogue::movieRowTypeErrors()
{
    const SourceConnection c;
    // A valid row with only id, name and extension filled and adult 0.
    QJsonArray good{1, "n", "mp4", QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                    QJsonValue(), "not a time", QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), 0};
    std::optional<Movie> m = Movie::fromRow(good, c);
    QVERIFY(m);
    QCOMPARE(m->added, std::nullopt); // times are read only from integers
    QVERIFY(!m->adult);
    // Whole numbers beyond an int (a damaged or hostile file) are refused, not cast.
    const QList<QPair<int, QJsonValue>> wrong{{0, "1"}, {0, 4294967297.0}, {1, 5}, {2, 5}, {3, "1995"},
                                              {3, 1e15}, {5, 5}, {10, "7"}, {12, "x"}};
    for (const auto &[i, value] : wrong) {
        QJsonArray bad = good;
        bad[i] = value;
        QString error;
        // The index in the failure message tells which pair was accepted.
        QVERIFY2(!Movie::fromRow(bad, c, &error), qPrintable(QString::number(i)));
        QVERIFY(!error.isEmpty());
    }
    // A row that is too short is refused.
    QVERIFY(!Movie::fromRow(QJsonArray{1, "n"}, c));
}

void TestCatalogue::seriesRowTypeErrors()
{
    // Ten entries; entry 7 holds text where a time is expected, and entry 9 is an empty string.
    QJsonArray good{3, "n", QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                    "not a time", QJsonValue(), ""};
    std::optional<Series> s = Series::fromRow(good);
    QVERIFY(s);
    QCOMPARE(s->storedDate, std::nullopt); // times are read only from integers
    QCOMPARE(s->lastModified, QString());
    // Entry 9 must be a string, so null there is refused, as is the number 1 at entry 8; ids must
    // be whole numbers within int range on either sign.
    const QList<QPair<int, QJsonValue>> wrong{{0, "3"},   {0, -4294967297.0}, {1, 5}, {2, "2020"}, {2, 1e15},
                                              {3, 5},     {6, "7"},           {8, 1}, {9, QJsonValue()}};
    for (const auto &[i, value] : wrong) {
        QJsonArray bad = good;
        bad[i] = value;
        QString error;
        QVERIFY2(!Series::fromRow(bad, &error), qPrintable(QString::number(i)));
        QVERIFY(!error.isEmpty());
    }
    QVERIFY(!Series::fromRow(QJsonArray{3, "n"}));
}

void TestCatalogue::movieCopyWith()
{
    Movie m;
    m.id = 1;
    m.name = QStringLiteral("A");
    m.plot = QStringLiteral("P");
    // With no Changes the copy matches field for field.
    const Movie same = m.copyWith();
    QCOMPARE(same.plot, m.plot);
    QCOMPARE(same.name, m.name);
    Movie::Changes ch;
    ch.genre = QStringLiteral("Drama");
    // Only the fields set in Changes replace values; plot carries over.
    const Movie g = m.copyWith(ch);
    QCOMPARE(g.genre, std::optional<QString>("Drama"));
    QCOMPARE(g.plot, std::optional<QString>("P"));
}

void TestCatalogue::credentialsStayInTheirSegments_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("segment");
    // Each credential is percent-encoded as one path segment: /, ?, = and # are escaped, a segment
    // of just .. becomes %2E%2E, and dots inside text stay.
    QTest::newRow("plain") << "abc123" << "abc123";
    QTest::newRow("slash") << "a/b" << "a%2Fb";
    QTest::newRow("query") << "a?x=1" << "a%3Fx%3D1";
    QTest::newRow("fragment") << "a#b" << "a%23b";
    QTest::newRow("parent") << ".." << "%2E%2E";
    QTest::newRow("dots inside") << "a..b" << "a..b";
}

void TestCatalogue::credentialsStayInTheirSegments()
{
    QFETCH(QString, password);
    QFETCH(QString, segment);
    SourceConnection c;
    c.server = QStringLiteral("http://tv.example:8080");
    c.user = QStringLiteral("user one");
    c.password = password;
    const QString live = xtreamLiveUrl(c, 7);
    // The blank in the user name becomes %20.
    QCOMPARE(live, "http://tv.example:8080/live/user%20one/" + segment + "/7.ts");
    // The request goes to the intended resource: path with five segments, no query, no fragment.
    const QUrl url(live);
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());
    // Splitting "/live/user%20one/<password>/7.ts" on '/' gives an empty first part and four
    // segments, five in all, with the password at index 3.
    QCOMPARE(url.path(QUrl::FullyEncoded).split(QLatin1Char('/')).size(), 5);
    // Decoding that segment gives back the exact password.
    QCOMPARE(QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).split(QLatin1Char('/')).at(3).toLatin1()), password);
    // Episode addresses encode the same way and take the given extension.
    QCOMPARE(xtreamEpisodeUrl(c, 9, "mp4"), "http://tv.example:8080/series/user%20one/" + segment + "/9.mp4");
}

void TestCatalogue::timeshiftAddress()
{
    SourceConnection c;
    c.server = QStringLiteral("http://tv.example");
    c.user = QStringLiteral("u");
    c.password = QStringLiteral("p/q");
    const QDateTime start(QDate(2026, 3, 5), QTime(7, 4));
    // The start is written as yyyy-MM-dd:HH-mm and the password's slash is escaped; a duration of
    // 0 appears as 1, while 90 below is kept.
    QCOMPARE(timeshiftUrl(c, 0, start, 12), QStringLiteral("http://tv.example/timeshift/u/p%2Fq/1/2026-03-05:07-04/12.ts"));
    QCOMPARE(timeshiftUrl(c, 90, start, 12), QStringLiteral("http://tv.example/timeshift/u/p%2Fq/90/2026-03-05:07-04/12.ts"));
}

void TestCatalogue::connectionFromSettings()
{
    TestClock clock;
    HostFailover failover(&clock);
    LineSettings v;
    v.host = QStringLiteral("http://a");
    // The blank host entry is dropped from c.hosts.
    v.hosts = {"http://a", " ", "http://b"};
    v.user = QStringLiteral("u");
    v.password = QStringLiteral("p");
    v.kind = SourceKind::xtream;
    SourceConnection c = SourceConnection::fromSettings(v, failover);
    QCOMPARE(c.server, QStringLiteral("http://a")); // failover not configured: the stored host
    QCOMPARE(c.hosts, (QStringList{"http://a", "http://b"}));
    // Once failover is configured with both hosts and AdressModus::aus, the server becomes the
    // second host.
    failover.configure({"http://a", "http://b"}, {AdressModus::aus});
    c = SourceConnection::fromSettings(v, failover);
    QCOMPARE(c.server, QStringLiteral("http://b"));
    QCOMPARE(c.user, QStringLiteral("u"));
    QCOMPARE(c.password, QStringLiteral("p"));
}

void TestCatalogue::playAddresses()
{
    const QString cmd = QStringLiteral("ffrt http://portal/ch/1?x=ü");
    const QString address = encodePlayAddress(QStringLiteral("stalker://"), cmd);
    QVERIFY(isStalkerUrl(address));
    QVERIFY(!isArdUrl(address));
    QVERIFY(!address.mid(10).contains(QLatin1Char('/')));
    // Decoding with the same prefix returns the command, ü included; another prefix or an
    // undecodable payload gives nullopt.
    QCOMPARE(decodePlayAddress(QStringLiteral("stalker://"), address), std::optional<QString>(cmd));
    QCOMPARE(decodePlayAddress(QStringLiteral("ard://"), address), std::nullopt);
    QCOMPARE(decodePlayAddress(QStringLiteral("ard://"), QStringLiteral("ard://!!")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
