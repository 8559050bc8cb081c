/*
 * Exercises Updater and the manifest helpers against a local test server. It covers reading
 * version.json into an offer or a waiting offer, the signature header, the per-device rollout
 * delay, the six-hour gate between checks, downloading and checking the installer, starting it
 * through the rig's launcher, and the mandatory retry loop. Each test builds an UpdateRig, may set
 * launcher fields or files before make(), serves a manifest, then runs rig.checked() or
 * rig.install(). It then inspects offer(), waitingOffer(), the launcher's record, the server's
 * request counts and the log lines returned by logTexts(). logTexts() is called before the step
 * under test and again after it, and the lines checked come from the second call.
 */
#include "remote/updates/updatemanifest.h"
#include "support/logtexts.h"
#include "updaterig.h"

#include <QJsonArray>

namespace {

const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// versionCode takes any JSON value so that rows can pass text, fractions or huge numbers. The
// sha256 key is left out when the value is Undefined, and is kept as given otherwise.
QJsonObject entry(QJsonValue code, QString url = QStringLiteral("https://127.0.0.1/s.exe"), QJsonValue sha = kDigest)
{
    QJsonObject e{{QStringLiteral("versionCode"), code}, {QStringLiteral("url"), url}};
    if (!sha.isUndefined())
        e.insert(QStringLiteral("sha256"), sha);
    return e;
}

QByteArray manifestOf(const QJsonObject &sections)
{
    return QJsonDocument(sections).toJson(QJsonDocument::Compact);
}

// Takes the object by value and returns the changed copy, so calls can nest as with(with(e, ...),
// ...).
QJsonObject with(QJsonObject e, const QString &key, const QJsonValue &value)
{
    e.insert(key, value);
    return e;
}

// A device id whose rollout position v (the digest's first two bytes for this build) is `v`.
QString deviceWithPosition(int v, int versionCode)
{
    for (int i = 0;; ++i) {
        const QString id = QStringLiteral("geraet-%1").arg(i);
        const QByteArray d = sha256((id + QLatin1Char('|') + QString::number(versionCode)).toUtf8());
        if (((quint8(d.at(0)) << 8) | quint8(d.at(1))) == v)
            return id;
    }
}

bool anyLineHas(const QStringList &lines, const QString &part)
{
    for (const QString &l : lines)
        if (l.contains(part))
            return true;
    return false;
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(TestCa::primary().isValid(), qPrintable(TestCa::primary().errorString())); }
    void manifests_data();
    void manifests();
    void resellerWithoutSectionAsksNothing();
    void sectionOfTheBranding();
    void signedManifests_data();
    void signedManifests();
    void requestCarriesTimeAndToken();
    void rolloutPositions_data();
    void rolloutPositions();
    void rolloutHoldsBackThenReleases();
    void sixHourGate();
    void failedCheckKeepsOffer();
    void deviceIdFromFile();
    void download_data();
    void download();
    void digestMismatchDiscardsFile();
    void stalledTransferFails();
    void foreignSignatureStartsNothing();
    void earlierFileOfSameVersionIsRemoved();
    void refusedBeforeDownload_data();
    void refusedBeforeDownload();
    void oneInstallAtATime();
    void mandatoryLoopRetriesWithGrowingPauses();
    void mandatoryLoopEndsWhenOfferGoes();
    void checkTimerInterval();
    void downloadErrorWording_data();
    void downloadErrorWording();
};

