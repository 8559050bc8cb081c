#pragma once
// What the voice tests record and play: tones and AAC files made by ffmpeg, and a capture that
// hands the recorder PCM instead of a microphone.

#include "support/chat/voice/voicerecorder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

// 16-bit mono PCM at 44,100 Hz: a tone of the given length.
inline QByteArray tonePcm(double seconds, int frequency = 440)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds),
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"),
                  QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    ffmpeg.waitForFinished(30000);
    return ffmpeg.readAllStandardOutput();
}

// An AAC file of the given length, as a recording of this app is.
inline QByteArray aacFile(const QString &folder, double seconds)
{
    const QString file = QDir(folder).filePath(QStringLiteral("ton.m4a"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"), file});
    ffmpeg.waitForFinished(30000);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    QFile::remove(file);
    return bytes;
}

// Hands the PCM it is given to the recorder, in pieces as a device does.
class RecordedPcm : public AudioCapture
{
public:
    PcmSink *sink = nullptr;
    bool works = true;
    bool start(PcmSink &s, QString *error) override
    {
        if (!works) {
            *error = QStringLiteral("kein Mikrofon gefunden");
            return false;
        }
        sink = &s;
        return true;
    }
    void stop() override { sink = nullptr; }
    void feed(const QByteArray &pcm)
    {
        for (qsizetype at = 0; at < pcm.size() && sink; at += 4410)
            sink->takePcm(pcm.mid(at, 4410));
    }
};
