#include "support/chat/voice/voicerecorder.h"

#include "core/clock.h"
#include "core/log.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QDir>
#include <QFile>
#include <QMediaDevices>

// --- The microphone ----------------------------------------------------------------------

MicrophoneCapture::MicrophoneCapture(QObject *parent) : QObject(parent) {}

MicrophoneCapture::~MicrophoneCapture()
{
    stop();
}

bool MicrophoneCapture::start(PcmSink &sink, QString *error)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("kein Mikrofon gefunden");
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(AacFileEncoder::kSampleRate);
    format.setChannelCount(AacFileEncoder::kChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        if (error)
            *error = QStringLiteral("Mikrofon \"%1\" nimmt nicht mit 44100 Hz mono auf").arg(device.description());
        return false;
    }
    m_source = std::make_unique<QAudioSource>(device, format);
    m_device = m_source->start();
    if (!m_device) {
        if (error)
            *error = QStringLiteral("Mikrofon startet nicht (Fehler %1)").arg(int(m_source->error()));
        m_source.reset();
        return false;
    }
    connect(m_device, &QIODevice::readyRead, this, [this, &sink] {
        if (m_device)
            sink.takePcm(m_device->readAll());
    });
    return true;
}

void MicrophoneCapture::stop()
{
    if (m_source) {
        if (m_device)
            m_device->disconnect(this);
        m_source->stop();
    }
    m_device = nullptr;
    m_source.reset();
}

// --- One recording -----------------------------------------------------------------------

VoiceRecorder::VoiceRecorder(Clock &clock, QString temporaryFolder, AudioCapture &capture, QObject *parent)
    : QObject(parent), m_clock(clock), m_temporaryFolder(std::move(temporaryFolder)), m_capture(capture)
{
}

VoiceRecorder::~VoiceRecorder()
{
    cancel();
}

bool VoiceRecorder::start()
{
    if (recording())
        return true;
    m_path = QDir(m_temporaryFolder).filePath(QStringLiteral("sprache_%1.m4a").arg(m_clock.nowMs()));
    m_encodeError.clear();
    m_stoppedMs = -1;
    auto encoder = std::make_unique<AacFileEncoder>();
    QString error;
    if (!encoder->open(m_path, &error) || !(m_encoder = std::move(encoder), m_capture.start(*this, &error))) {
        appendLog(QStringLiteral("SPRACHE Aufnahme startet nicht: %1").arg(error));
        m_encoder.reset();
        QFile::remove(m_path);
        return false;
    }
    m_startedMs = m_clock.monotonicMs();
    if (m_limit)
        m_limit->stop();
    else
        m_limit = m_clock.createTimer(this);
    m_limit->setSingleShot(true);
    connect(m_limit, &ClockTimer::timeout, this, &VoiceRecorder::limitReached, Qt::UniqueConnection);
    m_limit->start(kLimitMs);
    return true;
}

void VoiceRecorder::takePcm(const QByteArray &pcm)
{
    if (m_encoder && m_encodeError.isEmpty())
        m_encoder->addPcm(pcm, &m_encodeError);
}

int VoiceRecorder::elapsedSeconds() const
{
    if (!recording() && m_stoppedMs < 0)
        return 0;
    const qint64 end = m_stoppedMs >= 0 ? m_stoppedMs : m_clock.monotonicMs();
    return int((end - m_startedMs) / 1000);
}

void VoiceRecorder::release()
{
    if (m_limit)
        m_limit->stop();
    m_capture.stop();
}

std::optional<VoiceMessage> VoiceRecorder::stop()
{
    if (!recording())
        return std::nullopt;
    release();
    m_stoppedMs = m_clock.monotonicMs();
    const qint64 elapsedMs = m_stoppedMs - m_startedMs;
    QString error = m_encodeError;
    const bool finished = error.isEmpty() && m_encoder->finish(&error);
    m_encoder.reset();
    QByteArray bytes;
    QFile file(m_path);
    if (finished && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else if (finished)
        error = file.errorString();
    file.close();
    QFile::remove(m_path);
    if (!error.isEmpty()) {
        appendLog(QStringLiteral("SPRACHE Aufnahme endet nicht sauber: %1").arg(error));
        return std::nullopt;
    }
    const qint64 seconds = elapsedMs / 1000;
    if (seconds < 1 || bytes.size() < kMinBytes)
        return std::nullopt;
    return VoiceMessage{QString::fromLatin1(VoiceMessage::kRecordedMime), int(std::min<qint64>(seconds, 60)), bytes};
}

void VoiceRecorder::cancel()
{
    if (!recording())
        return;
    release();
    m_encoder.reset();
    QFile::remove(m_path);
}
