// The controller's own rules, driven through a scripted engine on a test clock: engine
// configuration, opening, first picture, error filter, jump-back log, tracks, decoder-path
// learning and the status probe.

#include "fakeengine.h"
#include "support/playersupport.h"
#include "support/testclock.h"

#include "core/log.h"
#include "playback/playercontroller.h"
#include "platform/platform.h"
#include "playback/playerregistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drains the shared log buffer and keeps only each entry's text, in logged order, so a later call
// sees just the lines logged since this one.
QStringList takeLogTexts()
{
    QStringList out;
    for (const LogEntry &e : LogBuffer::takeAll())
        out << e.text;
    return out;
}

QVariantMap track(const QString &type, const QString &id, const QString &lang = {}, bool selected = false,
                  const QString &title = {})
{
    // The id becomes an int when it parses to a nonzero number and stays a string otherwise: "1"
    // gives 1, while "auto", "no" and also "0" stay strings. The language and title keys are only
    // added when given, so a track can lack them as an engine list may.
    QVariantMap m{{"type", type}, {"id", id.toInt() ? QVariant(id.toInt()) : QVariant(id)}, {"selected", selected}};
    if (!lang.isEmpty())
        m.insert("lang", lang);
    if (!title.isEmpty())
        m.insert("title", title);
    return m;
}

// A portal whose answer the test gives (none: the address as it is); the library's
// addresses stay as they are.
struct PortalAddresses : StreamAddressResolver
{
    // Unset, the stalker answer is the address unchanged; set, the test holds the promise behind
    // this future and decides when and with what the address resolves.
    std::optional<QFuture<QString>> portal;
    QFuture<QString> resolveStalker(const QString &url) override
    {
        return portal ? *portal : QtFuture::makeReadyFuture(url);
    }
    // Addresses of this scheme are always answered unchanged, so they reach the engine as given.
    QFuture<QString> resolveArd(const QString &url) override { return QtFuture::makeReadyFuture(url); }
};

// One controller on a scripted engine, a test clock, a private registry and settings maps.
struct Rig
{
    // The controller runs its delays on this clock, so advance() fires the due timers
    // synchronously and activeTimerCount() shows what is still pending.
    TestClock clock;
    PlayerRegistry registry;
    FixedPlaybackSettings settings;
    PortalAddresses addresses;
    FakeEngineState state;
    // Non-owning pointer to the engine the controller owns, set by the factory below on each
    // creation; it is null until init() runs.
    FakeEngine *engine = nullptr;
    // Members are built in declaration order, so registry, settings and addresses already exist
    // when env binds to them; moving env above them would bind it to unbuilt objects.
    PlayerEnvironment env{registry, settings, addresses};
    // References into the settings maps the controller reads, so tests can seed learned rates and
    // limits and see what was learned without going through the controller.
    QHash<QString, double> &learned = settings.learned;
    QHash<QString, double> &limits = settings.limits;

    // Fixes the environment so expectations are reproducible; the platform name appears in the
    // HEVC lock log line checked below.
    Rig()
    {
        env.clock = &clock;
        env.videoOutput = QStringLiteral("libmpv");
        env.refuseSoftwareHevc = false;
        env.platformName = QStringLiteral("linux");
        // The factory captures this, so each engine the controller creates is both tied to this
        // rig's state and recorded in engine.
        env.engineFactory = [this] {
            auto e = std::make_unique<FakeEngine>(&state);
            engine = e.get();
            return e;
        };
    }

    // Builds a controller without init(), for the tests of behaviour before init and of a failing
    // init.
    std::unique_ptr<PlayerController> make(PlayerOptions o = {})
    {
        return std::make_unique<PlayerController>(o, env);
    }
    // Builds and initializes, so engine is set when this returns unless init() throws.
    std::unique_ptr<PlayerController> started(PlayerOptions o = {})
    {
        auto c = make(o);
        c->init();
        return c;
    }
    // The engine reports the file as loaded, then pause turning false; the tests use this pair as
    // "playing", which starts the status probe and decides the error filter's playing cases. Needs
    // an engine, so only after started().
    void startPlaying()
    {
        engine->file("file-loaded");
        engine->report("pause", false);
    }
};

} // namespace

// Each private slot is a Qt Test function; a slot ending in _data supplies the rows for the test
// of the same name.
class TestPlayerController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before every test function; draining the log here keeps one test's lines
    // out of the next test's takeLogTexts().
    void init() { LogBuffer::takeAll(); }

    void operationsBeforeInitRaiseStateError_data();
    void operationsBeforeInitRaiseStateError();
    void initConfiguresEngine();
    void bufferSeconds_data();
    void bufferSeconds();
    void initFailureReachesCaller();
    void openSendsUserAgentAndHeaders();
    void openSplitsAddressOptions_data();
    void openSplitsAddressOptions();
    void openChoosesProtocolsBySource_data();
    void openChoosesProtocolsBySource();
    void openStartPosition();
    void openInBackgroundIsRefused();
    void pictureSizeReachesEngine_data();
    void pictureSizeReachesEngine();
    void privateSchemesAreResolved();
    void firstFrameOncePerStream();
    void errorFilter();
    void errorBurstIsBoundedAndCoalesced();
    void jumpBackLog();
    void tracksRebuild();
    void trackSelection();
    void subtitleLogs();
    void streamTitle();
    void hwdecMode_data();
    void hwdecMode();
    void frameLoadLearning();
    void frameLoadLimitExpiryIsTheStoresRule();
    void probeTiming();
    void probeLineAndCache();
    void hevcLock();
    void disposeReleasesEverything();
};

void TestPlayerController::operationsBeforeInitRaiseStateError_data()
{
    // One row per operation; the row's index picks the lambda at the same position in the test's
    // ops array, so both lists must keep the same order and length.
    QTest::addColumn<int>("op");
    const char *names[] = {"play", "pause", "playOrPause", "seek", "stop", "setVolume", "setBufferSeconds",
                           "setDeinterlace", "readProperty", "open", "selectAudioTrack", "selectSubtitle",
                           "readVideoInfo", "videoFormat"};
    for (int i = 0; i < int(std::size(names)); ++i)
        QTest::newRow(names[i]) << i;
}

