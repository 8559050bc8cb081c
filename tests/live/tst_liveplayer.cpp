// The live player's channel start, recovery and automation on a scripted engine and the test
// clock: which variant starts, the no-picture retries and fall-back, answers that a newer
// start overtook, the zap delay, wheel pacing and the automation's timelines; and one channel
// start on the real engine against streams of the loopback server.

#include "../playback/fakeengine.h"
#include "../playback/testmedia.h"
#include "support/playersupport.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

#include "core/futures.h"
#include "core/log.h"
#include "l10n/l.h"
#include "live/liveplayer.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "sources/providers/qualityvariants.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

Channel channel(int id, const QString &name, const QString &category = QStringLiteral("1"))
{
    Channel c;
    c.id = id;
    c.name = name;
    // urlOf rebuilds this address pattern, so opened addresses can be compared by id.
    c.url = QStringLiteral("http://tv.example/live/%1.ts").arg(id);
    c.categoryId = category;
    QualityVariants::applyTo(c);
    return c;
}

// Remembers what the page asked the variant stores.
struct MemoryStores : LiveVariantStores
{
    // Both hashes map a group key to a stream id. A missing key reads as 0, which the tests use
    // for "none".
    QHash<QString, int> good;
    QHash<QString, int> manual;
    QSet<int> off;
    int goodVariantOf(const QString &k) override { return good.value(k); }
    void rememberGoodVariant(const QString &k, int id) override { good[k] = id; }
    void forgetGoodVariant(const QString &k) override { good.remove(k); }
    int manualChoiceOf(const QString &k) override { return manual.value(k); }
    void setManualChoice(const QString &k, int id) override { manual[k] = id; }
    // off holds the ids the automation may not use; the tick test reads it directly.
    bool isSwitchedOff(const QString &, int id) override { return off.contains(id); }
    QFuture<void> setIncluded(const QString &, int id, bool included) override
    {
        if (included)
            off.remove(id);
        else
            off.insert(id);
        // The change applies at once, so the returned future is already finished.
        return readyFuture();
    }
    int rankOf(const Channel &c) override { return QualityVariants::qualityRank(c); }
    bool hasMeasurement(int id) override { return measured.contains(id); }
    void recordMeasurement(int, const VideoInfo &, std::optional<bool>, qint64) override {}
    QString measurementLabel(int id) override { return measured.value(id, QStringLiteral("-")); }
    // Only ids put here count as measured; all others get "-" as their label.
    QHash<int, QString> measured;
    int measurementVersion() override { return 0; }
};

struct CountingBuffer : LiveBufferControl
{
    int restarts = 0, stutters = 0;
    // canGrow reports grow. The automation rows set it to see whether a stutter grows the buffer
    // instead of switching.
    bool grow = false;
    void restart() override { ++restarts; }
    void onStutter() override { ++stutters; }
    bool canGrow() override { return grow; }
    void dispose() override {}
};

struct Ports : LivePlayerPorts
{
    // Each probeAccount replaces this promise, so the test answers the latest probe through it
    // whenever it chooses.
    std::shared_ptr<QPromise<std::optional<bool>>> probe;
    int probes = 0, leaves = 0;
    QList<int> remembered;
    QList<Programme> programmes;
    QFuture<QList<Programme>> nowNext(int) override { return readyFuture(programmes); }
    std::optional<QString> timeshiftUrl(int minutes, const QDateTime &start, int streamId) override
    {
        // The address is built from archiveLine with the same free function the test uses for the
        // expected address.
        return ::timeshiftUrl(archiveLine, minutes, start, streamId);
    }
    SourceConnection archiveLine{QStringLiteral("http://tv.example"), QStringLiteral("u"), QStringLiteral("p")};
    QFuture<std::optional<bool>> probeAccount() override
    {
        ++probes;
        probe = startedPromise<std::optional<bool>>();
        return probe->future();
    }
    // Records each id handed over, so zapping shows which channels were remembered.
    void rememberLastChannel(int id, bool) override { remembered << id; }
    bool isAdultCategory(const QString &) override { return false; }
    void leave() override { ++leaves; }
};

struct Rig
{
    SettingsRig settings;
    PlayerRegistry registry;
    FixedPlaybackSettings playback;
    UnchangedAddresses addresses;
    FakeEngineState engine;
    // Points at the last engine the factory built; it stays null with the real engine.
    FakeEngine *fake = nullptr;
    // env refers to registry, playback and addresses, which are declared above it and so built
    // first.
    PlayerEnvironment env{registry, playback, addresses};
    MemoryStores stores;
    CountingBuffer buffer;
    Ports ports;
    std::unique_ptr<PlayerController> controller;
    std::unique_ptr<LivePlayerState> page;

