// The pure parts of sync: identity and keys, the sealed bundle, the merge of each kind of
// synced file and of whole file sets, and the access lines with their sync marks.

#include "core/log.h"
#include "core/secretvault.h"
#include "sources/lines/linerecord.h"
#include "sync/filemerge.h"
#include "sync/linesync.h"
#include "sync/syncbundle.h"
#include "sync/syncidentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Parses the text as JSON. An object document gives its object; anything else gives `d.array()`,
// so an array gives itself and unreadable text gives an empty array.
QJsonValue parsed(const QString &text)
{
    const QJsonDocument d = QJsonDocument::fromJson(text.toUtf8());
    return d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array());
}

// Compares parsed structure rather than text, so key order and spacing do not matter. Unreadable
// text on either side is compared as an empty array.
bool sameJson(const QString &a, const QString &b)
{
    return jsonDeepEquals(parsed(a), parsed(b));
}

// Builds a normalised line record whose host is always the same, so two calls with equal user and
// pass differ only in id and name. The `fern` field is added only when it is non-empty.
LineMap line(const QString &id, const QString &name, const QString &user, const QString &pass,
             const QString &fern = {})
{
    QJsonObject o{{"id", id}, {"name", name}, {"host", "http://h.example"}, {"user", user}, {"pass", pass}};
    if (!fern.isEmpty())
        o.insert("fern", fern);
    return LineMap::normalised(o);
}

// `takeAll` drains the log buffer, so each call returns the entries logged since the last call and
// clears them.
QStringList logged()
{
    QStringList out;
    for (const LogEntry &e : LogBuffer::takeAll())
        out << e.text;
    return out;
}

} // namespace

// Each private slot is one test. A slot ending in `_data` supplies the rows that QTest feeds to
// the slot of the same name.
class TestSyncMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identity();
    void slowKeyIsNotTheFastHash();
    void bundle();
    void profiles_data();
    void profiles();
    void preferences_data();
    void preferences();
    void badlyTypedValueIsSkipped();
    void categoryOrder_data();
    void categoryOrder();
    void fileSets();
    void linesTravel();
    void linesMerge();
    void linesMarks();
};

// The account key is matched loosely: " ab-12 cd " and "AB12CD" give the same tag and key even
// though their credentials differ. The line scheme, by contrast, follows the credentials.
void TestSyncMerge::identity()
{
    SyncIdentity ids;
    SyncIdentityInput a{QStringLiteral(" ab-12 cd "), QStringLiteral("u"), QStringLiteral("p"), QString()};
    SyncIdentityInput b{QStringLiteral("AB12CD"), QStringLiteral("other"), QStringLiteral("x"), QString()};
    QCOMPARE(ids.current(a)->tag, ids.current(b)->tag);
    QCOMPARE(ids.current(a)->key, ids.current(b)->key);
    // The tag is 64 characters and the key 32 raw bytes.
    QCOMPARE(ids.current(a)->tag.size(), 64);
    QCOMPARE(ids.current(a)->key.size(), 32);
    // The tag is not simply the hex form of the key.
    QVERIFY(ids.current(a)->tag != QString::fromLatin1(ids.current(a)->key.toHex()));
    // With a key held the account tag is the chat's key2, and the line scheme follows the line.
    QCOMPARE(ids.accountTagForKey(std::nullopt, a.accountKey), ids.current(a)->tag);
    // A key passed in directly gives the same tag as an input holding the upper-cased key and no
    // credentials.
    QCOMPARE(ids.accountTagForKey(QStringLiteral("zz"), a.accountKey), ids.current(SyncIdentityInput{QStringLiteral("ZZ"), {}, {}, {}})->tag);
    QVERIFY(ids.line(a)->tag != ids.line(b)->tag);

    // Without a key: trimmed credentials, the same bundle as the line scheme; the old scheme
    // does not trim.
    SyncIdentityInput spaced{std::nullopt, QStringLiteral(" u "), QStringLiteral("p "), QStringLiteral("h")};
    SyncIdentityInput plain{std::nullopt, QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("h")};
    // Spaces around user and pass do not change the current tag.
    QCOMPARE(ids.current(spaced)->tag, ids.current(plain)->tag);
    QCOMPARE(ids.current(plain)->tag, ids.line(plain)->tag);
    // The old scheme does not trim, so the same spaced input gives a different tag there.
    QVERIFY(ids.old(spaced)->tag != ids.old(plain)->tag);
    // The labels are fixed strings. The service test expects "alte Fassung" as the source of a
    // restore candidate.
    QCOMPARE(ids.current(plain)->label, QStringLiteral("Konto"));
    QCOMPARE(ids.line(plain)->label, QStringLiteral("Wiedergabeliste"));
    QCOMPARE(ids.old(plain)->label, QStringLiteral("alte Fassung"));

    // An M3U line without credentials and a key of punctuation only: no identity at all.
    SyncIdentityInput none{QStringLiteral("-- !"), QString(), QString(), QString()};
    // A key made only of punctuation, with empty credentials, gives no scheme at all, and the
    // account tag comes back empty.
    QVERIFY(!ids.current(none));
    QVERIFY(!ids.line(none));
    QVERIFY(!ids.old(none));
    QVERIFY(ids.accountTagForKey(std::nullopt, none.accountKey).isEmpty());
}

