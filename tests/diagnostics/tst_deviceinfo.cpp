/*
 * Checks how key=value answer text is parsed into a map and how a device-info map is built from a
 * core count plus that parsed answer. It also reads this machine's real answer through DeviceInfo
 * and checks that cached() gives the same map on repeated calls.
 */
#include "diagnostics/deviceinfo.h"
#include "platform/platform.h"

#include <QtTest>

class TestDeviceInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answerLines()
    {
        // Trimming is exercised (" Debian 12 \r" becomes "Debian 12"), as are a line with an empty
        // key, a line with no '=', an empty value and a repeated key: the empty-key and no-equals
        // lines are dropped, gpu is kept empty and the last cpu wins, leaving three keys.
        const auto a = parseKeyValueAnswer(QStringLiteral("os= Debian 12 \r\n=x\nno equals\ngpu=\ncpu=A\ncpu=B\n"));
        QCOMPARE(a.value("os"), QStringLiteral("Debian 12"));
        QCOMPARE(a.value("cpu"), QStringLiteral("B"));
        QVERIFY(a.contains("gpu"));
        QCOMPARE(a.size(), 3);
    }

    void map_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("nothing") << "" << QStringList{"kerne"};
        // RAM keys appear only when both the total and the free figure are present.
        QTest::newRow("total without free") << "ramTotalMb=8000" << QStringList{"kerne"};
        QTest::newRow("both memory figures") << "ramTotalMb=8000\nramFreiMb=3000" << QStringList{"kerne", "ramFreiMb", "ramTotalMb"};
        // 1073741824 bytes is 1 GiB, so romTotalGb is 1.0. A free figure of 0 and an empty gpu add
        // no key.
        QTest::newRow("empty gpu, free drive 0") << "gpu=\nromTotalBytes=1073741824\nromFreiBytes=0" << QStringList{"kerne", "romTotalGb"};
        // An unparsable total drops both RAM keys, while modell passes through.
        QTest::newRow("not a number") << "ramTotalMb=x\nramFreiMb=1\nmodell=Acme Box" << QStringList{"kerne", "modell"};
    }
    void map()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, keys);
        // QVariantMap keeps its keys sorted, so the expected key lists are alphabetical.
        const QVariantMap m = deviceInfoFrom(4, parseKeyValueAnswer(answer));
        QCOMPARE(m.keys(), keys);
        QCOMPARE(m.value("kerne").toInt(), 4);
        if (m.contains("romTotalGb"))
            QCOMPARE(m.value("romTotalGb").toDouble(), 1.0);
    }

    // This machine's own answer through the platform layer, read once per run.
    void thisMachine()
    {
        const QVariantMap m = DeviceInfo().cached();
        QVERIFY(m.value("kerne").toInt() >= 1);
        QVERIFY(m.value("ramTotalMb").toLongLong() > 0);
        QVERIFY(m.value("ramFreiMb").toLongLong() <= m.value("ramTotalMb").toLongLong());
        QVERIFY(!m.value("os").toString().isEmpty());
        QVERIFY(m.value("romTotalGb").toDouble() > 0);
        // A second instance checks that two cached() calls on one object return equal maps.
        DeviceInfo once;
        const QVariantMap first = once.cached();
        QCOMPARE(once.cached(), first);
    }
};

QTEST_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
