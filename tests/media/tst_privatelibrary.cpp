// The personal library's records and store on a temporary folder with a real vault: the
// reading rules of private_library.json, the address rules, sealing with and without a device
// key, and the damaged-file cases (the .bak copy, a file kept aside, a sealed value this
// device cannot open).
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/secretvault.h"
#include "media/library/privatelibrary.h"
#include "support/awaitfuture.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A machine without any secure storage: the vault runs without a key.
class NoStorage : public SecretKeyStore
{
public:
    QFuture<KeyRead> read(const QString &) override { return readyFuture(KeyRead{KeyRead::Status::NoService, {}, {}}); }
    QFuture<QString> write(const QString &, const QString &) override { return readyFuture(QStringLiteral("none")); }
};

struct Rig
{
    TempDataDir dir;
    TestClock clock;
    std::unique_ptr<SecretVault> vault;
    std::unique_ptr<PrivateLibrary> library;
    explicit Rig(bool withKey = true) { reopen(withKey); }
    void reopen(bool withKey)
    {
        library.reset();
        if (withKey)
            vault = std::make_unique<SecretVault>(std::make_shared<KeyFileStore>(dir.path()), &clock);
        else
            vault = std::make_unique<SecretVault>(std::make_shared<NoStorage>(), &clock);
        library = std::make_unique<PrivateLibrary>(dir.path(), *vault, clock);
    }
    void load()
    {
        awaitFuture(library->load());
        waitForPendingFileWrites();
    }
    QJsonObject file() const { return QJsonDocument::fromJson(dir.read("private_library.json")).object(); }
    QJsonObject source(int c, int s) const
    {
        return file().value("categories").toArray().at(c).toObject().value("sources").toArray().at(s).toObject();
    }
};

QByteArray doc(const QByteArray &categories)
{
    return "{\"categories\":" + categories + "}";
}

} // namespace

class TestPrivateLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void categoryReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("adult");
        QTest::addColumn<int>("sources");
        QTest::newRow("only id and name") << QByteArray("{\"id\":\"a\",\"name\":\"N\"}") << true << "video" << false << 0;
        QTest::newRow("series") << QByteArray("{\"id\":\"a\",\"name\":\"N\",\"kind\":\"series\"}") << true << "series" << false << 0;
        QTest::newRow("capital Series") << QByteArray("{\"id\":\"a\",\"name\":\"N\",\"kind\":\"Series\"}") << true << "video" << false << 0;
        QTest::newRow("adult text true") << QByteArray("{\"id\":\"a\",\"name\":\"N\",\"adult\":\"true\"}") << true << "video" << false << 0;
        QTest::newRow("adult true") << QByteArray("{\"id\":\"a\",\"name\":\"N\",\"adult\":true}") << true << "video" << true << 0;
        QTest::newRow("no name") << QByteArray("{\"id\":\"a\"}") << false << "" << false << 0;
        QTest::newRow("source without path dropped")
            << QByteArray("{\"id\":\"a\",\"name\":\"N\",\"sources\":[{\"id\":\"s\"},{\"id\":\"t\",\"path\":\"/x\"}]}") << true << "video"
            << false << 1;
        QTest::newRow("not an object") << QByteArray("[1]") << false << "" << false << 0;
    }
    void categoryReading()
    {
        QFETCH(QByteArray, json);
        const QJsonValue v = json.startsWith('[') ? QJsonValue(QJsonDocument::fromJson(json).array().at(0))
                                                  : QJsonValue(QJsonDocument::fromJson(json).object());
        const std::optional<PrivateCategory> c = PrivateCategory::fromJson(v);
        QFETCH(bool, read);
        QCOMPARE(c.has_value(), read);
        if (!c)
            return;
        QTEST(privateKindName(c->kind), "kind");
        QTEST(c->adult, "adult");
        QTEST(int(c->sources.size()), "sources");
    }

    void sourceReading()
    {
        const QByteArray stored = "{\"id\":\"s\",\"path\":\"/p\",\"type\":\"WebDAV\",\"user\":null}";
        const auto s = PrivateSource::fromJson(QJsonDocument::fromJson(stored).object());
        QVERIFY(s);
        QCOMPARE(s->type, SourceType::local);
        QCOMPARE(s->user, QString());
        QCOMPARE(s->pass, QString());
        const QByteArray written = "{\"id\":\"s\",\"type\":\"local\",\"path\":\"/p\",\"user\":\"\",\"pass\":\"\"}";
        QCOMPARE(s->toJson().toJson(), written);
        // A number where a text belongs is a damaged record, not a missing one.
        const QJsonObject numberId = QJsonDocument::fromJson("{\"id\":1,\"path\":\"/p\"}").object();
        const QJsonObject objectSources = QJsonDocument::fromJson("{\"id\":\"a\",\"name\":\"N\",\"sources\":{}}").object();
        QVERIFY_THROWS_EXCEPTION(LibraryTypeError, PrivateSource::fromJson(numberId));
        QVERIFY_THROWS_EXCEPTION(LibraryTypeError, PrivateCategory::fromJson(objectSources));
    }

    void addressRules_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("type");
        QTest::newRow("bare host") << "192.168.1.50/filme" << "http://192.168.1.50/filme" << "http";
        QTest::newRow("network path") << "  \\\\NAS\\filme  " << "\\\\NAS\\filme" << "local";
        QTest::newRow("SMB capitals") << "SMB://nas/share" << "SMB://nas/share" << "smb";
        QTest::newRow("FTP capitals") << "FTP://nas/filme" << "FTP://nas/filme" << "ftp";
        QTest::newRow("empty") << "" << "" << "http";
    }
    void addressRules()
    {
        QFETCH(QString, entered);
        QTEST(normaliseSourceAddress(entered), "stored");
        QTEST(sourceTypeName(sourceTypeOfAddress(entered)), "type");
    }

    void addingAndChanging()
    {
        Rig rig;
        rig.load();
        QSignalSpy changes(rig.library.get(), &PrivateLibrary::changeCounterChanged);
        const PrivateCategory c = awaitFuture(rig.library->addCategory(false, PrivateKind::image, "   "));
        QCOMPARE(c.name, QStringLiteral("Neue Kategorie"));
        awaitFuture(rig.library->updateCategory(c.id, true, PrivateKind::series, ""));
        QCOMPARE(rig.library->categoryById(c.id)->name, QStringLiteral("Neue Kategorie"));
        QCOMPARE(rig.library->categoryById(c.id)->kind, PrivateKind::series);
        QVERIFY(rig.library->categories(true).isEmpty());
        // A network path keeps no credentials; typed user information leaves the address.
        awaitFuture(rig.library->addNetworkSource(c.id, "  \\\\NAS\\filme ", "u", "p"));
        awaitFuture(rig.library->addNetworkSource(c.id, "http://anna:s%40cret@nas:5005/filme", "", ""));
        const QList<PrivateSource> sources = rig.library->categoryById(c.id)->sources;
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources[0].type, SourceType::local);
        QCOMPARE(sources[0].path, QStringLiteral("\\\\NAS\\filme"));
        QVERIFY(sources[0].user.isEmpty() && sources[0].pass.isEmpty());
        QCOMPARE(sources[1].path, QStringLiteral("http://nas:5005/filme"));
        QCOMPARE(sources[1].user, QStringLiteral("anna"));
        QCOMPARE(sources[1].pass, QStringLiteral("s@cret"));
        QVERIFY(sources[0].id != sources[1].id);
        awaitFuture(rig.library->removeCategory("nothing"));
        QCOMPARE(changes.size(), 5); // every save notifies, also one that removed nothing
        waitForPendingFileWrites();
        QVERIFY(!rig.dir.read("private_library.json").contains("s@cret"));
        QVERIFY(!rig.dir.read("private_library.json").contains("anna"));
    }

    void credentialsSealedAndRoundTrip()
    {
        Rig rig;
        rig.load();
        const PrivateCategory c = awaitFuture(rig.library->addCategory(true, PrivateKind::video, "Filme"));
        awaitFuture(rig.library->addNetworkSource(c.id, "ftp://nas/filme", "user", "g1:looks-sealed"));
        waitForPendingFileWrites();
        const QJsonObject s = rig.source(0, 0);
        QVERIFY(s.value("user").toString().startsWith("g1:"));
        QVERIFY(s.value("pass").toString() != "g1:looks-sealed");
        QCOMPARE(QStringList(s.keys()), (QStringList{"id", "pass", "path", "type", "user"}));
        QVERIFY(rig.dir.read("private_library.json").startsWith("{\"categories\":[{\"id\":\""));
        // A second run opens them again, the lookalike included.
        rig.reopen(true);
        rig.load();
        const PrivateCategory back = rig.library->categories().at(0);
        QCOMPARE(back.id, c.id);
        QVERIFY(back.adult);
        QCOMPARE(back.sources.at(0).user, QStringLiteral("user"));
        QCOMPARE(back.sources.at(0).pass, QStringLiteral("g1:looks-sealed"));
    }

    void plainCredentialsSealedOnLoad()
    {
        Rig rig;
        awaitFuture(rig.vault->open());
        const QString sealedUser = *rig.vault->seal("anna");
        rig.dir.write("private_library.json",
                      doc("[{\"id\":\"c\",\"name\":\"N\",\"sources\":[{\"id\":\"s\",\"type\":\"http\",\"path\":\"http://nas/\",\"user\":\""
                          + sealedUser.toUtf8() + "\",\"pass\":\"plain\"}]}]"));
        rig.load();
        QCOMPARE(rig.library->categories().at(0).sources.at(0).user, QStringLiteral("anna"));
        QCOMPARE(rig.library->categories().at(0).sources.at(0).pass, QStringLiteral("plain"));
        QVERIFY(rig.source(0, 0).value("pass").toString().startsWith("g1:"));
    }

    void addressWithUserInformationOnLoad()
    {
        Rig rig;
        rig.dir.write("private_library.json",
                      doc("[{\"id\":\"c\",\"name\":\"N\",\"sources\":[{\"id\":\"s\",\"type\":\"ftp\","
                          "\"path\":\"ftp://anna:geheim@nas/filme\"}]}]"));
        rig.load();
        const PrivateSource s = rig.library->categories().at(0).sources.at(0);
        QCOMPARE(s.path, QStringLiteral("ftp://nas/filme"));
        QCOMPARE(s.user, QStringLiteral("anna"));
        QCOMPARE(s.pass, QStringLiteral("geheim"));
        QVERIFY(!rig.dir.read("private_library.json").contains("geheim"));
        QCOMPARE(rig.source(0, 0).value("path").toString(), QStringLiteral("ftp://nas/filme"));
    }

    void withoutKeyNothingInTheClear()
    {
        Rig rig(false);
        rig.load();
        QSignalSpy told(rig.library.get(), &PrivateLibrary::secretsNotSaved);
        const PrivateCategory c = awaitFuture(rig.library->addCategory(false, PrivateKind::video, "Filme"));
        QCOMPARE(told.size(), 0);
        awaitFuture(rig.library->addNetworkSource(c.id, "http://nas/filme", "anna", "secret"));
        waitForPendingFileWrites();
        QCOMPARE(told.size(), 1);
        QVERIFY(rig.library->hasUnsavedSecrets());
        QVERIFY(!rig.dir.read("private_library.json").contains("secret"));
        QVERIFY(!rig.dir.read("private_library.json").contains("anna"));
        // Kept for this run.
        QCOMPARE(rig.library->categories().at(0).sources.at(0).pass, QStringLiteral("secret"));
    }

    void sealedValueOfAnotherKeyKept()
    {
        Rig rig;
        const QByteArray foreign = "g1:" + QByteArray(40, 'A');
        rig.dir.write("private_library.json",
                      doc("[{\"id\":\"c\",\"name\":\"N\",\"sources\":[{\"id\":\"s\",\"type\":\"ftp\",\"path\":\"ftp://nas/\",\"user\":\""
                          + foreign + "\",\"pass\":\"" + foreign + "\"}]}]"));
        rig.load();
        QCOMPARE(rig.library->categories().at(0).sources.at(0).user, QString());
        awaitFuture(rig.library->addCategory(false, PrivateKind::video, "x"));
        waitForPendingFileWrites();
        QCOMPARE(rig.source(0, 0).value("user").toString(), QString::fromLatin1(foreign));
    }

    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<QByteArray>("bak");
        QTest::addColumn<int>("categories");
        QTest::addColumn<bool>("keptAside");
        const QByteArray good = doc("[{\"id\":\"a\",\"name\":\"A\"},{\"id\":\"b\",\"name\":\"B\"}]");
        QTest::newRow("truncated, .bak good") << good.left(20) << good << 2 << false;
        QTest::newRow("truncated, no .bak") << good.left(20) << QByteArray() << 0 << true;
        QTest::newRow("one record of a wrong type") << doc("[{\"id\":5,\"name\":\"A\"},{\"id\":\"b\",\"name\":\"B\"}]") << QByteArray() << 1 << true;
        QTest::newRow("categories not a list") << doc("{\"id\":\"a\"}") << QByteArray() << 0 << true;
    }
    void damagedFile()
    {
        QFETCH(QByteArray, main);
        QFETCH(QByteArray, bak);
        Rig rig;
        rig.dir.write("private_library.json", main);
        if (!bak.isEmpty())
            rig.dir.write("private_library.json.bak", bak);
        rig.load();
        QTEST(int(rig.library->categories().size()), "categories");
        QFETCH(bool, keptAside);
        QCOMPARE(rig.dir.exists("private_library.json.damaged"), keptAside);
        if (keptAside)
            QCOMPARE(rig.dir.read("private_library.json.damaged"), main);
    }
};

QTEST_GUILESS_MAIN(TestPrivateLibrary)
#include "tst_privatelibrary.moc"
