// Line map rules: address displays, modes, list texts, ids, the fingerprint and the
// questions about the active line.
#include "core/settingsstore.h"
#include "sources/lines/linerecord.h"
#include "sources/lines/linetext.h"

#include <QtTest>

namespace {
// Keys are read as Latin-1 and values decoded from UTF-8, so the test tables can use plain string
// literals with non-ASCII values.
LineMap lineOf(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    LineMap m;
    for (const auto &[k, v] : entries)
        m.set(QLatin1String(k), QString::fromUtf8(v));
    return m;
}
} // namespace

class TestLineRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostDisplayParse_data();
    void hostDisplayParse();
    void modesAndKinds();
    void normaliseServerUrl_data();
    void normaliseServerUrl();
    void defaultListName_data();
    void defaultListName();
    void listTexts();
    void uniqueIdsInOnePass();
    void fingerprint_data();
    void fingerprint();
    void portalMac_data();
    void portalMac();
    void activeLineQuestions();
};

// Only the lower-case prefixes "aus" and "name:" are recognised. Every other text, including the
// empty one and "Name:", canonicalises to "adresse".
void TestLineRecord::hostDisplayParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("aus with blanks") << "  aus " << "aus";
    QTest::newRow("label") << "name: Server Nord " << "name:Server Nord";
    // A label that is blank after trimming (tabs and line breaks included) falls back to "aus"
    // rather than an empty name.
    QTest::newRow("blank label is aus") << "name: \t\r\n " << "aus";
    QTest::newRow("breaks inside the label") << "name:a\r\n\tb" << "name:a b";
    QTest::newRow("capital prefix is an address") << "Name:x" << "adresse";
    QTest::newRow("anything else") << "http://x" << "adresse";
    QTest::newRow("empty") << "" << "adresse";
    // Worked example: the label is 39 'a', a space and 10 'b', 50 characters. Cutting to 40 keeps
    // the 39 'a' plus the space, and the final trim drops the space.
    QTest::newRow("50 characters cut to 40 and trimmed")
        << "name:" + QString(39, QLatin1Char('a')) + " " + QString(10, QLatin1Char('b')) << "name:" + QString(39, QLatin1Char('a'));
}

void TestLineRecord::hostDisplayParse()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QCOMPARE(HostDisplay::parse(text).text(), canonical);
    // The second entry checks that normaliseHostDisplays maps each element in place and keeps list
    // order and length.
    QCOMPARE(normaliseHostDisplays({text, QStringLiteral("aus")}), (QStringList{canonical, QStringLiteral("aus")}));
}

void TestLineRecord::modesAndKinds()
{
    // Mode parsing is case-sensitive: "AN" and the empty text both fall back to auto_, whose text
    // form is "auto".
    QCOMPARE(hostModeFromText(QStringLiteral("an")), AdressModus::an);
    QCOMPARE(hostModeFromText(QStringLiteral("aus")), AdressModus::aus);
    QCOMPARE(hostModeFromText(QStringLiteral("AN")), AdressModus::auto_);
    QCOMPARE(hostModeFromText(QString()), AdressModus::auto_);
    QCOMPARE(hostModeText(AdressModus::auto_), QStringLiteral("auto"));
    // "M3U" and "iptv" are both taken as the xtream kind.
    QCOMPARE(sourceKindFromName(QStringLiteral("M3U")), SourceKind::xtream);
    QCOMPARE(sourceKindFromName(QStringLiteral("iptv")), SourceKind::xtream);
    QCOMPARE(sourceKindFromName(QStringLiteral("stalker")), SourceKind::stalker);
}

void TestLineRecord::normaliseServerUrl_data()
{
    QTest::addColumn<QString>("input");
    // An empty expectation means the input is rejected.
    QTest::addColumn<QString>("normalised"); // empty: does not normalise
    QTest::newRow("no scheme") << " tv.example.com:8080 " << "http://tv.example.com:8080";
    QTest::newRow("trailing slashes") << "https://Tv.Example.com//" << "https://Tv.Example.com";
    QTest::newRow("ftp") << "ftp://tv.example.com" << "";
    QTest::newRow("scheme only") << "http://" << "";
    QTest::newRow("blank") << "   " << "";
}

