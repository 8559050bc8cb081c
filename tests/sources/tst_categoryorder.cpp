// The category order store on its file in a temporary folder, older file forms included.
#include "core/jsonfile.h"
#include "sources/store/categoryorderstore.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// Builds a category whose name equals its id, so only the id matters in the comparisons below.
Category cat(const char *id)
{
    Category c;
    c.id = QLatin1String(id);
    c.name = QLatin1String(id);
    return c;
}
// Reduces a category list to its ids, in order, so results compare as plain string lists.
QStringList ids(const QList<Category> &list)
{
    QStringList out;
    for (const Category &c : list)
        out << c.id;
    return out;
}
} // namespace

// Each slot makes its own temporary folder and test clock, so no state carries over between slots;
// each slot ending in _data supplies the rows for the slot of the same name.
class TestCategoryOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderAndVisibility();
    void writesAndReadsBack();
    void olderForms_data();
    void olderForms();
    void takesOverTheSingleProfileFile();
    void refusesForeignProfileIds_data();
    void refusesForeignProfileIds();
    void hidingTwiceAndShowingUnknown();
};

void TestCategoryOrder::orderAndVisibility()
{
    TempDataDir dir;
    TestClock clock;
    CategoryOrderStore store(dir.path(), &clock);
    // Profile p1 starts in an empty folder, so no section has a saved order yet; waitForFinished
    // blocks until the load is done, so the calls below see its result.
    store.load(QStringLiteral("p1")).waitForFinished();
    const QList<Category> provider{cat("1"), cat("2"), cat("3"), cat("4")};
    const QList<Category> same = store.applyOrder(QStringLiteral("live"), provider);
    QVERIFY(same.isSharedWith(provider)); // no saved order: the list itself

    // Trace for the check below: 9 is dropped, the later 3 places 3 after 1, giving 1, 3; the
    // unlisted 2 and 4 then follow in provider order, giving 1, 3, 2, 4.
    store.setOrder(QStringLiteral("live"), {"3", "9", "1", "3"});
    // Ids the provider no longer sends change nothing; new ones follow in provider order;
    // a later duplicate decides the place.
    QCOMPARE(ids(store.applyOrder(QStringLiteral("live"), provider)), (QStringList{"1", "3", "2", "4"}));
    // Hiding affects only visibleInOrder; applyOrder still returns the hidden 2 in its ordered
    // place.
    store.setHidden(QStringLiteral("live"), QStringLiteral("2"), true);
    QCOMPARE(ids(store.visibleInOrder(QStringLiteral("live"), provider)), (QStringList{"1", "3", "4"}));
    QCOMPARE(ids(store.applyOrder(QStringLiteral("live"), provider)), (QStringList{"1", "3", "2", "4"}));
    // A section never touched, here vod, counts as having no hidden categories; live does once 2
    // is hidden.
    QVERIFY(store.noHiddenCategories(QStringLiteral("vod")));
    QVERIFY(!store.noHiddenCategories(QStringLiteral("live")));
    // Lets the file writes started by setOrder and setHidden finish before the temporary folder
    // goes out of scope.
    waitForPendingFileWrites();
}

