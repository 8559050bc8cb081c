/*
 * Builds the reply bodies the decoder tests run on; every function returns raw byte strings and
 * parses none of them. sampleReplies reads the shared provider samples from disk. mutatedReplies
 * edits those samples with a fixed-seed generator, so its output depends on the sample files and
 * on the exact order of random calls. grammarCorners, generatedLists and longLists build their
 * inputs in memory, and the long lists grow past 17 MiB.
 */
#include "decodercorpus.h"

#include "support/tempdatadir.h"

#include <QDir>
#include <QRandomGenerator>
#include <QString>

QList<QByteArray> sampleReplies()
{
    QList<QByteArray> out;
    // The folders come in a fixed order and the files are sorted by name, so the list order is the
    // same on every file system. mutatedReplies draws its random edits in this order, so
    // reordering the list changes every mutant.
    for (const QString folder : {QStringLiteral("xtream"), QStringLiteral("stalker")}) {
        const QDir dir(sharedDataPath(folder));
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            out << readSharedSample(folder + QLatin1Char('/') + name);
    }
    return out;
}

QList<QByteArray> grammarCorners()
{
    QList<QByteArray> out;
    // Short literals covering surrounding whitespace, trailing content, stray commas and missing
    // separators, duplicate and escaped member names, string escapes and invalid byte sequences,
    // number extremes and malformed numbers, misspelled literals, and unexpected value types under
    // provider field names.
    const char *cases[] = {
        "", " ", "[]", "{}", "[", "]", "5", "\"x\"", "null", "[1]", " \n\t\r[1] ", "\f[1]", "\xEF\xBB\xBF[1]", "\xEF\xBB\xBF",
        "[1] x", "[1][2]", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{\"a\":}", "{1:2}", "[}", "{]", "[1]\0",
        "[{\"stream_id\":1,\"name\":\"a\",\"name\":\"b\"}]", "[{\"stream_id\":1,\"name\":5,\"name\":\"b\"}]",
        "[{\"stream_id\":1,\"na\\u006de\":\"escaped key\"}]", "[{\"stream_id\":1,\"name\":\"x\\u0000y\\ud800\\udc00z\\ud800\"}]",
        "[{\"stream_id\":1,\"name\":\"a\\xb\"}]", "[{\"stream_id\":1,\"name\":\"a\\u12g4\"}]", "[{\"stream_id\":1,\"name\":\"tab\there\"}]",
        "[{\"stream_id\":1,\"name\":\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"}]", "[{\"stream_id\":1,\"name\":\"\\\xc3\xa9\"}]",
        "[{\"stream_id\":\"1\",\"name\":\"\xef\xbf\xbe\xf4\x8f\xbf\xbf\"}]", "[{\"stream_id\":1,\"name\":\"\xff\"}]",
        "[{\"stream_id\":1,\"name\":\"\xed\xa0\x80\"}]", "[{\"stream_id\":1,\"name\":\"\xc0\xaf\"}]",
        "[1e400]", "[-1e400]", "[1e-400]", "[0e-400]", "[-0]", "[-0.0]", "[4.9e-324]", "[2e-324]", "[1.]", "[.5]", "[-.5]",
        "[{\"stream_id\":1,\"name\":\"\xEF\xBB\xBFKanal\"}]", "[{\"stream_id\":1,\"name\":\"\\n\xEF\xBB\xBFKanal\"}]",
        "[{\"stream_id\":1,\"\xEF\xBB\xBFname\":\"x\",\"name\":\"y\"}]",
        "[01]", "[+1]", "[1e]", "[1e+]", "[-]", "[.]", "[0.e5]", "[1E+5]", "[123456789012345678901234567890]",
        "[9223372036854775808]", "[9007199254740993]", "[True]", "[nul]", "[nullx]", "[truefalse]",
        "[{\"stream_id\":1.0,\"name\":\"a\"},{\"stream_id\":1.5,\"name\":\"b\"},{\"stream_id\":\"+7\",\"name\":\"c\"}]",
        "[{\"stream_id\":-0,\"name\":\"a\",\"category_id\":-0.0,\"num\":1e2}]",
        "[{\"stream_id\":\" 12 \",\"name\":\"a\",\"category_id\":[1,{\"b\":2,\"a\":1}]}]",
        "[{\"stream_id\":2147483648,\"name\":\"a\"},{\"stream_id\":\"2147483648\",\"name\":\"b\"},{\"stream_id\":\"-2147483648\",\"name\":\"c\"}]",
        "[{\"stream_id\":1,\"name\":\"a\",\"category_id\":{\"x\":[true,false,null,1.25,\"s\"]}}]",
        "[{\"stream_id\":1,\"name\":\"Heat (1995)\",\"rating\":\" 7.5 \",\"added\":\"1700000000\",\"tv_archive\":1.0}]",
        "[{\"stream_id\":1,\"name\":\"a\",\"rating\":\"inf\"},{\"stream_id\":2,\"name\":\"b\",\"rating\":\"1e400\"}]",
        "[{\"series_id\":3,\"name\":\"S\",\"last_modified\":1700000000.5,\"rating\":null}]",
        "[{\"category_id\":\"3\",\"category_name\":\" News \",\"stream_count\":\"4\",\"is_adult\":\"1\"},5]",
        "{\"episodes\":{\"1\":[{\"id\":1}],\"01\":[{\"id\":2}],\"+1\":[{\"id\":3}],\"1\":[{\"id\":4}],\"2\":[5]}}",
        "{\"episodes\":{\"2\":[{\"id\":1,\"title\":3}],\"1\":[5]}}",
        "{\"episodes\":{\"\\u0031\":[{\"id\":7,\"title\":\"Show S01E02 - Pilot\",\"info\":{\"duration\":\"00:42:10\"}}]}}",
        "{\"info\":{\"plot\":null,\"description\":\" D \",\"rating\":\"8\",\"releaseDate\":\"2020-01-02\"},\"info\":{\"cast\":\"C\"}}",
        "{\"user_info\":{\"auth\":1,\"status\":\"Active\",\"exp_date\":\"1800000000\",\"active_cons\":\"2\",\"max_connections\":\" 3\"}}",
        "{\"user_info\":{\"auth\":\"1\",\"exp_date\":1e300,\"is_trial\":1.0}}", "{\"user_info\":{\"auth\":1.5}}",
        "{\"user_info\":5}", "{\"user_info\":{\"status\":1}}",
        "{\"info\":{\"releasedate\":\"2019-05-03\",\"genre\":\" Drama \",\"duration\":\"01:30:05\",\"tmdb_id\":\"949\"},"
        "\"movie_data\":{\"stream_id\":1,\"big\":9223372036854775807,\"neg\":-9223372036854775808,\"f\":1.5e3}}",
    };
    for (const char *c : cases)
        out << QByteArray(c);
    // The explicit length keeps the NUL inside the name string; converting from a plain char
    // pointer would stop at that NUL.
    out << QByteArray("[{\"stream_id\":1,\"name\":\"a\0b\"}]", 31);
    QByteArray deep(1024, '[');
    deep += QByteArray(1024, ']');
    out << deep;
    out << QByteArray(1025, '[') + QByteArray(1025, ']');
    // These two cases repeat the depths of the two before inside an object member. The outer array
    // and object add two levels, so 1022 brackets give 1024 levels and 1023 brackets give 1025.
    out << "[{\"stream_id\":1,\"name\":\"a\",\"x\":" + QByteArray(1022, '[') + QByteArray(1022, ']') + "}]";
    out << "[{\"stream_id\":1,\"name\":\"a\",\"x\":" + QByteArray(1023, '[') + QByteArray(1023, ']') + "}]";
    return out;
}

QList<QByteArray> mutatedReplies()
{
    // Fixed seed: the same mutations every run.
    QRandomGenerator random(2301);
    const QByteArray alphabet = "{}[]\":,\\ u0123456789.-+eE tfnrulasx\xc3\xa9\x80";
    QList<QByteArray> out;
    for (const QByteArray &sample : sampleReplies()) {
        for (int n = 0; n < 150; ++n) {
            QByteArray m = sample;
            // Every sample gets 150 copies with one to three edits each, because bounded(3) yields
            // 0 to 2.
            const int edits = 1 + int(random.bounded(3));
            // Truncation can empty the copy, and the isEmpty check stops further edits on it,
            // since picking a position needs a nonzero size.
            for (int e = 0; e < edits && !m.isEmpty(); ++e) {
                const qsizetype at = qsizetype(random.bounded(quint32(m.size())));
                // Each edit does one of four things: overwrite a byte; remove 1 to 8 bytes, fewer
                // near the end; insert two alphabet bytes, or one when the pick is the alphabet's
                // last byte; or cut the copy at the position.
                switch (random.bounded(4)) {
                case 0: m[at] = alphabet[int(random.bounded(quint32(alphabet.size())))]; break;
                case 1: m.remove(at, 1 + qsizetype(random.bounded(8))); break;
                case 2: m.insert(at, alphabet.mid(int(random.bounded(quint32(alphabet.size()))), 2)); break;
                case 3: m.truncate(at); break;
                }
            }
            out << m;
        }
    }
    return out;
}

// Builds three arrays of 3000 objects each, for movies, channels and series. Field types and nulls
// vary with remainders of the index, so every variant recurs many times.
QList<QByteArray> generatedLists()
{
    QByteArray movies = "[", channels = "[", series = "[";
    for (int i = 0; i < 3000; ++i) {
        const QByteArray n = QByteArray::number(i);
        const char *sep = i ? "," : "";
        // Worked example for i = 0. stream_id is the quoted 100000 because 0 % 7 == 0, rating is x
        // because 0 % 11 == 0, tmdb is null because 0 % 3 == 0, and year is 1990 because 0 % 5 ==
        // 0. Each .arg fills every occurrence of the lowest remaining placeholder.
        movies += sep + QString::fromUtf8(R"J({"num":%1,"name":"Movie %1 (19%2)","stream_id":%3,"stream_icon":"https://i.example/%1.jpg","rating":"%4","added":"17%5","is_adult":"%6","category_id":"%7","container_extension":"mkv","tmdb":%8,"year":%9})J")
                             .arg(i).arg(50 + i % 50).arg(i % 7 ? QString::number(100000 + i) : QStringLiteral("\"%1\"").arg(100000 + i))
                             .arg(i % 11 ? QString::number(5 + i % 5) : QStringLiteral("x")).arg(10000000 + i).arg(i % 13 == 0)
                             .arg(i % 40).arg(i % 3 ? QStringLiteral("\"%1\"").arg(i) : QStringLiteral("null"))
                             .arg(i % 5 ? QStringLiteral("null") : QString::number(1990 + i % 30)).toUtf8();
        // For channels, num is null every ninth entry and the name suffix cycles through three
        // forms. stream_id is always a quoted string, epg_channel_id is null every fourth entry
        // and category_id is quoted every sixth. The archive fields alternate between 1 with 7 and
        // 0 with 0.
        channels += sep + QString::fromUtf8(R"J({"num":%1,"name":"DE: Kanal %1 %2","stream_id":"%3","stream_icon":"http://l.example/%1.png","epg_channel_id":%4,"category_id":%5,"tv_archive":%6,"tv_archive_duration":"%7"})J")
                               .arg(i % 9 ? QString::number(3000 - i) : QStringLiteral("null"))
                               .arg(i % 3 == 0 ? QStringLiteral("FHD") : i % 3 == 1 ? QStringLiteral("ᴴᴰ RAW") : QStringLiteral("UHD"))
                               .arg(200000 + i).arg(i % 4 ? QStringLiteral("\"k%1.de\"").arg(i) : QStringLiteral("null"))
                               .arg(i % 6 ? QString::number(i % 60) : QStringLiteral("\"%1\"").arg(i % 60))
                               .arg(i % 2).arg(i % 2 ? 7 : 0).toUtf8();
        series += sep + QString::fromUtf8(R"J({"series_id":%1,"name":"Serie \u00e9 %1 (20%2)","cover":"c%1","plot":"P\n%1","category_id":"%3","rating":%4,"last_modified":%5})J")
                             .arg(i).arg(10 + i % 14).arg(i % 10).arg(i % 2 ? QStringLiteral("\"7.1\"") : QStringLiteral("6"))
                             .arg(i % 3 ? QStringLiteral("\"1700000000\"") : QString::number(1700000000 + i)).toUtf8();
    }
    return {movies + ']', channels + ']', series + ']'};
}

QList<QByteArray> longLists()
{
    QByteArray list = "[";
    for (int i = 0; list.size() < 17 * 1024 * 1024; ++i) {
        if (i)
            list += ",\n ";
        // Each entry puts commas, brackets, braces, an escaped quote and an escaped backslash
        // inside strings, plus a string "]" inside a nested array. A reader that splits on
        // punctuation without tracking strings and escapes will cut entries in the wrong places.
        list += QString::fromUtf8(R"J({"num":%1,"name":"Kanal, [%1] {HD} \"x\\\",","stream_id":%2,"stream_icon":"http://l.example/%1.png","category_id":"%3","tv_archive":1,"a":[1,{"b":"]"}]})J")
                    .arg(i % 97).arg(300000 + i).arg(i % 13).toUtf8();
    }
    list += "]";
    list += "]";
    QList<QByteArray> out{list};
    QByteArray broken = list;
    // The six bytes "num": put their colon at offset +5. Turning that colon into a comma leaves
    // num without a value, in an entry past the middle of the list.
    broken[broken.indexOf("\"num\":", broken.size() / 2) + 5] = ','; // a member without a value, late
    out << broken;
    QByteArray control = list;
    // Inserts a raw tab two bytes into a name found past two thirds of the list.
    control.insert(control.indexOf("Kanal", control.size() * 2 / 3) + 2, "\t"); // a control character in a string
    out << control;
    out << list.left(list.size() - 1); // the closing bracket missing
    return out;
}
