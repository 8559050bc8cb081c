// The sports ticker against a loopback feed: first-sight and goal messages, the ticker
// mode and relevance, the 6-minute back-off, a missing ticker bar, and the bounded states.

#include "l10n/l.h"
#include "sports/sportsticker.h"
#include "sportsrig.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"

#include <QtTest>

namespace {

// Joins the match objects into {"spiele":[...]}. An empty list gives {"spiele":[]}, which
// statesBounded uses to empty the live list.
QByteArray liveFile(const QList<QByteArray> &matches)
{
    QByteArray body = "{\"spiele\":[";
    for (int i = 0; i < matches.size(); ++i)
        body += (i ? "," : "") + matches.at(i);
    return body + "]}";
}

// For example, game("Bayern","Dortmund",1,0,"45'") gives
// {"sport":"fussball","liga":"Bundesliga","heim":"Bayern","gast":"Dortmund","tore":[1,0],"stand":"45'"}.
QByteArray game(const char *home, const char *away, int h, int a, const char *status,
                const char *sport = "fussball", const char *league = "Bundesliga")
{
    // The four strings fill %1 to %4 in one call. Each later arg() then fills the lowest marker
    // left, so h, a and status land in %5, %6 and %7.
    return QStringLiteral(R"({"sport":"%1","liga":"%2","heim":"%3","gast":"%4","tore":[%5,%6],"stand":"%7"})")
        .arg(QString::fromUtf8(sport), QString::fromUtf8(league), QString::fromUtf8(home), QString::fromUtf8(away))
        .arg(h)
        .arg(a)
        .arg(QLatin1String(status))
        .toUtf8();
}

QString goal()
{
    // Taken from the running locale's catalogue, so the expectations hold whatever language the
    // test runs in.
    return L::current()->tickerGoal();
}

// Adds a ticker on the feed rig and a display that records what it is given.
struct TickerRig : FeedRig
{
    // Members are initialised after the FeedRig base, so service, profile and clock exist when the
    // ticker is built.
    SportsTicker ticker{*service, profile, clock};
    // Texts the display accepted; pollWith clears it, so it holds one poll's messages.
    QStringList shown;
    // False stands for a missing ticker bar: the display records nothing and returns false.
    bool barOnScreen = true;

    TickerRig()
    {
        // "alle" makes every match relevant, as the relevance row "all" shows.
        profile.prefs.tickerMode = QStringLiteral("alle");
        ticker.setDisplay([this](const QString &text) {
            if (barOnScreen)
                shown << text;
            return barOnScreen;
        });
        // An empty sport filter is served before any poll asks for it.
        files->put("filter.json", R"({"sportarten":{}})");
    }
    // One full poll with a fresh live list.
    QStringList pollWith(const QList<QByteArray> &matches)
    {
        files->put("live.json", liveFile(matches));
        // Advancing by the freshness span makes the cached live list stale, so the poll fetches
        // the file just put.
        clock.advance(SportsService::kLiveFreshMs);
        shown.clear();
        awaitFuture(ticker.poll());
        return shown;
    }
};

} // namespace