// The legacy derivations are plain SHA-256 over a fixed prefix joined with the credentials. The
// newer line scheme must give a different tag and key from them.
void TestSyncMerge::slowKeyIsNotTheFastHash()
{
    SyncIdentity ids;
    const SyncIdentityInput in{std::nullopt, QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("h")};
    // The earlier fast scheme, which a pull still reads once.
    QCOMPARE(SyncIdentity::legacyLine(in)->tag, hexSha256(QStringLiteral("hlz~nwby:u|p")));
    // The legacy key is the raw form of a 64-character hex digest, which is 32 bytes.
    QCOMPARE(SyncIdentity::legacyLine(in)->key, QByteArray::fromHex(hexSha256(QStringLiteral("qmt/kdf2:u|p")).toLatin1()));
    QCOMPARE(SyncIdentity::legacyOld(in)->tag, hexSha256(QStringLiteral("h|u|p")));
    QVERIFY(ids.line(in)->tag != SyncIdentity::legacyLine(in)->tag);
    QVERIFY(ids.line(in)->key != SyncIdentity::legacyLine(in)->key);
    // This is a lower bound on the slow derivation's iteration count.
    QVERIFY(SyncIdentity::kIterations >= 210000);
}

// Covers the bundle text format, sealing and opening with a 32-byte key, and reading the file map
// back out of bundle text.
void TestSyncMerge::bundle()
{
    const QByteArray key(32, 'k');
    const FileSet files{{"profiles.json", "{\"profiles\":[]}"}};
    // The bundle text is compact JSON with its keys in the order `v`, `updatedAt`, `files`. Each
    // file's content is stored as a JSON string.
    const QString text = bundleText(files, 1234567);
    QCOMPARE(text, QStringLiteral(R"({"v":1,"updatedAt":1234567,"files":{"profiles.json":"{\"profiles\":[]}"}})"));
    const QString one = sealToBase64(text, key), two = sealToBase64(text, key);
    // Sealing the same text twice gives different output, yet both open to the original text.
    QVERIFY(one != two);
    QCOMPARE(openBase64(one, key).value(), text);
    QCOMPARE(openBase64(two, key).value(), text);
    QVERIFY(!openBase64(one, QByteArray(32, 'x')));
    QVERIFY(!openBase64(QStringLiteral("not base64 !!"), key));
    // 27 bytes is one short of the 28 that an empty text plus its tag takes, so this fails before
    // any tag check.
    QVERIFY(!openBase64(QString::fromLatin1(QByteArray(27, 'a').toBase64()), key));
    // 28 bytes with a valid tag open to an empty text, which is not JSON.
    const QString empty = QString::fromLatin1(aesGcmEncrypt(QByteArray(), key)->toBase64());
    QCOMPARE(openBase64(empty, key).value(), QString());
    QVERIFY(filesOfBundle(QString()).notJson);
    // A file whose value is not a string is dropped, and the string-valued files are kept.
    const BundleFiles mixed = filesOfBundle(QStringLiteral(R"({"files":{"a.json":"x","b.json":5}})"));
    QCOMPARE(mixed.files.value(), (FileSet{{"a.json", "x"}}));
    // If `files` is not an object, there is no file set at all, not even an empty one.
    QVERIFY(!filesOfBundle(QStringLiteral(R"({"files":[]})")).files);
}

