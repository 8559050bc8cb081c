// Voice recordings without a microphone: PCM that ffmpeg makes at test time goes through the
// recorder's encoder path, on the test clock; ffprobe checks the file. The container and
// its labels are checked beside it.

#include "core/log.h"
#include "support/chat/chatmessage.h"
#include "support/chat/voice/voiceplayer.h"
#include "support/chat/voice/voicerecorder.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "voicefixtures.h"
#include "support/testclock.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Lists the files whose names start with sprache_, the prefix the recorder and the player give
// their working files; the player test counts these to see a file made and removed.
QStringList voiceFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("sprache_*")}, QDir::Files);
}

// Writes the bytes to probe.m4a, runs ffprobe on it with JSON output for streams and format, and
// waits up to 30 s; whatever ffprobe prints is parsed, so no output gives an empty object. The
// name probe.m4a lies outside the sprache_ pattern, so voiceFiles never counts it.
QJsonObject probe(const QByteArray &bytes, const QString &folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("probe.m4a"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                              QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), file});
    ffprobe.waitForFinished(30000);
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data fills the rows its namesake runs
// once per row.
class VoiceRecorderTest : public QObject
{
    Q_OBJECT

private slots:
    // Feeds 2.5 s of tone and moves the test clock by 2500 ms, then checks the message, that its
    // file is gone, and what ffprobe reads from the bytes.
    void recordingBecomesAnAacMessage()
    {
        TempDataDir dir;
        TestClock clock;
        RecordedPcm pcm;
        // The recorder gets its time only from clock and its sound only from pcm, so the test
        // steps both by hand.
        VoiceRecorder recorder(clock, dir.path(), pcm);
        QVERIFY(recorder.start());
        QVERIFY(QFileInfo(recorder.path()).fileName().startsWith(QLatin1String("sprache_")));
        QVERIFY(recorder.path().endsWith(QLatin1String(".m4a")));
        // Must come after start: RecordedPcm passes PCM on only while a sink is attached. It hands
        // it over in 4410-byte pieces, 50 ms each at 16-bit mono 44,100 Hz, so 2.5 s is 441,000
        // bytes in 100 pieces.
        pcm.feed(tonePcm(2.5));
        // The stored length follows this clock, not the amount of PCM: 2500 ms reads as 2 whole
        // seconds.
        clock.advance(2500);
        QCOMPARE(recorder.elapsedSeconds(), 2);
        // Kept before stop so the file's removal can be checked afterwards.
        const QString path = recorder.path();
        const std::optional<VoiceMessage> voice = recorder.stop();
        QVERIFY(voice);
        QCOMPARE(voice->mime, QStringLiteral("audio/mp4"));
        QCOMPARE(voice->seconds, 2);
        QVERIFY(!QFile::exists(path)); // the recording file lives only while recording

        // The bytes in the message are probed, since the recording file no longer exists.
        const QJsonObject info = probe(voice->audio, dir.path());
        const QJsonObject stream = info.value(QLatin1String("streams")).toArray().first().toObject();
        QCOMPARE(stream.value(QLatin1String("codec_name")).toString(), QStringLiteral("aac"));
        QCOMPARE(stream.value(QLatin1String("profile")).toString(), QStringLiteral("LC"));
        // ffprobe's JSON writes sample_rate as a string but channels as a number.
        QCOMPARE(stream.value(QLatin1String("sample_rate")).toString(), QStringLiteral("44100"));
        QCOMPARE(stream.value(QLatin1String("channels")).toInt(), 1);
        // The duration comes from the encoded PCM, about 2.5 s, while the stored seconds came from
        // the clock; the window leaves room for encoder padding.
        const double duration = info.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
        QVERIFY2(duration > 2.3 && duration < 2.7, qPrintable(QString::number(duration)));
        // ffprobe names this demuxer with a comma-separated list of formats, hence contains rather
        // than an exact match.
        QVERIFY(info.value(QLatin1String("format")).toObject().value(QLatin1String("format_name")).toString().contains(QLatin1String("mp4")));

        // The container round trip as the chat sends it.
        QCOMPARE(VoiceMessage::parse(voice->encode()), voice);
    }

