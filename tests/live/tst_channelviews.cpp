// The live views over a channel list: adult rules, kids and hidden filters, categories, new
// channels, search, favourites, the grouped view with its memo and order, and positions.
#include "live/channelviews.h"
#include "profiles/kidsfilter.h"
#include "sources/providers/qualityvariants.h"

#include "channelrows.h"

#include <QtTest>

namespace {

// kNow is a fixed clock reading in milliseconds; kDay is 24·60·60·1000 ms.
constexpr qint64 kNow = 1772366400000LL;
constexpr qint64 kDay = 86400000LL;

// News (n), sport (s, hidden), adult category (x, flagged by the provider), and one channel
// without a category.
ChannelViewInputs sampleInputs()
{
    ChannelViewInputs in;
    in.channels = {channel(1, QStringLiteral("Das Erste HD"), QStringLiteral("n")),
                   channel(2, QStringLiteral("Sport 1"), QStringLiteral("s")),
                   channel(3, QStringLiteral("Nachtkanal"), QStringLiteral("x")),
                   channel(4, QStringLiteral("Das Erste FHD"), QStringLiteral("n")),
                   channel(5, QStringLiteral("XXX Kino"), QStringLiteral("n")),
                   channel(6, QStringLiteral("Ohne Kategorie")),
                   channel(7, QStringLiteral("Das Erste SD"), QStringLiteral("s"))};
    in.adultCategoryIds = {QStringLiteral("x")};
    in.hiddenCategories = {QStringLiteral("s")};
    // Channel 3 lies in the adult category, so it counts as an adult favourite; 1 and 6 are the
    // normal ones, giving the counts 2 and 1 checked below.
    in.favourites = {1, 3, 6};
    // Channel 2 was first seen exactly 28 days ago and channel 4 one millisecond earlier than
    // that. Channel 6 has 0 and channel 5 was seen a day ago. The "new" rows expect {2, 5}, so the
    // 28th day still counts, 0 never does, and channels with no entry are not new.
    in.firstSeen = {{2, kNow - 28 * kDay}, {4, kNow - 28 * kDay - 1}, {6, 0}, {5, kNow - kDay}};
    in.nowMs = kNow;
    return in;
}

} // namespace

class TestChannelViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void adultNames_data();
    void adultNames();
    void adultCategoriesAndChannels();
    void flatViews_data();
    void flatViews();
    void kidsProfile();
    void groupedViews_data();
    void groupedViews();
    void groupsOrderedByProviderPosition();
    void memoKeepsTwoEntries();
    void positionShowsTheVariant();
    void favouriteCounts();
    void recentAndNow();
};

void TestChannelViews::adultNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("adult");
    QTest::newRow("18+") << "Kino 18 +" << true;
    QTest::newRow("18er") << "Die 18er Filme" << true;
    QTest::newRow("fsk 18") << "FSK18 Kanal" << true;
    QTest::newRow("xxx any case") << "Hot xXx" << true;
    QTest::newRow("adult") << "ADULT Zone" << true;
    QTest::newRow("adults") << "Adults only" << true;
    QTest::newRow("porno") << "Porno TV" << true;
    QTest::newRow("erwachsene") << "Für Erwachsene" << true;
    QTest::newRow("sex") << "Sex Kanal" << true;
    QTest::newRow("uncut") << "Uncut Movies" << true;
    // These three names contain "sex" inside a longer word, and "1800" contains 18 inside a
    // number, so neither may count as adult.
    QTest::newRow("bbc essex") << "BBC Essex" << false;
    QTest::newRow("sussex") << "Sussex Radio" << false;
    QTest::newRow("middlesex") << "Middlesex TV" << false;
    QTest::newRow("1800") << "Kanal 1800" << false;
    QTest::newRow("plain") << "Das Erste" << false;
}

void TestChannelViews::adultNames()
{
    QFETCH(QString, name);
    QFETCH(bool, adult);
    QCOMPARE(isAdultName(name), adult);
}

void TestChannelViews::adultCategoriesAndChannels()
{
    // A category is adult by its name, or by its last field even when the name is harmless.
    QVERIFY(isAdultCategory(Category{QStringLiteral("1"), QStringLiteral("EROTIK"), {}, false}));
    QVERIFY(isAdultCategory(Category{QStringLiteral("2"), QStringLiteral("Nacht"), {}, true}));
    QVERIFY(!isAdultCategory(Category{QStringLiteral("3"), QStringLiteral("Nachrichten"), {}, false}));
    const ChannelViewInputs in = sampleInputs();
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    // at(2) is channel 3 in category x and at(4) is channel 5, "XXX Kino", in category n.
    QVERIFY(views.isAdultChannel(in.channels.at(2))); // its category
    QVERIFY(views.isAdultChannel(in.channels.at(4))); // its name
    QVERIFY(!views.isAdultChannel(in.channels.at(0)));
}