void TestSyncMerge::profiles_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("expected");
    // Here both profiles have at 5 and only the local one is automatic, so the remote profile
    // wins. The result gains `fAt` entries taken from `at`.
    QTest::newRow("equal times: a local automatic profile yields to the remote one")
        << R"({"profiles":[{"id":"a","name":"L","at":5,"auto":true}],"active":"a"})"
        << R"({"profiles":[{"id":"a","name":"R","at":5}]})"
        << R"({"profiles":[{"id":"a","name":"R","at":5,"fAt":{"name":5}}],"active":"a"})";
    QTest::newRow("equal times, both automatic: local")
        << R"({"profiles":[{"id":"a","name":"L","at":5,"auto":true}]})"
        << R"({"profiles":[{"id":"a","name":"R","at":5,"auto":true}],"active":"a"})"
        << R"({"profiles":[{"id":"a","name":"L","at":5,"auto":true,"fAt":{"name":5}}],"active":"a"})";
    // Field by field: name keeps the local value (50 beats 10), and pin takes the remote value (60
    // beats 10). Kids has no field time on either side, so each side's `at` decides: remote 60
    // beats local 50, and kids becomes false at 60. The profile's `at` becomes the larger of the
    // two, 60.
    QTest::newRow("per-field times")
        << R"({"profiles":[{"id":"a","name":"LN","pin":"LP","kids":true,"at":50,"fAt":{"name":50,"pin":10}}]})"
        << R"({"profiles":[{"id":"a","name":"RN","pin":"RP","kids":false,"at":60,"fAt":{"name":10,"pin":60}}]})"
        << R"({"profiles":[{"id":"a","name":"LN","pin":"RP","kids":false,"at":60,"fAt":{"name":50,"pin":60,"kids":60}}]})";
    // For profile a, local has no pin but `fAt.pin` is 90, which beats remote's 20, so the pin is
    // removed. For b, local lacks lang with no time for it, so remote's lang (time 5) is kept. In
    // both cases `at` becomes the larger side's value.
    QTest::newRow("a field removed later wins; one merely missing keeps the other side's")
        << R"({"profiles":[{"id":"a","name":"N","at":10,"fAt":{"pin":90}},{"id":"b","name":"B","at":10}]})"
        << R"({"profiles":[{"id":"a","name":"N","pin":"x","at":20,"fAt":{"pin":20}},{"id":"b","name":"B","lang":"de","at":5,"fAt":{"lang":5}}]})"
        << R"({"profiles":[{"id":"a","name":"N","at":20,"fAt":{"pin":90,"name":20}},{"id":"b","name":"B","lang":"de","at":10,"fAt":{"lang":5,"name":10}}]})";
    // Remote order comes first and the local-only profile c is appended. The local tombstone for a
    // (at 9) beats the remote live profile (at 3), and `active` comes from remote.
    QTest::newRow("new local profiles append, remote order kept, tombstones travel")
        << R"({"profiles":[{"id":"c","name":"C","at":1},{"id":"a","at":9,"del":true,"name":""}]})"
        << R"({"profiles":[{"id":"a","name":"A","at":3},{"id":"b","name":"B","at":2}],"active":"b"})"
        << R"({"profiles":[{"id":"a","at":9,"del":true,"name":"","fAt":{"name":9}},{"id":"b","name":"B","at":2},{"id":"c","name":"C","at":1}],"active":"b"})";
    // Unreadable remote text, or `profiles` that is not an array, leaves the local text as the
    // result.
    QTest::newRow("unreadable remote: local unchanged") << R"({"profiles":[]})" << R"({"profiles":)" << R"({"profiles":[]})";
    QTest::newRow("profiles not a list: local unchanged") << R"({"profiles":[{"id":"a","name":"A"}]})" << R"({"profiles":{}})"
                                                         << R"({"profiles":[{"id":"a","name":"A"}]})";
}

