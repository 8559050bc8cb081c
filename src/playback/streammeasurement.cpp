/*
 * Turns a stream measurement into display text and ordered JSON, and back. fromJson reports any
 * wrongly typed key, clamps the numbers into range and rejects heights outside 1 to 2^20; of
 * builds a measurement from the engine's current video info.
 */
#include "playback/streammeasurement.h"

#include "core/orderedjson.h"
#include "playback/videoformat.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

QString StreamMeasurement::resolutionText() const
{
    if (height < 1)
        return {};
    // Height 1080 with interlaced true gives "1080i"; unknown interlacing gives "1080p".
    return QString::number(height) + (interlaced.value_or(false) ? QLatin1Char('i') : QLatin1Char('p'));
}

QString StreamMeasurement::fpsText() const
{
    // The negated test also treats NaN as unknown.
    if (!(fps > 0))
        return {};
    // llround rounds half away from zero: 29.97 gives "30 fps", 23.5 gives "24 fps".
    return QString::number(std::llround(fps)) + QStringLiteral(" fps");
}

QString StreamMeasurement::bitrateText() const
{
    if (kbps <= 0)
        return {};
    // In whole tenths, rounded half up: 8450 kbit/s is 8.5, not the 8.4 that the binary
    // fraction 8.45 would print as.
    const qint64 tenths = (qint64(kbps) + 50) / 100;
    // Very low rates still print: 49 kbit/s gives (49+50)/100 = 0 tenths, "0.0 Mbit/s".
    return QStringLiteral("%1.%2 Mbit/s").arg(tenths / 10).arg(tenths % 10);
}

QString StreamMeasurement::label() const
{
    QStringList parts;
    // Height 720 progressive, fps 0, 3000 kbit/s gives "720p · 3.0 Mbit/s".
    for (const QString &part : {resolutionText(), fpsText(), bitrateText()}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" · "));
}

OrderedJson StreamMeasurement::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("w"), width);
    o.insert(QStringLiteral("h"), height);
    o.insert(QStringLiteral("kbps"), kbps);
    if (fps > 0)
        o.insert(QStringLiteral("fps"), fps);
    if (interlaced)
        o.insert(QStringLiteral("int"), *interlaced);
    o.insert(QStringLiteral("at"), atMs);
    return o;
}

namespace {

// A number under `key`, `fallback` when absent; a value of another type is an error.
double numberAt(const QJsonObject &object, const QString &key, bool &typeError)
{
    const QJsonValue v = object.value(key);
    // An absent or null key gives 0 and no type error.
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble()) {
        typeError = true;
        return 0;
    }
    return v.toDouble();
}

qint64 wholeNumber(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Non-finite values give 0; the clamp keeps the result inside qint64 and the range where
    // doubles hold whole numbers exactly, and trunc cuts toward zero, so -2.7 gives -2.
    return qint64(std::trunc(std::clamp(value, -9.0e15, 9.0e15)));
}

} // namespace

std::optional<StreamMeasurement> StreamMeasurement::fromJson(const QJsonObject &object, bool *typeError)
{
    bool bad = false;
    StreamMeasurement m;
    // Height stays 64-bit until the range check below, so a huge value cannot wrap on the way to
    // int.
    const qint64 height = wholeNumber(numberAt(object, QStringLiteral("h"), bad));
    // Negative widths and rates become 0; widths are capped at 1048576, rates at 2^30.
    m.width = int(std::clamp<qint64>(wholeNumber(numberAt(object, QStringLiteral("w"), bad)), 0, 1 << 20));
    m.kbps = int(std::clamp<qint64>(wholeNumber(numberAt(object, QStringLiteral("kbps"), bad)), 0, 1 << 30));
    m.fps = numberAt(object, QStringLiteral("fps"), bad);
    if (!std::isfinite(m.fps))
        m.fps = 0;
    m.atMs = wholeNumber(numberAt(object, QStringLiteral("at"), bad));
    const QJsonValue inter = object.value(QStringLiteral("int"));
    if (inter.isBool())
        m.interlaced = inter.toBool();
    else if (!inter.isUndefined() && !inter.isNull())
        bad = true;
    // Written whether or not a measurement comes back: a missing "h" yields none with typeError
    // false.
    if (typeError)
        *typeError = bad;
    if (bad || height < 1 || height > (1 << 20))
        return std::nullopt;
    m.height = int(height);
    return m;
}

std::optional<StreamMeasurement> StreamMeasurement::of(const VideoInfo &info, std::optional<bool> interlaced,
                                                       qint64 nowMs)
{
    if (info.height < 1)
        return std::nullopt;
    StreamMeasurement m;
    // Negative width or rate become 0, and a non-finite or non-positive frame rate becomes
    // unknown.
    m.width = std::max(0, info.width);
    m.height = info.height;
    m.kbps = std::max(0, info.kbps);
    m.fps = std::isfinite(info.fps) && info.fps > 0 ? info.fps : 0;
    m.interlaced = interlaced;
    m.atMs = nowMs;
    return m;
}
