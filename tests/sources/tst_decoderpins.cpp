// The results of every reader of provider replies over a fixed corpus (the shared samples,
// the corners of the JSON grammar, mutated samples, generated and long lists), pinned by
// digest. The digests were taken when the readers moved from QJsonDocument to the reply
// reader and gave the same values on both; any change of a value a reader gives shows here.
#include "decodercorpus.h"
#include "decoderdump.h"

#include <QCryptographicHash>
#include <QtTest>

#include <functional>

#include <ctime>

namespace {

QString listDump(const QByteArray &body, bool handOver)
{
    CatalogueParseJob job;
    job.server = QStringLiteral("http://p.example:8080");
    job.user = QStringLiteral("u");
    job.password = QStringLiteral("p");
    job.rawText = QByteArray(body.constData(), body.size());
    return handOver ? dumpOf(decodeXtreamChannels(std::move(job))) : dumpOf(decodeXtreamChannels(job));
}

} // namespace

class TestDecoderPins : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Release dates without an offset are local times: the digests are taken in one zone.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void pinned_data();
    void pinned();
};

void TestDecoderPins::pinned_data()
{
    using Dump = std::function<QString()>;
    QTest::addColumn<Dump>("dump");
    QTest::addColumn<QByteArray>("digest");
    auto all = [](QList<QByteArray> (*corpus)()) {
        return Dump([corpus] {
            QString out;
            for (const QByteArray &body : corpus())
                out += dumpAllDecoders(body) + dumpPortalReaders(body);
            return out;
        });
    };
    auto lists = [](bool handOver) {
        return Dump([handOver] {
            QString out;
            for (const QByteArray &body : longLists())
                out += listDump(body, handOver);
            return out;
        });
    };
    QTest::newRow("shared samples") << all(&sampleReplies) << QByteArray("2276d0d9e5689c998c2b229bfa861051a57ea5cd59f6be03e9124e019ec55050");
    QTest::newRow("grammar corners") << all(&grammarCorners) << QByteArray("a071bccb9c0866209d53174d368dc06374262a01cea80957b0abe03c7728b09c");
    QTest::newRow("mutated samples") << all(&mutatedReplies) << QByteArray("3b08eb6c6df12b6977d505231318e16fbd6b2542f9e4b89e882c7f35c86aaca6");
    QTest::newRow("generated lists") << all(&generatedLists) << QByteArray("2558b259a249619dc0e044edb27a36ced77835894f41db5fcf96329f87201351");
    QTest::newRow("long lists, shared") << lists(false) << QByteArray("6d349af78aacbb05fbb03f2c6ec4484d8790164f1c9f415647be9542ca8593f6");
    QTest::newRow("long lists, handed over") << lists(true) << QByteArray("6d349af78aacbb05fbb03f2c6ec4484d8790164f1c9f415647be9542ca8593f6");
}

void TestDecoderPins::pinned()
{
    QFETCH(std::function<QString()>, dump);
    QFETCH(QByteArray, digest);
    const QString text = dump();
    QVERIFY2(!text.isEmpty(), "nothing was read: are the shared samples there (TELVAR_TEST_DATA)?");
    const QByteArray got = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
    QVERIFY2(got == digest, qPrintable(QStringLiteral("digest %1; the dump begins:\n%2").arg(QString::fromLatin1(got), text.left(400))));
}

QTEST_GUILESS_MAIN(TestDecoderPins)
#include "tst_decoderpins.moc"
