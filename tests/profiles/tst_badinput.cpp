// Inputs the fuzzing found: numbers far outside 64 bits (valid JSON) in store files and
// provider replies. Casting such a double is undefined (garbage, or a trap under the
// sanitizers); the readers hold them to the range or refuse them.
#include "core/clock.h"
#include "core/jsonfile.h"
#include "profiles/activepreferences.h"
#include "profiles/preferences.h"
#include "profiles/profile.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/newitemsstore.h"
#include "sources/store/rememberedcache.h"
#include "support/profilesync.h"
#include "support/tempdatadir.h"

#include <QDir>
#include <QJsonDocument>
#include <QtTest>

namespace {

// An invalid document or a root that is not an object gives an empty QJsonObject, so the readers
// below then see {} rather than a failure.
QJsonObject objectOf(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// What the named reader makes of the text, as one line.
QString readWith(const QString &reader, const QByteArray &text)
{
    // Decodes the text, then lists each live stamp and each series "seen" value, so a clamped or
    // garbage number shows up in the one line that is compared.
    if (reader == QLatin1String("new items")) {
        // An empty path and a callback that returns true for every string; only decode() is
        // exercised here.
        NewItemsStore store(QString(), Clock::system(), [](const QString &) { return true; });
        store.decode(text);
        QStringList out;
        for (auto it = store.live().cbegin(); it != store.live().cend(); ++it)
            out << QStringLiteral("live %1 at %2").arg(it.key()).arg(it.value());
        for (auto it = store.series().cbegin(); it != store.series().cend(); ++it)
            out << QStringLiteral("series %1 seen %2").arg(it.key()).arg(it.value().seen);
        return out.join(QStringLiteral("; "));
    }
    if (reader == QLatin1String("remembered list")) {
        // A null result means the whole cache was refused, not that single ids were dropped.
        const auto cache = remembered::parseCache(QString::fromUtf8(text));
        return cache ? QStringLiteral("%1 ids").arg(cache->ids.size()) : QStringLiteral("refused");
    }
    if (reader == QLatin1String("category order")) {
        // The category order is only read from a file, so the text is written under the file name
        // for profile "default" and the load is awaited before anything is queried.
        TempDataDir dir;
        dir.write(CategoryOrderStore::fileNameFor(QStringLiteral("default")), text);
        CategoryOrderStore store(dir.path(), Clock::system());
        store.load(QStringLiteral("default")).waitForFinished();
        // changedAt is optional; "none" stands for a section with no stored time.
        const auto at = store.changedAt(QStringLiteral("live"));
        return QStringLiteral("order %1, at %2").arg(store.orderOf(QStringLiteral("live")).join(QLatin1Char(',')))
            .arg(at ? QString::number(*at) : QStringLiteral("none"));
    }
    if (reader == QLatin1String("preferences")) {
        const Preferences p = Preferences::fromDocument(objectOf(text));
        return QStringLiteral("prefsAt %1, last channel %2").arg(p.prefsAt).arg(p.lastLiveChannel ? QString::number(*p.lastLiveChannel) : QStringLiteral("none"));
    }
    if (reader == QLatin1String("profile")) {
        const auto p = Profile::fromJson(objectOf(text));
        return p ? QStringLiteral("%1 at %2").arg(p->name).arg(p->at) : QStringLiteral("refused");
    }
    if (reader == QLatin1String("account")) {
        // Only the expiry is reported; a failed decode gives "failed", which no row expects.
        const auto r = decodeAccountInfo(text);
        return r.ok() ? QStringLiteral("expires %1").arg(r.value.expires ? r.value.expires->toString(Qt::ISODate) : QStringLiteral("none"))
                      : QStringLiteral("failed");
    }
    if (reader == QLatin1String("channel rows")) {
        // Host, user and password are placeholder arguments; only whether the list decodes and how
        // many rows survive matters.
        const auto list = decodeChannelFile(text, QStringLiteral("http://h"), QStringLiteral("u"), QStringLiteral("p"));
        return list ? QStringLiteral("%1 channels").arg(list->size()) : QStringLiteral("refused");
    }
    // A reader name misspelt in a data row falls through to here and then fails the comparison.
    return QStringLiteral("no such reader");
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a reader, raw JSON and the expected summary. 9223372036854775807 and
    // -9223372036854775808 are the int64 limits, so "held to the range" means clamped to them. Ids
    // are refused instead, since a clamped id would name a different item. The 2^63 row is the
    // first integer above the limit. A double cannot hold 2^63 - 1, and the nearest double is 2^63
    // itself, so this row checks the upper edge. The negative channel row expects no channel at
    // all, rather than the lower limit.
    void hugeNumbers_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new-item stamps held to the range")
            << "new items" << QByteArray(R"({"account":"a","live":{"1":1e300},"series":{"2":{"seen":-1e300,"mod":"x"}}})")
            << "live 1 at 9223372036854775807; series 2 seen -9223372036854775808";
        QTest::newRow("remembered id beyond 64 bits refused")
            << "remembered list" << QByteArray(R"({"v":1,"ids":[1e300],"z":[]})") << "refused";
        QTest::newRow("remembered id of exactly 2^63 refused")
            << "remembered list" << QByteArray(R"({"v":1,"ids":[9223372036854775808],"z":[]})") << "refused";
        QTest::newRow("category order time held to the range")
            << "category order" << QByteArray(R"({"sections":{"live":{"order":["1"],"hidden":[],"at":1e300}}})")
            << "order 1, at 9223372036854775807";
        QTest::newRow("preference stamps held to the range")
            << "preferences" << QByteArray(R"({"prefsAt":1e300,"lastLiveChannel":-1e300})")
            << "prefsAt 9223372036854775807, last channel none";
        QTest::newRow("profile time held to the range")
            << "profile" << QByteArray(R"({"id":"a","name":"A","at":1e300})") << "A at 9223372036854775807";
        QTest::newRow("account expiry beyond any date")
            << "account" << QByteArray(R"({"user_info":{"exp_date":1e300}})") << "expires none";
        QTest::newRow("channel id beyond 64 bits refused")
            << "channel rows" << QByteArray(R"({"v":1,"z":[[1e300,"A",null,"1",null,0,0,null,0,null]]})") << "refused";
    }

    // A single comparison on the joined line covers every field the reader reports.
    void hugeNumbers()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QCOMPARE(readWith(reader, text), expected);
    }