void TestChannelViews::flatViews_data()
{
    QTest::addColumn<QString>("category"); // "-" for none
    QTest::addColumn<int>("favouriteKind");       // -1 none, 0 normal, 1 ab18
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("ids");
    // Channels 2 and 7 in the hidden category s drop out. Channel 6 without a category stays, and
    // adult channels 3 and 5 also stay in this view.
    QTest::newRow("all drops hidden, keeps uncategorised") << "-" << -1 << "" << QList<int>{1, 3, 4, 5, 6};
    QTest::newRow("hidden category shown when chosen") << "s" << -1 << "" << QList<int>{2, 7};
    QTest::newRow("category") << "n" << -1 << "" << QList<int>{1, 4, 5};
    QTest::newRow("new: 28 days still, older and baseline not") << "__neu__" << -1 << "" << QList<int>{2, 5};
    QTest::newRow("search any case") << "-" << -1 << "das erste" << QList<int>{1, 4};
    // The search runs inside the chosen category: of the s channels, only 7 ("Das Erste SD")
    // contains "erste".
    QTest::newRow("search in a category") << "s" << -1 << "ERSTE" << QList<int>{7};
    // The favourite view ignores the chosen category s. Adult favourite 3 goes to the adult kind
    // only.
    QTest::newRow("favourites over the whole list") << "s" << 0 << "" << QList<int>{1, 6};
    QTest::newRow("adult favourites") << "-" << 1 << "" << QList<int>{3};
}

// Maps "-" to leaving the category unset and a negative kind to no favourite filter, matching the
// data columns above.
ChannelViewState stateOf(const QString &category, int favouriteKind, const QString &search)
{
    ChannelViewState s;
    if (category != QLatin1String("-"))
        s.category = category;
    if (favouriteKind >= 0)
        s.favouriteKind = favouriteKind == 0 ? FavouriteKind::normal : FavouriteKind::adult;
    s.searchText = search;
    return s;
}

void TestChannelViews::flatViews()
{
    QFETCH(QString, category);
    QFETCH(int, favouriteKind);
    QFETCH(QString, search);
    QFETCH(QList<int>, ids);
    const ChannelViewInputs in = sampleInputs();
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    QCOMPARE(idsOf(views.flatView(stateOf(category, favouriteKind, search))), ids);
}

void TestChannelViews::kidsProfile()
{
    ChannelViewInputs in = sampleInputs();
    // Trace: 2 and 7 are not allowed, 3 is in the provider's adult category x, 5 is adult by name
    // and 6 has no category, which leaves 1 and 4. Among favourites only 1 survives.
    in.allowedCategories = QSet<QString>{QStringLiteral("n"), QStringLiteral("x")};
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    // Allowed, not adult by name, not of the provider's adult category, not without category.
    QCOMPARE(idsOf(views.flatView({})), (QList<int>{1, 4}));
    QCOMPARE(idsOf(views.flatView(stateOf(QStringLiteral("-"), 0, QString()))), QList<int>{1});
    // Unlike the unset default of sampleInputs, which shows every category, an explicitly empty
    // set leaves both views empty.
    in.allowedCategories = QSet<QString>{};
    ChannelViews none(in, memo);
    QVERIFY(none.flatView({}).isEmpty());
    QVERIFY(none.visibleChannels({}).isEmpty());
}

void TestChannelViews::groupedViews_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("favouriteKind");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("rows");
    // "Das Erste" FHD (4) is the best of 1 and 4; 7 lies in the hidden category.
    QTest::newRow("all") << "-" << -1 << "" << QList<int>{4, 3, 5, 6};
    // In a category, groups follow their members' smallest provider position there.
    QTest::newRow("a member in the category") << "s" << -1 << "" << QList<int>{2, 4};
    // Searching matches either a group's base name or one member's full name. Both yield the
    // group's row, 4.
    QTest::newRow("base name found") << "-" << -1 << "das erste" << QList<int>{4};
    QTest::newRow("a member's name found") << "-" << -1 << "erste hd" << QList<int>{4};
    // Favourite 1 belongs to the Das Erste group, so the group's row 4 appears; adult favourite 3
    // does not.
    QTest::newRow("a favourite member") << "-" << 0 << "" << QList<int>{4, 6};
    QTest::newRow("new") << "__neu__" << -1 << "" << QList<int>{2, 5};
}

void TestChannelViews::groupedViews()
{
    QFETCH(QString, category);
    QFETCH(int, favouriteKind);
    QFETCH(QString, search);
    QFETCH(QList<int>, rows);
    ChannelViewInputs in = sampleInputs();
    // With bundle set, rows() returns one row per variant group instead of one per channel.
    in.bundle = true;
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    QCOMPARE(idsOf(views.rows(stateOf(category, favouriteKind, search))), rows);
}

