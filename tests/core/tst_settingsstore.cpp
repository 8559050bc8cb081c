/*
 * Tests how the settings store loads and saves settings.json, using a SettingsRig harness over a
 * temporary directory. Fixture files are written into the directory, load() reads them, and the
 * written file or the serialise() output is compared with expected JSON. Secrets are sealed
 * through a SecretVault. FixedKeyStore lets a test fix what the key store answers, so sealing can
 * be made impossible. Saves run asynchronously and may be folded together, so tests await the
 * returned futures with finishes(), poll the file with QTRY_VERIFY, and drain pending writes in
 * cleanup(). renew() followed by load() reads the saved file back to check a round trip.
 */
#include "core/secretvault.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A secure storage that answers as the test says (a keyring that does not answer cannot be
// brought about on this machine).
class FixedKeyStore : public SecretKeyStore
{
public:
    explicit FixedKeyStore(KeyRead answer) : m_answer(std::move(answer)) {}
    // Returns a future that is already finished and carries the fixed answer, so a waiter gets it
    // without an event-loop turn.
    QFuture<KeyRead> read(const QString &) override
    {
        QPromise<KeyRead> p;
        p.start();
        p.addResult(m_answer);
        p.finish();
        return p.future();
    }
    // Each write finishes at once with the same fixed text, whatever the key and value. Nothing is
    // kept, so later reads return the same answer as before.
    QFuture<QString> write(const QString &, const QString &) override
    {
        QPromise<QString> p;
        p.start();
        p.addResult(QStringLiteral("refused"));
        p.finish();
        return p.future();
    }

private:
    // Copied into every read result.
    KeyRead m_answer;
};

// The exact order of the top-level keys that save writes. roundTripOfAllKeys compares the file
// against this list and checks that it has 79 entries, so a newly stored key must be added here in
// its place.
const QStringList kKeyOrder = {
    "xtreamHost", "xtreamHosts", "xtreamModi", "xtreamAnzeige", "favoritenHinweisFuer", "xtreamUsername",
    "xtreamPassword", "tmdbApiKey", "sourceKind", "m3uUrl", "recordingsPath", "tvMode", "bildRandWaagerecht",
    "bildRandSenkrecht", "bildRandGefragt", "bildRandFrageGezeigt", "bundleChannels", "metadatenAutomatik",
    "fensterVollbild", "trailerYoutubeOk", "playerVolume", "bufferSecs", "bufferAuto", "autoStartOnBoot",
    "autoStartOnWake", "betaUpdates", "tmdbHintShown", "tmdbKeyRemoved", "betaEndeHinweisGezeigt", "boxBefundGezeigt",
    "boxBefundStand", "bufferLearnedLive", "bufferLearnedVod", "vodSortIndex", "vodGridView", "seriesGridView",
    "keymap", "supportName", "supportHinweisId", "supportPubGemeldet", "anzeigeName", "anzeigeLogoUrl",
    "appLanguage", "accent", "accentSelbst", "rolloutPaare", "glassDesign", "optik", "wetterOrt",
    "wetterOrtGefragt", "mediathek", "radio", "safeLiveDecoder", "safeFilmDecoder", "introAus",
    "naechsteFolgeAus", "videoScale", "learnedPixelRates", "pixelObergrenzen", "pixelObergrenzenAm",
    "exoPlayerLive", "exoPlayerFilme", "exoPlayerFilmeConfigured", "tunneling", "afr", "bildwegTextur",
    "leistungsStufe", "multiviewGemessen", "multiviewManuell", "multiviewFensterLaeuft",
    "multiviewFensterGesperrt", "liveTexturZuLangsam", "liveFensterLaeuft", "liveFensterGesperrt",
    "pufferAufFilmgroesse", "playlists", "activePlaylistId", "linesStand", "ohneZugang"};

// The keys of a JSON object text in the order they appear.
QStringList keysInOrder(const QByteArray &text)
{
    QStringList keys;
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    qsizetype from = 0;
    QList<QPair<qsizetype, QString>> positions;
    for (const QString &k : o.keys()) {
        // Locates each key where it opens a line indented by four spaces, which matches the layout
        // of the written file. A key that is not found gets -1 and sorts first.
        const qsizetype at = text.indexOf("\n    \"" + k.toUtf8() + "\":", from);
        positions.append({at, k});
    }
    // Sorting by position recovers the order in the file, because QJsonObject::keys() returns the
    // keys alphabetically.
    std::sort(positions.begin(), positions.end());
    for (const auto &p : positions)
        keys << p.second;
    return keys;
}

using Harness = SettingsRig;

// Builds a line entry whose name equals its id and passes it through LineMap::normalised.
LineMap line(const QString &id, const QString &host, const QString &user, const QString &pass)
{
    LineMap m = LineMap::normalised(QJsonObject{{"id", id}, {"name", id}, {"host", host}, {"user", user}, {"pass", pass}});
    return m;
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Drains writes still in flight, so that no save from one slot is still running when the next
    // slot starts.
    void cleanup() { waitForPendingFileWrites(); }
    void fileFixtures_data();
    void fileFixtures();
    void roundTripOfAllKeys();
    void legacySingleLineBecomesSealedLine();
    void linesDeletedElsewhereGo();
    void damagedFileIsNotOverwrittenAndKeptAside();
    void damagedMainFallsBackToBak_data();
    void damagedMainFallsBackToBak();
    void valuesSealedUnderAnotherKeyAreWrittenBack();
    void withoutKeySecretsAreNeverWrittenInClear();
    void setters_data();
    void setters();
    void failedWriteIsReportedAndLogged();
    void tmdbKeyIsTrimmedAndBumpsOnce();
    void unchangedSettersDoNotSave();
    void burstOfSettersFoldsWritesAndKeepsEveryChange();
    void linesChangeAsksForSyncUpload();
    void logMasksLineSecrets();
    void appTokenIsWrittenOnlyWhenChanged();
};

