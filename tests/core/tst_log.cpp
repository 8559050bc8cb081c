#include "core/log.h"
#include "support/testclock.h"

#include <QtTest>

class TestLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        setMaskingSource({});
        LogBuffer::takeAll();
    }
    void cleanup()
    {
        setMaskingSource({});
        LogBuffer::setFlushHandler({});
        LogBuffer::setClock(nullptr);
        LogBuffer::takeAll();
    }

    void masksAddressesAndFields_data();
    void masksAddressesAndFields();
    void masksConfiguredCredentials_data();
    void masksConfiguredCredentials();
    void hostsMaskedOnlyWhenAsked();
    void linesAreStampedAndBatchedByOneTimer();
    void bufferDropsOldestWhenBounded();
};

void TestLog::masksAddressesAndFields_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");

    QTest::newRow("query credentials")
        << "GET http://h.tv/player_api.php?username=alice&password=s3cret&action=get_live_streams"
        << "GET http://h.tv/player_api.php?username=***&password=***&action=get_live_streams";
    QTest::newRow("token keeps its case") << "x?a=1&TOKEN=abc123" << "x?a=1&TOKEN=***";
    QTest::newRow("empty value") << "u?user=&pwd=" << "u?user=***&pwd=***";
    QTest::newRow("value ends at quote") << "\"http://a/b?pass=xyz\" done" << "\"http://a/b?pass=***\" done";
    QTest::newRow("access_token and api_key") << "x?access_token=tt&api_key=kk&key=zz"
                                              << "x?access_token=***&api_key=***&key=***";
    QTest::newRow("portal mac") << "portal.php?type=stb&mac=00:1A:79:12:34:56&x=1"
                                << "portal.php?type=stb&mac=***&x=1";
    QTest::newRow("suffix names only with own separator") << "x?my_user=bob" << "x?my_user=bob";
    QTest::newRow("live path") << "http://h:8080/live/alice/pw/123.ts" << "http://h:8080/live/***/***/123.ts";
    QTest::newRow("series path keeps case") << "http://h/Series/alice/pw/9.mkv"
                                            << "http://h/Series/***/***/9.mkv";
    QTest::newRow("timeshift path") << "http://h/timeshift/alice/pw/60/2026-01-01:10-00/5.ts"
                                    << "http://h/timeshift/***/***/60/2026-01-01:10-00/5.ts";
    QTest::newRow("short stream path") << "http://host.tv:8080/alice/pw/42.mp4"
                                       << "http://host.tv:8080/***/***/42.mp4";
    QTest::newRow("short path, long extension matches prefix") << "http://h.tv/alice/pw/42.mpegts"
                                                               << "http://h.tv/***/***/42.mpegts";
    QTest::newRow("short path, name not digits") << "http://h.tv/alice/pw/a42.mp4"
                                                 << "http://h.tv/alice/pw/a42.mp4";
    QTest::newRow("short path, one-letter extension") << "http://h.tv/alice/pw/42.m"
                                                      << "http://h.tv/alice/pw/42.m";
    QTest::newRow("user info") << "rtmp://alice:pw@cdn.tv/app" << "rtmp://***:***@cdn.tv/app";
    QTest::newRow("user info, @ in the password") << "Fehler http://alice:p@ss@cdn.tv:80/app"
                                                  << "Fehler http://***:***@cdn.tv:80/app";
    QTest::newRow("no user info in a port") << "http://cdn.tv:8080/a@b" << "http://cdn.tv:8080/a@b";
    QTest::newRow("bearer token") << "Authorization: Bearer eyJhbGciOi.x-y_z" << "Authorization: Bearer ***";
    QTest::newRow("basic credentials") << "Authorization: Basic YWxpY2U6cHc=, weiter" << "Authorization: Basic ***, weiter";
    QTest::newRow("cookie header") << "Cookie: mac=00:1A:79:AB:CD:EF; stb_lang=de; timezone=Europe/Berlin"
                                   << "Cookie: ***";
    QTest::newRow("set-cookie header") << "Set-Cookie: PHPSESSID=abc123; path=/" << "Set-Cookie: ***";
    QTest::newRow("portal mac in cookie text") << "Handshake mit mac=00:1A:79:AB:CD:EF; stb_lang=de"
                                               << "Handshake mit mac=***; stb_lang=de";
    QTest::newRow("encoded nested stream path")
        << "GET http://proxy.tv/play?url=http%3A%2F%2Fh.tv%2Flive%2Falice%2Fpw%2F1.ts fertig"
        << "GET http://proxy.tv/play?url=http://h.tv/live/***/***/1.ts fertig";
    QTest::newRow("encoded nested query")
        << "x?src=http%3A%2F%2Fh%2Fplayer_api.php%3Fusername%3Dalice%26password%3Dpw"
        << "x?src=http://h/player_api.php?username=***&password=***";
    QTest::newRow("twice encoded") << "u=http%253A%252F%252Fa%253Ab%2540h%252F" << "u=http://***:***@h/";
    QTest::newRow("encoded without secrets stays") << "Titel Film%20A (2001)" << "Titel Film%20A (2001)";
    QTest::newRow("address options") << "PLAYER http://h/1.m3u8|user-agent=VLC&referer=http://r/&Cookie=s%3D1 weiter"
                                     << "PLAYER http://h/1.m3u8|user-agent=***&referer=***&Cookie=*** weiter";
    QTest::newRow("bar without options") << "a | b=c" << "a | b=c";
    QTest::newRow("json credential fields")
        << R"({"user_info":{"username":"alice","password":"p\"w","status":"Active"}})"
        << R"({"user_info":{"username":"***","password":"***","status":"Active"}})";
    QTest::newRow("portal token in reply") << R"({"js":{"token":"ABCDEF0123"}})" << R"({"js":{"token":"***"}})";
    QTest::newRow("plain line untouched") << "LADEN 1200 Sender in 0.8 s" << "LADEN 1200 Sender in 0.8 s";
}