    // Stored seconds are clock time truncated: 1900 ms gives 1, 900 ms gives no message at all,
    // and 61000 ms with only 1.5 s of sound gives 60, so the limit and not the sound decides.
    void lengthRules_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<double>("soundSeconds");
        QTest::addColumn<int>("seconds"); // 0: no message
        QTest::newRow("1.9 s is stored as 1") << qint64(1900) << 1.9 << 1;
        QTest::newRow("under a second") << qint64(900) << 0.9 << 0;
        QTest::newRow("61 s until the stop is stored as 60") << qint64(61000) << 1.5 << 60;
    }
    void lengthRules()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(double, soundSeconds);
        QFETCH(int, seconds);
        TempDataDir dir;
        TestClock clock;
        RecordedPcm pcm;
        VoiceRecorder recorder(clock, dir.path(), pcm);
        // Counts limitReached emissions during the clock step.
        QSignalSpy limit(&recorder, &VoiceRecorder::limitReached);
        QVERIFY(recorder.start());
        if (soundSeconds > 0)
            pcm.feed(tonePcm(soundSeconds));
        clock.advance(elapsedMs);
        // Expected exactly once when the step reaches kLimitMs, so the rows follow the constant
        // rather than repeat its value.
        QCOMPARE(limit.count(), elapsedMs >= VoiceRecorder::kLimitMs ? 1 : 0);
        const std::optional<VoiceMessage> voice = recorder.stop();
        // A missing message reads as 0 seconds, which is how the rows say no message.
        QCOMPARE(voice ? voice->seconds : 0, seconds);
    }

    // Cancels one recording, then destroys the recorder during a second one; both times the file
    // must go. The unique_ptr lets reset destroy the recorder while it records.
    void cancelDiscardsTheFile()
    {
        TempDataDir dir;
        TestClock clock;
        RecordedPcm pcm;
        auto recorder = std::make_unique<VoiceRecorder>(clock, dir.path(), pcm);
        QVERIFY(recorder->start());
        pcm.feed(tonePcm(1.0));
        const QString path = recorder->path();
        QVERIFY(QFile::exists(path));
        recorder->cancel();
        QVERIFY(!QFile::exists(path));
        // After cancel there is nothing to stop, so stop yields no message.
        QVERIFY(!recorder->stop());
        // Gone while recording: the same.
        QVERIFY(recorder->start());
        const QString second = recorder->path();
        recorder.reset();
        QVERIFY(!QFile::exists(second));
        // RecordedPcm clears sink only in stop(), so a null sink shows the destructor stopped the
        // capture too.
        QVERIFY(!pcm.sink);
    }

    // A capture that cannot start makes start fail, logs one line and leaves no file.
    void missingMicrophoneIsSaid()
    {
        TempDataDir dir;
        TestClock clock;
        RecordedPcm pcm;
        // Makes RecordedPcm::start fail with its error text.
        pcm.works = false;
        // Called for its effect only: the comparison below expects just the lines logged after
        // this call.
        logTexts();
        VoiceRecorder recorder(clock, dir.path(), pcm);
        QVERIFY(!recorder.start());
        // The recorder logs its own prefix followed by the error text from the capture.
        QCOMPARE(logTexts(), QStringList{QStringLiteral("SPRACHE Aufnahme startet nicht: kein Mikrofon gefunden")});
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("sprache_*")}).isEmpty());

        // The real microphone where this machine has none says so the same way.
        if (QMediaDevices::defaultAudioInput().isNull()) {
            MicrophoneCapture microphone;
            VoiceRecorder real(clock, dir.path(), microphone);
            QVERIFY(!real.start());
            // Holds one line only because the earlier logTexts call already took the first.
            QCOMPARE(logTexts(), QStringList{QStringLiteral("SPRACHE Aufnahme startet nicht: kein Mikrofon gefunden")});
        }
    }

    // Plays a 0.4 s AAC file to its end, then taps, switches between two messages, and plays bytes
    // that are not audio; each time the working file must be removed and the playing id return to
    // -1.
    void playerPlaysOneMessageAtATime()
    {
        TempDataDir dir;
        TestClock clock;
        VoicePlayer player(clock, dir.path(), QStringLiteral("null"));
        const VoiceMessage voice{QStringLiteral("audio/mp4"), 1, aacFile(dir.path(), 0.4)};
        // Guards that ffmpeg made a real file before playing it.
        QVERIFY(voice.audio.size() > 200);
        QSignalSpy changed(&player, &VoicePlayer::playingChanged);

        // Played to its end: the row shows play again and the file is gone.
        player.toggle(1, voice);
        QCOMPARE(player.playingId(), 1);
        QCOMPARE(voiceFiles(dir.path()).size(), 1);
        QVERIFY(voiceFiles(dir.path()).first().endsWith(QLatin1String(".m4a")));
        // Waits up to 15 s for playback to end on its own, which sets the playing id back to -1.
        QTRY_COMPARE_WITH_TIMEOUT(player.playingId(), -1, 15000);
        QTRY_VERIFY(voiceFiles(dir.path()).isEmpty());

        // A second tap stops it; a tap on another message plays that one instead.
        clock.advance(10);
        // Two taps on the same id start and then stop it.
        player.toggle(1, voice);
        player.toggle(1, voice);
        QCOMPARE(player.playingId(), -1);
        clock.advance(10);
        player.toggle(1, voice);
        clock.advance(10);
        // A tap on id 2 while 1 plays replaces it rather than stopping.
        player.toggle(2, voice);
        QCOMPARE(player.playingId(), 2);
        player.stop();
        QTRY_VERIFY(voiceFiles(dir.path()).isEmpty());

        // What the engine cannot play is logged, and the row shows play again.
        logTexts();
        clock.advance(10);
        // The test expects the engine to reject these 500 bytes and stop by itself.
        player.toggle(3, VoiceMessage{QStringLiteral("audio/mp4"), 2, QByteArray(500, '\x01')});
        QTRY_COMPARE_WITH_TIMEOUT(player.playingId(), -1, 15000);
        const QStringList log = logTexts();
        // The failure is logged once, with the engine's message after the fixed prefix.
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(QLatin1String("SPRACHE Wiedergabe fehlgeschlagen: ")), qPrintable(log.first()));
    }

    // A container is one header line, tag;mime;seconds, then a line feed and the audio. head is 26
    // bytes, so 94 more bytes put the line feed at index 120 and parse, while 95 put it at 121 and
    // fail: the header may be at most 120 bytes. Seconds that are not a number read as 0; a
    // wrongly cased tag, a fourth field, an empty header, no audio or empty input give no message.
    void containerRules_data()
    {
        QTest::addColumn<QByteArray>("container");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("seconds");
        const QByteArray head = "telvar-sprach/1;audio/mp4;";
        QTest::newRow("plain") << head + "7\nAUDIO" << true << 7;
        QTest::newRow("seconds not a number") << head + "x\nAUDIO" << true << 0;
        // The 94-digit seconds field is not checked, so seconds is -1 here.
        QTest::newRow("line feed at 120") << head + QByteArray(120 - head.size(), '9').replace(0, 1, "1") + "\nA" << true << -1;
        QTest::newRow("line feed at 121") << head + QByteArray(121 - head.size(), '9') + "\nA" << false << 0;
        QTest::newRow("line feed at 0") << QByteArray("\nAUDIO") << false << 0;
        QTest::newRow("four fields") << QByteArray("telvar-sprach/1;audio/mp4;7;x\nA") << false << 0;
        QTest::newRow("tag in other case") << QByteArray("Telvar-Sprach/1;audio/mp4;7\nA") << false << 0;
        QTest::newRow("nothing after the line feed") << head + "7\n" << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
    }
    // A seconds value of -1 skips the seconds check for rows that parse.
    void containerRules()
    {
        QFETCH(QByteArray, container);
        QFETCH(bool, parses);
        QFETCH(int, seconds);
        const std::optional<VoiceMessage> v = VoiceMessage::parse(container);
        QCOMPARE(v.has_value(), parses);
        if (v && seconds >= 0)
            QCOMPARE(v->seconds, seconds);
    }

    // formatMinSec gives minutes and zero-padded seconds, 75 as 1:15; voiceLabel puts a symbol and
    // a space before that; voiceFileExtension ignores parameters after the semicolon and maps
    // audio/mpeg to mp3 and audio/mp4 to m4a.
    void labelsAndExtensions()
    {
        QCOMPARE(formatMinSec(75), QStringLiteral("1:15"));
        QCOMPARE(formatMinSec(5), QStringLiteral("0:05"));
        QCOMPARE(voiceLabel(60), QStringLiteral("\U0001F3A4 1:00"));
        QCOMPARE(voiceFileExtension(QStringLiteral("audio/webm;codecs=opus")), QStringLiteral("webm"));
        QCOMPARE(voiceFileExtension(QStringLiteral("audio/ogg")), QStringLiteral("ogg"));
        QCOMPARE(voiceFileExtension(QStringLiteral("audio/mpeg")), QStringLiteral("mp3"));
        QCOMPARE(voiceFileExtension(QStringLiteral("audio/wav")), QStringLiteral("wav"));
        QCOMPARE(voiceFileExtension(QStringLiteral("audio/mp4")), QStringLiteral("m4a"));
    }
};

// Runs with a core application and no GUI; its event loop is what the QTRY waits spin.
QTEST_GUILESS_MAIN(VoiceRecorderTest)
#include "tst_voicerecorder.moc"
