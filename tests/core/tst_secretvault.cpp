#include "core/secretvault.h"
#include "core/log.h"
#include "platform/platform.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPromise>
#include <QtTest>

namespace {

// A secure storage whose answers the test chooses: reads can be held back, and every
// write is counted. Stands in for keyring states that cannot be brought about here
// (a locked keyring, a storage that does not answer).
class ScriptedKeyStore : public SecretKeyStore
{
public:
    KeyRead answer{KeyRead::Status::NoEntry, {}, {}};
    bool holdReads = false;
    QString writeError;
    int reads = 0;
    int writes = 0;
    QString written;
    QList<std::shared_ptr<QPromise<KeyRead>>> held;

    QFuture<KeyRead> read(const QString &) override
    {
        ++reads;
        auto p = std::make_shared<QPromise<KeyRead>>();
        p->start();
        if (holdReads) {
            held << p;
        } else {
            p->addResult(answer);
            p->finish();
        }
        return p->future();
    }
    void release()
    {
        for (auto &p : held) {
            p->addResult(answer);
            p->finish();
        }
        held.clear();
    }
    QFuture<QString> write(const QString &, const QString &value) override
    {
        ++writes;
        if (writeError.isEmpty()) {
            written = value;
            answer = {KeyRead::Status::Found, value, {}};
        }
        QPromise<QString> p;
        p.start();
        p.addResult(writeError);
        p.finish();
        return p.future();
    }
};

QByteArray fixedKey(char fill = 'k')
{
    return QByteArray(32, fill);
}

bool openVault(SecretVault &vault)
{
    QFuture<void> f = vault.open();
    return QTest::qWaitFor([&] { return f.isFinished(); }, 5000);
}

} // namespace

class TestSecretVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sealAndUnsealRoundTrip_data();
    void sealAndUnsealRoundTrip();
    void sealingTwiceDiffersAndAlreadySealedStays();
    void plainSecretLookingSealedSurvives();
    void shortAndForeignValuesAreUnreadable_data();
    void shortAndForeignValuesAreUnreadable();
    void withoutKeyNothingIsSealed();
    void keyFileIsOwnerOnlyAndReused();
    void damagedKeyFileIsKeptNotReplaced_data();
    void damagedKeyFileIsKeptNotReplaced();
    void noEntryMakesKeyButUnavailableWaits();
    void concurrentOpensShareOneCreation();
    void failedKeyWriteLeavesNoKey();
    void deviceStoreFallsBackToKeyFileWithoutKeyring();
    void unreadableSealedEntries_data();
    void unreadableSealedEntries();
    void keyringKeepsTheKey();
    void keyFileTakesOverWhereKeyringHasNone_data();
    void keyFileTakesOverWhereKeyringHasNone();
};

void TestSecretVault::sealAndUnsealRoundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("ascii") << QStringLiteral("hunter2");
    QTest::newRow("umlauts and emoji") << QStringLiteral("Pässwört ✓ 🎬 ß");
    QTest::newRow("long address") << QStringLiteral("http://host.example:8080/get.php?username=a&password=b&type=m3u_plus").repeated(20);
}

void TestSecretVault::sealAndUnsealRoundTrip()
{
    QFETCH(QString, plain);
    TestClock clock;
    SecretVault vault(std::make_shared<ScriptedKeyStore>(), &clock);
    vault.setKeyForTest(fixedKey());
    const auto sealed = vault.seal(plain);
    QVERIFY(sealed);
    QVERIFY(sealed->startsWith(QLatin1String("g1:")));
    QVERIFY(!sealed->contains(plain));
    // nonce + ciphertext + tag
    QCOMPARE(QByteArray::fromBase64(sealed->mid(3).toLatin1()).size(), 12 + plain.toUtf8().size() + 16);
    const UnsealResult r = vault.unseal(*sealed);
    QCOMPARE(r.status, UnsealResult::Status::Opened);
    QCOMPARE(r.value, plain);
    QCOMPARE(vault.seal(QString()), std::optional<QString>(QString()));
}