void TestCategoryOrder::writesAndReadsBack()
{
    TempDataDir dir;
    TestClock clock;
    // Counted through the upload hook; each of the two changes below must call it once.
    int uploads = 0;
    {
        // The inner scope destroys this store before a second store reads the same file.
        CategoryOrderStore store(dir.path(), &clock);
        store.setUploadHook([&] { ++uploads; });
        store.load(QStringLiteral("default")).waitForFinished();
        // t1 is the time of the live change; the vod change comes 1000 ms later, so the document
        // time must be t1 + 1000 while live keeps t1.
        const qint64 t1 = clock.nowMs();
        QFuture<void> a = store.setOrder(QStringLiteral("live"), {"3", "1"});
        clock.advance(1000);
        QFuture<void> b = store.setHiddenAll(QStringLiteral("vod"), {"7", "8"}, true);
        QTRY_VERIFY(a.isFinished() && b.isFinished());
        QCOMPARE(uploads, 2);
        const QJsonObject doc = QJsonDocument::fromJson(dir.read("category_order_default.json")).object();
        QCOMPARE(doc.value("at").toInteger(), t1 + 1000);
        const QJsonObject live = doc.value("sections").toObject().value("live").toObject();
        QCOMPARE(live.value("order").toArray(), (QJsonArray{"3", "1"}));
        QCOMPARE(live.value("hidden").toArray(), QJsonArray());
        QCOMPARE(live.value("at").toInteger(), t1);
        const QJsonObject vod = doc.value("sections").toObject().value("vod").toObject();
        QCOMPARE(vod.value("order").toArray(), QJsonArray()); // only hidden ids: an empty order
        QCOMPARE(vod.value("hidden").toArray(), (QJsonArray{"7", "8"}));
        // Written compact, keys in their fixed order.
        QVERIFY(dir.read("category_order_default.json").startsWith("{\"at\":"));
        QVERIFY(dir.read("category_order_default.json").contains("{\"order\":[\"3\",\"1\"],\"hidden\":[],\"at\":"));
    }
    // A fresh store on the same folder reads back what the first one wrote.
    CategoryOrderStore again(dir.path(), &clock);
    again.load(QStringLiteral("default")).waitForFinished();
    QCOMPARE(again.orderOf(QStringLiteral("live")), (QStringList{"3", "1"}));
    QCOMPARE(again.hiddenIn(QStringLiteral("vod")), (QStringList{"7", "8"}));
    // vod changed at t1 + 1000 and the clock has not moved since, so its stored time equals nowMs.
    QCOMPARE(again.changedAt(QStringLiteral("vod")), std::optional<qint64>(clock.nowMs()));
}

void TestCategoryOrder::olderForms_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<qint64>("at"); // -1: none
    // An old form put the section straight under the top level as an id array; the document time
    // then serves as the section time.
    QTest::newRow("top-level array") << QByteArray(R"({"at": 5, "live": ["3", "1"]})") << QStringList{"3", "1"}
                                     << QStringList() << qint64(5);
    // A fractional time is cut to a whole number: 9.7 reads as 9.
    QTest::newRow("top-level object") << QByteArray(R"({"at": 9.7, "live": {"order": ["2"], "hidden": ["4"]}})")
                                      << QStringList{"2"} << QStringList{"4"} << qint64(9);
    // A time inside the section wins over the document time: 12, not 9.
    QTest::newRow("section time") << QByteArray(R"({"at": 9, "sections": {"live": {"order": ["2"], "at": 12}}})")
                                  << QStringList{"2"} << QStringList() << qint64(12);
    // With no time anywhere, changedAt stays empty.
    QTest::newRow("no time") << QByteArray(R"({"live": ["1"]})") << QStringList{"1"} << QStringList() << qint64(-1);
    // A document that is not an object yields nothing for any section.
    QTest::newRow("array document") << QByteArray(R"(["1"])") << QStringList() << QStringList() << qint64(-1);
    // A time given as text rejects the whole file, so the order is lost as well.
    QTest::newRow("text time") << QByteArray(R"({"at": "5", "live": ["1"]})") << QStringList() << QStringList()
                               << qint64(-1);
    // One non-text id in live rejects the whole file, so the well-formed vod is dropped too;
    // olderForms checks that vod is empty in every row.
    QTest::newRow("number in order") << QByteArray(R"({"live": ["1", 2], "vod": ["3"]})") << QStringList()
                                     << QStringList() << qint64(-1);
    // JSON that does not parse reads as an empty store.
    QTest::newRow("truncated") << QByteArray(R"({"live": ["1")") << QStringList() << QStringList() << qint64(-1);
}

void TestCategoryOrder::olderForms()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, order);
    QFETCH(QStringList, hidden);
    QFETCH(qint64, at);
    TempDataDir dir;
    TestClock clock;
    // Placed under the per-profile name the store uses for p1.
    dir.write("category_order_p1.json", file);
    CategoryOrderStore store(dir.path(), &clock);
    store.load(QStringLiteral("p1")).waitForFinished();
    QCOMPARE(store.orderOf(QStringLiteral("live")), order);
    QCOMPARE(store.hiddenIn(QStringLiteral("live")), hidden);
    QCOMPARE(store.changedAt(QStringLiteral("live")), at < 0 ? std::nullopt : std::optional<qint64>(at));
    QVERIFY(store.orderOf(QStringLiteral("vod")).isEmpty());

    // The next save writes the current form; a section without time gets the time of writing.
    QFuture<void> saved = store.save();
    QTRY_VERIFY(saved.isFinished());
    const QJsonObject doc = QJsonDocument::fromJson(dir.read("category_order_p1.json")).object();
    // Rows whose file was refused have no live section to check; for the others a missing time
    // becomes nowMs, which has not moved since the clock was made.
    if (!order.isEmpty())
        QCOMPARE(doc.value("sections").toObject().value("live").toObject().value("at").toInteger(),
                 at < 0 ? clock.nowMs() : at);
    waitForPendingFileWrites();
}