void TestUpdater::manifests_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("beta");
    // result is the ok value that checked() reports; offered is the offered versionCode.
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("offered");     // 0: no offer
    QTest::addColumn<bool>("betaOffer");
    QTest::addColumn<QString>("logLine"); // a part of the line the check writes; empty: none

    const QJsonObject e450 = entry(450);
    QTest::newRow("installed build") << manifestOf({{"windows", entry(445)}}) << false << true << 0 << false << QString();
    QTest::newRow("newer stable") << manifestOf({{"windows", e450}}) << false << true << 450 << false << QString();
    // With beta on, a newer test section wins and the offer is marked as beta.
    QTest::newRow("test newer than stable") << manifestOf({{"windows", entry(448)}, {"windows_beta", e450}}) << true
                                            << true << 450 << true << QString();
    // When the two sections are equal, stable wins: the offer uses the stable URL and is not beta,
    // as checked further down.
    QTest::newRow("test equal to stable") << manifestOf({{"windows", entry(450, QStringLiteral("https://127.0.0.1/stabil.exe"))},
                                                         {"windows_beta", e450}})
                                          << true << true << 450 << false << QString();
    QTest::newRow("beta on, no test section") << manifestOf({{"windows", entry(448)}}) << true << true << 448 << false << QString();
    // With beta off, even a far newer test section is ignored.
    QTest::newRow("beta off ignores test") << manifestOf({{"windows", entry(448)}, {"windows_beta", entry(999)}}) << false
                                           << true << 448 << false << QString();
    QTest::newRow("test wins over missing stable") << manifestOf({{"windows_beta", e450}}) << true << true << 450 << true << QString();
    // A plain http URL makes the entry unusable. The check then reports failure and logs the code
    // and the URL.
    QTest::newRow("http url") << manifestOf({{"windows", entry(450, QStringLiteral("http://127.0.0.1/s.exe"))}}) << false
                              << false << 0 << false
                              << QStringLiteral("Update: Eintrag unbrauchbar (versionCode=450, url=\"http://127.0.0.1/s.exe\").");
    QTest::newRow("HTTPS in capitals") << manifestOf({{"windows", entry(450, QStringLiteral("HTTPS://127.0.0.1/s.exe"))}})
                                       << false << false << 0 << false << QStringLiteral("Eintrag unbrauchbar");
    // A missing URL is logged as "-".
    QTest::newRow("no url") << manifestOf({{"windows", QJsonObject{{"versionCode", 450}}}}) << false << false << 0 << false
                            << QStringLiteral("Update: Eintrag unbrauchbar (versionCode=450, url=\"-\").");
    QTest::newRow("versionCode zero") << manifestOf({{"windows", entry(0)}}) << false << false << 0 << false
                                      << QStringLiteral("Eintrag unbrauchbar (versionCode=0");
    // 450.9 is cut to 450, not rounded.
    QTest::newRow("fraction cut") << manifestOf({{"windows", entry(450.9)}}) << false << true << 450 << false << QString();
    // A versionCode given as text fails the whole check, not just the entry; the same holds for a
    // numeric version and for a value too large to convert.
    QTest::newRow("versionCode as text") << manifestOf({{"windows", entry(QStringLiteral("450"))}}) << false << false << 0
                                         << false << QStringLiteral("Update: Pruefung fehlgeschlagen (");
    QTest::newRow("version as number") << manifestOf({{"windows", with(e450, "version", 12)}}) << false << false << 0
                                       << false << QStringLiteral("Pruefung fehlgeschlagen");
    QTest::newRow("huge versionCode") << manifestOf({{"windows", entry(1e300)}}) << false << false << 0 << false
                                      << QStringLiteral("Pruefung fehlgeschlagen");
    // Blanks around the digest are trimmed and its letters lowered, so the offer carries kDigest.
    QTest::newRow("digest upper case with blanks")
        << manifestOf({{"windows", entry(450, QStringLiteral("https://127.0.0.1/s.exe"), QStringLiteral("  ") + kDigest.toUpper() + QStringLiteral(" "))}})
        << false << true << 450 << false << QString();
    // A digest of 63 characters, or none at all, gives no offer. The check still succeeds and
    // writes no log line.
    QTest::newRow("digest too short") << manifestOf({{"windows", entry(450, QStringLiteral("https://127.0.0.1/s.exe"), kDigest.left(63))}})
                                      << false << true << 0 << false << QString();
    QTest::newRow("no digest") << manifestOf({{"windows", entry(450, QStringLiteral("https://127.0.0.1/s.exe"), QJsonValue::Undefined)}})
                               << false << true << 0 << false << QString();
    // A missing or non-object section is logged, but the check counts as successful.
    QTest::newRow("section missing") << manifestOf({{"android", e450}}) << false << true << 0 << false
                                     << QStringLiteral("Update: Abschnitt \"windows\" fehlt in version.json — diese Variante bekommt kein Update.");
    QTest::newRow("section not an object") << manifestOf({{"windows", 450}}) << false << true << 0 << false
                                           << QStringLiteral("Abschnitt \"windows\" fehlt");
    // A top-level value that is not an object fails the check.
    QTest::newRow("list instead of table") << QByteArray("[1,2]") << false << false << 0 << false
                                           << QStringLiteral("Update: version.json ist keine Tabelle — ignoriert.");
    QTest::newRow("bare number") << QByteArray("7") << false << false << 0 << false << QStringLiteral("keine Tabelle");
    QTest::newRow("truncated JSON") << QByteArray("{\"windows\": {\"versionCode\": 45") << false << false << 0 << false
                                    << QStringLiteral("Update: Pruefung fehlgeschlagen (");
    // A mandatory entry is offered at once, whatever its rollout start.
    QTest::newRow("mandatory released at once")
        << manifestOf({{"windows", with(with(with(e450, "mandatory", true), "rolloutStart", 4102444800.0), "rolloutHours", 48)}})
        << false << true << 450 << false << QString();
    // A rollout that has not begun yet gives no offer, but leaves the version waiting.
    QTest::newRow("rollout ahead holds back")
        << manifestOf({{"windows", with(with(e450, "rolloutStart", 4102444800.0), "rolloutHours", 48)}}) << false << true
        << 0 << false << QString();
    QTest::newRow("rollout start out of range")
        << manifestOf({{"windows", with(with(e450, "rolloutStart", 1e300), "rolloutHours", 48)}}) << false << false << 0
        << false << QStringLiteral("Pruefung fehlgeschlagen");
}