void TestPlayerController::operationsBeforeInitRaiseStateError()
{
    QFETCH(int, op);
    Rig rig;
    auto c = rig.make();
    // The open call waits on its future inside the try, so an error carried by that future
    // surfaces here as well as one thrown at the call.
    const std::function<void()> ops[] = {
        [&] { c->play(); },
        [&] { c->pause(); },
        [&] { c->playOrPause(); },
        [&] { c->seek(1000000); },
        [&] { c->stop(); },
        [&] { c->setVolume(50); },
        [&] { c->setBufferSeconds(10); },
        [&] { c->setDeinterlace(true); },
        [&] { c->readProperty("pause"); },
        [&] { c->open("http://127.0.0.1/x.ts").waitForFinished(); },
        [&] { c->selectAudioTrack("1"); },
        [&] { c->selectSubtitle(std::nullopt); },
        [&] { c->readVideoInfo(); },
        [&] { c->videoFormat(); },
    };
    // Stays empty when the operation does not throw, so the comparison below also fails for an
    // operation that silently succeeds before init.
    QString message;
    try {
        ops[op]();
    } catch (const PlayerStateError &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, QStringLiteral("PlayerController.init() wurde nicht aufgerufen."));
}

void TestPlayerController::initConfiguresEngine()
{
    Rig rig;
    PlayerOptions o;
    o.isLive = true;
    auto c = rig.started(o);
    QCOMPARE(rig.state.logLevel, QStringLiteral("error"));
    QHash<QString, QString> opts;
    // creationOptions is a list of name and value pairs; the hash keeps the last value per name
    // for the lookups below.
    for (const auto &[k, v] : rig.state.creationOptions)
        opts.insert(k, v);
    QCOMPARE(opts.value("title"), QStringLiteral("Telvar"));
    QCOMPARE(opts.value("vo"), QStringLiteral("null"));
    // 47185920 bytes is 45 MiB, which is 30 s at 1.5 MiB per second, the same rate the
    // bufferSeconds rows follow.
    QCOMPARE(opts.value("demuxer-max-bytes"), QStringLiteral("47185920")); // 30 s
    QCOMPARE(opts.value("demuxer-max-back-bytes"), QStringLiteral("47185920"));
    QCOMPARE(opts.value("ytdl"), QStringLiteral("no"));
    QCOMPARE(opts.value("sub-visibility"), QStringLiteral("no"));
    QCOMPARE(opts.value("pause"), QStringLiteral("yes"));
    // The demuxer options must carry a whitelist limited to the network protocols and no
    // allowed_extensions setting.
    QVERIFY(!opts.value("demuxer-lavf-o").contains("allowed_extensions"));
    QVERIFY(opts.value("demuxer-lavf-o").contains("protocol_whitelist=[http,https,tls,tcp,crypto]"));
    QCOMPARE(opts.value("tls-verify"), QStringLiteral("yes"));
    QCOMPARE(opts.value("tls-ca-file"), platform::systemCaBundleFile());
    // The CA file is whatever the platform layer finds, so this check depends on the test machine
    // having a bundle.
    QVERIFY(!opts.value("tls-ca-file").isEmpty()); // this machine has a bundle

    // The render-context output waits for the video item's render context.
    const QStringList expected = {"hwdec", "vid", "cache", "demuxer-readahead-secs", "cache-secs",
                                  "demuxer-max-bytes", "cache-pause-wait", "demuxer-lavf-analyzeduration",
                                  "demuxer-lavf-probesize"};
    // The names must match exactly and in write order, so adding, dropping or reordering a write
    // made by init() changes this list; vo is not among them because the output name is only
    // written on attach.
    QCOMPARE(rig.state.writtenNames(), expected);
    // Attaching writes the configured output name, replacing the null output the engine was
    // created with.
    c->attachVideoOutput();
    QCOMPARE(rig.state.lastWrite("vo").toString(), QStringLiteral("libmpv"));
    QCOMPARE(rig.state.lastWrite("demuxer-lavf-probesize").toString(), QStringLiteral("600000"));
    // A successful init registers the controller, counted as one open player.
    QCOMPARE(rig.registry.openPlayerCount(), 1);

    // A second rig with default options, which is not live: analyzeduration is written only for
    // live streams.
    Rig vod;
    auto d = vod.started();
    QVERIFY(!vod.state.writtenNames().contains("demuxer-lavf-analyzeduration"));
}

void TestPlayerController::bufferSeconds_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("secs");
    QTest::addColumn<QString>("bytes");
    // Rows follow seconds = asked clamped to 3..120 and bytes = max(16 MiB, seconds × 1.5 MiB): 1
    // gives 3 s and 4.5 MiB raised to 16777216; 500 gives 120 s and 188743680 (180 MiB); 20 gives
    // 31457280 (30 MiB); 10 gives 15 MiB, still raised to 16 MiB.
    QTest::newRow("floor") << 1 << "3" << "16777216";
    QTest::newRow("ceiling") << 500 << "120" << "188743680";
    QTest::newRow("middle") << 20 << "20" << "31457280";
    QTest::newRow("just under the byte floor") << 10 << "10" << "16777216";
}

void TestPlayerController::bufferSeconds()
{
    QFETCH(int, asked);
    QFETCH(QString, secs);
    QFETCH(QString, bytes);
    Rig rig;
    auto c = rig.started();
    // Clears the writes made by init() so indices 0 to 2 are exactly the three writes of this
    // call, in that order.
    rig.state.writes.clear();
    c->setBufferSeconds(asked);
    QCOMPARE(rig.state.writtenNames(), (QStringList{"demuxer-readahead-secs", "cache-secs", "demuxer-max-bytes"}));
    QCOMPARE(rig.state.writes[0].second.toString(), secs);
    QCOMPARE(rig.state.writes[1].second.toString(), secs);
    QCOMPARE(rig.state.writes[2].second.toString(), bytes);
}

void TestPlayerController::initFailureReachesCaller()
{
    Rig rig;
    // Engine creation fails, so init() must throw PlayerEngineError, stay uninitialized and leave
    // no open player counted.
    rig.state.failCreate = true;
    auto c = rig.make();
    QVERIFY_THROWS_EXCEPTION(PlayerEngineError, c->init());
    QVERIFY(!c->isInitialized());
    QCOMPARE(rig.registry.openPlayerCount(), 0);
}

void TestPlayerController::openSendsUserAgentAndHeaders()
{
    Rig rig;
    auto c = rig.started();
    c->open("http://127.0.0.1/live/a.ts").waitForFinished();
    // Without caller headers, the only field sent is the default agent.
    QCOMPARE(rig.state.lastWrite("http-header-fields").toStringList(), QStringList{"User-Agent: Telvar/1.19.369"});

    // The caller's agent replaces the default and keeps the caller's spelling of the header name;
    // a CR LF inside a value becomes one space, so a value cannot start a second header line.
    c->open("http://127.0.0.1/live/a.ts", true, std::nullopt,
            {{"user-agent", "VLC/3.0"}, {"X-Line", "a\r\nInjected: yes"}})
        .waitForFinished();
    QCOMPARE(rig.state.lastWrite("http-header-fields").toStringList(),
             (QStringList{"user-agent: VLC/3.0", "X-Line: a Injected: yes"}));
    // loadfile with replace swaps out the current file.
    QCOMPARE(rig.state.commands.last(), (QStringList{"loadfile", "http://127.0.0.1/live/a.ts", "replace"}));
    // Passing true writes pause=no before loading and false writes pause=yes, so open() decides
    // whether the stream starts paused.
    QCOMPARE(rig.state.lastWrite("pause").toString(), QStringLiteral("no"));

    c->open("http://127.0.0.1/live/a.ts", false).waitForFinished();
    QCOMPARE(rig.state.lastWrite("pause").toString(), QStringLiteral("yes"));
}