    // realEngine: libmpv itself (no picture output, no sound) in place of the script.
    explicit Rig(bool realEngine = false)
    {
        settings.load();
        env.clock = &settings.clock;
        env.videoOutput = QStringLiteral("null");
        if (realEngine)
            env.audioOutput = QStringLiteral("null");
        else
            env.engineFactory = [this] {
                auto e = std::make_unique<FakeEngine>(&engine);
                fake = e.get();
                return e;
            };
        controller = std::make_unique<PlayerController>(PlayerOptions{.isLive = true}, env);
        // Drops the lines logged while the controller was built, so tests see only their own.
        LogBuffer::takeAll();
    }
    ~Rig()
    {
        // The page holds controller.get(), so it is destroyed before the controller.
        page.reset();
        controller.reset();
    }

    void open(const QList<Channel> &channels, int index = 0, QList<Channel> lookup = {})
    {
        // Without a lookup list, the shown channels also serve as the lookup, so no extra variants
        // exist.
        LivePlayerArgs args{channels, index, std::nullopt, false, lookup.isEmpty() ? channels : lookup, {}};
        page = std::make_unique<LivePlayerState>(
            std::move(args),
            LivePlayerServices{controller.get(), *settings.failover, stores, buffer, ports, nullptr, &registry,
                               &settings.clock, *settings.store});
        page->start();
        settle();
    }
    void settle()
    {
        // Five rounds let short chains of queued calls and finished futures run. A longer chain
        // stays pending until the next settle.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void advance(qint64 ms)
    {
        // The player's timers run on this clock, so advancing it and then settling fires whatever
        // has come due.
        settings.clock.advance(ms);
        settle();
    }
    // The addresses given to the engine, in order.
    QStringList opened() const
    {
        QStringList out;
        // Only loadfile commands count, in the order the engine received them.
        for (const QStringList &c : engine.commands)
            if (c.value(0) == QLatin1String("loadfile"))
                out << c.value(1);
        return out;
    }
    // Emits the watch's signal as if the engine had shown its first picture.
    void firstPicture() { Q_EMIT controller->firstFrameWatch()->firstFrame(); }
    QStringList log() { return logTexts(); }
};

QString urlOf(int id)
{
    return QStringLiteral("http://tv.example/live/%1.ts").arg(id);
}

bool contains(const QStringList &lines, const QString &part)
{
    // Matches part of a line, unlike QStringList::contains, which needs the whole line.
    for (const QString &l : lines)
        if (l.contains(part))
            return true;
    return false;
}

} // namespace

class TestLivePlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startChoice_data();
    void startChoice();
    void singleVariantRetriesThenGivesUp();
    void fallBackToNextVariantAtMostEveryThreeSeconds();
    void answersOfAnOvertakenStartAreDropped();
    void zapStartsOnlyTheLastChannel();
    void wheelPacing_data();
    void wheelPacing();
    void keys_data();
    void keys();
    void automationTimelines_data();
    void automationTimelines();
    void resumingReopensOnce();
    void errorTextsAreLocalized();
    void tickedVariantsBoundTheAutomation();
    void restartAndPause_data();
    void restartAndPause();
    void realEngineFallsBackToTheVariantThatPlays();
};

void TestLivePlayer::restartAndPause_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<int>("startAgoS"); // the running programme began this long ago; -1: no guide
    QTest::addColumn<int>("lengthS");
    QTest::addColumn<bool>("pause");    // pause, then resume 7 minutes later; else restart
    QTest::addColumn<int>("minutes");   // what the archive address asks for; 0: no archive opened
    QTest::addColumn<QString>("toast");

    // The programme began 12 minutes ago and runs 17, and the archive address asks for 22 minutes.
    QTest::newRow("restart: 17 minutes ask for 22") << true << 12 * 60 << 17 * 60 << false << 22 << "from";
    QTest::newRow("restart: under a minute asks for 180") << true << 10 << 50 << false << 180 << "from";
    QTest::newRow("restart without archive") << false << 600 << 1800 << false << 0 << "noArchive";
    // startAgoS -1 leaves the guide empty.
    QTest::newRow("restart without guide") << true << -1 << 0 << false << 0 << "noEpg";
    // A negative start puts the only programme 10 minutes in the future, so none is running.
    QTest::newRow("restart with only a later programme") << true << -600 << 1800 << false << 0 << "noEpg";
    // The 7 minutes are the wall time between pause and resume that the test sets.
    QTest::newRow("pause 7 minutes with archive asks for 187") << true << 600 << 1800 << true << 187 << "";
    QTest::newRow("pause without archive resumes the engine") << false << 600 << 1800 << true << 0 << "";
}

