#pragma once
// Voice recordings as AAC-LC in an .m4a file through FFmpeg's own AAC encoder: one channel,
// 44,100 Hz, 48,000 bit/s. The input is 16-bit PCM of that rate and channel count.

#include <QByteArray>
#include <QString>

#include <memory>

class AacFileEncoder
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 1;
    static constexpr int kBitRate = 48000;

    AacFileEncoder();
    ~AacFileEncoder(); // an encoder not finished leaves its file unfinished; the owner deletes it
    AacFileEncoder(const AacFileEncoder &) = delete;
    AacFileEncoder &operator=(const AacFileEncoder &) = delete;

    bool open(const QString &path, QString *error);
    // Interleaved signed 16-bit samples in the machine's byte order; any length.
    bool addPcm(const QByteArray &pcm, QString *error);
    // Encodes what is left, writes the file's index and closes it.
    bool finish(QString *error);
    qint64 samplesWritten() const { return m_samples; }

private:
    bool encodeFrame(bool last, QString *error);
    bool drain(QString *error);

    struct Context;
    std::unique_ptr<Context> m_context;
    QByteArray m_pending; // samples that do not yet fill a frame
    qint64 m_samples = 0;
};