void TestUpdater::manifests()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, beta);
    QFETCH(bool, result);
    QFETCH(int, offered);
    QFETCH(bool, betaOffer);
    QFETCH(QString, logLine);
    UpdateRig rig;
    // Without installs, a mandatory row cannot start the retry loop and change what the other rows
    // see.
    rig.launcher.installs = false; // no mandatory loop here
    rig.make();
    rig.setBeta(beta);
    rig.serveManifest(body);
    logTexts();
    // ok starts as the opposite of the expected value, so the comparison passes only if checked()
    // writes it.
    bool ok = !result;
    QVERIFY(rig.checked(true, &ok));
    QCOMPARE(ok, result);
    QCOMPARE(rig.updater->offer() ? rig.updater->offer()->versionCode : 0, offered);
    QCOMPARE(rig.updater->betaOffer(), betaOffer);
    const QStringList lines = logTexts();
    if (logLine.isEmpty())
        QVERIFY2(!anyLineHas(lines, QStringLiteral("Update:")), qPrintable(lines.join('\n')));
    else
        QVERIFY2(anyLineHas(lines, logLine), qPrintable(lines.join('\n')));
    if (const UpdateOffer offer = rig.updater->offer()) {
        // Every accepted offer carries the lowered digest and a URL that starts with lowercase
        // https.
        QCOMPARE(offer->sha256, kDigest); // trimmed and lowered
        QVERIFY(offer->url.startsWith(QLatin1String("https://")));
    }
    if (QByteArray(QTest::currentDataTag()) == "test equal to stable")
        QCOMPARE(rig.updater->offer()->url, QStringLiteral("https://127.0.0.1/stabil.exe"));
    if (QByteArray(QTest::currentDataTag()) == "mandatory released at once")
        QVERIFY(rig.updater->hasMandatoryOffer());
    if (QByteArray(QTest::currentDataTag()) == "rollout ahead holds back")
        QCOMPARE(rig.updater->waitingOffer()->offer->versionCode, 450);
}

void TestUpdater::resellerWithoutSectionAsksNothing()
{
    UpdateRig rig;
    // With an empty section name in the config, the updater sends no request and reports the check
    // as failed.
    rig.make(rig.config(QString(), 17));
    rig.serveManifest(manifestOf({{"windows", entry(450)}}));
    bool ok = true;
    QVERIFY(rig.checked(true, &ok));
    QVERIFY(!ok);
    QCOMPARE(rig.server.requestCount(), 0);
}

void TestUpdater::sectionOfTheBranding()
{
    UpdateRig rig;
    rig.launcher.installs = false;
    rig.make(rig.config(QStringLiteral("acme"), 17));
    rig.setBeta(true);
    // The configured section replaces windows, so 460 is ignored. With beta on, its beta section's
    // 452 wins over 451.
    rig.serveManifest(manifestOf({{"windows", entry(460)}, {"acme", entry(451)}, {"acme_beta", entry(452)}}));
    QVERIFY(rig.checked());
    QCOMPARE(rig.updater->offer()->versionCode, 452);
    QVERIFY(rig.updater->betaOffer());
}

void TestUpdater::signedManifests_data()
{
    QTest::addColumn<bool>("keyInBuild");
    QTest::addColumn<QString>("signature"); // "good", "bad", "garbage", "" (none)
    QTest::addColumn<bool>("accepted");
    QTest::newRow("good signature") << true << "good" << true;
    // The signature covers the body plus one space, so it does not match the bytes served.
    QTest::newRow("signature of other bytes") << true << "bad" << false;
    QTest::newRow("signature not base64") << true << "garbage" << false;
    // An unsigned manifest is accepted even when the build carries a key.
    QTest::newRow("unsigned manifest") << true << "" << true;
    // A build without a key accepts even a wrong signature.
    QTest::newRow("build without key") << false << "bad" << true;
}

void TestUpdater::signedManifests()
{
    QFETCH(bool, keyInBuild);
    QFETCH(QString, signature);
    QFETCH(bool, accepted);
    SigningKey maker;
    UpdateRig rig;
    rig.launcher.installs = false;
    rig.make(rig.config(QString(), 0, keyInBuild ? maker.publicKey() : QByteArray()));
    const QByteArray body = manifestOf({{"windows", entry(450)}});
    HttpServerFixture::HeaderList headers;
    if (signature == QLatin1String("good"))
        headers.append(qMakePair(QByteArray(Updater::kSignatureHeader), maker.sign(body).toBase64()));
    else if (signature == QLatin1String("bad"))
        headers.append(qMakePair(QByteArray(Updater::kSignatureHeader), maker.sign(body + " ").toBase64()));
    else if (signature == QLatin1String("garbage"))
        headers.append(qMakePair(QByteArray(Updater::kSignatureHeader), QByteArray("###")));
    rig.serveManifest(body, 200, headers);
    logTexts();
    bool ok = false;
    QVERIFY(rig.checked(true, &ok));
    QCOMPARE(ok, accepted);
    QCOMPARE(bool(rig.updater->offer()), accepted);
    QCOMPARE(anyLineHas(logTexts(), QStringLiteral("Update: Signatur von version.json passt nicht — ignoriert.")), !accepted);
}

