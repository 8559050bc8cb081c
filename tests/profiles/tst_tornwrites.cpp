// Every file the stores write, cut at each step of its write: the next load (a fresh store,
// as after a crash) finds the last state that was written whole, never nothing.
#include "core/jsonfile.h"
#include "core/migration.h"
#include "core/secretvault.h"
#include "core/settingsstore.h"
#include "profiles/activepreferences.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/newitemsstore.h"
#include "sources/store/rememberedcache.h"
#include "support/profilesync.h"
#include "support/settingsrig.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Registers WriteStep with Qt's meta-type system so it can serve as a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(WriteStep)

namespace {

// One store: writes state `n` (1, 2, ...) and waits for the write; reads back which state
// a fresh store finds (0: none).
struct StoreCase
{
    // The test anchors this pattern and matches it against the bare file name only, never the
    // folder. So "profile_.*\\.json" catches every per-profile preferences file but not
    // profiles.json, because an underscore must follow "profile".
    QString file; // the file name the fault hook cuts (a pattern)
    // Builds its own store on the folder, writes state n and waits until the write has finished.
    // The store is destroyed before read runs, so read meets only what reached the disk.
    std::function<void(const QString &folder, Clock *clock, int n)> write;
    // Builds a second store on the same folder and reports the state it loaded. Anything that is
    // not exactly one entry counts as 0.
    std::function<int(const QString &folder, Clock *clock)> read;
};

// QTRY_VERIFY runs the event loop until the future is finished or the QTRY timeout passes. A
// timeout records a failure but returns from settle only, so the caller goes on.
template <typename T>
void settle(const QFuture<T> &future)
{
    QTRY_VERIFY(future.isFinished());
}

// Every ChannelStore case, writer and reader alike, gets these same sources: one fixed xtream line
// and an empty hidden-live list.
ChannelStore::Sources xtreamLine()
{
    ChannelStore::Sources s;
    s.activeLine = [] { return ChannelStore::LineIdentity{SourceKind::xtream, QStringLiteral("http://h.example"), QStringLiteral("u")}; };
    s.hiddenLive = [] { return QStringList(); };
    return s;
}

// Server and user match the line identity in xtreamLine. The full-list and head reads take this
// connection.
SourceConnection connection()
{
    SourceConnection c;
    c.server = QStringLiteral("http://h.example");
    c.user = QStringLiteral("u");
    c.password = QStringLiteral("p");
    return c;
}

// n goes into both the id and the name, e.g. n = 2 gives id 2 and name "v2", so versionOfName can
// read it back.
QList<Channel> channelsOf(int n)
{
    Channel c;
    c.id = n;
    c.name = QStringLiteral("v%1").arg(n);
    return {c};
}

// Turns "v2" into 2. Names without a leading 'v' give 0, and "vx" gives 0 as well because toInt
// fails there.
int versionOfName(const QString &name)
{
    return name.startsWith(QLatin1Char('v')) ? name.mid(1).toInt() : 0;
}

// Only a list of exactly one channel carries a state. An empty optional or any other size reads as
// 0.
int versionOfChannels(const std::optional<QList<Channel>> &list)
{
    return list && list->size() == 1 ? versionOfName(list->first().name) : 0;
}

QHash<QString, StoreCase> &cases()
{
    // Built once, on the first call, through a static local. The keys are the store names that the
    // data rows refer to.
    static QHash<QString, StoreCase> all = [] {
        QHash<QString, StoreCase> c;
        c.insert(QStringLiteral("settings"), {QStringLiteral("settings\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                // failover, rules and sync are declared before the store, so they are destroyed
                // after it and outlive every use the store makes of them.
                HostFailover failover(clock);
                LineRules rules(failover);
                CountingSync sync;
                SettingsStore s(folder, nullptr, clock, rules, sync);
                settle(s.load());
                // The performance level carries the state number.
                settle(s.setPerformanceLevel(n));
            },
            [](const QString &folder, Clock *clock) {
                HostFailover failover(clock);
                LineRules rules(failover);
                CountingSync sync;
                SettingsStore s(folder, nullptr, clock, rules, sync);
                settle(s.load());
                return s.playback().performanceLevel;
            }});
        c.insert(QStringLiteral("profiles"), {QStringLiteral("profiles\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                CountingProfilesSync sSync;
                ProfileServices s(folder, clock, sSync);
                s.list().load();
                waitForPendingFileWrites();
                // createProfile adds a profile each time. After states 1 and 2 both profiles
                // exist, which is why read takes the highest version.
                s.list().createProfile(QStringLiteral("v%1").arg(n), false);
                settle(s.list().saveProfiles());
                waitForPendingFileWrites();
            },
            [](const QString &folder, Clock *clock) {
                CountingProfilesSync sSync;
                ProfileServices s(folder, clock, sSync);
                s.list().load();
                waitForPendingFileWrites();
                int newest = 0;
                // Takes the largest version over all profile names, e.g. profiles v1 and v2 give
                // 2, and a folder without any gives 0.
                for (const Profile &p : s.list().profiles())
                    newest = std::max(newest, versionOfName(p.name));
                return newest;
            }});
        c.insert(QStringLiteral("preferences"), {QStringLiteral("profile_.*\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                CountingProfilesSync sSync;
                ProfileServices s(folder, clock, sSync);
                s.list().load();
                waitForPendingFileWrites();
                // The last tab index carries the state number.
                s.preferences().setLastTab(n);
                settle(s.preferences().flushPrefs());
                waitForPendingFileWrites();
            },
            [](const QString &folder, Clock *clock) {
                CountingProfilesSync sSync;
                ProfileServices s(folder, clock, sSync);
                s.list().load();
                waitForPendingFileWrites();
                return s.preferences().prefs().lastTab;
            }});
        c.insert(QStringLiteral("channel list"), {QStringLiteral("sender\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                ChannelStore s(folder, clock, xtreamLine());
                // Writes straight to the store's full-list path with the clock's current time.
                // QVERIFY inside the lambda demands that the call reports true, and on failure it
                // returns from the lambda only.
                QVERIFY(writeChannelsIfChanged(*s.fullListPath(), channelsOf(n), clock->nowMs()));
            },
            [](const QString &folder, Clock *clock) {
                ChannelStore s(folder, clock, xtreamLine());
                const auto read = s.readFullList(connection());
                // The read is a future and must be settled before result() is called.
                settle(read);
                return versionOfChannels(read.result());
            }});
        c.insert(QStringLiteral("head list"), {QStringLiteral("kopf_default\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                ChannelStore s(folder, clock, xtreamLine());
                // The head list is kept under the key "default", and read uses the same key.
                settle(s.writeHead(QStringLiteral("default"), channelsOf(n)));
            },
            [](const QString &folder, Clock *clock) {
                ChannelStore s(folder, clock, xtreamLine());
                return versionOfChannels(s.readHead(QStringLiteral("default"), connection()));
            }});
        c.insert(QStringLiteral("categories"), {QStringLiteral("kategorien\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                ChannelStore s(folder, clock, xtreamLine());
                // One category whose id is the number and whose name is "v<n>". read decodes the
                // name.
                settle(s.writeCategories({Category{QString::number(n), QStringLiteral("v%1").arg(n), std::nullopt, false}}));
            },
            [](const QString &folder, Clock *clock) {
                ChannelStore s(folder, clock, xtreamLine());
                const auto list = s.readCategories();
                return list && list->size() == 1 ? versionOfName(list->first().name) : 0;
            }});
        c.insert(QStringLiteral("software channels"), {QStringLiteral("software_sender\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                ChannelStore s(folder, clock, xtreamLine());
                // A one-entry map from n to 1000. read takes the single key back as the state.
                settle(s.writeSoftwareChannels({{n, 1000}}));
            },
            [](const QString &folder, Clock *clock) {
                ChannelStore s(folder, clock, xtreamLine());
                const auto map = s.readSoftwareChannels();
                return map.size() == 1 ? map.firstKey() : 0;
            }});
        c.insert(QStringLiteral("new items"), {QStringLiteral("new_items\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                // The predicate accepts every name it is given, so no entry is filtered out.
                NewItemsStore s(folder, clock, [](const QString &) { return true; });
                settle(s.load());
                settle(s.updateLive({n}, QStringLiteral("account")));
                // Waits for the store's own pending writes after the update is settled, so the
                // write of state n is over before write returns.
                s.waitForWrites();
            },
            [](const QString &folder, Clock *clock) {
                NewItemsStore s(folder, clock, [](const QString &) { return true; });
                settle(s.load());
                // The single key of live() is the state, and any other count reads as 0.
                return s.live().size() == 1 ? s.live().keys().first() : 0;
            }});
        c.insert(QStringLiteral("remembered list"), {QStringLiteral("merk_filme_default\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                ChannelStore s(folder, clock, xtreamLine());
                RememberedCache cache;
                // Id list and row list both hold only n, e.g. ids {2} and rows {[2]}.
                cache.ids = {n};
                cache.rows = {QJsonArray{n}};
                settle(remembered::writeCache(s, remembered::kMovies, QStringLiteral("default"), cache));
            },
            [](const QString &folder, Clock *clock) {
                ChannelStore s(folder, clock, xtreamLine());
                const auto cache = remembered::readCache(s, remembered::kMovies, QStringLiteral("default"));
                return cache && cache->ids.size() == 1 ? int(cache->ids.first()) : 0;
            }});
        c.insert(QStringLiteral("category order"), {QStringLiteral("category_order_default\\.json"),
            [](const QString &folder, Clock *clock, int n) {
                CategoryOrderStore s(folder, clock);
                settle(s.load(QStringLiteral("default")));
                // The "live" order holds one name, "v<n>".
                settle(s.setOrder(QStringLiteral("live"), {QStringLiteral("v%1").arg(n)}));
            },
            [](const QString &folder, Clock *clock) {
                CategoryOrderStore s(folder, clock);
                settle(s.load(QStringLiteral("default")));
                const QStringList order = s.orderOf(QStringLiteral("live"));
                return order.size() == 1 ? versionOfName(order.first()) : 0;
            }});
        // The day's request count, written every kSaveEvery requests: state n is n such
        // saves. Its own clock keeps every write on one day (the count starts over at midnight).
        c.insert(QStringLiteral("request count"), {QStringLiteral("anbieter_tag\\.json"),
            [](const QString &folder, Clock *, int n) {
                // This clock is fresh on every call and the passed clock is ignored, so writer and
                // reader both start from the same day.
                TestClock day;
                ProviderRequestCap cap(folder, &day);
                // Acquires until the day count, which starts at whatever the file held, reaches n
                // saves. For n = 2 that is 2 × kSaveEvery requests in all.
                while (cap.dayCount() < n * ProviderRequestCap::kSaveEvery) {
                    const QFuture<bool> turn = cap.acquire();
                    settle(turn);
                    QVERIFY(turn.result());
                    // Moves the test day on by kSpacingMs between acquires.
                    day.advance(ProviderRequestCap::kSpacingMs);
                }
                // The count file is written outside the acquire futures, so the pending file
                // writes are drained here.
                waitForPendingFileWrites();
            },
            [](const QString &folder, Clock *) {
                TestClock day;
                ProviderRequestCap cap(folder, &day);
                settle(cap.acquire());
                // The one acquire adds itself to the loaded count. If the file held 2 ×
                // kSaveEvery, dayCount is 2 × kSaveEvery + 1 and the result is 2; an empty folder
                // gives (1 − 1) / kSaveEvery = 0.
                return (cap.dayCount() - 1) / ProviderRequestCap::kSaveEvery;
            }});
        return c;
    }();
    return all;
}

// The files written once, the device key (only when there is none) and the marker of the
// old-folder move, are cut at either step of their write: nothing is left that passes for
// the whole file.
void oneTimeWriteSteps()
{
    // failure is a regex alternation that the tests insert inside parentheses of the expected log
    // line.
    QTest::addColumn<WriteStep>("step");
    QTest::addColumn<QString>("failure");
    QTest::newRow("temp file cut") << WriteStep::Temp << QStringLiteral("nicht geschrieben|Schreiben fehlgeschlagen");
    QTest::newRow("rename refused") << WriteStep::Rename << QStringLiteral("nicht umbenannt|Umbenennen fehlgeschlagen");
}

} // namespace

