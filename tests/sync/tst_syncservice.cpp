// The sync service against a fake sync.php on loopback over TLS (trusted through the test CA
// handed in as the client's pinned root), with two devices: each a real settings store,
// profile services and VPN store on its own temporary folder.

#include "core/futures.h"
#include "core/secretvault.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sync/filemerge.h"
#include "sync/syncrelay.h"
#include "sync/syncservice.h"
#include "sync/syncstores.h"
#include "vpn/vpnstore.h"

#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"
#include "support/testca.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>

#include <algorithm>

namespace {

// What sync.php keeps per account tag: the bundle, its revision and earlier bundles.
struct FakeSyncServer
{
    struct Account
    {
        qint64 rev = 0;
        QString blob;
        QList<QPair<qint64, QString>> backups; // id -> blob
    };
    mutable QMutex mutex;
    QHash<QString, Account> accounts;
    int staleAnswers = 0;   // the next uploads answered stale regardless
    int failUploads = 0;    // the next uploads answered 500
    bool failDownloads = false; // every GET answered 500
    QList<QJsonObject> posts;

    HttpServerFixture::Response handle(const HttpServerFixture::Request &r)
    {
        QMutexLocker lock(&mutex);
        if (r.method == "POST") {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            posts.append(body);
            if (failUploads > 0) {
                --failUploads;
                return HttpServerFixture::Response::json(R"({"ok":false})", 500);
            }
            Account &a = accounts[body.value("key").toString()];
            const qint64 rev = body.value("rev").toInteger();
            // Only an upload on the latest revision is taken; a revision of 0 does not force
            // its way over what another device stored.
            if (staleAnswers > 0 || rev != a.rev) {
                if (staleAnswers > 0)
                    --staleAnswers;
                return HttpServerFixture::Response::json(R"({"ok":false,"stale":true})");
            }
            a.rev += 1;
            a.blob = body.value("blob").toString();
            return HttpServerFixture::Response::json(QJsonDocument(QJsonObject{{"ok", true}, {"rev", a.rev}}).toJson());
        }
        if (failDownloads)
            return HttpServerFixture::Response::json(R"({"ok":false})", 500);
        const QString key = r.query.queryItemValue("key");
        const Account a = accounts.value(key);
        const QString action = r.query.queryItemValue("do");
        QJsonObject answer{{"ok", true}};
        if (action == "sicherungen") {
            QJsonArray list;
            for (const auto &b : a.backups)
                list.append(QJsonObject{{"id", b.first}, {"grund", b.first == 1 ? "einbruch" : "taeglich"}, {"gesichertAt", 1700000000}});
            list.append(QJsonObject{{"id", "x"}});
            answer.insert("sicherungen", list);
        } else if (action == "sicherung") {
            for (const auto &b : a.backups)
                if (QString::number(b.first) == r.query.queryItemValue("id"))
                    answer.insert("blob", b.second);
        } else {
            answer.insert("rev", a.rev);
            if (r.query.queryItemValue("nur_rev") != "1" && !a.blob.isEmpty())
                answer.insert("blob", a.blob);
        }
        return HttpServerFixture::Response::json(QJsonDocument(answer).toJson());
    }
    int postCount() const
    {
        QMutexLocker lock(&mutex);
        return int(posts.size());
    }
    Account account(const QString &tag) const
    {
        QMutexLocker lock(&mutex);
        return accounts.value(tag);
    }
};

struct FakeIdentity : AccountIdentity
{
    std::optional<QString> key;
    std::optional<QString> token = QStringLiteral("geraet-token");
    std::optional<QString> accountKey() const override { return key; }
    std::optional<QString> deviceToken() const override { return token; }
};

struct Device
{
    SettingsRig rig;
    FakeIdentity identity;
    SyncRelay relay;
    std::unique_ptr<AttachedSyncStores> stores;
    std::unique_ptr<SyncService> service;
    std::unique_ptr<ProfileServices> profiles;
    std::unique_ptr<VpnStore> vpn;