// Each row loads one file and checks one key of the serialise() output. An empty expected value
// means the key must be absent from the output.
void TestSettingsStore::fileFixtures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected"); // the key's value as save writes it, JSON

    QTest::newRow("wrong type keeps default, later keys still read")
        << QByteArray(R"({"tvMode":"yes","bufferSecs":"x","radio":false})") << "radio" << QByteArray("false");
    QTest::newRow("wrong type before lines keeps the lines")
        << QByteArray(R"({"xtreamHosts":5,"playerVolume":"loud","playlists":[{"id":"a","host":"http://h","kind":"m3u"}],"activePlaylistId":"a"})")
        << "playlists" << QByteArray(R"([{"id":"a","name":"","host":"http://h","user":"","pass":"","kind":"m3u","url":""}])");
    // Integer keys drop the fraction: 30.5 gives 30. A loaded 500 is kept, and only the buffer
    // setter clamps it.
    QTest::newRow("integer key with fraction") << QByteArray(R"({"bufferSecs":30.5})") << "bufferSecs" << QByteArray("30");
    QTest::newRow("integer key no clamp at load") << QByteArray(R"({"bufferSecs":500})") << "bufferSecs" << QByteArray("500");
    QTest::newRow("null text key") << QByteArray(R"({"favoritenHinweisFuer":null})") << "favoritenHinweisFuer" << QByteArray(R"("")");
    // A null path stays null, while a null text key becomes an empty string.
    QTest::newRow("null path stays null") << QByteArray(R"({"recordingsPath":null})") << "recordingsPath" << QByteArray("null");
    QTest::newRow("path kept") << QByteArray(R"({"recordingsPath":"/rec"})") << "recordingsPath" << QByteArray(R"("/rec")");
    QTest::newRow("trailer answer") << QByteArray(R"({"trailerYoutubeOk":false})") << "trailerYoutubeOk" << QByteArray("false");
    // An unknown source kind falls back to xtream; stalker is kept.
    QTest::newRow("unknown kind") << QByteArray(R"({"sourceKind":"dvb"})") << "sourceKind" << QByteArray(R"("xtream")");
    QTest::newRow("stalker kind") << QByteArray(R"({"sourceKind":"stalker"})") << "sourceKind" << QByteArray(R"("stalker")");
    // 3.26 is written as the half step 3.5. For the vertical margin, 12 is clamped to 10 and the
    // text "4" becomes 0.
    QTest::newRow("margin rounded") << QByteArray(R"({"bildRandWaagerecht":3.26})") << "bildRandWaagerecht" << QByteArray("3.5");
    QTest::newRow("margin clamped") << QByteArray(R"({"bildRandSenkrecht":12})") << "bildRandSenkrecht" << QByteArray("10");
    QTest::newRow("margin not a number") << QByteArray(R"({"bildRandSenkrecht":"4"})") << "bildRandSenkrecht" << QByteArray("0");
    QTest::newRow("question count truncated") << QByteArray(R"({"bildRandFrageGezeigt":2.9})") << "bildRandFrageGezeigt" << QByteArray("2");
    // exoPlayerFilmeConfigured is derived at load: true when the file sets exoPlayerFilme, false
    // when it does not.
    QTest::newRow("exo set by hand counts as configured")
        << QByteArray(R"({"exoPlayerFilme":false})") << "exoPlayerFilmeConfigured" << QByteArray("true");
    QTest::newRow("exo untouched") << QByteArray(R"({"radio":true})") << "exoPlayerFilmeConfigured" << QByteArray("false");
    // The old single pixel rate moves into the map under copy only when the map has no copy entry.
    // Non-numeric entries such as "gl":"x" are dropped.
    QTest::newRow("legacy pixel rate")
        << QByteArray(R"({"learnedPixelRate":12.5,"learnedPixelRates":{}})") << "learnedPixelRates" << QByteArray(R"({"copy":12.5})");
    QTest::newRow("legacy pixel rate does not replace")
        << QByteArray(R"({"learnedPixelRate":12.5,"learnedPixelRates":{"copy":3,"gl":"x"}})") << "learnedPixelRates" << QByteArray(R"({"copy":3})");
    // Times and key codes are truncated the same way: 1700000000000.7 gives 1700000000000 and 19.8
    // gives 19. Text values are dropped.
    QTest::newRow("limit times truncated")
        << QByteArray(R"({"pixelObergrenzenAm":{"a":1700000000000.7,"b":"x"}})") << "pixelObergrenzenAm" << QByteArray(R"({"a":1700000000000})");
    QTest::newRow("keymap numbers only") << QByteArray(R"({"keymap":{"play":19.8,"stop":"x"}})") << "keymap" << QByteArray(R"({"play":19})");
    // Only arrays of exactly two texts survive: ["c"] has one element, ["d",1] holds a number, and
    // "e" is not an array.
    QTest::newRow("rollout pairs") << QByteArray(R"({"rolloutPaare":[["a","b"],["c"],["d",1],"e",["f","g"]]})")
                                   << "rolloutPaare" << QByteArray(R"([["a","b"],["f","g"]])");
    QTest::newRow("hosts keep non-blank texts") << QByteArray(R"({"xtreamHosts":["http://a"," ",3,"b.example"]})")
                                                << "xtreamHosts" << QByteArray(R"(["http://a","http://b.example"])");
    // aus is kept, "name: Eins" loses the space after the colon, and both 7 and "x" become
    // adresse.
    QTest::newRow("displays normalised") << QByteArray(R"({"xtreamAnzeige":["aus","name: Eins",7,"x"]})")
                                         << "xtreamAnzeige" << QByteArray(R"(["aus","name:Eins","adresse","adresse"])");
    // The non-object 7 is dropped and the numeric id 5 becomes the text "5". Missing fields get
    // their defaults, such as kind xtream. fernhosts and hosts survive, but hidden "0", leiste, an
    // empty dlmax and the unknown extra are not written.
    QTest::newRow("line fields normalised")
        << QByteArray(R"({"playlists":[{"id":5,"hidden":"0","fernhosts":"1","leiste":"1","dlmax":"","hosts":"a\nb","extra":"x"},7]})")
        << "playlists" << QByteArray(R"([{"id":"5","name":"","host":"","user":"","pass":"","kind":"xtream","url":"","fernhosts":"1","hosts":"a\nb"}])");
    QTest::newRow("unknown key is dropped") << QByteArray(R"({"fremdSchluessel":1})") << "fremdSchluessel" << QByteArray();
    QTest::newRow("legacy key not written") << QByteArray(R"({"learnedPixelRate":2})") << "learnedPixelRate" << QByteArray();
    // fremd keeps only its texts and the empty weg list is not written. Key order does not matter,
    // because QJsonValue comparison ignores it.
    QTest::newRow("sync marks") << QByteArray(R"({"linesStand":{"konto":"k","fremd":["a",1],"weg":[],"e":{"x":{"at":1,"h":"z","del":true}}}})")
                                << "linesStand" << QByteArray(R"({"e":{"x":{"at":1,"del":true,"h":"z"}},"fremd":["a"],"konto":"k"})");
    // A value that is not an object gives the default marks: an empty e object and an empty konto.
    QTest::newRow("sync marks not an object") << QByteArray(R"({"linesStand":[1]})") << "linesStand"
                                              << QByteArray(R"({"e":{},"konto":""})");
}

void TestSettingsStore::fileFixtures()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);
    Harness h;
    h.dir.write(QStringLiteral("settings.json"), file);
    QVERIFY(h.load());
    const QJsonObject written = QJsonDocument::fromJson(h.store->serialise()).object();
    if (expected.isEmpty()) {
        QVERIFY(!written.contains(key));
        return;
    }
    // Wrapping the expected text in brackets lets a bare scalar such as 30 or "" be parsed, since
    // a QJsonDocument holds an array or an object.
    const QJsonValue want = QJsonDocument::fromJson("[" + expected + "]").array().first();
    QCOMPARE(written.value(key), want);
}

void TestSettingsStore::roundTripOfAllKeys()
{
    Harness h;
    QVERIFY(h.load());
    LineSettings lines = h.store->lines();
    lines.host = "http://a.example";
    lines.hosts = {"http://a.example", "http://b.example"};
    lines.hostModes = {"an", "aus"};
    lines.hostDisplays = {"adresse", "name:Zwei"};
    lines.favouritesHintFor = "l1";
    lines.user = "user ü";
    lines.password = "pass";
    lines.kind = SourceKind::m3u;
    lines.playlistUrl = "http://list.example/get.php?u=1";
    lines.rolloutPairs = {{"http://old", "http://new"}};
    LineMap m3u = LineMap::normalised(QJsonObject{{"id", "l1"}, {"name", "Liste"}, {"kind", "m3u"},
                                                  {"url", "http://list.example/get.php?u=1"}, {"hidden", "1"}});
    lines.all = {m3u, line("l2", "http://a.example", "u2", "p2")};
    lines.activeId = "l1";
    lines.syncMarks.account = "konto";
    lines.syncMarks.foreign = {"f"};
    lines.withoutAccess = true;
    // Every section is set to values that differ from its defaults, so a field lost on save or
    // load changes the comparison after reload.
    h.store->setLines(lines);

    LookSettings look = h.store->look();
    look.tvMode = true;
    look.margin = {2.5, 1.0};
    look.marginAsked = true;
    look.marginQuestionShown = 3;
    look.fullScreenWindow = false;
    look.keymap = {{"play", 19}, {"stop", 86}};
    look.displayName = "Wohnzimmer";
    look.displayLogoUrl = "http://logo.example/l.png";
    look.appLanguage = "de";
    look.accent = "ember";
    look.accentChosen = true;
    look.glassDesign = false;
    look.appearance = "kino";
    h.store->setLook(look);

    ContentSettings content = h.store->content();
    content.tmdbApiKey = "tmdbkey";
    content.recordingsPath = "/rec";
    content.bundleChannels = false;
    content.automaticMetadata = true;
    content.youtubeTrailersAllowed = true;
    content.tmdbHintShown = true;
    content.vodSortIndex = 2;
    content.vodGridView = content.seriesGridView = false;
    content.weatherPlace = "Berlin";
    content.weatherPlaceAsked = true;
    content.mediaLibrary = content.radio = false;
    h.store->setContent(content);

    DeviceSettings device = h.store->device();
    device.autoStartOnBoot = device.autoStartOnWake = device.betaUpdates = device.betaEndNoticeShown = true;
    device.boxFindingShown = "befund";
    device.boxFindingDate = "stand";
    device.supportName = "Max";
    device.supportNoticeId = 12;
    device.supportKeyReported = "pub";
    h.store->setDevice(device);

    PlaybackSettings playback = h.store->playback();
    playback.volume = 42.5;
    playback.bufferSeconds = 60;
    playback.bufferAutomatic = false;
    playback.learnedBufferLive = 7;
    playback.learnedBufferVod = 9;
    playback.safeLiveDecoder = false;
    playback.safeMovieDecoder = playback.introOff = playback.nextEpisodeOff = true;
    playback.videoScale = 0.75;
    playback.learnedPixelRates = {{"copy", 12.5}};
    playback.pixelLimits = {{"gl", 3.25}};
    playback.pixelLimitsSetAt = {{"gl", 1772366400000}};
    playback.exoPlayerLive = true;
    playback.exoPlayerMovies = false;
    playback.exoPlayerMoviesConfigured = true;
    playback.tunneling = playback.afr = true;
    playback.textureVideoPath = false;
    playback.performanceLevel = 2;
    playback.multiviewMeasured = 4;
    playback.multiviewManual = 3;
    playback.multiviewWindowRunning = playback.multiviewWindowLocked = playback.liveTextureTooSlow = true;
    playback.liveWindowRunning = playback.liveWindowLocked = playback.bufferToMovieSize = true;
    h.store->setPlayback(playback);
    // Snapshot taken before saving; after reload the store must equal it exactly.
    const SettingsValues before = h.store->values();
    QVERIFY(finishes(h.store->save()));

    const QByteArray text = h.dir.read(QStringLiteral("settings.json"));
    QCOMPARE(keysInOrder(text), kKeyOrder);
    QCOMPARE(kKeyOrder.size(), 79);
    QVERIFY(!text.contains("pass\"") || !text.contains("\"p2\""));
    // Sealing keeps the user name, the TMDB key, the m3u URL and the second line's credentials out
    // of the file text.
    for (const char *secret : {"user ü", "tmdbkey", "list.example/get.php", "\"u2\"", "\"p2\""})
        QVERIFY2(!text.contains(secret), secret);

    // Both files must be readable and writable by the owner only. The mask ignores the
    // current-user bits, which mirror the owner bits when the test user owns the files.
    for (const char *name : {"settings.json", "settings.json.bak"})
        QCOMPARE(QFile::permissions(h.dir.file(name)) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    h.renew();
    QVERIFY(h.load());
    // The reloaded store matches the snapshot field for field, sealed secrets included.
    QCOMPARE(h.store->values(), before);
    QVERIFY(h.store->tvModeDecided());
    QVERIFY(!h.store->secretsUnsealedFound());
}

void TestSettingsStore::legacySingleLineBecomesSealedLine()
{
    Harness h;
    h.dir.write(QStringLiteral("settings.json"),
                R"({"xtreamHost":"tv.example:8080/","xtreamUsername":"anna","xtreamPassword":"geheim"})");
    QVERIFY(h.load());
    const LineSettings &v = h.store->lines();
    QCOMPARE(v.all.size(), 1);
    const LineMap &l = v.all.first();
    QCOMPARE(l.value("host"), QStringLiteral("http://tv.example:8080"));
    QCOMPARE(l.value("name"), QStringLiteral("tv.example"));
    QCOMPARE(l.value("user"), QStringLiteral("anna"));
    QCOMPARE(l.value("pass"), QStringLiteral("geheim"));
    QCOMPARE(l.value("id"), QString::number(h.clock.nowMs(), 36));
    QCOMPARE(v.activeId, l.value("id"));
    QCOMPARE(v.host, QStringLiteral("http://tv.example:8080"));
    // The clear-text user and password in the file are reported here, and a sealed rewrite of the
    // file follows.
    QVERIFY(h.store->secretsUnsealedFound());

    // Rewritten with the secrets sealed.
    QTRY_VERIFY(h.file().value("xtreamPassword").toString().startsWith("g1:"));
    // The poll only shows that one field was sealed; draining the writes gives the finished file
    // before the other fields are checked.
    waitForPendingFileWrites();
    const QJsonObject f = h.file();
    QVERIFY(f.value("xtreamUsername").toString().startsWith("g1:"));
    const QJsonObject stored = f.value("playlists").toArray().first().toObject();
    QVERIFY(stored.value("user").toString().startsWith("g1:"));
    QVERIFY(stored.value("pass").toString().startsWith("g1:"));
    QVERIFY(!h.dir.read(QStringLiteral("settings.json")).contains("geheim"));

    h.renew();
    QVERIFY(h.load());
    // After reload the sealed password opens again to its clear value, and nothing in clear text
    // is found.
    QCOMPARE(h.store->lines().password, QStringLiteral("geheim"));
    QVERIFY(!h.store->secretsUnsealedFound());
}

void TestSettingsStore::linesDeletedElsewhereGo()
{
    Harness h;
    h.dir.write(QStringLiteral("settings.json"), R"({
        "xtreamHost":"http://one","activePlaylistId":"1",
        "playlists":[{"id":"1","host":"http://one","user":"u1","pass":"p1"},
                     {"id":"2","host":"http://two","user":"u2","pass":"p2","hosts":"http://two\nhttp://zwei","hostmode":"an\naus"}],
        "linesStand":{"weg":["1"]}})");
    QVERIFY(h.load());
    const int cleared = h.rules->activations;
    const QStringList failoverHosts = h.rules->failoverHosts;
    const LineSettings &v = h.store->lines();
    QCOMPARE(v.all.size(), 1);
    QCOMPARE(v.activeId, QStringLiteral("2"));
    QCOMPARE(v.host, QStringLiteral("http://two"));
    QCOMPARE(v.user, QStringLiteral("u2"));
    QCOMPARE(v.hosts, (QStringList{"http://two", "http://zwei"}));
    QCOMPARE(v.hostModes, (QStringList{"an", "aus"}));
    QVERIFY(v.syncMarks.deleted.isEmpty());
    QCOMPARE(cleared, 1);
    QCOMPARE(failoverHosts, v.hosts);
    // The emptied weg list reaches the file through a background save.
    QTRY_VERIFY(h.file().value("linesStand").toObject().value("weg").toArray().isEmpty());
    waitForPendingFileWrites();
    QCOMPARE(h.file().value("playlists").toArray().size(), 1);
}

void TestSettingsStore::damagedFileIsNotOverwrittenAndKeptAside()
{
    Harness h;
    const QByteArray damaged = R"({"playlists":[{"id":"1")";
    h.dir.write(QStringLiteral("settings.json"), damaged);
    // Load succeeds on text that cannot be parsed, but marks the file damaged. The following
    // setter must leave the file's bytes unchanged.
    QVERIFY(h.load());
    QVERIFY(h.store->fileDamaged());
    finishes(h.store->setFullScreenWindow(false));
    waitForPendingFileWrites();
    QCOMPARE(h.dir.read(QStringLiteral("settings.json")), damaged);

    // A usable line: the first save writes a whole new file; the damaged one is kept aside.
    h.changeLines([](LineSettings &lines) { lines.all = {line("n", "http://new.example", "u", "p")}; });
    h.store->activateLineMap(h.store->lines().all.first());
    QVERIFY(h.store->hasLine());
    const QFuture<WriteResult> f = h.store->save();
    QVERIFY(finishes(f));
    QVERIFY(f.result().ok);
    QVERIFY(!h.store->fileDamaged());
    // The damaged text is moved to settings.json.damaged. The new file carries both the fullscreen
    // change made earlier and the new line.
    QCOMPARE(h.dir.read(QStringLiteral("settings.json.damaged")), damaged);
    QCOMPARE(h.file().value("fensterVollbild"), QJsonValue(false));
    QCOMPARE(h.file().value("playlists").toArray().size(), 1);
}

void TestSettingsStore::damagedMainFallsBackToBak_data()
{
    QTest::addColumn<QByteArray>("main");
    QTest::newRow("not json") << QByteArray("not json");
    // Valid JSON, but far bigger than a settings file grows: not read at all.
    QTest::newRow("oversized") << QByteArray(R"({"radio":true,"anzeigeName":")")
                                          + QByteArray(SettingsStore::kReadLimitBytes, 'x') + QByteArray(R"("})");
}