void TestSecretVault::sealingTwiceDiffersAndAlreadySealedStays()
{
    TestClock clock;
    SecretVault vault(std::make_shared<ScriptedKeyStore>(), &clock);
    vault.setKeyForTest(fixedKey());
    const QString a = *vault.seal(QStringLiteral("secret"));
    const QString b = *vault.seal(QStringLiteral("secret"));
    QVERIFY(a != b);
    QCOMPARE(vault.unseal(a).value, QStringLiteral("secret"));
    QCOMPARE(vault.unseal(b).value, QStringLiteral("secret"));
    QCOMPARE(*vault.seal(a), a); // never sealed twice
}

void TestSecretVault::plainSecretLookingSealedSurvives()
{
    TestClock clock;
    SecretVault vault(std::make_shared<ScriptedKeyStore>(), &clock);
    vault.setKeyForTest(fixedKey());
    for (const QString plain : {QStringLiteral("g1:hunter2"), QStringLiteral("g1:"), QStringLiteral("g1:QUJD")}) {
        const auto sealed = vault.seal(plain);
        QVERIFY(sealed);
        QVERIFY(*sealed != plain);
        QCOMPARE(vault.unseal(*sealed).value, plain);
    }
}

void TestSecretVault::shortAndForeignValuesAreUnreadable_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("debugLine");

    const QString unreadable = QStringLiteral("Geheimfach: aufschliessen fehlgeschlagen (%1)");
    QTest::newRow("27 bytes") << QStringLiteral("g1:") + QString::fromLatin1(QByteArray(27, 'x').toBase64())
                              << int(UnsealResult::Status::Unreadable) << unreadable.arg(QStringLiteral("zu kurz"));
    QTest::newRow("not base64") << QStringLiteral("g1:***") << int(UnsealResult::Status::Unreadable)
                                << unreadable.arg(QStringLiteral("kein Base64"));
    QTest::newRow("other key") << QStringLiteral("other-key") << int(UnsealResult::Status::Unreadable)
                               << unreadable.arg(QStringLiteral("Prüfsumme passt nicht"));
    QTest::newRow("plain") << QStringLiteral("plain text") << int(UnsealResult::Status::Plain) << QString();
}

void TestSecretVault::shortAndForeignValuesAreUnreadable()
{
    QFETCH(QString, stored);
    QFETCH(int, status);
    QFETCH(QString, debugLine);
    TestClock clock;
    SecretVault vault(std::make_shared<ScriptedKeyStore>(), &clock);
    if (stored == QLatin1String("other-key")) {
        vault.setKeyForTest(fixedKey('o'));
        stored = *vault.seal(QStringLiteral("sealed elsewhere"));
    }
    vault.setKeyForTest(fixedKey());
    logTexts();
    const UnsealResult r = vault.unseal(stored);
    QCOMPARE(logTexts(), debugLine.isEmpty() ? QStringList() : QStringList{debugLine});
    QCOMPARE(int(r.status), status);
    QCOMPARE(r.value, r.status == UnsealResult::Status::Plain ? stored : QString());

    // Exactly 28 bytes is the sealing of the empty text: it opens to the empty text.
    const QString emptySealed = QStringLiteral("g1:") + QString::fromLatin1(aesGcmEncrypt({}, fixedKey())->toBase64());
    QCOMPARE(vault.unseal(emptySealed).status, UnsealResult::Status::Opened);
    QCOMPARE(vault.unseal(emptySealed).value, QString());
}

