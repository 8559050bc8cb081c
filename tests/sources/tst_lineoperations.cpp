// Line operations on a real settings store in a temporary folder, with the vault on a key
// file and the failover on the test clock.
#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "sources/lines/linerecord.h"
#include "sources/lines/lineoperations.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/itemids.h"
#include "support/awaitfuture.h"
#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Test harness on the settings rig: a loaded store, the line operations and the failover, with
// counters for uploads and M3U cache clears so a test can tell whether a step really changed
// something.
struct Harness : SettingsRig
{
    // A reference, so the value follows the rig's upload count as it grows instead of copying it
    // once at construction.
    const int &uploads = sync.uploads;
    int cacheClears = 0;

    Harness()
    {
        // Each harness installs its own cache-clear hook that captures itself. In a test with two
        // harnesses, the second one's hook is the one left in place.
        setProviderCacheClear(ProviderCache::m3u, [this] { ++cacheClears; });
        // A failed load is recorded as a test failure; the constructor itself goes on.
        [&] { QVERIFY(load()); }();
    }
    // Reloads after SettingsRig::renew, which is how tests check that what was saved comes back.
    void renew()
    {
        SettingsRig::renew();
        QVERIFY(load());
    }
    const LineSettings &v() const { return store->lines(); }
    const LineMap &lineAt(int i) const { return v().all.at(i); }
    // The default user "u" and password "p" let a call with only an address build a complete
    // Xtream input.
    ServerLineInput server(const QString &host, const QString &user = "u", const QString &pass = "p") const
    {
        ServerLineInput in;
        in.mainAddress = host;
        in.user = user;
        in.password = pass;
        return in;
    }
};

// A line with no user also gets no password. Otherwise the password is "pw-" plus the user, which
// keeps entries apart.
TransferLine transfer(const QString &user, const QStringList &hosts, const QString &name = QString())
{
    return TransferLine(name, user, user.isEmpty() ? QString() : "pw-" + user, hosts, {});
}

} // namespace

class TestLineOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Clears the hook at the end, since the harness it captured is gone by then.
    void cleanupTestCase() { setProviderCacheClear(ProviderCache::m3u, {}); }
    void serverLineAddresses();
    void serverLineKeepsOrDropsExtraAddresses();
    void serverLineSealAndLimit();
    void newLineNames();
    void kindChangesKeepTheLine();
    void portalMacChecked();
    void switching();
    void removing();
    void addingFromTheEditor_data();
    void addingFromTheEditor();
    void renamingAndTheBar();
    void changeHookOnlyForRealChanges();
    void linesRoundTripThroughTheFile();
    void transferLineFromJson();
    void remotePackages();
    void removeRemoteLinesByUser();
    void presetHosts();
};

void TestLineOperations::serverLineAddresses()
{
    Harness h;
    // The main address is trimmed, gets a scheme and loses its trailing slash. Of the 14 hosts
    // given, the two blank ones are dropped and the other twelve are cut to ten.
    ServerLineInput in = h.server(" tv.example/ ");
    QStringList hosts{"", "  "};
    for (int i = 1; i <= 12; ++i)
        hosts << QStringLiteral("http://h%1.example").arg(i);
    in.hosts = hosts;
    // Modes belong to the positions given, blanks included. "x" and "y" go with the dropped
    // blanks, "aus" lands on h1, and addresses without a mode get "auto".
    in.modes = QStringList{"x", "y", "aus"}; // aligned to the given positions
    QVERIFY(finishes(h.ops->saveServerLine(in)));
    QCOMPARE(h.v().host, QStringLiteral("http://tv.example"));
    QCOMPARE(h.v().hosts.size(), 10);
    QCOMPARE(h.v().hosts.first(), QStringLiteral("http://h1.example"));
    QCOMPARE(h.v().hostModes.mid(0, 2), (QStringList{"aus", "auto"}));
    // Saving the first line counts as one change, and the new line becomes the active one.
    QCOMPARE(h.store->changeCounter(), 1);
    QCOMPARE(h.v().all.size(), 1);
    QCOMPARE(h.lineAt(0).value("hosts").split('\n').size(), 10);
    QCOMPARE(h.v().activeId, h.lineAt(0).value("id"));
    // The failover runs on the new list, the first address being off.
    QCOMPARE(h.failover->currentUrl(), QStringLiteral("http://h2.example"));

    Harness g;
    ServerLineInput three = g.server("http://a");
    three.hosts = QStringList{"http://a", "http://b", "http://c"};
    // Short mode and display lists are padded, modes with "auto" and displays with "adresse". The
    // space after "name:" is removed, and the line takes its name from that display.
    three.modes = QStringList{"an"};
    three.displays = QStringList{"name: Nord"};
    QVERIFY(finishes(g.ops->saveServerLine(three)));
    QCOMPARE(g.v().hostModes, (QStringList{"an", "auto", "auto"}));
    QCOMPARE(g.v().hostDisplays, (QStringList{"name:Nord", "adresse", "adresse"}));
    QCOMPARE(g.lineAt(0).value("name"), QStringLiteral("Nord"));
}