void TestSettingsStore::damagedMainFallsBackToBak()
{
    QFETCH(QByteArray, main);
    Harness h;
    LogBuffer::takeAll();
    h.dir.write(QStringLiteral("settings.json"), main);
    // The backup sets radio to false, so reading false proves the fallback. fileDamaged stays
    // false because a usable copy was found.
    h.dir.write(QStringLiteral("settings.json.bak"), R"({"radio":false})");
    QVERIFY(h.load());
    QVERIFY(!h.store->fileDamaged());
    QCOMPARE(h.store->content().radio, false);
    const QStringList lines = logTexts();
    // The size message is logged only for the oversized row.
    QCOMPARE(lines.filter(QStringLiteral("ABLAGE settings.json: 8.0 MB, mehr als 8 MB — nicht gelesen")).size(),
             main.size() > SettingsStore::kReadLimitBytes ? 1 : 0);
}

void TestSettingsStore::valuesSealedUnderAnotherKeyAreWrittenBack()
{
    TestClock clock;
    // A second vault with its own fixed 32-byte key seals values that the harness's vault cannot
    // open.
    SecretVault other(std::make_shared<FixedKeyStore>(KeyRead{}), &clock);
    other.setKeyForTest(QByteArray(32, 'o'));
    const QString foreignPass = *other.seal("from another machine");
    const QString foreignUrl = *other.seal("http://list.example/secret.m3u");

    Harness h;
    h.dir.write(QStringLiteral("settings.json"),
                QStringLiteral(R"({"xtreamHost":"http://h","xtreamUsername":"plainuser","xtreamPassword":"%1",
                    "playlists":[{"id":"1","host":"http://h","user":"plainuser","pass":"%1"},{"id":"2","kind":"m3u","url":"%2"}],
                    "activePlaylistId":"1"})").arg(foreignPass, foreignUrl).toUtf8());
    // Messages from the failed unsealing are silenced during load, and the previous handler is
    // restored right after.
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QVERIFY(h.load());
    qInstallMessageHandler(old);
    QCOMPARE(h.store->lines().password, QString()); // not usable here
    QCOMPARE(h.store->lines().all.at(1).value("url"), QString());
    QTRY_VERIFY(h.file().value("xtreamUsername").toString().startsWith("g1:")); // the plain user got sealed
    waitForPendingFileWrites();
    const QJsonObject f = h.file();
    // The sealed texts that cannot be opened are written back unchanged instead of emptied, while
    // the clear-text user gets sealed.
    QCOMPARE(f.value("xtreamPassword").toString(), foreignPass);
    QCOMPARE(f.value("playlists").toArray().at(0).toObject().value("pass").toString(), foreignPass);
    QCOMPARE(f.value("playlists").toArray().at(1).toObject().value("url").toString(), foreignUrl);

    // A new value typed in replaces it.
    h.changeLines([](LineSettings &lines) { lines.password = "new"; });
    QVERIFY(finishes(h.store->save()));
    QVERIFY(h.file().value("xtreamPassword").toString() != foreignPass);
}

