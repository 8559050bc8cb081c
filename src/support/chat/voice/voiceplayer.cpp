#include "support/chat/voice/voiceplayer.h"

#include "core/clock.h"
#include "core/jsonfile.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>

namespace {

void removeInBackground(const QString &file)
{
    if (!file.isEmpty())
        (void)QtConcurrent::run([file] { QFile::remove(file); });
}

} // namespace

VoicePlayer::VoicePlayer(Clock &clock, QString temporaryFolder, QString audioOutput, QObject *parent)
    : QObject(parent), m_clock(clock), m_temporaryFolder(std::move(temporaryFolder)), m_audioOutput(std::move(audioOutput))
{
}

VoicePlayer::~VoicePlayer()
{
    stop();
    if (m_mpv) {
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
    }
}

void VoicePlayer::setPlaying(qint64 id)
{
    if (m_playing == id)
        return;
    m_playing = id;
    emit playingChanged();
}

bool VoicePlayer::ensurePlayer(QString *error)
{
    if (m_mpv)
        return true;
    mpv_handle *mpv = mpv_create();
    if (!mpv) {
        *error = QStringLiteral("mpv_create");
        return false;
    }
    mpv_set_option_string(mpv, "vo", "null");
    mpv_set_option_string(mpv, "video", "no");
    mpv_set_option_string(mpv, "terminal", "no");
    if (!m_audioOutput.isEmpty())
        mpv_set_option_string(mpv, "ao", m_audioOutput.toUtf8().constData());
    const int rc = mpv_initialize(mpv);
    if (rc < 0) {
        *error = QString::fromUtf8(mpv_error_string(rc));
        mpv_terminate_destroy(mpv);
        return false;
    }
    m_mpv = mpv;
    // The engine wakes us from its own thread; the events are read on ours.
    mpv_set_wakeup_callback(
        m_mpv,
        [](void *self) {
            QMetaObject::invokeMethod(static_cast<VoicePlayer *>(self), &VoicePlayer::drainEvents, Qt::QueuedConnection);
        },
        this);
    return true;
}

void VoicePlayer::drainEvents()
{
    while (m_mpv) {
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            return;
        // A stopped or replaced file ends with the reason "stop", which is no news.
        if (event->event_id != MPV_EVENT_END_FILE || m_playing < 0)
            continue;
        const auto *end = static_cast<mpv_event_end_file *>(event->data);
        if (end->reason == MPV_END_FILE_REASON_ERROR)
            failed(QString::fromUtf8(mpv_error_string(end->error)));
        else if (end->reason == MPV_END_FILE_REASON_EOF)
            stop();
    }
}

void VoicePlayer::failed(const QString &error)
{
    appendLog(QStringLiteral("SPRACHE Wiedergabe fehlgeschlagen: %1").arg(error));
    stop();
}

void VoicePlayer::toggle(qint64 messageId, const VoiceMessage &voice)
{
    if (m_playing == messageId && messageId >= 0) {
        stop();
        return;
    }
    stop();
    const QString file = QDir(m_temporaryFolder)
                             .filePath(QStringLiteral("sprache_%1.%2").arg(m_clock.nowUs()).arg(voiceFileExtension(voice.mime)));
    QFile out(file);
    if (!openOwnerOnly(out, QIODevice::WriteOnly | QIODevice::Truncate) || out.write(voice.audio) != voice.audio.size()
        || !out.flush()) {
        const QString why = out.errorString();
        out.close();
        QFile::remove(file);
        failed(why);
        return;
    }
    out.close();
    m_file = file;
    QString error;
    if (!ensurePlayer(&error)) {
        failed(error);
        return;
    }
    setPlaying(messageId);
    const QByteArray path = file.toUtf8();
    const char *command[] = {"loadfile", path.constData(), "replace", nullptr};
    mpv_set_property_string(m_mpv, "pause", "no");
    const int rc = mpv_command_async(m_mpv, 0, command);
    if (rc < 0)
        failed(QString::fromUtf8(mpv_error_string(rc)));
}

void VoicePlayer::stop()
{
    const bool wasPlaying = m_playing >= 0;
    setPlaying(-1);
    if (m_mpv && wasPlaying) {
        const char *command[] = {"stop", nullptr};
        mpv_command_async(m_mpv, 0, command);
    }
    removeInBackground(m_file);
    m_file.clear();
}