    Device(const HttpServerFixture &server, const QString &user, const QString &pass,
           std::optional<QString> accountKey = std::nullopt)
    {
        identity.key = std::move(accountKey);
        rig.load();
        NewLineInput line;
        line.name = QStringLiteral("Linie");
        line.serverAddress = QStringLiteral("http://anbieter.example");
        line.user = user;
        line.password = pass;
        awaitFuture(rig.ops->addLine(line));
        SyncService::Config config;
        config.dataFolder = rig.dir.path();
        config.serverBase = server.baseUrl();
        config.server.appToken = QStringLiteral("app-token");
        config.server.roots = {TestCa::primary().caCertificate()};
        config.server.serverHost = server.baseUrl().host();
        stores = std::make_unique<AttachedSyncStores>(rig.dir.path(), *rig.store);
        service = std::make_unique<SyncService>(config, rig.clock, *rig.store, *rig.ops, identity, *stores);
        relay.attach(service.get());
        profiles = std::make_unique<ProfileServices>(rig.dir.path(), &rig.clock, relay, rig.store.get());
        vpn = std::make_unique<VpnStore>(rig.dir.path(), *rig.vault, rig.clock);
        stores->attachProfiles(profiles.get());
        stores->attachVpn(vpn.get());
    }
    // As the start-up does it: the pull before the profile store loads.
    void start()
    {
        awaitFuture(service->pull(), &rig.clock);
        profiles->list().load();
        awaitFuture(vpn->load());
        settle();
    }
    QStringList names() const
    {
        QStringList out;
        for (const Profile &p : profiles->list().profiles())
            out << p.name;
        out.sort();
        return out;
    }
    // The server's bundle of this identity holds a profile of that name.
    bool serverHolds(const FakeSyncServer &server, const QString &name)
    {
        const SyncScheme scheme = service->currentScheme().value();
        const std::optional<QString> text = openBase64(server.account(scheme.tag).blob, scheme.key);
        return text && filesOfBundle(*text).files.value_or(FileSet()).value("profiles.json").contains(name);
    }
    // Waits for it, moving this device's clock on, so an upload that waits for its quiet
    // time is sent as well.
    bool waitServerHolds(const FakeSyncServer &server, const QString &name)
    {
        return QTest::qWaitFor([&] {
            rig.clock.advance(500);
            return serverHolds(server, name);
        }, 10000);
    }
    void settle()
    {
        QVERIFY(QTest::qWaitFor([this] { return !service->busy() && !service->pulling(); }, 10000));
    }
};

} // namespace

class TestSyncService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void twoDevicesShareProfiles();
    void staleUploadPullsAndSendsAgain();
    void twiceStaleStaysPending();
    void freshInstallationWaitsForTheServer();
    void quietTimeAndSeriesLimit();
    void revisionCheck();
    void oldBundleIsReadOnceAndRewritten();
    void backupsAndRestore();
    void deleteEverywhere();
    void linesFollowTheAccount();
    void vpnTravelsOpen();
    void vpnWriteQueuesBehindSave();

private:
    HttpServerFixture m_server;
    std::shared_ptr<FakeSyncServer> m_sync;
};

void TestSyncService::initTestCase()
{
    QVERIFY2(TestCa::primary().isValid(), qPrintable(TestCa::primary().errorString()));
    QVERIFY(m_server.startTls(TestCa::primary()));
}

void TestSyncService::init()
{
    m_sync = std::make_shared<FakeSyncServer>();
    auto sync = m_sync;
    m_server.clearRoutes();
    m_server.clearRequests();
    m_server.addRoute("*", "/sync.php", [sync](const HttpServerFixture::Request &r) { return sync->handle(r); });
}