void TestSettingsStore::withoutKeySecretsAreNeverWrittenInClear()
{
    // The key store reports Unavailable, so the vault never gets a key.
    Harness h(std::make_shared<FixedKeyStore>(KeyRead{KeyRead::Status::Unavailable, {}, "locked"}));
    h.dir.write(QStringLiteral("settings.json"),
                R"({"xtreamHost":"http://h","xtreamUsername":"olduser","xtreamPassword":"oldpass",
                    "playlists":[{"id":"1","host":"http://h","user":"olduser","pass":"oldpass"}],"activePlaylistId":"1"})");
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QVERIFY(h.load());
    qInstallMessageHandler(old);
    QVERIFY(!h.vault->hasKey());
    // Clear-text values already in the file still load and can be used.
    QCOMPARE(h.store->lines().password, QStringLiteral("oldpass"));

    QSignalSpy told(h.store.get(), &SettingsStore::secretsNotSaved);
    QVERIFY(finishes(h.store->save()));
    QCOMPARE(told.count(), 0); // nothing new to seal
    h.changeContent([](ContentSettings &content) { content.tmdbApiKey = "fresh-tmdb-key"; });
    // A new TMDB key plus a new line's user and password: three secrets that cannot be sealed.
    h.changeLines([](LineSettings &lines) { lines.all.append(line("2", "http://x", "newuser", "newpass")); });
    QVERIFY(finishes(h.store->save()));
    const QByteArray text = h.dir.read(QStringLiteral("settings.json"));
    for (const char *secret : {"fresh-tmdb-key", "newuser", "newpass"})
        QVERIFY2(!text.contains(secret), secret);
    // What the file already held is not lost.
    QCOMPARE(h.file().value("xtreamPassword").toString(), QStringLiteral("oldpass"));
    QCOMPARE(h.file().value("playlists").toArray().at(0).toObject().value("pass").toString(), QStringLiteral("oldpass"));
    // The user is told once per secret that is left out, not on every later save.
    QCOMPARE(told.count(), 1);
    // The three omissions are the TMDB key, the new user and the new password.
    QCOMPARE(h.store->secretsLeftOut().size(), 3);
    // A save that changes no secret does not repeat the signal. A changed TMDB key is a new
    // omission, and the signal fires once more.
    QVERIFY(finishes(h.store->setPerformanceLevel(2)));
    QCOMPARE(told.count(), 1);
    h.changeContent([](ContentSettings &content) { content.tmdbApiKey = "other-tmdb-key"; });
    QVERIFY(finishes(h.store->save()));
    QCOMPARE(told.count(), 2);
}