class TestSportsTicker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The test CA must be valid before any case runs; a broken CA fails here rather than
        // somewhere deep in a case.
        QVERIFY(TestCa::primary().isValid());
    }

    void parseMode_data()
    {
        // Rows: a stored name wins. With none stored, the mode follows from the prefs: sports and
        // clubs give club, sports alone give selection, no sports give off. "Alle" with a capital
        // does not match "alle" and yields selection.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("sports");
        QTest::addColumn<QStringList>("clubs");
        QTest::addColumn<SportTickerMode>("mode");
        QTest::newRow("stored wins") << "auswahl" << QStringList{} << QStringList{} << SportTickerMode::selection;
        QTest::newRow("none, no sports, clubs") << "" << QStringList{} << QStringList{"Bayern"} << SportTickerMode::off;
        QTest::newRow("none, sports, clubs") << "" << QStringList{"fussball"} << QStringList{"Bayern"}
                                             << SportTickerMode::club;
        QTest::newRow("none, sports") << "" << QStringList{"fussball"} << QStringList{} << SportTickerMode::selection;
        QTest::newRow("unknown name") << "Alle" << QStringList{"darts"} << QStringList{} << SportTickerMode::selection;
        QTest::newRow("off") << "aus" << QStringList{"darts"} << QStringList{} << SportTickerMode::off;
    }
    void parseMode()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, sports);
        QFETCH(QStringList, clubs);
        // An empty string in a row stands for no stored name at all.
        const std::optional<QString> name = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
        QTEST(SportsTicker::parseMode(name, sports, clubs), "mode");
    }

    void relevance_data()
    {
        // Rows: off never matches and all always does. Club matches Bayern at home. Selection
        // matches a chosen sport whose country lists no leagues (any league of it), or a listed
        // league even for an unchosen sport, and everything when nothing is chosen.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("sports");
        QTest::addColumn<SportSelection>("leagues");
        QTest::addColumn<QString>("sport");
        QTest::addColumn<QString>("league");
        QTest::addColumn<bool>("relevant");
        QTest::newRow("off") << "aus" << QStringList{} << SportSelection{} << "fussball" << "x" << false;
        QTest::newRow("all") << "alle" << QStringList{"darts"} << SportSelection{} << "fussball" << "x" << true;
        QTest::newRow("club: home") << "verein" << QStringList{} << SportSelection{} << "fussball" << "x" << true;
        QTest::newRow("selection: country all leagues")
            << "auswahl" << QStringList{"fussball"} << SportSelection{{"Spanien", {}}} << "fussball" << "Serie A" << true;
        QTest::newRow("selection: other sport")
            << "auswahl" << QStringList{"fussball"} << SportSelection{} << "handball" << "x" << false;
        QTest::newRow("selection: league listed")
            << "auswahl" << QStringList{} << SportSelection{{"Italien", {"Serie A"}}} << "darts" << "Serie A" << true;
        QTest::newRow("selection: league not listed")
            << "auswahl" << QStringList{"fussball"} << SportSelection{{"Italien", {"Serie A"}}} << "fussball" << "Liga"
            << false;
        QTest::newRow("selection: nothing chosen") << "auswahl" << QStringList{} << SportSelection{} << "darts" << ""
                                                   << true;
    }
    void relevance()
    {
        FeedRig rig;
        // A plain FeedRig is enough, since isRelevant needs no display and no poll.
        SportsTicker ticker(*rig.service, rig.profile, rig.clock);
        QFETCH(QString, mode);
        rig.profile.prefs.tickerMode = mode;
        QFETCH(QStringList, sports);
        QFETCH(SportSelection, leagues);
        rig.profile.prefs.sports = sports;
        rig.profile.prefs.leagues = leagues;
        // The match below always has Bayern at home, so the club row holds only through this list.
        rig.profile.prefs.clubs = {QStringLiteral("Bayern")};
        QFETCH(QString, sport);
        QFETCH(QString, league);
        QTEST(ticker.isRelevant(sport, league, QStringLiteral("Bayern"), QStringLiteral("Köln")), "relevant");
    }

    void messages()
    {
        TickerRig rig;
        // A running match seen for the first time shows "home - away  h:a  status  ·  league"; the
        // not-started "NS" match shows nothing.
        QCOMPARE(rig.pollWith({game("Bayern", "Dortmund", 1, 0, "45'"), game("Mainz", "Köln", 0, 0, "NS")}),
                 QStringList{QStringLiteral("Bayern - Dortmund  1:0  45'  ·  Bundesliga")});
        // Unchanged: nothing. Kick-off of a match first seen before it started: nothing.
        QVERIFY(rig.pollWith({game("Bayern", "Dortmund", 1, 0, "45'"), game("Mainz", "Köln", 0, 0, "1'")}).isEmpty());
        // A change of status alone: nothing; a goal: the goal message through the catalogue.
        QCOMPARE(rig.pollWith({game("Bayern", "Dortmund", 1, 0, "HZ"), game("Mainz", "Köln", 0, 1, "12'")}),
                 QStringList{goal() + QStringLiteral("  Mainz - Köln  0:1  12'")});
        // Goal alerts off: the score is stored silently.
        rig.profile.prefs.tickerGoals = false;
        QVERIFY(rig.pollWith({game("Mainz", "Köln", 0, 2, "80'")}).isEmpty());
        rig.profile.prefs.tickerGoals = true;
        QVERIFY(rig.pollWith({game("Mainz", "Köln", 0, 2, "80'")}).isEmpty());
        // One live.json fetch per poll so far, five in all, each after the freshness span.
        QCOMPARE(rig.requestsFor("live.json").size(), 5);
        // Without a status the goal message ends with the score.
        QCOMPARE(rig.pollWith({game("Mainz", "Köln", 0, 3, "")}), QStringList{goal() + QStringLiteral("  Mainz - Köln  0:3")});
    }

    // The goal word comes from the catalogue.
    void goalWord()
    {
        QCOMPARE(L::forLocale("de")->tickerGoal(), QStringLiteral("TOR:"));
        QCOMPARE(L::forLocale("en")->tickerGoal(), QStringLiteral("GOAL:"));
    }

    // Nothing relevant running: the next full check waits 6 minutes; restart lifts the wait.
    void backOffAndRestart()
    {
        // Club mode for Bayern, with only Mainz-Köln running: nothing is relevant, and a next
        // check time is set.
        TickerRig rig;
        rig.profile.prefs.tickerMode = QStringLiteral("verein");
        rig.profile.prefs.clubs = {QStringLiteral("Bayern")};
        rig.pollWith({game("Mainz", "Köln", 0, 0, "10'")});
        QCOMPARE(rig.requestsFor("live.json").size(), 1);
        QVERIFY(rig.ticker.nextCheckAtMs());
        // Both polls advance the clock yet fetch nothing, so the wait still holds after two
        // freshness spans.
        rig.pollWith({game("Bayern", "Köln", 0, 0, "10'")});
        rig.pollWith({game("Bayern", "Köln", 0, 0, "10'")});
        QCOMPARE(rig.requestsFor("live.json").size(), 1);
        QCOMPARE(rig.pollWith({game("Bayern", "Köln", 0, 0, "10'")}).size(), 1); // 6 minutes on
        QCOMPARE(rig.requestsFor("live.json").size(), 2);
        QVERIFY(!rig.ticker.nextCheckAtMs());

        // Switching the club to Schalke makes the Bayern match irrelevant, and the wait is set
        // again.
        rig.profile.prefs.clubs = {QStringLiteral("Schalke")};
        rig.pollWith({game("Bayern", "Köln", 0, 0, "10'")});
        QVERIFY(rig.ticker.nextCheckAtMs());
        rig.files->put("live.json", liveFile({game("Schalke", "Bochum", 0, 0, "5'")}));
        rig.clock.advance(SportsService::kLiveFreshMs);
        logTexts();
        // restart() drops the wait: the poll it starts fetches at once, shows the Schalke match
        // and logs the mode line.
        rig.ticker.restart();
        QVERIFY(rig.ticker.isRunning());
        QVERIFY(QTest::qWaitFor([&] { return rig.shown.size() == 1; }));
        QCOMPARE(logTexts().filter(QStringLiteral("SPORTTICKER an: ")),
                 QStringList{QStringLiteral("SPORTTICKER an: verein, ")});
    }

    // start() polls at once and then every kPollMs on the test clock; a goal between polls appears
    // at the next tick.
    void timerPollsEveryTwoMinutes()
    {
        TickerRig rig;
        rig.files->put("live.json", liveFile({game("A", "B", 0, 0, "1'")}));
        rig.ticker.start();
        QVERIFY(QTest::qWaitFor([&] { return rig.shown.size() == 1; }));
        rig.files->put("live.json", liveFile({game("A", "B", 1, 0, "3'")}));
        rig.shown.clear();
        rig.clock.advance(SportsTicker::kPollMs);
        QVERIFY(QTest::qWaitFor([&] { return rig.shown.size() == 1; }));
        QCOMPARE(rig.shown.first(), goal() + QStringLiteral("  A - B  1:0  3'"));
        rig.ticker.stop();
        QVERIFY(!rig.ticker.isRunning());

        // Mode off at start: no timer, no request.
        TickerRig quiet;
        // With the mode off, start() does not run, and even a direct poll sends no request.
        quiet.profile.prefs.tickerMode = QStringLiteral("aus");
        quiet.ticker.start();
        QVERIFY(!quiet.ticker.isRunning());
        QVERIFY(quiet.pollWith({game("A", "B", 0, 0, "1'")}).isEmpty());
        QCOMPARE(quiet.requestsFor("live.json").size(), 0);
    }

    // Without a ticker bar the first message is lost and the poll ends; the next match is
    // looked at again at the next poll.
    void noBarOnScreen()
    {
        TickerRig rig;
        rig.barOnScreen = false;
        // The refused display ends the poll before C-D. A-B is not shown again next time, so its
        // state was kept even though its message was lost.
        rig.pollWith({game("A", "B", 0, 0, "1'"), game("C", "D", 0, 0, "1'")});
        rig.barOnScreen = true;
        QCOMPARE(rig.pollWith({game("A", "B", 0, 0, "1'"), game("C", "D", 0, 0, "1'")}),
                 QStringList{QStringLiteral("C - D  0:0  1'  ·  Bundesliga")});
    }

    // A match that left the live list has ended: its state goes.
    void statesBounded()
    {
        TickerRig rig;
        // Three matches are listed but two states are kept; the not-started curling match adds
        // none.
        rig.pollWith({game("A", "B", 0, 0, "1'"), game("C", "D", 0, 0, "1'"), game("E", "F", 0, 0, "NS", "curling")});
        QCOMPARE(rig.ticker.lastStateCount(), 2);
        rig.pollWith({game("C", "D", 0, 0, "1'")});
        QCOMPARE(rig.ticker.lastStateCount(), 1);
        // An empty live list removes every stored state.
        rig.pollWith({});
        QCOMPARE(rig.ticker.lastStateCount(), 0);
    }
};

// Runs on a QCoreApplication without a GUI; the ticker's display here is a plain callback.
QTEST_GUILESS_MAIN(TestSportsTicker)
#include "tst_sportsticker.moc"