void TestSecretVault::withoutKeyNothingIsSealed()
{
    TestClock clock;
    SecretVault sealer(std::make_shared<ScriptedKeyStore>(), &clock);
    sealer.setKeyForTest(fixedKey());
    const QString earlier = *sealer.seal(QStringLiteral("from an earlier run"));

    auto store = std::make_shared<ScriptedKeyStore>();
    store->answer = {KeyRead::Status::Unavailable, {}, QStringLiteral("locked")};
    SecretVault vault(store, &clock);
    logTexts();
    QVERIFY(openVault(vault));
    QVERIFY(logTexts().contains("Geheimfach: kein sicherer Speicher (locked)"));
    QVERIFY(!vault.hasKey());
    QCOMPARE(vault.seal(QStringLiteral("new secret")), std::nullopt); // fails closed
    QCOMPARE(vault.seal(QString()), std::optional<QString>(QString()));
    QCOMPARE(vault.unseal(QStringLiteral("plain")).value, QStringLiteral("plain"));
    QCOMPARE(vault.unseal(earlier).status, UnsealResult::Status::Unreadable);
    QCOMPARE(store->writes, 0);
}

void TestSecretVault::keyFileIsOwnerOnlyAndReused()
{
    TempDataDir dir;
    TestClock clock;
    QString sealed;
    {
        SecretVault vault(std::make_shared<KeyFileStore>(dir.path()), &clock);
        QVERIFY(openVault(vault));
        QVERIFY(vault.hasKey());
        sealed = *vault.seal(QStringLiteral("kept across runs"));
    }
    KeyFileStore files(dir.path());
    const QString path = files.filePath(QString::fromLatin1(SecretVault::kEntryName));
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(QByteArray::fromBase64(dir.read(QFileInfo(path).fileName())).size(), 32);
    QCOMPARE(dir.read(QFileInfo(path).fileName()).size(), 44);

    SecretVault again(std::make_shared<KeyFileStore>(dir.path()), &clock);
    QVERIFY(openVault(again));
    QCOMPARE(again.unseal(sealed).value, QStringLiteral("kept across runs"));
}

void TestSecretVault::damagedKeyFileIsKeptNotReplaced_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty") << QByteArray() << "leer";
    QTest::newRow("cut short") << QByteArray(32, 'k').toBase64().left(22) << "16 statt 32 Bytes";
    QTest::newRow("not base64") << QByteArray("not*base64!") << "kein Base64";
}

void TestSecretVault::damagedKeyFileIsKeptNotReplaced()
{
    // A key file that no longer holds a key: values sealed under the real key must stay
    // openable once it is restored, so it is copied aside and never written over, and the
    // vault runs without a key (nothing new is sealed, nothing stored in the clear).
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    TempDataDir dir;
    TestClock clock;
    KeyFileStore files(dir.path());
    const QString name = QFileInfo(files.filePath(QString::fromLatin1(SecretVault::kEntryName))).fileName();
    dir.write(name, content);
    LogBuffer::takeAll();
    SecretVault vault(std::make_shared<KeyFileStore>(dir.path()), &clock);
    QVERIFY(openVault(vault));
    QVERIFY(!vault.hasKey());
    QVERIFY(vault.keyDamaged());
    QCOMPARE(dir.read(name), content);
    QCOMPARE(vault.damagedKeyCopy(), dir.file(name + QStringLiteral(".damaged")));
    QCOMPARE(dir.read(name + QStringLiteral(".damaged")), content);
    QCOMPARE(vault.seal(QStringLiteral("neu")), std::nullopt);
    const QList<LogEntry> lines = LogBuffer::takeAll();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().text, QStringLiteral("GEHEIMFACH Schlüssel unlesbar (%1), nicht ersetzt, Kopie: %2.damaged — "
                                                "gespeicherte Geheimnisse bleiben verschlossen, neue werden nicht "
                                                "gespeichert").arg(why, name));

    // The next start finds it the same way; the copy kept first stays.
    dir.write(name + QStringLiteral(".damaged"), "first copy");
    SecretVault again(std::make_shared<KeyFileStore>(dir.path()), &clock);
    QVERIFY(openVault(again));
    QVERIFY(again.keyDamaged());
    QCOMPARE(dir.read(name), content);
    QCOMPARE(dir.read(name + QStringLiteral(".damaged")), QByteArray("first copy"));
}