void TestSettingsStore::setters_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");
    // Buffer seconds are clamped to 3 to 120: 2 gives 3 and 500 gives 120. Turning automatic off
    // also clamps the 500 loaded from the file.
    QTest::newRow("buffer too short") << "buffer:2" << "bufferSecs" << QByteArray("3");
    QTest::newRow("buffer too long") << "buffer:500" << "bufferSecs" << QByteArray("120");
    QTest::newRow("buffer auto clamps stored value") << "bufferAutoOnly" << "bufferSecs" << QByteArray("120");
    // setMargin({2.26, 11}) writes 2.5 horizontally and 10 vertically, and records the margin as
    // answered.
    QTest::newRow("margin") << "bildRand" << "bildRandWaagerecht" << QByteArray("2.5");
    QTest::newRow("margin clamped") << "bildRand" << "bildRandSenkrecht" << QByteArray("10");
    QTest::newRow("margin answered") << "bildRand" << "bildRandGefragt" << QByteArray("true");
    // A limit of 4 for gl replaces the stored time of 5. A limit of 0 removes both the limit and
    // its time.
    QTest::newRow("limit set") << "limit:4" << "pixelObergrenzenAm" << QByteArray(R"({"gl":1772366400000})");
    QTest::newRow("limit removed") << "limit:0" << "pixelObergrenzen" << QByteArray("{}");
    QTest::newRow("limit time removed") << "limit:0" << "pixelObergrenzenAm" << QByteArray("{}");
    QTest::newRow("reset learned") << "resetLearned" << "bufferLearnedLive" << QByteArray("0");
    // The probe result applies because the file never set the exo value by hand.
    QTest::newRow("probe on untouched exo") << "probe" << "exoPlayerFilme" << QByteArray("false");
    // The stored 10 is raised to 20.
    QTest::newRow("support id raised") << "supportId:20" << "supportHinweisId" << QByteArray("20");
    QTest::newRow("tv mode") << "tvMode" << "tvMode" << QByteArray("true");
    QTest::newRow("live window") << "liveFenster" << "liveTexturZuLangsam" << QByteArray("true");
    QTest::newRow("hint cleared") << "clearHint" << "favoritenHinweisFuer" << QByteArray(R"("")");
}