class TestTornWrites : public QObject
{
    Q_OBJECT

private slots:
    // Clears the hook after every test function. A failed QCOMPARE returns early and skips the
    // test's own reset, so without this the hook would stay set for the next test.
    void cleanup() { setWriteFaultHook({}); }

    void cutWriteKeepsLastWholeState_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<WriteStep>("step");
        QTest::addColumn<int>("expected");
        const QList<QPair<WriteStep, const char *>> steps{{WriteStep::Temp, "temp file cut"},
                                                          {WriteStep::Rename, "rename refused"},
                                                          {WriteStep::SecondRename, "old file gone, rename refused"},
                                                          {WriteStep::Backup, "backup cut"}};
        // The compact channel list and the new-item marks have no backup copy: only the
        // first two steps exist for them.
        const QSet<QString> twoSteps{QStringLiteral("channel list"), QStringLiteral("new items")};
        // Sorted because QHash order is unspecified, which keeps the data rows in a stable order.
        QStringList names = cases().keys();
        names.sort();
        for (const QString &name : names) {
            for (const auto &[step, what] : steps) {
                // The two-step stores get rows only for Temp and Rename.
                if (twoSteps.contains(name) && step != WriteStep::Temp && step != WriteStep::Rename)
                    continue;
                // A cut backup leaves the new file whole, and a refused rename is followed by
                // removing the old file and renaming again: there the new state is the one to
                // find. The compact list and the marks give up at a refused rename.
                // The profiles keep a second copy of their own, written after the main file:
                // with the main file gone, that copy holds the new state whole.
                const bool newStateWhole = step == WriteStep::Backup || (step == WriteStep::Rename && !twoSteps.contains(name))
                    || (step == WriteStep::SecondRename && name == QStringLiteral("profiles"));
                // A worked case: "settings: temp file cut" expects 1, "settings: backup cut"
                // expects 2, "profiles: old file gone, rename refused" expects 2, and "channel
                // list: rename refused" expects 1.
                const int expected = newStateWhole ? 2 : 1;
                QTest::addRow("%s: %s", qPrintable(name), what) << name << step << expected;
            }
        }
    }

    void cutWriteKeepsLastWholeState()
    {
        QFETCH(QString, store);
        QFETCH(WriteStep, step);
        QFETCH(int, expected);
        const StoreCase &c = cases()[store];
        TempDataDir dir;
        // The test clock starts from the current epoch milliseconds multiplied by 1000.
        TestClock clock(QDateTime::currentMSecsSinceEpoch() * 1000);

        // State 1 is written with no hook, so it is whole and is the state every cut must fall
        // back to.
        c.write(dir.path(), &clock, 1);
        QCOMPARE(c.read(dir.path(), &clock), 1);

        // Anchored, so the whole file name must match. "settings\\.json" does not match a longer
        // name that merely contains it.
        const QRegularExpression cut(QRegularExpression::anchoredPattern(c.file));
        // The second rename only runs when the first was refused: that cut fails both.
        setWriteFaultHook([step, cut](WriteStep at, const QString &path) {
            // For SecondRename the first rename is refused as well. That is what makes the second
            // rename run, and then it is refused too.
            const bool atStep = at == step || (step == WriteStep::SecondRename && at == WriteStep::Rename);
            return atStep && cut.match(QFileInfo(path).fileName()).hasMatch();
        });
        c.write(dir.path(), &clock, 2);
        // The hook is removed before reading, so any write the reading store makes is not cut.
        setWriteFaultHook({});
        QCOMPARE(c.read(dir.path(), &clock), expected);
        // and a store that read it writes on from there
        c.write(dir.path(), &clock, 3);
        // After falling back, a third write has to land whole and be read back.
        QCOMPARE(c.read(dir.path(), &clock), 3);
    }

    // A cut key creation leaves no key and seals nothing (no value can be sealed under a key
    // that was not kept); the next start makes a whole key that every later start reads back.
    void cutKeyCreation_data() { oneTimeWriteSteps(); }
    // Each data row supplies the write step to cut and the failure text that must appear in the
    // log.
    void cutKeyCreation()
    {
        QFETCH(WriteStep, step);
        QFETCH(QString, failure);
        TempDataDir dir;
        TestClock clock;
        // Name of the key entry. Its existence is checked on disk after the cut.
        const QString name = QString::fromLatin1(SecretVault::kEntryName);
        // Every call builds a new vault over a new KeyFileStore on the same folder, the way each
        // start would.
        auto vaultIn = [&] { return std::make_unique<SecretVault>(std::make_shared<KeyFileStore>(dir.path()), &clock); };

        // Cuts only files ending in ".key", at the step the row names.
        setWriteFaultHook([step](WriteStep at, const QString &path) { return at == step && path.endsWith(QLatin1String(".key")); });
        logTexts();
        {
            const auto vault = vaultIn();
            settle(vault->open());
            // Exactly one log line must report the failure of this row.
            QCOMPARE(logTexts().filter(QRegularExpression(QStringLiteral("^Geheimfach: kein sicherer Speicher \\((%1)\\)$").arg(failure))).size(), 1);
            QVERIFY(!vault->hasKey());
            // With no key kept, sealing yields an empty optional.
            QVERIFY(!vault->seal(QStringLiteral("geheim")));
        }
        setWriteFaultHook({});
        // A separate KeyFileStore must find no entry, so nothing partial passes for a key.
        QVERIFY(!KeyFileStore(dir.path()).exists(name));

        QString sealed;
        {
            const auto vault = vaultIn();
            settle(vault->open());
            QVERIFY(vault->hasKey());
            // value_or leaves an empty string if sealing fails, and then the unseal comparison
            // below fails.
            sealed = vault->seal(QStringLiteral("geheim")).value_or(QString());
        }
        const auto again = vaultIn();
        settle(again->open());
        // A third vault has to read the key back from disk and recover the sealed value.
        QCOMPARE(again->unseal(sealed).value, QStringLiteral("geheim"));
    }

    // A cut marker is no marker: the next start moves the old folder's files again.
    void cutMigrationMarker_data() { oneTimeWriteSteps(); }
    void cutMigrationMarker()
    {
        QFETCH(WriteStep, step);
        QFETCH(QString, failure);
        QTemporaryDir root;
        // The data folder "Telvar" and the old folder "VRK" both sit under the temporary root. The
        // old folder holds one file, a.json.
        const QString data = root.filePath(QStringLiteral("Telvar"));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("VRK"))));
        QFile old(root.filePath(QStringLiteral("VRK/a.json")));
        // write returns the number of bytes written, which is 2 for "{}".
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("{}") == 2);
        old.close();
        // The marker lives inside the data folder, and the hook compares full paths against it.
        const QString marker = QDir(data).filePath(QLatin1String(kMigrationMarker));

        setWriteFaultHook([step, marker](WriteStep at, const QString &path) { return at == step && path == marker; });
        logTexts();
        // With the marker write cut, the call returns -2 and logs the row's failure once.
        QCOMPARE(migrateOldDataFolderNow(data), -2);
        QCOMPARE(logTexts().filter(QRegularExpression(QStringLiteral("^Windows-Datenumzug fehlgeschlagen: .*(%1)").arg(failure))).size(), 1);
        setWriteFaultHook({});
        QVERIFY(!QFile::exists(marker));

        logTexts();
        // The retry moves the file again and returns 1, matching the one file in the log line. A
        // third call, with the marker now present, returns -1.
        QCOMPARE(migrateOldDataFolderNow(data), 1);
        QCOMPARE(logTexts().filter(QRegularExpression(QStringLiteral("^Windows-Datenumzug: 1 Dateien"))).size(), 1);
        QCOMPARE(migrateOldDataFolderNow(data), -1);
    }
};

QTEST_GUILESS_MAIN(TestTornWrites)
#include "tst_tornwrites.moc"
