// The service brake on the test clock (counting, pauses, the file across restarts) and the
// stores of age ratings, release dates and genres on a temporary data folder.

#include "core/jsonfile.h"
#include "metadata/filmstores.h"
#include "metadata/servicebrake.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives ServiceBrake and the three film stores through a TempDataDir, a TestClock and the shared
// awaitFuture, waitForPendingFileWrites and logTexts helpers, and checks each outcome in memory,
// in the written JSON file and in the log. Brake tests build a RequestFailure with failureAt, feed
// it to noteFailure or engage, then move the clock and read isPaused, pauseEndMs, reason and
// failures. Store tests await load, change entries, await save and wait for pending writes before
// reading the file, so the bytes on disk are complete. Every test owns its folder and clock, so no
// data file exists unless the test writes it first. failureAt turns a status of zero into a
// receive timeout that carries the given text, and turns any other status into an HTTP status
// failure whose text is "HTTP <status>".
RequestFailure failureAt(const QString &host, int status, const QString &text = QStringLiteral("Zeitüberschreitung"))
{
    RequestFailure f;
    f.kind = RequestFailure::Kind::Http;
    f.http = status ? HttpError::Status : HttpError::ReceiveTimeout;
    f.status = status;
    f.host = host;
    f.text = status ? QStringLiteral("HTTP %1").arg(status) : text;
    return f;
}

const QString kTmdbHost = QStringLiteral("api.themoviedb.org");
const QString kProviderHost = QStringLiteral("panel.example");

// Parses a file a store or the brake wrote; content that is not a JSON object gives an empty
// object, so the lookups below yield undefined values instead of failing.
QJsonObject fileObject(const TempDataDir &dir, const QString &name)
{
    return QJsonDocument::fromJson(dir.read(name)).object();
}

} // namespace

class FilmStoresTest : public QObject
{
    Q_OBJECT

private slots:
    // Called before every test so that the log checks below see only the lines the current test
    // produces; refusalPausesAtOnce counts on exactly one line.
    void init() { logTexts(); }