void TestChannelViews::groupsOrderedByProviderPosition()
{
    ChannelViewInputs in;
    in.bundle = true;
    // Group "Alpha" first occurs outside the category; inside it, its member comes last.
    in.channels = {channel(1, QStringLiteral("Alpha HD"), QStringLiteral("a")),
                   channel(2, QStringLiteral("Beta"), QStringLiteral("c")),
                   channel(3, QStringLiteral("Gamma"), QStringLiteral("c")),
                   channel(4, QStringLiteral("Alpha SD"), QStringLiteral("c"))};
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    ChannelViewState state;
    state.category = QStringLiteral("c");
    // Trace in category c: Beta sits at position 1, Gamma at 2 and Alpha's member SD at 3, so the
    // result is 2, 3, 1. The Alpha group is shown by channel 1, its better variant, even though 1
    // lies outside c.
    QCOMPARE(idsOf(views.rows(state)), (QList<int>{2, 3, 1}));
    const auto positions = memo.providerPositions(in.channels);
    const QList<ChannelGroup> ordered =
        orderVariantGroups({{0}, {1}, {2}}, in.channels, QStringLiteral("z"), positions);
    QCOMPARE(ordered, (QList<ChannelGroup>{{0}, {1}, {2}})); // no member there: ties keep order
}

void TestChannelViews::memoKeepsTwoEntries()
{
    ChannelViewInputs in = sampleInputs();
    in.bundle = true;
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    // The two builds, without and inside a category, leave two memo entries.
    views.rows({});
    QCOMPARE(views.visibleCount(), 5);
    ChannelViewState inCategory;
    inCategory.category = QStringLiteral("n");
    views.rows(inCategory);
    QCOMPARE(views.visibleCount(), 7);
    QCOMPARE(memo.size(), 2);
    // Hits: the same entries serve a rebuild.
    const auto *hit = memo.find(in.channels, in.allowedCategories, in.hiddenCategories, 0);
    QVERIFY(hit);
    views.rows({});
    QCOMPARE(memo.find(in.channels, in.allowedCategories, in.hiddenCategories, 0), hit);
    // A new measurement version replaces both.
    in.qualityVersion = 1;
    views.rows({});
    QCOMPARE(memo.size(), 1);
    // A new list (not just an equal one) is another entry.
    ChannelViewInputs other = in;
    // Copying the elements gives a separate list, so memo entries follow that list, not an equal
    // one. The old entry is gone after this build and only one entry remains.
    other.channels = QList<Channel>(in.channels.begin(), in.channels.end());
    ChannelViews otherViews(other, memo);
    otherViews.rows({});
    QCOMPARE(memo.size(), 1);
    QVERIFY(!memo.find(in.channels, in.allowedCategories, in.hiddenCategories, 1));
}

void TestChannelViews::positionShowsTheVariant()
{
    ChannelViewInputs in = sampleInputs();
    in.bundle = true;
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    // The row found for channel 1 is its group's row 0, but the returned list starts with channel
    // 1 itself, while rows() shows the group's best, 4.
    const auto [row, list] = views.positionInView(1, {}); // HD, not the group's best
    QCOMPARE(row, 0);
    QCOMPARE(list.at(0).id, 1);
    QCOMPARE(idsOf(views.rows({})).at(0), 4);
    // A channel in a hidden category has no position, shown as -1.
    QCOMPARE(views.positionInView(2, {}).first, -1); // hidden category
    in.bundle = false;
    ChannelViews flat(in, memo);
    // In the flat view channel 4 follows 1 and 3, at index 2.
    QCOMPARE(flat.positionInView(4, {}).first, 2);
}

void TestChannelViews::favouriteCounts()
{
    const ChannelViewInputs in = sampleInputs();
    ChannelGroupMemo memo;
    ChannelViews views(in, memo);
    QCOMPARE(views.favouriteCount(FavouriteKind::normal), 2);
    QCOMPARE(views.favouriteCount(FavouriteKind::adult), 1);
}

void TestChannelViews::recentAndNow()
{
    // 0 is never recent. Exactly one day old still counts, and a millisecond more does not.
    QVERIFY(!isRecent(0, kNow));
    QVERIFY(isRecent(kNow - kDay, kNow));
    QVERIFY(!isRecent(kNow - kDay - 1, kNow));
    // 1999 gives 1, so the value is cut down to whole units, while -1 comes back unchanged as -1.
    QCOMPARE(nowMillis(1999), 1);
    QCOMPARE(nowMillis(-1), -1);
}

QTEST_GUILESS_MAIN(TestChannelViews)
#include "tst_channelviews.moc"