void TestSettingsStore::setters()
{
    QFETCH(QString, call);
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);
    Harness h;
    h.dir.write(QStringLiteral("settings.json"),
                R"({"bufferSecs":500,"bufferLearnedLive":9,"pixelObergrenzen":{"gl":2},"pixelObergrenzenAm":{"gl":5},
                    "supportHinweisId":10,"favoritenHinweisFuer":"x"})");
    QVERIFY(h.load());
    SettingsStore &s = *h.store;
    QSignalSpy margin(&s, &SettingsStore::marginChanged);
    // Dispatch on the row's call text; the part after the colon is the argument.
    QFuture<WriteResult> f;
    const QString arg = call.section(':', 1);
    if (call.startsWith("buffer:"))
        f = s.setBuffer(std::nullopt, arg.toInt());
    else if (call == "bufferAutoOnly")
        f = s.setBuffer(false, std::nullopt);
    else if (call == "bildRand")
        f = s.setMargin({2.26, 11});
    else if (call.startsWith("limit:"))
        f = s.setPixelLimit("gl", arg.toDouble());
    else if (call == "resetLearned")
        f = s.resetLearnedBuffers();
    else if (call == "probe")
        f = s.setExoPlayerMoviesFromProbe(false);
    else if (call.startsWith("supportId:"))
        f = s.setSupportNoticeId(arg.toInt());
    else if (call == "tvMode")
        f = s.setTvMode();
    else if (call == "liveFenster")
        f = s.setLiveWindow(std::nullopt, true);
    else if (call == "clearHint")
        f = s.clearFavouritesHint();
    QVERIFY(finishes(f));
    const QJsonValue want = QJsonDocument::fromJson("[" + expected + "]").array().first();
    QCOMPARE(h.file().value(key), want);
    // Only setMargin emits marginChanged, and it does so once.
    QCOMPARE(margin.size(), call == "bildRand" ? 1 : 0);
    if (call == "tvMode")
        QVERIFY(s.tvModeDecided());
}