void TestLineRecord::normaliseServerUrl()
{
    QFETCH(QString, input);
    QFETCH(QString, normalised);
    QCOMPARE(::normaliseServerUrl(input), normalised);
    // On rejection the OrKeep variant returns the input as given, untrimmed, so blank input stays
    // "   ".
    QCOMPARE(normaliseServerUrlOrKeep(input), normalised.isEmpty() ? input : normalised);
}

void TestLineRecord::defaultListName_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("name");
    // With an http address the list is named after the host, with port and path dropped, whatever
    // the line count.
    QTest::newRow("host without port") << "http://tv.example.com:8080/get.php" << 4 << "tv.example.com";
    // Without a usable scheme the name counts lines: 0 existing lines gives "Meine Liste", n lines
    // gives "Liste n+1" (2 gives "Liste 3").
    QTest::newRow("first line") << "tv.example.com" << 0 << "Meine Liste";
    QTest::newRow("third line") << "tv.example.com" << 2 << "Liste 3";
    QTest::newRow("upper-case scheme") << "HTTP://tv.example.com" << 1 << "Liste 2";
}

void TestLineRecord::defaultListName()
{
    QFETCH(QString, address);
    QFETCH(int, lines);
    QFETCH(QString, name);
    QCOMPARE(::defaultListName(address, lines), name);
}

void TestLineRecord::listTexts()
{
    // splitLines trims each line and drops blank ones, and joinLines does the same before joining
    // with '\n'.
    QCOMPARE(splitLines(QStringLiteral(" a \n\n b\n ")), (QStringList{"a", "b"}));
    QCOMPARE(joinLines({" a ", "", "  ", "b"}), QStringLiteral("a\nb"));
    // pickByIndexes follows the order of the indexes and skips out-of-range ones such as 7.
    QCOMPARE(pickByIndexes({"a", "b", "c"}, {2, 0, 7}), (QStringList{"c", "a"}));
    // orEmpty yields a null QString only for whitespace-only input and returns non-blank input
    // untrimmed.
    QCOMPARE(orEmpty(QStringLiteral("  ")), QString());
    QCOMPARE(orEmpty(QStringLiteral(" x ")), QStringLiteral(" x "));
    // hexByte always gives two lower-case digits with a leading zero.
    QCOMPARE(hexByte(0x0a), QStringLiteral("0a"));
    QCOMPARE(hexByte(0xff), QStringLiteral("ff"));
}

void TestLineRecord::uniqueIdsInOnePass()
{
    const qint64 now = 1772366400000LL;
    QList<LineMap> lines{lineOf({{"id", ""}})};
    // The existing line already holds `now` in base 36, so the first new id must move past it.
    lines[0].set(QStringLiteral("id"), QString::number(now, 36));
    QSet<QString> reserved;
    // Both calls share `reserved`: a becomes now+1 because now is taken, and b becomes now+2
    // because a was reserved by the first call.
    const QString a = newUniqueLineId(now, lines, reserved);
    const QString b = newUniqueLineId(now, lines, reserved);
    QCOMPARE(a, QString::number(now + 1, 36));
    QCOMPARE(b, QString::number(now + 2, 36));
    QVERIFY(reserved.contains(a) && reserved.contains(b));
}

void TestLineRecord::fingerprint_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("counts");
    // Each of these keys, set to a new value, must change the fingerprint.
    for (const char *k : {"name", "kind", "url", "host", "user", "pass", "hosts", "hostmode", "hostshow", "hidden",
                          "dlmax", "fern", "fernhosts"})
        QTest::newRow(k) << QString::fromLatin1(k) << true;
    // "id" and "leiste" are left out of the fingerprint, so changing them keeps it equal.
    QTest::newRow("id") << "id" << false;
    QTest::newRow("leiste") << "leiste" << false;
}

