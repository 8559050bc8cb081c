#include "core/geheimfach.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "support/awaitfuture.h"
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
    QFuture<KeyRead> read(const QString &) override
    {
        QPromise<KeyRead> p;
        p.start();
        p.addResult(m_answer);
        p.finish();
        return p.future();
    }
    QFuture<QString> write(const QString &, const QString &) override
    {
        QPromise<QString> p;
        p.start();
        p.addResult(QStringLiteral("refused"));
        p.finish();
        return p.future();
    }

private:
    KeyRead m_answer;
};

const QStringList kKeyOrder = {
    "xtreamHost", "xtreamHosts", "xtreamModi", "xtreamAnzeige", "favoritenHinweisFuer", "xtreamUsername",
    "xtreamPassword", "tmdbApiKey", "sourceKind", "m3uUrl", "recordingsPath", "tvMode", "bildRandWaagerecht",
    "bildRandSenkrecht", "bildRandGefragt", "bildRandFrageGezeigt", "bundleChannels", "metadatenAutomatik",
    "fensterVollbild", "trailerYoutubeOk", "playerVolume", "bufferSecs", "bufferAuto", "autoStartOnBoot",
    "autoStartOnWake", "betaUpdates", "tmdbHintShown", "betaEndeHinweisGezeigt", "boxBefundGezeigt",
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
        const qsizetype at = text.indexOf("\n    \"" + k.toUtf8() + "\":", from);
        positions.append({at, k});
    }
    std::sort(positions.begin(), positions.end());
    for (const auto &p : positions)
        keys << p.second;
    return keys;
}

struct Harness
{
    TempDataDir dir;
    TestClock clock;
    std::shared_ptr<SecretKeyStore> keys;
    std::unique_ptr<Geheimfach> vault;
    std::unique_ptr<SettingsStore> store;