// Restart plays the running programme from its start out of the archive; resuming a pause on
// a channel with an archive continues from the pause out of the archive. Pausing while the
// archive plays, or on a channel without one, only pauses the engine; back to live reopens it.
void TestLivePlayer::restartAndPause()
{
    QFETCH(bool, archive);
    QFETCH(int, startAgoS);
    QFETCH(int, lengthS);
    QFETCH(bool, pause);
    QFETCH(int, minutes);
    QFETCH(QString, toast);
    Rig rig;
    Channel ch = channel(11, "News");
    ch.hasArchive = archive;
    const qint64 now = rig.settings.clock.nowMs();
    // The programme began startAgoS seconds ago and lasts lengthS, both converted to milliseconds.
    const Programme show{QStringLiteral("Show"), now - startAgoS * 1000LL, now - startAgoS * 1000LL + lengthS * 1000LL, {}};
    if (startAgoS != -1)
        rig.ports.programmes = {show};
    rig.open({ch});
    rig.firstPicture();
    // Restart is offered exactly when the channel has an archive.
    QCOMPARE(rig.page->restartOffered(), archive);
    // Counted after the first picture, so only opens caused by the restart or the resume are
    // compared.
    const int opensBefore = int(rig.opened().size());
    QDateTime from;
    if (pause) {
        rig.page->togglePause();
        QVERIFY(rig.page->livePaused());
        QCOMPARE(rig.engine.lastWrite("pause").toString(), QStringLiteral("yes"));
        // The archive is expected to start at the moment of pausing.
        from = QDateTime::fromMSecsSinceEpoch(now);
        // setWallTimeUs takes microseconds, hence the factor 1000 on the ms value.
        rig.settings.clock.setWallTimeUs((now + 7 * 60000) * 1000);
        rig.page->togglePause();
    } else {
        // For a restart, the archive is expected to start at the programme's start.
        from = show.start();
        rig.page->restartProgramme();
    }
    rig.settle();
    QVERIFY(!rig.page->livePaused());
    // The toasts come from the current language, so the comparison follows the shown texts.
    const QString expected = toast == "from"        ? L::current()->programmeFromStart(QStringLiteral("Show"))
                             : toast == "noArchive" ? L::current()->programmeNoArchive()
                             : toast == "noEpg"     ? L::current()->programmeRestartNoEpg()
                                                    : QString();
    QCOMPARE(rig.page->toast(), expected);
    // With nothing opened from the archive, a resume only unpauses the engine and a restart only
    // shows its toast.
    if (minutes == 0) {
        QCOMPARE(rig.opened().size(), opensBefore);
        QVERIFY(!rig.page->archivePlaying());
        if (pause)
            QCOMPARE(rig.engine.lastWrite("pause").toString(), QStringLiteral("no"));
        return;
    }
    QCOMPARE(rig.opened().size(), opensBefore + 1);
    // The expected address uses local time and stream id 11.
    QCOMPARE(rig.opened().last(), timeshiftUrl(rig.ports.archiveLine, minutes, from.toLocalTime(), 11));
    QVERIFY(rig.page->archivePlaying());
    QCOMPARE(rig.page->archiveStart()->toMSecsSinceEpoch(), from.toMSecsSinceEpoch());

    // While the archive plays, pause and resume only pause and resume the engine.
    rig.page->togglePause();
    rig.page->togglePause();
    rig.settle();
    QCOMPARE(rig.opened().size(), opensBefore + 1);
    QCOMPARE(rig.engine.lastWrite("pause").toString(), QStringLiteral("no"));
    QVERIFY(rig.page->archivePlaying());

    // Back to live.
    rig.page->reopen();
    rig.settle();
    QCOMPARE(rig.opened().last(), urlOf(11));
    QVERIFY(!rig.page->archivePlaying());
}