void TestUpdater::requestCarriesTimeAndToken()
{
    UpdateRig rig;
    rig.make();
    rig.serveManifest(manifestOf({{"windows", entry(445)}}));
    QVERIFY(rig.checked());
    const auto request = rig.server.lastRequest();
    QCOMPARE(request.path, QStringLiteral("/version.json"));
    // The t query item equals the test clock's milliseconds at the time of the check.
    QCOMPARE(request.query.queryItemValue(QStringLiteral("t")), QString::number(rig.settings.clock.nowMs()));
    QCOMPARE(request.header("X-App-Token"), QByteArray("token-for-tests"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
}

void TestUpdater::rolloutPositions_data()
{
    QTest::addColumn<int>("v");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("delay");
    // The expected delays equal v / 65535 of the window, cut to whole seconds. For example, 32768
    // of 48 h (172800 s) gives 86401.3, so 86401; 65535 gives the whole 172800; 32768 of 1 h gives
    // 1800.
    QTest::newRow("first") << 0 << qint64(48) << qint64(0);
    QTest::newRow("middle") << 32768 << qint64(48) << qint64(86401);
    QTest::newRow("last takes the whole window") << 65535 << qint64(48) << qint64(172800);
    QTest::newRow("one hour, middle") << 32768 << qint64(1) << qint64(1800);
}

void TestUpdater::rolloutPositions()
{
    QFETCH(int, v);
    QFETCH(qint64, hours);
    QFETCH(qint64, delay);
    const QString device = deviceWithPosition(v, 450);
    QCOMPARE(manifest::rolloutOffset(device, 450, hours), delay);
    // Another version shuffles the order.
    QVERIFY(manifest::rolloutOffset(device, 451, 48) != manifest::rolloutOffset(device, 450, 48)
            || manifest::rolloutOffset(device, 452, 48) != manifest::rolloutOffset(device, 450, 48));
}

void TestUpdater::rolloutHoldsBackThenReleases()
{
    UpdateRig rig;
    rig.launcher.installs = false;
    const QString device = deviceWithPosition(32768, 450);
    // Blanks and the newline around the stored id are trimmed, as deviceIdFromFile checks.
    rig.settings.dir.write(QStringLiteral("device.id"), ("  " + device + "\n").toUtf8());
    rig.make();
    const qint64 openS = rig.settings.clock.nowMs() / 1000 + 3600; // the window opens in an hour
    rig.serveManifest(manifestOf({{"windows", with(with(entry(450), "rolloutStart", double(openS)), "rolloutHours", 48)}}));
    QSignalSpy released(rig.updater.get(), &Updater::released);
    QVERIFY(rig.checked());
    QVERIFY(!rig.updater->offer());
    // The release time is the window's opening plus this device's 86401 s delay, in milliseconds.
    QCOMPARE(rig.updater->waitingOffer()->releaseMs, (openS + 86401) * 1000);

    // A second before the release the version still waits; at it, it is offered and released.
    rig.settings.clock.setWallTimeUs(((openS + 86401) * 1000 - 1000) * 1000);
    QVERIFY(rig.checked());
    QVERIFY(!rig.updater->offer());
    QCOMPARE(released.count(), 0);
    rig.settings.clock.setWallTimeUs((openS + 86401) * 1000 * 1000);
    QVERIFY(rig.checked());
    QCOMPARE(rig.updater->offer()->versionCode, 450);
    QVERIFY(!rig.updater->waitingOffer());
    // released fires once, when the waiting version turns into the offer.
    QCOMPARE(released.count(), 1);
}

void TestUpdater::sixHourGate()
{
    UpdateRig rig;
    rig.launcher.installs = false;
    rig.make();
    rig.serveManifest(manifestOf({{"windows", entry(450)}}));
    // A check with false obeys the gate: after 5 h it reports success without a request, and only
    // after 6 h plus 1 ms does a second request go out.
    QVERIFY(rig.checked(false));
    QCOMPARE(rig.server.requestCount(), 1);
    rig.settings.clock.advance(5LL * 3600 * 1000);
    bool ok = false;
    QVERIFY(rig.checked(false, &ok));
    QVERIFY(ok);
    QCOMPARE(rig.server.requestCount(), 1);
    rig.settings.clock.advance(3600LL * 1000 + 1);
    QVERIFY(rig.checked(false));
    QCOMPARE(rig.server.requestCount(), 2);

    // With a mandatory offer known, every check goes out.
    rig.serveManifest(manifestOf({{"windows", with(entry(450), "mandatory", true)}}));
    QVERIFY(rig.checked(true));
    QVERIFY(rig.updater->hasMandatoryOffer());
    QVERIFY(rig.checked(false));
    // The forced check makes request 3; with a mandatory offer known, even the gated check goes
    // out as request 4.
    QCOMPARE(rig.server.requestCount(), 4);
}

void TestUpdater::failedCheckKeepsOffer()
{
    UpdateRig rig;
    rig.launcher.installs = false;
    rig.make();
    rig.serveManifest(manifestOf({{"windows", entry(450)}}));
    QVERIFY(rig.checked());
    const UpdateOffer before = rig.updater->offer();
    QVERIFY(before);

    // The route now answers with silence, so the next check can end only through the receive
    // time-out on the test clock.
    rig.server.addRoute("GET", QStringLiteral("/version.json"), HttpServerFixture::Response::silence());
    logTexts();
    QFuture<bool> f = rig.updater->check(true);
    // Two requests in all: the first check and this one.
    QVERIFY(rig.server.waitForRequests(2));
    // Each retry moves the test clock on by a second until the silent transfer is given up.
    QTRY_VERIFY_WITH_TIMEOUT((rig.settings.clock.advance(1000), f.isFinished()), 20000);
    QVERIFY(!f.result());
    // Neither a stalled transfer nor a 500 answer takes away the offer found before.
    QCOMPARE(rig.updater->offer(), before);
    QVERIFY(anyLineHas(logTexts(), QStringLiteral("Update: Pruefung fehlgeschlagen (Uebertragung stehen geblieben).")));

    rig.serveManifest("kaputt", 500);
    bool ok = true;
    QVERIFY(rig.checked(true, &ok));
    QVERIFY(!ok);
    QCOMPARE(rig.updater->offer(), before);
    QVERIFY(anyLineHas(logTexts(), QStringLiteral("Update: Pruefung fehlgeschlagen (Server antwortete 500).")));
}

void TestUpdater::deviceIdFromFile()
{
    UpdateRig rig;
    rig.settings.dir.write(QStringLiteral("device.id"), "  abc-123 \n");
    rig.make();
    QCOMPARE(rig.updater->deviceId(), QStringLiteral("abc-123"));

    UpdateRig none;
    none.make();
    const QString made = none.updater->deviceId();
    // Without a file, the id is the test clock's microseconds in hex. It is kept for the run and
    // never written to disk.
    QCOMPARE(made, QString::number(quint64(none.settings.clock.nowUs()), 16));
    none.settings.clock.advance(1000);
    QCOMPARE(none.updater->deviceId(), made); // kept for the run
    QVERIFY(!QFile::exists(none.settings.dir.file(QStringLiteral("device.id"))));
}

void TestUpdater::download_data()
{
    QTest::addColumn<bool>("withLength");
    QTest::newRow("with Content-Length") << true;
    QTest::newRow("chunked, no length") << false;
}

void TestUpdater::download()
{
    QFETCH(bool, withLength);
    UpdateRig rig;
    rig.make();
    const QByteArray installer(300000, 'x');
    HttpServerFixture::Response file(200, installer, "application/octet-stream");
    // 300000 bytes go out in six slices of 50000, 5 ms apart, so progress is reported more than
    // once.
    file.inSlices(50000, std::chrono::milliseconds(5));
    // Chunked encoding sends no Content-Length, so no share can be computed.
    if (!withLength)
        file.withChunkedEncoding();
    rig.server.addRoute("GET", QStringLiteral("/Telvar-Setup.exe"), file);
    rig.serveManifest(rig.offerFor(450, installer));
    QVERIFY(rig.checked());

    QList<QVariant> progress;
    connect(rig.updater.get(), &Updater::progressChanged, rig.updater.get(),
            [&] { progress.append(rig.updater->progress()); });
    const QString result = rig.install(rig.updater->offer());
    QCOMPARE(result, QString());

    // Started from its own private folder, with the four switches, after the digest matched.
    QCOMPARE(rig.launcher.commandLine.size(), 5);
    const QString program = rig.launcher.commandLine.first();
    // The installer is saved under a name that ends in the version, -450.exe.
    QCOMPARE(QFileInfo(program).fileName(), QStringLiteral("Telvar-Setup-450.exe"));
    const QFileInfo folder(QFileInfo(program).absolutePath());
    QVERIFY(folder.fileName().startsWith(QLatin1String("Telvar-Update-")));
    QCOMPARE(folder.absolutePath(), QFileInfo(rig.temp).absoluteFilePath());
    // No group or other permission bits may be set on the download folder.
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                     | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QCOMPARE(rig.launcher.commandLine.mid(1),
             (QStringList{"/SILENT", "/NORESTART", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"}));
    // The program was verified once and existed when it was started.
    QCOMPARE(rig.launcher.verified, QStringList{program});
    QCOMPARE(rig.launcher.existedAtStart, QStringList{program});
    QFile started(program);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll(), installer);

    // Progress: 0 first, shares while bytes arrive when the length is known, then nothing.
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first(), QVariant(0.0));
    QVERIFY(!progress.last().isValid());
    // The entries between the leading 0.0 and the trailing invalid value are the shares reported
    // while bytes arrived.
    const QList<QVariant> shares = progress.mid(1, progress.size() - 2);
    if (withLength) {
        QVERIFY(!shares.isEmpty());
        QCOMPARE(shares.last(), QVariant(1.0));
        for (qsizetype i = 1; i < shares.size(); ++i)
            QVERIFY(shares.at(i).toDouble() > shares.at(i - 1).toDouble());
    } else {
        QVERIFY2(shares.isEmpty(), "without a length the share stays 0");
    }

    // Telvar ends 800 ms after the start, with exit code 0.
    QVERIFY(rig.launcher.exitCodes.isEmpty());
    // The exit with code 0 comes exactly 800 ms after the start: nothing at 799 ms, code 0 at 800.
    rig.settings.clock.advance(799);
    QVERIFY(rig.launcher.exitCodes.isEmpty());
    rig.settings.clock.advance(1);
    QCOMPARE(rig.launcher.exitCodes, QList<int>{0});
}

void TestUpdater::digestMismatchDiscardsFile()
{
    UpdateRig rig;
    rig.make();
    rig.server.addRoute("GET", QStringLiteral("/Telvar-Setup.exe"), HttpServerFixture::Response(200, "fremder Inhalt"));
    rig.serveManifest(rig.offerFor(450, "der echte Inhalt"));
    QVERIFY(rig.checked());
    // The served bytes do not match the digest in the manifest. Nothing is verified or started,
    // the folder is gone and progress is reset.
    QCOMPARE(rig.install(rig.updater->offer()), QString::fromUtf8(Updater::kDigestMismatch));
    QVERIFY(rig.launcher.commandLine.isEmpty());
    QVERIFY(rig.launcher.verified.isEmpty());
    QCOMPARE(rig.downloadFolders(), QStringList());
    QVERIFY(!rig.updater->progress().isValid());
}

void TestUpdater::stalledTransferFails()
{
    UpdateRig rig;
    rig.make();
    const QByteArray installer(200000, 'y');
    HttpServerFixture::Response file(200, installer);
    // The first 1000 bytes arrive; the next slice would come only after an hour.
    file.inSlices(1000, std::chrono::hours(1)); // the first slice, then nothing
    rig.server.addRoute("GET", QStringLiteral("/Telvar-Setup.exe"), file);
    rig.serveManifest(rig.offerFor(450, installer));
    QVERIFY(rig.checked());
    QFuture<QString> f = rig.updater->installOffer(rig.updater->offer());
    QTRY_VERIFY(rig.updater->progressValue().value_or(0) > 0);
    // The receive time-out of a download is 600 s: 8 s of silence is not yet a stall.
    rig.settings.clock.advance(9000);
    QTest::qWait(50);
    QVERIFY(!f.isFinished());
    // Each retry adds 60 s until the receive time-out ends the download. It then fails with no
    // folder left and no program started.
    QTRY_VERIFY_WITH_TIMEOUT((rig.settings.clock.advance(60000), f.isFinished()), 20000);
    QCOMPARE(f.result(), QString::fromUtf8(Updater::kDownloadFailed));
    QVERIFY(!rig.updater->progress().isValid());
    QVERIFY(rig.launcher.commandLine.isEmpty());
    QCOMPARE(rig.downloadFolders(), QStringList());
}

void TestUpdater::foreignSignatureStartsNothing()
{
    UpdateRig rig;
    rig.launcher.signatureValid = false;
    rig.make();
    const QByteArray installer("MZ fremd signiert");
    rig.server.addRoute("GET", QStringLiteral("/Telvar-Setup.exe"), HttpServerFixture::Response(200, installer));
    rig.serveManifest(rig.offerFor(450, installer));
    QVERIFY(rig.checked());
    logTexts();
    QCOMPARE(rig.install(rig.updater->offer()), QString::fromUtf8(Updater::kSignatureRefused));
    // The signature was checked once and refused, so nothing ran and the folder was removed.
    QCOMPARE(rig.launcher.verified.size(), 1);
    QVERIFY(rig.launcher.commandLine.isEmpty());
    QVERIFY(rig.launcher.exitCodes.isEmpty());
    QCOMPARE(rig.downloadFolders(), QStringList());
    QVERIFY(anyLineHas(logTexts(), QStringLiteral("Update 450: Installer abgelehnt (Signiert von \"Fremd\").")));

    // A program that cannot be started fails like a download.
    rig.launcher.signatureValid = true;
    rig.launcher.startWorks = false;
    // When the launcher cannot start the program, the result is the same as a failed download.
    QCOMPARE(rig.install(rig.updater->offer()), QString::fromUtf8(Updater::kDownloadFailed));
}

void TestUpdater::earlierFileOfSameVersionIsRemoved()
{
    UpdateRig rig;
    rig.make();
    QDir temp(rig.temp);
    temp.mkpath(QStringLiteral("Telvar-Update-alt450"));
    temp.mkpath(QStringLiteral("Telvar-Update-alt449"));
    // An older folder holds an installer of the same version, and another holds version 449.
    rig.settings.dir.write(QStringLiteral("tmp/Telvar-Update-alt450/Telvar-Setup-450.exe"), "alt");
    rig.settings.dir.write(QStringLiteral("tmp/Telvar-Update-alt449/Telvar-Setup-449.exe"), "alt");
    const QByteArray installer("neu");
    rig.server.addRoute("GET", QStringLiteral("/Telvar-Setup.exe"), HttpServerFixture::Response(200, installer));
    rig.serveManifest(rig.offerFor(450, installer));
    QVERIFY(rig.checked());
    QCOMPARE(rig.install(rig.updater->offer()), QString());
    // Installing 450 removes the earlier folder of the same version and leaves the 449 folder
    // alone.
    QVERIFY(!temp.exists(QStringLiteral("Telvar-Update-alt450")));
    QVERIFY(temp.exists(QStringLiteral("Telvar-Update-alt449/Telvar-Setup-449.exe")));
}

void TestUpdater::refusedBeforeDownload_data()
{
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("installs");
    QTest::addColumn<QString>("result");
    QTest::newRow("no digest") << QString() << true << QString::fromUtf8(Updater::kNoDigest);
    // An upper-case digest is refused here too, because this offer is built by hand and does not
    // pass through the manifest reading that lowers it.
    QTest::newRow("digest in capitals") << kDigest.toUpper() << true << QString::fromUtf8(Updater::kNoDigest);
    // Without installs the offer is refused as package-managed. In each row no request is sent and
    // no folder is made.
    QTest::newRow("package manager") << kDigest << false << QString::fromUtf8(Updater::kPackageManaged);
}

void TestUpdater::refusedBeforeDownload()
{
    QFETCH(QString, digest);
    QFETCH(bool, installs);
    QFETCH(QString, result);
    UpdateRig rig;
    rig.launcher.installs = installs;
    rig.make();
    auto offer = std::make_shared<UpdateInfo>();
    offer->versionCode = 450;
    offer->url = rig.installerUrl();
    offer->sha256 = digest;
    QCOMPARE(rig.install(offer), result);
    QCOMPARE(rig.server.requestCount(), 0);
    QVERIFY(rig.downloadFolders().isEmpty());
}

void TestUpdater::oneInstallAtATime()
{
    UpdateRig rig;
    rig.make();
    const QByteArray installer(100000, 'z');
    HttpServerFixture::Response file(200, installer);
    file.inSlices(20000, std::chrono::milliseconds(20));
    rig.server.addRoute("GET", QStringLiteral("/Telvar-Setup.exe"), file);
    rig.serveManifest(rig.offerFor(450, installer));
    QVERIFY(rig.checked());
    QFuture<QString> first = rig.updater->installOffer(rig.updater->offer());
    // The second call arrives while the first download runs. Both futures succeed with one
    // download and one folder.
    QFuture<QString> second = rig.updater->installOffer(rig.updater->offer());
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), 20000);
    QCOMPARE(first.result(), QString());
    QCOMPARE(second.result(), QString());
    QCOMPARE(rig.server.requestCount(QStringLiteral("/Telvar-Setup.exe")), 1);
    QCOMPARE(rig.downloadFolders().size(), 1);
}

void TestUpdater::mandatoryLoopRetriesWithGrowingPauses()
{
    UpdateRig rig;
    rig.make();
    // The installer is missing on the server: every attempt fails.
    rig.serveManifest(rig.offerFor(450, "inhalt", QStringLiteral("/fehlt.exe"), true));
    QSignalSpy running(rig.updater.get(), &Updater::mandatoryRunningChanged);
    logTexts();
    QVERIFY(rig.checked());
    QVERIFY(rig.updater->mandatoryRunning()); // the check starts the loop
    QTRY_COMPARE(rig.updater->lastError(), QString::fromUtf8(Updater::kDownloadFailed));
    QCOMPARE(rig.updater->attempt(), 1);
    QVERIFY(anyLineHas(logTexts(), QStringLiteral("Pflicht-Update 450: Anlauf 1 fehlgeschlagen — Download fehlgeschlagen.")));

    // Pauses between attempts, in seconds. The last value repeats, so the pause stops growing at
    // 1800 s.
    const QList<qint64> pauses{60, 120, 300, 600, 1800, 1800};
    for (qsizetype i = 0; i < pauses.size(); ++i) {
        const int downloads = rig.server.requestCount(QStringLiteral("/fehlt.exe"));
        // One millisecond before each pause ends, no new download may start; the last millisecond
        // starts the next attempt.
        rig.settings.clock.advance(pauses.at(i) * 1000 - 1);
        QTest::qWait(20);
        QCOMPARE(rig.server.requestCount(QStringLiteral("/fehlt.exe")), downloads);
        rig.settings.clock.advance(1);
        QTRY_COMPARE(rig.server.requestCount(QStringLiteral("/fehlt.exe")), downloads + 1);
        QCOMPARE(rig.updater->attempt(), int(i) + 2);
        QStringList seen;
        // Lines are collected across retries until the log line for this attempt number appears.
        QTRY_VERIFY2((seen += logTexts(), anyLineHas(seen, QStringLiteral("Pflicht-Update 450: Anlauf %1 fehlgeschlagen — ").arg(i + 2))),
                     qPrintable(seen.join(QLatin1Char('\n'))));
        QCOMPARE(rig.updater->lastError(), QString::fromUtf8(Updater::kDownloadFailed));
    }
    QCOMPARE(running.count(), 1); // turned on once, still on
    // A second start while it runs does nothing.
    rig.updater->installMandatory();
    QCOMPARE(running.count(), 1);
}

void TestUpdater::mandatoryLoopEndsWhenOfferGoes()
{
    UpdateRig rig;
    rig.make();
    rig.serveManifest(rig.offerFor(450, "inhalt", QStringLiteral("/fehlt.exe"), true));
    QVERIFY(rig.checked());
    QTRY_COMPARE(rig.updater->attempt(), 1);
    QTRY_VERIFY(!rig.updater->lastError().isEmpty());
    // A later check finds the version installed: the loop ends after the running pause.
    rig.serveManifest(manifestOf({{"windows", entry(445)}}));
    QVERIFY(rig.checked());
    QVERIFY(!rig.updater->offer());
    // The offer is gone, but the loop still runs until its current 60 s pause ends. It then stops
    // without another download and keeps the last error.
    QVERIFY(rig.updater->mandatoryRunning());
    rig.settings.clock.advance(60000);
    QTRY_VERIFY(!rig.updater->mandatoryRunning());
    QVERIFY(!rig.updater->progress().isValid());
    QCOMPARE(rig.updater->lastError(), QString::fromUtf8(Updater::kDownloadFailed)); // kept
    QCOMPARE(rig.server.requestCount(QStringLiteral("/fehlt.exe")), 1);
}

void TestUpdater::checkTimerInterval()
{
    UpdateRig rig;
    rig.launcher.installs = false;
    rig.make();
    rig.serveManifest(manifestOf({{"windows", entry(445)}}));
    rig.updater->scheduleChecks();
    // scheduleChecks() arms the timer at once with the normal interval.
    QVERIFY(rig.updater->timerArmed());
    QCOMPARE(rig.updater->timerIntervalMs(), Updater::kTimerMs);

    // The tick checks (the six-hour gate lets it through) and arms again; a mandatory offer
    // found then shortens the interval from the next arming on.
    rig.serveManifest(manifestOf({{"windows", with(entry(450), "mandatory", true)}}));
    rig.settings.clock.advance(Updater::kTimerMs);
    QTRY_VERIFY(rig.updater->hasMandatoryOffer());
    // Once a mandatory offer is known, the next arming uses the shorter interval, and one such
    // interval brings exactly one more request.
    QTRY_COMPARE(rig.updater->timerIntervalMs(), Updater::kMandatoryTimerMs);
    QVERIFY(rig.updater->timerArmed());
    const int requests = rig.server.requestCount(QStringLiteral("/version.json"));
    rig.settings.clock.advance(Updater::kMandatoryTimerMs);
    QTRY_COMPARE(rig.server.requestCount(QStringLiteral("/version.json")), requests + 1);
}

void TestUpdater::downloadErrorWording_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wording");
    QTest::newRow("connect") << int(HttpError::ConnectTimeout) << 0 << "" << "Zeitueberschreitung beim Verbinden";
    QTest::newRow("receive") << int(HttpError::ReceiveTimeout) << 200 << "" << "Uebertragung stehen geblieben";
    QTest::newRow("refused") << int(HttpError::Refused) << 0 << "" << "Verbindung unterbrochen";
    // Refused and Network share the same wording; the text of a network error is not used.
    QTest::newRow("dropped") << int(HttpError::Network) << 0 << "x" << "Verbindung unterbrochen";
    QTest::newRow("status") << int(HttpError::Status) << 503 << "" << "Server antwortete 503";
    // For a TLS failure the response's own error text is the wording.
    QTest::newRow("certificate") << int(HttpError::Tls) << 0 << "Zertifikat abgelehnt" << "Zertifikat abgelehnt";
}

void TestUpdater::downloadErrorWording()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, wording);
    HttpResponse r;
    r.error = HttpError(error);
    r.status = status;
    r.errorText = text;
    // downloadErrorText() builds the wording from the response's error kind, status and text; for
    // Status errors it includes the code, as in 503.
    QCOMPARE(Updater::downloadErrorText(r), wording);
}

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