void TestSyncService::twoDevicesShareProfiles()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();

    const QString tag = a.service->currentScheme()->tag;
    const FakeSyncServer::Account stored = m_sync->account(tag);
    QVERIFY(stored.rev >= 1);
    QVERIFY(!stored.blob.contains("Anna"));
    QVERIFY(!QByteArray::fromBase64(stored.blob.toLatin1()).contains("Anna"));
    // Request fields as the server expects them; the app token header goes along.
    const QJsonObject post = m_sync->posts.first();
    QCOMPARE(post.keys(), (QStringList{"blob", "key", "rev", "token", "updatedAt"}));
    QCOMPARE(post.value("token").toString(), QStringLiteral("geraet-token"));
    QCOMPARE(post.value("key").toString(), tag);
    bool headerSeen = false;
    for (const auto &r : m_server.requests())
        headerSeen |= r.header("X-App-Token") == "app-token";
    QVERIFY(headerSeen);

    Device b(m_server, " kunde ", "geheim");
    b.start();
    QVERIFY2(b.names().contains("Anna"), qPrintable(b.names().join(',')));
    QCOMPARE(b.service->revision(), m_sync->account(tag).rev);
}

void TestSyncService::staleUploadPullsAndSendsAgain()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();
    Device b(m_server, "kunde", "geheim");
    b.start();
    b.settle();
    // A uploads again; B's revision is now old, so B's next upload is stale: it pulls,
    // merges and sends both profiles.
    a.profiles->list().createProfile("Carla", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Carla"));
    a.settle();
    const int before = m_sync->postCount();
    b.profiles->list().createProfile("Ben", false);
    QVERIFY(QTest::qWaitFor([&] { return m_sync->postCount() >= before + 2; }, 10000));
    b.settle();
    QVERIFY(!b.service->pending());
    for (const char *name : {"Anna", "Ben", "Carla"})
        QVERIFY2(b.names().contains(name), qPrintable(b.names().join(',')));
    a.start();
    QCOMPARE(a.names(), b.names());
}

void TestSyncService::twiceStaleStaysPending()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();
    m_sync->staleAnswers = 2;
    const int before = m_sync->postCount();
    awaitFuture(a.service->upload(), &a.rig.clock);
    a.settle();
    QCOMPARE(m_sync->postCount(), before + 2);
    QVERIFY(a.service->pending());
    // The next flush sends it.
    awaitFuture(a.service->flush(), &a.rig.clock);
    QCOMPARE(m_sync->postCount(), before + 3);
    QVERIFY(!a.service->pending());
}

void TestSyncService::freshInstallationWaitsForTheServer()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();

    // A new installation that cannot reach the server sends nothing and keeps its change.
    m_server.stop();
    Device fresh(m_server, "kunde", "geheim");
    fresh.start();
    const int before = m_sync->postCount();
    fresh.service->uploadNow();
    fresh.settle();
    QVERIFY(fresh.service->pending());
    QCOMPARE(fresh.names().size(), 1);
    QVERIFY(fresh.profiles->list().profiles().first().autoCreated);
    QVERIFY(m_server.startTls(TestCa::primary()));
    // Back online: the pull brings the user's profiles first, then the merged set goes up.
    awaitFuture(fresh.service->pullAndReload(), &fresh.rig.clock);
    QVERIFY(fresh.names().contains("Anna"));
    fresh.settle();
    QVERIFY(QTest::qWaitFor([&] {
        fresh.rig.clock.advance(1000);
        return m_sync->postCount() > before && !fresh.service->busy();
    }, 10000));
    QVERIFY(!fresh.service->pending());
}

void TestSyncService::quietTimeAndSeriesLimit()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();
    int posts = m_sync->postCount();
    // Changes every 10 s: each restarts the 20 s wait, so the one at 110 s goes up at 130 s.
    for (int t = 0; t <= 110; t += 10) {
        a.service->scheduleUpload();
        a.rig.clock.advance(10000);
        QCOMPARE(m_sync->postCount(), posts);
    }
    a.rig.clock.advance(9999);
    QCOMPARE(m_sync->postCount(), posts);
    a.rig.clock.advance(1);
    QVERIFY(QTest::qWaitFor([&] { return m_sync->postCount() == posts + 1; }, 10000));
    a.settle();
    posts = m_sync->postCount();
    // A series that goes on for 120 s goes up at its next change.
    for (int t = 0; t < 120; t += 10) {
        a.service->scheduleUpload();
        a.rig.clock.advance(10000);
    }
    QCOMPARE(m_sync->postCount(), posts);
    a.service->scheduleUpload();
    QVERIFY(QTest::qWaitFor([&] { return m_sync->postCount() == posts + 1; }, 10000));
    QVERIFY(!a.service->quietTimerActive());
}

