/*
 * Exercises UpdateFlow, which turns Updater checks and installs into a dialog state ("offer",
 * "progress", "error" or none) and into messages for a screen object. Each test builds a FlowRig:
 * an UpdateRig whose launcher may or may not install, with its Updater made, and an UpdateFlow
 * built over that updater, the settings store and the test clock. stable() produces the manifest
 * the rig serves. Tests then drive checkNow, offerFromShell or runUpdateDialog, answer through
 * answerOffer, dismissOffer or closeError, and check dialog() after each step. Screens are plain
 * QObjects; deleting one partway through checks that nothing is shown for it afterwards.
 */
#include "l10n/l.h"
#include "remote/updates/updateflow.h"
#include "updaterig.h"

namespace {

// Builds a compact manifest with a single windows section: version "1.20.<code>", an https
// installer URL on the loopback host and the digest of "x". The mandatory key is added only when
// asked for.
QByteArray stable(int code, bool mandatory = false)
{
    QJsonObject e{{QStringLiteral("versionCode"), code},
                  {QStringLiteral("version"), QStringLiteral("1.20.%1").arg(code)},
                  {QStringLiteral("url"), QStringLiteral("https://127.0.0.1/s.exe")},
                  {QStringLiteral("sha256"), sha256Hex(QByteArray("x"))}};
    if (mandatory)
        e.insert(QStringLiteral("mandatory"), true);
    return QJsonDocument(QJsonObject{{QStringLiteral("windows"), e}}).toJson(QJsonDocument::Compact);
}

struct FlowRig : UpdateRig
{
    std::unique_ptr<UpdateFlow> flow;
    QObject screen;
    // installs is set before make() so that the updater is built with it; the flow is created
    // after make() because it needs the updater.
    FlowRig(bool installs = true)
    {
        launcher.installs = installs;
        make();
        flow = std::make_unique<UpdateFlow>(*updater, *settings.store, settings.clock);
    }
};

} // namespace

class TestUpdateFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every test relies on the test CA being valid; if this fails, QtTest skips the rest.
    void initTestCase() { QVERIFY(TestCa::primary().isValid()); }
    void tileAnswers_data();
    void tileAnswers();
    void tileIgnoresTapsWhileChecking();
    void tileOnClosedScreenShowsNothing();
    void hookReoffersAfterADay();
    void laterThenInstallFailsShowsError();
    void progressClosesWhenScreenGoes();
    void installStartsInstaller();
    void mandatoryDialogFollowsLoop();
    void packageManagedPlatformOffersNoInstall();
    void betaSwitchIsStored();
};

void TestUpdateFlow::tileAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // empty: the update dialog opens
    // 445 is not newer than the running build, so the tile reports that the newest version is
    // installed.
    QTest::newRow("newest") << stable(445) << 200 << L::current()->updateNewestVersion();
    QTest::newRow("server error") << QByteArray("{}") << 500 << L::current()->updateServerUnreachable();
    // A 200 answer without a windows section yields no offer and the same message as an up-to-date
    // build.
    QTest::newRow("section missing") << QByteArray("{}") << 200 << L::current()->updateNewestVersion();
    QTest::newRow("newer version") << stable(450) << 200 << QString();
}

void TestUpdateFlow::tileAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    FlowRig rig;
    rig.serveManifest(body, status);
    QSignalSpy messages(rig.flow.get(), &UpdateFlow::messageRequested);
    rig.flow->checkNow(&rig.screen);
    // checkNow() only starts the check; the tile shows it as busy until the answer arrives.
    QVERIFY(rig.flow->tileChecking());
    QTRY_VERIFY(!rig.flow->tileChecking());
    if (message.isEmpty()) {
        QCOMPARE(rig.flow->dialog(), QStringLiteral("offer"));
        QCOMPARE(rig.flow->shownVersion(), QStringLiteral("1.20.450"));
        QCOMPARE(messages.count(), 0);
    } else {
        QCOMPARE(rig.flow->dialog(), QString());
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), message);
        // The second signal argument is expected to be 4000 for every message row.
        QCOMPARE(messages.at(0).at(1).toInt(), 4000);
    }
}

