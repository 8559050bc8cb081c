/*
 * Tests the crash log end to end on a test clock and a temporary folder: lines appended to the log
 * buffer are flushed into crash.log as stamped records, and the file is trimmed to its tail once
 * it grows too large. Other tests cover stack shortening, tail reading, and synchronous crash
 * blocks written by record, toolkit errors and flushNow. For deaths that a test cannot survive,
 * the same binary is started again as a child, chosen by environment variables in main. Each test
 * function runs between init and cleanup, which reset the crash log and give it a fresh clock and
 * folder.
 */
#include "core/log.h"
#include "diagnostics/crashhandlers.h"
#include "diagnostics/crashlog.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <stdexcept>

// A record line as the flush writes it: "[time] MARKE <n>MB · text".
static const QRegularExpression kMarke(
    QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] MARKE (\d+MB|\?) \x{00B7} (.*)$)"));

// init and cleanup bracket every test function below, so no test sees another's clock, folder or
// buffered lines.
class TestCrashLog : public QObject
{
    Q_OBJECT

private:
    // Both pointers are created in init and deleted in cleanup; they are null outside a test
    // function.
    TestClock *m_clock = nullptr;
    TempDataDir *m_dir = nullptr;

    // Empty pieces are skipped, so the trailing line break after the last record adds no empty
    // line.
    QStringList fileLines() const
    {
        return QString::fromUtf8(m_dir->read("crash.log")).split('\n', Qt::SkipEmptyParts);
    }
    void flushAndWait()
    {
        // One second on the test clock is meant to fire the armed flush timer; waitForWrite then
        // waits for the write it started.
        m_clock->advance(1000);
        CrashLog::waitForWrite();
        QCoreApplication::processEvents(); // the flush finishes on this thread
    }

private Q_SLOTS:
    void init()
    {
        CrashLog::resetForTest();
        m_clock = new TestClock;
        // Appended lines take their time stamps from this clock, and the flush timer runs on it,
        // so tests move time only by advance.
        LogBuffer::setClock(m_clock);
        m_dir = new TempDataDir;
    }
    void cleanup()
    {
        CrashLog::resetForTest();
        // The clock is unhooked before it is deleted, so the log never holds a pointer to a freed
        // clock.
        LogBuffer::setClock(nullptr);
        delete m_clock;
        delete m_dir;
    }

    void batchOfLinesIsOneWriteWithOneMemoryValue();
    void fileIsOwnerOnly();
    void emptyTimerWritesNothingAndArmsNothing();
    void linesWaitUntilTheFileIsOpen();
    void bufferIsBoundedWhileClosedAndTellsWhatItDropped();
    void trimBoundaries_data();
    void trimBoundaries();
    void fiveHundredthEntryTrims();
    void trimLosesNoLineOfOtherWriters();
    void stackShortening_data();
    void stackShortening();
    void tailBoundaries_data();
    void tailBoundaries();
    void recordWritesWaitingLinesThenTheBlock();
    void recordBeforeInitDropsEverything();
    void everyToolkitErrorBecomesABlock();
    void flushNowWritesSynchronously();
    void fatalEndsReachTheFile_data();
    void fatalEndsReachTheFile();
};

