/*
 * Builds a fake internet-radio stream for tests. makeMp3 has ffmpeg encode a tone, icyBody puts an
 * ICY title block after every kMetaInterval bytes of that audio, and icyResponse wraps the result
 * in a loopback HTTP response whose icy-metaint header tells a client where those blocks are.
 */
#include "support/icystream.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace icystream {

QByteArray makeMp3(int seconds)
{
    // The folder and the MP3 in it are deleted when dir goes out of scope, so the file is read
    // before the function returns.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tone.mp3"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                                            "-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3", file});
    // A missing ffmpeg, a run longer than 60 seconds or a non-zero exit code all give an empty
    // array.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray icyBody(const QByteArray &audio, const std::function<QByteArray(int)> &titleAt)
{
    QByteArray out;
    int block = 0;
    // Only whole blocks are copied, so a trailing remainder shorter than kMetaInterval is dropped,
    // and audio shorter than one block gives an empty body.
    for (qsizetype pos = 0; pos + kMetaInterval <= audio.size(); pos += kMetaInterval, ++block) {
        out += audio.mid(pos, kMetaInterval);
        QByteArray meta = "StreamTitle='" + titleAt(block) + "';";
        // The metadata is padded with zeros to a multiple of 16, and its length byte counts
        // 16-byte units. For example, the title "Song" makes 19 bytes, which are padded with 13
        // zeros to 32, so the length byte is 2.
        meta.append(QByteArray((16 - meta.size() % 16) % 16, '\0'));
        out += char(meta.size() / 16);
        out += meta;
    }
    return out;
}

HttpServerFixture::Response icyResponse(const QByteArray &audio, const std::function<QByteArray(int)> &titleAt)
{
    HttpServerFixture::Response live(200, icyBody(audio, titleAt), "audio/mpeg");
    live.withHeader("icy-metaint", QByteArray::number(kMetaInterval)).withHeader("icy-name", "Test FM");
    // 4000 bytes every 250 ms is 16000 bytes a second, twice the tone's 8000.
    live.inSlices(4000, std::chrono::milliseconds(250));
    return live;
}

} // namespace icystream
