// The VPN store on a temporary folder with a real vault: vpn.json fixtures read and written,
// the limit of three, tombstones, the connect order, the write queue, and the merge rules for
// a password this device cannot open, with two vault keys standing for two devices.
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/secretvault.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"
#include "vpn/vpnstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// One device: its data folder, its own key file and vault, and its store.
struct Device
{
    // Declared first so the folder exists before the vault and store are built from its path;
    // members are destroyed in reverse order, so the store goes before the vault it holds by
    // reference, and the folder goes last.
    TempDataDir dir;
    // The one clock both the vault and the store read; tests advance it to control the "at" times
    // that entries get and that merges compare.
    TestClock clock;
    std::unique_ptr<SecretVault> vault;
    std::unique_ptr<VpnStore> store;
    Device()
    {
        // Each Device has a key file in its own folder, so two Devices seal with different keys:
        // what one seals, the other cannot open, which the unreadable-password tests rely on.
        vault = std::make_unique<SecretVault>(std::make_shared<KeyFileStore>(dir.path()), &clock);
        // The vault is opened and awaited before the store is built on it; the store itself is not
        // loaded here, so a test can write its fixture files before calling load().
        awaitFuture(vault->open());
        store = std::make_unique<VpnStore>(dir.path(), *vault, clock);
    }
    void load() { awaitFuture(store->load()); }
    // Parses vpn.json anew on each call; if the file is missing or not a JSON object, Qt yields an
    // empty object.
    QJsonObject file() const { return QJsonDocument::fromJson(dir.read("vpn.json")).object(); }
    // QJsonArray::at gives an undefined value for an index out of range, so a missing entry comes
    // back as an empty object, not a crash.
    QJsonObject entry(int i) const { return file().value("profiles").toArray().at(i).toObject(); }
    // An empty string stands in when the vault gives no sealed value.
    QString seal(const QString &plain) const { return vault->seal(plain).value_or(QString()); }
};

// True only when the future carries an exception derived from std::exception.
bool failedWith(QFuture<void> f)
{
    // Awaited first so the queued work actually runs; waitForFinished below then rethrows an
    // exception the future carries, which is how Qt reports a failed future.
    awaitFuture(f);
    try {
        f.waitForFinished();
    } catch (const std::exception &) {
        return true;
    }
    return false;
}

// Builds a live configuration with a non-empty id and ovpn, the two fields without which load
// drops an entry; for example config("a") has ovpn "remote a.example 1194\n", username "user-a",
// name "VPN" and no password.
VpnConfig config(const QString &id, const QString &name = "VPN", const QString &password = QString())
{
    VpnConfig c;
    c.id = id;
    c.name = name;
    c.ovpn = "remote " + id + ".example 1194\n";
    c.username = "user-" + id;
    c.password = password;
    return c;
}

// Keeps list order, so comparing the result also checks the order of the configurations.
QStringList ids(const QList<VpnConfig> &list)
{
    QStringList out;
    for (const VpnConfig &c : list)
        out << c.id;
    return out;
}

} // namespace