void TestSyncMerge::profiles()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);
    QFETCH(QString, expected);
    const QString merged = mergeProfilesFiles(local, remote);
    QVERIFY2(sameJson(merged, expected), qPrintable(merged));
}

void TestSyncMerge::preferences_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // Time 120 on the remote side beats local's 100, so favourite 7 is removed.
    QTest::newRow("favourite removed later elsewhere is gone")
        << R"({"favorites":{"live":[7]},"favoritesAt":{"live":{"7":100}}})"
        << R"({"favorites":{"live":[]},"favoritesAt":{"live":{"7":120}}})" << "favorites" << R"({"live":[]})";
    // Local's time 130 is later than the removal at 120, so 7 is added back.
    QTest::newRow("added again later is back")
        << R"({"favorites":{"live":[7]},"favoritesAt":{"live":{"7":130}}})"
        << R"({"favorites":{"live":[]},"favoritesAt":{"live":{"7":120}}})" << "favorites" << R"({"live":[7]})";
    // Each id's time is the larger of the two sides: 7 gets 130 and 8 gets 4.
    QTest::newRow("times merged to the larger")
        << R"({"favorites":{"live":[7]},"favoritesAt":{"live":{"7":130,"8":1}}})"
        << R"({"favorites":{"live":[9]},"favoritesAt":{"live":{"7":120,"8":4}}})" << "favoritesAt"
        << R"({"live":{"7":130,"8":4}})";
    // With no times on either side, the lists are joined as a union in order.
    QTest::newRow("ids without times stay on both sides")
        << R"({"favorites":{"live":[1]}})" << R"({"favorites":{"live":[2]}})" << "favorites" << R"({"live":[1,2]})";
    // Remote entries whose `at` is 0 or fractional are skipped. Remote "1" at 0.5 therefore does
    // not replace local "1" at 5, while "3" at 9 is taken.
    QTest::newRow("remote history at 0 or fractional is never taken")
        << R"({"movies":{"1":{"at":5,"p":1}}})" << R"({"movies":{"1":{"at":0.5,"p":2},"2":{"at":0,"p":3},"3":{"at":9,"p":4}}})"
        << "movies" << R"({"1":{"at":5,"p":1},"3":{"at":9,"p":4}})";
    // Local has no `prefsAt`, so remote's 500 wins and its view value true is used.
    QTest::newRow("prefsAt stands for the four view keys")
        << R"({"vodGridView":false})" << R"({"vodGridView":true,"prefsAt":500})" << "vodGridView" << "[true]";
    // `settingsAt` 9 beats 3, so local's sportLigen wins, even though the base for other keys is
    // remote because remote has history.
    QTest::newRow("newer setting key wins, others from the base")
        << R"({"sportLigen":["a"],"settingsAt":{"sportLigen":9},"lastTab":1})"
        << R"({"sportLigen":["b"],"settingsAt":{"sportLigen":3},"lastTab":2,"movies":{"x":{"at":1}}})" << "sportLigen"
        << R"(["a"])";
    // Only remote has history, so it becomes the base and lastTab is taken from it (2).
    QTest::newRow("base is the side with newer history")
        << R"({"lastTab":1})" << R"({"lastTab":2,"movies":{"x":{"at":1}}})" << "lastTab" << "[2]";
}