void TestSettingsStore::failedWriteIsReportedAndLogged()
{
    Harness h;
    QVERIFY(h.load());
    // A folder where the write's temporary file must go: the write fails, for root as well.
    QVERIFY(QDir(h.dir.path()).mkdir(QStringLiteral("settings.json.tmp")));
    logTexts();
    const QFuture<WriteResult> f = h.store->setPerformanceLevel(2);
    QVERIFY(finishes(f));
    QVERIFY(!f.result().ok);
    QVERIFY(!f.result().error.isEmpty());
    // A failed write is logged exactly once.
    QVERIFY(logTexts().filter(QStringLiteral("Einstellungen speichern fehlgeschlagen")).size() == 1);
    // The temporary file cannot be created, so no settings.json appears.
    QVERIFY(!h.dir.exists(QStringLiteral("settings.json")));
}

void TestSettingsStore::tmdbKeyIsTrimmedAndBumpsOnce()
{
    Harness h;
    QVERIFY(h.load());
    QSignalSpy counter(h.store.get(), &SettingsStore::changeCounterChanged);
    // Surrounding spaces are trimmed, and the change counter goes up by exactly one.
    QVERIFY(finishes(h.store->setTmdbApiKey("  abc123  ")));
    QCOMPARE(h.store->content().tmdbApiKey, QStringLiteral("abc123"));
    QCOMPARE(counter.size(), 1);
    QCOMPARE(h.store->changeCounter(), 1);
    QVERIFY(h.file().value("tmdbApiKey").toString().startsWith("g1:"));
    QCOMPARE(h.file().value("tmdbKeyRemoved").toBool(), false);

    // Removing the key is remembered, so no built-in key comes back; a new key clears it.
    QVERIFY(finishes(h.store->setTmdbApiKey("   ")));
    // A key that is blank after trimming is stored empty, and tmdbKeyRemoved is set.
    QCOMPARE(h.store->content().tmdbApiKey, QString());
    QCOMPARE(h.file().value("tmdbKeyRemoved").toBool(), true);
    QVERIFY(finishes(h.store->setTmdbApiKey("def456")));
    QCOMPARE(h.file().value("tmdbKeyRemoved").toBool(), false);
}

