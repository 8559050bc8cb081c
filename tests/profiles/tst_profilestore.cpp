/*
 * Exercises the profile store end to end against a temporary data folder. Most slots write JSON
 * files into a TempDataDir, build a ProfileServices with a TestClock and a CountingProfilesSync,
 * call list().load(), and then check in-memory state, files on disk and upload counts.
 * waitForPendingFileWrites is called before files are read, so writes started by the store have
 * landed. Profile encoding, mergeProfileRecords, pinhash and the kids filter are tested directly
 * without a store. Table-driven slots pair an _data method with QFETCH.
 */
#include "core/jsonfile.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/kidsfilter.h"
#include "profiles/pinhash.h"
#include "profiles/profilelist.h"
#include "profiles/profilepins.h"
#include "profiles/profileservices.h"
#include "support/awaitfuture.h"
#include "support/profilesync.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Milliseconds in one day, used to place tombstone stamps relative to clock.nowMs(); for example,
// 91 days is 91 * 86400000 = 7862400000 ms before now.
constexpr qint64 kDay = 86400000LL;

// Parses a file from the folder and returns its top-level object; a missing or unparsable file
// yields an empty object, so lookups on it give undefined values rather than failing.
QJsonObject readObject(const TempDataDir &dir, const QString &name)
{
    return QJsonDocument::fromJson(dir.read(name)).object();
}