// Scalar results are wrapped in a one-element array so that rows can write an expected plain value
// as "[2]".
void TestSyncMerge::preferences()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QJsonObject merged = parsed(mergePreferenceFiles(local, remote)).toObject();
    QJsonValue got = merged.value(key);
    if (!got.isObject() && !got.isArray())
        got = QJsonArray{got};
    else if (expected.startsWith('[') && !got.isArray())
        got = QJsonArray{got};
    QVERIFY2(jsonDeepEquals(got, parsed(expected)), qPrintable(QString::fromUtf8(QJsonDocument(merged).toJson())));
}

void TestSyncMerge::badlyTypedValueIsSkipped()
{
    // Called first to throw away log lines left over from earlier tests.
    logged();
    // A text where a number belongs is left out with a log line; the rest still merges.
    const QJsonObject merged = parsed(mergePreferenceFiles(
                                          R"({"prefsAt":"x","favorites":{"live":[1]},"favoritesAt":{"live":{"1":"bad","2":50}}})",
                                          R"({"favorites":{"live":[2]},"favoritesAt":{"live":{"2":60}},"movies":{"m":{"at":4}}})"))
                                   .toObject();
    // Favourite 1 survives even though its time "bad" was skipped. Favourite 2 comes in from
    // remote, giving [1,2].
    QCOMPARE(merged.value("favorites").toObject().value("live").toArray(), (QJsonArray{1, 2}));
    QCOMPARE(merged.value("movies").toObject().value("m").toObject().value("at").toInt(), 4);
    const QStringList lines = logged();
    QVERIFY2(lines.contains(QStringLiteral("ABGLEICH: Wert ohne Zahl übersprungen (prefsAt)")), qPrintable(lines.join('\n')));
    QVERIFY(lines.contains(QStringLiteral("ABGLEICH: Wert ohne Zahl übersprungen (favoritesAt)")));
    // Local's `at` "x" is skipped, so remote's document at 5 wins whole.
    const QString order = mergeCategoryOrderFiles(R"({"at":"x","sections":{"live":{"order":["1"]}}})",
                                                  R"({"at":5,"sections":{"live":{"order":["2"]}}})");
    QVERIFY2(sameJson(order, R"({"at":5,"sections":{"live":{"order":["2"]}}})"), qPrintable(order));
}

void TestSyncMerge::categoryOrder_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("expected");
    // Sections missing on one side are taken from the other, and the top-level `at` becomes 7, the
    // larger of the two.
    QTest::newRow("sections from both sides")
        << R"({"at":3,"sections":{"live":{"order":["a"],"at":3}}})" << R"({"at":7,"sections":{"vod":{"order":["b"],"at":7}}})"
        << R"({"at":7,"sections":{"live":{"order":["a"],"at":3},"vod":{"order":["b"],"at":7}}})";
    // Neither side has a top-level `at`. The result's `at` is 5, the largest section time. live
    // takes remote (4 beats 3), and vod ties at 5 and keeps local.
    QTest::newRow("newer remote section wins; a tie keeps the local")
        << R"({"sections":{"live":{"order":["a"],"at":3},"vod":{"order":["l"],"at":5}}})"
        << R"({"sections":{"live":{"order":["b"],"at":4},"vod":{"order":["r"],"at":5}}})"
        << R"({"at":5,"sections":{"live":{"order":["b"],"at":4},"vod":{"order":["l"],"at":5}}})";
    // Local live has no time, so it inherits the document's 10, which beats remote's 9.
    QTest::newRow("section without time takes the document's")
        << R"({"at":10,"sections":{"live":{"order":["a"]}}})" << R"({"at":2,"sections":{"live":{"order":["b"],"at":9}}})"
        << R"({"at":10,"sections":{"live":{"order":["a"]}}})";
    QTest::newRow("unreadable local gives the remote") << R"({)" << R"({"at":1})" << R"({"at":1})";
    QTest::newRow("no sections: the newer document") << R"({"at":1,"x":1})" << R"({"at":2,"x":2})" << R"({"at":2,"x":2})";
}