// A tick box of the quality chooser stores whether the automation may use that variant,
// logs it and shows the new state in the rows.
void TestLivePlayer::tickedVariantsBoundTheAutomation()
{
    Rig rig;
    const QList<Channel> group{channel(11, "News FHD"), channel(12, "News HD"), channel(13, "News SD")};
    // Only FHD is in the shown list; the whole group comes through the lookup list, so the sheet
    // has three rows.
    rig.open({group.first()}, 0, group);
    // Takes the lines logged while opening, so the exact-line checks below see the tick's lines.
    rig.log();
    // Only 12 gets a measurement.
    rig.stores.measured.insert(12, QStringLiteral("720p · 50 fps · 3.2 Mbit/s"));
    QSignalSpy changed(rig.page.get(), &LivePlayerState::changed);
    const QVariantList rows = rig.page->variantRows();
    QCOMPARE(rows.size(), 3);
    // The row is found by name, so the test does not rely on row order.
    const int row = int(std::find_if(rows.cbegin(), rows.cend(), [](const QVariant &r) {
                            return r.toMap().value("name") == QStringLiteral("News HD");
                        }) - rows.cbegin());
    // A measured variant shows its measurement; the others show none (the sheet words that).
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).toMap().value("measurement").toString(),
                 i == row ? QStringLiteral("720p · 50 fps · 3.2 Mbit/s") : QString());
    // Unticking stores 12 as switched off, logs it and emits changed.
    rig.page->onVariantTicked(row, false);
    rig.settle();
    QVERIFY(rig.stores.off.contains(12));
    QVERIFY(rig.log().contains(QStringLiteral("AUTOMATIK-AUSWAHL News HD: raus")));
    QVERIFY(!changed.isEmpty());
    QCOMPARE(rig.page->variantRows().at(row).toMap().value("allowed").toBool(), false);
    rig.page->onVariantTicked(row, true);
    rig.settle();
    QVERIFY(rig.stores.off.isEmpty());
    QVERIFY(rig.log().contains(QStringLiteral("AUTOMATIK-AUSWAHL News HD: dabei")));
    // Index 7 is beyond the three rows and changes nothing.
    rig.page->onVariantTicked(7, false); // a row the sheet does not have: nothing happens
    rig.settle();
    QVERIFY(rig.stores.off.isEmpty());
}

void TestLivePlayer::startChoice_data()
{
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<int>("good");
    QTest::addColumn<int>("expectOpened");
    QTest::addColumn<int>("expectTarget"); // 0: none

    // FHD 11, HD 12, SD 13 of one group, nothing measured; the list shows FHD.
    QTest::newRow("lightest named starts, HD is the target") << true << 0 << 13 << 12;
    // A stored good variant opens directly and leaves no target.
    QTest::newRow("the good variant starts and is the target") << true << 11 << 11 << 0;
    // Without bundling, the page opens the channel at the index, FHD 11.
    QTest::newRow("not bundled: the channel at the index") << false << 0 << 11 << 0;
}

void TestLivePlayer::startChoice()
{
    QFETCH(bool, bundle);
    QFETCH(int, good);
    QFETCH(int, expectOpened);
    QFETCH(int, expectTarget);
    Rig rig;
    rig.settings.changeContent([&](ContentSettings &c) { c.bundleChannels = bundle; });
    const QList<Channel> group{channel(11, "News FHD"), channel(12, "News HD"), channel(13, "News SD")};
    if (good)
        rig.stores.good[QualityVariants::keyOf(group.first())] = good;
    rig.open({group.first()}, 0, group);
    QCOMPARE(rig.opened(), QStringList{urlOf(expectOpened)});
    // value_or(0) maps "no target" to the 0 the data uses.
    QCOMPARE(rig.page->startTargetId().value_or(0), expectTarget);
}

void TestLivePlayer::singleVariantRetriesThenGivesUp()
{
    Rig rig;
    rig.open({channel(1, "Solo")});
    // With no picture after 5 s, the first retry makes the second open and waits 10 s.
    rig.advance(5000);
    QStringList log = rig.log();
    QVERIFY(contains(log, "KEIN BILD — Neuversuch 1, wartet 10s: Solo"));
    QCOMPARE(rig.opened().size(), 2);
    // At 15 s comes the second retry, now waiting 15 s, still with no error text.
    rig.advance(10000);
    QVERIFY(contains(rig.log(), "KEIN BILD — Neuversuch 2, wartet 15s: Solo"));
    QVERIFY(rig.page->errorText() == std::nullopt);
    // At 30 s the page gives up after two retries and three opens in all, and shows the
    // not-broadcasting text.
    rig.advance(15000);
    QVERIFY(contains(rig.log(), "KEIN BILD — aufgegeben nach 2 Neuversuchen: Solo"));
    QCOMPARE(rig.page->errorText(), L::current()->livePlayerNotBroadcasting());
    QCOMPARE(rig.opened().size(), 3);
    // A further minute opens nothing.
    rig.advance(60000);
    QCOMPARE(rig.opened().size(), 3); // nothing further is scheduled
}

