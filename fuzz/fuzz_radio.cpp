// The radio's readers: the directory's answers, the profiles' station lists and the findings
// of the last station check. What a reader kept must be written back and read again the same.
#include "media/radio/radiostation.h"
#include "media/radio/stationstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Aborts without a message, which the fuzzer reports like a crash.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

void directoryAnswer(const QJsonDocument &doc)
{
    // Only an array is a directory answer; each element RadioStation reads must write JSON that
    // reads back and writes the same bytes, and rejected elements are skipped.
    if (!doc.isArray())
        return;
    for (const QJsonValue &element : doc.array()) {
        QString error;
        const auto station = RadioStation::fromJson(element, &error);
        if (!station)
            continue;
        const QByteArray written = station->toJson().toJson();
        const auto again = RadioStation::fromJson(QJsonDocument::fromJson(written).object());
        check(again.has_value());
        check(again->toJson().toJson() == written);
    }
}

void stationFile(const QByteArray &bytes)
{
    // Any bytes decode; the property is that encoding is stable after one pass.
    const QByteArray written = StationStore::encodeFile(StationStore::decodeFile(bytes));
    check(StationStore::encodeFile(StationStore::decodeFile(written)) == written);
}

void findings(const QJsonDocument &doc)
{
    QString error;
    // The findings sit under "befund"; whatever was read is written, and reading that text must
    // leave error empty and write the same bytes.
    const RadioFindings f = RadioFindings::fromJson(doc.object().value(QLatin1String("befund")), &error);
    const QByteArray written = f.toJson().toJson();
    const RadioFindings again = RadioFindings::fromJson(QJsonDocument::fromJson(written).object(), &error);
    check(error.isEmpty());
    check(again.toJson().toJson() == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // All three readers get the same input, parsed or raw.
    directoryAnswer(doc);
    stationFile(bytes);
    findings(doc);
    return 0;
}
