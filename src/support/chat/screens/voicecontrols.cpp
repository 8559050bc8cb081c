/*
 * Gives the voice buttons what they need. VoiceControls builds recorders from the shared clock,
 * folder and capture, sends through SupportChat::sendVoice with the stored support name, and plays
 * through the shared VoicePlayer, relaying its playingChanged. VoiceRecordButtonState runs one
 * recording at a time: startRecording makes a recorder and a redraw timer that fires once a
 * second. stopAndSend stops the recorder, sends the result and refuses new recordings until the
 * send answers.
 */
#include "support/chat/screens/voicecontrols.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "support/chat/supportchat.h"
#include "support/chat/voice/voiceplayer.h"
#include "support/chat/voice/voicerecorder.h"

VoiceControls::VoiceControls(SupportChat &chat, SettingsStore &settings, Clock &clock, QString temporaryFolder,
                             AudioCapture &capture, VoicePlayer &player, QObject *parent)
    : QObject(parent), m_chat(chat), m_settings(settings), m_clock(clock), m_temporaryFolder(std::move(temporaryFolder)),
      m_capture(capture), m_player(player)
{
    connect(&m_player, &VoicePlayer::playingChanged, this, &VoiceControls::playingChanged);
}

std::unique_ptr<VoiceRecorder> VoiceControls::newRecorder() const
{
    return std::make_unique<VoiceRecorder>(m_clock, m_temporaryFolder, m_capture);
}

QFuture<bool> VoiceControls::send(const VoiceMessage &voice)
{
    return m_chat.sendVoice(voice, m_settings.device().supportName);
}

qint64 VoiceControls::playingId() const
{
    return m_player.playingId();
}

void VoiceControls::toggle(qint64 messageId, const QVariant &voice)
{
    // A variant that holds no VoiceMessage is ignored.
    if (voice.canConvert<VoiceMessage>())
        m_player.toggle(messageId, voice.value<VoiceMessage>());
}

VoiceRecordButtonState::VoiceRecordButtonState(QObject *parent) : QObject(parent) {}

VoiceRecordButtonState::~VoiceRecordButtonState()
{
    // A recording still running at destruction is cancelled, not sent.
    if (m_recorder)
        m_recorder->cancel();
}

void VoiceRecordButtonState::setControls(VoiceControls *controls)
{
    if (m_controls == controls)
        return;
    m_controls = controls;
    emit controlsChanged();
}

QString VoiceRecordButtonState::elapsedText() const
{
    return formatMinSec(m_recorder ? m_recorder->elapsedSeconds() : 0);
}

void VoiceRecordButtonState::startRecording()
{
    if (!m_controls || m_recorder || m_busy)
        return;
    std::unique_ptr<VoiceRecorder> recorder = m_controls->newRecorder();
    // When start fails, the recorder is discarded and no state changes.
    if (!recorder->start()) {
        emit notice(L::current()->voiceNoMicrophone());
        return;
    }
    // Reaching the recorder's limit stops and sends, the same as a press.
    connect(recorder.get(), &VoiceRecorder::limitReached, this, &VoiceRecordButtonState::stopAndSend);
    m_recorder = std::move(recorder);
    // The timer is created once and reused by later recordings.
    if (!m_redraw) {
        m_redraw = m_controls->clock().createTimer(this);
        connect(m_redraw, &ClockTimer::timeout, this, &VoiceRecordButtonState::elapsedChanged);
    }
    m_redraw->start(1000);
    emit stateChanged();
    emit elapsedChanged();
}

void VoiceRecordButtonState::stopAndSend()
{
    if (!m_recorder || m_busy)
        return;
    if (m_redraw)
        m_redraw->stop();
    // m_busy is set before stopping, so a limit signal or a second press cannot re-enter.
    m_busy = true;
    const std::optional<VoiceMessage> voice = m_recorder->stop();
    // The recorder goes before the send, so the button stops showing a recording at once.
    m_recorder.reset();
    emit stateChanged();
    // When stop yields nothing, the recording was too short, and nothing is sent.
    if (!voice) {
        m_busy = false;
        emit stateChanged();
        emit notice(L::current()->voiceTooShort());
        return;
    }
    whenFinished(m_controls->send(*voice), this, [this](bool sent) {
        m_busy = false;
        emit stateChanged();
        if (!sent)
            emit notice(L::current()->chatSendFailed());
    });
}