void TestLivePlayer::fallBackToNextVariantAtMostEveryThreeSeconds()
{
    Rig rig;
    // Without bundling, the page starts the HD channel it was given.
    rig.settings.changeContent([](ContentSettings &c) { c.bundleChannels = false; });
    const QList<Channel> group{channel(11, "News FHD"), channel(12, "News HD"), channel(13, "News SD")};
    rig.open({group.at(1)}, 0, group);
    rig.advance(5000);
    // The no-picture watch fires after 5 s and moves to FHD, the best variant not yet tried.
    QCOMPARE(rig.opened().last(), urlOf(11)); // the best untried one
    QVERIFY(contains(rig.log(), "AUTOMATIK [Ausweichen — kein Bild nach 5 s] News HD → News FHD"));
    // After a fall-back, steps up to better variants are held back.
    QVERIFY(rig.page->upgradesHeld());
    // A fall-back within 3 s of the last switch is ignored, so the open count stays 2.
    rig.page->fallBack(); // 0 s later: ignored
    QCOMPARE(rig.opened().size(), 2);
    // 3 s have passed, but nothing asked for a fall-back in that time.
    rig.advance(3000);
    QCOMPARE(rig.opened().size(), 2);
    // The watch armed by the switch fires 5 s after it and moves on to SD 13.
    rig.advance(2000); // 5 s after the switch the watch fires again
    QCOMPARE(rig.opened().last(), urlOf(13));
    rig.firstPicture(); // after a fall-back the variant that brought the picture is good
    // The picture came after a fall-back, so SD 13 becomes the group's good variant.
    QCOMPARE(rig.stores.good.value(QualityVariants::keyOf(group.first())), 13);
}

void TestLivePlayer::answersOfAnOvertakenStartAreDropped()
{
    Rig rig;
    // Two automatic addresses: a missing picture asks the account probe first.
    rig.settings.failover->configure({QStringLiteral("http://tv.example"), QStringLiteral("http://b.example")},
                                     {AdressModus::auto_, AdressModus::auto_});
    rig.open({channel(1, "One"), channel(2, "Two")});
    rig.advance(5000);
    // Channel 1's start armed one probe, which is still unanswered.
    QCOMPARE(rig.ports.probes, 1);
    rig.page->zapBy(1);
    // 200 ms is past the zap delay, so channel 2 has been opened.
    rig.advance(200); // the second channel opens
    QCOMPARE(rig.opened().last(), urlOf(2));
    // The stored promise still belongs to the probe of channel 1's start.
    rig.ports.probe->addResult(false); // the first start's probe answers "unreachable"
    rig.ports.probe->finish();
    rig.settle();
    // The answer belonged to an earlier arming: no host switch, no retry, no fall-back.
    QCOMPARE(rig.opened().size(), 2);
    QVERIFY(rig.page->errorText() == std::nullopt);
}

void TestLivePlayer::zapStartsOnlyTheLastChannel()
{
    Rig rig;
    QList<Channel> list;
    for (int i = 1; i <= 7; ++i)
        list << channel(i, QStringLiteral("Ch %1").arg(i), QString::number(i));
    rig.open(list);
    QStringList lines;
    for (int i = 0; i < 5; ++i) {
        // Five Up presses arrive 100 ms apart, and the channel line follows each press at once.
        rig.page->onKey(Qt::Key_Up, false, false, false);
        lines << rig.page->channelLine();
        rig.advance(100);
    }
    QCOMPARE(lines.first(), QStringLiteral("2 / 7  •  Ch 2"));
    QCOMPARE(lines.last(), QStringLiteral("6 / 7  •  Ch 6"));
    // Nothing has opened yet, because each press restarts the zap delay.
    QCOMPARE(rig.opened().size(), 1);
    // 180 ms after the last press the delay has passed, and only channel 6 opens.
    rig.advance(80);
    QCOMPARE(rig.opened(), (QStringList{urlOf(1), urlOf(6)}));
    // Only the channel finally opened is remembered.
    QCOMPARE(rig.ports.remembered, QList<int>{6});
    // Down from the first wraps to the last.
    Rig other;
    other.open(list);
    // Moving down from index 0 wraps to the last channel.
    other.page->zapBy(-1);
    QCOMPARE(other.page->channelLine(), QStringLiteral("7 / 7  •  Ch 7"));
    // One channel: nothing moves.
    Rig single;
    single.open({list.first()});
    // With one channel the key is still handled, but nothing is opened.
    QVERIFY(single.page->onKey(Qt::Key_Up, false, false, false));
    single.advance(500);
    QCOMPARE(single.opened().size(), 1);
}