void TestSettingsStore::unchangedSettersDoNotSave()
{
    Harness h;
    h.dir.write(QStringLiteral("settings.json"), R"({"supportHinweisId":10,"exoPlayerFilme":true,"exoPlayerFilmeConfigured":true})");
    QVERIFY(h.load());
    SettingsStore &s = *h.store;
    // Each call either matches what the store already holds or is ignored. The support id 5 is
    // below the stored 10, and the probe does not override the exo value set by hand in the file.
    const QList<QFuture<WriteResult>> calls = {s.setSupportNoticeId(5), s.setSupportNoticeId(10),
                                        s.setExoPlayerMoviesFromProbe(false), s.setFullScreenWindow(true),
                                        s.setMultiviewWindowRunning(false), s.setLiveWindow(false, false),
                                        s.setLearnedPixelRate("gl", 0), s.clearFavouritesHint(),
                                        s.setSupportKeyReported(QString()), s.adoptLinesAccount("key")};
    // Every future comes back already finished, and no file write happens.
    for (const auto &f : calls)
        QVERIFY(f.isFinished());
    QCOMPARE(s.writeCount(), 0);
    QCOMPARE(s.playback().exoPlayerMovies, true);
}

void TestSettingsStore::burstOfSettersFoldsWritesAndKeepsEveryChange()
{
    Harness h;
    QVERIFY(h.load());
    QList<QFuture<WriteResult>> futures;
    // 200 setter calls. The last values are 100 for the support id and 100 % 4 = 0 for the
    // performance level.
    for (int i = 1; i <= 100; ++i)
        futures << h.store->setSupportNoticeId(i) << h.store->setPerformanceLevel(i % 4);
    for (auto &f : futures)
        QVERIFY(finishes(f));
    waitForPendingFileWrites();
    QCOMPARE(h.file().value("supportHinweisId").toInt(), 100);
    QCOMPARE(h.file().value("leistungsStufe").toInt(), 0);
    // The writes are folded into fewer than 10 file writes, yet the last value of each setter
    // reaches the file.
    QVERIFY2(h.store->writeCount() < 10, qPrintable(QString::number(h.store->writeCount())));
    QCOMPARE(h.dir.read("settings.json"), h.dir.read("settings.json.bak"));
}

void TestSettingsStore::linesChangeAsksForSyncUpload()
{
    Harness h;
    // Held by reference, so the upload count is read as it stands after each save.
    const int &uploads = h.sync.uploads;
    QVERIFY(h.load());
    QVERIFY(finishes(h.store->setPerformanceLevel(2)));
    QCOMPARE(uploads, 0);
    h.changeLines([](LineSettings &lines) { lines.all.append(line("1", "http://h", "u", "p")); });
    QVERIFY(finishes(h.store->save()));
    // A change to the lines asks for one upload; other settings do not.
    QCOMPARE(uploads, 1);
    QVERIFY(finishes(h.store->setPerformanceLevel(3)));
    QCOMPARE(uploads, 1);
}

void TestSettingsStore::logMasksLineSecrets()
{
    Harness h;
    h.dir.write(QStringLiteral("settings.json"),
                R"({"xtreamHost":"http://active.example:8080","xtreamUsername":"activeuser","xtreamPassword":"activepass",
                    "playlists":[{"id":"1","host":"http://active.example:8080","user":"activeuser","pass":"activepass"},
                                 {"id":"2","kind":"m3u","url":"http://lists.example/mine.m3u"},
                                 {"id":"3","host":"http://other","user":"otheruser","pass":"otherpass"}],
                    "activePlaylistId":"1"})");
    QVERIFY(h.load());
    // Masking uses the loaded store: the active line's user, password and host, the other line's
    // credentials and the m3u URL are all hidden.
    const QString line = maskSecrets(
        "LADEN: activeuser activepass active.example otheruser otherpass http://lists.example/mine.m3u");
    for (const char *secret : {"activeuser", "activepass", "active.example", "otheruser", "otherpass", "lists.example/mine"})
        QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
    // A line added since, not yet saved, is masked from the next line on.
    h.changeLines([](LineSettings &lines) { lines.all.append(LineMap::normalised(QJsonObject{
        {"id", "4"}, {"host", "http://new.example"}, {"user", "newuser"}, {"pass", "newpass"},
        {"url", "http://lists.example/added.m3u"}})); });
    const QString after = maskSecrets("LADEN newuser newpass http://lists.example/added.m3u");
    // Each secret of the line added but not yet saved becomes ***.
    QCOMPARE(after, QStringLiteral("LADEN *** *** ***"));
    h.store.reset();
    QVERIFY(maskSecrets("otherpass").contains("otherpass")); // a gone store masks nothing
}

void TestSettingsStore::appTokenIsWrittenOnlyWhenChanged()
{
    Harness h;
    QVERIFY(h.load());
    // The default token applies when the file has none, and saving does not write it.
    QCOMPARE(h.store->device().appToken, QString::fromLatin1(kDefaultAppToken));
    QVERIFY(finishes(h.store->save()));
    QVERIFY(!h.file().contains("appToken"));
    // A changed token is written, comes back after reload and is masked in log text.
    h.changeDevice([](DeviceSettings &device) { device.appToken = "0123456789abcdef"; });
    QVERIFY(finishes(h.store->save()));
    h.renew();
    QVERIFY(h.load());
    QCOMPARE(h.store->device().appToken, QStringLiteral("0123456789abcdef"));
    QCOMPARE(maskSecrets("token 0123456789abcdef"), QStringLiteral("token ***"));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