    explicit Harness(std::shared_ptr<SecretKeyStore> keyStore = {})
    {
        keys = keyStore ? keyStore : std::make_shared<KeyFileStore>(dir.path());
        renew();
    }
    void renew()
    {
        store.reset();
        vault = std::make_unique<Geheimfach>(keys, &clock);
        store = std::make_unique<SettingsStore>(dir.path(), vault.get(), &clock);
    }
    QJsonObject file() const { return QJsonDocument::fromJson(dir.read(QStringLiteral("settings.json"))).object(); }
    bool load() { return finishes(store->load()); }
};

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
    void tmdbKeyIsTrimmedAndBumpsOnce();
    void unchangedSettersDoNotSave();
    void burstOfSettersFoldsWritesAndKeepsEveryChange();
    void linesChangeAsksForSyncUpload();
    void logMasksLineSecrets();
    void appTokenIsWrittenOnlyWhenChanged();
};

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
    QTest::newRow("integer key with fraction") << QByteArray(R"({"bufferSecs":30.5})") << "bufferSecs" << QByteArray("30");
    QTest::newRow("integer key no clamp at load") << QByteArray(R"({"bufferSecs":500})") << "bufferSecs" << QByteArray("500");
    QTest::newRow("null text key") << QByteArray(R"({"favoritenHinweisFuer":null})") << "favoritenHinweisFuer" << QByteArray(R"("")");
    QTest::newRow("null path stays null") << QByteArray(R"({"recordingsPath":null})") << "recordingsPath" << QByteArray("null");
    QTest::newRow("path kept") << QByteArray(R"({"recordingsPath":"/rec"})") << "recordingsPath" << QByteArray(R"("/rec")");
    QTest::newRow("trailer answer") << QByteArray(R"({"trailerYoutubeOk":false})") << "trailerYoutubeOk" << QByteArray("false");
    QTest::newRow("unknown kind") << QByteArray(R"({"sourceKind":"dvb"})") << "sourceKind" << QByteArray(R"("xtream")");
    QTest::newRow("stalker kind") << QByteArray(R"({"sourceKind":"stalker"})") << "sourceKind" << QByteArray(R"("stalker")");
    QTest::newRow("margin rounded") << QByteArray(R"({"bildRandWaagerecht":3.26})") << "bildRandWaagerecht" << QByteArray("3.5");
    QTest::newRow("margin clamped") << QByteArray(R"({"bildRandSenkrecht":12})") << "bildRandSenkrecht" << QByteArray("10");
    QTest::newRow("margin not a number") << QByteArray(R"({"bildRandSenkrecht":"4"})") << "bildRandSenkrecht" << QByteArray("0");
    QTest::newRow("question count truncated") << QByteArray(R"({"bildRandFrageGezeigt":2.9})") << "bildRandFrageGezeigt" << QByteArray("2");
    QTest::newRow("exo set by hand counts as configured")
        << QByteArray(R"({"exoPlayerFilme":false})") << "exoPlayerFilmeConfigured" << QByteArray("true");
    QTest::newRow("exo untouched") << QByteArray(R"({"radio":true})") << "exoPlayerFilmeConfigured" << QByteArray("false");
    QTest::newRow("legacy pixel rate")
        << QByteArray(R"({"learnedPixelRate":12.5,"learnedPixelRates":{}})") << "learnedPixelRates" << QByteArray(R"({"copy":12.5})");
    QTest::newRow("legacy pixel rate does not replace")
        << QByteArray(R"({"learnedPixelRate":12.5,"learnedPixelRates":{"copy":3,"gl":"x"}})") << "learnedPixelRates" << QByteArray(R"({"copy":3})");
    QTest::newRow("limit times truncated")
        << QByteArray(R"({"pixelObergrenzenAm":{"a":1700000000000.7,"b":"x"}})") << "pixelObergrenzenAm" << QByteArray(R"({"a":1700000000000})");
    QTest::newRow("keymap numbers only") << QByteArray(R"({"keymap":{"play":19.8,"stop":"x"}})") << "keymap" << QByteArray(R"({"play":19})");
    QTest::newRow("rollout pairs") << QByteArray(R"({"rolloutPaare":[["a","b"],["c"],["d",1],"e",["f","g"]]})")
                                   << "rolloutPaare" << QByteArray(R"([["a","b"],["f","g"]])");
    QTest::newRow("hosts keep non-blank texts") << QByteArray(R"({"xtreamHosts":["http://a"," ",3,"b.example"]})")
                                                << "xtreamHosts" << QByteArray(R"(["http://a","http://b.example"])");
    QTest::newRow("displays normalised") << QByteArray(R"({"xtreamAnzeige":["aus","name: Eins",7,"x"]})")
                                         << "xtreamAnzeige" << QByteArray(R"(["aus","name:Eins","adresse","adresse"])");
    QTest::newRow("line fields normalised")
        << QByteArray(R"({"playlists":[{"id":5,"hidden":"0","fernhosts":"1","leiste":"1","dlmax":"","hosts":"a\nb","extra":"x"},7]})")
        << "playlists" << QByteArray(R"([{"id":"5","name":"","host":"","user":"","pass":"","kind":"xtream","url":"","fernhosts":"1","hosts":"a\nb"}])");
    QTest::newRow("unknown key is dropped") << QByteArray(R"({"fremdSchluessel":1})") << "fremdSchluessel" << QByteArray();
    QTest::newRow("legacy key not written") << QByteArray(R"({"learnedPixelRate":2})") << "learnedPixelRate" << QByteArray();
    QTest::newRow("sync marks") << QByteArray(R"({"linesStand":{"konto":"k","fremd":["a",1],"weg":[],"e":{"x":{"at":1,"h":"z","del":true}}}})")
                                << "linesStand" << QByteArray(R"({"e":{"x":{"at":1,"del":true,"h":"z"}},"fremd":["a"],"konto":"k","weg":[]})");
    QTest::newRow("sync marks not an object") << QByteArray(R"({"linesStand":[1]})") << "linesStand"
                                              << QByteArray(R"({"e":{},"fremd":[],"konto":"","weg":[]})");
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
    const QJsonValue want = QJsonDocument::fromJson("[" + expected + "]").array().first();
    QCOMPARE(written.value(key), want);
}

void TestSettingsStore::roundTripOfAllKeys()
{
    Harness h;
    QVERIFY(h.load());
    SettingsValues &v = h.store->edit();
    v.xtreamHost = "http://a.example";
    v.xtreamHosts = {"http://a.example", "http://b.example"};
    v.xtreamModi = {"an", "aus"};
    v.xtreamAnzeige = {"adresse", "name:Zwei"};
    v.favoritenHinweisFuer = "l1";
    v.xtreamUsername = "user ü";
    v.xtreamPassword = "pass";
    v.tmdbApiKey = "tmdbkey";
    v.sourceKind = SourceKind::m3u;
    v.m3uUrl = "http://list.example/get.php?u=1";
    v.recordingsPath = "/rec";
    v.tvMode = true;
    v.bildRand = {2.5, 1.0};
    v.bildRandGefragt = true;
    v.bildRandFrageGezeigt = 3;
    v.bundleChannels = false;
    v.metadatenAutomatik = true;
    v.fensterVollbild = false;
    v.trailerYoutubeOk = true;
    v.playerVolume = 42.5;
    v.bufferSecs = 60;
    v.bufferAuto = false;
    v.autoStartOnBoot = v.autoStartOnWake = v.betaUpdates = v.tmdbHintShown = v.betaEndeHinweisGezeigt = true;
    v.boxBefundGezeigt = "befund";
    v.boxBefundStand = "stand";
    v.bufferLearnedLive = 7;
    v.bufferLearnedVod = 9;
    v.vodSortIndex = 2;
    v.vodGridView = v.seriesGridView = false;
    v.keymap = {{"play", 19}, {"stop", 86}};
    v.supportName = "Max";
    v.supportHinweisId = 12;
    v.supportPubGemeldet = "pub";
    v.anzeigeName = "Wohnzimmer";
    v.anzeigeLogoUrl = "http://logo.example/l.png";
    v.appLanguage = "de";
    v.accent = "ember";
    v.accentSelbst = true;
    v.rolloutPaare = {{"http://old", "http://new"}};
    v.glassDesign = false;
    v.optik = "kino";
    v.wetterOrt = "Berlin";
    v.wetterOrtGefragt = true;
    v.mediathek = v.radio = v.safeLiveDecoder = false;
    v.safeFilmDecoder = v.introAus = v.naechsteFolgeAus = true;
    v.videoScale = 0.75;
    v.learnedPixelRates = {{"copy", 12.5}};
    v.pixelObergrenzen = {{"gl", 3.25}};
    v.pixelObergrenzenAm = {{"gl", 1772366400000}};
    v.exoPlayerLive = true;
    v.exoPlayerFilme = false;
    v.exoPlayerFilmeConfigured = true;
    v.tunneling = v.afr = true;
    v.bildwegTextur = false;
    v.leistungsStufe = 2;
    v.multiviewGemessen = 4;
    v.multiviewManuell = 3;
    v.multiviewFensterLaeuft = v.multiviewFensterGesperrt = v.liveTexturZuLangsam = true;
    v.liveFensterLaeuft = v.liveFensterGesperrt = v.pufferAufFilmgroesse = true;
    LineMap m3u = LineMap::normalised(QJsonObject{{"id", "l1"}, {"name", "Liste"}, {"kind", "m3u"},
                                                  {"url", "http://list.example/get.php?u=1"}, {"hidden", "1"}});
    v.playlists = {m3u, line("l2", "http://a.example", "u2", "p2")};
    v.activePlaylistId = "l1";
    v.linesStand.konto = "konto";
    v.linesStand.fremd = {"f"};
    v.ohneZugang = true;
    const SettingsValues before = v;
    QVERIFY(finishes(h.store->save()));

    const QByteArray text = h.dir.read(QStringLiteral("settings.json"));
    QCOMPARE(keysInOrder(text), kKeyOrder);
    QCOMPARE(kKeyOrder.size(), 78);
    QVERIFY(!text.contains("pass\"") || !text.contains("\"p2\""));
    for (const char *secret : {"user ü", "tmdbkey", "list.example/get.php", "\"u2\"", "\"p2\""})
        QVERIFY2(!text.contains(secret), secret);

    for (const char *name : {"settings.json", "settings.json.bak"})
        QCOMPARE(QFile::permissions(h.dir.file(name)) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    h.renew();
    QVERIFY(h.load());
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
    const SettingsValues &v = h.store->values();
    QCOMPARE(v.playlists.size(), 1);
    const LineMap &l = v.playlists.first();
    QCOMPARE(l.value("host"), QStringLiteral("http://tv.example:8080"));
    QCOMPARE(l.value("name"), QStringLiteral("tv.example"));
    QCOMPARE(l.value("user"), QStringLiteral("anna"));
    QCOMPARE(l.value("pass"), QStringLiteral("geheim"));
    QCOMPARE(l.value("id"), QString::number(h.clock.nowMs(), 36));
    QCOMPARE(v.activePlaylistId, l.value("id"));
    QCOMPARE(v.xtreamHost, QStringLiteral("http://tv.example:8080"));
    QVERIFY(h.store->secretsUnsealedFound());

    // Rewritten with the secrets sealed.
    QTRY_VERIFY(h.file().value("xtreamPassword").toString().startsWith("g1:"));
    waitForPendingFileWrites();
    const QJsonObject f = h.file();
    QVERIFY(f.value("xtreamUsername").toString().startsWith("g1:"));
    const QJsonObject stored = f.value("playlists").toArray().first().toObject();
    QVERIFY(stored.value("user").toString().startsWith("g1:"));
    QVERIFY(stored.value("pass").toString().startsWith("g1:"));
    QVERIFY(!h.dir.read(QStringLiteral("settings.json")).contains("geheim"));

    h.renew();
    QVERIFY(h.load());
    QCOMPARE(h.store->values().xtreamPassword, QStringLiteral("geheim"));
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
    int cleared = 0;
    SettingsHooks hooks;
    hooks.clearProviderCaches = [&] { ++cleared; };
    QStringList failoverHosts;
    hooks.applyHostsToFailover = [&](const QStringList &hosts, const QStringList &) { failoverHosts = hosts; };
    h.store->setHooks(hooks);
    QVERIFY(h.load());
    const SettingsValues &v = h.store->values();
    QCOMPARE(v.playlists.size(), 1);
    QCOMPARE(v.activePlaylistId, QStringLiteral("2"));
    QCOMPARE(v.xtreamHost, QStringLiteral("http://two"));
    QCOMPARE(v.xtreamUsername, QStringLiteral("u2"));
    QCOMPARE(v.xtreamHosts, (QStringList{"http://two", "http://zwei"}));
    QCOMPARE(v.xtreamModi, (QStringList{"an", "aus"}));
    QVERIFY(v.linesStand.weg.isEmpty());
    QCOMPARE(cleared, 1);
    QCOMPARE(failoverHosts, v.xtreamHosts);
    QTRY_VERIFY(h.file().value("linesStand").toObject().value("weg").toArray().isEmpty());
    waitForPendingFileWrites();
    QCOMPARE(h.file().value("playlists").toArray().size(), 1);
}

void TestSettingsStore::damagedFileIsNotOverwrittenAndKeptAside()
{
    Harness h;
    const QByteArray damaged = R"({"playlists":[{"id":"1")";
    h.dir.write(QStringLiteral("settings.json"), damaged);
    QVERIFY(h.load());
    QVERIFY(h.store->fileDamaged());
    finishes(h.store->setFensterVollbild(false));
    waitForPendingFileWrites();
    QCOMPARE(h.dir.read(QStringLiteral("settings.json")), damaged);

    // A usable line: the first save writes a whole new file; the damaged one is kept aside.
    SettingsValues &v = h.store->edit();
    v.playlists = {line("n", "http://new.example", "u", "p")};
    h.store->activateLineMap(v.playlists.first());
    QVERIFY(h.store->hasLine());
    const QFuture<WriteResult> f = h.store->save();
    QVERIFY(finishes(f));
    QVERIFY(f.result().ok);
    QVERIFY(!h.store->fileDamaged());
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
    h.dir.write(QStringLiteral("settings.json.bak"), R"({"radio":false})");
    QVERIFY(h.load());
    QVERIFY(!h.store->fileDamaged());
    QCOMPARE(h.store->values().radio, false);
    QStringList lines;
    for (const LogEntry &e : LogBuffer::takeAll())
        lines << e.text;
    QCOMPARE(lines.filter(QStringLiteral("ABLAGE settings.json: 8.0 MB, mehr als 8 MB — nicht gelesen")).size(),
             main.size() > SettingsStore::kReadLimitBytes ? 1 : 0);
}

void TestSettingsStore::valuesSealedUnderAnotherKeyAreWrittenBack()
{
    TestClock clock;
    Geheimfach other(std::make_shared<FixedKeyStore>(KeyRead{}), &clock);
    other.setKeyForTest(QByteArray(32, 'o'));
    const QString foreignPass = *other.seal("from another machine");
    const QString foreignUrl = *other.seal("http://list.example/secret.m3u");

    Harness h;
    h.dir.write(QStringLiteral("settings.json"),
                QStringLiteral(R"({"xtreamHost":"http://h","xtreamUsername":"plainuser","xtreamPassword":"%1",
                    "playlists":[{"id":"1","host":"http://h","user":"plainuser","pass":"%1"},{"id":"2","kind":"m3u","url":"%2"}],
                    "activePlaylistId":"1"})").arg(foreignPass, foreignUrl).toUtf8());
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QVERIFY(h.load());
    qInstallMessageHandler(old);
    QCOMPARE(h.store->values().xtreamPassword, QString()); // not usable here
    QCOMPARE(h.store->values().playlists.at(1).value("url"), QString());
    QTRY_VERIFY(h.file().value("xtreamUsername").toString().startsWith("g1:")); // the plain user got sealed
    waitForPendingFileWrites();
    const QJsonObject f = h.file();
    QCOMPARE(f.value("xtreamPassword").toString(), foreignPass);
    QCOMPARE(f.value("playlists").toArray().at(0).toObject().value("pass").toString(), foreignPass);
    QCOMPARE(f.value("playlists").toArray().at(1).toObject().value("url").toString(), foreignUrl);

    // A new value typed in replaces it.
    h.store->edit().xtreamPassword = "new";
    QVERIFY(finishes(h.store->save()));
    QVERIFY(h.file().value("xtreamPassword").toString() != foreignPass);
}

void TestSettingsStore::withoutKeySecretsAreNeverWrittenInClear()
{
    Harness h(std::make_shared<FixedKeyStore>(KeyRead{KeyRead::Status::Unavailable, {}, "locked"}));
    h.dir.write(QStringLiteral("settings.json"),
                R"({"xtreamHost":"http://h","xtreamUsername":"olduser","xtreamPassword":"oldpass",
                    "playlists":[{"id":"1","host":"http://h","user":"olduser","pass":"oldpass"}],"activePlaylistId":"1"})");
    QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QVERIFY(h.load());
    qInstallMessageHandler(old);
    QVERIFY(!h.vault->hasKey());
    QCOMPARE(h.store->values().xtreamPassword, QStringLiteral("oldpass"));

    QSignalSpy told(h.store.get(), &SettingsStore::secretsNotSaved);
    QVERIFY(finishes(h.store->save()));
    QCOMPARE(told.count(), 0); // nothing new to seal
    h.store->edit().tmdbApiKey = "fresh-tmdb-key";
    h.store->edit().playlists.append(line("2", "http://x", "newuser", "newpass"));
    QVERIFY(finishes(h.store->save()));
    const QByteArray text = h.dir.read(QStringLiteral("settings.json"));
    for (const char *secret : {"fresh-tmdb-key", "newuser", "newpass"})
        QVERIFY2(!text.contains(secret), secret);
    // What the file already held is not lost.
    QCOMPARE(h.file().value("xtreamPassword").toString(), QStringLiteral("oldpass"));
    QCOMPARE(h.file().value("playlists").toArray().at(0).toObject().value("pass").toString(), QStringLiteral("oldpass"));
    // The user is told once per secret that is left out, not on every later save.
    QCOMPARE(told.count(), 1);
    QCOMPARE(h.store->secretsLeftOut().size(), 3);
    QVERIFY(finishes(h.store->setLeistungsStufe(2)));
    QCOMPARE(told.count(), 1);
    h.store->edit().tmdbApiKey = "other-tmdb-key";
    QVERIFY(finishes(h.store->save()));
    QCOMPARE(told.count(), 2);
}

void TestSettingsStore::setters_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("buffer too short") << "buffer:2" << "bufferSecs" << QByteArray("3");
    QTest::newRow("buffer too long") << "buffer:500" << "bufferSecs" << QByteArray("120");
    QTest::newRow("buffer auto clamps stored value") << "bufferAutoOnly" << "bufferSecs" << QByteArray("120");
    QTest::newRow("margin") << "bildRand" << "bildRandWaagerecht" << QByteArray("2.5");
    QTest::newRow("margin clamped") << "bildRand" << "bildRandSenkrecht" << QByteArray("10");
    QTest::newRow("margin answered") << "bildRand" << "bildRandGefragt" << QByteArray("true");
    QTest::newRow("limit set") << "limit:4" << "pixelObergrenzenAm" << QByteArray(R"({"gl":1772366400000})");
    QTest::newRow("limit removed") << "limit:0" << "pixelObergrenzen" << QByteArray("{}");
    QTest::newRow("limit time removed") << "limit:0" << "pixelObergrenzenAm" << QByteArray("{}");
    QTest::newRow("reset learned") << "resetLearned" << "bufferLearnedLive" << QByteArray("0");
    QTest::newRow("probe on untouched exo") << "probe" << "exoPlayerFilme" << QByteArray("false");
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
    QSignalSpy margin(&s, &SettingsStore::bildRandChanged);
    QFuture<void> f;
    const QString arg = call.section(':', 1);
    if (call.startsWith("buffer:"))
        f = s.setBuffer(std::nullopt, arg.toInt());
    else if (call == "bufferAutoOnly")
        f = s.setBuffer(false, std::nullopt);
    else if (call == "bildRand")
        f = s.setBildRand({2.26, 11});
    else if (call.startsWith("limit:"))
        f = s.setPixelObergrenze("gl", arg.toDouble());
    else if (call == "resetLearned")
        f = s.resetLearnedBuffers();
    else if (call == "probe")
        f = s.setExoPlayerFilmeFromProbe(false);
    else if (call.startsWith("supportId:"))
        f = s.setSupportHinweisId(arg.toInt());
    else if (call == "tvMode")
        f = s.setTvMode();
    else if (call == "liveFenster")
        f = s.setLiveFenster(std::nullopt, true);
    else if (call == "clearHint")
        f = s.clearFavoritenHinweisFuer();
    QVERIFY(finishes(f));
    const QJsonValue want = QJsonDocument::fromJson("[" + expected + "]").array().first();
    QCOMPARE(h.file().value(key), want);
    QCOMPARE(margin.size(), call == "bildRand" ? 1 : 0);
    if (call == "tvMode")
        QVERIFY(s.tvModeDecided());
}

