#include "core/jsonfile.h"
#include "support/tempdatadir.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QtTest>

class TestJsonFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { setWriteFaultHook({}); }

    void readFallsBackAndRepairs_data();
    void readFallsBackAndRepairs();
    void writeKeepsMainAndBackupEqual();
    void queuedWritesRunInCallOrderAndSurviveAFailure();
    void burstOfWritesEndsWithTheLastText();
    void failedTempWriteLeavesOldFiles();
    void failedRenamesRecoverPreviousStateOnNextRead();
    void secondRenameRescuesWrite();
    void failedBackupStillCountsAsWritten();
    void skipUnchangedLeavesFilesAlone();
    void relativeAndAbsolutePathShareOneQueue();
};

void TestJsonFile::readFallsBackAndRepairs_data()
{
    QTest::addColumn<QByteArray>("mainFile"); // "<none>" for no file
    QTest::addColumn<QByteArray>("bakFile");
    QTest::addColumn<QByteArray>("tmpFile");
    QTest::addColumn<QString>("expect"); // text, missing or damaged
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<bool>("mainRepaired");

    const QByteArray none = "<none>";
    QTest::newRow("main valid, bak ignored") << QByteArray(R"({"a":1})") << QByteArray("garbage") << none
                                             << "text" << R"({"a":1})" << false;
    QTest::newRow("main blank, bak valid") << QByteArray("  \n\t ") << QByteArray(R"({"b":2})") << none
                                           << "text" << R"({"b":2})" << true;
    QTest::newRow("main missing, bak valid") << none << QByteArray(R"({"b":2})") << none << "text"
                                             << R"({"b":2})" << true;
    QTest::newRow("torn main, bak valid") << QByteArray(R"({"list":[1,2,)") << QByteArray(R"({"list":[1]})")
                                          << none << "text" << R"({"list":[1]})" << true;
    QTest::newRow("left-over tmp is ignored") << QByteArray(R"({"old":true})") << none
                                              << QByteArray(R"({"new":true})") << "text" << R"({"old":true})"
                                              << false;
    QTest::newRow("main is an array, no bak") << QByteArray("[1,2]") << none << none << "damaged" << ""
                                              << false;
    QTest::newRow("main rejected, no bak") << QByteArray("not json") << none << none << "damaged" << ""
                                           << false;
    QTest::newRow("only bak, rejected") << none << QByteArray("{broken") << none << "damaged" << "" << false;
    QTest::newRow("neither") << none << none << none << "missing" << "" << false;
    QTest::newRow("only a tmp") << none << none << QByteArray("{}") << "missing" << "" << false;
    QTest::newRow("utf-8 content") << QByteArray("{\"name\":\"Caf\xc3\xa9 \xe2\x80\xa6\"}") << none << none
                                   << "text" << QString::fromUtf8("{\"name\":\"Caf\xc3\xa9 \xe2\x80\xa6\"}")
                                   << false;
}

void TestJsonFile::readFallsBackAndRepairs()
{
    QFETCH(QByteArray, mainFile);
    QFETCH(QByteArray, bakFile);
    QFETCH(QByteArray, tmpFile);
    QFETCH(QString, expect);
    QFETCH(QString, expectedText);
    QFETCH(bool, mainRepaired);

    TempDataDir dir;
    if (mainFile != "<none>")
        dir.write("store.json", mainFile);
    if (bakFile != "<none>")
        dir.write("store.json.bak", bakFile);
    if (tmpFile != "<none>")
        dir.write("store.json.tmp", tmpFile);

    const ReadResult r = readJsonWithBackup(dir.file("store.json")).result();
    QCOMPARE(r.missing, expect == "missing");
    QCOMPARE(r.damaged, expect == "damaged");
    QCOMPARE(r.text.has_value(), expect == "text");
    if (r.text)
        QCOMPARE(*r.text, expectedText);
    if (mainRepaired) {
        waitForPendingFileWrites();
        QCOMPARE(QString::fromUtf8(dir.read("store.json")), expectedText);
        QCOMPARE(QString::fromUtf8(dir.read("store.json.bak")), expectedText);
    }
}

void TestJsonFile::writeKeepsMainAndBackupEqual()
{
    TempDataDir dir;
    const QString file = dir.file("settings.json");
    for (const char *text : {R"({"v":1})", R"({"v":2})"}) {
        const WriteResult r = writeFileQueued(file, QString::fromUtf8(text)).result();
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(dir.read("settings.json"), QByteArray(text));
        QCOMPARE(dir.read("settings.json.bak"), QByteArray(text));
        QVERIFY(!dir.exists("settings.json.tmp"));
    }
}

void TestJsonFile::queuedWritesRunInCallOrderAndSurviveAFailure()
{
    TempDataDir dir;
    const QString file = dir.file("q.json");
    QMutex m;
    QStringList seenAtRename;
    int renameCalls = 0;
    setWriteFaultHook([&](WriteStep step, const QString &) {
        if (step != WriteStep::Rename && step != WriteStep::SecondRename)
            return false;
        QMutexLocker lock(&m);
        if (step == WriteStep::Rename) {
            QFile tmp(file + ".tmp");
            tmp.open(QIODevice::ReadOnly);
            seenAtRename.append(QString::fromUtf8(tmp.readAll()));
            ++renameCalls;
        }
        // The second write's both renames fail.
        return renameCalls == 2;
    });

    auto first = writeFileQueued(file, R"({"n":1})");
    auto second = writeFileQueued(file, R"({"n":2})");
    auto third = writeFileQueued(file, R"({"n":3})");
    QVERIFY(first.result().ok);
    QVERIFY(!second.result().ok);
    QVERIFY(third.result().ok);
    QCOMPARE(seenAtRename, QStringList({R"({"n":1})", R"({"n":2})", R"({"n":3})"}));
    QCOMPARE(dir.read("q.json"), QByteArray(R"({"n":3})"));
    QCOMPARE(dir.read("q.json.bak"), QByteArray(R"({"n":3})"));
}

