// Hashing, safe file-name parts, the ordered JSON writer and the test clock's timer order.
#include "core/hashing.h"
#include "core/orderedjson.h"
#include "core/release.h"
#include "core/safename.h"
#include "support/testclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

class TestHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sha256Hex_data();
    void sha256Hex();
    void safeFileNamePart_data();
    void safeFileNamePart();
    void bigValuesAreFreedOffTheCallingThread();
    void orderedJsonKeepsInsertionOrder();
    void orderedJsonRoundTripsThroughQt();
    void orderedJsonLargeObjectKeepsOrderAndReplaces();
    void testClockFiresInDueOrder();
};

// Expected digests are lowercase hex of the UTF-8 bytes of the text.
void TestHelpers::sha256Hex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << "" << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("abc") << "abc" << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // Text is hashed as UTF-8: "é" is two bytes.
    QTest::newRow("utf-8") << QString::fromUtf8("\xc3\xa9")
                           << "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c";
}

void TestHelpers::sha256Hex()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    // The :: picks the free function, which the slot of the same name would hide inside this
    // member.
    QCOMPARE(::sha256Hex(text), hex);
}

// Letters, digits, _ and - stay; every other character, dots and separators included, becomes _.
// ../../etc/passwd has six such characters before etc and one after, giving ______etc_passwd; an
// empty input gives a single _.
void TestHelpers::safeFileNamePart_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "profile_1-a" << "profile_1-a";
    QTest::newRow("path escape") << "../../etc/passwd" << "______etc_passwd";
    QTest::newRow("separators and drive") << "C:\\x/y" << "C__x_y";
    QTest::newRow("leading dot") << ".hidden" << "_hidden";
    QTest::newRow("empty") << "" << "_";
    // ö is one QChar, so it becomes one _.
    QTest::newRow("non-ascii") << QString::fromUtf8("K\xc3\xb6ln") << "K_ln";
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "a_b";
}

void TestHelpers::safeFileNamePart()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(::safeFileNamePart(in), out);
}

namespace {
// Notes the thread its last copy is destroyed on.
struct FreedOn
{
    // Shared by all copies; the last copy destroyed stores its thread here.
    std::shared_ptr<std::atomic<QThread *>> where = std::make_shared<std::atomic<QThread *>>(nullptr);
    // Never read: its use_count tells a destructor whether other copies remain.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    FreedOn() = default;
    FreedOn(const FreedOn &) = default;
    ~FreedOn()
    {
        // One owner left means this is the last copy of the group.
        if (alive.use_count() == 1)
            *where = QThread::currentThread();
    }
};
} // namespace

// Fills a list with 1000 copies, hands it to releaseInBackground, and waits until the last copy
// has recorded a thread other than this one.
void TestHelpers::bigValuesAreFreedOffTheCallingThread()
{
    FreedOn probe;
    // Kept so the result can be read after every copy is gone.
    const auto where = probe.where;
    QList<FreedOn> list(1000, probe);
    // probe joins a fresh group, so the list's copies are the last of the old one.
    probe = FreedOn(); // the list holds the last copies
    releaseInBackground(std::move(list));
    std::optional<QList<FreedOn>> slot;
    QTRY_VERIFY(where->load() != nullptr);
    QVERIFY(where->load() != QThread::currentThread());
    // An empty optional is accepted and stays empty.
    releaseInBackground(slot); // an empty slot is fine
    QVERIFY(!slot);
}

void TestHelpers::orderedJsonKeepsInsertionOrder()
{
    // insert returns the object, so calls chain.
    OrderedJson o = OrderedJson::object();
    o.insert("zeta", 1).insert("alpha", "x").insert("mid", OrderedJson::array().append(true).append(2.5));
    o.insert("zeta", 3); // replaced in place, not moved
    // Compact output has no spaces; indented output uses four spaces per level and ends with a
    // line feed.
    QCOMPARE(o.toJson(), QByteArray(R"({"zeta":3,"alpha":"x","mid":[true,2.5]})"));
    QCOMPARE(o.toJson(true), QByteArray("{\n    \"zeta\": 3,\n    \"alpha\": \"x\",\n    \"mid\": [\n"
                                        "        true,\n        2.5\n    ]\n}\n"));
}

void TestHelpers::orderedJsonRoundTripsThroughQt()
{
    const QByteArray source = R"({"s":"q\"uote\\ \n\u0001 \u00e9","n":-12,"big":9007199254740993,"f":0.1,)"
                              R"("nil":null,"nested":{"b":[],"a":{}}})";
    const QJsonObject original = QJsonDocument::fromJson(source).object();
    const QByteArray written = OrderedJson(QJsonValue(original)).toJson();
    QJsonParseError err{};
    const QJsonObject reread = QJsonDocument::fromJson(written, &err).object();
    QCOMPARE(err.error, QJsonParseError::NoError);
    QCOMPARE(reread, original);
}

void TestHelpers::orderedJsonLargeObjectKeepsOrderAndReplaces()
{
    // Past the size where keys are looked up through the index.
    OrderedJson o = OrderedJson::object();
    // Key k(49999-i) gets value i, so k49999 comes first with 0, k49998 gets 1, and k0 comes last
    // with 49999.
    for (int i = 0; i < 50000; ++i)
        o.insert(QStringLiteral("k%1").arg(49999 - i), i);
    // Both replacements keep their places, so the size stays 50000 and the ends read -1 and -2.
    o.insert("k49999", -1); // the first key, replaced in place
    o.insert("k0", -2);
    QCOMPARE(o.size(), 50000);
    const QByteArray json = o.toJson();
    QVERIFY(json.startsWith(R"({"k49999":-1,"k49998":1,)"));
    QVERIFY(json.endsWith(R"("k1":49998,"k0":-2})"));
}

// Timers due at 100, 250, 300 and 500 fire in that order within one advance.
void TestHelpers::testClockFiresInDueOrder()
{
    TestClock clock;
    QStringList fired;
    QObject ctx;
    clock.singleShot(300, &ctx, [&] { fired << "300"; });
    // Records the clock inside the callback: it reads 100, the due time, not the 600 the advance
    // aims for.
    clock.singleShot(100, &ctx, [&] { fired << QStringLiteral("100@%1").arg(clock.monotonicMs()); });
    ClockTimer *repeat = clock.createTimer(&ctx);
    QObject::connect(repeat, &ClockTimer::timeout, [&] { fired << "r"; });
    // Repeats every 250 ms, so it fires at 250 and 500 within 600.
    repeat->start(250);
    {
        QObject gone;
        // Its context is destroyed before the advance, so this callback never runs.
        clock.singleShot(50, &gone, [&] { fired << "never"; });
    }
    clock.advance(600);
    QCOMPARE(fired, QStringList({"100@100", "r", "300", "r"}));
    QCOMPARE(clock.monotonicMs(), 600);
}

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