// `documentTime` gives 0 for an object without `at` and for a non-object, and -1 for unreadable
// text. These checks run again on every row.
void TestSyncMerge::categoryOrder()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);
    QFETCH(QString, expected);
    const QString merged = mergeCategoryOrderFiles(local, remote);
    QVERIFY2(sameJson(merged, expected), qPrintable(merged));
    QCOMPARE(documentTime(QStringLiteral("{}")), 0);
    QCOMPARE(documentTime(QStringLiteral("[1]")), 0);
    QCOMPARE(documentTime(QStringLiteral("{")), -1);
}

void TestSyncMerge::fileSets()
{
    // Synced names are profiles.json, per-profile profile_ and category_order_ files, and
    // vpn.json. Backup or temporary suffixes and settings.json are excluded.
    QVERIFY(isSyncedFile("profiles.json"));
    QVERIFY(isSyncedFile("profile_p1.json"));
    QVERIFY(isSyncedFile("category_order_p1.json"));
    QVERIFY(isSyncedFile("vpn.json"));
    QVERIFY(!isSyncedFile("profiles.bak.json"));
    QVERIFY(!isSyncedFile("settings.json"));
    QVERIFY(!isSyncedFile("profile_p1.json.tmp"));

    const FileSet a{{"profile_p1.json", R"({"lastTab":1})"}};
    const FileSet b{{"profile_p2.json", R"({"lastTab":2})"}};
    // Disjoint file sets merge into their union.
    QCOMPARE(mergeFileSets(a, b), (FileSet{{"profile_p1.json", R"({"lastTab":1})"}, {"profile_p2.json", R"({"lastTab":2})"}}));

    // A profile the merged document marks deleted loses its preferences, even local-only ones.
    const FileSet local{{"profiles.json", R"({"profiles":[{"id":"p7","name":"x","at":1}]})"}, {"profile_p7.json", "{}"},
                        {"category_order_p7.json", "{}"}};
    const FileSet remote{{"profiles.json", R"({"profiles":[{"id":"p7","name":"","at":9,"del":true}]})"}};
    const FileSet merged = mergeFileSets(local, remote);
    QVERIFY(!merged.contains("profile_p7.json"));
    QVERIFY(merged.contains("category_order_p7.json"));
    QCOMPARE(deletedProfileIdsInDoc(merged.value("profiles.json")), (QSet<QString>{"p7"}));

    // `sameFileSet` compares parsed JSON per file name, so key order, spacing and 2 versus 2.0 do
    // not matter. Unreadable text never matches, even when the other text is almost the same, and
    // different names never match.
    QVERIFY(sameFileSet({{"a.json", R"({"x":1,"y":[1,2]})"}}, {{"a.json", "{ \"y\": [1, 2.0], \"x\": 1 }"}}));
    QVERIFY(!sameFileSet({{"a.json", "{"}}, {{"a.json", "{ "}}));
    QVERIFY(!sameFileSet({{"a.json", "{}"}}, {{"b.json", "{}"}}));
}