void TestPlayerController::openSplitsAddressOptions_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("fields");
    // Options after a bar are name=value pairs joined by &, percent-decoded into header fields,
    // and the target loses the bar part. An agent from the address replaces the caller's, Referrer
    // is written Referer, a query before the bar stays in the target, and a CR LF becomes a space.
    QTest::newRow("user agent and referer")
        << "http://h/hls/index.m3u8|user-agent=Mozilla%2F5.0%20(X11)&referer=http://site/page"
        << "http://h/hls/index.m3u8" << QStringList{"User-Agent: Mozilla/5.0 (X11)", "Referer: http://site/page"};
    QTest::newRow("other header, caller's agent kept")
        << "http://h/1.ts|Origin=http://site&X-Token=a%26b" << "http://h/1.ts"
        << QStringList{"User-Agent: Box/2", "Origin: http://site", "X-Token: a&b"};
    QTest::newRow("query before the options") << "http://h/1.ts?t=1|Referrer=http://r/" << "http://h/1.ts?t=1"
                                              << QStringList{"User-Agent: Box/2", "Referer: http://r/"};
    // A bar whose tail is not in option form, as in a password, or whose option has an empty name
    // leaves the address whole.
    QTest::newRow("bar in a password") << "http://h/live/u/p|w/1.ts" << "http://h/live/u/p|w/1.ts"
                                       << QStringList{"User-Agent: Box/2"};
    QTest::newRow("no option names") << "http://h/1.ts|=x" << "http://h/1.ts|=x" << QStringList{"User-Agent: Box/2"};
    QTest::newRow("header break smuggled") << "http://h/1.ts|X-A=1%0D%0AInjected:%20yes" << "http://h/1.ts"
                                           << QStringList{"User-Agent: Box/2", "X-A: 1 Injected: yes"};
}

void TestPlayerController::openSplitsAddressOptions()
{
    QFETCH(QString, url);
    QFETCH(QString, target);
    QFETCH(QStringList, fields);
    Rig rig;
    auto c = rig.started();
    // The caller always gives the agent Box/2, so each row shows whether the address options
    // replace it or only add fields.
    c->open(url, true, std::nullopt, {{"User-Agent", "Box/2"}}).waitForFinished();
    QCOMPARE(rig.state.commands.last(), (QStringList{"loadfile", target, "replace"}));
    QCOMPARE(rig.state.lastWrite("http-header-fields").toStringList(), fields);
}

void TestPlayerController::openChoosesProtocolsBySource_data()
{
    QTest::addColumn<bool>("localMedia");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("protocols"); // empty: refused
    // The base whitelist is http,https,tls,tcp,crypto; udp and rtsp add udp,rtp, and rtmp and
    // rtmps add rtmp,rtmps, with the scheme matched regardless of case as the RTMPS row shows.
    QTest::newRow("http") << false << "http://h/a.m3u8" << "http,https,tls,tcp,crypto";
    QTest::newRow("https") << false << "https://h/a.ts" << "http,https,tls,tcp,crypto";
    QTest::newRow("udp") << false << "udp://239.0.0.1:1234" << "http,https,tls,tcp,crypto,udp,rtp";
    QTest::newRow("rtsp") << false << "rtsp://h:554/live" << "http,https,tls,tcp,crypto,udp,rtp";
    QTest::newRow("rtmp") << false << "rtmp://h/app/key" << "http,https,tls,tcp,crypto,rtmp,rtmps";
    QTest::newRow("rtmps") << false << "RTMPS://h/app/key" << "http,https,tls,tcp,crypto,rtmp,rtmps";
    // File addresses and plain paths are refused for a stream player, even behind options; only
    // the local player gets the file protocol, and an asset address climbing out of its folder is
    // refused.
    QTest::newRow("file behind options") << false << "file:///etc/passwd|user-agent=x" << "";
    QTest::newRow("file for a stream player") << false << "file:///etc/passwd" << "";
    QTest::newRow("path for a stream player") << false << "/etc/passwd" << "";
    QTest::newRow("other scheme") << false << "edl://x" << "";
    QTest::newRow("file for the local player") << true << "file:///tmp/a.mkv" << "file";
    QTest::newRow("network for the local player") << true << "https://h/a.mp4" << "http,https,tls,tcp,crypto";
    QTest::newRow("asset escaping its folder") << true << "asset:///../../etc/passwd" << "";
}

void TestPlayerController::openChoosesProtocolsBySource()
{
    QFETCH(bool, localMedia);
    QFETCH(QString, url);
    QFETCH(QString, protocols);
    Rig rig;
    PlayerOptions o;
    o.localMedia = localMedia;
    auto c = rig.started(o);
    // The command count before the open lets the refused case prove that no loadfile or other
    // command was sent.
    const int before = int(rig.state.commands.size());
    bool refused = false;
    try {
        c->open(url).waitForFinished();
    } catch (const PlayerEngineError &) {
        refused = true;
    }
    if (protocols.isEmpty()) {
        QVERIFY(refused);
        QCOMPARE(int(rig.state.commands.size()), before);
        return;
    }
    QVERIFY(!refused);
    // The whitelist is the tail of the demuxer options, so the row's list must match its end
    // exactly.
    QVERIFY(rig.state.lastWrite("demuxer-lavf-o").toString().endsWith("protocol_whitelist=[" + protocols + "]"));
}

void TestPlayerController::openStartPosition()
{
    Rig rig;
    QTemporaryDir assets;
    rig.env.assetFolder = assets.path();
    QVERIFY(QDir().mkpath(assets.path() + "/assets"));
    QFile film(assets.path() + "/assets/vorspann.mp4");
    QVERIFY(film.open(QIODevice::WriteOnly));
    film.close();
    PlayerOptions o;
    o.localMedia = true;
    auto c = rig.started(o);
    // A start of 0 is written as none, and the asset address reaches loadfile as the absolute path
    // under the asset folder.
    c->open("asset:///assets/vorspann.mp4", false, 0).waitForFinished();
    QCOMPARE(rig.state.lastWrite("start").toString(), QStringLiteral("none"));
    QCOMPARE(rig.state.commands.last().at(1), assets.path() + "/assets/vorspann.mp4");
    // The start position is in microseconds: 65400000 µs is written as 65.400000 s, with six
    // decimals.
    c->open("asset:///assets/vorspann.mp4", true, 65400000).waitForFinished();
    QCOMPARE(rig.state.lastWrite("start").toString(), QStringLiteral("65.400000"));
}

