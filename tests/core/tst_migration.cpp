#include "core/migration.h"
#include "support/logtexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray get(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

} // namespace

class TestMigration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noOldFolderWritesMarkerOnce();
    void copiesFilesOfFirstOldFolder_data();
    void copiesFilesOfFirstOldFolder();
    void errorLeavesNoMarkerAndRetries();
    void runsInTheBackground();
};

void TestMigration::noOldFolderWritesMarkerOnce()
{
    QTemporaryDir root;
    const QString data = root.filePath("Telvar");
    QCOMPARE(migrateOldDataFolderNow(data), 0);
    QCOMPARE(get(data + "/.moved_from_zezi_zoruvi"), QByteArray("kein alter Ordner"));
    put(root.filePath("VRK/settings.json"), "{}");
    QCOMPARE(migrateOldDataFolderNow(data), -1); // the marker ends it
    QVERIFY(!QFile::exists(data + "/settings.json"));
    QVERIFY(!extraMigrationMessage());
}

void TestMigration::copiesFilesOfFirstOldFolder_data()
{
    QTest::addColumn<bool>("dataHasSettings");
    QTest::addColumn<bool>("withSecondOld");
    QTest::newRow("fresh data folder") << false << false;
    QTest::newRow("data folder with settings keeps its files") << true << false;
    QTest::newRow("VRK wins over zezi_zoruvi") << false << true;
}

void TestMigration::copiesFilesOfFirstOldFolder()
{
    QFETCH(bool, dataHasSettings);
    QFETCH(bool, withSecondOld);
    QTemporaryDir root;
    const QString data = root.filePath("Telvar");
    put(root.filePath("VRK/settings.json"), "old settings");
    put(root.filePath("VRK/profiles.json"), "old profiles");
    put(root.filePath("VRK/crash.log"), "old crash");
    put(root.filePath("VRK/listen/abc/sender.json"), "nested");
    if (withSecondOld)
        put(root.filePath("zezi_zoruvi/radio.json"), "zezi");
    put(data + "/profiles.json", "new profiles");
    if (dataHasSettings)
        put(data + "/settings.json", "new settings");

    logTexts();
    const int copied = migrateOldDataFolderNow(data);
    QCOMPARE(logTexts().filter(QRegularExpression("^Windows-Datenumzug: \\d Dateien aus .*VRK$")).size(), 1);
    QCOMPARE(copied, dataHasSettings ? 0 : 2);
    QCOMPARE(get(data + "/.moved_from_zezi_zoruvi"), QStringLiteral("uebernommen: %1 Dateien").arg(copied).toUtf8());
    QCOMPARE(get(data + "/settings.json"), dataHasSettings ? QByteArray("new settings") : QByteArray("old settings"));
    QCOMPARE(get(data + "/profiles.json"), dataHasSettings ? QByteArray("new profiles") : QByteArray("old profiles"));
    QVERIFY(!QFile::exists(data + "/crash.log"));
    QVERIFY(!QFile::exists(data + "/listen"));
    QVERIFY(!QFile::exists(data + "/radio.json"));
    QCOMPARE(get(root.filePath("VRK/settings.json")), QByteArray("old settings")); // left untouched
}

void TestMigration::errorLeavesNoMarkerAndRetries()
{
    QTemporaryDir root;
    const QString data = root.filePath("Telvar");
    put(root.filePath("VRK/a.json"), "a");
    put(root.filePath("VRK/b.json"), "b");
    QVERIFY(QDir().mkpath(data + "/b.json/blocker")); // a folder where the file must go
    logTexts();
    QCOMPARE(migrateOldDataFolderNow(data), -2);
    QCOMPARE(logTexts().filter(QRegularExpression("^Windows-Datenumzug fehlgeschlagen: .*b\\.json")).size(), 1);
    QVERIFY(!QFile::exists(data + "/.moved_from_zezi_zoruvi"));
    QCOMPARE(get(data + "/a.json"), QByteArray("a"));

    QVERIFY(QDir(data + "/b.json").removeRecursively());
    // No settings.json in the data folder yet: the same rule copies everything again.
    logTexts();
    QCOMPARE(migrateOldDataFolderNow(data), 2);
    QCOMPARE(logTexts().filter(QRegularExpression("^Windows-Datenumzug: 2 Dateien")).size(), 1);
    QVERIFY(QFile::exists(data + "/.moved_from_zezi_zoruvi"));
}

void TestMigration::runsInTheBackground()
{
    QTemporaryDir root;
    const QString data = root.filePath("Telvar");
    QFuture<void> f = migrateOldDataFolder(data);
    QTRY_VERIFY(f.isFinished());
    QVERIFY(QFile::exists(data + "/.moved_from_zezi_zoruvi"));
}

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
