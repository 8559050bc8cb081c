#pragma once
// What the player found a stream to deliver when it last measured it: picture size, video
// bit rate, frame rate and interlacing, with the time of the measurement. Measured heights
// rank a channel's quality variants and fill the quality chooser.

#include <QJsonObject>
#include <QString>

#include <optional>

class OrderedJson;
struct VideoInfo;

struct StreamMeasurement
{
    int width = 0;
    int height = 1; // always at least 1
    int kbps = 0;   // 0: unknown
    double fps = 0; // 0: unknown
    std::optional<bool> interlaced;
    qint64 atMs = 0;

    // "1080i", "720p" (unknown interlacing counts as progressive); empty below 1 line.
    QString resolutionText() const;
    // "25 fps", rounded half away from zero; empty when unknown.
    QString fpsText() const;
    // "8.5 Mbit/s", one decimal; empty when unknown.
    QString bitrateText() const;
    // The known ones of the three above joined by " · ".
    QString label() const;

    // {"w", "h", "kbps", "fps" (only above 0), "int" (only when known), "at"} in this order.
    OrderedJson toJson() const;
    // None when "h" is missing or below 1. A key holding another JSON type than a number
    // (a bool for "int") sets `typeError`: the file is not ours to read further.
    static std::optional<StreamMeasurement> fromJson(const QJsonObject &object, bool *typeError = nullptr);

    // A measurement of what the engine reports now; none while it knows no picture height.
    static std::optional<StreamMeasurement> of(const VideoInfo &info, std::optional<bool> interlaced, qint64 nowMs);

    bool operator==(const StreamMeasurement &) const = default;
};
