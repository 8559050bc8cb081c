#pragma once
// Plays one voice message at a time through the media engine directly (no video output):
// the audio goes into a temporary file "sprache_<µs>.<ext>" that lives until the playback
// ends, is stopped or another message starts.

#include "support/chat/chatmessage.h"

#include <QObject>
#include <QString>

struct mpv_handle;
class Clock;

class VoicePlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 playingId READ playingId NOTIFY playingChanged)
public:
    // `audioOutput`: the engine's "ao" option, empty for its own choice ("null" in tests).
    VoicePlayer(Clock &clock, QString temporaryFolder, QString audioOutput = {}, QObject *parent = nullptr);
    ~VoicePlayer() override;

    // The message whose voice plays; -1 for none.
    qint64 playingId() const { return m_playing; }
    // Stops the message when it plays; otherwise stops whatever plays and plays this one.
    void toggle(qint64 messageId, const VoiceMessage &voice);
    void stop();

Q_SIGNALS:
    void playingChanged();

private:
    bool ensurePlayer(QString *error);
    void drainEvents();
    void failed(const QString &error);
    void setPlaying(qint64 id);

    Clock &m_clock;
    QString m_temporaryFolder;
    QString m_audioOutput;
    mpv_handle *m_mpv = nullptr;
    qint64 m_playing = -1;
    QString m_file;
};