void TestSettingsStore::tmdbKeyIsTrimmedAndBumpsOnce()
{
    Harness h;
    QVERIFY(h.load());
    QSignalSpy counter(h.store.get(), &SettingsStore::changeCounterChanged);
    QVERIFY(finishes(h.store->setTmdbApiKey("  abc123  ")));
    QCOMPARE(h.store->values().tmdbApiKey, QStringLiteral("abc123"));
    QCOMPARE(counter.size(), 1);
    QCOMPARE(h.store->changeCounter(), 1);
    QVERIFY(h.file().value("tmdbApiKey").toString().startsWith("g1:"));
}

void TestSettingsStore::unchangedSettersDoNotSave()
{
    Harness h;
    h.dir.write(QStringLiteral("settings.json"), R"({"supportHinweisId":10,"exoPlayerFilme":true,"exoPlayerFilmeConfigured":true})");
    QVERIFY(h.load());
    SettingsStore &s = *h.store;
    const QList<QFuture<void>> calls = {s.setSupportHinweisId(5), s.setSupportHinweisId(10),
                                        s.setExoPlayerFilmeFromProbe(false), s.setFensterVollbild(true),
                                        s.setMultiviewFensterLaeuft(false), s.setLiveFenster(false, false),
                                        s.setLearnedPixelRate("gl", 0), s.clearFavoritenHinweisFuer(),
                                        s.setSupportPubGemeldet(QString()), s.adoptLinesAccount("key")};
    for (const auto &f : calls)
        QVERIFY(f.isFinished());
    QCOMPARE(s.writeCount(), 0);
    QCOMPARE(s.values().exoPlayerFilme, true);
}