void TestSecretVault::noEntryMakesKeyButUnavailableWaits()
{
    TestClock clock;
    auto store = std::make_shared<ScriptedKeyStore>();
    store->answer = {KeyRead::Status::Unavailable, {}, QStringLiteral("timeout")};
    SecretVault vault(store, &clock);
    logTexts();
    QVERIFY(openVault(vault));
    QVERIFY(logTexts().contains("Geheimfach: kein sicherer Speicher (timeout)"));
    QVERIFY(!vault.hasKey());
    QCOMPARE(store->writes, 0); // a storage that did not answer is never given a new key

    QVERIFY(openVault(vault)); // too soon: not asked again
    QCOMPARE(store->reads, 1);

    clock.advance(SecretVault::kRetryAfterMs);
    store->answer = {KeyRead::Status::NoEntry, {}, {}};
    QVERIFY(openVault(vault));
    QCOMPARE(store->reads, 2);
    QVERIFY(vault.hasKey());
    QCOMPARE(store->writes, 1);
    QVERIFY(openVault(vault));
    QCOMPARE(store->reads, 2); // done for the run
}

void TestSecretVault::concurrentOpensShareOneCreation()
{
    TestClock clock;
    auto store = std::make_shared<ScriptedKeyStore>();
    store->holdReads = true;
    SecretVault vault(store, &clock);
    QFuture<void> first = vault.open();
    QFuture<void> second = vault.open();
    QVERIFY(!first.isFinished());
    QVERIFY(!second.isFinished());
    store->release();
    QTRY_VERIFY(first.isFinished() && second.isFinished());
    QCOMPARE(store->reads, 1);
    QCOMPARE(store->writes, 1);
    QVERIFY(vault.hasKey());
}

void TestSecretVault::failedKeyWriteLeavesNoKey()
{
    TestClock clock;
    auto store = std::make_shared<ScriptedKeyStore>();
    store->writeError = QStringLiteral("disk full");
    SecretVault vault(store, &clock);
    logTexts();
    QVERIFY(openVault(vault));
    QVERIFY(logTexts().contains("Geheimfach: kein sicherer Speicher (disk full)"));
    QVERIFY(!vault.hasKey());
    QCOMPARE(vault.seal(QStringLiteral("x")), std::nullopt);
}

void TestSecretVault::deviceStoreFallsBackToKeyFileWithoutKeyring()
{
    TempDataDir dir;
    TestClock clock;
    // The real keyring store: without a Secret Service on the session bus it reports that
    // there is no keyring, and the owner-only key file takes over.
    auto device = std::make_shared<DeviceKeyStore>(std::make_unique<KeychainKeyStore>(QStringLiteral("TelvarTest")),
                                                   std::make_unique<KeyFileStore>(dir.path()));
    SecretVault vault(device, &clock);
    QVERIFY(openVault(vault));
    if (!device->usesKeyFile())
        QSKIP("a keyring service answers on this machine");
    QVERIFY(vault.hasKey());
    QVERIFY(KeyFileStore(dir.path()).exists(QString::fromLatin1(SecretVault::kEntryName)));
}

void TestSecretVault::unreadableSealedEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    TestClock clock;
    SecretVault other(std::make_shared<ScriptedKeyStore>(), &clock);
    other.setKeyForTest(fixedKey('o'));
    SecretVault mine(std::make_shared<ScriptedKeyStore>(), &clock);
    mine.setKeyForTest(fixedKey());
    const QString foreign = *other.seal(QStringLiteral("a"));
    const QString own = *mine.seal(QStringLiteral("b"));
    QTest::newRow("not json") << QStringLiteral("{oops") << QStringList();
    QTest::newRow("no profiles list") << QStringLiteral(R"({"profiles":{}})") << QStringList();
    QTest::newRow("mixed") << QStringLiteral(R"({"profiles":[{"id":"1","password":"%1"},{"id":"2","password":"%2"},)"
                                             R"({"id":3,"password":"%1"},{"id":"4","password":"plain"},7,)"
                                             R"({"id":"5","password":"%1"}]})")
                                  .arg(foreign, own)
                           << QStringList{QStringLiteral("1"), QStringLiteral("5")};
}