void TestLineOperations::serverLineKeepsOrDropsExtraAddresses()
{
    Harness h;
    ServerLineInput in = h.server("http://a");
    in.hosts = QStringList{"http://a", "http://b"};
    in.modes = QStringList{"auto", "aus"};
    in.displays = QStringList{"adresse", "aus"};
    QVERIFY(finishes(h.ops->saveServerLine(in)));

    // The same main address given without an address list keeps the stored list, modes and
    // displays; only the credentials change.
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://a", "u2", "p2"))));
    QCOMPARE(h.v().hosts, (QStringList{"http://a", "http://b"}));
    QCOMPARE(h.v().hostModes, (QStringList{"auto", "aus"}));
    QCOMPARE(h.lineAt(0).value("user"), QStringLiteral("u2"));

    // A different main address replaces the list with that one address and clears modes and
    // displays, still on the same single line.
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://new"))));
    QCOMPARE(h.v().hosts, QStringList{"http://new"});
    QVERIFY(h.v().hostModes.isEmpty());
    QVERIFY(h.v().hostDisplays.isEmpty());
    QCOMPARE(h.lineAt(0).value("hosts"), QStringLiteral("http://new"));
    QCOMPARE(h.v().all.size(), 1);

    // No active line and no address: nothing is created.
    Harness g;
    QVERIFY(finishes(g.ops->saveServerLine(g.server("  "))));
    QVERIFY(g.v().all.isEmpty());
}

void TestLineOperations::serverLineSealAndLimit()
{
    Harness h;
    ServerLineInput in = h.server("http://a");
    // Sealing stores hidden as "1" and caps the download limit, so 5000 becomes 999. Later, a
    // negative limit is stored as 0 and unsealing removes the key.
    in.sealed = true;
    in.downloadLimit = 5000;
    QVERIFY(finishes(h.ops->saveServerLine(in)));
    QCOMPARE(h.lineAt(0).value("hidden"), QStringLiteral("1"));
    QCOMPARE(h.lineAt(0).value("dlmax"), QStringLiteral("999"));
    QVERIFY(isActiveLineSealed(h.v()));

    in.sealed = false;
    in.downloadLimit = -3;
    QVERIFY(finishes(h.ops->saveServerLine(in)));
    QVERIFY(!h.lineAt(0).contains("hidden"));
    QCOMPARE(h.lineAt(0).value("dlmax"), QStringLiteral("0"));

    QVERIFY(finishes(h.ops->setDownloadLimit(12)));
    QCOMPARE(h.lineAt(0).value("dlmax"), QStringLiteral("12"));
}

void TestLineOperations::newLineNames()
{
    {
        Harness h;
        // A sealed line with no user is named "Line" and one with a user takes the user name. An
        // unsealed line takes its host without scheme or port.
        ServerLineInput in = h.server("http://tv.example:8080", "");
        in.sealed = true;
        QVERIFY(finishes(h.ops->saveServerLine(in)));
        QCOMPARE(h.lineAt(0).value("name"), QStringLiteral("Line"));
        QVERIFY(!h.lineAt(0).contains("kind")); // until the next load
    }
    {
        Harness h;
        ServerLineInput in = h.server("http://tv.example:8080", "anna");
        in.sealed = true;
        QVERIFY(finishes(h.ops->saveServerLine(in)));
        QCOMPARE(h.lineAt(0).value("name"), QStringLiteral("anna"));
    }
    {
        Harness h;
        QVERIFY(finishes(h.ops->saveServerLine(h.server("http://tv.example:8080"))));
        QCOMPARE(h.lineAt(0).value("name"), QStringLiteral("tv.example"));
    }
}