void TestLog::masksAddressesAndFields()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(maskSecrets(in), out);
}

void TestLog::masksConfiguredCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("otherSecrets");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");

    QTest::newRow("four-letter user everywhere") << "anna" << "" << QStringList() << "hannah anna annabel"
                                                 << "h***h *** ***bel";
    QTest::newRow("three-letter user left alone") << "bob" << "" << QStringList() << "bob said bobby"
                                                  << "bob said bobby";
    QTest::newRow("trimmed value") << "  karl  " << "" << QStringList() << "user karl" << "user ***";
    QTest::newRow("short password as a word") << "" << "x1" << QStringList() << "pw x1, not ax1 or x12"
                                              << "pw ***, not ax1 or x12";
    QTest::newRow("long password inside words") << "" << "geheim" << QStringList() << "ungeheimlich"
                                                << "un***lich";
    QTest::newRow("password holding the user name") << "anna" << "anna1234" << QStringList()
                                                    << "login anna1234 fuer anna" << "login *** fuer ***";
    QTest::newRow("address holding the password") << "" << "pw12" << QStringList{"http://l.tv/get?k=pw12xyz"}
                                                  << "lade http://l.tv/get?k=pw12xyz" << "lade ***";
    QTest::newRow("playlist address of another line")
        << "" << "" << QStringList{"http://list.example/get.php?u=a&p=b"}
        << "lade http://list.example/get.php?u=a&p=b jetzt" << "lade *** jetzt";
}

void TestLog::masksConfiguredCredentials()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, otherSecrets);
    QFETCH(QString, in);
    QFETCH(QString, out);
    setMaskingSource([=] {
        MaskingSource s;
        s.activeUser = user;
        s.activePassword = password;
        s.otherSecrets = otherSecrets;
        return s;
    });
    QCOMPARE(maskSecrets(in), out);
}

void TestLog::hostsMaskedOnlyWhenAsked()
{
    setMaskingSource([] {
        MaskingSource s;
        s.activeHost = "http://tv.example.net:8080";
        s.activeHosts = {" http://backup.example.org ", "abc"};
        return s;
    });
    const QString text = "Fehler http://tv.example.net:8080 und tv.example.net, backup.example.org, abc";
    QCOMPARE(maskSecrets(text, true), QString("Fehler *** und ***, ***, abc"));
    QCOMPARE(maskSecrets(text, false), text);
}

void TestLog::linesAreStampedAndBatchedByOneTimer()
{
    TestClock clock(QDateTime(QDate(2026, 12, 15), QTime(18, 30, 5, 123)).toMSecsSinceEpoch() * 1000 + 456);
    LogBuffer::setClock(&clock);
    int flushes = 0;
    QList<LogEntry> written;
    LogBuffer::setFlushHandler([&] {
        ++flushes;
        written += LogBuffer::takeAll();
    });

    appendLog("eins ?password=x");
    clock.advance(400);
    appendLog("zwei");
    QVERIFY(LogBuffer::flushTimerPending());
    QCOMPARE(clock.activeTimerCount(), 1);
    clock.advance(599);
    QCOMPARE(flushes, 0);
    clock.advance(1);
    QCOMPARE(flushes, 1);
    QCOMPARE(written.size(), 2);
    QCOMPARE(written[0].time, QString("2026-12-15T18:30:05.123456"));
    QCOMPARE(written[0].text, QString("eins ?password=***"));
    QCOMPARE(written[1].time, QString("2026-12-15T18:30:05.523456"));
    QCOMPARE(written[1].text, QString("zwei"));

    clock.advance(5000); // nothing logged: no flush, no timer
    QCOMPARE(flushes, 1);
    QVERIFY(!LogBuffer::flushTimerPending());

    clock.setWallTimeUs(QDateTime(QDate(2026, 12, 15), QTime(19, 0, 0, 7)).toMSecsSinceEpoch() * 1000);
    appendLog("drei");
    clock.advance(1000);
    QCOMPARE(written.last().time, QString("2026-12-15T19:00:00.007")); // no zero microseconds
}

void TestLog::bufferDropsOldestWhenBounded()
{
    LogBuffer::setLimit(3);
    LogBuffer::resetDroppedCount();
    for (int i = 0; i < 5; ++i)
        appendLog(QStringLiteral("zeile %1").arg(i));
    const QList<LogEntry> kept = LogBuffer::takeAll();
    QCOMPARE(kept.size(), 3);
    QCOMPARE(kept.first().text, QString("zeile 2"));
    QCOMPARE(LogBuffer::droppedCount(), 2);
    LogBuffer::setLimit(0);
    for (int i = 0; i < 50; ++i)
        appendLog("x");
    QCOMPARE(LogBuffer::size(), 50);
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