void TestPlayerController::pictureSizeReachesEngine_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("safePath");
    QTest::addColumn<double>("directRate");
    QTest::addColumn<double>("chosen");
    QTest::addColumn<QString>("filter");
    // The filter keeps both sides even: a width of 1919 at 0.5 gives trunc(479.75)×2 = 958.
    const QString half = QStringLiteral("lavfi-scale=w=[trunc(iw*0.5/2)*2]:h=[trunc(ih*0.5/2)*2]");
    // A filter is written only for live streams on the safe picture path; automatic (0) and full
    // size (1) write an empty filter, and 0.2 from the file is raised to 0.4.
    QTest::newRow("live, safe path, 50 %") << true << true << 0.0 << 0.5 << half;
    QTest::newRow("live, safe path, 75 %") << true << true << 0.0 << 0.75
                                           << QStringLiteral("lavfi-scale=w=[trunc(iw*0.75/2)*2]:h=[trunc(ih*0.75/2)*2]");
    QTest::newRow("live, safe path, automatic") << true << true << 0.0 << 0.0 << QString();
    QTest::newRow("live, safe path, full") << true << true << 0.0 << 1.0 << QString();
    QTest::newRow("live, safe path, 0.2 from the file: smallest size") << true << true << 0.0 << 0.2
                                           << QStringLiteral("lavfi-scale=w=[trunc(iw*0.4/2)*2]:h=[trunc(ih*0.4/2)*2]");
    QTest::newRow("live, fast path") << true << false << 0.0 << 0.5 << QString();
    // With a direct rate of 90e6 already learned, the live safe-path row writes no filter.
    QTest::newRow("live, safe path learned to be slower than direct") << true << true << 90e6 << 0.5 << QString();
    QTest::newRow("film, safe path") << false << true << 0.0 << 0.5 << QString();
}

void TestPlayerController::pictureSizeReachesEngine()
{
    QFETCH(bool, live);
    QFETCH(bool, safePath);
    QFETCH(double, directRate);
    QFETCH(double, chosen);
    QFETCH(QString, filter);
    Rig rig;
    rig.settings.videoScale = 1.0; // another size before the open: the open reads it anew
    rig.learned.insert("direct", directRate);
    PlayerOptions o;
    o.isLive = live;
    o.safePicturePath = safePath;
    auto c = rig.started(o);
    // The size is changed after init() and the open must write it, so open() reads the setting
    // again on each call.
    rig.settings.videoScale = chosen;
    c->open("http://h/1.ts").waitForFinished();
    QCOMPARE(rig.state.lastWrite("vf").toString(), filter);
}

void TestPlayerController::openInBackgroundIsRefused()
{
    Rig rig;
    auto c = rig.started();
    c->open("http://h/first.ts").waitForFinished();
    const auto writes = rig.state.writes.size();
    const auto commands = rig.state.commands.size();
    // The watch counts opens it saw; an unchanged count proves the refused open did not arm it.
    const int openCount = c->firstFrameWatch()->openCount();
    // While the registry says the app is in the background, open() writes nothing, sends no
    // command and arms nothing; only the log line records the refusal.
    rig.registry.setAppInBackground(true);
    c->open("http://h/second.ts").waitForFinished();
    QCOMPARE(takeLogTexts().last(), QStringLiteral("PLAYER OEFFNEN ABGELEHNT — App im Hintergrund"));
    QCOMPARE(rig.state.writes.size(), writes);
    QCOMPARE(rig.state.commands.size(), commands);
    QCOMPARE(c->firstFrameWatch()->openCount(), openCount);
}

void TestPlayerController::privateSchemesAreResolved()
{
    Rig rig;
    QPromise<QString> pending;
    // The portal answer stays pending until the test fills the promise below.
    rig.addresses.portal = pending.future();
    auto c = rig.started();
    pending.start();
    // A stalker address has to wait for its resolver, so the returned future is unfinished until
    // the resolved address has been loaded.
    auto f = c->open("stalker://Y21k");
    QVERIFY(!f.isFinished());
    pending.addResult(QStringLiteral("http://portal/real.ts"));
    pending.finish();
    // QTRY_VERIFY runs the event loop while it polls, which lets the continuation that loads the
    // resolved address run.
    QTRY_VERIFY(f.isFinished());
    QCOMPARE(rig.state.commands.last().at(1), QStringLiteral("http://portal/real.ts"));

    // An unresolved address goes to the engine as it is (and is refused there as no stream).
    QVERIFY_THROWS_EXCEPTION(PlayerEngineError, c->open("ard://page").waitForFinished());
}

void TestPlayerController::firstFrameOncePerStream()
{
    Rig rig;
    auto c = rig.started();
    QSignalSpy first(c->firstFrameWatch(), &FirstFrameWatch::firstFrame);
    // No open yet, so the watch is unarmed and a picture size does not count; clearing the width
    // afterwards keeps it from counting as known at arm time.
    rig.engine->report("width", 1280); // before any open: not armed
    QCOMPARE(first.count(), 0);
    rig.engine->report("width", QVariant());

    c->open("http://h/radio.mp3").waitForFinished();
    // An audio sample rate counts as the first frame of an audio-only stream; the later width does
    // not fire again, since the signal comes once per stream.
    rig.engine->report("audio-params/samplerate", 48000); // audio only
    QCOMPARE(first.count(), 1);
    rig.engine->report("width", 1920);
    QCOMPARE(first.count(), 1);

    // Already known at open: fires at arm.
    rig.state.properties.insert("width", "1920");
    // The width is already known when open() arms the watch, so the signal fires during the open.
    c->open("http://h/tv.ts").waitForFinished();
    QCOMPARE(first.count(), 2);

    // A zap while the old stream is loaded: its picture is not the new one's. Only after the
    // new stream has started does a picture count.
    rig.engine->file("file-loaded");
    rig.engine->report("width", 1920);
    c->open("http://h/zap.ts").waitForFinished();
    rig.engine->report("audio-params/samplerate", 48000); // the old stream's sound
    QCOMPARE(first.count(), 2);
    rig.engine->file("end-file");
    rig.engine->file("start-file");
    rig.engine->report("width", 1280);
    QCOMPARE(first.count(), 3);

    // Width cleared so arming does not fire at once; after stop, a late picture size is ignored.
    rig.state.properties.remove("width");
    c->open("http://h/tv2.ts").waitForFinished();
    c->stop();
    rig.engine->report("width", 1920); // after stop: an old stream's late picture
    QCOMPARE(first.count(), 3);
}