void TestLineOperations::kindChangesKeepTheLine()
{
    Harness h;
    ServerLineInput in = h.server("http://a");
    in.hosts = QStringList{"http://a", "http://b"};
    in.name = QStringLiteral("Mine");
    QVERIFY(finishes(h.ops->saveServerLine(in)));
    const QString id = h.lineAt(0).value("id");
    // Saving an M3U list while a server line is active turns that line into an M3U one in place.
    // The id and name stay, the address fields go, the user is emptied and the failover is left
    // with no address.
    QVERIFY(finishes(h.ops->saveM3uLine("  http://lists.example/get.m3u ")));
    QCOMPARE(h.v().all.size(), 1);
    const LineMap &l = h.lineAt(0);
    QCOMPARE(l.value("id"), id);
    QCOMPARE(l.value("name"), QStringLiteral("Mine"));
    QCOMPARE(l.value("kind"), QStringLiteral("m3u"));
    QCOMPARE(l.value("url"), QStringLiteral("http://lists.example/get.m3u"));
    QVERIFY(!l.contains("hosts") && !l.contains("hostmode") && !l.contains("hostshow"));
    QCOMPARE(l.value("user"), QString());
    QCOMPARE(h.v().kind, SourceKind::m3u);
    QVERIFY(h.v().hosts.isEmpty());
    QCOMPARE(h.failover->currentUrl(), QString());
    QVERIFY(h.store->hasLine());

    Harness g;
    // With no line to change, a new M3U line is named after the list's host.
    QVERIFY(finishes(g.ops->saveM3uLine("http://lists.example/x.m3u")));
    QCOMPARE(g.lineAt(0).value("name"), QStringLiteral("lists.example"));
    QCOMPARE(g.lineAt(0).value("kind"), QStringLiteral("m3u"));
}

void TestLineOperations::portalMacChecked()
{
    Harness h;
    // A MAC without colons is refused: the future yields false, and nothing is stored or counted
    // as a change.
    QFuture<bool> refused = h.ops->saveStalkerLine({QStringLiteral("001A79123456"), QStringLiteral("http://portal/")});
    QVERIFY(finishes(refused));
    QVERIFY(!refused.result());
    QVERIFY(h.v().all.isEmpty());
    QCOMPARE(h.store->changeCounter(), 0);

    // An accepted MAC is trimmed and upper-cased. The portal address loses its trailing slashes,
    // and the line is named after its host.
    QFuture<bool> saved = h.ops->saveStalkerLine({QStringLiteral(" 00:1a:79:12:34:ab "), QStringLiteral(" http://portal/c// ")});
    QVERIFY(finishes(saved));
    QVERIFY(saved.result());
    QCOMPARE(h.lineAt(0).value("user"), QStringLiteral("00:1A:79:12:34:AB"));
    QCOMPARE(h.lineAt(0).value("host"), QStringLiteral("http://portal/c"));
    QCOMPARE(h.lineAt(0).value("kind"), QStringLiteral("stalker"));
    QCOMPARE(h.lineAt(0).value("name"), QStringLiteral("portal"));
    QCOMPARE(h.v().kind, SourceKind::stalker);
}