void TestLineRecord::fingerprint()
{
    QFETCH(QString, key);
    QFETCH(bool, counts);
    const LineMap base = lineOf({{"id", "k1"}, {"name", "A"}, {"host", "http://h"}, {"user", "u"}, {"pass", "p"}});
    LineMap changed = base;
    changed.set(key, QStringLiteral("changed"));
    QCOMPARE(lineFingerprint(changed) != lineFingerprint(base), counts);
    // The fingerprint is always 64 characters long, independent of content.
    QCOMPARE(lineFingerprint(base).size(), 64);
    // A missing value counts as empty.
    LineMap withEmpty = base;
    // Setting "fern" to an empty string must fingerprint like a map where "fern" is absent.
    withEmpty.set(QStringLiteral("fern"), QString());
    QCOMPARE(lineFingerprint(withEmpty), lineFingerprint(base));
}

void TestLineRecord::portalMac_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("valid");
    // Six two-digit groups separated by colons or dashes are accepted in either case and with
    // surrounding blanks. A bare 12-digit run or any trailing text is rejected.
    QTest::newRow("colons") << "00:1A:79:12:34:56" << true;
    QTest::newRow("dashes, lower case") << " 00-1a-79-12-34-56 " << true;
    QTest::newRow("no separators") << "001A79123456" << false;
    QTest::newRow("cookie injection") << "00:1A:79:12:34:56; admin=1" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLineRecord::portalMac()
{
    QFETCH(QString, mac);
    QFETCH(bool, valid);
    QCOMPARE(isValidPortalMac(mac), valid);
}

void TestLineRecord::activeLineQuestions()
{
    LineSettings v;
    v.kind = SourceKind::xtream;
    v.host = QStringLiteral("http://main");
    v.user = QStringLiteral("u");
    // Host and user alone are not enough: access needs the password too.
    QVERIFY(!hasXtreamAccess(v));
    v.password = QStringLiteral("p");
    QVERIFY(hasXtreamAccess(v));

    // With no extra hosts the list falls back to the single host. Otherwise the hosts are trimmed
    // and blank entries dropped.
    QCOMPARE(hostList(v), QStringList{"http://main"});
    v.hosts = {" http://a ", "", "http://b"};
    QCOMPARE(hostList(v), (QStringList{"http://a", "http://b"}));

    // An index past the end of hostDisplays (empty here) reads as a plain address display.
    QCOMPARE(hostDisplayAt(v, 5).kind, HostDisplayKind::address);
    QVERIFY(!hidesLineAddresses(v));
    QCOMPARE(serverDisplayName(v), QStringLiteral("http://main"));

    // The active line is looked up in `all` by activeId. Its "hidden" value "1" seals it, which
    // hides addresses and empties the server name.
    v.all = {lineOf({{"id", "a1"}, {"hidden", "1"}})};
    v.activeId = QStringLiteral("a1");
    QVERIFY(isActiveLineSealed(v));
    QVERIFY(hidesLineAddresses(v));
    QCOMPARE(serverDisplayName(v), QString());
    // A name label as the first display still names a sealed line.
    v.hostDisplays = {"name:Nord"};
    QCOMPARE(serverDisplayName(v), QStringLiteral("Nord"));

    v.all = {lineOf({{"id", "a1"}})};
    QVERIFY(!isActiveLineSealed(v));
    // Unsealed, any "aus" among the displays hides addresses. The server name still follows the
    // first display, "adresse", and gives the host.
    v.hostDisplays = {"adresse", "aus"};
    QVERIFY(hidesLineAddresses(v));
    QCOMPARE(serverDisplayName(v), QStringLiteral("http://main"));
    v.hostDisplays = {"aus"};
    QCOMPARE(serverDisplayName(v), QString());

    // An activeId not found in `all` yields no active line, and therefore no seal.
    v.activeId = QStringLiteral("gone");
    QVERIFY(!activeLine(v));
    QVERIFY(!isActiveLineSealed(v));
}

QTEST_GUILESS_MAIN(TestLineRecord)
#include "tst_linerecord.moc"