void TestPlayerController::errorFilter()
{
    Rig rig;
    auto c = rig.started();
    QSignalSpy errors(c.get(), &PlayerController::errorOccurred);
    c->open("http://h/a.ts").waitForFinished();

    // Not an error of the listed modules, or not of level error: ignored.
    rig.engine->log("vo", "error", "x");
    // An ffmpeg error that starts with http: is dropped, while the tcp one below goes through.
    rig.engine->log("ffmpeg", "error", "http: something");
    rig.engine->log("stream", "warn", "x");
    rig.clock.advance(5000);
    QCOMPARE(errors.count(), 0);

    // A passing error is held 1200 ms before errorOccurred: 1199 ms is not enough, the next
    // millisecond emits it, and the emitted text no longer contains the password from the address.
    rig.engine->log("ffmpeg", "error", "tcp: Connection to tcp://h:80?user=u&password=geheim failed");
    rig.clock.advance(1199);
    QCOMPARE(errors.count(), 0);
    rig.clock.advance(1);
    QCOMPARE(errors.count(), 1);
    QVERIFY(!errors[0][0].toString().contains("geheim"));

    // An error followed by a new open is the old stream's.
    rig.engine->log("stream", "error", "Failed to open a");
    // A new open within the 1200 ms drops the held error as belonging to the old stream.
    c->open("http://h/b.ts").waitForFinished();
    rig.clock.advance(1200);
    QCOMPARE(errors.count(), 1);

    // While playing with a picture: harmless.
    rig.startPlaying();
    // Playing with a known width: a decoder error is dropped.
    rig.engine->report("width", 1920);
    rig.engine->log("vd", "error", "Error while decoding frame");
    rig.clock.advance(1200);
    QCOMPARE(errors.count(), 1);

    // Playing without picture but with an audio track: harmless too.
    c->open("http://h/c.ts").waitForFinished();
    rig.startPlaying();
    // The track list now holds an audio track, which makes the playing stream count as one with
    // sound.
    rig.state.nodes.insert("track-list", QVariantList{track("audio", "1")});
    rig.engine->log("ad", "error", "broken packet");
    rig.clock.advance(1200);
    QCOMPARE(errors.count(), 1);

    // Not playing and nothing shown: it goes out.
    rig.state.nodes.remove("track-list");
    // Paused with no tracks and no picture, so the next error is emitted after the delay,
    // unchanged.
    rig.engine->report("pause", true);
    rig.engine->log("cplayer", "error", "No video or audio streams selected.");
    rig.clock.advance(1200);
    QCOMPARE(errors.count(), 2);
    QCOMPARE(errors[1][0].toString(), QStringLiteral("No video or audio streams selected."));

    // Opened paused: a decoder error before the first picture that the picture then
    // followed was overcome (hardware decoders tried, software took over) ...
    c->open("http://h/d.ts", false).waitForFinished();
    // Opened paused: a decoder error before the first picture is dropped once the picture arrives
    // within the delay.
    rig.engine->file("file-loaded");
    rig.engine->log("vd", "error", "Could not open codec.");
    rig.engine->report("width", 1280);
    rig.clock.advance(1200);
    QCOMPARE(errors.count(), 2);
    // ... but one that comes after the picture of a paused stream still goes out,
    rig.engine->log("stream", "error", "Connection lost");
    rig.clock.advance(1200);
    QCOMPARE(errors.count(), 3);
    // and so does one before a picture that never comes.
    c->open("http://h/e.ts", false).waitForFinished();
    // The width is cleared, so no picture follows the decoder error of this paused open and it is
    // emitted after the delay.
    rig.engine->report("width", QVariant());
    rig.engine->log("vd", "error", "Could not open codec.");
    rig.clock.advance(1200);
    QCOMPARE(errors.count(), 4);
    QCOMPARE(errors[3][0].toString(), QStringLiteral("Could not open codec."));
}

void TestPlayerController::errorBurstIsBoundedAndCoalesced()
{
    Rig rig;
    auto c = rig.started();
    QSignalSpy errors(c.get(), &PlayerController::errorOccurred);
    c->open("http://h/a.ts").waitForFinished();
    // Seventy errors arrive at once and sixty simulated seconds pass; the checks below bound the
    // emitted count at five and need both the first error and the newest one among them.
    for (int i = 0; i < 50; ++i)
        rig.engine->log("stream", "error", "Failed to open");
    for (int i = 0; i < 20; ++i)
        rig.engine->log("file", "error", QStringLiteral("error %1").arg(i));
    rig.clock.advance(60000);
    // The first error, then at most the four newest waiting ones: a burst is decided in
    // seconds, not minutes, and the latest error is among them.
    QVERIFY(errors.count() <= 5);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Failed to open"));
    QCOMPARE(errors.last().first().toString(), QStringLiteral("error 19"));
}

void TestPlayerController::jumpBackLog()
{
    Rig rig;
    auto c = rig.started();
    c->open("http://h/a.ts").waitForFinished();
    QSignalSpy positions(c.get(), &PlayerController::positionChanged);
    // A fall from 65.4 to 3.0 is a jump back of 62.4 s, logged with both positions as whole
    // seconds.
    rig.engine->report("time-pos", 65.4);
    rig.engine->report("time-pos", 3.0);
    QCOMPARE(takeLogTexts(), QStringList{"SPRUNG zurueck um 62.4s (von 65s auf 3s) — niemand hat gesprungen"});
    rig.engine->report("time-pos", 10.0);
    // A fall of exactly 2 s is not logged, so only falls larger than 2 s count.
    rig.engine->report("time-pos", 8.0); // exactly 2 s
    rig.engine->report("time-pos", 8.0); // unchanged: no event
    QCOMPARE(takeLogTexts(), QStringList());
    // Four position signals for 65.4, 3, 10 and 8; the repeated 8 emits none.
    QCOMPARE(positions.count(), 4);
    rig.engine->report("time-pos", 20.0);
    // The new open forgets 20, so the fall to 0 at the new stream's start is not logged.
    c->open("http://h/b.ts").waitForFinished(); // a new stream forgets the position
    rig.engine->report("time-pos", 0.0);
    QCOMPARE(takeLogTexts(), QStringList());
}