    void refusalPausesAtOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("service");
        QTest::addColumn<qint64>("pauseMs");
        // Each row pairs a refusing host with the track it must pause and that track's pause
        // length; the image host lands on the film-data track as well.
        QTest::newRow("503 from the film-data service") << kTmdbHost << 503 << int(BrakeService::Tmdb) << ServiceBrake::kTmdbPauseMs;
        QTest::newRow("429 from its image host") << QString("image.tmdb.org") << 429 << int(BrakeService::Tmdb) << ServiceBrake::kTmdbPauseMs;
        QTest::newRow("403 from the provider") << kProviderHost << 403 << int(BrakeService::Provider) << ServiceBrake::kProviderPauseMs;
    }
    void refusalPausesAtOnce()
    {
        QFETCH(QString, host);
        QFETCH(int, status);
        QFETCH(int, service);
        QFETCH(qint64, pauseMs);
        TempDataDir dir;
        TestClock clock;
        ServiceBrake brake(dir.path(), &clock);
        // The brake file is read before the first failure is noted; restart shows isPausedNow as
        // the other way to get the file read.
        awaitFuture(brake.load());
        // Only the provider track's signal is watched, so the Tmdb rows can prove that their
        // outage leaves it silent.
        QSignalSpy provider(&brake, &ServiceBrake::providerPauseChanged);
        const auto s = BrakeService(service);
        const auto other = s == BrakeService::Tmdb ? BrakeService::Provider : BrakeService::Tmdb;

        // Provider is passed as the fallback track on purpose: in the Tmdb rows the host must win
        // over it, otherwise the film-data track would stay unpaused.
        QVERIFY(brake.noteFailure(failureAt(host, status), BrakeService::Provider));
        QVERIFY(brake.isPaused(s));
        QVERIFY(!brake.isPaused(other));
        // A refusal pauses at once for the track's full length, e.g. clock time T and kTmdbPauseMs
        // give an end of T + kTmdbPauseMs.
        QCOMPARE(brake.pauseEndMs(s), std::optional<qint64>(clock.nowMs() + pauseMs));
        const QString reason = QString("HTTP %1 von %2").arg(status).arg(host);
        QCOMPARE(brake.lastPauseReason(), std::optional<QString>(reason));
        // A film-data outage never reaches the provider's track (and its banner).
        QCOMPARE(provider.isEmpty(), s == BrakeService::Tmdb);
        const QStringList log = logTexts();
        QCOMPARE(log.size(), 1);
        // The log line names the track key in upper case, then the reason, then the end time that
        // follows "pausiert bis".
        QVERIFY2(log.first().startsWith(QString("BREMSE %1: %2 — pausiert bis ").arg(brakeServiceKey(s).toUpper(), reason)),
                 qPrintable(log.first()));
        // Without this wait the file can still hold the state from before the refusal.
        waitForPendingFileWrites();
        // The file keeps one entry per track under "spuren", keyed by brakeServiceKey, with the
        // end in "bis" and the reason text in "grund".
        const QJsonObject entry = fileObject(dir, "anbieter_bremse.json").value("spuren").toObject().value(brakeServiceKey(s)).toObject();
        QCOMPARE(qint64(entry.value("bis").toDouble()), *brake.pauseEndMs(s));
        QCOMPARE(entry.value("grund").toString(), reason);

        // While paused nothing is counted and the pause is not moved.
        const auto end = brake.pauseEndMs(s);
        clock.advance(60000);
        // noteFailure still answers true here because the track is paused, but the failure neither
        // extends the end nor adds to the count.
        QVERIFY(brake.noteFailure(failureAt(host, status)));
        QCOMPARE(brake.pauseEndMs(s), end);
        QCOMPARE(brake.failures(s), 0);
    }

    // Timeouts pause a track only after ten in a row: nine stay below, a success starts the count
    // again, and only the tenth of the second run engages the brake.
    void failuresInARow()
    {
        TempDataDir dir;
        TestClock clock;
        ServiceBrake brake(dir.path(), &clock);
        awaitFuture(brake.load());
        // The 200-character text shows that the reason keeps only the first 120 characters,
        // followed by an ellipsis.
        const QString longText = QString("x").repeated(200);
        for (int i = 0; i < 9; ++i)
            QVERIFY(!brake.noteFailure(failureAt(kTmdbHost, 0, longText)));
        brake.noteTmdbSuccess();
        for (int i = 0; i < 9; ++i)
            QVERIFY(!brake.noteFailure(failureAt(kTmdbHost, 0, longText)));
        QVERIFY(!brake.isPaused(BrakeService::Tmdb));
        QVERIFY(brake.noteFailure(failureAt(kTmdbHost, 0, longText)));
        QVERIFY(brake.isPaused(BrakeService::Tmdb));
        QCOMPARE(brake.reason(BrakeService::Tmdb),
                 std::optional<QString>(QString("10 Fehlschlaege in Folge (%1…)").arg(QString("x").repeated(120))));
        // Engaging the brake resets the count, so an ended pause starts counting again from zero.
        QCOMPARE(brake.failures(BrakeService::Tmdb), 0);

        // No host: the caller's default decides; a success of the film-data service never
        // resets the provider's count.
        RequestFailure noHost = RequestFailure::badReply("kein JSON", QString());
        for (int i = 0; i < 9; ++i)
            brake.noteFailure(noHost);
        brake.noteTmdbSuccess();
        // The nine provider failures survive a film-data success; only that service's own count is
        // cleared by noteTmdbSuccess.
        QCOMPARE(brake.failures(BrakeService::Provider), 9);
        QVERIFY(brake.noteFailure(noHost));
        QVERIFY(brake.isPaused(BrakeService::Provider));
    }

    void reasonsAreMasked()
    {
        TempDataDir dir;
        TestClock clock;
        ServiceBrake brake(dir.path(), &clock);
        awaitFuture(brake.load());
        // The reason holds a link with credentials in its query; the three checks below cover each
        // place the reason reaches: the file, the log and the in-memory reason.
        brake.engage(BrakeService::Provider, "Fehler bei http://panel.example/get.php?username=anna&password=geheim");
        waitForPendingFileWrites();
        QVERIFY(!dir.read("anbieter_bremse.json").contains("geheim"));
        QVERIFY(!logTexts().join('\n').contains("geheim"));
        QVERIFY(!brake.reason(BrakeService::Provider)->contains("geheim"));
    }

    void pauseEnds()
    {
        TempDataDir dir;
        TestClock clock;
        ServiceBrake brake(dir.path(), &clock);
        awaitFuture(brake.load());
        brake.engage(BrakeService::Tmdb, "HTTP 503 von api.themoviedb.org");
        // The spy is made after engage, so only the change caused by the pause running out is
        // counted.
        QSignalSpy tmdb(&brake, &ServiceBrake::tmdbPauseChanged);
        // One millisecond before the end the pause still holds and nothing has been signalled.
        clock.advance(ServiceBrake::kTmdbPauseMs - 1);
        QVERIFY(tmdb.isEmpty());
        QVERIFY(brake.pauseEndMs(BrakeService::Tmdb));
        // Advancing the test clock alone ends the pause; no query of the brake is needed for the
        // signal to fire.
        clock.advance(1);
        // The end is told without anyone asking, so a banner bound to it goes.
        QCOMPARE(tmdb.size(), 1);
        QCOMPARE(brake.pauseEndMs(BrakeService::Tmdb), std::optional<qint64>());
        QCOMPARE(brake.reason(BrakeService::Tmdb), std::optional<QString>());
        QVERIFY(!brake.isPaused(BrakeService::Tmdb));
    }

    void restart_data()
    {
        QTest::addColumn<QByteArray>("file");
        // The remaining times are relative to the clock, so a row stays valid whatever instant the
        // test clock starts at.
        QTest::addColumn<qint64>("providerLeftMs"); // 0: not paused
        QTest::addColumn<qint64>("tmdbLeftMs");
        QTest::addColumn<QString>("reason");
        // A fresh TestClock is taken to give the same now as the clock in restart(); the absolute
        // "bis" values in the rows depend on that.
        const qint64 now = TestClock().nowMs();
        const QByteArray hour = QByteArray::number(now + 3600000);
        // The film-data entry has a null "grund", so the row leaves the reason column empty and
        // the reason is not compared.
        QTest::newRow("both tracks")
            << QByteArray(R"({"spuren":{"anbieter":{"bis":)" + hour + R"(,"grund":"HTTP 403 von x"},"tmdb":{"bis":)"
                          + QByteArray::number(now + 60000) + R"(,"grund":null}}})")
            << qint64(3600000) << qint64(60000) << "";
        // A file without "spuren" is read as a flat entry for the provider track.
        QTest::newRow("older file: top level is the provider")
            << QByteArray(R"({"bis":)" + hour + R"(,"grund":"alt"})") << qint64(3600000) << qint64(0) << "alt";
        // An end one millisecond in the past loads as no pause at all.
        QTest::newRow("end in the past") << QByteArray(R"({"spuren":{"tmdb":{"bis":)" + QByteArray::number(now - 1) + "}}}")
                                         << qint64(0) << qint64(0) << "";
        // An end given as a string instead of a number is ignored, so the provider track stays
        // free.
        QTest::newRow("end as a text") << QByteArray(R"({"spuren":{"anbieter":{"bis":")" + hour + R"("}}})")
                                       << qint64(0) << qint64(0) << "";
        // A JSON document cut short leaves both tracks unpaused.
        QTest::newRow("damaged") << QByteArray(R"({"spuren":)") << qint64(0) << qint64(0) << "";
    }
    void restart()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, providerLeftMs);
        QFETCH(qint64, tmdbLeftMs);
        QFETCH(QString, reason);
        TempDataDir dir;
        TestClock clock;
        dir.write("anbieter_bremse.json", file);
        ServiceBrake brake(dir.path(), &clock);
        // No load() call here: awaiting isPausedNow reads the file first, and after that the
        // synchronous queries below are valid.
        QCOMPARE(awaitFuture(brake.isPausedNow(BrakeService::Provider)), providerLeftMs > 0);
        QCOMPARE(brake.isPaused(BrakeService::Tmdb), tmdbLeftMs > 0);
        if (providerLeftMs)
            QCOMPARE(*brake.pauseEndMs(BrakeService::Provider), clock.nowMs() + providerLeftMs);
        if (!reason.isEmpty())
            QCOMPARE(brake.lastPauseReason(), std::optional<QString>(reason));
    }

    // The first brake writes its pause and is destroyed at the end of its scope; a second brake
    // over the same folder, an hour later on the clock, must still see the rest of the pause.
    void pauseSurvivesRestart()
    {
        TempDataDir dir;
        TestClock clock;
        {
            ServiceBrake brake(dir.path(), &clock);
            awaitFuture(brake.load());
            brake.noteFailure(failureAt(kProviderHost, 503));
            waitForPendingFileWrites();
        }
        clock.advance(3600000);
        ServiceBrake again(dir.path(), &clock);
        QVERIFY(awaitFuture(again.isPausedNow(BrakeService::Provider)));
        // Only the remaining time is compared, e.g. a pause of kProviderPauseMs engaged an hour
        // earlier has kProviderPauseMs − 3,600,000 ms left.
        QCOMPARE(*again.pauseEndMs(BrakeService::Provider) - clock.nowMs(), ServiceBrake::kProviderPauseMs - 3600000);
        QCOMPARE(again.reason(BrakeService::Provider), std::optional<QString>("HTTP 503 von panel.example"));
        QVERIFY(!again.isPaused(BrakeService::Tmdb));
    }

    void ratings()
    {
        TempDataDir dir;
        // Keys are "m" or "s" plus the id; only whole numbers count: the string "16" and 16.5 are
        // dropped, while -1 marks a title known to have no rating.
        dir.write("fsk_ratings.json", R"({"m1":12,"m2":"16","s3":-1,"m4":16.5})");
        FskRatings store(dir.path());
        awaitFuture(store.load());
        QCOMPARE(store.forMovie(1), std::optional<int>(12));
        QCOMPARE(store.forMovie(2), std::optional<int>());
        QVERIFY(!store.hasMovie(2));
        QVERIFY(!store.hasMovie(4));
        QVERIFY(store.hasSeries(3));
        QCOMPARE(store.seriesRating(3), std::optional<int>());

        // A movie set to no rating is still known, and it is written as -1, as the file check at
        // the end shows.
        store.setMovie(5, std::nullopt);
        store.setSeries(6, 18);
        awaitFuture(store.save());
        waitForPendingFileWrites();
        FskRatings again(dir.path());
        awaitFuture(again.load());
        QVERIFY(again.hasMovie(5));
        QCOMPARE(again.forMovie(5), std::optional<int>());
        QCOMPARE(again.seriesRating(6), std::optional<int>(18));
        // Entries read at load survive a save that changed other keys.
        QCOMPARE(again.forMovie(1), std::optional<int>(12));
        QCOMPARE(fileObject(dir, "fsk_ratings.json").value("m5").toInt(), -1);
    }

    void dates()
    {
        TempDataDir dir;
        // Keys must be numeric ids and values ISO date strings: "x1" and the number value are
        // dropped, and the empty string marks a title known to have no date.
        dir.write("release_dates.json", R"({"10":"2019-05-01","x1":"2000-01-01","11":20000101,"12":""})");
        ReleaseDateStore store(dir.path());
        awaitFuture(store.load());
        QCOMPARE(store.dateOf(10), std::optional<QDate>(QDate(2019, 5, 1)));
        QVERIFY(!store.has(11));
        QVERIFY(store.has(12));
        QCOMPARE(store.dateOf(12), std::optional<QDate>());
        // A year below 1000 is written with four digits ("0987-03-05") and reads back to the same
        // date.
        store.set(13, QDate(987, 3, 5));
        store.set(14, std::nullopt);
        awaitFuture(store.save());
        waitForPendingFileWrites();
        const QJsonObject file = fileObject(dir, "release_dates.json");
        QCOMPARE(file.value("13").toString(), QString("0987-03-05"));
        QCOMPARE(file.value("14").toString(), QString(""));
        // Entries rejected at load are not written back either.
        QVERIFY(!file.contains("x1"));
        ReleaseDateStore again(dir.path());
        awaitFuture(again.load());
        QCOMPARE(again.dateOf(13), std::optional<QDate>(QDate(987, 3, 5)));
        QVERIFY(again.has(14));
    }

    void genres()
    {
        TempDataDir dir;
        GenreStore store(dir.path());
        store.set(1, QString("Drama"));
        awaitFuture(store.save());
        waitForPendingFileWrites();
        // Before load has run, save writes nothing, so a store that was never read cannot
        // overwrite the file on disk.
        QVERIFY2(!dir.exists("genres.json"), "a store that never read its file must not write it");

        awaitFuture(store.load());
        store.set(1, QString("Drama, Komödie"));
        // Surrounding blanks are trimmed, so this set stores the same text as the one before.
        store.set(1, QString("  Drama, Komödie "));
        store.set(2, std::nullopt);
        QVERIFY(store.has(2));
        QCOMPARE(store.genreOf(2), std::optional<QString>());
        QCOMPARE(store.genreOf(1), std::optional<QString>(QString::fromUtf8("Drama, Komödie")));
        awaitFuture(store.save());
        waitForPendingFileWrites();
        QCOMPARE(fileObject(dir, "genres.json").value("1").toString(), QString::fromUtf8("Drama, Komödie"));
        // Nothing changed since: the next save leaves the file alone.
        QFile::remove(dir.file("genres.json"));
        QFile::remove(dir.file("genres.json.bak"));
        // Setting the value it already holds marks nothing as changed, so this save leaves the
        // folder empty.
        store.set(1, QString("Drama, Komödie"));
        awaitFuture(store.save());
        waitForPendingFileWrites();
        QVERIFY(!dir.exists("genres.json"));
    }

    void damagedFile_data()
    {
        QTest::addColumn<bool>("goodCopy");
        QTest::newRow("recovered from the copy") << true;
        QTest::newRow("copy damaged too") << false;
    }
    void damagedFile()
    {
        QFETCH(bool, goodCopy);
        TempDataDir dir;
        // The main file is cut short, so load must fall back to the .bak copy.
        dir.write("fsk_ratings.json", "{\"m1\":12,\"m2"); // cut short
        dir.write("fsk_ratings.json.bak", goodCopy ? R"({"m1":12,"m2":6})" : "garbage");
        FskRatings store(dir.path());
        awaitFuture(store.load());
        // With a good copy, the value of m2 comes from it; otherwise the store starts empty.
        QCOMPARE(store.forMovie(2), goodCopy ? std::optional<int>(6) : std::nullopt);
        // Only when both the file and its copy fail is the "und Kopie unlesbar" line logged.
        QCOMPARE(logTexts().join('\n').contains("fsk_ratings.json und Kopie unlesbar"), !goodCopy);
        store.setMovie(3, 0);
        awaitFuture(store.save());
        waitForPendingFileWrites();
        const QJsonObject file = fileObject(dir, "fsk_ratings.json");
        // The default of -9 tells a stored rating of 0 apart from a missing key.
        QCOMPARE(file.value("m3").toInt(-9), 0);
        // After the save, m2 is in the file only when it came from the copy; a store that started
        // empty writes just m3.
        QCOMPARE(file.contains("m2"), goodCopy);
    }
};

QTEST_GUILESS_MAIN(FilmStoresTest)
#include "tst_filmstores.moc"