void TestSyncMerge::linesTravel()
{
    // The account id is a SHA-256 over a fixed prefix and the normalised key, matching "ab-12"
    // with "AB12". A key of dots only, or no key, gives no account id.
    const QString account = linesAccountId(QStringLiteral("ab-12")).value();
    QCOMPARE(account, hexSha256(QStringLiteral("fjq.rupeg-saldo:AB12")));
    QVERIFY(!linesAccountId(QStringLiteral("..")));
    QVERIFY(!linesAccountId(std::nullopt));

    // Device A sends its line; device B takes it; A renames it; B updates in place.
    SyncMarks marksA, marksB;
    QList<LineMap> linesA{line("a1", "Mine", "u", "p")};
    // The first build for a line records marks for it, so `marksChanged` is set.
    LinesDocument doc = buildLinesDocument(1000, account, linesA, marksA);
    QVERIFY(doc.marksChanged);
    QList<LineMap> linesB{line("b1", "Other", "x", "y")};
    // B merges A's document into an empty lines file and then into its own list. A's line is
    // appended after B's own line under a new local id.
    LinesMergeResult onB = mergeLineLists("b1", mergeLinesFiles(QStringLiteral("{\"lines\":[]}"), doc.text), account, 2000, linesB, marksB);
    QVERIFY(onB.changed);
    QCOMPARE(onB.lines.size(), 2);
    QCOMPARE(onB.lines.at(1).value("name"), QStringLiteral("Mine"));
    const QString bId = onB.lines.at(1).value("id");
    // This is a local-only field on B. The later in-place update must leave it alone.
    onB.lines[1].set("leiste", "0");

    linesA[0].set("name", "Renamed");
    // The mark holds at 1000, so with the clock at 900 the rename is stamped 1001, one past the
    // mark.
    doc = buildLinesDocument(900, account, linesA, marksA); // clock behind: at still moves forward
    const QJsonObject rec = parsed(doc.text).toObject().value("lines").toArray().at(0).toObject();
    QCOMPARE(rec.value("at").toInteger(), 1001);
    // The update replaces the record in place: the same local id and the same `leiste`, with the
    // new name.
    onB = mergeLineLists("b1", doc.text, account, 3000, onB.lines, marksB);
    QCOMPARE(onB.lines.at(1).value("name"), QStringLiteral("Renamed"));
    QCOMPARE(onB.lines.at(1).value("id"), bId);
    QCOMPARE(onB.lines.at(1).value("leiste"), QStringLiteral("0"));

    // A changes the password: the old line becomes a tombstone, the new one arrives.
    linesA[0].set("pass", "p2");
    // The changed password yields two records: a tombstone for the old line and a record for the
    // new one. B ends with the new line under a fresh id.
    doc = buildLinesDocument(4000, account, linesA, marksA);
    const QJsonArray records = parsed(doc.text).toObject().value("lines").toArray();
    QCOMPARE(records.size(), 2);
    onB = mergeLineLists("b1", doc.text, account, 5000, onB.lines, marksB);
    QCOMPARE(onB.lines.size(), 2);
    QCOMPARE(onB.lines.at(1).value("pass"), QStringLiteral("p2"));
    QVERIFY(onB.lines.at(1).value("id") != bId);

    // Deleted elsewhere while active here: kept until the next start, noted as gone.
    const QString active = onB.lines.at(1).value("id");
    // An empty list from A turns its line into a tombstone. B passes that line as active, so it
    // keeps the line and lists its id in `marksB.deleted`.
    doc = buildLinesDocument(6000, account, {}, marksA);
    onB = mergeLineLists(active, doc.text, account, 7000, onB.lines, marksB);
    QCOMPARE(onB.lines.size(), 2);
    QCOMPARE(marksB.deleted, QStringList{active});

    // Without marks for them, two identical lines are sent once.
    SyncMarks fresh;
    // The two lines differ only in id and name and have no marks, so the document carries one
    // record for both.
    doc = buildLinesDocument(1, account, {line("1", "a", "u", "p"), line("2", "b", "u", "p")}, fresh);
    QCOMPARE(parsed(doc.text).toObject().value("lines").toArray().size(), 1);
}