void TestPlayerController::tracksRebuild()
{
    Rig rig;
    auto c = rig.started();
    QSignalSpy infos(c.get(), &PlayerController::trackInfoChanged);
    c->open("http://h/a.mkv").waitForFinished();
    QVariantMap eac3 = track("audio", "1", "ger", true, "Deutsch");
    eac3.insert("codec", "eac3");
    eac3.insert("demux-channels", "5.1(side)");
    const QVariantList two{track("video", "1", {}, true), eac3, track("audio", "2", "eng"),
                           track("sub", "1", "ger"), track("sub", "2", {}, false, "Forced")};
    rig.engine->report("track-list", two);
    QCOMPARE(infos.count(), 1);
    TrackInfo info = c->trackInfo().value();
    QCOMPARE(info.audioTracks.size(), 2);
    QCOMPARE(info.subtitleTracks.size(), 2);
    QCOMPARE(info.selectedAudio, std::optional<QString>("1"));
    QCOMPARE(info.selectedSubtitle, std::optional<QString>());
    // The label joins title, codec name and channel layout, and shows 5.1(side) as 5.1; the second
    // argument is a fallback that is not used here because the track has a title.
    QCOMPARE(trackLabel(info.audioTracks[0], "Original"), QStringLiteral("Deutsch · E-AC-3 (Dolby Digital Plus) 5.1"));

    // An identical list has the same signature, so nothing is published again.
    rig.engine->report("track-list", two); // same signature
    QCOMPARE(infos.count(), 1);
    // Lists shrinking between files never replace the published one.
    rig.engine->report("track-list", QVariantList{track("audio", "auto"), track("audio", "no")});
    rig.engine->report("track-list", QVariantList{});
    rig.engine->report("track-list", QVariantList{eac3});
    QCOMPARE(infos.count(), 1);
    QCOMPARE(c->trackInfo()->audioTracks.size(), 2);

    QVariantList switched = two;
    QVariantMap s = switched[3].toMap();
    s["selected"] = true;
    switched[3] = s;
    // Only the selected flag of subtitle 1 changed, yet the signature differs, so new info is
    // published with that subtitle selected.
    rig.engine->report("track-list", switched);
    QCOMPARE(infos.count(), 2);
    QCOMPARE(c->trackInfo()->selectedSubtitle, std::optional<QString>("1"));

    // A new stream publishes whatever comes first, even a shorter list.
    c->open("http://h/b.ts").waitForFinished();
    // A new open clears the published info until the new stream's first list.
    QVERIFY(!c->trackInfo());
    rig.engine->report("track-list", QVariantList{track("audio", "1", {}, true)});
    QCOMPARE(infos.count(), 3);
    QCOMPARE(c->trackInfo()->audioTracks.size(), 1);
}

void TestPlayerController::trackSelection()
{
    Rig rig;
    auto c = rig.started();
    c->open("http://h/a.mkv").waitForFinished();
    rig.engine->report("track-list", QVariantList{track("audio", "1", {}, true), track("audio", "2"), track("sub", "3")});
    // Clears earlier writes so the comparison below sees only the selection writes.
    rig.state.writes.clear();
    c->selectAudioTrack("2");
    c->selectAudioTrack("9"); // unknown: nothing
    c->selectSubtitle(QStringLiteral("3"));
    // In this list 2 is an audio id, so as a subtitle it writes nothing; no subtitle is written as
    // sid=no, and both ids go out as strings.
    c->selectSubtitle(QStringLiteral("2")); // an audio id is no subtitle
    c->selectSubtitle(std::nullopt);
    QCOMPARE(rig.state.writes,
             (QList<QPair<QString, QVariant>>{{"aid", QString("2")}, {"sid", QString("3")}, {"sid", QString("no")}}));
}

void TestPlayerController::subtitleLogs()
{
    Rig rig;
    auto c = rig.started();
    c->open("http://h/a.mkv").waitForFinished();
    // The subtitle log reads single track-list properties like these; the reported list only
    // triggers it.
    auto &p = rig.state.properties;
    p.insert("track-list/count", "3");
    p.insert("track-list/0/type", "audio");
    p.insert("track-list/1/type", "sub");
    p.insert("track-list/1/id", "1");
    p.insert("track-list/1/lang", "ger");
    p.insert("track-list/1/title", "Voll");
    p.insert("track-list/1/codec", "subrip");
    p.insert("track-list/1/default", "yes");
    p.insert("track-list/1/selected", "yes");
    p.insert("track-list/2/type", "sub");
    p.insert("track-list/2/id", "2");
    p.insert("track-list/2/forced", "yes");
    p.insert("track-list/2/hearing-impaired", "yes");
    p.insert("current-tracks/audio/lang", "ger");
    p.insert("sid", "1");
    rig.engine->report("track-list", QVariantList{track("audio", "1", {}, true), track("sub", "1", {}, true), track("sub", "2")});
    // Missing language and codec show as ?, a missing title as empty quotes, flags as default,
    // forced and SDH, and the selected track gets the active marker.
    QCOMPARE(takeLogTexts(),
             QStringList{"UNTERTITEL 2 Spuren, Ton=ger: #1 ger „Voll\" subrip [default,AKTIV] · #2 ? „\" ? [forced,SDH]"});

    rig.engine->report("time-pos", 12.7);
    // Logged text is trimmed, empty lines are dropped and the rest joined with " / "; 100
    // characters are cut to 80 plus an ellipsis; whitespace alone is not logged but still becomes
    // subtitleText. The time 12.7 appears as 12s.
    rig.engine->report("sub-text", QString("  \nErste Zeile\n\nzweite  "));
    rig.engine->report("sub-text", QString(100, QChar('x')));
    rig.engine->report("sub-text", QString("   "));
    QCOMPARE(takeLogTexts(),
             (QStringList{"UNTERTITEL-TEXT bei 12s (Spur 1): „Erste Zeile / zweite\"",
                          "UNTERTITEL-TEXT bei 12s (Spur 1): „" + QString(80, QChar('x')) + "…\""}));
    QCOMPARE(c->subtitleText(), QStringLiteral("   "));
    // Two texts were logged already and the cap is twelve per stream, so only Text 0 to Text 9 of
    // these twenty are logged.
    for (int i = 0; i < 20; ++i)
        rig.engine->report("sub-text", QStringLiteral("Text %1").arg(i));
    const QStringList texts = takeLogTexts();
    QCOMPARE(texts.size(), 10); // twelve per stream
    QVERIFY(texts.last().contains("Text 9"));
}

void TestPlayerController::streamTitle()
{
    Rig rig;
    PlayerOptions o;
    o.observeStreamTitle = true;
    auto c = rig.started(o);
    // With observeStreamTitle set, init() observes metadata.
    QVERIFY(rig.state.observed.contains("metadata"));
    QSignalSpy titles(c.get(), &PlayerController::streamTitleChanged);
    rig.state.properties.insert("metadata/by-key/icy-title", "Artist - Song");
    // Each metadata report reads the title key again: the same title twice emits once, and a
    // missing key emits a null string.
    rig.engine->report("metadata", QVariantMap{});
    rig.engine->report("metadata", QVariantMap{});
    rig.state.properties.remove("metadata/by-key/icy-title");
    rig.engine->report("metadata", QVariantMap{});
    QCOMPARE(titles.count(), 2);
    QCOMPARE(titles[0][0].toString(), QStringLiteral("Artist - Song"));
    QVERIFY(titles[1][0].toString().isNull());
}

