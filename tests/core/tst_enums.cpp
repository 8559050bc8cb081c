/*
 * Checks the enum helpers. Each value of each listed enum turns into a name and back, and enumText
 * gives Type.name. Some values carry stored German names that replace the C++ ones. The *FromName
 * readers fall back to a default on an unknown name, and enumFromPosition maps an index with a
 * fallback. checkRoundTrip walks a type's QMetaEnum keys, so the other slots only check the
 * exceptions.
 */
#include "core/enums.h"

#include <QtTest>

class TestEnums : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyValueRoundTrips();
    void storedNames_data();
    void storedNames();
    void fallbacks();
    void positions();
};

// For each key of E's QMetaEnum: the name is not empty, reads back to the same value, and enumText
// is the stored type name, or the meta enum name when StoredNames<E>::type is null, then a dot and
// the name; HostDisplayKind::off gives AnzeigeArt.aus. A failed check returns from this helper
// only, but the test is already marked failed.
template <typename E>
static void checkRoundTrip()
{
    // E must be registered with the meta-object system, or fromType does not compile.
    const QMetaEnum me = QMetaEnum::fromType<E>();
    for (int i = 0; i < me.keyCount(); ++i) {
        const E v = static_cast<E>(me.value(i));
        const QString name = enumName(v);
        QVERIFY2(!name.isEmpty(), me.name());
        QCOMPARE(enumFromName<E>(name), std::optional<E>(v));
        const char *storedType = enum_detail::StoredNames<E>::type;
        QCOMPARE(enumText(v), QString::fromLatin1(storedType ? storedType : me.name()) + "." + name);
    }
}

// Only enums listed here get the round-trip check.
void TestEnums::everyValueRoundTrips()
{
    checkRoundTrip<AppAccent>();
    checkRoundTrip<CategoryLanding>();
    checkRoundTrip<PlayerAction>();
    checkRoundTrip<Optik>();
    checkRoundTrip<PerformanceSeal>();
    checkRoundTrip<WatchdogFinding>();
    checkRoundTrip<ProbeStatus>();
    checkRoundTrip<PrivateKind>();
    checkRoundTrip<SourceType>();
    checkRoundTrip<BrakeLane>();
    checkRoundTrip<EinstellungenZugang>();
    checkRoundTrip<RecordingType>();
    checkRoundTrip<RecordingState>();
    checkRoundTrip<SearchArea>();
    checkRoundTrip<Sport>();
    checkRoundTrip<ChannelEvidence>();
    checkRoundTrip<SportTickerMode>();
    checkRoundTrip<StorageRootKind>();
    checkRoundTrip<SupportChannelState>();
    checkRoundTrip<UploadDecision>();
    checkRoundTrip<VpnMode>();
    checkRoundTrip<WeatherPlaceResult>();
    checkRoundTrip<HostDisplayKind>();
    checkRoundTrip<AdressModus>();
    checkRoundTrip<SourceKind>();
    checkRoundTrip<ZugangBefund>();
    checkRoundTrip<Ziel>();
    checkRoundTrip<MovedRowFocus>();
    checkRoundTrip<FavouriteKind>();
    checkRoundTrip<MultiviewButton>();
    checkRoundTrip<SeriesSort>();
    checkRoundTrip<VodSort>();
    checkRoundTrip<StartChoice>();
}

void TestEnums::storedNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Values named after C++ keywords carry a trailing underscore that the stored name drops.
    QTest::newRow("keyword value private") << enumText(SearchArea::private_) << "SearchArea.private";
    QTest::newRow("keyword value auto") << enumText(AdressModus::auto_) << "AdressModus.auto";
    QTest::newRow("plain") << enumText(SourceKind::m3u) << "SourceKind.m3u";
    // enumName gives the stored name, not the C++ identifier: veryGood is sehrGut.
    QTest::newRow("mixed case") << enumName(PerformanceSeal::veryGood) << "sehrGut";
    // The German names the files and log lines carry, for values that read as English.
    QTest::newRow("stored German value") << enumName(FavouriteKind::adult) << "ab18";
    QTest::newRow("stored German text") << enumText(HostDisplayKind::off) << "AnzeigeArt.aus";
    QTest::newRow("stored last value") << enumText(Sport::iceHockey) << "Sportart.eishockey";
    QTest::newRow("same name both ways") << enumName(HostDisplayKind::name) << "name";
}

void TestEnums::storedNames()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// The named readers match exactly and case-sensitively and otherwise return their fixed default:
// aurum for accents, klassisch for Optik, xtream for source kinds, video for private kinds, local
// for source types. Qualified or |-joined names are not split.
void TestEnums::fallbacks()
{
    QCOMPARE(accentFromName("cobalt"), AppAccent::cobalt);
    QCOMPARE(accentFromName("Cobalt"), AppAccent::aurum);
    QCOMPARE(accentFromName(""), AppAccent::aurum);
    QCOMPARE(optikFromName("kacheln"), Optik::kacheln);
    QCOMPARE(optikFromName("kino"), Optik::kino);
    QCOMPARE(optikFromName("Kino"), Optik::klassisch);
    QCOMPARE(optikFromName("klassisch"), Optik::klassisch);
    QCOMPARE(sourceKindFromName("stalker"), SourceKind::stalker);
    QCOMPARE(sourceKindFromName("M3U"), SourceKind::xtream);
    QCOMPARE(sourceKindFromName("TelvarEnums::m3u"), SourceKind::xtream);
    QCOMPARE(sourceKindFromName("m3u|ard"), SourceKind::xtream);
    QCOMPARE(privateKindFromName("image"), PrivateKind::image);
    QCOMPARE(privateKindFromName("bild"), PrivateKind::video);
    QCOMPARE(sourceTypeFromName("smb"), SourceType::smb);
    QCOMPARE(sourceTypeFromName(""), SourceType::local);
    // enumFromName<E> gives nullopt instead; it reads a keyword value by its name without
    // underscore and a stored value only by its stored name.
    QCOMPARE(enumFromName<SearchArea>("private"), std::optional(SearchArea::private_));
    QCOMPARE(enumFromName<SearchArea>("private_"), std::nullopt);
    QCOMPARE(enumFromName<AdressModus>("auto"), std::optional(AdressModus::auto_));
    // A value with a stored German name is read by that name only.
    QCOMPARE(enumFromName<FavouriteKind>("ab18"), std::optional(FavouriteKind::adult));
    QCOMPARE(enumFromName<FavouriteKind>("adult"), std::nullopt);
    QCOMPARE(enumFromName<StartChoice>("Weiter"), std::nullopt);
    // With a default as second argument it returns the match, here resume, and the default only
    // when nothing matches.
    QCOMPARE(enumFromName(QStringLiteral("weiter"), StartChoice::poster), StartChoice::resume);
}

// An index in range gives the value at that position; -1, and 3 for VodSort, give the fallback.
void TestEnums::positions()
{
    QCOMPARE(enumFromPosition(0, VodSort::addedDesc), VodSort::alphabetical);
    QCOMPARE(enumFromPosition(2, VodSort::alphabetical), VodSort::releaseDesc);
    QCOMPARE(enumFromPosition(3, VodSort::alphabetical), VodSort::alphabetical);
    QCOMPARE(enumFromPosition(-1, SeriesSort::yearDesc), SeriesSort::yearDesc);
    QCOMPARE(enumFromPosition(1, SeriesSort::alphabetical), SeriesSort::yearDesc);
}

QTEST_GUILESS_MAIN(TestEnums)
#include "tst_enums.moc"