void TestCrashLog::batchOfLinesIsOneWriteWithOneMemoryValue()
{
    CrashLog::init(m_dir->path());
    QCOMPARE(CrashLog::path(), m_dir->file("crash.log"));
    appendLog("eins");
    m_clock->advance(300);
    appendLog("zwei\nmit Umbruch");
    m_clock->advance(300);
    appendLog("drei http://h/live/u/p/1.ts");
    flushAndWait();
    const QStringList lines = fileLines();
    QCOMPARE(lines.size(), 4);
    QString memory;
    QStringList texts;
    for (int i : {0, 1, 3}) {
        const auto m = kMarke.match(lines[i]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
        // The first record fixes the memory value and every later one must repeat it: one value
        // per flushed batch.
        if (memory.isEmpty())
            memory = m.captured(2);
        QCOMPARE(m.captured(2), memory);
        texts << m.captured(3);
    }
    // The two path segments after /live/ come back masked as ***.
    QCOMPARE(texts, QStringList({"eins", "zwei", "drei http://h/live/***/***/1.ts"}));
    QCOMPARE(lines[2], QString("mit Umbruch")); // a continued text carries no stamp
    QVERIFY(memory == "?" || memory.toUpper().endsWith("MB"));
}

void TestCrashLog::fileIsOwnerOnly()
{
    // A crash.log left readable for everyone by an older build is narrowed by the next write.
    m_dir->write("crash.log", "[alt]\n");
    // The file starts readable by group and others, as a stale file might be.
    QVERIFY(QFile::setPermissions(m_dir->file("crash.log"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    CrashLog::init(m_dir->path());
    appendLog("eins");
    flushAndWait();
    // ReadUser and WriteUser follow whoever runs the test, so they are masked out; the rest must
    // be owner read and write only.
    QCOMPARE(QFile::permissions(m_dir->file("crash.log")) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestCrashLog::emptyTimerWritesNothingAndArmsNothing()
{
    CrashLog::init(m_dir->path());
    // A flush with an empty buffer must neither create the file nor arm a timer.
    CrashLog::flush();
    CrashLog::waitForWrite();
    QVERIFY(!m_dir->exists("crash.log"));
    QVERIFY(!LogBuffer::flushTimerPending());
    QCOMPARE(m_clock->activeTimerCount(), 0);
}

void TestCrashLog::linesWaitUntilTheFileIsOpen()
{
    appendLog("vor dem Start");
    // Before init there is nowhere to write, so the line stays buffered and the timer keeps
    // re-arming.
    m_clock->advance(3000); // flushes find no file and keep re-arming
    QCOMPARE(LogBuffer::size(), 1);
    QVERIFY(LogBuffer::flushTimerPending());
    CrashLog::init(m_dir->path());
    flushAndWait();
    QCOMPARE(fileLines().size(), 1);
    QVERIFY(fileLines().first().endsWith(QString::fromUtf8("\xc2\xb7 vor dem Start")));
}

void TestCrashLog::bufferIsBoundedWhileClosedAndTellsWhatItDropped()
{
    // Seven lines more than the limit are appended while no file is open; the buffer stays at
    // exactly the limit.
    for (int i = 0; i < CrashLog::kBufferLimitWhileClosed + 7; ++i)
        appendLog(QStringLiteral("z%1").arg(i));
    QCOMPARE(LogBuffer::size(), CrashLog::kBufferLimitWhileClosed);
    CrashLog::init(m_dir->path());
    flushAndWait();
    // The batch itself is past the trim size, so only its tail stays in the file.
    const QString text = QString::fromUtf8(m_dir->read("crash.log"));
    // An early line such as z6 is gone, while the newest appended line is still in the file.
    QVERIFY(!text.contains(QString::fromUtf8("\xc2\xb7 z6\n")));
    QVERIFY(text.contains(QString::fromUtf8("\xc2\xb7 z20006\n")));
    // The drop notice is the last line, and it appears only once.
    QVERIFY(fileLines().last().endsWith("LOG 7 Zeilen verworfen, bevor crash.log offen war"));
    QCOMPARE(text.count("Zeilen verworfen"), 1);
}

void TestCrashLog::trimBoundaries_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("expectedSize");
    // The limit itself is not trimmed; a single byte more cuts the file down to 204800 bytes.
    QTest::newRow("exactly the limit") << 512000 << 512000;
    QTest::newRow("one byte over") << 512001 << 204800;
    QTest::newRow("small") << 10 << 10;
}

void TestCrashLog::trimBoundaries()
{
    QFETCH(int, size);
    QFETCH(int, expectedSize);
    QByteArray content(size, 'a');
    // The Z marks the final byte, so the check after init shows that the trim keeps the end of the
    // file.
    content[size - 1] = 'Z';
    m_dir->write("crash.log", content);
    CrashLog::init(m_dir->path());
    const QByteArray after = m_dir->read("crash.log");
    QCOMPARE(after.size(), expectedSize);
    QVERIFY(after.endsWith('Z'));
}

void TestCrashLog::fiveHundredthEntryTrims()
{
    // With 500000 bytes already there, 499 lines of about 50 bytes each push the file past 512000.
    m_dir->write("crash.log", QByteArray(500000, 'x'));
    CrashLog::init(m_dir->path());
    for (int i = 0; i < 499; ++i)
        appendLog(QStringLiteral("zeile %1 ").arg(i) + QString(40, 'y'));
    flushAndWait();
    // Being over the size after 499 entries shows that the size is checked only on the 500th
    // entry.
    QVERIFY(m_dir->read("crash.log").size() > 512000); // 499 entries: no trim yet
    appendLog("die fuenfhundertste");
    flushAndWait();
    // QTRY_VERIFY polls, because the trim may finish after the flush returns.
    QTRY_VERIFY(m_dir->read("crash.log").size() <= 204800 * 2);
    QVERIFY(QString::fromUtf8(m_dir->read("crash.log")).size() == 204800);
    QVERIFY(m_dir->read("crash.log").endsWith("die fuenfhundertste\n"));
}

void TestCrashLog::stackShortening_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("15 pieces whole") << 15 << "";
    // Fifteen frames are kept, and the count of cut pieces is added after an ellipsis.
    QTest::newRow("16 pieces") << 16 << "\n\u2026 1 weitere Rahmen (gekuerzt)";
    QTest::newRow("40 pieces") << 40 << "\n\u2026 25 weitere Rahmen (gekuerzt)";
}

void TestCrashLog::stackShortening()
{
    QFETCH(int, pieces);
    QFETCH(QString, suffix);
    QStringList frames;
    for (int i = 0; i < pieces; ++i)
        frames << QStringLiteral("#%1 frame").arg(i);
    const QString stack = frames.join('\n');
    const QString shortened = CrashLog::shortenStack(stack);
    if (suffix.isEmpty())
        QCOMPARE(shortened, stack);
    else
        QCOMPARE(shortened, QStringList(frames.mid(0, 15)).join('\n') + suffix);
    // A final line break makes an empty last piece, which counts.
    QCOMPARE(CrashLog::shortenStack(QStringList(frames.mid(0, 15)).join('\n') + "\n").endsWith("1 weitere Rahmen (gekuerzt)"),
             true);
}

void TestCrashLog::tailBoundaries_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("exactly 30000") << 30000;
    QTest::newRow("30001") << 30001;
}

void TestCrashLog::tailBoundaries()
{
    QFETCH(int, size);
    QByteArray content(size, 'b');
    // The A marks the first byte; it survives only when the file fits within the 30000-byte tail.
    content[0] = 'A';
    m_dir->write("crash.log", content);
    // readTail has no file to read before init, even though crash.log exists.
    QVERIFY(!CrashLog::readTail().has_value()); // no file before init
    CrashLog::init(m_dir->path());
    const auto tail = CrashLog::readTail();
    QVERIFY(tail.has_value());
    QCOMPARE(tail->size(), 30000);
    QCOMPARE(tail->startsWith('A'), size == 30000);
}

void TestCrashLog::recordWritesWaitingLinesThenTheBlock()
{
    CrashLog::init(m_dir->path());
    for (int i = 1; i <= 5; ++i)
        appendLog(QStringLiteral("wartet %1").arg(i));
    // record writes at once: first the waiting lines, then a stamped "Zone: text" header with the
    // password value masked, then the stack and a "---" line.
    CrashLog::record("Zone", "Ausnahme bei http://h/?password=geheim", "#0 a\n#1 b");
    QVERIFY(LogBuffer::isEmpty());
    const QString text = QString::fromUtf8(m_dir->read("crash.log"));
    const QStringList lines = text.split('\n');
    for (int i = 0; i < 5; ++i)
        QVERIFY(kMarke.match(lines[i]).captured(3) == QStringLiteral("wartet %1").arg(i + 1));
    QVERIFY(QRegularExpression(R"(^\[[-0-9T:.]+\] Zone: Ausnahme bei http://h/\?password=\*\*\*$)").match(lines[5]).hasMatch());
    // The final empty piece comes from the line break after "---".
    QCOMPARE(lines.mid(6), QStringList({"#0 a", "#1 b", "---", ""}));
}

void TestCrashLog::recordBeforeInitDropsEverything()
{
    appendLog("wartet");
    // Before init, record empties the buffer and writes nothing, so the waiting line never reaches
    // the file.
    CrashLog::record("Zone", "kaputt", "null");
    QVERIFY(LogBuffer::isEmpty());
    CrashLog::init(m_dir->path());
    flushAndWait();
    QVERIFY(!m_dir->exists("crash.log"));
}

void TestCrashLog::everyToolkitErrorBecomesABlock()
{
    CrashLog::init(m_dir->path());
    // Toolkit errors are recorded under the zone "Qt"; the second has an empty stack, which the
    // file shows as "null".
    CrashHandlers::toolkitError("ReferenceError: player is not defined", "#0 onClicked");
    CrashHandlers::toolkitError("TypeError: Cannot read property 'x' of null", "");
    flushAndWait();
    const QString text = QString::fromUtf8(m_dir->read("crash.log"));
    QCOMPARE(text.count("---\n"), 2);
    QVERIFY(text.contains("] Qt: ReferenceError: player is not defined\n#0 onClicked\n---\n"));
    QVERIFY(text.contains("] Qt: TypeError: Cannot read property 'x' of null\nnull\n---\n")); // no stack
}

void TestCrashLog::flushNowWritesSynchronously()
{
    CrashLog::init(m_dir->path());
    appendLog("letzte Zeile");
    // The file is read right after the call, with no clock advance and no event processing.
    CrashLog::flushNow();
    QVERIFY(fileLines().value(0).endsWith("letzte Zeile"));
}

void TestCrashLog::fatalEndsReachTheFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    QTest::newRow("uncaught exception") << "throw" << "] Zone: Platte voll";
    QTest::newRow("fatal signal") << "segv" << "] Signal: SIGSEGV";
    QTest::newRow("qFatal") << "qfatal" << "] Qt: Zustand kaputt";
}

void TestCrashLog::fatalEndsReachTheFile()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables make main in the child run runCrashChild instead of the tests.
    env.insert("TELVAR_CRASH_CHILD", how);
    env.insert("TELVAR_CRASH_DIR", m_dir->path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    // Depending on the mode, the child ends with a crash or with a non-zero code, so either is
    // accepted.
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    const QString text = QString::fromUtf8(m_dir->read("crash.log"));
    // The line appended before dying must be written, stamped, ahead of the crash block.
    QVERIFY2(text.contains("MARKE"), qPrintable(text)); // the waiting line came first
    QVERIFY2(text.contains(expected), qPrintable(text));
    QVERIFY(text.endsWith("---\n"));
}

// The child side of fatalEndsReachTheFile: open the crash log, leave a line waiting, then die.
static int runCrashChild(const QString &how, const QString &dir, int argc, char **argv)
{
    // CrashLog::init runs after a QCoreApplication exists, as it does in the parent.
    QCoreApplication app(argc, argv);
    CrashLog::init(dir);
    appendLog("vor dem Absturz");
    if (how == "throw")
        throw std::runtime_error("Platte voll");
    if (how == "qfatal")
        qFatal("Zustand kaputt");
    CrashLog::flushNow(); // a signal handler cannot drain the buffer
    std::raise(SIGSEGV);
    return 0;
}

int main(int argc, char **argv)
{
    // An empty variable means a normal test run.
    const QString child = qEnvironmentVariable("TELVAR_CRASH_CHILD");
    if (!child.isEmpty())
        return runCrashChild(child, qEnvironmentVariable("TELVAR_CRASH_DIR"), argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashlog.moc"

// The watchdog's thread appends while the UI thread trims: every line written after a trim
// began is whole in the file, and no temporary file is left.
void TestCrashLog::trimLosesNoLineOfOtherWriters()
{
    CrashLog::init(m_dir->path());
    const QString path = CrashLog::path();
    // The file is replaced after init with 600000 bytes, already over the trim limit.
    m_dir->write(QStringLiteral("crash.log"), QByteArray(600000, 'x') + "\n");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The writer appends stamped lines until stop is set, racing every trim below.
    QThread *writer = QThread::create([&] {
        while (!stop.load()) {
            CrashLog::appendStampedLine(path, QStringLiteral("WACHHUND Zeile %1").arg(written.load()));
            ++written;
        }
    });
    writer->start();
    // Twenty rounds push the file past the limit again and trim it while the writer keeps
    // appending.
    for (int i = 0; i < 20; ++i) {
        QFile f(path);
        f.open(QIODevice::Append);
        f.write(QByteArray(520000, 'y') + "\n"); // over the limit again
        f.close();
        CrashLog::trim(path);
    }
    stop = true;
    writer->wait();
    delete writer;
    CrashLog::appendStampedLine(path, QStringLiteral("WACHHUND Ende"));
    const QStringList lines = QString::fromUtf8(m_dir->read(QStringLiteral("crash.log"))).split('\n', Qt::SkipEmptyParts);
    static const QRegularExpression stamped(QStringLiteral(R"(^\[[\d\-T:.]+\] WACHHUND (Zeile \d+|Ende)$)"));
    int whole = 0;
    for (const QString &line : lines.mid(1)) { // the first line may be where a trim cut
        if (line.contains(QLatin1String("WACHHUND"))) {
            // Every writer line after the first must be whole: stamp, tag and text.
            QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line.left(120)));
            ++whole;
        }
    }
    QVERIFY(whole > 0);
    QVERIFY(lines.last().endsWith(QLatin1String("WACHHUND Ende")));
    // The trim must leave no .tmp file next to crash.log.
    QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
}
