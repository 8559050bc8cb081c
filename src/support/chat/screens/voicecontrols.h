#pragma once
// What the chat's voice controls stand on: recorders over the microphone, the one voice
// player of the run, and where a recorded message is sent. The record button's logic:
// idle, recording (the elapsed time redrawn every second), busy while the message goes out;
// it stops by itself at 60 s, and a button that goes away mid-recording discards it.

#include "support/chat/chatmessage.h"

#include <QFuture>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <memory>

class AudioCapture;
class Clock;
class ClockTimer;
class SettingsStore;
class SupportChat;
class VoicePlayer;
class VoiceRecorder;

class VoiceControls : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    Q_PROPERTY(qint64 playingId READ playingId NOTIFY playingChanged)
public:
    VoiceControls(SupportChat &chat, SettingsStore &settings, Clock &clock, QString temporaryFolder,
                  AudioCapture &capture, VoicePlayer &player, QObject *parent = nullptr);

    Clock &clock() const { return m_clock; }
    std::unique_ptr<VoiceRecorder> newRecorder() const;
    // Sends under the stored support name; completes with whether it went out.
    virtual QFuture<bool> send(const VoiceMessage &voice);

    qint64 playingId() const;
    // A bubble's voice row: `voice` is the message's voice as ChatMessage::toView holds it.
    Q_INVOKABLE void toggle(qint64 messageId, const QVariant &voice);

Q_SIGNALS:
    void playingChanged();

private:
    SupportChat &m_chat;
    SettingsStore &m_settings;
    Clock &m_clock;
    QString m_temporaryFolder;
    AudioCapture &m_capture;
    VoicePlayer &m_player;
};

class VoiceRecordButtonState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VoiceControls *controls READ controls WRITE setControls NOTIFY controlsChanged REQUIRED)
    Q_PROPERTY(bool recording READ recording NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
public:
    explicit VoiceRecordButtonState(QObject *parent = nullptr);
    ~VoiceRecordButtonState() override; // a running recording is discarded, nothing is sent

    VoiceControls *controls() const { return m_controls; }
    void setControls(VoiceControls *controls);
    bool recording() const { return m_recorder != nullptr; }
    bool busy() const { return m_busy; }
    QString elapsedText() const;

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopAndSend();

Q_SIGNALS:
    void controlsChanged();
    void stateChanged();
    void elapsedChanged();
    void notice(const QString &text); // for the snack bar, 4 s

private:
    VoiceControls *m_controls = nullptr;
    std::unique_ptr<VoiceRecorder> m_recorder;
    ClockTimer *m_redraw = nullptr;
    bool m_busy = false;
};