void TestSecretVault::unreadableSealedEntries()
{
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    TestClock clock;
    SecretVault vault(std::make_shared<ScriptedKeyStore>(), &clock);
    vault.setKeyForTest(fixedKey());
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const auto entries = vault.unreadableSealedEntries(text);
    qInstallMessageHandler(old);
    QCOMPARE(entries.keys(), ids);
    for (const QString &id : ids)
        QCOMPARE(entries.value(id).value(QStringLiteral("id")).toString(), id);
}

void TestSecretVault::keyringKeepsTheKey()
{
    if (!platform::keyringServicePresent())
        QSKIP("no keyring service on this session bus (run under scripts/with-keyring)");
    TempDataDir dir;
    TestClock clock;
    const QString service = QStringLiteral("TelvarTest-%1").arg(QCoreApplication::applicationPid());
    auto device = [&] {
        return std::make_shared<DeviceKeyStore>(std::make_unique<KeychainKeyStore>(service),
                                                std::make_unique<KeyFileStore>(dir.path()));
    };
    QString sealed;
    {
        auto store = device();
        SecretVault vault(store, &clock);
        QVERIFY(openVault(vault));
        QVERIFY(vault.hasKey());
        QVERIFY(!store->usesKeyFile());
        sealed = *vault.seal(QStringLiteral("im Schlüsselbund"));
    }
    QVERIFY(!KeyFileStore(dir.path()).exists(QString::fromLatin1(SecretVault::kEntryName)));
    SecretVault again(device(), &clock);
    QVERIFY(openVault(again));
    QCOMPARE(again.unseal(sealed).value, QStringLiteral("im Schlüsselbund"));
}

void TestSecretVault::keyFileTakesOverWhereKeyringHasNone_data()
{
    QTest::addColumn<int>("keyringStatus");
    QTest::addColumn<bool>("fileBefore");
    QTest::addColumn<bool>("expectFile");
    QTest::newRow("no keyring service") << int(KeyRead::Status::NoService) << false << true;
    QTest::newRow("keyring empty, key file left from before") << int(KeyRead::Status::NoEntry) << true << true;
    QTest::newRow("keyring empty, no key file") << int(KeyRead::Status::NoEntry) << false << false;
}

void TestSecretVault::keyFileTakesOverWhereKeyringHasNone()
{
    QFETCH(int, keyringStatus);
    QFETCH(bool, fileBefore);
    QFETCH(bool, expectFile);
    TempDataDir dir;
    TestClock clock;
    QString sealedBefore;
    if (fileBefore) {
        SecretVault early(std::make_shared<KeyFileStore>(dir.path()), &clock);
        QVERIFY(openVault(early));
        sealedBefore = *early.seal(QStringLiteral("sealed with the key file"));
    }
    auto keyring = std::make_unique<ScriptedKeyStore>();
    keyring->answer = {KeyRead::Status(keyringStatus), {}, QStringLiteral("none")};
    ScriptedKeyStore *ring = keyring.get();
    auto device = std::make_shared<DeviceKeyStore>(std::move(keyring), std::make_unique<KeyFileStore>(dir.path()));
    SecretVault vault(device, &clock);
    logTexts();
    QVERIFY(openVault(vault));
    QCOMPARE(logTexts().filter(QRegularExpression("^Geheimfach: kein Schlüsselbund")).size(), expectFile ? 1 : 0);
    QVERIFY(vault.hasKey());
    QCOMPARE(device->usesKeyFile(), expectFile);
    QCOMPARE(ring->writes, expectFile ? 0 : 1);
    QCOMPARE(KeyFileStore(dir.path()).exists(QString::fromLatin1(SecretVault::kEntryName)), expectFile);
    if (fileBefore)
        QCOMPARE(vault.unseal(sealedBefore).value, QStringLiteral("sealed with the key file"));
}

QTEST_GUILESS_MAIN(TestSecretVault)
#include "tst_secretvault.moc"
