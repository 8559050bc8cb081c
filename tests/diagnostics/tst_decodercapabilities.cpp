// The decoder list of a run: read once off the UI thread when the first player is made, then
// logged and kept.

#include "../playback/fakeengine.h"
#include "support/playersupport.h"
#include "support/logtexts.h"

#include "diagnostics/decodercapabilities.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// FixedSource is a DecoderSource stub that hands back a preset reading, counts how often it was
// read and records whether the latest read ran on the thread that built it.
class FixedSource : public DecoderSource
{
public:
    PlatformDecoderReading answer;
    // read() is expected to run off the test thread while the test thread loads these values, so
    // both flags are atomics.
    std::atomic<int> reads{0};
    std::atomic<bool> onUiThread{false};
    // This is captured at construction, so "UI thread" here means the test's own thread.
    QThread *uiThread = QThread::currentThread();

    PlatformDecoderReading read() override
    {
        ++reads;
        onUiThread = QThread::currentThread() == uiThread;
        return answer;
    }
};

} // namespace

class TestDecoderCapabilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readOnceWithTheFirstPlayerAndLogged()
    {
        FixedSource source;
        // The test later expects video/avc to answer true for hardware with a 1920×1080 size, and
        // audio/aac to be the only audio format.
        source.answer.decoders = {{QStringLiteral("video/avc"), true, false, false, 1920, 1080},
                                  {QStringLiteral("audio/aac"), false, true, false, 0, 0}};
        source.answer.notes = {QStringLiteral("VA-API renderD128: Testtreiber, 1 Decoder")};
        PlayerRegistry registry;
        DecoderCapabilities caps(source);
        // The registry is hooked before any player exists, because creating the first player is
        // what starts the read.
        caps.readWithFirstPlayer(registry);
        // The spy is set up before any player is made, so a quick readFinished cannot be missed.
        QSignalSpy finished(&caps, &DecoderCapabilities::readFinished);
        // Until it is read, the probes know nothing.
        QCOMPARE(caps.hasHardwareDecoder(QStringLiteral("video/avc")), std::optional<bool>());
        QVERIFY(caps.capabilityLines().isEmpty());
        // This drains the log lines written so far, so the later call returns only what the read
        // wrote.
        logTexts();

        FakeEngineState state;
        FixedPlaybackSettings playback;
        UnchangedAddresses addresses;
        PlayerEnvironment env(registry, playback, addresses);
        // Fake engines let the players initialise without a real playback backend.
        env.engineFactory = [&state] { return std::make_unique<FakeEngine>(&state); };
        auto first = std::make_unique<PlayerController>(PlayerOptions{}, env);
        first->init();
        // A second player is made before the read finishes, and the test still expects exactly one
        // read.
        auto second = std::make_unique<PlayerController>(PlayerOptions{}, env);
        second->init();
        // The read runs on another thread, so the test spins the event loop until readFinished
        // arrives.
        QVERIFY(finished.wait());
        QCOMPARE(source.reads.load(), 1);
        QVERIFY(!source.onUiThread);
        QVERIFY(caps.isRead());
        QCOMPARE(caps.hasHardwareDecoder(QStringLiteral("video/avc")), std::optional<bool>(true));
        // With true as the second argument, the same mime type answers false for this reading.
        QCOMPARE(caps.hasHardwareDecoder(QStringLiteral("video/avc"), true), std::optional<bool>(false));
        QCOMPARE(caps.maxSize(), std::optional<DecoderSize>(DecoderSize{1920, 1080}));
        QCOMPARE(caps.audioFormats(), std::optional<QStringList>(QStringList{QStringLiteral("audio/aac")}));
        // The 14 lines match the 14 codecs named in the expected log line, H.264 through FLAC.
        QCOMPARE(caps.capabilityLines().size(), 14);

        const QStringList log = logTexts();
        // The count "2 Eintraege" is the number of reading entries, while the codec list is fixed;
        // codecs absent from the reading show as "nicht vorhanden".
        QCOMPARE(log.filter(QStringLiteral("DECODER")),
                 QStringList({QStringLiteral("DECODER 2 Eintraege: H.264: Hardware, bis 1920×1080 · HEVC (H.265): nicht "
                                             "vorhanden · AV1: nicht vorhanden · VP9: nicht vorhanden · MPEG-4: nicht "
                                             "vorhanden · MPEG-2: nicht vorhanden · AAC: vorhanden · AC-3 (Dolby "
                                             "Digital): nicht vorhanden · E-AC-3 (Dolby Digital Plus): nicht vorhanden · "
                                             "DTS: nicht vorhanden · DTS-HD: nicht vorhanden · TrueHD: nicht vorhanden · "
                                             "Opus: nicht vorhanden · FLAC: nicht vorhanden"),
                              QStringLiteral("DECODER Quellen: VA-API renderD128: Testtreiber, 1 Decoder")}));
        // A later player reads nothing again.
        second.reset();
        // With both earlier players gone, the third one is again the only live player, and it
        // still must not trigger a second read.
        first.reset();
        auto third = std::make_unique<PlayerController>(PlayerOptions{}, env);
        third->init();
        // No signal fires when nothing is read, so a short fixed wait gives any stray read a
        // chance to happen before the count is checked.
        QTest::qWait(50);
        QCOMPARE(source.reads.load(), 1);
    }

    void emptyListLogsThatThereIsNone()
    {
        FixedSource source;
        source.answer.notes = {QStringLiteral("libmpv: libmpv nicht ladbar")};
        DecoderCapabilities caps(source);
        QSignalSpy finished(&caps, &DecoderCapabilities::readFinished);
        logTexts();
        // Two direct calls in a row still lead to a single read of the source.
        caps.read();
        caps.read();
        QVERIFY(finished.wait());
        QCOMPARE(source.reads.load(), 1);
        // An empty decoder list leaves maxSize unknown rather than zero.
        QCOMPARE(caps.maxSize(), std::optional<DecoderSize>());
        // With no entries, the first line says "keine Liste" instead of listing codecs, and the
        // notes are still logged on their own line.
        QCOMPARE(logTexts().filter(QStringLiteral("DECODER")),
                 QStringList({QStringLiteral("DECODER 0 Eintraege: keine Liste"),
                              QStringLiteral("DECODER Quellen: libmpv: libmpv nicht ladbar")}));
    }
};

QTEST_GUILESS_MAIN(TestDecoderCapabilities)
#include "tst_decodercapabilities.moc"