void TestLivePlayer::wheelPacing_data()
{
    QTest::addColumn<QList<int>>("gapsMs"); // time before each wheel event
    QTest::addColumn<int>("zaps");
    // Continuous turning every 100 ms for 2 s: at once, after 700 ms, then every 600 ms.
    QList<int> continuous(21, 100);
    continuous[0] = 0;
    QTest::newRow("continuous") << continuous << 3;
    // The events come at 0, 100, 500 and 600 ms. The first zaps, the one at 100 is too early, and
    // the one after the 400 ms pause zaps at once again; the last does not.
    QTest::newRow("a pause over 300 ms starts again") << QList<int>{0, 100, 400, 100} << 2;
    // Notches 1 s apart each zap, three in all.
    QTest::newRow("single notches far apart") << QList<int>{0, 1000, 1000} << 3;
}

void TestLivePlayer::wheelPacing()
{
    QFETCH(QList<int>, gapsMs);
    QFETCH(int, zaps);
    Rig rig;
    QList<Channel> list;
    for (int i = 1; i <= 50; ++i)
        list << channel(i, QStringLiteral("Ch %1").arg(i), QString::number(i));
    rig.open(list);
    int moves = 0;
    int last = rig.page->index();
    for (int gap : gapsMs) {
        // The clock moves without settling, and the index is read right after each wheel event.
        rig.settings.clock.advance(gap);
        // -120 is one wheel notch in Qt's units of eighths of a degree.
        rig.page->onWheel(-120);
        if (rig.page->index() != last)
            ++moves;
        last = rig.page->index();
    }
    QCOMPARE(moves, zaps);
}

void TestLivePlayer::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("index"); // after the key
    QTest::addColumn<int>("leaves");
    // From index 0 of three, Up moves to 1.
    QTest::newRow("up zaps") << int(Qt::Key_Up) << false << false << true << 1 << 0;
    // Channel Down from 0 wraps to index 2.
    QTest::newRow("channel down zaps back") << int(Qt::Key_ChannelDown) << false << false << true << 2 << 0;
    QTest::newRow("left closes") << int(Qt::Key_Left) << false << false << true << 0 << 1;
    // With right-to-left layout, Right closes just as Left does otherwise.
    QTest::newRow("right to left: right closes") << int(Qt::Key_Right) << false << true << true << 0 << 1;
    QTest::newRow("escape closes") << int(Qt::Key_Escape) << false << false << true << 0 << 1;
    // Back is not handled, so the shell can act on it.
    QTest::newRow("go back is left to the shell") << int(Qt::Key_Back) << false << false << false << 0 << 0;
    // With the bars shown, Up is not handled and the index stays 0.
    QTest::newRow("in the bars up does not zap") << int(Qt::Key_Up) << true << false << false << 0 << 0;
    QTest::newRow("in the bars escape returns") << int(Qt::Key_Escape) << true << false << true << 0 << 0;
    QTest::newRow("digits are not handled") << int(Qt::Key_5) << false << false << false << 0 << 0;
}

void TestLivePlayer::keys()
{
    QFETCH(int, key);
    QFETCH(bool, bars);
    QFETCH(bool, rtl);
    QFETCH(bool, handled);
    QFETCH(int, index);
    QFETCH(int, leaves);
    Rig rig;
    rig.open({channel(1, "A", "1"), channel(2, "B", "2"), channel(3, "C", "3")});
    QCOMPARE(rig.page->onKey(key, false, bars, rtl), handled);
    QCOMPARE(rig.page->index(), index);
    QCOMPARE(rig.ports.leaves, leaves);
    rig.page->onKey(Qt::Key_Escape, false, false, false);
    rig.page->onKey(Qt::Key_Escape, false, false, false);
    // Two more Escape presses leave the count at exactly one in every row, including rows where
    // the first key already left.
    QCOMPARE(rig.ports.leaves, 1); // two quick presses leave one page
}