// Builds profiles.json content as {"profiles": [...]} in compact form; an empty active string
// leaves the "active" key out entirely, so the store has to pick an active profile itself.
QByteArray doc(const QJsonArray &profiles, const QString &active = QString())
{
    QJsonObject o{{"profiles", profiles}};
    if (!active.isEmpty())
        o.insert("active", active);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TestProfileStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls cleanup after every test function, so no write started by one slot is still
    // pending when the next slot begins.
    void cleanup() { waitForPendingFileWrites(); }

    void defaultRecordEncodesMinimalKeys()
    {
        Profile p;
        p.id = "x";
        p.name = "Anna";
        // The expected bytes fix both the key order and the defaults a bare Profile writes: isKids
        // false, pin null, avatarIndex 0, maxFsk 12, an empty allowed object and at 0.
        QCOMPARE(p.toOrderedJson().toJson(),
                 QByteArray(R"({"id":"x","name":"Anna","isKids":false,"pin":null,"avatarIndex":0,"maxFsk":12,"allowed":{},"at":0})"));
        // The input carries keys the writer never emits and a numeric start value; it must still
        // parse, and preview stays an empty string.
        const auto back = Profile::fromJson(QJsonDocument::fromJson(R"({"id":"x","name":"A","vorsch":"AN","start":0})").object());
        QVERIFY(back);
        QCOMPARE(back->preview, QString());
        QVERIFY(back->startPage); // only exactly false switches it off
    }

    void freshFolderCreatesDefault_data()
    {
        // Each row must end with exactly one auto-created "Standard" profile: no file, an empty
        // list, or a list holding only a tombstone.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty list") << doc({});
        QTest::newRow("only tombstones") << doc({QJsonObject{{"id", "a"}, {"name", "A"}, {"del", true}, {"at", 1}}});
    }
    void freshFolderCreatesDefault()
    {
        QFETCH(QByteArray, content);
        TempDataDir dir;
        // An empty row writes no file at all, which is how the "missing" case is produced.
        if (!content.isEmpty())
            dir.write("profiles.json", content);
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        // Load itself triggers a save; waiting lets that save reach disk before the files are
        // compared.
        waitForPendingFileWrites();
        QCOMPARE(store.list().profiles().size(), 1);
        const Profile p = store.list().activeProfile();
        QCOMPARE(p.name, QString("Standard"));
        QVERIFY(p.autoCreated);
        QVERIFY(p.id.startsWith('p'));
        // After the first save, the main file and its .bak copy hold identical bytes.
        QCOMPARE(dir.read("profiles.json"), dir.read("profiles.bak.json"));
        QCOMPARE(readObject(dir, "profiles.json").value("active").toString(), p.id);
        QCOMPARE(storeSync.uploads, 1); // held back during the load, asked once at its end
    }

    void duplicateIdsKeepNewerInFirstPlace()
    {
        TempDataDir dir;
        // Two records share id "a" with at 5 and 9, and the active id "ghost" matches no record.
        dir.write("profiles.json", doc({QJsonObject{{"id", "a"}, {"name", "Old"}, {"at", 5}},
                                        QJsonObject{{"id", "b"}, {"name", "Bea"}, {"at", 1}},
                                        QJsonObject{{"id", "a"}, {"name", "New"}, {"at", 9}}},
                                       "ghost"));
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        QCOMPARE(store.list().profiles().size(), 2);
        // The at-9 copy of "a" survives and sits at index 0, the slot where "a" first appeared,
        // ahead of "b".
        QCOMPARE(store.list().profiles()[0].name, QString("New"));
        QCOMPARE(store.list().activeProfileId(), QString("a")); // unknown active -> first live profile
    }

    void brokenFileRestoredFromCopy()
    {
        TempDataDir dir;
        // A numeric id makes the main file unreadable, so the store has to fall back to
        // profiles.bak.json.
        dir.write("profiles.json", R"({"profiles":[{"id":7,"name":"A"}]})"); // id of the wrong kind
        dir.write("profiles.bak.json", doc({QJsonObject{{"id", "a"}, {"name", "Anna"}, {"at", 3}}}, "a"));
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        waitForPendingFileWrites();
        // Restoring from the copy keeps the list writable, and the restored content is written
        // back over the broken main file.
        QVERIFY(!store.list().writeProtected());
        QCOMPARE(store.list().activeProfile().name, QString("Anna"));
        QCOMPARE(readObject(dir, "profiles.json").value("profiles").toArray().first()["name"].toString(), QString("Anna"));
    }

    void unreadableWithoutCopyIsWriteProtected_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"profiles\":[{\"id\":\"a\",\"na");
        QTest::newRow("profiles not a list") << QByteArray(R"({"profiles":{}})");
        QTest::newRow("wrong kind") << QByteArray(R"({"profiles":[{"id":"a","name":"A","isKids":"yes"}]})");
    }
    // With no .bak copy, an unreadable file locks the list against writes while still offering a
    // "Standard" profile in memory.
    void unreadableWithoutCopyIsWriteProtected()
    {
        QFETCH(QByteArray, content);
        TempDataDir dir;
        dir.write("profiles.json", content);
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        QVERIFY(store.list().writeProtected());
        QCOMPARE(store.list().activeProfile().name, QString("Standard"));
        // Create and update are still accepted in memory, but the checks below show nothing
        // reaches disk or the sync.
        store.list().createProfile("Ben", false);
        store.list().updateProfile(store.list().activeProfileId(), ProfileUpdate{.accent = QString("nova")});
        waitForPendingFileWrites();
        // The unreadable original must survive byte for byte so its data is not lost.
        QCOMPARE(dir.read("profiles.json"), content);
        QVERIFY(!dir.exists("profiles.bak.json"));
        QCOMPARE(storeSync.uploads, 0);
    }

    void tombstonesAgeOut_data()
    {
        // The cut-off lies between 89 and 91 days; a tombstone with at 0 counts as never stamped
        // and is kept.
        QTest::addColumn<qint64>("ageDays");
        QTest::addColumn<bool>("kept");
        QTest::newRow("89 days") << qint64(89) << true;
        QTest::newRow("91 days") << qint64(91) << false;
        QTest::newRow("never stamped") << qint64(-1) << true;
    }
    void tombstonesAgeOut()
    {
        QFETCH(qint64, ageDays);
        QFETCH(bool, kept);
        TempDataDir dir;
        TestClock clock;
        // For the "never stamped" row the tombstone gets at 0; otherwise it is ageDays whole days
        // before the clock's current time.
        const qint64 at = ageDays < 0 ? 0 : clock.nowMs() - ageDays * kDay;
        dir.write("profiles.json", doc({QJsonObject{{"id", "a"}, {"name", "Anna"}, {"at", 1}},
                                        QJsonObject{{"id", "t"}, {"name", "Gone"}, {"del", true}, {"at", at}}}));
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        // A forced save shows that pruning affects the written file as well as the in-memory list.
        store.list().saveProfiles();
        waitForPendingFileWrites();
        QCOMPARE(store.list().deletedProfileIds().contains("t"), kept);
        // Searching for the quoted id "t" checks that the tombstone's whole record is gone from
        // the file.
        QCOMPARE(dir.read("profiles.json").contains("\"t\""), kept);
    }

    void createUpdateDelete()
    {
        TempDataDir dir;
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        const Profile anna = store.list().createProfile("Anna", false);
        // The name is matched after trimming and ignoring case, so "  anna " returns Anna's
        // existing profile instead of creating a second one.
        QCOMPARE(store.list().createProfile("  anna ", true).id, anna.id);
        // An empty name gets a generated name; here it is the third profile, after "Standard" and
        // Anna.
        QCOMPARE(store.list().createProfile("", false).name, QString("Profil 3"));

        clock.advance(1000);
        const qint64 t1 = clock.nowMs();
        // instantTv and startPage exclude each other: turning one on turns the other off, and both
        // changes get stamped.
        store.list().updateProfile(anna.id, ProfileUpdate{.accent = QString("nova"), .instantTv = true});
        Profile p = *store.list().profileById(anna.id);
        QVERIFY(p.instantTv);
        QVERIFY(!p.startPage);
        QCOMPARE(p.at, t1);
        // Exactly the changed fields are stamped; lang was given nowhere.
        QCOMPARE(p.fAt.value("accent"), t1);
        // In fAt the flags are stored under their JSON keys "sofort" and "start".
        QCOMPARE(p.fAt.value("sofort"), t1);
        QCOMPARE(p.fAt.value("start"), t1);
        QVERIFY(!p.fAt.contains("lang"));
        clock.advance(1000);
        store.list().updateProfile(anna.id, ProfileUpdate{.accent = QString("nova"), .startPage = true});
        p = *store.list().profileById(anna.id);
        // Setting startPage true switches instantTv off, which mirrors the update above.
        QVERIFY(!p.instantTv);
        QCOMPARE(p.fAt.value("accent"), t1); // unchanged value, stamp stays

        // Switching to Anna first means the delete hits the active profile, so the active id must
        // move elsewhere.
        store.list().switchTo(anna.id);
        store.list().deleteProfile(anna.id);
        QVERIFY(store.list().activeProfileId() != anna.id);
        QVERIFY(store.list().deletedProfileIds().contains(anna.id));
        // The tombstone left by a user delete is not flagged as auto-created.
        QVERIFY(!store.list().tombstones().last().autoCreated);
        const int before = store.list().profiles().size();
        // Deleting down to one profile and then deleting that one still leaves exactly one, so the
        // list never becomes empty.
        while (store.list().profiles().size() > 1)
            store.list().deleteProfile(store.list().profiles().last().id);
        store.list().deleteProfile(store.list().profiles().first().id);
        QCOMPARE(store.list().profiles().size(), 1);
        // before > 1 proves the loop actually deleted profiles.
        QVERIFY(before > 1);
    }

    void saveChangedProfileStampsChangedKeys()
    {
        TempDataDir dir;
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        Profile p = store.list().activeProfile();
        // A freshly made default starts flagged as auto-created.
        QVERIFY(p.autoCreated);
        clock.advance(500);
        // Saving an unchanged profile clears the auto flag and moves at to now, but stamps no
        // field, because no value differs.
        store.list().saveChangedProfile(p);
        p = store.list().activeProfile();
        QCOMPARE(p.at, clock.nowMs());
        QVERIFY(!p.autoCreated);
        QVERIFY(p.fAt.isEmpty());
        clock.advance(500);
        p.maxAgeRating = 16;
        store.list().saveChangedProfile(p);
        // Changing only maxAgeRating stamps only its JSON key "maxFsk".
        QCOMPARE(store.list().activeProfile().fAt.keys(), QStringList{"maxFsk"});
    }

    void duplicateNamesMerge()
    {
        TempDataDir dir;
        // "Kids" and "kids " count as the same name; "b" is newer and active, while "a" has the
        // older at.
        dir.write("profiles.json", doc({QJsonObject{{"id", "b"}, {"name", "Kids"}, {"at", 50}, {"accent", "ember"}},
                                        QJsonObject{{"id", "a"}, {"name", "kids "}, {"at", 30}, {"maxFsk", 6}}},
                                       "b"));
        dir.write("profile_a.json", R"({"movies":{"1":{"pos":5,"dur":10,"at":100}}})");
        dir.write("profile_b.json", R"({"movies":{"2":{"pos":7,"dur":10,"at":200}}})");
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        waitForPendingFileWrites();
        // The two records merge into one under the older id "a", and "b" becomes a tombstone.
        QCOMPARE(store.list().profiles().size(), 1);
        const Profile a = store.list().activeProfile();
        QCOMPARE(a.id, QString("a"));
        QCOMPARE(a.name, QString("Kids")); // the newer record's name
        // maxFsk comes from the newer record, which carries the default 12, not the keeper's 6.
        QCOMPARE(a.maxAgeRating, 12);
        QVERIFY(a.accent.isEmpty()); // display fields stay the keeper's
        QVERIFY(store.list().deletedProfileIds().contains("b"));
        // The merged-away profile's prefs file is deleted, and its movie entries (id 2) join the
        // keeper's (id 1).
        QVERIFY(!dir.exists("profile_b.json"));
        QVERIFY(store.preferences().prefs().movies.contains(1));
        QVERIFY(store.preferences().prefs().movies.contains(2));
    }

    void unusedAutoProfileDropped()
    {
        TempDataDir dir;
        // Two auto profiles: "pauto" has an empty prefs file, while "pbroken" has a prefs file cut
        // off mid-value.
        dir.write("profiles.json", doc({QJsonObject{{"id", "pauto"}, {"name", "Standard"}, {"auto", true}, {"at", 1}},
                                        QJsonObject{{"id", "u"}, {"name", "Ute"}, {"at", 2}},
                                        QJsonObject{{"id", "pbroken"}, {"name", "Alt"}, {"auto", true}, {"at", 1}}},
                                       "pauto"));
        dir.write("profile_pauto.json", R"({"movies":{},"favorites":{"live":[]}})");
        dir.write("profile_pbroken.json", "{\"movies\":{\"1\":");
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        // The unused auto profile "pauto" is dropped, so the active id falls to the remaining user
        // profile "u".
        QCOMPARE(store.list().activeProfileId(), QString("u"));
        QVERIFY(store.list().deletedProfileIds().contains("pauto"));
        QVERIFY(store.list().profileById("pbroken")); // unreadable file counts as data
    }

    void pendingPrefsLandInTheirOwnFileOnSwitch()
    {
        TempDataDir dir;
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        const QString first = store.list().activeProfileId();
        const Profile other = store.list().createProfile("Ben", false);
        // The favourite belongs to the first profile and is still unsaved when the switch happens.
        store.favourites().toggleLiveFavourite(42);
        // Switching writes the outgoing profile's pending prefs to that profile's own file before
        // loading the new one.
        store.list().switchTo(other.id);
        waitForPendingFileWrites();
        QVERIFY(dir.read("profile_" + first + ".json").contains("42"));
        // The new profile starts with its own empty favourites, not the first profile's.
        QVERIFY(store.favourites().liveFavourites().isEmpty());
        clock.advance(5000);
        waitForPendingFileWrites();
        // Even after 5000 ms of clock time, nothing is written for the new profile, because it has
        // no changes.
        QVERIFY(!dir.exists("profile_" + other.id + ".json"));
    }

    void pinHashUpgradeAndDelay()
    {
        TempDataDir dir;
        // "a" stores its PIN as plain text, and the kids profile "k" is active.
        dir.write("profiles.json", doc({QJsonObject{{"id", "a"}, {"name", "Anna"}, {"pin", "1234"}, {"at", 100}},
                                        QJsonObject{{"id", "k"}, {"name", "Kid"}, {"isKids", true}, {"at", 100}}},
                                       "k"));
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        auto check = [&](const QString &pin) { return awaitFuture(store.pins().checkPin("a", pin)); };
        // Any adult profile with a PIN puts settings access into nurMitPin.
        QCOMPARE(store.pins().settingsAccessMode(), EinstellungenZugang::nurMitPin);
        QFuture<PinCheck> first = store.pins().checkPin("a", "1234");
        QVERIFY(!first.isFinished()); // the slow hash runs off the calling thread
        QCOMPARE(awaitFuture(first), PinCheck::Accepted);
        waitForPendingFileWrites();
        const Profile a = *store.list().profileById("a");
        // An accepted plain-text PIN is replaced by its hash, and the file no longer contains the
        // digits.
        QVERIFY(pinhash::isHashed(*a.pin));
        QCOMPARE(a.fAt.value("pin"), qint64(101)); // the upgrade moves the stamp by exactly 1
        QVERIFY(!dir.read("profiles.json").contains("\"1234\""));
        // The adult PIN check accepts the same PIN against the new hash.
        QCOMPARE(awaitFuture(store.pins().checkAdultPin("1234")), PinCheck::Accepted);

        // Entries made at once are checked one after another: the third wrong one already
        // makes the right one wait.
        QList<QFuture<PinCheck>> burst;
        // Four checks are started without waiting, so they queue and run in order.
        for (const char *pin : {"0000", "0001", "0002", "1234"})
            burst.append(store.pins().checkPin("a", pin));
        QCOMPARE(awaitFuture(burst[2]), PinCheck::Wrong);
        QCOMPARE(awaitFuture(burst[3]), PinCheck::Wait); // even the right PIN waits
        // Three failures give a 1000 ms wait; a fourth failure doubles it to 2000 ms. The waiting
        // "1234" is not counted, so the stored count is 4, not 5.
        QCOMPARE(store.pins().pinRetryInMs(), qint64(1000));
        clock.advance(1000);
        QCOMPARE(check("0003"), PinCheck::Wrong);
        QCOMPARE(store.pins().pinRetryInMs(), qint64(2000));
        waitForPendingFileWrites();
        QCOMPARE(readObject(dir, ProfilePins::kPinAttemptsFile).value("fehlversuche").toInt(), 4);

        {
            // A restart does not lift the wait.
            TestClock later;
            CountingProfilesSync againSync;
            ProfileServices again(dir.path(), &later, againSync);
            again.list().load();
            QCOMPARE(again.pins().pinFailures(), 4);
            QCOMPARE(again.pins().pinRetryInMs(), qint64(2000));
            QCOMPARE(awaitFuture(again.pins().checkPin("a", "1234")), PinCheck::Wait);
            later.advance(2000);
            // Once the wait has passed, the right PIN is accepted and the stored failure count
            // resets to 0.
            QCOMPARE(awaitFuture(again.pins().checkPin("a", "1234")), PinCheck::Accepted);
            waitForPendingFileWrites();
            QCOMPARE(readObject(dir, ProfilePins::kPinAttemptsFile).value("fehlversuche").toInt(), 0);
        }

        // The original store keeps its own in-memory wait, so its clock has to pass 2000 ms as
        // well.
        clock.advance(2000);
        QCOMPARE(check("1234"), PinCheck::Accepted);
        QCOMPARE(store.pins().pinRetryInMs(), qint64(0));

        // A newly set PIN is stored as a hash that verifyPin accepts.
        QVERIFY(awaitFuture(store.pins().setProfilePin("a", QStringLiteral("4711"))).ok);
        QVERIFY(pinhash::verifyPin("4711", *store.list().profileById("a")->pin));
        // Removing the only adult PIN switches access to offenMitHinweis, and "a" is then listed
        // as the one unprotected adult profile.
        awaitFuture(store.pins().setProfilePin("a", std::nullopt));
        QCOMPARE(store.pins().settingsAccessMode(), EinstellungenZugang::offenMitHinweis);
        QCOMPARE(store.pins().unprotectedAdults(store.list().activeProfile()).size(), 1);
    }

    void filesAreOwnerOnly()
    {
        TempDataDir dir;
        dir.write("profiles.json", doc({QJsonObject{{"id", "a"}, {"name", "Anna"}, {"pin", pinhash::hashPin("1234")}}}));
        // The main file starts out readable by group and others, so the check below proves the
        // store narrows the permissions again.
        QVERIFY(QFile::setPermissions(dir.file("profiles.json"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                     | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        // A wrong check creates the attempts file; the prefs flush and save below create the
        // remaining files and backups.
        QCOMPARE(awaitFuture(store.pins().checkPin("a", "0000")), PinCheck::Wrong);
        store.preferences().rememberLastChannel(3, false);
        awaitFuture(store.preferences().flushPrefs());
        awaitFuture(store.list().saveProfiles());
        waitForPendingFileWrites();
        for (const char *name : {"profiles.json", "profiles.bak.json", "profile_a.json", "profile_a.json.bak",
                                 ProfilePins::kPinAttemptsFile})
            QCOMPARE(QFile::permissions(dir.file(name)) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void pinHashForm()
    {
        const QString h1 = pinhash::hashPin("4711"), h2 = pinhash::hashPin("4711");
        // The prefix carries scheme, version and iteration count, followed by salt and hash.
        QVERIFY(h1.startsWith("pbkdf2:1:120000:"));
        QVERIFY(h1 != h2); // fresh salt each time
        QVERIFY(pinhash::verifyPin("4711", h1));
        QVERIFY(!pinhash::verifyPin("4712", h1));
        // An empty PIN against an empty hash is rejected, not treated as a match.
        QVERIFY(!pinhash::verifyPin("", ""));
        QVERIFY(!pinhash::verifyPin("4711", "pbkdf2:1:x:y"));
        // A hash that names another iteration count is never computed: ten million rounds
        // would hold every check for seconds.
        const QString rest = h1.mid(QStringLiteral("pbkdf2:1:120000:").size());
        // Any count other than the one the hash is built with, higher or lower, even by one, is
        // rejected without being computed.
        for (const char *count : {"10000000", "1", "119999"})
            QVERIFY(!pinhash::verifyPin("4711", QStringLiteral("pbkdf2:1:%1:").arg(QLatin1String(count)) + rest));
    }

    void kidsFilter()
    {
        Profile kid;
        kid.isKids = true;
        kid.maxAgeRating = 6;
        const Category cartoons{"1", "Cartoons", {}, false};
        const Category flagged{"2", "Night", {}, true};
        const Category named{"3", "XXX Club", {}, false};
        // A kids profile with no ticked categories sees no live categories at all.
        QVERIFY(kids::allowedCategories(kid, "live", {cartoons, flagged, named}).isEmpty()); // none ticked
        kid.setAllowed("live", {"1", "2", "3"});
        // Even with all three ticked, only "Cartoons" passes: the entry whose last field is true
        // and the one named "XXX Club" are still excluded.
        QCOMPARE(kids::allowedCategories(kid, "live", {cartoons, flagged, named}).size(), 1);
        // Ticks apply per section, so ticks for "live" allow nothing in "vod".
        QVERIFY(!kids::isCategoryAllowed(kid, "vod", cartoons));
        // Ratings up to maxAgeRating 6 pass; 12 and unrated content do not.
        QVERIFY(kids::isRatingAllowed(kid, 6));
        QVERIFY(!kids::isRatingAllowed(kid, 12));
        QVERIFY(!kids::isRatingAllowed(kid, std::nullopt));
        Profile adult;
        // A profile that is not a kids profile passes every category and an unknown rating.
        QVERIFY(kids::isCategoryAllowed(adult, "live", named));
        QVERIFY(kids::isRatingAllowed(adult, std::nullopt));
    }

    void tornProfilesWriteKeepsOldFile()
    {
        TempDataDir dir;
        TestClock clock;
        CountingProfilesSync storeSync;
        ProfileServices store(dir.path(), &clock, storeSync);
        store.list().load();
        waitForPendingFileWrites();
        const QByteArray before = dir.read("profiles.json");
        // The hook fails the temp-file step for profiles.json only, so the write breaks before the
        // old file would be replaced.
        setWriteFaultHook([](WriteStep step, const QString &file) {
            return step == WriteStep::Temp && file.endsWith("profiles.json");
        });
        const WriteResult r = [&] {
            Profile p = store.list().createProfile("Zoe", false);
            Q_UNUSED(p);
            // result() blocks until the save future finishes and returns its outcome.
            return store.list().saveProfiles().result();
        }();
        // The hook is cleared before the reload below, so the reload and later tests read and
        // write normally.
        setWriteFaultHook({});
        QVERIFY(!r.ok);
        // A failed write leaves the previous file intact, and a fresh store can still load it
        // writably.
        QCOMPARE(dir.read("profiles.json"), before);
        CountingProfilesSync againSync;
        ProfileServices again(dir.path(), &clock, againSync);
        again.list().load();
        QVERIFY(!again.list().writeProtected());
    }

    // Each key takes the value with the newer time, where a key's time is its fAt stamp if present
    // and otherwise the record's at. The result stamps every key it holds or removed, and a record
    // without a usable at adds no stamps.
    void mergeRecords_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("field only the older copy stamped stays")
            << QByteArray(R"({"id":"x","name":"A","at":100,"accent":"nova"})")
            << QByteArray(R"({"id":"x","name":"B","at":200})")
            << QByteArray(R"({"id":"x","name":"B","at":200,"accent":"nova","fAt":{"name":200,"accent":100}})");
        QTest::newRow("newer stamp on a left-out field removes it")
            << QByteArray(R"({"id":"x","name":"A","at":100,"accent":"nova"})")
            << QByteArray(R"({"id":"x","name":"B","at":200,"fAt":{"accent":200}})")
            << QByteArray(R"({"id":"x","name":"B","at":200,"fAt":{"name":200,"accent":200}})");
        // Name: B's at 200 beats A's own stamp of 150. maxFsk: A's at 300 beats B's stamp of 100,
        // so A's 16 wins with stamp 300.
        QTest::newRow("field stamp beats the newer record time")
            << QByteArray(R"({"id":"x","name":"A","maxFsk":16,"at":300,"fAt":{"name":150}})")
            << QByteArray(R"({"id":"x","name":"B","maxFsk":6,"at":200,"fAt":{"maxFsk":100}})")
            << QByteArray(R"({"id":"x","name":"B","maxFsk":16,"at":300,"fAt":{"name":200,"maxFsk":300}})");
        // On equal times record A's values win, including a null pin over a set one.
        QTest::newRow("equal times keep the base, A on a tie")
            << QByteArray(R"({"id":"x","name":"A","at":100,"pin":null})")
            << QByteArray(R"({"id":"x","name":"B","at":100,"pin":"pbkdf2:1:2:s:h"})")
            << QByteArray(R"({"id":"x","name":"A","at":100,"pin":null,"fAt":{"name":100,"pin":100}})");
        // On a tie, an auto-created A gives way to a user record B, and the result drops the auto
        // flag.
        QTest::newRow("automatic A yields to B on a tie")
            << QByteArray(R"({"id":"x","name":"Standard","at":100,"auto":true})")
            << QByteArray(R"({"id":"x","name":"Anna","at":100})")
            << QByteArray(R"({"id":"x","name":"Anna","at":100,"fAt":{"name":100}})");
        QTest::newRow("both automatic: A stays")
            << QByteArray(R"({"id":"x","name":"A","at":100,"auto":true})")
            << QByteArray(R"({"id":"x","name":"B","at":100,"auto":true})")
            << QByteArray(R"({"id":"x","name":"A","at":100,"auto":true,"fAt":{"name":100}})");
        // A newer tombstone still loses a key whose own stamp is newer: the accent stamped 150 in
        // A stays over the tombstone's at of 100... rather, its record time of 200 applies only to
        // keys it holds, so the accent survives.
        QTest::newRow("newer tombstone decides key by key")
            << QByteArray(R"({"id":"x","name":"Anna","accent":"nova","at":100,"fAt":{"accent":150}})")
            << QByteArray(R"({"id":"x","name":"Anna2","at":200,"del":true})")
            << QByteArray(R"({"id":"x","name":"Anna2","accent":"nova","at":200,"del":true,"fAt":{"name":200,"accent":150}})");
        QTest::newRow("live copy newer than the tombstone")
            << QByteArray(R"({"id":"x","name":"Old","at":100,"del":true})")
            << QByteArray(R"({"id":"x","name":"Back","at":300})")
            << QByteArray(R"({"id":"x","name":"Back","at":300,"fAt":{"name":300}})");
        QTest::newRow("never stamped: no field times")
            << QByteArray(R"({"id":"x","name":"A","at":0})")
            << QByteArray(R"({"id":"x","name":"B"})")
            << QByteArray(R"({"id":"x","name":"A","at":0})");
    }
    void mergeRecords()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(QByteArray, expected);
        const QJsonObject merged = mergeProfileRecords(QJsonDocument::fromJson(a).object(),
                                                       QJsonDocument::fromJson(b).object());
        // Both sides go through the same compact serialiser, and QJsonObject keeps keys sorted, so
        // key order in the expected strings does not matter.
        QCOMPARE(QJsonDocument(merged).toJson(QJsonDocument::Compact),
                 QJsonDocument::fromJson(expected).toJson(QJsonDocument::Compact));
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