void TestSyncService::revisionCheck()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();
    Device b(m_server, "kunde", "geheim");
    b.start();
    b.settle();
    a.profiles->list().createProfile("Carla", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Carla"));
    a.settle();
    logTexts();
    awaitFuture(b.service->checkRevision(), &b.rig.clock);
    QVERIFY(b.names().contains("Carla"));
    QVERIFY(logTexts().join('\n').contains("ABGLEICH: Tresor neuer ("));
    // A second check within 15 s sends nothing; an equal revision pulls nothing. Only the
    // revision questions are counted: the other device's own traffic may still land meanwhile.
    const auto revisionQuestions = [&] {
        const QList<HttpServerFixture::Request> all = m_server.requests();
        return std::count_if(all.begin(), all.end(), [](const HttpServerFixture::Request &r) {
            return r.path == QLatin1String("/sync.php") && r.query.queryItemValue(QStringLiteral("nur_rev")) == QLatin1String("1");
        });
    };
    const auto requests = revisionQuestions();
    b.rig.clock.advance(10000);
    awaitFuture(b.service->checkRevision());
    QCOMPARE(revisionQuestions(), requests);
    b.rig.clock.advance(6000);
    awaitFuture(b.service->checkRevision());
    QCOMPARE(revisionQuestions(), requests + 1);
}

void TestSyncService::oldBundleIsReadOnceAndRewritten()
{
    const SyncIdentityInput in{std::nullopt, "kunde", "geheim", "http://anbieter.example"};
    const SyncScheme legacy = SyncIdentity::legacyCurrent(in).value();
    const FileSet files{{"profiles.json", R"({"profiles":[{"id":"p1","name":"Oma","at":5},{"id":"p2","name":"Opa","at":5}]})"}};
    {
        QMutexLocker lock(&m_sync->mutex);
        m_sync->accounts[legacy.tag] = {3, sealToBase64(bundleText(files, 1), legacy.key), {}};
    }
    Device a(m_server, "kunde", "geheim");
    a.start();
    a.settle();
    QVERIFY2(a.names().contains("Oma") && a.names().contains("Opa"), qPrintable(a.names().join(',')));
    const FakeSyncServer::Account now = m_sync->account(a.service->currentScheme()->tag);
    QVERIFY(now.rev >= 1);
    const BundleFiles sent = filesOfBundle(openBase64(now.blob, a.service->currentScheme()->key).value());
    QVERIFY(sent.files->value("profiles.json").contains("Oma"));
}