void TestLineOperations::switching()
{
    Harness h;
    ServerLineInput a = h.server("http://a");
    a.hosts = QStringList{"http://a", "http://a2"};
    QVERIFY(finishes(h.ops->saveServerLine(a)));
    const QString first = h.lineAt(0).value("id");
    // Clearing the active id makes the next save add a second line instead of changing the first.
    h.changeLines([](LineSettings &l) { l.activeId.clear(); });
    QVERIFY(finishes(h.ops->saveM3uLine("http://lists.example/x.m3u")));
    const QString second = h.lineAt(1).value("id");
    QVERIFY(first != second);
    QCOMPARE(h.v().activeId, second);

    const int counter = h.store->changeCounter();
    const int writes = h.store->writeCount();
    // An unknown id changes nothing and writes nothing.
    QVERIFY(finishes(h.ops->switchLine("unknown")));
    QCOMPARE(h.store->changeCounter(), counter);
    QCOMPARE(h.store->writeCount(), writes);

    const int clears = h.cacheClears;
    // Switching loads the line's fields, sets the favourites hint for it, clears the M3U cache
    // once and hands its addresses to the failover. Passing false leaves the hint empty.
    QVERIFY(finishes(h.ops->switchLine(first)));
    QCOMPARE(h.store->changeCounter(), counter + 1);
    QCOMPARE(h.v().activeId, first);
    QCOMPARE(h.v().kind, SourceKind::xtream);
    QCOMPARE(h.v().hosts, (QStringList{"http://a", "http://a2"}));
    QCOMPARE(h.v().playlistUrl, QString());
    QCOMPARE(h.v().favouritesHintFor, first);
    QCOMPARE(h.cacheClears, clears + 1);
    QCOMPARE(h.failover->addresses(), (QStringList{"http://a", "http://a2"}));

    QVERIFY(finishes(h.ops->switchLine(second, false)));
    QCOMPARE(h.v().favouritesHintFor, QString());
    QCOMPARE(h.v().playlistUrl, QStringLiteral("http://lists.example/x.m3u"));
    QVERIFY(h.failover->addresses().isEmpty());
}

void TestLineOperations::removing()
{
    Harness h;
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://a"))));
    const QString a = h.lineAt(0).value("id");
    h.changeLines([](LineSettings &l) { l.activeId.clear(); });
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://b"))));
    const QString b = h.lineAt(1).value("id");

    // Removing a line that is not active leaves the active one as it is.
    QVERIFY(finishes(h.ops->removeLine(a))); // not the active one
    QCOMPARE(h.v().activeId, b);
    QCOMPARE(h.v().all.size(), 1);

    // The last line goes: every active field is reset, so nothing of it keeps loading.
    QVERIFY(finishes(h.ops->saveM3uLine("http://lists.example/x.m3u")));
    h.changeLines([](LineSettings &l) { l.withoutAccess = true; });
    QVERIFY(finishes(h.ops->removeLine(b)));
    QVERIFY(h.v().all.isEmpty());
    QCOMPARE(h.v().activeId, QString());
    QCOMPARE(h.v().playlistUrl, QString());
    QCOMPARE(h.v().kind, SourceKind::xtream);
    QVERIFY(!h.v().withoutAccess);
    QVERIFY(!h.store->hasLine());

    Harness g;
    QVERIFY(finishes(g.ops->saveServerLine(g.server("http://a"))));
    g.changeLines([](LineSettings &l) { l.activeId.clear(); });
    QVERIFY(finishes(g.ops->saveServerLine(g.server("http://b"))));
    // When the active line goes, the remaining line becomes active and its fields are loaded.
    QVERIFY(finishes(g.ops->removeLine(g.lineAt(1).value("id")))); // the active one
    QCOMPARE(g.v().activeId, g.lineAt(0).value("id"));
    QCOMPARE(g.v().host, QStringLiteral("http://a"));

    g.changeLines([](LineSettings &l) { l.withoutAccess = true; });
    // Removing every line also resets the active fields, including withoutAccess and the failover
    // address.
    QVERIFY(finishes(g.ops->removeAllLines()));
    QVERIFY(g.v().all.isEmpty());
    QVERIFY(!g.v().withoutAccess);
    QCOMPARE(g.v().host, QString());
    QCOMPARE(g.failover->currentUrl(), QString());

    // Parking writes the "-ruht-" marker as the sync account.
    QVERIFY(finishes(g.ops->parkSyncMarks()));
    QCOMPARE(g.v().syncMarks.account, QStringLiteral("-ruht-"));
}