void TestSettingsStore::burstOfSettersFoldsWritesAndKeepsEveryChange()
{
    Harness h;
    QVERIFY(h.load());
    QList<QFuture<void>> futures;
    for (int i = 1; i <= 100; ++i)
        futures << h.store->setSupportHinweisId(i) << h.store->setLeistungsStufe(i % 4);
    for (auto &f : futures)
        QVERIFY(finishes(f));
    waitForPendingFileWrites();
    QCOMPARE(h.file().value("supportHinweisId").toInt(), 100);
    QCOMPARE(h.file().value("leistungsStufe").toInt(), 0);
    QVERIFY2(h.store->writeCount() < 10, qPrintable(QString::number(h.store->writeCount())));
    QCOMPARE(h.dir.read("settings.json"), h.dir.read("settings.json.bak"));
}

void TestSettingsStore::linesChangeAsksForSyncUpload()
{
    Harness h;
    int uploads = 0;
    SettingsHooks hooks;
    hooks.lineFingerprint = [](const LineMap &l) { return l.value("id") + l.value("host"); };
    hooks.scheduleSyncUpload = [&] { ++uploads; };
    h.store->setHooks(hooks);
    QVERIFY(h.load());
    QVERIFY(finishes(h.store->setLeistungsStufe(2)));
    QCOMPARE(uploads, 0);
    h.store->edit().playlists.append(line("1", "http://h", "u", "p"));
    QVERIFY(finishes(h.store->save()));
    QCOMPARE(uploads, 1);
    QVERIFY(finishes(h.store->setLeistungsStufe(3)));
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
    const QString line = maskSecrets(
        "LADEN: activeuser activepass active.example otheruser otherpass http://lists.example/mine.m3u");
    for (const char *secret : {"activeuser", "activepass", "active.example", "otheruser", "otherpass", "lists.example/mine"})
        QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
    // A line added since, not yet saved, is masked from the next line on.
    h.store->edit().playlists.append(LineMap::normalised(QJsonObject{
        {"id", "4"}, {"host", "http://new.example"}, {"user", "newuser"}, {"pass", "newpass"},
        {"url", "http://lists.example/added.m3u"}}));
    const QString after = maskSecrets("LADEN newuser newpass http://lists.example/added.m3u");
    QCOMPARE(after, QStringLiteral("LADEN *** *** ***"));
    h.store.reset();
    QVERIFY(maskSecrets("otherpass").contains("otherpass")); // a gone store masks nothing
}

void TestSettingsStore::appTokenIsWrittenOnlyWhenChanged()
{
    Harness h;
    QVERIFY(h.load());
    QCOMPARE(h.store->values().appToken, QString::fromLatin1(kDefaultAppToken));
    QVERIFY(finishes(h.store->save()));
    QVERIFY(!h.file().contains("appToken"));
    h.store->edit().appToken = "0123456789abcdef";
    QVERIFY(finishes(h.store->save()));
    h.renew();
    QVERIFY(h.load());
    QCOMPARE(h.store->values().appToken, QStringLiteral("0123456789abcdef"));
    QCOMPARE(maskSecrets("token 0123456789abcdef"), QStringLiteral("token ***"));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
