#pragma once
// One voice recording: the microphone's PCM goes straight into the AAC encoder, into
// "sprache_<ms>.m4a" in the temporary folder; the file lives only until the recording stops
// or is cancelled. A recording ends by itself after 60 s (`limitReached`).

#include "support/chat/chatmessage.h"
#include "support/chat/voice/aacencoder.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class QAudioSource;
class QIODevice;

// Where the recorder's samples come from: the microphone, or recorded PCM in tests.
class PcmSink
{
public:
    virtual ~PcmSink() = default;
    virtual void takePcm(const QByteArray &pcm) = 0;
};

class AudioCapture
{
public:
    virtual ~AudioCapture() = default;
    // Signed 16-bit, one channel, 44,100 Hz. False with the reason when there is no device
    // or it does not take that format.
    virtual bool start(PcmSink &sink, QString *error) = 0;
    virtual void stop() = 0;
};

// The default audio input through Qt Multimedia.
class MicrophoneCapture : public QObject, public AudioCapture
{
    Q_OBJECT
public:
    explicit MicrophoneCapture(QObject *parent = nullptr);
    ~MicrophoneCapture() override;
    bool start(PcmSink &sink, QString *error) override;
    void stop() override;

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_device = nullptr;
};

class VoiceRecorder : public QObject, private PcmSink
{
    Q_OBJECT
public:
    static constexpr qint64 kLimitMs = 60000;
    static constexpr int kMinBytes = 200;

    VoiceRecorder(Clock &clock, QString temporaryFolder, AudioCapture &capture, QObject *parent = nullptr);
    ~VoiceRecorder() override; // a recording still running is discarded

    // False when no recording could start (logged, except for a missing permission).
    bool start();
    // The recording as a voice message; none when shorter than 1 s or 200 bytes, or when it
    // did not end cleanly (logged).
    std::optional<VoiceMessage> stop();
    // Ends the recording and deletes its file.
    void cancel();
    int elapsedSeconds() const;
    bool recording() const { return m_encoder != nullptr; }
    QString path() const { return m_path; }

Q_SIGNALS:
    void limitReached();

private:
    void takePcm(const QByteArray &pcm) override;
    void release();

    Clock &m_clock;
    QString m_temporaryFolder;
    AudioCapture &m_capture;
    ClockTimer *m_limit = nullptr;
    std::unique_ptr<AacFileEncoder> m_encoder;
    QString m_path;
    QString m_encodeError;
    qint64 m_startedMs = 0;
    qint64 m_stoppedMs = -1;
};