void TestCategoryOrder::takesOverTheSingleProfileFile()
{
    TempDataDir dir;
    TestClock clock;
    // The old file name carries no profile suffix.
    dir.write("category_order.json", R"({"at": 5, "live": ["3", "1"]})");
    CategoryOrderStore other(dir.path(), &clock);
    // Profile p1 neither adopts the old file nor creates its own on load.
    other.load(QStringLiteral("p1")).waitForFinished();
    QVERIFY(other.orderOf(QStringLiteral("live")).isEmpty());
    QVERIFY(!dir.exists("category_order_p1.json"));

    CategoryOrderStore store(dir.path(), &clock);
    // Only the default profile takes over the old file: it reads its order and writes its own
    // file, leaving the old one in place.
    store.load(QStringLiteral("default")).waitForFinished();
    QCOMPARE(store.orderOf(QStringLiteral("live")), (QStringList{"3", "1"}));
    QVERIFY(dir.exists("category_order_default.json"));
    QVERIFY(dir.exists("category_order.json"));
}

// Each row is an id the store must not put into a file name: a parent folder step, an absolute
// path, upper case, empty text, or 41 characters.
void TestCategoryOrder::refusesForeignProfileIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("parent folder") << "../settings";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("upper case") << "P1";
    QTest::newRow("empty") << "";
    QTest::newRow("too long") << QString(41, QLatin1Char('a'));
}

void TestCategoryOrder::refusesForeignProfileIds()
{
    QFETCH(QString, id);
    TempDataDir dir;
    TestClock clock;
    int uploads = 0;
    CategoryOrderStore store(dir.path(), &clock);
    store.setUploadHook([&] { ++uploads; });
    // After a refused id the store has no file path at all.
    store.load(id).waitForFinished();
    QVERIFY(store.filePath().isEmpty());
    QFuture<void> f = store.setOrder(QStringLiteral("live"), {"1"});
    // Without a file the future is already finished when setOrder returns, and no upload is made.
    QVERIFY(f.isFinished());
    QCOMPARE(store.orderOf(QStringLiteral("live")), QStringList{"1"}); // kept in memory only
    QCOMPARE(uploads, 0);
    // The folder stays without any files.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    // fileNameFor is static and puts the id between category_order_ and .json.
    QCOMPARE(CategoryOrderStore::fileNameFor(QStringLiteral("pm1abc")), QStringLiteral("category_order_pm1abc.json"));
}

void TestCategoryOrder::hidingTwiceAndShowingUnknown()
{
    TempDataDir dir;
    TestClock clock;
    CategoryOrderStore store(dir.path(), &clock);
    store.load(QStringLiteral("p1")).waitForFinished();
    store.setHidden(QStringLiteral("live"), QStringLiteral("5"), true);
    // Hiding an id that is already hidden does not add it a second time.
    store.setHidden(QStringLiteral("live"), QStringLiteral("5"), true);
    QCOMPARE(store.hiddenIn(QStringLiteral("live")), QStringList{"5"});
    clock.advance(500);
    // Showing an id never hidden, in a section never used, still creates the series section and
    // stamps it with the current time, 500 ms past the start.
    QFuture<void> f = store.setHidden(QStringLiteral("series"), QStringLiteral("9"), false);
    QCOMPARE(store.changedAt(QStringLiteral("series")), std::optional<qint64>(clock.nowMs()));
    QTRY_VERIFY(f.isFinished());
    const QJsonObject doc = QJsonDocument::fromJson(dir.read("category_order_p1.json")).object();
    // The new section reaches the file even though it holds no ids.
    QVERIFY(doc.value("sections").toObject().contains("series"));
}

QTEST_GUILESS_MAIN(TestCategoryOrder)
#include "tst_categoryorder.moc"
