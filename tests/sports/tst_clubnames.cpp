// The club-name normal form, the club words, the candidate channels of a fixture and the
// evidence a programme guide gives for it.

#include "sports/clubnames.h"

#include <QtTest>

namespace {

// Times here are milliseconds, so one minute is 60,000.
constexpr qint64 kMin = 60LL * 1000;
// A fixed kick-off instant in milliseconds since the epoch. Every fixture and entry is placed
// relative to it.
const qint64 kKickOff = 1772370000000LL;

// Only id and name are set, and the tests compare ids.
Channel channel(int id, const QString &name)
{
    Channel c;
    c.id = id;
    c.name = name;
    return c;
}

// A football fixture titled "home - away" that lasts 120 minutes from kick-off.
SportFixture match(const QString &home, const QString &away, const QString &league = QStringLiteral("Bundesliga"))
{
    SportFixture f;
    f.sport = Sport::football;
    f.home = home;
    f.away = away;
    f.title = home + QStringLiteral(" - ") + away;
    f.league = league;
    f.startMs = kKickOff;
    f.endMs = kKickOff + 120 * kMin;
    return f;
}

// An entry starting `offsetMin` after kick-off and lasting `lengthMin`.
EventProgrammeEntry entry(const QString &title, int offsetMin, int lengthMin = 120, const QString &text = {})
{
    // For example, entry("x", -30) runs from 30 minutes before kick-off to 90 minutes after it.
    return {title, kKickOff + offsetMin * kMin, kKickOff + (offsetMin + lengthMin) * kMin, text};
}

} // namespace

// QtTest data columns and QFETCH need these types registered as metatypes.
Q_DECLARE_METATYPE(QList<EventProgrammeEntry>)
Q_DECLARE_METATYPE(SportFixture)