void TestLineOperations::addingFromTheEditor_data()
{
    // The kind is carried as an int and turned back into a SourceKind in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedUser");
    // Every field is written whatever the kind: a user name typed before switching to M3U stays.
    QTest::newRow("m3u named by its list") << int(SourceKind::m3u) << " " << "" << " kept "
                                           << " http://lists.example/tv.m3u " << true << "lists.example" << "kept";
    // Names are trimmed, and a blank name is replaced by the host of the list or server.
    QTest::newRow("xtream named") << int(SourceKind::xtream) << " Main " << "http://srv:80/" << "u" << "" << true
                                  << "Main" << "u";
    QTest::newRow("portal mac in capitals") << int(SourceKind::stalker) << "" << "http://portal" << "00:1a:79:12:34:ab"
                                            << "" << true << "portal" << "00:1A:79:12:34:AB";
    // A MAC with characters other than hex digits and colons is refused, so this row expects
    // nothing stored.
    QTest::newRow("portal mac refused") << int(SourceKind::stalker) << "" << "http://portal" << "00:1a:79; evil=1" << ""
                                        << false << "" << "";
}

void TestLineOperations::addingFromTheEditor()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, list);
    QFETCH(bool, stored);
    QFETCH(QString, storedName);
    QFETCH(QString, storedUser);
    Harness h;
    // A first line already exists, so the added line is the second one and must become active.
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://first"))));
    const int counter = h.store->changeCounter();
    NewLineInput in;
    in.kind = SourceKind(kind);
    in.name = name;
    in.serverAddress = server;
    in.user = user;
    // The password is given with spaces, so the stored "pw" shows that it is trimmed. The list
    // address is compared in trimmed form.
    in.password = QStringLiteral(" pw ");
    in.playlistAddress = list;
    QFuture<bool> added = h.ops->addLine(in);
    QVERIFY(finishes(added));
    QCOMPARE(added.result(), stored);
    // A refused line leaves the single line and the change count as they were.
    if (!stored) {
        QCOMPARE(h.v().all.size(), 1);
        QCOMPARE(h.store->changeCounter(), counter);
        return;
    }
    QCOMPARE(h.v().all.size(), 2);
    const LineMap &line = h.lineAt(1);
    QCOMPARE(h.v().activeId, line.value("id"));
    QCOMPARE(line.value("name"), storedName);
    QCOMPARE(line.value("user"), storedUser);
    QCOMPARE(line.value("pass"), QStringLiteral("pw"));
    QCOMPARE(line.value("url"), list.trimmed());
    QCOMPARE(h.v().kind, SourceKind(kind));
    QCOMPARE(h.store->changeCounter(), counter + 1);
}

void TestLineOperations::renamingAndTheBar()
{
    Harness h;
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://a"))));
    const QString id = h.lineAt(0).value("id");
    const QString before = h.lineAt(0).value("name");
    const int counter = h.store->changeCounter();
    // A blank or empty name is refused, and so is an unknown id. None of these changes the name or
    // counts a change.
    for (const QString &refused : {QStringLiteral("   "), QString()}) {
        QFuture<bool> r = h.ops->renameLine(id, refused);
        QVERIFY(finishes(r));
        QVERIFY(!r.result());
    }
    QFuture<bool> unknown = h.ops->renameLine("nope", "Other");
    QVERIFY(finishes(unknown));
    QVERIFY(!unknown.result());
    QCOMPARE(h.lineAt(0).value("name"), before);
    QCOMPARE(h.store->changeCounter(), counter);

    // The new name is stored trimmed and counts as one change.
    QFuture<bool> renamed = h.ops->renameLine(id, "  Second provider ");
    QVERIFY(finishes(renamed));
    QVERIFY(renamed.result());
    QCOMPARE(h.lineAt(0).value("name"), QStringLiteral("Second provider"));
    QCOMPARE(h.store->changeCounter(), counter + 1);

    // Hiding a line from the bar stores "leiste" as "0". Showing it again removes the key instead
    // of storing "1".
    QVERIFY(finishes(h.ops->setLineInBar(id, false)));
    QCOMPARE(h.lineAt(0).value("leiste"), QStringLiteral("0"));
    QVERIFY(finishes(h.ops->setLineInBar(id, true)));
    QVERIFY(!h.lineAt(0).contains("leiste"));
    // The rename survives a reload from the settings folder.
    h.renew();
    QCOMPARE(h.lineAt(0).value("name"), QStringLiteral("Second provider"));
}

