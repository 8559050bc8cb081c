/*
 * Tests Branding, which reads a JSON asset in the background and then answers what the app shows:
 * title line, font, logo and intro. Each case writes branding.json into a temporary folder, builds
 * Branding on that path, calls load and waits on the returned QFuture before reading values() or
 * the derived answers. The default constructor reads the asset built into the binary instead.
 * Table cases render one chosen field as text, so one slot covers many reading rules.
 */
#include "core/branding.h"
#include "support/tempdatadir.h"

#include <QtTest>

class TestBranding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutAssetEverythingIsDefault();
    void shippedAssetIsThePlainProduct();
    void readingRules_data();
    void readingRules();
    void introDecisions_data();
    void introDecisions();
};

// A missing file leaves every value at its default: not rebranded, the stock title line, the drawn
// logo and no font family.
void TestBranding::withoutAssetEverythingIsDefault()
{
    TempDataDir dir;
    Branding b(dir.file("missing.json"));
    QFuture<void> f = b.load();
    // load runs asynchronously; values are read only once the future has finished.
    QTRY_VERIFY(f.isFinished());
    QCOMPARE(b.values(), BrandingValues{});
    QVERIFY(!b.isRebranded());
    QCOMPARE(b.titleLine(), QStringLiteral("Telvar · Your TV, your way"));
    QVERIFY(b.usesDrawnLogo());
    QCOMPARE(b.fontFamily(), QString());
}

// The built-in asset must count as the plain product: preview on, logo position oben, and files at
// both fixed asset paths.
void TestBranding::shippedAssetIsThePlainProduct()
{
    Branding b; // the asset inside the binary
    QFuture<void> f = b.load();
    QTRY_VERIFY(f.isFinished());
    QVERIFY(!b.isRebranded());
    QVERIFY(b.values().preview);
    QCOMPARE(b.values().logoPos, QStringLiteral("oben"));
    QVERIFY(QFile::exists(QString::fromLatin1(Branding::kLogoPath)));
    QVERIFY(QFile::exists(QString::fromLatin1(Branding::kBackgroundPath)));
}

void TestBranding::readingRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // A name of only spaces counts as none; a name is trimmed and joined to the tagline with a
    // middle dot, or stands alone when the tagline is blank.
    QTest::newRow("blank name keeps Telvar") << QByteArray(R"({"appName":"   "})") << "title" << "Telvar · Your TV, your way";
    QTest::newRow("trimmed name rebrands") << QByteArray(R"({"appName":"  MeinTV ","tagline":"Fernsehen"})") << "title" << "MeinTV · Fernsehen";
    QTest::newRow("blank tagline gives name alone") << QByteArray(R"({"appName":"MeinTV","tagline":"  "})") << "title" << "MeinTV";
    // Without a name of its own the stock title stays, whatever the tagline says.
    QTest::newRow("plain product hides asset tagline") << QByteArray(R"({"tagline":"Anders"})") << "title" << "Telvar · Your TV, your way";
    // A single hiddenDomain is trimmed and becomes the list when the list is empty; the list keeps
    // at most ten entries.
    QTest::newRow("one hidden domain becomes list") << QByteArray(R"({"hiddenDomain":" tv.example ","hiddenDomains":[]})")
                                                    << "hiddenDomains" << "tv.example";
    QTest::newRow("eleven domains keep ten")
        << QByteArray(R"({"hiddenDomains":["a","b","c","d","e","f","g","h","i","j","k"]})") << "hiddenDomains" << "a,b,c,d,e,f,g,h,i,j";
    // hiddenDomain is then taken from the first non-blank list entry, over its own value.
    QTest::newRow("list sets the domain") << QByteArray(R"({"hiddenDomain":"x","hiddenDomains":[" ","y",""]})") << "hiddenDomain" << "y";
    // domainShow gets one entry per domain: a blank one and a missing third both become aus.
    QTest::newRow("display entries") << QByteArray(R"({"hiddenDomains":["a","b","c"],"domainShow":["name:Eins"," "]})")
                                     << "domainShow" << "name:Eins,aus,aus";
    // Presets without hosts are dropped, at most three are kept, and one without show gets aus;
    // with no presets given, one is built from all hidden domains and their display entries.
    QTest::newRow("presets skip hostless, keep three")
        << QByteArray(R"({"zugaenge":[{"hosts":["h1"]},{"hosts":[]},{"hosts":["h3"],"show":["adresse"]},{"hosts":["h4"]},{"hosts":["h5"]}]})")
        << "zugaenge" << "h1:aus|h3:adresse|h4:aus";
    QTest::newRow("presets from hidden domains") << QByteArray(R"({"hiddenDomains":["a","b"],"domainShow":["name:A"]})")
                                                 << "zugaenge" << "a,b:name:A,aus";
    // lockDomain holds only when there is a domain to lock.
    QTest::newRow("lock needs a domain") << QByteArray(R"({"lockDomain":true})") << "lockDomain" << "false";
    QTest::newRow("lock with domain") << QByteArray(R"({"lockDomain":true,"hiddenDomain":"d"})") << "lockDomain" << "true";
    // logoPos must match exactly; Oben is rejected and leaves it empty.
    QTest::newRow("logo position is exact") << QByteArray(R"({"logoPos":"Oben"})") << "logoPos" << "";
    // Preview is turned off only by the text aus, not by false.
    QTest::newRow("preview off only by text") << QByteArray(R"({"vorschau":false})") << "vorschau" << "true";
    QTest::newRow("preview off") << QByteArray(R"({"vorschau":"aus"})") << "vorschau" << "false";
    // A numeric resellerId is truncated; given as text it ends reading, so hasLogo stays false.
    QTest::newRow("reseller truncated") << QByteArray(R"({"resellerId":12.9})") << "resellerId" << "12";
    QTest::newRow("reseller as text ends reading")
        << QByteArray(R"({"resellerId":"12","hasLogo":true,"accent":"ember"})") << "hasLogo" << "false";
    // A value of the wrong kind stops reading there: appName keeps Eins, while introTon stays
    // false.
    QTest::newRow("wrong kind keeps earlier keys")
        << QByteArray(R"({"appName":"Eins","intro":5,"introTon":true})") << "title" << "Eins · Your TV, your way";
    QTest::newRow("wrong kind stops later keys") << QByteArray(R"({"intro":5,"introTon":true})") << "introTon" << "false";
    // Font names are trimmed and mapped to a family name; an unknown name gives none.
    QTest::newRow("font") << QByteArray(R"({"font":" schmal "})") << "fontFamily" << "Arial Narrow";
    QTest::newRow("unknown font") << QByteArray(R"({"font":"comic"})") << "fontFamily" << "";
    // A top-level array gives the defaults.
    QTest::newRow("not an object") << QByteArray(R"([1,2])") << "title" << "Telvar · Your TV, your way";
}