void TestUpdateFlow::tileIgnoresTapsWhileChecking()
{
    FlowRig rig;
    rig.serveManifest(stable(445));
    rig.flow->checkNow(&rig.screen);
    // A second tap while the first check runs must not send another request, so exactly one
    // reaches the server.
    rig.flow->checkNow(&rig.screen);
    QTRY_VERIFY(!rig.flow->tileChecking());
    QCOMPARE(rig.server.requestCount(), 1);
}

void TestUpdateFlow::tileOnClosedScreenShowsNothing()
{
    FlowRig rig;
    rig.serveManifest(stable(450));
    QSignalSpy messages(rig.flow.get(), &UpdateFlow::messageRequested);
    auto *screen = new QObject;
    rig.flow->checkNow(screen);
    // The screen goes away before the answer arrives. Even a newer version then opens no dialog
    // and sends no message.
    delete screen;
    QTRY_VERIFY(!rig.flow->tileChecking());
    QCOMPARE(rig.flow->dialog(), QString());
    QCOMPARE(messages.count(), 0);
}

void TestUpdateFlow::hookReoffersAfterADay()
{
    FlowRig rig;
    rig.serveManifest(stable(450));
    QVERIFY(rig.checked());
    // The first offer of a run is always shown.
    rig.flow->offerFromShell(&rig.screen);
    QCOMPARE(rig.flow->dialog(), QStringLiteral("offer"));
    QVERIFY(rig.flow->updateDialogOfHookShowing());
    rig.flow->answerOffer(false); // Later
    QCOMPARE(rig.flow->dialog(), QString());
    QTRY_VERIFY(!rig.flow->updateDialogOfHookShowing());

    // The same version again within 24 hours: not offered.
    rig.settings.clock.advance(UpdateFlow::kReofferMs);
    QVERIFY(rig.checked());
    rig.flow->offerFromShell(&rig.screen);
    QCOMPARE(rig.flow->dialog(), QString());
    // Past 24 hours it comes back.
    rig.settings.clock.advance(1);
    rig.flow->offerFromShell(&rig.screen);
    QCOMPARE(rig.flow->dialog(), QStringLiteral("offer"));
    // Dismissing counts as no answer, but it still closes the hook's dialog.
    rig.flow->dismissOffer(); // Back answers nothing
    QTRY_VERIFY(!rig.flow->updateDialogOfHookShowing());

    // A newer version comes at once.
    rig.serveManifest(stable(451));
    QVERIFY(rig.checked());
    rig.flow->offerFromShell(&rig.screen);
    QCOMPARE(rig.flow->shownVersion(), QStringLiteral("1.20.451"));
    // While the hook's dialog shows, the hook opens no second one.
    rig.serveManifest(stable(452));
    QVERIFY(rig.checked());
    // The hook's dialog for 451 is still open, because nothing answered it, so 452 does not
    // replace it.
    rig.flow->offerFromShell(&rig.screen);
    QCOMPARE(rig.flow->shownVersion(), QStringLiteral("1.20.451"));
}

void TestUpdateFlow::laterThenInstallFailsShowsError()
{
    FlowRig rig;
    rig.serveManifest(stable(450)); // its installer is not on the server
    QVERIFY(rig.checked());
    QFuture<void> done = rig.flow->runUpdateDialog(&rig.screen, rig.updater->offer());
    QCOMPARE(rig.flow->dialog(), QStringLiteral("offer"));
    rig.flow->answerOffer(true);
    QCOMPARE(rig.flow->dialog(), QStringLiteral("progress"));
    QTRY_COMPARE(rig.flow->dialog(), QStringLiteral("error"));
    QCOMPARE(rig.flow->errorText(), QString::fromUtf8(Updater::kDownloadFailed));
    // The dialog future stays open while the error shows and finishes only once the error is
    // closed.
    QVERIFY(!done.isFinished());
    rig.flow->closeError();
    QCOMPARE(rig.flow->dialog(), QString());
    QTRY_VERIFY(done.isFinished());
    QVERIFY(rig.updater->offer()); // the offer stays
}

void TestUpdateFlow::progressClosesWhenScreenGoes()
{
    FlowRig rig;
    rig.serveManifest(stable(450));
    QVERIFY(rig.checked());
    auto *screen = new QObject;
    QFuture<void> done = rig.flow->runUpdateDialog(screen, rig.updater->offer());
    rig.flow->answerOffer(true);
    QCOMPARE(rig.flow->dialog(), QStringLiteral("progress"));
    delete screen;
    // Deleting the screen while the download runs ends the flow without the error that the missing
    // installer would otherwise show.
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(rig.flow->dialog(), QString()); // no error dialog for a screen that went, and no progress left
}