void TestPlayerController::hwdecMode_data()
{
    QTest::addColumn<bool>("safe");
    QTest::addColumn<double>("direct");
    QTest::addColumn<double>("copy");
    QTest::addColumn<QString>("path");
    // The fast path is always direct; on the safe path, direct needs a learned direct rate above
    // 50 M with copy at most half of it: 60 M and 30 M give direct, 30000001 is over half and
    // gives copy, direct of exactly 50 M gives copy, and nothing learned gives copy.
    QTest::newRow("fast path always direct") << false << 0.0 << 99e6 << "direct";
    QTest::newRow("proven direct") << true << 60e6 << 30e6 << "direct";
    QTest::newRow("copy just over half") << true << 60e6 << 30000001.0 << "copy";
    QTest::newRow("exactly 50 M stays copy") << true << 50e6 << 0.0 << "copy";
    QTest::newRow("nothing learned") << true << 0.0 << 0.0 << "copy";
}

void TestPlayerController::hwdecMode()
{
    QFETCH(bool, safe);
    QFETCH(double, direct);
    QFETCH(double, copy);
    QFETCH(QString, path);
    Rig rig;
    rig.learned = {{"direct", direct}, {"copy", copy}};
    PlayerOptions o;
    o.safePicturePath = safe;
    auto c = rig.started(o);
    QCOMPARE(c->decoderPathName(), path);
    // The path maps to the hardware decoding mode: copy to mediacodec-copy, direct to mediacodec.
    QCOMPARE(c->hwdecMode(), path == "copy" ? QStringLiteral("mediacodec-copy") : QStringLiteral("mediacodec"));
    // Learned rates changed after init() do not move the path, which was settled once.
    rig.learned = {{"direct", 900e6}};
    QCOMPARE(c->decoderPathName(), path); // settled once
}

void TestPlayerController::frameLoadLearning()
{
    Rig rig;
    PlayerOptions o;
    o.safePicturePath = true;
    auto c = rig.started(o);
    // The safe path with nothing learned starts on copy, as in the hwdecMode rows.
    QCOMPARE(c->decoderPathName(), QStringLiteral("copy"));

    // The arguments are fps, width, height and the running count of dropped frames; the first call
    // only records the count and the time.
    c->learnFrameLoad(25, 1920, 1080, 100); // baseline only
    QVERIFY(!c->lastPixelRateSample());
    QVERIFY(takeLogTexts().isEmpty());
    // 4.9 s after the baseline is under the 5 s a sample needs, so this call only replaces the
    // baseline.
    rig.clock.advance(4900);
    c->learnFrameLoad(25, 1920, 1080, 100); // too soon, new baseline
    QVERIFY(!c->lastPixelRateSample());

    rig.clock.advance(10000);
    // Two drops in 10 s is 0.2/s, 0.8 % of 25 fps and so under 1 %: 1920×1080×25 = 51840000
    // pixels/s becomes the copy minimum, logged as 52 M.
    c->learnFrameLoad(25, 1920, 1080, 102); // 0.2 dropped/s: under 1 %
    QCOMPARE(rig.learned.value("copy"), 51840000.0);
    QCOMPARE(takeLogTexts(), QStringList{"BILDLAST[copy] Mindestwert: 52 MPixel/s (vorher 0) — 1920x1080@25, Stufe 1.0, verworfen 0.2/s"});
    QCOMPARE(c->lastPixelRateSample()->droppedPerSecond, 0.2);

    rig.clock.advance(10000);
    // Fifty drops in 10 s is 5/s, and the limit is width × height × (fps − dropped/s) =
    // 1920×1080×20 = 41472000.
    c->learnFrameLoad(25, 1920, 1080, 152); // 5 dropped/s: clear drops
    QCOMPARE(rig.limits.value("copy"), 41472000.0);
    QCOMPARE(takeLogTexts(), QStringList{"BILDLAST gelernt [copy] Obergrenze: 41 MPixel/s (vorher 0) — 1920x1080@25, Stufe 1.0, verworfen 5.0/s"});
    QVERIFY(!c->pictureBottleneck()); // no cache figure: the line, not the picture

    rig.clock.advance(10000);
    // 1280×720×25 = 23040000 is below both the limit and the 51.84 M minimum, so neither changes.
    c->learnFrameLoad(25, 1280, 720, 153); // clean, but below the limit: it stays
    QCOMPARE(rig.limits.value("copy"), 41472000.0);
    QVERIFY(takeLogTexts().isEmpty()); // 23 M is no new minimum either

    // A clean sample of 23.04 M above a limit of 10 M shows the limit was too low, so it is
    // removed.
    rig.limits["copy"] = 10e6;
    rig.clock.advance(10000);
    c->learnFrameLoad(25, 1280, 720, 153);
    QVERIFY(!rig.limits.contains("copy"));
    QVERIFY(takeLogTexts().last().startsWith("BILDLAST[copy] Obergrenze aufgehoben (10 MPixel/s waren zu wenig) — 1280x720@25"));

    rig.clock.advance(10000);
    // A count of 3 below the earlier 153 means the counter restarted, so this call only sets a new
    // baseline.
    c->learnFrameLoad(25, 1280, 720, 3); // counter restarted: baseline only
    QVERIFY(takeLogTexts().isEmpty());
    c->learnFrameLoad(std::nullopt, 1280, 720, 50); // missing figures change nothing
    c->learnFrameLoad(25, 0, 720, 50);
    rig.clock.advance(6000);
    // Sixty drops in 6 s is 10/s, so the limit becomes 1280×720×(25−10) = 13824000.
    c->learnFrameLoad(25, 1280, 720, 3 + 6 * 10); // 10 dropped/s over 6 s, from the restart baseline
    QCOMPARE(rig.limits.value("copy"), 1280.0 * 720 * 15);
}

void TestPlayerController::frameLoadLimitExpiryIsTheStoresRule()
{
    // A limit at or below the candidate stays; the 24 h expiry is answered by the store
    // (pixelLimitFor answers 0 for an expired limit).
    Rig rig;
    auto c = rig.started();
    rig.limits["direct"] = 40e6;
    c->learnFrameLoad(25, 1920, 1080, 0);
    rig.clock.advance(5000);
    // 25 drops over exactly 5 s makes a sample, and the stored 40 M below the candidate stays.
    c->learnFrameLoad(25, 1920, 1080, 25); // 5 dropped/s -> candidate 41.47 M
    QVERIFY(c->lastPixelRateSample());
    QCOMPARE(rig.limits.value("direct"), 40e6);
}