void TestSyncService::backupsAndRestore()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();
    const SyncScheme scheme = a.service->currentScheme().value();
    const FileSet earlier{{"profiles.json", R"({"profiles":[{"id":"old1","name":"Verloren","at":5},{"id":"gone","name":"X","at":5,"del":true}]})"},
                          {"profile_old1.json", R"({"lastTab":3})"}};
    {
        QMutexLocker lock(&m_sync->mutex);
        m_sync->accounts[scheme.tag].backups = {{1, sealToBase64(bundleText(earlier, 1), scheme.key)}, {2, QString("kaputt")}};
    }
    const auto list = awaitFuture(a.service->listBackups());
    QVERIFY(list.has_value());
    QCOMPARE(list->size(), 2);
    QVERIFY(list->at(0).beforeLoss);
    QVERIFY(!list->at(1).beforeLoss);
    QVERIFY(!awaitFuture(a.service->fetchBackup(2)).has_value());
    const auto profiles = awaitFuture(a.service->fetchBackup(1));
    QCOMPARE(profiles->size(), 1);
    QCOMPARE(profiles->first().name, QStringLiteral("Verloren"));
    QCOMPARE(awaitFuture(a.service->restoreFromBackup(7, {"old1"})), 0);
    QCOMPARE(awaitFuture(a.service->restoreFromBackup(1, {"old1"}), &a.rig.clock), 1);
    a.settle();
    QVERIFY(a.names().contains("Verloren"));
    QVERIFY(a.rig.dir.exists("profile_old1.json"));

    // The import finds profiles of the line scheme stored under the earlier fast derivation.
    const SyncScheme oldLine = SyncIdentity::legacyOld({std::nullopt, "kunde", "geheim", "http://anbieter.example"}).value();
    {
        QMutexLocker lock(&m_sync->mutex);
        m_sync->accounts[oldLine.tag] = {1, sealToBase64(bundleText({{"profiles.json", R"({"profiles":[{"id":"z9","name":"Zora","at":5}]})"}}, 1), oldLine.key), {}};
    }
    const QList<RestoreCandidate> found = awaitFuture(a.service->findRestorableProfiles(), &a.rig.clock);
    QVERIFY(!found.isEmpty());
    QCOMPARE(found.first().profile.name, QStringLiteral("Zora"));
    QVERIFY(!found.first().presentHere);
    QCOMPARE(found.first().source, QStringLiteral("alte Fassung"));
    QCOMPARE(awaitFuture(a.service->importProfiles({found.first()}), &a.rig.clock), 1);
    a.settle();
    QVERIFY(a.names().contains("Zora"));

    m_server.stop();
    QVERIFY(!awaitFuture(a.service->listBackups(), &a.rig.clock).has_value());
    QVERIFY(m_server.startTls(TestCa::primary()));
}

void TestSyncService::deleteEverywhere()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    const Profile anna = a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();
    Device b(m_server, "kunde", "geheim");
    b.start();
    b.settle();
    // Another device's upload lands between this device's download and its tombstone: the
    // tombstone goes up on the newer bundle, which keeps the other device's profile.
    b.profiles->list().createProfile("Ben", false);
    QVERIFY(b.waitServerHolds(*m_sync, "Ben"));
    b.settle();
    a.profiles->list().deleteProfile(anna.id);
    a.settle();
    QVERIFY(awaitFuture(a.service->deleteEverywhere(anna.id), &a.rig.clock));
    b.start();
    QVERIFY(!b.names().contains("Anna"));
    QVERIFY(b.names().contains("Ben"));

    // A refused upload is reported as a failure.
    m_sync->failUploads = 1;
    logTexts();
    QVERIFY(!awaitFuture(a.service->deleteEverywhere("ben"), &a.rig.clock));
    QVERIFY(logTexts().join('\n').contains("ABGLEICH: Löschen überall fehlgeschlagen"));
    // So is a bundle that cannot be fetched: nothing was removed.
    m_sync->failDownloads = true;
    const int posts = m_sync->postCount();
    QVERIFY(!awaitFuture(a.service->deleteEverywhere("ben"), &a.rig.clock));
    m_sync->failDownloads = false;
    QCOMPARE(m_sync->postCount(), posts);
    QVERIFY(logTexts().join('\n').contains("ABGLEICH: Löschen überall fehlgeschlagen: Abruf fehlgeschlagen"));
}

void TestSyncService::linesFollowTheAccount()
{
    Device a(m_server, "kunde", "geheim", QStringLiteral("ab-cd-12"));
    a.start();
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();
    // The other device has a line of its own and the same account key.
    Device b(m_server, "zweit", "pw", QStringLiteral("ABCD12"));
    b.start();
    b.settle();
    QStringList users;
    for (const LineMap &l : b.rig.store->lines().all)
        users << l.value("user");
    users.sort();
    QCOMPARE(users, (QStringList{"kunde", "zweit"}));
    QVERIFY(b.names().contains("Anna"));
    QVERIFY(!b.rig.store->lines().syncMarks.entries.isEmpty());
}