    // Each row names the one backup copy that still parses; the other backup does not exist in
    // that row.
    void profilesFromTheStoragesOwnCopies_data()
    {
        QTest::addColumn<QString>("whole"); // the one file that still reads
        QTest::newRow("profiles.json.bak") << "profiles.json.bak";
        QTest::newRow("profiles.bak.json.bak") << "profiles.bak.json.bak";
    }

    // The same recovery must work whichever of the two ".bak" files survives.
    void profilesFromTheStoragesOwnCopies()
    {
        // Garbage in both profiles files; the file storage's own ".bak" copy of one of them
        // still holds the last state written whole.
        QFETCH(QString, whole);
        TempDataDir dir;
        // One file is not JSON at all, and the other parses but holds a number where the profile
        // list should be, so both must be rejected.
        dir.write(QStringLiteral("profiles.json"), "\x01garbage");
        dir.write(QStringLiteral("profiles.bak.json"), "{\"profiles\":7}");
        dir.write(whole, R"({"profiles":[{"id":"a","name":"Anna","at":5}],"active":"a"})");
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), Clock::system(), storeSync);
        store.list().load();
        // Recovery rewrites files, so the checks below wait for those writes to finish.
        waitForPendingFileWrites();
        // A recovered list must still be writable; a list that reads nothing usable would block
        // saves instead.
        QVERIFY(!store.list().writeProtected());
        QCOMPARE(store.list().activeProfile().name, QStringLiteral("Anna"));
        // After recovery both primary files hold the recovered state again, not just the backup.
        for (const char *name : {"profiles.json", "profiles.bak.json"})
            QVERIFY2(dir.read(QLatin1String(name)).contains("\"Anna\""), name);
    }

    // Preference files are named "profile_" + id + ".json" inside the data folder. The id
    // "x/../../victim" therefore resolves from data/profile_x through ".." twice to victim.json in
    // the root folder, outside the data folder.
    void profileIdsStayInsideTheDataFolder()
    {
        // profiles.json as sync could bring it: ids that climb out of the data folder. The
        // automatic one would be dropped at load, deleting its "preferences"; the active one
        // would get its preferences written there.
        TempDataDir root;
        // The directory data/profile_x must exist, otherwise the path through ".." would not
        // resolve on POSIX and the test would pass without any guard.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("data/profile_x")));
        root.write(QStringLiteral("victim.json"), "keep");
        root.write(QStringLiteral("victim2.json"), "keep too");
        const QString data = root.file(QStringLiteral("data"));
        QFile profiles(data + QStringLiteral("/profiles.json"));
        QVERIFY(profiles.open(QIODevice::WriteOnly));
        // The list holds an automatic entry and the active entry, each pointing outside the
        // folder, plus a bare "..", one valid profile, and a deleted entry that reuses the first
        // bad id.
        profiles.write(R"({"profiles":[{"id":"x/../../victim","name":"Auto","auto":true},
                                       {"id":"x/../../victim2","name":"Evil"},
                                       {"id":"..","name":"Dots"},
                                       {"id":"a","name":"Anna"},
                                       {"id":"x/../../victim","name":"Gone","del":true,"at":1}],
                          "active":"x/../../victim2"})");
        profiles.close();

        CountingProfilesSync storeSync;
        ProfileServices store(data, Clock::system(), storeSync);
        store.list().load();
        // Remembering a channel and flushing forces a preferences write for whichever profile ends
        // up active.
        store.preferences().rememberLastChannel(7, false);
        store.preferences().flushPrefs().waitForFinished();
        waitForPendingFileWrites();
        // Every bad id is dropped, including the deletion record, so Anna becomes the active
        // profile.
        QCOMPARE(store.list().activeProfileId(), QStringLiteral("a"));
        QCOMPARE(store.list().profiles().size(), 1);
        QVERIFY(store.list().deletedProfileIds().isEmpty());
        // No preferences path is handed out for the bad id, even when it is asked for directly.
        QCOMPARE(store.preferences().profileFileIfReady(QStringLiteral("x/../../victim")), QString());
        QCOMPARE(root.read(QStringLiteral("victim.json")), QByteArray("keep"));
        QCOMPARE(root.read(QStringLiteral("victim2.json")), QByteArray("keep too"));
        // Only the two planted files remain in the root, so nothing was created or deleted outside
        // the data folder.
        QStringList outside = QDir(root.path()).entryList(QDir::Files);
        outside.sort();
        QCOMPARE(outside, (QStringList{"victim.json", "victim2.json"}));
        // Anna's file was written inside the data folder, so the flush above did take place.
        QVERIFY(QFile::exists(data + QStringLiteral("/profile_a.json")));
    }
};

// Runs without a GUI application; none of these readers need one.
QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