class TestClubNames : public QObject
{
    Q_OBJECT

private slots:
    // The rows trace the normal form: lower case, with punctuation runs collapsed to single spaces
    // and trimmed. ä, ö, ü and ß expand to ae, oe, ue and ss, while other accents such as ô become
    // a space. Some names map to a fixed form: Cologne becomes koeln, Munich becomes muenchen,
    // Mönchengladbach becomes gladbach, and country names become German ones. The club words then
    // drop tokens such as fc, 1, borussia, real and vs. They keep repeats and can be empty.
    void normalForm_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("normal");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("koeln") << "1. FC Köln" << "1 fc koeln" << QStringList{"koeln"};
        QTest::newRow("gladbach") << "Borussia Mönchengladbach" << "borussia gladbach" << QStringList{"gladbach"};
        QTest::newRow("m'gladbach") << "M'gladbach" << "gladbach" << QStringList{"gladbach"};
        QTest::newRow("munich") << "FC Bayern Munich" << "fc bayern muenchen" << QStringList{"bayern", "muenchen"};
        QTest::newRow("cologne") << "Cologne" << "koeln" << QStringList{"koeln"};
        QTest::newRow("umlauts") << "Fürth ÖSTERREICH Straße" << "fuerth oesterreich strasse"
                                 << QStringList{"fuerth", "oesterreich", "strasse"};
        QTest::newRow("bosnia") << "Bosnia and Herzegovina" << "bosnien" << QStringList{"bosnien"};
        QTest::newRow("accent not folded") << "Côte d'Ivoire" << "c te d ivoire" << QStringList{"ivoire"};
        QTest::newRow("cote d'ivoire") << "Cote d'Ivoire" << "elfenbeinkueste" << QStringList{"elfenbeinkueste"};
        QTest::newRow("one-word countries") << "Germany vs. Turkiye" << "deutschland vs tuerkei"
                                            << QStringList{"deutschland", "tuerkei"};
        QTest::newRow("phrase inside") << "U21 Northern Ireland Women" << "u21 nordirland women"
                                       << QStringList{"u21", "nordirland", "women"};
        QTest::newRow("only ignored words") << "FC United" << "fc united" << QStringList{};
        QTest::newRow("repeats kept") << "Bayern Bayern" << "bayern bayern" << QStringList{"bayern", "bayern"};
        QTest::newRow("punctuation runs") << "  --Real  Madrid!!  " << "real madrid" << QStringList{"madrid"};
        QTest::newRow("empty") << "" << "" << QStringList{};
    }
    void normalForm()
    {
        QFETCH(QString, input);
        QTEST(normaliseClubName(input), "normal");
        QTEST(clubWords(input), "words");
        // A missing name gives no words rather than failing.
        QVERIFY(clubWords(std::nullopt).isEmpty());
    }

    void wordSet()
    {
        // Unlike clubWords, the set keeps fc and 1, and it stores the repeated fc once.
        QCOMPARE(clubWordSet(QStringLiteral("FC 1. FC Köln")), (QSet<QString>{"fc", "1", "koeln"}));
    }

    // "rtl" matches "RTL HD" but not "RTLZWEI", where it is only the start of a word. Each channel
    // comes out once, in the order of the first name that matches it: "sky" finds 5, "dazn" finds
    // 1 and 2, and "sky sport" adds nothing new.
    void candidates_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("long name is a substring") << QStringList{"dazn"} << QList<int>{1, 2};
        QTest::newRow("short name a whole word") << QStringList{"rtl"} << QList<int>{3};
        QTest::newRow("each channel once, by name order") << QStringList{"sky", "dazn", "sky sport"}
                                                          << QList<int>{5, 1, 2};
        QTest::newRow("none") << QStringList{} << QList<int>{};
    }
    void candidates()
    {
        const QList<Channel> channels = {channel(1, "DAZN 1 HD"), channel(2, "de: dazn event 3"), channel(3, "RTL HD"),
                                         channel(4, "RTLZWEI"), channel(5, "Sky Sport Bundesliga")};
        QFETCH(QStringList, names);
        QList<int> got;
        for (const Channel &c : candidateChannels(names, channels))
            got << c.id;
        QTEST(got, "ids");
    }

    // Each row gives a fixture, one channel's guide entries and the evidence expected. An entry
    // naming both clubs counts if it starts at most 45 minutes after kick-off, so 45 is a match
    // and 46 is free. A late entry without the clubs gives nothing. Where several entries overlap
    // the match, the strongest kind wins. In "stronger kind kept", Nachrichten ends before
    // kick-off, so Fussball (sport) loses to Bundesliga am Samstag (competition).
    void evidence_data()
    {
        QTest::addColumn<SportFixture>("fixture");
        QTest::addColumn<QList<EventProgrammeEntry>>("entries");
        QTest::addColumn<ChannelEvidence>("expected");
        const SportFixture bayern = match("FC Bayern München", "Borussia Dortmund");
        QTest::newRow("both clubs named") << bayern << QList<EventProgrammeEntry>{entry("Live: Bayern - Dortmund", -30)}
                                          << ChannelEvidence::match;
        QTest::newRow("clubs in the description")
            << bayern << QList<EventProgrammeEntry>{entry("Bundesliga live", -5, 150, "FC Bayern Muenchen gegen Dortmund")}
            << ChannelEvidence::match;
        QTest::newRow("starts 45 min after") << bayern << QList<EventProgrammeEntry>{entry("Bayern München - Dortmund", 45)}
                                             << ChannelEvidence::match;
        QTest::newRow("starts 46 min after") << bayern << QList<EventProgrammeEntry>{entry("Bayern München - Dortmund", 46)}
                                             << ChannelEvidence::free;
        QTest::newRow("near only, another kind never")
            << bayern << QList<EventProgrammeEntry>{entry("Bundesliga Magazin", 40, 30)} << ChannelEvidence::free;
        QTest::newRow("other pairing") << bayern
                                       << QList<EventProgrammeEntry>{entry("Bundesliga: Mainz - Freiburg", -10)}
                                       << ChannelEvidence::other;
        QTest::newRow("competition") << bayern << QList<EventProgrammeEntry>{entry("Bundesliga Konferenz", -10)}
                                     << ChannelEvidence::competition;
        QTest::newRow("sport") << bayern << QList<EventProgrammeEntry>{entry("Fussball heute", -10)}
                               << ChannelEvidence::sport;
        QTest::newRow("stronger kind kept")
            << bayern
            << QList<EventProgrammeEntry>{entry("Nachrichten", -60, 55), entry("Fussball", -60, 65),
                                          entry("Bundesliga am Samstag", -20, 60), entry("Wetter", 0, 5)}
            << ChannelEvidence::competition;
        QTest::newRow("nothing overlaps") << bayern << QList<EventProgrammeEntry>{entry("Film", -300, 60)}
                                          << ChannelEvidence::free;
        QTest::newRow("one club only") << bayern << QList<EventProgrammeEntry>{entry("Bayern TV", -10)}
                                       << ChannelEvidence::other;

        // "FC United" has no club words (see normalForm), so this fixture is not two-sided and
        // matching falls back to its title. An entry sharing "manchester" and "derby" is a match,
        // and one sharing only "derby" is other.
        SportFixture united = match("FC United", "Man City", "Premier League");
        united.title = QStringLiteral("Manchester Derby Special");
        QTest::newRow("not two-sided: two title words")
            << united << QList<EventProgrammeEntry>{entry("The Manchester Derby", -5)} << ChannelEvidence::match;
        QTest::newRow("not two-sided: one title word")
            << united << QList<EventProgrammeEntry>{entry("Derby night", -5)} << ChannelEvidence::other;

        // A race with no clubs that fills the whole day. An entry within its ten-hour span is a
        // match. One that ends before the start is free even though its title matches. Words from
        // the competition name give competition.
        SportFixture race = match("x", "y", "");
        race.home.reset();
        race.away.reset();
        race.sport = Sport::formula1;
        race.title = QStringLiteral("Grand Prix Monaco");
        race.competition = QStringLiteral("Formula 1 World Championship 2026");
        race.allDay = true;
        race.endMs = kKickOff + 10 * 60 * kMin;
        QTest::newRow("all day: within the span")
            << race << QList<EventProgrammeEntry>{entry("Formel 1: Grand Prix von Monaco", 300, 120)}
            << ChannelEvidence::match;
        QTest::newRow("all day: no 45-minute rule")
            << race << QList<EventProgrammeEntry>{entry("Grand Prix Monaco", -60, 30)} << ChannelEvidence::free;
        QTest::newRow("all day: competition words")
            << race << QList<EventProgrammeEntry>{entry("Formula 1 World Report", 60, 30)}
            << ChannelEvidence::competition;
    }
    void evidence()
    {
        QFETCH(SportFixture, fixture);
        QFETCH(QList<EventProgrammeEntry>, entries);
        QTEST(channelEvidence(fixture, entries), "expected");
    }

    void homeAwayPattern()
    {
        // The pattern accepts "-", "vs." and "v" between two names. It rejects a title with no
        // pair, and one with text after the second name.
        const QRegularExpression &p = homeAwayTitlePattern();
        QVERIFY(p.match(QStringLiteral("Live: Mainz - Freiburg")).hasMatch());
        QVERIFY(p.match(QStringLiteral("Köln vs. Bremen")).hasMatch());
        QVERIFY(p.match(QStringLiteral("Mainz v Freiburg")).hasMatch());
        QVERIFY(!p.match(QStringLiteral("Bundesliga Konferenz")).hasMatch());
        QVERIFY(!p.match(QStringLiteral("Mainz - Freiburg 2")).hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestClubNames)
#include "tst_clubnames.moc"