void TestLivePlayer::automationTimelines_data()
{
    // Events: "p" first picture, "s" a stutter (buffering on, then off), "w<ms>" wait.
    QTest::addColumn<bool>("bufferAuto");
    QTest::addColumn<int>("start"); // index in the group FHD, HD, SD
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("expectLine");
    QTest::addColumn<int>("expectOn"); // stream id on screen at the end

    // SD starts with HD as its target; 10 s after the picture the page steps up to HD.
    QTest::newRow("start strategy: fast, then better")
        << true << 2 << QStringList{"p", "w10000"} << "AUTOMATIK [Start: erst schnell, dann besser] News SD → News HD"
        << 12;
    // A stutter 1 s after the picture keeps SD.
    QTest::newRow("a stutter at start keeps it light")
        << true << 2 << QStringList{"p", "w1000", "s", "w9000"} << "AUTOMATIK [Start] bleibt leicht" << 13;
    // With the automatic buffer off, three stutters 10 s apart, starting 30 s after the picture,
    // step HD down to SD.
    QTest::newRow("buffer off: three stutters step down")
        << false << 1 << QStringList{"p", "w30000", "s", "w10000", "s", "w10000", "s"}
        << "AUTOMATIK [runter — es ruckelte trotz mehr Vorrat] News HD → News SD" << 13;
    // The same stutters with the automatic buffer on and a buffer that can grow log no switch.
    QTest::newRow("buffer can grow: no switch")
        << true << 1 << QStringList{"p", "w30000", "s", "w10000", "s", "w10000", "s"} << "" << 12;
    // 240 s, four minutes, without a stutter step HD up to FHD.
    QTest::newRow("four minutes stable: one step up")
        << true << 1 << QStringList{"p", "w240000"} << "AUTOMATIK [hoch — 4 Minuten ohne Aussetzer] News HD → News FHD"
        << 11;
    // After the step up, the new variant's picture and one stutter 60 s later step back down at
    // once.
    QTest::newRow("stutter after the step up: down at once")
        << true << 1 << QStringList{"p", "w240000", "p", "w60000", "s"}
        << "AUTOMATIK [runter — es ruckelte trotz mehr Vorrat] News FHD → News HD" << 12;
}

void TestLivePlayer::automationTimelines()
{
    QFETCH(bool, bufferAuto);
    QFETCH(int, start);
    QFETCH(QStringList, events);
    QFETCH(QString, expectLine);
    QFETCH(int, expectOn);
    Rig rig;
    rig.settings.changePlayback([&](PlaybackSettings &p) { p.bufferAutomatic = bufferAuto; });
    // Bundling is off while opening, so the given variant opens instead of the bundled choice.
    rig.settings.changeContent([](ContentSettings &c) { c.bundleChannels = false; });
    rig.buffer.grow = true;
    const QList<Channel> group{channel(11, "News FHD"), channel(12, "News HD"), channel(13, "News SD")};
    rig.open({group.at(start)}, 0, group);
    // Bundling goes back on for everything after the open.
    rig.settings.changeContent([](ContentSettings &c) { c.bundleChannels = true; });
    if (start == 2) {
        // The light start with HD as its target, as the bundled start chooses it.
        rig.page->startPlayback();
        rig.settle();
    }
    QStringList log;
    for (const QString &e : events) {
        if (e == QLatin1String("p")) {
            rig.firstPicture();
        } else if (e == QLatin1String("s")) {
            // A stutter is buffering switched on and then off again.
            Q_EMIT rig.controller->bufferingChanged(true);
            Q_EMIT rig.controller->bufferingChanged(false);
        } else {
            // A "w" event advances the clock by the milliseconds after the letter.
            rig.advance(e.mid(1).toLongLong());
        }
        rig.settle();
        // Lines are gathered after every event, so the lines of all steps are checked together.
        log << rig.log();
    }
    // An empty expectation means no automation line at all; on failure the gathered log is
    // printed.
    if (expectLine.isEmpty())
        QVERIFY2(!contains(log, "AUTOMATIK ["), qPrintable(log.join('\n')));
    else
        QVERIFY2(contains(log, expectLine), qPrintable(log.join('\n')));
    // Checks the stream id on screen at the end.
    QCOMPARE(rig.page->currentChannel().id, expectOn);
}

