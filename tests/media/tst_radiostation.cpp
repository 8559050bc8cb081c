// The station record in the directory's form and the stored form, and the findings of the
// last station check.
#include "media/radio/radiodirectory.h"
#include "media/radio/radiostation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Parses literal text into an object value; text that is not a JSON object would give an empty
// object.
QJsonValue parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// Runs RadioStation and RadioFindings through their JSON rules: what is read, what is dropped
// without error, what is an error, and the exact bytes written.
class TestRadioStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsDirectoryObjects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "none", or id|name|url|favicon|tags|bitrate|group

        // Outer blanks are trimmed from id, name and address, url_resolved is taken over url, and
        // tags are split on commas with empty pieces dropped, so " pop , , rock " becomes
        // pop;rock; country and codec are parsed but not part of the compared string.
        QTest::newRow("full directory object")
            << QByteArray("{\"stationuuid\":\" a1 \",\"name\":\" Eins \",\"url\":\"http://x/old\",\"url_resolved\":\" https://s.example/live \","
                          "\"favicon\":\"https://s.example/f.png\",\"tags\":\" pop , , rock \",\"country\":\"Germany\",\"codec\":\"MP3\","
                          "\"bitrate\":128,\"clickcount\":7,\"lastcheckok\":1}")
            << "a1|Eins|https://s.example/live|https://s.example/f.png|pop;rock|128|";
        // An address made only of blanks counts as absent, so url is used; an absent favicon shows
        // as "-" through value_or.
        QTest::newRow("empty url_resolved falls back to url")
            << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":\"   \",\"url\":\"http://s/1\"}") << "a|n|http://s/1|-||0|";
        // A url_resolved that is present but unusable rejects the station outright instead of
        // falling back to url.
        QTest::newRow("url_resolved of another scheme rejects, however good url is")
            << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":\"rtmp://s/1\",\"url\":\"http://s/1\"}") << "none";
        QTest::newRow("icy scheme") << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url\":\"icy://s/1\"}") << "none";
        QTest::newRow("no address") << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\"}") << "none";
        QTest::newRow("id of blanks") << QByteArray("{\"stationuuid\":\"  \",\"name\":\"n\",\"url\":\"http://s\"}") << "none";
        QTest::newRow("name of blanks") << QByteArray("{\"stationuuid\":\"a\",\"name\":\" \",\"url\":\"http://s\"}") << "none";
        // A favicon of blanks becomes no value at all, not an empty text.
        QTest::newRow("favicon of blanks is none")
            << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url\":\"http://s\",\"favicon\":\"  \"}") << "a|n|http://s|-||0|";
        QTest::newRow("nulls count as absent")
            << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":null,\"url\":\"http://s\",\"bitrate\":null,\"tags\":null}")
            << "a|n|http://s|-||0|";
        // The key vrk_gruppe fills group, trimmed like the other texts.
        QTest::newRow("stored group") << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":\"http://s\",\"vrk_gruppe\":\" Pop \"}")
                                      << "a|n|http://s|-||0|Pop";
        // A fractional bitrate is cut to 127, not rounded to 128.
        QTest::newRow("fraction dropped") << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url\":\"http://s\",\"bitrate\":127.9}")
                                          << "a|n|http://s|-||127|";
    }
    // The "none" rows must also leave error empty: unusable data quietly gives no station, and
    // only wrong JSON types set an error.
    void readsDirectoryObjects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString error;
        const auto s = RadioStation::fromJson(QJsonDocument::fromJson(json).object(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (expected == QLatin1String("none")) {
            QVERIFY(!s);
            return;
        }
        QVERIFY(s);
        const QString got = QStringList{s->stationuuid, s->name, s->url, s->favicon.value_or(QStringLiteral("-")),
                                        s->tags.join(QLatin1Char(';')), QString::number(s->bitrate), s->group}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
    }

    // A wrong JSON type is an error, unlike a missing or unusable value; the text "128" under
    // bitrate is not converted.
    void wrongTypesAreErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("text under bitrate") << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url\":\"http://s\",\"bitrate\":\"128\"}");
        QTest::newRow("number as name") << QByteArray("{\"stationuuid\":\"a\",\"name\":5,\"url\":\"http://s\"}");
        QTest::newRow("list as tags") << QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url\":\"http://s\",\"tags\":[\"pop\"]}");
    }
    void wrongTypesAreErrors()
    {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!RadioStation::fromJson(QJsonDocument::fromJson(json).object(), &error));
        QVERIFY(!error.isEmpty());
    }

    // A value that is not an object gives no station and no error.
    void notAnObjectIsNone()
    {
        QString error;
        QVERIFY(!RadioStation::fromJson(QJsonValue(QStringLiteral("x")), &error));
        QVERIFY(error.isEmpty());
    }

    // The stored form keeps a fixed field order, writes the address under url_resolved, joins tags
    // with bare commas and adds vrk_gruppe from withGroup.
    void storedFormWritesOnlyWhatIsSet()
    {
        const auto full = RadioStation::fromJson(parse("{\"stationuuid\":\"a\",\"name\":\"n\",\"url\":\"http://s\",\"favicon\":\"http://f\","
                                                       "\"tags\":\" jazz ,,  blues\",\"country\":\"DE\",\"language\":\"german\","
                                                       "\"codec\":\"aac\",\"bitrate\":64,\"clickcount\":3}"));
        QVERIFY(full);
        QCOMPARE(full->withGroup(QStringLiteral("Suche: jazz")).toJson().toJson(),
                 QByteArray("{\"stationuuid\":\"a\",\"name\":\"n\",\"url_resolved\":\"http://s\",\"favicon\":\"http://f\",\"tags\":\"jazz,blues\","
                            "\"country\":\"DE\",\"language\":\"german\",\"codec\":\"aac\",\"bitrate\":64,\"clickcount\":3,\"vrk_gruppe\":\"Suche: jazz\"}"));
        // A zero bitrate and every field that is not set are left out of the stored form.
        const auto bare = RadioStation::fromJson(parse("{\"stationuuid\":\"b\",\"name\":\"m\",\"url\":\"https://t\",\"bitrate\":0}"));
        QVERIFY(bare);
        QCOMPARE(bare->toJson().toJson(), QByteArray("{\"stationuuid\":\"b\",\"name\":\"m\",\"url_resolved\":\"https://t\"}"));
        // Reading that bare form back gives zero bitrate and clickcount and an empty group, so
        // leaving them out loses nothing.
        const auto again = RadioStation::fromJson(bare->toJson().toJsonValue());
        QVERIFY(again);
        QCOMPARE(again->bitrate, 0);
        QCOMPARE(again->clickcount, 0);
        QVERIFY(again->group.isEmpty());
    }

    // Parts are joined by two blanks, a middle dot and two blanks; the codec is upper-cased, a
    // zero bitrate or an empty text drops its part, and a station with none of them gives an empty
    // line.
    void detailLine_data()
    {
        QTest::addColumn<qint64>("bitrate");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("line");
        QTest::newRow("all") << qint64(128) << "mp3" << "Germany" << QStringLiteral("128 kbit/s  \u00B7  MP3  \u00B7  Germany");
        QTest::newRow("codec only") << qint64(0) << "aac+" << "" << "AAC+";
        QTest::newRow("none") << qint64(0) << "" << "" << "";
    }
    void detailLine()
    {
        QFETCH(qint64, bitrate);
        QFETCH(QString, codec);
        QFETCH(QString, country);
        QFETCH(QString, line);
        RadioStation s;
        s.bitrate = bitrate;
        s.codec = codec;
        s.country = country;
        QCOMPARE(stationDetailLine(s), line);
    }

    // Only http and https count, and only with a host that contains no blank; a scheme that merely
    // starts with http is refused.
    void networkAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("http") << "http://stream.example:8000/live" << true;
        QTest::newRow("https") << "https://stream.example/live.mp3" << true;
        QTest::newRow("prefix only") << "httpx://stream.example/" << false;
        QTest::newRow("no host") << "http:/live" << false;
        QTest::newRow("file in disguise") << "http" << false;
        QTest::newRow("blank in host") << "http://a b/" << false;
    }
    void networkAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(isNetworkStreamAddress(address), accepted);
    }

    // Blanks become +, the marks -_.!~*'() pass unchanged, and every other character is
    // percent-encoded from its UTF-8 bytes in upper-case hex, so Ö becomes %C3%96 and a literal +
    // becomes %2B.
    void queryComponents()
    {
        QCOMPARE(RadioDirectory::encodeComponent(QStringLiteral("Radio Eins")), QStringLiteral("Radio+Eins"));
        QCOMPARE(RadioDirectory::encodeComponent(QStringLiteral("hip hop")), QStringLiteral("hip+hop"));
        QCOMPARE(RadioDirectory::encodeComponent(QStringLiteral("a-_.!~*'()z")), QStringLiteral("a-_.!~*'()z"));
        QCOMPARE(RadioDirectory::encodeComponent(QStringLiteral("Ö&=+/#")), QStringLiteral("%C3%96%26%3D%2B%2F%23"));
    }

    void findings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // time|dead ids|added|gone, or "error"
        // A null count reads as 0, and a number in the dead list becomes the text "42".
        QTest::newRow("full") << QByteArray("{\"geprueftAm\":1772366400000,\"tot\":[\"a\",42],\"dazu\":{\"x\":3,\"y\":null},\"weg\":{}}")
                              << "1772366400000|a,42|x=3,y=0|";
        // Null or absent keys give no time and empty lists, and they are not an error.
        QTest::newRow("nulls") << QByteArray("{\"geprueftAm\":null,\"tot\":null,\"dazu\":null}") << "none|||";
        QTest::newRow("empty object") << QByteArray("{}") << "none|||";
        QTest::newRow("text as time") << QByteArray("{\"geprueftAm\":\"gestern\"}") << "error";
        // A number too large for a time is an error, not a clamped value.
        QTest::newRow("time out of range") << QByteArray("{\"geprueftAm\":9e15}") << "error";
        QTest::newRow("object as dead list") << QByteArray("{\"tot\":{}}") << "error";
        QTest::newRow("text among counts") << QByteArray("{\"weg\":{\"x\":\"1\"}}") << "error";
    }
    void findings()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString error;
        // On any error the findings come back entirely empty, not partly filled.
        const RadioFindings f = RadioFindings::fromJson(QJsonDocument::fromJson(json).object(), &error);
        if (expected == QLatin1String("error")) {
            QVERIFY(!error.isEmpty());
            QVERIFY(f.isEmpty());
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // QMap iterates in key order, so the joined counts come out as x=3,y=0 every time.
        auto counts = [](const QMap<QString, qint64> &m) {
            QStringList out;
            for (auto it = m.begin(); it != m.end(); ++it)
                out << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
            return out.join(QLatin1Char(','));
        };
        const QString got = QStringList{f.checkTime ? QString::number(f.checkTime->toMSecsSinceEpoch()) : QStringLiteral("none"),
                                        f.deadIds.join(QLatin1Char(',')), counts(f.added), counts(f.gone)}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
    }

    // An undefined value and a number both give empty findings.
    void findingsNotAnObject()
    {
        QVERIFY(RadioFindings::fromJson(QJsonValue()).isEmpty());
        QVERIFY(RadioFindings::fromJson(QJsonValue(3)).isEmpty());
    }

    // toJson writes the keys in the fixed order geprueftAm, tot, dazu, weg and keeps deadIds in
    // the order given; empty findings write null for the time and an empty list and maps for the
    // rest.
    void findingsWrittenInOrder()
    {
        RadioFindings f;
        f.checkTime = QDateTime::fromMSecsSinceEpoch(1000);
        f.deadIds = {QStringLiteral("b"), QStringLiteral("a")};
        QCOMPARE(f.toJson().toJson(), QByteArray("{\"geprueftAm\":1000,\"tot\":[\"b\",\"a\"],\"dazu\":{},\"weg\":{}}"));
        QCOMPARE(RadioFindings().toJson().toJson(), QByteArray("{\"geprueftAm\":null,\"tot\":[],\"dazu\":{},\"weg\":{}}"));
    }
};

QTEST_GUILESS_MAIN(TestRadioStation)
#include "tst_radiostation.moc"