void TestJsonFile::burstOfWritesEndsWithTheLastText()
{
    TempDataDir dir;
    const QString file = dir.file("burst.json");
    QList<QFuture<WriteResult>> writes;
    for (int i = 0; i < 200; ++i)
        writes.append(writeFileQueued(file, QStringLiteral("{\"i\":%1}").arg(i)));
    for (auto &w : writes)
        QVERIFY(w.result().ok);
    QCOMPARE(dir.read("burst.json"), QByteArray(R"({"i":199})"));
    QCOMPARE(dir.read("burst.json.bak"), QByteArray(R"({"i":199})"));
}

void TestJsonFile::failedTempWriteLeavesOldFiles()
{
    TempDataDir dir;
    const QString file = dir.file("s.json");
    QVERIFY(writeFileQueued(file, R"({"old":1})").result().ok);
    setWriteFaultHook([](WriteStep step, const QString &) { return step == WriteStep::Temp; });
    const WriteResult r = writeFileQueued(file, R"({"new":"a longer text"})").result();
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(dir.read("s.json"), QByteArray(R"({"old":1})"));
    QCOMPARE(dir.read("s.json.bak"), QByteArray(R"({"old":1})"));
    QVERIFY(dir.read("s.json.tmp").size() < QByteArray(R"({"new":"a longer text"})").size());
    setWriteFaultHook({});
    QCOMPARE(*readJsonWithBackup(file).result().text, QString(R"({"old":1})"));
}

void TestJsonFile::failedRenamesRecoverPreviousStateOnNextRead()
{
    TempDataDir dir;
    const QString file = dir.file("s.json");
    QVERIFY(writeFileQueued(file, R"({"gen":1})").result().ok);
    setWriteFaultHook([](WriteStep step, const QString &) {
        return step == WriteStep::Rename || step == WriteStep::SecondRename;
    });
    QVERIFY(!writeFileQueued(file, R"({"gen":2})").result().ok);
    QVERIFY(!dir.exists("s.json"));
    QCOMPARE(dir.read("s.json.tmp"), QByteArray(R"({"gen":2})"));
    QCOMPARE(dir.read("s.json.bak"), QByteArray(R"({"gen":1})"));

    setWriteFaultHook({});
    const ReadResult r = readJsonWithBackup(file).result();
    QCOMPARE(*r.text, QString(R"({"gen":1})"));
    waitForPendingFileWrites();
    QCOMPARE(dir.read("s.json"), QByteArray(R"({"gen":1})"));
}

void TestJsonFile::secondRenameRescuesWrite()
{
    TempDataDir dir;
    const QString file = dir.file("s.json");
    QVERIFY(writeFileQueued(file, R"({"gen":1})").result().ok);
    setWriteFaultHook([](WriteStep step, const QString &) { return step == WriteStep::Rename; });
    QVERIFY(writeFileQueued(file, R"({"gen":2})").result().ok);
    QCOMPARE(dir.read("s.json"), QByteArray(R"({"gen":2})"));
    QCOMPARE(dir.read("s.json.bak"), QByteArray(R"({"gen":2})"));
}

void TestJsonFile::failedBackupStillCountsAsWritten()
{
    TempDataDir dir;
    const QString file = dir.file("s.json");
    QVERIFY(writeFileQueued(file, R"({"gen":1})").result().ok);
    setWriteFaultHook([](WriteStep step, const QString &) { return step == WriteStep::Backup; });
    QVERIFY(writeFileQueued(file, R"({"gen":2})").result().ok);
    QCOMPARE(dir.read("s.json"), QByteArray(R"({"gen":2})"));
    // The cut-short backup write leaves a damaged copy; the main file is what counts.
    QVERIFY(dir.read("s.json.bak") != QByteArray(R"({"gen":2})"));
    setWriteFaultHook({});
    QCOMPARE(*readJsonWithBackup(file).result().text, QString(R"({"gen":2})"));
}

void TestJsonFile::skipUnchangedLeavesFilesAlone()
{
    TempDataDir dir;
    const QString file = dir.file("sender.json");
    QVERIFY(writeFileQueued(file, R"({"c":[1]})", WriteMode::SkipUnchanged).result().ok);
    QFile::remove(file + ".bak");
    const WriteResult same = writeFileQueued(file, R"({"c":[1]})", WriteMode::SkipUnchanged).result();
    QVERIFY(same.ok);
    QVERIFY(same.skipped);
    QVERIFY(!dir.exists("sender.json.bak"));
    const WriteResult changed = writeFileQueued(file, R"({"c":[1,2]})", WriteMode::SkipUnchanged).result();
    QVERIFY(changed.ok && !changed.skipped);
    QCOMPARE(dir.read("sender.json.bak"), QByteArray(R"({"c":[1,2]})"));
}

void TestJsonFile::relativeAndAbsolutePathShareOneQueue()
{
    TempDataDir dir;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QList<QFuture<WriteResult>> writes;
    for (int i = 0; i < 20; ++i)
        writes.append(writeFileQueued(i % 2 ? QStringLiteral("rel.json") : dir.file("rel.json"),
                                      QStringLiteral("{\"i\":%1}").arg(i)));
    for (auto &w : writes)
        QVERIFY(w.result().ok);
    QDir::setCurrent(saved);
    QCOMPARE(dir.read("rel.json"), QByteArray(R"({"i":19})"));
}

QTEST_GUILESS_MAIN(TestJsonFile)
#include "tst_jsonfile.moc"