void TestUpdateFlow::installStartsInstaller()
{
    FlowRig rig;
    const QByteArray installer("MZ installer");
    rig.server.addRoute("GET", QStringLiteral("/Telvar-Setup.exe"), HttpServerFixture::Response(200, installer));
    rig.serveManifest(rig.offerFor(450, installer));
    QVERIFY(rig.checked());
    QFuture<void> done = rig.flow->runUpdateDialog(&rig.screen, rig.updater->offer());
    rig.flow->answerOffer(true);
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(rig.flow->dialog(), QString());
    // The launcher recorded a command line of five entries, so the served installer was started.
    QCOMPARE(rig.launcher.commandLine.size(), 5);
}

void TestUpdateFlow::mandatoryDialogFollowsLoop()
{
    FlowRig rig;
    rig.serveManifest(stable(450, true));
    QVERIFY(rig.checked());
    // A mandatory offer on a launcher that installs starts the updater's retry loop during the
    // check itself.
    QVERIFY(rig.updater->mandatoryRunning());
    // The hook, and the update dialog flow, open the mandatory dialog for a mandatory offer.
    rig.flow->offerFromShell(&rig.screen);
    QVERIFY(rig.flow->mandatoryShown());
    QCOMPARE(rig.flow->dialog(), QString());
    QVERIFY(rig.flow->mandatoryDialogOfHookShowing());
    // With the loop running, the update dialog flow shows no offer dialog either. The future stays
    // open, and the loop's first attempt fails because /s.exe is not served.
    QFuture<void> second = rig.flow->runUpdateDialog(&rig.screen, rig.updater->offer());
    QCOMPARE(rig.flow->dialog(), QString());
    QTRY_VERIFY(!rig.updater->lastError().isEmpty());

    // The version turns out installed: the loop ends after its pause and the dialog closes.
    rig.serveManifest(stable(445));
    QVERIFY(rig.checked());
    QVERIFY(rig.flow->mandatoryShown());
    // The offer is gone, but the mandatory dialog stays until the loop's current 60 s pause ends;
    // then it closes and the waiting flows finish.
    rig.settings.clock.advance(60000);
    QTRY_VERIFY(!rig.flow->mandatoryShown());
    QTRY_VERIFY(second.isFinished());
    QTRY_VERIFY(!rig.flow->mandatoryDialogOfHookShowing());

    // Without a running loop there is nothing to show.
    QFuture<void> none = rig.flow->runMandatoryDialog(&rig.screen);
    // With no loop running, the mandatory dialog future is already finished on return.
    QVERIFY(none.isFinished());
    QVERIFY(!rig.flow->mandatoryShown());
}

void TestUpdateFlow::packageManagedPlatformOffersNoInstall()
{
    FlowRig rig(false);
    rig.serveManifest(stable(450, true));
    QVERIFY(rig.checked());
    // Without installs, a mandatory entry starts no loop and falls back to a plain offer.
    QVERIFY(!rig.updater->mandatoryRunning()); // nothing this platform could install
    rig.flow->offerFromShell(&rig.screen);
    QVERIFY(!rig.flow->mandatoryShown());
    QCOMPARE(rig.flow->dialog(), QStringLiteral("offer"));
    rig.flow->answerOffer(true);
    QCOMPARE(rig.flow->dialog(), QString());
    // The short wait gives any download a chance to start before the request count proves that
    // none did.
    QTest::qWait(50);
    QCOMPARE(rig.server.requestCount(QStringLiteral("/s.exe")), 0);
}

void TestUpdateFlow::betaSwitchIsStored()
{
    FlowRig rig;
    QSignalSpy changed(rig.flow.get(), &UpdateFlow::betaUpdatesChanged);
    rig.flow->setBetaUpdates(true);
    QVERIFY(rig.flow->betaUpdates());
    QTRY_VERIFY(changed.count() >= 1);
    // The switch is written to the settings file under betaUpdates.
    QTRY_VERIFY(rig.settings.file().value(QStringLiteral("betaUpdates")).toBool());
    QCOMPARE(rig.server.requestCount(), 0); // the switch starts no check
}

QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "tst_updateflow.moc"