void TestLineOperations::changeHookOnlyForRealChanges()
{
    Harness h;
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://a"))));
    const int uploads = h.uploads;
    QVERIFY(uploads >= 1);
    // A change to only the bar flag is saved without an upload, while a changed password triggers
    // one.
    h.changeLines([](LineSettings &l) { l.all[0].set("leiste", "0"); });
    QVERIFY(finishes(h.store->save()));
    QCOMPARE(h.uploads, uploads);
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://a", "u", "other"))));
    QCOMPARE(h.uploads, uploads + 1);
}

void TestLineOperations::linesRoundTripThroughTheFile()
{
    Harness h;
    // A sealed line with a password containing path characters, two addresses and custom modes and
    // displays must come back from the file unchanged.
    ServerLineInput in = h.server("http://a", "anna", "geheim/../x");
    in.hosts = QStringList{"http://a", "http://b"};
    in.modes = QStringList{"an", "auto"};
    in.displays = QStringList{"name:Nord", "aus"};
    in.sealed = true;
    QVERIFY(finishes(h.ops->saveServerLine(in)));
    const QList<LineMap> lines = h.v().all;
    const QByteArray file = h.dir.read("settings.json");
    // User and password do not appear in the settings file in plain text, yet they come back with
    // the reload.
    QVERIFY(!file.contains("geheim"));
    QVERIFY(!file.contains("anna"));

    h.renew();
    QCOMPARE(h.v().all.size(), 1);
    const LineMap &l = h.lineAt(0);
    for (const char *key : {"id", "name", "host", "user", "pass", "hosts", "hostmode", "hostshow", "hidden"})
        QCOMPARE(l.value(key), lines.first().value(key));
    QCOMPARE(l.value("kind"), QStringLiteral("xtream")); // filled in by the load
    QCOMPARE(h.v().hostModes, (QStringList{"an", "auto"}));
    // The first address is forced on, so it is current after the reload.
    QCOMPARE(h.failover->currentUrl(), QStringLiteral("http://a"));
}

