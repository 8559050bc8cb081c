#pragma once
// An internet-radio stream for the tests: an ffmpeg-made MP3 tone, sent by the loopback HTTP
// server with ICY titles between its audio bytes, as radio stations do.
#include "support/httpserver.h"

#include <QByteArray>
#include <functional>

namespace icystream {

constexpr int kMetaInterval = 8000;

// `seconds` of a 440 Hz tone as 64 kbit/s MP3 (8000 bytes a second), made by ffmpeg; empty
// when ffmpeg fails.
QByteArray makeMp3(int seconds);

// Audio in blocks of kMetaInterval bytes, each followed by a metadata block with the title
// that `titleAt` gives for the block's number.
QByteArray icyBody(const QByteArray &audio, const std::function<QByteArray(int)> &titleAt);

// The answer of a station that sends `titleAt`'s titles, at twice real time.
HttpServerFixture::Response icyResponse(const QByteArray &audio, const std::function<QByteArray(int)> &titleAt);

} // namespace icystream