// Each private slot is a QtTest test; a slot ending in _data supplies the rows that the slot of
// the same name fetches with QFETCH.
class TestVpnStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A fresh folder: the initial values; the first change writes the file in its key order.
    void noFile()
    {
        Device d;
        d.load();
        QVERIFY(d.store->profiles().isEmpty());
        QVERIFY(!d.store->enabled());
        QVERIFY(!d.store->autoConnect());
        QCOMPARE(d.store->mode(), VpnMode::fastest);
        // Loading with no file keeps the initial values in memory only; nothing is written until a
        // change.
        QVERIFY(!d.dir.exists("vpn.json"));
        // Attached after load, so the count covers only the update below.
        QSignalSpy counter(d.store.get(), &VpnStore::changeCounterChanged);
        awaitFuture(d.store->update(VpnUpdate::ofEnabled(true)));
        QCOMPARE(counter.count(), 1);
        // Compact JSON in a fixed key order, with every key present: untouched ones keep their
        // initial values, and fixedId and adresseOhneVpn are written as null.
        QCOMPARE(d.dir.read("vpn.json"),
                 QByteArray(R"({"profiles":[],"enabled":true,"autoConnect":false,"mode":"fastest","fixedId":null,)"
                            R"("priorityOrder":[],"adresseOhneVpn":null})"));
        // Even the very first write leaves a .bak beside the file.
        QVERIFY(d.dir.exists("vpn.json.bak"));
    }

    void readFixtures_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("names"); // of the configurations read, tombstones included
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("enabled");
        // An unknown mode falls back to fastest while the other keys, here enabled, are still
        // read.
        QTest::newRow("unknown mode") << QByteArray(R"({"profiles":[],"enabled":true,"mode":"schnell"})")
                                      << QStringList() << "fastest" << true;
        // Entry a is kept with its blank name turned into "VPN"; b (no ovpn), the one without id
        // and the bare number 7 are dropped; d is a tombstone, still read, and its name keeps its
        // spaces.
        QTest::newRow("entries without ovpn or id are dropped, blank name is VPN")
            << QByteArray(R"({"profiles":[{"id":"a","name":"  ","ovpn":"x"},{"id":"b","name":"B"},)"
                          R"({"name":"C","ovpn":"x"},7,{"id":"d","name":" D ","ovpn":"x","del":true}],"mode":"priority"})")
            << QStringList{"VPN", " D "} << "priority" << false;
        // The number as b's name stops reading: c is not read, and neither is enabled, which comes
        // after profiles, so it stays false.
        QTest::newRow("a wrong type ends the load at that entry")
            << QByteArray(R"({"profiles":[{"id":"a","name":"A","ovpn":"x"},{"id":"b","name":5,"ovpn":"x"},)"
                          R"({"id":"c","name":"C","ovpn":"x"}],"enabled":true})")
            << QStringList{"A"} << "fastest" << false;
        // The text "ja" for autoConnect stops reading: enabled before it is read, mode after it is
        // not, so mode stays fastest; the entry without a name becomes "VPN".
        QTest::newRow("a wrong top-level type ends it there")
            << QByteArray(R"({"profiles":[{"id":"a","ovpn":"x"}],"enabled":true,"autoConnect":"ja","mode":"fixed"})")
            << QStringList{"VPN"} << "fastest" << true;
        // A top-level array yields no configurations and every initial value.
        QTest::newRow("not an object") << QByteArray("[1,2]") << QStringList() << "fastest" << false;
    }
    void readFixtures()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, names);
        QFETCH(QString, mode);
        QFETCH(bool, enabled);
        Device d;
        d.dir.write("vpn.json", file);
        d.load();
        QStringList read;
        // profiles() includes tombstones, so their names appear in the list.
        for (const VpnConfig &c : d.store->profiles())
            read << c.name;
        QCOMPARE(read, names);
        // The mode is compared by its enum name, matching the text in the rows.
        QCOMPARE(enumName(d.store->mode()), mode);
        QCOMPARE(d.store->enabled(), enabled);
    }

    // A damaged vpn.json: its .bak stands in and is written back.
    void damagedFallsBack()
    {
        Device d;
        // Truncated JSON that cannot be parsed.
        d.dir.write("vpn.json", "{\"profiles\": [");
        d.dir.write("vpn.json.bak", R"({"profiles":[{"id":"a","name":"Bak","ovpn":"x"}],"autoConnect":true})");
        d.load();
        QCOMPARE(d.store->liveConfigs().size(), 1);
        QCOMPARE(d.store->liveConfigs().constFirst().name, QStringLiteral("Bak"));
        QVERIFY(d.store->autoConnect());
        // The configuration taken from the .bak is written back into vpn.json.
        QVERIFY(d.dir.read("vpn.json").contains("Bak"));
    }

    // At most three live configurations through put; tombstones do not count; a replace
    // keeps the place; the file is rewritten even when nothing was added.
    void limitAndTombstones()
    {
        Device d;
        d.load();
        // Three puts reach the limit.
        for (const char *id : {"a", "b", "c"})
            awaitFuture(d.store->put(config(id)));
        QSignalSpy counter(d.store.get(), &VpnStore::changeCounterChanged);
        // A fourth id is not added, yet the store still saves and signals once, as the check below
        // shows.
        awaitFuture(d.store->put(config("d")));
        QCOMPARE(ids(d.store->profiles()), (QStringList{"a", "b", "c"}));
        QCOMPARE(counter.count(), 1);
        // Advanced so the replace gets a later "at" than the first put of b.
        d.clock.advance(1000);
        // Same id b: the entry is replaced in place at index 1 and stamped with the current time.
        awaitFuture(d.store->put(config("b", "Neu")));
        QCOMPARE(d.store->profiles().at(1).name, QStringLiteral("Neu"));
        QCOMPARE(d.store->profiles().at(1).at, d.clock.nowMs());

        // With mode fixed on b, removing b must clear fixedId, checked below.
        awaitFuture(d.store->update(VpnUpdate::ofMode(VpnMode::fixed)));
        awaitFuture(d.store->update(VpnUpdate::ofFixedId(QStringLiteral("b"))));
        d.clock.advance(1000);
        awaitFuture(d.store->remove("b"));
        QVERIFY(!d.store->fixedId());
        // In the file, the tombstone keeps b's place and name, gains "del": true and the removal
        // time, and has ovpn and username emptied.
        const QJsonObject tomb = d.entry(1);
        QCOMPARE(tomb.value("name").toString(), QStringLiteral("Neu"));
        QCOMPARE(tomb.value("del"), QJsonValue(true));
        QCOMPARE(qint64(tomb.value("at").toDouble()), d.clock.nowMs());
        QCOMPARE(tomb.value("ovpn").toString(), QString());
        QCOMPARE(tomb.value("username").toString(), QString());
        QVERIFY(!d.entry(0).contains("del"));
        // d fits now because the tombstone of b does not count toward the three; it follows the
        // live entries a and c.
        awaitFuture(d.store->put(config("d")));
        QCOMPARE(ids(d.store->liveConfigs()), (QStringList{"a", "c", "d"}));

        // A second start reads the same.
        VpnStore again(d.dir.path(), *d.vault, d.clock);
        awaitFuture(again.load());
        // profiles() includes the tombstone, so this shows names, times and del flags all survive
        // the round trip through the file.
        QCOMPARE(again.profiles(), d.store->profiles());
    }

    void candidates_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("order");
        // Live a, b and c with a tombstone t between b and c; no row returns t.
        const QByteArray three = R"("profiles":[{"id":"a","ovpn":"x"},{"id":"b","ovpn":"x"},{"id":"t","ovpn":"","del":true},{"id":"c","ovpn":"x"}])";
        QTest::newRow("fastest: all live") << "{" + three + R"(,"mode":"fastest"})" << QStringList{"a", "b", "c"};
        // In fixed mode only the fixed id is a candidate.
        QTest::newRow("fixed") << "{" + three + R"(,"mode":"fixed","fixedId":"b"})" << QStringList{"b"};
        // A fixedId that names a tombstone falls back to all live entries in file order.
        QTest::newRow("fixed on a tombstone: all")
            << "{" + three + R"(,"mode":"fixed","fixedId":"t"})" << QStringList{"a", "b", "c"};
        // Listed ids come first in list order, skipping "x" (no such entry) and "t" (a tombstone);
        // the live ones not listed follow in file order: c, a, then b.
        QTest::newRow("priority, then the rest")
            << "{" + three + R"(,"mode":"priority","priorityOrder":["c","x","t","a"]})" << QStringList{"c", "a", "b"};
        // Priority mode with no order gives the file order.
        QTest::newRow("priority without order") << "{" + three + R"(,"mode":"priority"})" << QStringList{"a", "b", "c"};
    }
    void candidates()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, order);
        Device d;
        d.dir.write("vpn.json", file);
        d.load();
        QCOMPARE(ids(d.store->candidates()), order);
    }

    // Passwords go to disk sealed only and come back open; an open one in the file is sealed
    // at the next load.
    void sealedOnDisk()
    {
        Device d;
        // A fixture whose password is open text; load must seal it.
        d.dir.write("vpn.json", R"({"profiles":[{"id":"a","name":"A","ovpn":"x","username":"u","password":"klartext","at":5}]})");
        logTexts();
        d.load();
        // In memory the password is open.
        QCOMPARE(d.store->profiles().constFirst().password, QStringLiteral("klartext"));
        const QString stored = d.entry(0).value("password").toString();
        // Only the prefix of the sealed form is checked, not its contents.
        QVERIFY(stored.startsWith("g1:"));
        QVERIFY(!d.dir.read("vpn.json").contains("klartext"));
        // The .bak is rewritten as well, so no copy keeps the open text.
        QVERIFY(!d.dir.read("vpn.json.bak").contains("klartext"));
        // A second store on the same vault opens the sealed value again and marks nothing
        // unreadable.
        VpnStore again(d.dir.path(), *d.vault, d.clock);
        awaitFuture(again.load());
        QCOMPARE(again.profiles().constFirst().password, QStringLiteral("klartext"));
        QVERIFY(again.unreadableIds().isEmpty());
    }

    // A file with an open password whose load ends at a wrongly typed value is not sealed
    // by the load: that save would write back only what was read before the fault, losing
    // the later entries and choices. The file stays byte for byte, its .bak is not made.
    void faultyLoadKeepsTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("read"); // ids read before the fault
        // The number as b's name ends reading: only a is read, and enabled, autoConnect, mode and
        // priorityOrder after profiles are lost.
        QTest::newRow("a later entry with a number for a name")
            << QByteArray(R"({"profiles":[{"id":"a","name":"A","ovpn":"x","password":"klartext","at":5},)"
                          R"({"id":"b","name":5,"ovpn":"x"},{"id":"c","name":"C","ovpn":"x"}],)"
                          R"("enabled":true,"autoConnect":true,"mode":"priority","priorityOrder":["c","a"]})")
            << QStringList{"a"};
        // The text "ja" for autoConnect ends reading after both entries; mode, fixedId and
        // adresseOhneVpn are never read.
        QTest::newRow("a top-level choice of a wrong type")
            << QByteArray(R"({"profiles":[{"id":"a","name":"A","ovpn":"x","password":"klartext","at":5},)"
                          R"({"id":"b","name":"B","ovpn":"x"}],"enabled":true,"autoConnect":"ja","mode":"fixed",)"
                          R"("fixedId":"b","adresseOhneVpn":"5.6.7.8"})")
            << QStringList{"a", "b"};
        // A fault inside entry a itself keeps even a out, so nothing is read.
        QTest::newRow("an at that is text")
            << QByteArray(R"({"profiles":[{"id":"a","name":"A","ovpn":"x","password":"klartext","at":"gestern"}],)"
                          R"("enabled":true})")
            << QStringList();
    }
    void faultyLoadKeepsTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, read);
        Device d;
        d.dir.write("vpn.json", file);
        // Attached before load, so a save made by load would show up in the count.
        QSignalSpy counter(d.store.get(), &VpnStore::changeCounterChanged);
        d.load();
        QCOMPARE(ids(d.store->profiles()), read);
        QCOMPARE(counter.count(), 0);
        // Compared byte for byte against the fixture.
        QCOMPARE(d.dir.read("vpn.json"), file);
        QVERIFY(!d.dir.exists("vpn.json.bak"));
        // A reload (as sync calls it) leaves it alone as well.
        awaitFuture(d.store->reload());
        QCOMPARE(d.dir.read("vpn.json"), file);
    }

    // The file of device A on device B: the password does not open; editing without typing
    // one keeps the sealed value; other saves write the entry back as stored; a new password
    // replaces it and the id leaves the unreadable set.
    void unreadablePasswordIsKept()
    {
        Device a;
        a.load();
        // Each put on device A seals its password with A's key.
        awaitFuture(a.store->put(config("x", "X", "geheim-A")));
        awaitFuture(a.store->put(config("y", "Y", "zweites")));
        const QByteArray fromA = a.dir.read("vpn.json");
        // A's sealed string and time, kept to show later that B writes them back unchanged.
        const QString sealedX = a.entry(0).value("password").toString();
        const qint64 atX = qint64(a.entry(0).value("at").toDouble());

        Device b;
        // B gets A's exact bytes but has its own key.
        b.dir.write("vpn.json", fromA);
        logTexts();
        b.load();
        // Both passwords were sealed by A, so both ids are marked.
        QCOMPARE(b.store->unreadableIds(), (QSet<QString>{"x", "y"}));
        QVERIFY(b.store->isUnreadable("x"));
        // In memory an unreadable entry carries the time -1, while the file keeps A's time, as
        // checked below; -1 is what makes it lose a merge in the sync test.
        QCOMPARE(b.store->profiles().constFirst().at, -1);
        // The exact log line, which reports the count of 2.
        QVERIFY(logTexts().contains("VPN: nicht lesbare Passwoerter auf der Platte: 2 (Geraeteschluessel fehlt) — der "
                                    "Tresor liefert sie nach, falls ein anderes Geraet sie hat"));

        // Another change: both entries stay exactly as stored.
        awaitFuture(b.store->update(VpnUpdate::ofAutoConnect(true)));
        // Although memory holds an empty password and -1, this save writes A's sealed value and
        // time back.
        QCOMPARE(b.entry(0).value("password").toString(), sealedX);
        QCOMPARE(qint64(b.entry(0).value("at").toDouble()), atX);

        // Edited without a password: the sealed value stays, the rest is new.
        b.clock.advance(60000);
        // The copy from memory has time -1 and an empty password; clearing it stands for an edit
        // where no password was typed.
        VpnConfig edited = b.store->profiles().constFirst();
        edited.name = "X neu";
        edited.password.clear();
        // A put with no password for an unreadable id keeps A's sealed value while taking the new
        // name.
        awaitFuture(b.store->put(edited));
        QCOMPARE(b.entry(0).value("name").toString(), QStringLiteral("X neu"));
        QCOMPARE(b.entry(0).value("password").toString(), sealedX);
        QVERIFY(b.store->isUnreadable("x"));
        // Its own device still opens it.
        QCOMPARE(a.vault->unseal(b.entry(0).value("password").toString()).value, QStringLiteral("geheim-A"));

        // A new password replaces it.
        VpnConfig retyped = edited;
        // A typed password is sealed with B's key and takes the id out of the unreadable set.
        retyped.password = "geheim-B";
        awaitFuture(b.store->put(retyped));
        QVERIFY(!b.store->isUnreadable("x"));
        // B's own vault now opens it.
        QCOMPARE(b.vault->unseal(b.entry(0).value("password").toString()).value, QStringLiteral("geheim-B"));
        // The other unreadable one is untouched.
        QCOMPARE(b.entry(1), QJsonDocument::fromJson(fromA).object().value("profiles").toArray().at(1).toObject());
    }

    // Sync's rules for an entry this device cannot open, straight on the merge-and-seal step.
    void sealRules_data()
    {
        // The stored entry has time 1000 and a password sealed by device A; device B runs the
        // merge-and-seal, so B cannot open the stored password.
        QTest::addColumn<qint64>("incomingAt");
        QTest::addColumn<QString>("incomingPassword");
        QTest::addColumn<bool>("tombstone");
        QTest::addColumn<bool>("markedUnreadable");
        // "old": the stored entry is kept whole; "keepSealed": the new fields with A's sealed
        // password; "sealed": the new fields with the incoming password sealed by B; "empty": new
        // fields, empty password; "tomb": the tombstone wins.
        QTest::addColumn<QString>("outcome"); // "old", "keepSealed" (new fields, old password), "sealed", "empty", "tomb"
        // An older incoming entry without a password loses; the stored one stays whole.
        QTest::newRow("older without password: stored kept") << qint64(500) << "" << false << false << "old";
        QTest::newRow("equal without password: stored kept") << qint64(1000) << "" << false << false << "old";
        // -1 is below 1000, so the entry at the in-memory time loses like any older one.
        QTest::newRow("the in-memory -1: stored kept") << qint64(-1) << "" << false << true << "old";
        // An older entry loses even with a password.
        QTest::newRow("older with password: stored kept") << qint64(500) << "neu" << false << false << "old";
        // At an equal time an incoming open password wins and is sealed with B's key; this is the
        // path by which sync delivers a password.
        QTest::newRow("equal with open password: sealed here") << qint64(1000) << "geheim-A" << false << false << "sealed";
        // Newer without a password: the new fields win, and because the id is marked unreadable
        // A's sealed value is carried over.
        QTest::newRow("newer, no password, unreadable here: sealed value moves over")
            << qint64(2000) << "" << false << true << "keepSealed";
        // The same case without the mark: the empty password is written as is.
        QTest::newRow("newer, no password, not marked: written empty") << qint64(2000) << "" << false << false << "empty";
        QTest::newRow("newer with password: sealed here") << qint64(2000) << "neu" << false << false << "sealed";
        // A newer tombstone replaces the stored entry.
        QTest::newRow("newer tombstone wins") << qint64(2000) << "" << true << true << "tomb";
        // At an equal time a tombstone loses, even with text in its password.
        QTest::newRow("equal tombstone: stored kept") << qint64(1000) << "x" << true << false << "old";
    }
    void sealRules()
    {
        QFETCH(qint64, incomingAt);
        QFETCH(QString, incomingPassword);
        QFETCH(bool, tombstone);
        QFETCH(bool, markedUnreadable);
        QFETCH(QString, outcome);
        Device a, b;
        // Sealed with A's key, so B's vault cannot open it.
        const QString sealedByA = a.seal("geheim-A");
        const QJsonObject stored{{"id", "x"}, {"name", "Alt"}, {"ovpn", "o"}, {"username", "u"},
                                 {"password", sealedByA}, {"at", 1000}};
        // Both sides are encoded the way the store writes its file, each holding profiles only.
        const QString storedText = QString::fromUtf8(encodeVpnDocument({{"profiles", QJsonArray{stored}}}));
        QJsonObject incoming{{"id", "x"}, {"name", "Neu"}, {"ovpn", "o2"}, {"username", "u"},
                             {"password", incomingPassword}, {"at", incomingAt}};
        if (tombstone)
            incoming.insert("del", true);
        const QString newText = QString::fromUtf8(encodeVpnDocument({{"profiles", QJsonArray{incoming}}}));
        // The marked set stands in for the unreadable ids a loaded store would hold, since the
        // static call takes no store.
        const QSet<QString> marked = markedUnreadable ? QSet<QString>{"x"} : QSet<QString>{};
        // Takes B's vault, the incoming text, the stored text and the marked ids, and returns the
        // text that would be written.
        const QString out = VpnStore::sealVpnPasswordsWith(*b.vault, newText, storedText, marked);
        const QJsonObject e = QJsonDocument::fromJson(out.toUtf8()).object().value("profiles").toArray().at(0).toObject();
        if (outcome == "old") {
            // The whole object, including A's sealed password and time 1000.
            QCOMPARE(e, stored);
        } else if (outcome == "keepSealed") {
            QCOMPARE(e.value("name").toString(), QStringLiteral("Neu"));
            QCOMPARE(e.value("password").toString(), sealedByA);
        } else if (outcome == "sealed") {
            QCOMPARE(e.value("name").toString(), QStringLiteral("Neu"));
            // B's vault opens the result back to the incoming open text.
            QCOMPARE(b.vault->unseal(e.value("password").toString()).value, incomingPassword);
        } else if (outcome == "empty") {
            QCOMPARE(e.value("name").toString(), QStringLiteral("Neu"));
            QCOMPARE(e.value("password").toString(), QString());
        } else {
            QCOMPARE(e.value("del"), QJsonValue(true));
        }
    }

    // Sync brings the password open from device A (same "at"): B seals it with its own key,
    // and after the reload it opens here.
    void syncDeliversThePassword()
    {
        Device a;
        a.load();
        awaitFuture(a.store->put(config("x", "X", "geheim-A")));
        Device b;
        // B reads A's file with its own key, so x is unreadable there.
        b.dir.write("vpn.json", a.dir.read("vpn.json"));
        b.load();
        QVERIFY(b.store->isUnreadable("x"));
        // What A uploads: its file with the passwords opened.
        const QString upload = awaitFuture(a.store->unsealPasswords(QString::fromUtf8(a.dir.read("vpn.json"))));
        // A's upload carries the password as open text.
        QVERIFY(upload.contains("geheim-A"));
        // What B uploads of the same entry: empty and -1.
        const QString fromB = awaitFuture(b.store->unsealPasswords(QString::fromUtf8(b.dir.read("vpn.json"))));
        const QJsonObject bEntry = QJsonDocument::fromJson(fromB.toUtf8()).object().value("profiles").toArray().at(0).toObject();
        // B cannot open x, so its upload has an empty password and the time -1.
        QCOMPARE(bEntry.value("password").toString(), QString());
        QCOMPARE(bEntry.value("at").toInt(), -1);

        // Sync merges the two opened texts: B's entry at -1 loses to A's open one.
        const QString merged = mergeVpnFiles(fromB, upload);
        QSignalSpy counter(b.store.get(), &VpnStore::changeCounterChanged);
        // The write goes through the store's queue, so it runs in order with other writes;
        // writeSealed seals the open password with B's key before it reaches disk.
        awaitFuture(b.store->enqueueWrite([&] { return b.store->writeSealed(b.store->storeFile(), merged); }));
        awaitFuture(b.store->reload());
        // The write and reload together signal exactly one change.
        QCOMPARE(counter.count(), 1);
        QVERIFY(!b.store->isUnreadable("x"));
        QCOMPARE(b.store->profiles().constFirst().password, QStringLiteral("geheim-A"));
        // On disk the password exists only sealed.
        QVERIFY(!b.dir.read("vpn.json").contains("geheim-A"));
    }

    void merge_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("expected");
        // Local: a at 100, b at 300, and the address 1.1.1.1.
        const QString l = R"({"profiles":[{"id":"a","name":"La","ovpn":"remote x 1","at":100},{"id":"b","name":"Lb","ovpn":"remote x 1","at":300}],)"
                          R"("enabled":false,"autoConnect":false,"mode":"fastest","fixedId":null,"priorityOrder":[],"adresseOhneVpn":"1.1.1.1"})";
        // Remote a at 200 beats local 100; c, only remote, is added; b, only local, is kept after
        // the remote entries; enabled, mode and fixedId come from remote, while autoConnect and
        // priorityOrder, absent there, and the address stay local.
        QTest::newRow("remote newer wins, choices from remote")
            << l
            << R"({"profiles":[{"id":"a","name":"Ra","ovpn":"remote y 1","at":200},{"id":"c","name":"Rc","ovpn":"remote z 1","at":50}],)"
               R"("enabled":true,"mode":"fixed","fixedId":"a","adresseOhneVpn":"9.9.9.9"})"
            << R"({"profiles":[{"id":"a","name":"Ra","ovpn":"remote y 1","at":200},{"id":"c","name":"Rc","ovpn":"remote z 1","at":50},)"
               R"({"id":"b","name":"Lb","ovpn":"remote x 1","at":300}],"enabled":true,"autoConnect":false,"mode":"fixed","fixedId":"a",)"
               R"("priorityOrder":[],"adresseOhneVpn":"1.1.1.1"})";
        // Remote a ties at 100 and remote b is older at 299, so local wins both, and the remote
        // enabled value is ignored.
        QTest::newRow("local newer or equal stays, choices local")
            << l
            << R"({"profiles":[{"id":"a","name":"Ra","ovpn":"remote y 1","at":100},{"id":"b","name":"Rb","ovpn":"remote y 1","at":299}],"enabled":true})"
            << R"({"profiles":[{"id":"a","name":"La","ovpn":"remote x 1","at":100},{"id":"b","name":"Lb","ovpn":"remote x 1","at":300}],)"
               R"("enabled":false,"autoConnect":false,"mode":"fastest","fixedId":null,"priorityOrder":[],"adresseOhneVpn":"1.1.1.1"})";
        // Remote beats the -1 entry, yet the choices stay local and no other keys are added.
        QTest::newRow("an unreadable local entry losing keeps the local choices")
            << R"({"profiles":[{"id":"a","name":"La","ovpn":"remote x 1","at":-1}],"enabled":false})"
            << R"({"profiles":[{"id":"a","name":"Ra","ovpn":"remote y 1","at":5}],"enabled":true})"
            << R"({"profiles":[{"id":"a","name":"Ra","ovpn":"remote y 1","at":5}],"enabled":false})";
        // Remote ovpn texts with refused directives lose despite the time 900: a keeps the local
        // text and n is not added.
        QTest::newRow("refused remote text never wins")
            << l
            << R"({"profiles":[{"id":"a","name":"Ra","ovpn":"remote r 1\nup /tmp/x.sh","at":900},)"
               R"({"id":"n","name":"Rn","ovpn":"plugin p.so","at":900}],"enabled":true})"
            << R"({"profiles":[{"id":"a","name":"La","ovpn":"remote x 1","at":100},{"id":"b","name":"Lb","ovpn":"remote x 1","at":300}],)"
               R"("enabled":false,"autoConnect":false,"mode":"fastest","fixedId":null,"priorityOrder":[],"adresseOhneVpn":"1.1.1.1"})";
        // An undecodable remote text gives back the local text unchanged.
        QTest::newRow("remote undecodable") << l << "{kaputt" << l;
        // An undecodable local text is returned as it is, and the remote is not used.
        QTest::newRow("local undecodable") << "nix" << l << "nix";
    }
    void merge()
    {
        QFETCH(QString, local);
        QFETCH(QString, remote);
        QFETCH(QString, expected);
        const QString merged = mergeVpnFiles(local, remote);
        // The rows with undecodable text compare the raw strings.
        if (!QJsonDocument::fromJson(expected.toUtf8()).isObject()) {
            QCOMPARE(merged, expected);
            return;
        }
        // Compared as documents, so key order does not matter here; it is checked separately
        // below.
        QCOMPARE(QJsonDocument::fromJson(merged.toUtf8()), QJsonDocument::fromJson(expected.toUtf8()));
        // The file's key order.
        QVERIFY(merged.startsWith(R"({"profiles":[{"id":)"));
    }

    void mergeLogsRefusal()
    {
        logTexts();
        // The log line names the entry and lists the refused directives in the order they appear
        // in its text.
        mergeVpnFiles(R"({"profiles":[]})", R"({"profiles":[{"id":"n","name":"Rn","ovpn":"script-security 2\nup x","at":9}]})");
        QVERIFY(logTexts().contains("VPN Abgleich: Zugang \"Rn\" abgelehnt — nicht erlaubte Anweisungen: script-security, up"));
    }

    // A failed write fails the operation, leaves the counter alone and does not block the
    // next write; the address is saved only when it changed.
    void failedWrite()
    {
        Device d;
        d.load();
        // The first set writes the file.
        awaitFuture(d.store->setAddressWithoutVpn("1.2.3.4"));
        const QByteArray before = d.dir.read("vpn.json");
        QSignalSpy counter(d.store.get(), &VpnStore::changeCounterChanged);
        // The same address again is not saved, so no change is signalled.
        awaitFuture(d.store->setAddressWithoutVpn("1.2.3.4"));
        QCOMPARE(counter.count(), 0);

        // Shared with the hook so that exactly one write of vpn.json fails.
        auto faults = std::make_shared<int>(1); // the next write of vpn.json fails, the one after it not
        // The hook sees each write step and file; returning true makes that step fail, here only
        // the temp step of vpn.json, once.
        setWriteFaultHook([faults](WriteStep step, const QString &file) {
            if (step != WriteStep::Temp || !file.endsWith("vpn.json") || *faults == 0)
                return false;
            --*faults;
            return true;
        });
        // Both operations are queued before either runs; the put's write hits the fault.
        QFuture<void> failing = d.store->put(config("a"));
        QFuture<void> next = d.store->update(VpnUpdate::ofEnabled(true));
        QVERIFY(failedWith(failing));
        // The hook is reset to empty so it does not stay in place after this point.
        setWriteFaultHook({});
        QVERIFY(!failedWith(next));
        // Only the update's successful write signals a change.
        QCOMPARE(counter.count(), 1);
        QCOMPARE(d.file().value("enabled"), QJsonValue(true));
        // The failed put's entry still reaches the file through the update's later write, so the
        // file holds one profile.
        QCOMPARE(d.file().value("profiles").toArray().size(), 1);
        Q_UNUSED(before);
    }

    // Jobs run one after the other in the order queued, a failing one included.
    void writeQueueOrder()
    {
        Device d;
        QStringList ran;
        // A promise whose future stays pending until finish() is called.
        std::shared_ptr<QPromise<void>> first = startedPromise<void>();
        // Job 1 returns the pending future, so the queue holds the later jobs until it finishes.
        QFuture<void> one = d.store->enqueueWrite([&] {
            ran << "1";
            return first->future();
        });
        // Job 2 throws inside the job; the queue turns that into a failed future for two.
        QFuture<void> two = d.store->enqueueWrite([&] {
            ran << "2";
            throw std::runtime_error("kaputt");
            return readyFuture();
        });
        QFuture<void> three = d.store->enqueueWrite([&] {
            ran << "3";
            return readyFuture();
        });
        // One pass of the event loop starts only job 1, since its future is still pending.
        QCoreApplication::processEvents();
        QCOMPARE(ran, QStringList{"1"});
        // Finishing the promise lets jobs 2 and 3 run.
        first->finish();
        QVERIFY(!failedWith(one));
        QVERIFY(failedWith(two));
        // Job 3 still runs and succeeds after job 2 failed.
        QVERIFY(!failedWith(three));
        QCOMPARE(ran, (QStringList{"1", "2", "3"}));
    }
};

// Builds a main with a QCoreApplication and no GUI, which gives the event loop that processEvents
// and the awaited futures use.
QTEST_GUILESS_MAIN(TestVpnStore)
#include "tst_vpnstore.moc"