void TestLineOperations::transferLineFromJson()
{
    auto parse = [](const char *json) { return TransferLine::fromJson(QJsonDocument::fromJson(json).object()); };
    // Blank hosts are dropped, and the line falls back to "host", which loses its trailing
    // slashes. The display defaults to "adresse", the user is trimmed, and a numeric password
    // becomes its text.
    std::optional<TransferLine> t = parse(R"({"hosts": [" ", ""], "host": "http://h//", "user": " u ", "pass": 5})");
    QVERIFY(t);
    QCOMPARE(t->hosts, QStringList{"http://h"});
    QCOMPARE(t->hostshow, QStringList{"adresse"});
    QCOMPARE(t->user, QStringLiteral("u"));
    QCOMPARE(t->pass, QStringLiteral("5"));
    // A value without a usable address, or one that is not an object, gives no line.
    QVERIFY(!parse(R"({"hosts": [" "]})"));
    QVERIFY(!TransferLine::fromJson(QJsonValue(3)));
    // Displays follow the hosts by position. "x" belonged to the blank host and goes with it, and
    // " aus " is trimmed.
    t = parse(R"({"hosts": ["http://a/", "", "http://c"], "hostshow": ["name:A", "x", " aus "]})");
    QCOMPARE(t->hosts, (QStringList{"http://a", "http://c"}));
    QCOMPARE(t->hostshow, (QStringList{"name:A", "aus"}));

    // Entries that are not objects are skipped and at most three lines are taken. A single "line"
    // object gives one line.
    const QJsonObject five = QJsonDocument::fromJson(
        R"({"lines": [{"host": "a"}, 7, {"host": "b"}, {"host": "c"}, {"host": "d"}, {"host": "e"}]})").object();
    QCOMPARE(TransferLine::listFromJson(five).size(), 3);
    QCOMPARE(TransferLine::listFromJson(QJsonDocument::fromJson(R"({"line": {"host": "a"}})").object()).size(), 1);
    QVERIFY(TransferLine::listFromJson(QJsonObject()).isEmpty());

    // Duplicates are found ignoring case and a trailing slash. The first spelling and its index
    // are kept.
    const auto [hosts, indexes] = uniqueHosts({"http://A/", "http://a", "http://b"});
    QCOMPARE(hosts, (QStringList{"http://A/", "http://b"}));
    QCOMPARE(indexes, (QList<int>{0, 2}));
}

void TestLineOperations::remotePackages()
{
    Harness h;
    QVERIFY(finishes(h.ops->saveServerLine(h.server("http://own", "me", "mine"))));
    const QString own = h.lineAt(0).value("id");

    QList<TransferLine> package;
    for (const char *u : {"u1", "u2", "u3", "u4", "u5"})
        package << transfer(QLatin1String(u), {QStringLiteral("http://%1.example").arg(QLatin1String(u))});
    // Of five lines only three are taken. The options seal every line and set its limit to 4, as
    // the hidden and dlmax values show.
    QVERIFY(finishes(h.ops->applyRemoteLines(package, {true, 4})));
    QCOMPARE(h.v().all.size(), 3);
    // The first handed-over line takes the active line's place.
    QCOMPARE(h.lineAt(0).value("id"), own);
    // "fern" is the slot number. "fernhosts" marks a line whose addresses came with the package.
    QCOMPARE(h.lineAt(0).value("fern"), QStringLiteral("1"));
    QCOMPARE(h.lineAt(0).value("fernhosts"), QStringLiteral("1"));
    QCOMPARE(h.lineAt(0).value("user"), QStringLiteral("u1"));
    QCOMPARE(h.lineAt(0).value("hidden"), QStringLiteral("1"));
    QCOMPARE(h.lineAt(0).value("dlmax"), QStringLiteral("4"));
    QCOMPARE(h.lineAt(1).value("fern"), QStringLiteral("2"));
    QCOMPARE(h.lineAt(2).value("fern"), QStringLiteral("3"));
    QCOMPARE(h.lineAt(2).value("user"), QStringLiteral("u3"));
    QCOMPARE(h.lineAt(2).value("hostmode"), QStringLiteral("auto"));
    QCOMPARE(h.lineAt(2).value("name"), QStringLiteral("u3")); // sealed: not named after the address
    const QString slot2 = h.lineAt(1).value("id");

    // Slot 2 is active and hidden from the rail; a package with two lines removes slot 3
    // and rewrites slot 2 under its id, listed in the rail again; empty access keeps the old.
    QVERIFY(finishes(h.ops->switchLine(slot2, false)));
    h.changeLines([](LineSettings &l) { l.all[1].set("leiste", "0"); });
    // The second entry has no user, so slot 2 keeps u2 and takes only the new address.
    QList<TransferLine> next{transfer("n1", {"http://n1.example"}), transfer("", {"http://n2.example"})};
    QVERIFY(finishes(h.ops->applyRemoteLines(next)));
    QCOMPARE(h.v().all.size(), 2);
    // The order of the lines may change, so slot 2 is found by its "fern" value.
    int at2 = -1;
    for (int i = 0; i < 2; ++i)
        if (h.lineAt(i).value("fern") == "2")
            at2 = i;
    QVERIFY(at2 >= 0);
    QCOMPARE(h.lineAt(at2).value("id"), slot2);
    QCOMPARE(h.lineAt(at2).value("user"), QStringLiteral("u2"));
    QCOMPARE(h.lineAt(at2).value("host"), QStringLiteral("http://n2.example"));
    QVERIFY(!h.lineAt(at2).contains("leiste"));
    QCOMPARE(h.lineAt(1 - at2).value("user"), QStringLiteral("n1"));

    // The main slot is made active before the package is written, so a surplus slot goes
    // even when it was the active one.
    Harness g;
    // Two slots are written, then slot 2 is made active, then a package of one arrives. Slot 2 is
    // removed, and slot 1 ends up active with user "c".
    QVERIFY(finishes(g.ops->applyRemoteLines({transfer("a", {"http://a"}), transfer("b", {"http://b"})})));
    QVERIFY(finishes(g.ops->switchLine(g.lineAt(1).value("id"), false)));
    QVERIFY(finishes(g.ops->applyRemoteLines({transfer("c", {"http://c"})})));
    QCOMPARE(g.v().all.size(), 1);
    QCOMPARE(g.v().user, QStringLiteral("c"));
    QCOMPARE(g.v().activeId, g.lineAt(0).value("id"));
}

void TestLineOperations::removeRemoteLinesByUser()
{
    Harness h;
    QVERIFY(finishes(h.ops->applyRemoteLines(
        {transfer("main", {"http://a"}), transfer("two", {"http://b"}), transfer("three", {"http://c"})})));
    // The user of slot 1 is not removed, and blank names match nothing. Both calls return 0 and
    // keep all three lines.
    QCOMPARE(h.ops->removeRemoteLines({" main "}), 0);
    QCOMPARE(h.ops->removeRemoteLines({" ", ""}), 0);
    QCOMPARE(h.v().all.size(), 3);

    QVERIFY(finishes(h.ops->switchLine(h.lineAt(1).value("id"), true)));
    const int counter = h.store->changeCounter();
    // The count comes back at once: the active slot 2 goes, slot 1 becomes active and the
    // favourites hint is cleared. The changes are only counted later, hence QTRY.
    QCOMPARE(h.ops->removeRemoteLines({"two", "three"}), 2);
    QCOMPARE(h.v().all.size(), 1);
    QCOMPARE(h.v().activeId, h.lineAt(0).value("id"));
    QCOMPARE(h.v().user, QStringLiteral("main"));
    QCOMPARE(h.v().favouritesHintFor, QString());
    QTRY_VERIFY(h.store->changeCounter() >= counter + 2);
}

void TestLineOperations::presetHosts()
{
    Harness h;
    QVERIFY(finishes(h.ops->applyRemoteLines({transfer("main", {"http://a"}), transfer("two", {"http://b"})})));
    // A user line in slot 3 without its own addresses, and slot 2 keeps its handed-over list.
    h.changeLines([](LineSettings &l) { l.all[1].remove("fernhosts"); });
    LineMap third = h.lineAt(1);
    third.set("id", "zz");
    third.set("fern", "3");
    h.changeLines([&](LineSettings &l) { l.all.append(third); });

    AccessPreset p1{{"http://p1.example"}, {"name:Eins"}};
    AccessPreset p2{{"http://q/", "http://Q", "http://r"}, {"aus", "adresse", "name:R"}};
    AccessPreset p3{{"http://s"}, {}};
    QVERIFY(finishes(h.ops->applyPresetHosts({p1, p2, p3})));
    // The active main line came with its own addresses: untouched.
    QCOMPARE(h.v().host, QStringLiteral("http://a"));
    QCOMPARE(h.lineAt(1).value("hosts"), QStringLiteral("http://q\nhttp://r"));
    QCOMPARE(h.lineAt(1).value("hostshow"), QStringLiteral("aus\nname:R"));
    QCOMPARE(h.lineAt(1).value("hostmode"), QStringLiteral("auto\nauto"));
    QCOMPARE(h.lineAt(1).value("host"), QStringLiteral("http://q"));
    QCOMPARE(h.lineAt(2).value("hosts"), QStringLiteral("http://s"));

    // Nothing left to change: no write.
    const int writes = h.store->writeCount();
    QVERIFY(finishes(h.ops->applyPresetHosts({p1, p2, p3})));
    QCOMPARE(h.store->writeCount(), writes);

    // An active line without a slot becomes slot 1 and takes the first preset's addresses.
    Harness g;
    // A plainly saved line has no slot and no handed-over addresses. It becomes slot 1 and takes
    // p1's address and display while keeping its user, which shows up only after a wait, hence
    // QTRY.
    QVERIFY(finishes(g.ops->saveServerLine(g.server("http://own", "me", "pw"))));
    QVERIFY(finishes(g.ops->applyPresetHosts({p1})));
    QTRY_COMPARE(g.v().host, QStringLiteral("http://p1.example"));
    QCOMPARE(g.lineAt(0).value("fern"), QStringLiteral("1"));
    QCOMPARE(g.v().hostDisplays, QStringList{"name:Eins"});
    QCOMPARE(g.v().user, QStringLiteral("me"));
}

QTEST_MAIN(TestLineOperations)
#include "tst_lineoperations.moc"