// Loads the row's JSON and renders the named field; booleans print as true or false, presets as
// hosts:show joined by |, and an unknown field name leaves actual empty.
void TestBranding::readingRules()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    TempDataDir dir;
    dir.write("branding.json", json);
    Branding b(dir.file("branding.json"));
    QFuture<void> f = b.load();
    QTRY_VERIFY(f.isFinished());
    const BrandingValues &v = b.values();
    QString actual;
    auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    if (field == "title")
        actual = b.titleLine();
    else if (field == "hiddenDomains")
        actual = v.hiddenDomains.join(',');
    else if (field == "hiddenDomain")
        actual = v.hiddenDomain;
    else if (field == "domainShow")
        actual = v.domainShow.join(',');
    else if (field == "zugaenge") {
        QStringList parts;
        for (const AccessPreset &p : v.accessPresets)
            parts << p.hosts.join(',') + ':' + p.show.join(',');
        actual = parts.join('|');
    } else if (field == "lockDomain")
        actual = flag(v.lockDomain);
    else if (field == "logoPos")
        actual = v.logoPos;
    else if (field == "vorschau")
        actual = flag(v.preview);
    else if (field == "resellerId")
        actual = QString::number(v.resellerId);
    else if (field == "hasLogo")
        actual = flag(v.hasLogo);
    else if (field == "introTon")
        actual = flag(v.introSound);
    else if (field == "fontFamily")
        actual = b.fontFamily();
    QCOMPARE(actual, expected);
}

// With hasLogo and a background, zoom gives 0110; a new appName with video gives only the video
// intro; zoom without background gives none.
void TestBranding::introDecisions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // drawn, backgroundOnly, zoom, video
    // Not rebranded and no logo: only the drawn logo, and zoom here gives no zoom intro.
    QTest::newRow("plain") << QByteArray(R"({"hasBackground":true,"intro":"zoom"})") << "1000";
    QTest::newRow("logo with zoom") << QByteArray(R"({"hasLogo":true,"hasBackground":true,"intro":"zoom"})") << "0110";
    QTest::newRow("rebranded video") << QByteArray(R"({"appName":"X","intro":"video"})") << "0001";
    QTest::newRow("zoom needs background") << QByteArray(R"({"hasLogo":true,"intro":"zoom"})") << "0000";
}

void TestBranding::introDecisions()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    TempDataDir dir;
    dir.write("branding.json", json);
    Branding b(dir.file("branding.json"));
    QFuture<void> f = b.load();
    QTRY_VERIFY(f.isFinished());
    // Each bool becomes 0 or 1 through QString::number.
    const QString actual = QString::number(b.usesDrawnLogo()) + QString::number(b.showsBackgroundOnly())
        + QString::number(b.zoomIntro()) + QString::number(b.videoIntro());
    QCOMPARE(actual, expected);
}

QTEST_GUILESS_MAIN(TestBranding)
#include "tst_branding.moc"
