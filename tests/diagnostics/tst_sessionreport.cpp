/*
 * Checks how SessionReport handles the previous run at start-up. It reads that run's section of
 * crash.log and the platform's exit records, logs what it finds, may send one automatic report,
 * and changes playback settings after a crash. Each test builds a Rig that wires a SessionReport
 * to recording seams on the test settings store and clock. The test writes a previous run's
 * crash.log through previousRun and may also store a last_report.txt. It then awaits run() and
 * compares this run's log texts, the texts handed to the sender and the last report read back. The
 * static parsers lastSessionSection, lastLineBefore and readLastReport are checked directly with
 * data rows.
 */
#include "diagnosticsrig.h"
#include "core/clock.h"
#include "core/log.h"
#include "diagnostics/crashlog.h"
#include "diagnostics/performancelevel.h"
#include "diagnostics/sessionreport.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

#include <QtTest>

namespace {

// The support subsystem's report sender is not part of this build; the seam records.
class RecordingSender : public ReportSender
{
public:
    // Handed back by every send. The default nullopt gives the "gesendet" log line. A string is
    // logged as the failure text, as refusedReportKeepsLastReport expects.
    std::optional<QString> answer;
    // Only sends to the "crash" area with the log attached are kept, so the size checks count
    // automatic crash reports and nothing else.
    QStringList texts;
    QFuture<std::optional<QString>> send(const QString &area, const QString &text, bool attachLog) override
    {
        if (area == QLatin1String("crash") && attachLog)
            texts.append(text);
        // The future is ready at once, so awaitFuture in runReport never waits on a network or a
        // timer.
        return QtFuture::makeReadyFuture(answer);
    }
};

// Serves whatever exit records a test assigns, newest first, in place of the platform's list of
// earlier exits.
class GivenExits : public ExitRecordSource
{
public:
    QVariantList records;
    QVariantList previousExitReasons() override { return records; }
};

// An empty memory map makes the report log "SPEICHER-STAND nicht verfuegbar", which
// withoutBetaOnlyTwoLines expects as its first line.
class NoMemoryMap : public PlatformMemory
{
public:
    QVariantMap memoryMap() override { return {}; }
};

QString stampAt(qint64 ms)
{
    // Builds the bracketed prefix a crash.log line starts with. The milliseconds are multiplied by
    // 1000 before formatting, and the assertions that build expected timestamps use the same
    // scaling.
    return QLatin1Char('[') + formatLocalTimestamp(ms * 1000) + QLatin1Char(']');
}

// Members are initialised in declaration order, so the level and the seams exist before the
// SessionReport that takes references to them.
struct Rig : DiagnosticsBase
{
    RecordingSender sender;
    GivenExits exits;
    NoMemoryMap memory;
    PerformanceLevel level{*settings.store, &settings.clock, images};
    SessionReport report{*settings.store, &settings.clock, settings.dir.path(), level, sender, memory, exits};

    // CrashLog keeps process-wide state. Resetting it here and in the destructor keeps one test's
    // log from reaching the next.
    Rig() { CrashLog::resetForTest(); }
    ~Rig()
    {
        // Settles first, so any work still queued by the report has run before the CrashLog state
        // is cleared.
        settle();
        CrashLog::resetForTest();
    }
    // The tests show that a report is only sent with betaUpdates on. Without it the previous run
    // is only logged.
    void beta() { settings.changeDevice([](DeviceSettings &d) { d.betaUpdates = true; }); }
    // crash.log of a previous run: its start line, then `lines`.
    void previousRun(const QStringList &lines)
    {
        // The previous run starts one hour before now, and every extra line is stamped one second
        // after that start. foreignPressureAndRestingApp derives its exit time from these two
        // offsets.
        const qint64 t = settings.clock.nowMs() - 3600000;
        // The version "1.19.369 (445)" in this start line reappears in the report's Fassung line
        // and in this run's log.
        QString text = stampAt(t) + QStringLiteral(" MARKE 200MB \u00B7 SITZUNG START 1.19.369 (445) linux TV=false\n");
        for (const QString &l : lines)
            text += stampAt(t + 1000) + QStringLiteral(" MARKE 200MB \u00B7 ") + l + QLatin1Char('\n');
        settings.dir.write(QStringLiteral("crash.log"), text.toUtf8());
        // CrashLog::init runs after the file is written, so it sees the previous run's lines as
        // the tail before this run.
        CrashLog::init(settings.dir.path());
    }
    // Drives run() to completion while stepping the rig's test clock.
    void runReport() { awaitFuture(report.run(), &settings.clock); }
    // Everything this run logged: what reached crash.log and what still waits.
    QString logged()
    {
        // Buffered lines are written out first, so the file read holds everything this run logged
        // so far.
        CrashLog::flushNow();
        return QString::fromUtf8(settings.dir.read(QStringLiteral("crash.log")));
    }
    void storeLastReport(const QString &mark, qint64 timeMs)
    {
        // Two lines, the mark and then the time in ms. This is the layout the lastReportFile rows
        // parse.
        settings.dir.write(QStringLiteral("last_report.txt"), (mark + QLatin1Char('\n') + QString::number(timeMs)).toUtf8());
    }
};

} // namespace

class TestSessionReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without beta the previous run's stall line causes no send and no last_report.txt. Only the
    // memory line and this run's start line are logged.
    void withoutBetaOnlyTwoLines()
    {
        Rig r;
        r.previousRun({QStringLiteral("WACHHUND STILL Hauptthread antwortet seit 9s nicht")});
        r.runReport();
        // logTexts yields this run's log texts in order. The memory state comes before the start
        // line.
        QCOMPARE(logTexts(), (QStringList{QStringLiteral("SPEICHER-STAND nicht verfuegbar"),
                                         QStringLiteral("SITZUNG START 1.19.369 (445) linux TV=false")}));
        QVERIFY(r.sender.texts.isEmpty());
        QVERIFY(!QFile::exists(r.report.lastReportPath()));
    }

    // Each row pairs the watchdog lines of the previous run with the Anlass text the report should
    // name. Both kinds together produce a combined text.
    void watchdogMarksReport_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("occasion");
        QTest::newRow("still") << QStringList{"WACHHUND STILL Hauptthread antwortet seit 9s nicht"}
                               << "Wachhund: Stillstand ohne Prozess-Ende";
        QTest::newRow("no picture") << QStringList{"WACHHUND OHNE BILD seit 11s"}
                                    << "Wachhund: kein Bild, Hauptthread lief weiter";
        QTest::newRow("both") << QStringList{"WACHHUND OHNE BILD seit 11s", "WACHHUND STILL seit 9s"}
                              << "Wachhund: Stillstand UND kein Bild (ohne Prozess-Ende)";
    }
    // A watchdog line is reported even though the last report was only a minute ago, so the hour
    // of spacing that otherMarksSpacedByAnHour checks does not hold here. The stored mark "77" is
    // kept and only the time becomes now.
    void watchdogMarksReport()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, occasion);
        Rig r;
        r.beta();
        r.storeLastReport(QStringLiteral("77"), r.settings.clock.nowMs() - 60000); // a minute ago
        r.previousRun(lines);
        r.runReport();
        QCOMPARE(r.sender.texts.size(), 1);
        QCOMPARE(r.sender.texts.first(),
                 QStringLiteral("AUTOMATISCHER BERICHT (niemand hat ihn getippt)\nAnlass: %1\nFassung: 1.19.369 (445)\n"
                                "Im Protokoll steht, was unmittelbar davor lief \u2014 suche nach SITZUNG START, "
                                "WACHHUND, SPEICHER und MESSUNG.").arg(occasion));
        QVERIFY(logTexts().contains(QStringLiteral("AUTO-BERICHT gesendet (%1)").arg(occasion)));
        // The mark is unchanged, so a watchdog occasion does not replace the mark of an earlier
        // exit.
        QCOMPARE(SessionReport::readLastReport(r.report.lastReportPath()).mark, QStringLiteral("77"));
        QCOMPARE(SessionReport::readLastReport(r.report.lastReportPath()).timeMs, r.settings.clock.nowMs());
    }

    // The two rows sit one minute on each side of the one-hour limit.
    void otherMarksSpacedByAnHour_data()
    {
        QTest::addColumn<int>("minutesAgo");
        QTest::addColumn<bool>("sent");
        QTest::newRow("59 min") << 59 << false;
        QTest::newRow("61 min") << 61 << true;
    }
    // A previous run with ordinary lines only is reported as "Auffaelligkeiten im Protokoll" when
    // the last report lies more than an hour back. For example, 61 min means 3660000 ms before
    // now, so the report is sent, while at 59 min it is not.
    void otherMarksSpacedByAnHour()
    {
        QFETCH(int, minutesAgo);
        QFETCH(bool, sent);
        Rig r;
        r.beta();
        r.storeLastReport(QString(), r.settings.clock.nowMs() - minutesAgo * 60000LL);
        r.previousRun({QStringLiteral("NAVIGATION: Fokus verloren")});
        r.runReport();
        QCOMPARE(r.sender.texts.size(), sent ? 1 : 0);
        if (sent)
            QVERIFY(r.sender.texts.first().contains(QStringLiteral("Anlass: Auffaelligkeiten im Protokoll (kein Absturz)")));
    }

    // The sender answers with a failure text. The log records it after "fehlgeschlagen:" and
    // last_report.txt keeps its old time of 10, so a refused send does not count as a report.
    void refusedReportKeepsLastReport()
    {
        Rig r;
        r.beta();
        r.sender.answer = QStringLiteral("rate limit");
        r.storeLastReport(QStringLiteral("5"), 10);
        r.previousRun({QStringLiteral("WACHHUND STILL seit 9s")});
        r.runReport();
        QVERIFY(logTexts().contains(QStringLiteral("AUTO-BERICHT fehlgeschlagen: rate limit")));
        QCOMPARE(SessionReport::readLastReport(r.report.lastReportPath()).timeMs, qint64(10));
    }

    // Two exit records, the newest first. The first is logged as LETZTES ENDE with its stack and
    // the second as ENDE DAVOR. Only the first one decides whether a report goes out.
    void crashLikeExitRecord()
    {
        Rig r;
        r.beta();
        // The exit lies 3599000 ms before now. That is one second after the previous run's start
        // line at now minus 3600000, so the app was not idle when it ended.
        const qint64 exitMs = r.settings.clock.nowMs() - 3599000;
        r.exits.records = {QVariantMap{{"reason", 5}, {"reasonText", "CRASH_NATIVE"}, {"timestamp", exitMs},
                                       {"rssKb", 307200}, {"pssKb", 204800}, {"description", "SIGSEGV"},
                                       {"trace", " frame 1\n"}},
                           QVariantMap{{"reason", 3}, {"reasonText", "LOW_MEMORY"}, {"timestamp", exitMs - 1000},
                                       {"rssKb", 100000}}};
        r.previousRun({});
        r.runReport();
        const QString log = r.logged();
        // The kB values become MB by dividing by 1024, so 307200 becomes 300 and 204800 becomes
        // 200. The leading space of the trace is trimmed, and the "[" shows that the next log line
        // follows right after the stack.
        QVERIFY(log.contains(QStringLiteral(" \u00B7 LETZTES ENDE CRASH_NATIVE \u00B7 %1 \u00B7 RSS 300MB \u00B7 PSS 200MB \u00B7 SIGSEGV"
                                            "\nLETZTES ENDE \u2014 Stapel:\nframe 1\n[")
                                 .arg(formatLocalTimestamp(exitMs * 1000))));
        // 100000 kB / 1024 = 97.66, which is logged as 98MB.
        QVERIFY(log.contains(QStringLiteral(" \u00B7 ENDE DAVOR LOW_MEMORY \u00B7 %1 \u00B7 RSS 98MB\n").arg(formatLocalTimestamp((exitMs - 1000) * 1000))));
        QCOMPARE(r.sender.texts.size(), 1);
        QVERIFY(r.sender.texts.first().contains(QStringLiteral("Anlass: CRASH_NATIVE")));
        // After a sent crash report, the mark holds the exit's timestamp as text.
        QCOMPARE(SessionReport::readLastReport(r.report.lastReportPath()).mark, QString::number(exitMs));
        // the same end is not reported again
        Rig again;
        again.beta();
        again.exits.records = r.exits.records;
        again.storeLastReport(QString::number(exitMs), 1);
        again.previousRun({});
        again.runReport();
        QVERIFY(again.sender.texts.isEmpty());
    }

    void foreignPressureAndRestingApp()
    {
        Rig r;
        r.beta();
        // A low-memory end with 200000 kB (195MB) and an old timestamp is logged as outside memory
        // pressure and is not reported.
        r.exits.records = {QVariantMap{{"reason", 3}, {"reasonText", "LOW_MEMORY"}, {"timestamp", qint64(1)}, {"rssKb", 200000}}};
        r.previousRun({});
        r.runReport();
        QVERIFY(r.logged().contains(QStringLiteral("LETZTES ENDE war fremder Speicherdruck (App nur 195MB gross, Betrieb rund 250MB) \u2014 kein Bericht")));
        QVERIFY(r.sender.texts.isEmpty());

        Rig s;
        s.beta();
        // the previous run's last line an hour before now; the signal came 10 minutes later
        const qint64 exitMs = s.settings.clock.nowMs() - 3600000 + 1000 + 600000;
        s.exits.records = {QVariantMap{{"reason", 2}, {"reasonText", "SIGNALED"}, {"status", 9}, {"timestamp", exitMs}}};
        s.previousRun({QStringLiteral("ABLAGE fertig")});
        s.runReport();
        const QString log = s.logged();
        QVERIFY(log.contains(QStringLiteral(" \u00B7 LETZTES ENDE SIGNALED \u00B7 Signal 9 \u00B7 ")));
        // Ten quiet minutes between the last line and the signal count as a resting app, so the
        // end is logged but not reported.
        QVERIFY(log.contains(QStringLiteral(" \u00B7 LETZTES ENDE traf eine ruhende App (letzte Zeile 10 min davor) \u2014 kein Bericht\n")));
        QVERIFY(s.sender.texts.isEmpty());
    }

    // Rows for how the previous run's section is cut from the log tail. Without any start line,
    // the whole tail counts. With one start line, everything before it counts. With two or more,
    // the section runs from the second-to-last start up to the last one.
    void sections_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("section");
        QTest::newRow("no start line") << "a\nb\n" << "a\nb\n";
        // A tail whose only start line is its first line gives an empty section, because that
        // start belongs to this run.
        QTest::newRow("only this run's, first line") << "x SITZUNG START\nc\n" << "";
        QTest::newRow("previous and this")
            << "old\n[1] SITZUNG START a\nline\n[2] early\n[3] SITZUNG START b\nnew\n" << "[1] SITZUNG START a\nline\n[2] early\n";
        QTest::newRow("no previous start") << "line\n[3] SITZUNG START b\n" << "line\n";
    }
    void sections()
    {
        QFETCH(QString, tail);
        QFETCH(QString, section);
        QCOMPARE(SessionReport::lastSessionSection(tail), section);
    }

    void lastLineBefore()
    {
        // A fixed instant, so the stamps and the results do not depend on the test clock.
        const qint64 base = 1772366400000;
        const QString tail = stampAt(base) + " a\n" + stampAt(base + 5000) + " b\n[not-a-time] c\n" + stampAt(base + 9000) + " d\n";
        // The result is the stamp of the last line strictly before the given time. For base+8000
        // that is base+5000: the "[not-a-time]" line is skipped and d at base+9000 is too late. At
        // base itself, line a does not count, so the result is nullopt.
        QCOMPARE(SessionReport::lastLineBefore(tail, base + 8000), std::optional<qint64>(base + 5000));
        QCOMPARE(SessionReport::lastLineBefore(tail, base), std::nullopt);
    }

    // Rows for parsing last_report.txt. The mark is trimmed and cut at a "|", and a time that is
    // not a number reads as 0. Without a file, the result is an empty mark and time 0.
    void lastReportFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<qint64>("time");
        QTest::newRow("empty mark") << QByteArray("\n1700") << "" << qint64(1700);
        QTest::newRow("mark with bar") << QByteArray(" 42|x \nabc") << "42" << qint64(0);
        QTest::newRow("missing") << QByteArray() << "" << qint64(0);
    }
    void lastReportFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, mark);
        QFETCH(qint64, time);
        TempDataDir dir;
        // The last row writes no file at all, so readLastReport is given a path that does not
        // exist.
        if (!content.isEmpty())
            dir.write(QStringLiteral("last_report.txt"), content);
        const auto r = SessionReport::readLastReport(dir.file(QStringLiteral("last_report.txt")));
        QCOMPARE(r.mark, mark);
        QCOMPARE(r.timeMs, time);
    }

    // A native crash at level 1 with textureVideoPath off is expected to turn textureVideoPath on,
    // lock the multiview window and raise the level to 2, logging one AUTOMATIK line for each
    // step.
    void reactionToCrash()
    {
        Rig r;
        r.settings.changePlayback([](PlaybackSettings &p) {
            p.textureVideoPath = false;
            p.performanceLevel = 1;
        });
        awaitFuture(r.report.reactToPreviousExit(QVariantMap{{"reasonText", "CRASH_NATIVE"}}), &r.settings.clock);
        const QStringList lines = logTexts();
        QVERIFY(lines.contains(QStringLiteral("AUTOMATIK letztes Ende war \u201ECRASH_NATIVE\" \u2014 schneller Bildweg zurueckgenommen")));
        QVERIFY(lines.contains(QStringLiteral("AUTOMATIK letztes Ende war \u201ECRASH_NATIVE\" \u2014 Multiview-Fenster gesperrt")));
        QVERIFY(lines.contains(QStringLiteral("AUTOMATIK letztes Ende war \u201ECRASH_NATIVE\" \u2014 Stufe 2")));
        QVERIFY(lines.contains(QStringLiteral("AUTOMATIK Leistungsstufe 1 \u2192 2 (Absturz davor)")));
        QVERIFY(r.settings.store->playback().textureVideoPath);
        QVERIFY(r.settings.store->playback().multiviewWindowLocked);
        // at level 2 the level stays
        awaitFuture(r.report.reactToPreviousExit(QVariantMap{{"reasonText", "EXCESSIVE_RESOURCE"}}), &r.settings.clock);
        QCOMPARE(r.settings.store->playback().performanceLevel, 2);
        // a small low-memory end does nothing
        logTexts();
        // 200000 kB is a small low-memory end, and no reaction or log line follows.
        awaitFuture(r.report.reactToPreviousExit(QVariantMap{{"reasonText", "LOW_MEMORY"}, {"rssKb", 200000}}), &r.settings.clock);
        QVERIFY(logTexts().isEmpty());
    }

    // Nothing happens while no multiview window is running. Once one is, the call clears the
    // running flag, sets the lock and logs one line naming the given source.
    void multiviewLock()
    {
        Rig r;
        r.report.lockMultiviewWindowsAfterCrash(QStringLiteral("Multiview"));
        QVERIFY(logTexts().isEmpty());
        r.settings.changePlayback([](PlaybackSettings &p) { p.multiviewWindowRunning = true; });
        r.report.lockMultiviewWindowsAfterCrash(QStringLiteral("Multiview"));
        QVERIFY(!r.settings.store->playback().multiviewWindowRunning);
        QVERIFY(r.settings.store->playback().multiviewWindowLocked);
        QCOMPARE(logTexts(), QStringList{QStringLiteral("MULTIVIEW Fenster-Bildweg gesperrt (Multiview): der letzte Lauf endete mitten in Multiview mit eigenen Fenstern")});
        // QTRY waits for the value to reach the settings file, which may be written after the call
        // returns.
        QTRY_VERIFY(r.settings.file().value("multiviewFensterGesperrt").toBool());
        QVERIFY(!r.settings.file().value("multiviewFensterLaeuft").toBool());
    }
};

QTEST_MAIN(TestSessionReport)
#include "tst_sessionreport.moc"