void TestSyncMerge::linesMerge()
{
    // The same "fern" on two devices at the same time: the larger sync id survives.
    const QString local = QStringLiteral(R"({"lines":[{"sid":"aaa","at":5,"fern":"1","name":"L"}]})");
    // Remote `fern` 1 is a number and local's is the string "1", yet they clash as the same value.
    // Records without `at` ("zzz") or without `sid` are dropped. At the tie at 5, "bbb" is the
    // larger sid and survives, and "aaa" becomes a bare tombstone.
    const QString remote = QStringLiteral(R"({"lines":[{"sid":"bbb","at":5,"fern":1,"name":"R"},{"sid":"zzz"},{"at":3}]})");
    const QString merged = mergeLinesFiles(local, remote);
    QVERIFY2(sameJson(merged, R"({"lines":[{"sid":"aaa","at":5,"del":true},{"sid":"bbb","at":5,"fern":1,"name":"R"}]})"),
             qPrintable(merged));
    // Per sync id the newer record; equal times keep the local one.
    QVERIFY(sameJson(mergeLinesFiles(R"({"lines":[{"sid":"s","at":5,"name":"L"}]})", R"({"lines":[{"sid":"s","at":5,"name":"R"}]})"),
                     R"({"lines":[{"sid":"s","at":5,"name":"L"}]})"));
    QVERIFY(sameJson(mergeLinesFiles(R"({"lines":[{"sid":"s","at":4,"name":"L"}]})", R"({"lines":[{"sid":"s","at":5,"name":"R"}]})"),
                     R"({"lines":[{"sid":"s","at":5,"name":"R"}]})"));
    // Unreadable local text gives the remote records.
    QVERIFY(sameJson(mergeLinesFiles("{", R"({"lines":[{"sid":"s","at":5}]})"), R"({"lines":[{"sid":"s","at":5}]})"));
}

void TestSyncMerge::linesMarks()
{
    const QString account = linesAccountId(QStringLiteral("K")).value();
    const LineMap l = line("1", "a", "u", "p");
    const QString sid = lineSyncId(l, account);
    // A record as old as the mark applies only with the other deleted state.
    SyncMarks marks;
    marks.account = account;
    // The mark holds this line's fingerprint, live, at time 5.
    marks.entries.insert(sid, QJsonObject{{"h", lineFingerprint(l)}, {"at", 5}});
    const QString tomb = QStringLiteral(R"({"lines":[{"sid":"%1","at":5,"del":true}]})").arg(sid);
    // The tombstone is as old as the mark but deleted, unlike the live mark, so it applies. The
    // marked line goes and the unmarked line "2" stays.
    LinesMergeResult r = mergeLineLists("other", tomb, account, 10, {l, line("2", "b", "v", "w")}, marks);
    QVERIFY(r.changed);
    QCOMPARE(r.lines.size(), 1);
    // The same tombstone against the same marks object a second time reports no change.
    r = mergeLineLists("other", tomb, account, 10, {l}, marks);
    QVERIFY(!r.changed);

    // The account switch keeps the lines out of the new account; resting sends nothing.
    SyncMarks moved;
    // Adopting an account records the lines already present as foreign, so a document built for
    // that account carries none of them.
    adoptLinesAccount(account, {l}, moved);
    QCOMPARE(moved.foreign, QStringList{sid});
    QCOMPARE(parsed(buildLinesDocument(1, account, {l}, moved).text).toObject().value("lines").toArray().size(), 0);
    SyncMarks resting;
    // With marks in the resting state, a merge changes nothing and an empty build leaves the marks
    // as they are, with exactly this text.
    resting.account = QStringLiteral("-ruht-");
    QVERIFY(!mergeLineLists("", tomb, account, 1, {l}, resting).changed);
    const LinesDocument none = buildLinesDocument(1, account, {}, resting);
    QVERIFY(!none.marksChanged);
    QCOMPARE(none.text, QStringLiteral("{\"lines\":[]}"));
    // Building with a line while resting changes the marks and sets their account to the one
    // passed in.
    QCOMPARE(buildLinesDocument(1, account, {l}, resting).marksChanged, true);
    QCOMPARE(resting.account, account);

    // Encoded marks: no empty lists, a live mark as {h, at}.
    SyncMarks plain;
    plain.account = account;
    plain.entries.insert("s", QJsonObject{{"h", "x"}, {"at", 1}});
    // Encoded marks use the keys `konto` and `e`. The empty deleted and foreign lists are left out
    // entirely.
    QCOMPARE(plain.toJson(), (QJsonObject{{"konto", account}, {"e", QJsonObject{{"s", QJsonObject{{"h", "x"}, {"at", 1}}}}}}));
}

// Runs the tests with a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestSyncMerge)
#include "tst_syncmerge.moc"