void TestLivePlayer::resumingReopensOnce()
{
    Rig rig;
    rig.open({channel(1, "One")});
    rig.firstPicture();
    // Neither of the first two calls reopens anything.
    rig.page->onLifecycle(true, false);
    rig.page->onLifecycle(false, false); // inactive or hidden: nothing
    QCOMPARE(rig.opened().size(), 1);
    // The first of these calls reopens; repeating it does not reopen again.
    rig.page->onLifecycle(false, true);
    rig.page->onLifecycle(false, true);
    QCOMPARE(rig.opened().size(), 2);
}

void TestLivePlayer::errorTextsAreLocalized()
{
    Rig rig;
    rig.open({channel(1, "One")});
    // A load error with a masked address shows the generic stream text, while the log keeps the
    // engine's own text.
    Q_EMIT rig.controller->errorOccurred(QStringLiteral("Fehler beim Laden: http://tv.example/live/***/***/1.ts"));
    rig.settle();
    QCOMPARE(rig.page->shownError(), L::current()->livePlayerStreamFailed());
    QVERIFY(contains(rig.log(), "LIVE-PLAYER Fehler: Fehler beim Laden"));
    // A stalled decoder falls back without a text; HEVC without a decoder is explained.
    Rig other;
    other.open({channel(1, "One")});
    // This error code is shown as the specific HEVC text instead.
    Q_EMIT other.controller->errorOccurred(QStringLiteral("HEVC_OHNE_GPU"));
    other.settle();
    QCOMPARE(other.page->shownError(), L::current()->livePlayerHevcWithoutGpu());
}

// The last test is declared in the class, so its definition below the main macro still belongs to
// it.
QTEST_GUILESS_MAIN(TestLivePlayer)
#include "tst_liveplayer.moc"

// libmpv opens the streams: the chosen variant's address never sends, the best one answers
// 404, and the third is an ffmpeg-made TS. The player falls back on the test clock until the
// TS plays, and keeps it as the group's good variant.
void TestLivePlayer::realEngineFallsBackToTheVariantThatPlays()
{
    TestMedia media;
    // An empty path means the media could not be made, and the test stops there.
    const QString file = media.h264Ts(20);
    QVERIFY(!file.isEmpty());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    HttpServerFixture server;
    QVERIFY(server.start());
    // FHD 11 answers 404, HD 12 never sends, and SD 13 serves the TS.
    server.addRoute("GET", QStringLiteral("/live/11.ts"), HttpServerFixture::Response(404));
    server.addRoute("GET", QStringLiteral("/live/12.ts"), HttpServerFixture::Response::silence());
    server.addRoute("GET", QStringLiteral("/live/13.ts"), HttpServerFixture::Response(200, f.readAll(), "video/mp2t"));
    // Uses the real engine with no picture or sound output.
    Rig rig(true);
    // Without bundling, HD 12 opens as given.
    rig.settings.changeContent([](ContentSettings &c) { c.bundleChannels = false; });
    QList<Channel> group{channel(11, "News FHD"), channel(12, "News HD"), channel(13, "News SD")};
    // The addresses point at the loopback server under the same paths.
    for (Channel &c : group)
        c.url = server.baseUrl().toString() + QStringLiteral("/live/%1.ts").arg(c.id);
    rig.open({group.at(1)}, 0, group);
    QStringList log;
    // Each call adds the new log lines to log and searches everything gathered so far.
    const auto logged = [&](const QString &part) {
        log << rig.log();
        return contains(log, part);
    };
    // No picture from the silent address within 5 s: on to the best untried variant, whose
    // 404 sends the player on to the next one.
    rig.advance(5000);
    QVERIFY(logged("AUTOMATIK [Ausweichen — kein Bild nach 5 s] News HD → News FHD"));
    // Each try moves the test clock 100 ms, so the player's timers keep running while the real
    // engine works in wall time, for up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 rig.advance(100);
                                 return logged("→ News SD");
                             }()),
                             20000);
    // Waits in wall time until SD plays and is stored as the group's good variant.
    QTRY_VERIFY_WITH_TIMEOUT(rig.page->playing() && rig.stores.good.value(QualityVariants::keyOf(group.first())) == 13,
                             15000);
    QCOMPARE(rig.page->currentChannel().id, 13);
    QVERIFY(rig.page->errorText() == std::nullopt);
}