void TestPlayerController::probeTiming()
{
    Rig rig;
    auto c = rig.started();
    c->open("http://h/a.ts").waitForFinished();
    rig.state.properties.insert("width", "1280");
    // Counts the status lines the probe logged since the last drain.
    auto probeLines = [] {
        int n = 0;
        for (const QString &t : takeLogTexts())
            n += t.startsWith("PLAYER stufe=");
        return n;
    };
    rig.startPlaying();
    // The first probe comes 5 s after playing starts.
    rig.clock.advance(4999);
    QCOMPARE(probeLines(), 0);
    rig.clock.advance(1);
    QCOMPARE(probeLines(), 1); // 5 s
    // Then every 60 s: 65, 125 and 185 s fall within these 180 s.
    rig.clock.advance(180000);
    QCOMPARE(probeLines(), 3); // 65, 125, 185 s
    // After 185 s the gap grows to 300 s: nothing through 484.999 s, the next line at 485 s.
    rig.clock.advance(299999);
    QCOMPARE(probeLines(), 0);
    rig.clock.advance(1);
    QCOMPARE(probeLines(), 1); // 485 s

    // Pausing leaves no clock timer running; resuming starts over with the probe 5 s later.
    rig.engine->report("pause", true);
    QCOMPARE(rig.clock.activeTimerCount(), 0);
    rig.engine->report("pause", false);
    rig.clock.advance(5000);
    QCOMPARE(probeLines(), 1);
}

void TestPlayerController::probeLineAndCache()
{
    Rig rig;
    auto c = rig.started();
    c->open("http://h/a.ts").waitForFinished();
    auto &p = rig.state.properties;
    p.insert("hwdec-current", "no");
    p.insert("hwdec", "auto");
    p.insert("video-codec", "h264");
    p.insert("container-fps", "25");
    p.insert("estimated-vf-fps", "24.9");
    p.insert("frame-drop-count", "0");
    p.insert("demuxer-cache-duration", "4.5");
    rig.startPlaying();
    // The size is not known yet, so this line shows ? for it.
    rig.clock.advance(5000);
    // The size is still unknown: unknown values are written "?".
    QCOMPARE(takeLogTexts().last(),
             QStringLiteral("PLAYER stufe=1.0 (Automatik) hwdec=no/auto codec=h264 ?x? format=? fps soll=25 ist=24.9 verworfen vo=0 vorrat=4.5s"));
    p.insert("width", "1920");
    p.insert("height", "1080");
    p.insert("video-params/pixelformat", "yuv420p");
    p.insert("video-params/gamma", "bt.1886");
    // The width was unknown at the first probe, so this probe reads the values again and logs the
    // size and format.
    rig.clock.advance(60000); // re-read because the width was unknown
    QCOMPARE(takeLogTexts().last(),
             QStringLiteral("PLAYER stufe=1.0 (Automatik) hwdec=no/auto codec=h264 1920x1080 format=yuv420p/bt.1886 fps soll=25 ist=24.9 verworfen vo=0 vorrat=4.5s"));
    p.insert("video-codec", "hevc");
    rig.clock.advance(60000); // cached now: the codec change of the same stream is not seen
    const QStringList lines = takeLogTexts().filter("PLAYER stufe=");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains("codec=h264"));
    // The cache seconds come from demuxer-cache-duration as read by the probe.
    QCOMPARE(c->cacheSeconds(), std::optional<double>(4.5));
    // The probe also feeds the frame-load learning, so its samples reach lastPixelRateSample.
    QVERIFY(c->lastPixelRateSample()); // 60 s after the baseline sample
}

void TestPlayerController::hevcLock()
{
    Rig rig;
    // With the refusal on, software HEVC decoding is stopped after enough playing time.
    rig.env.refuseSoftwareHevc = true;
    auto c = rig.started();
    QSignalSpy errors(c.get(), &PlayerController::errorOccurred);
    auto &p = rig.state.properties;
    p.insert("hwdec-current", "no");
    p.insert("video-codec", "hevc");
    p.insert("width", "3840");

    // Not playing nor buffering (just paused): no lock, the status line instead.
    c->open("http://h/a.ts").waitForFinished();
    rig.startPlaying();
    rig.engine->report("pause", true);
    rig.engine->report("pause", false);
    // 4 s of playing, then a pause: the paused 10 s do not count toward the time the lock needs.
    rig.clock.advance(4000);
    rig.engine->report("pause", true);
    rig.clock.advance(10000);
    QCOMPARE(errors.count(), 0);

    rig.engine->report("pause", false);
    // After 5 s of playing with hwdec-current no and codec hevc, the controller emits the code,
    // logs the lock with the unknown height as ?, and sends stop.
    rig.clock.advance(5000);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors[0][0].toString(), QStringLiteral("HEVC_OHNE_GPU"));
    const QStringList logs = takeLogTexts();
    QVERIFY(logs.contains("HEVC-SOFTWARE gesperrt (linux): hwdec=no codec=hevc 3840x?"));
    QCOMPARE(rig.state.commands.last(), QStringList{"stop"});
    // The lock comes once per stream, so 60 more seconds bring no second error.
    rig.clock.advance(60000); // once per stream
    QCOMPARE(errors.count(), 1);

    // H.264 in software is never locked.
    p.insert("video-codec", "h264");
    // The same software state with H.264 gets no lock on a new stream.
    c->open("http://h/b.ts").waitForFinished();
    rig.engine->report("pause", true);
    rig.engine->report("pause", false);
    rig.clock.advance(5000);
    QCOMPARE(errors.count(), 1);
}

void TestPlayerController::disposeReleasesEverything()
{
    Rig rig;
    QStringList idle;
    // allIdle carries a reason, collected here to check the one given by dispose().
    QObject::connect(&rig.registry, &PlayerRegistry::allIdle, [&](const QString &r) { idle << r; });
    auto c = rig.started();
    QSignalSpy errors(c.get(), &PlayerController::errorOccurred);
    c->open("http://h/a.ts").waitForFinished();
    rig.startPlaying();
    // An error held by the delay when dispose() runs must never be emitted.
    rig.engine->log("stream", "error", "late");
    // Dispose destroys the engine, unregisters the controller, fires allIdle and leaves no clock
    // timer running.
    c->dispose();
    QVERIFY(rig.state.destroyed);
    QCOMPARE(rig.registry.openPlayerCount(), 0);
    QCOMPARE(idle, QStringList{"geschlossen"});
    QCOMPARE(rig.clock.activeTimerCount(), 0);
    rig.clock.advance(2000);
    QCOMPARE(errors.count(), 0);
    // After dispose(), operations throw the state error again.
    QVERIFY_THROWS_EXCEPTION(PlayerStateError, c->play());
    c->dispose(); // a second call does nothing
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(TestPlayerController)
#include "tst_playercontroller.moc"