void TestSyncService::vpnTravelsOpen()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    VpnConfig config;
    config.id = "v1";
    config.name = "Büro";
    config.ovpn = "client\nremote vpn.example 1194\n";
    config.username = "nutzer";
    config.password = "vpn-geheim";
    awaitFuture(a.vpn->put(config));
    a.profiles->list().createProfile("Anna", false);
    QVERIFY(a.waitServerHolds(*m_sync, "Anna"));
    a.settle();
    const FakeSyncServer::Account stored = m_sync->account(a.service->currentScheme()->tag);
    const FileSet sent = filesOfBundle(openBase64(stored.blob, a.service->currentScheme()->key).value()).files.value();
    QVERIFY2(sent.value("vpn.json").contains("vpn-geheim"), qPrintable(sent.value("vpn.json")));
    QVERIFY(!a.rig.dir.read("vpn.json").contains("vpn-geheim"));

    Device b(m_server, "kunde", "geheim");
    b.start();
    b.settle();
    QVERIFY(QTest::qWaitFor([&] { return b.vpn->find("v1").has_value(); }, 5000));
    QCOMPARE(b.vpn->find("v1")->password, QStringLiteral("vpn-geheim"));
    QVERIFY(!b.rig.dir.read("vpn.json").contains("vpn-geheim"));
}

// Sync's write of a merged vpn.json and a save of the store issued together: sync's write
// waits in the store's queue behind the save, so the save lands first and the merge after
// it. Written beside the queue, the pending save landed last and put back the document from
// before the merge: the configuration sync brought was gone from the file.
void TestSyncService::vpnWriteQueuesBehindSave()
{
    Device a(m_server, "kunde", "geheim");
    a.start();
    VpnConfig office;
    office.id = "v1";
    office.name = "Büro";
    office.ovpn = "client\nremote vpn.example 1194\n";
    awaitFuture(a.vpn->put(office));

    // An earlier write still running holds the queue; the user's change queues behind it.
    const auto held = startedPromise<void>();
    const QFuture<void> earlier = a.vpn->enqueueWrite([held] { return held->future(); });
    const QFuture<void> save = a.vpn->update(VpnUpdate::ofEnabled(true));
    // What sync writes: this device's document with a configuration from another device.
    QJsonObject merged = QJsonDocument::fromJson(a.vpn->encode()).object();
    QJsonArray profiles = merged.value("profiles").toArray();
    profiles.append(QJsonObject{{"id", "v2"}, {"name", "Zuhause"}, {"ovpn", "client\nremote heim.example 1194\n"},
                                {"username", ""}, {"password", "heim-geheim"}, {"at", 7}});
    merged.insert("profiles", profiles);
    const QFuture<void> synced = a.stores->writeVpn(QString::fromUtf8(QJsonDocument(merged).toJson(QJsonDocument::Compact)));
    QTest::qWait(50);
    QVERIFY(!synced.isFinished());
    QVERIFY(!a.rig.dir.read("vpn.json").contains("Zuhause"));

    held->finish();
    awaitFuture(earlier);
    awaitFuture(save);
    awaitFuture(synced);
    const QJsonObject file = QJsonDocument::fromJson(a.rig.dir.read("vpn.json")).object();
    QCOMPARE(file.value("enabled"), QJsonValue(true));
    QStringList ids;
    for (const QJsonValue &entry : file.value("profiles").toArray())
        ids << entry.toObject().value("id").toString();
    QCOMPARE(ids, (QStringList{"v1", "v2"}));
    QVERIFY(!a.rig.dir.read("vpn.json").contains("heim-geheim"));
    // The store read it back after sync's write: memory and file agree.
    QVERIFY(a.vpn->enabled());
    QVERIFY(a.vpn->find("v2").has_value());
    QCOMPARE(a.vpn->find("v2")->password, QStringLiteral("heim-geheim"));
}

QTEST_GUILESS_MAIN(TestSyncService)
#include "tst_syncservice.moc"
