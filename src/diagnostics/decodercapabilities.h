#pragma once
// The machine's decoder list for the performance test and the log: read once per run, off
// the UI thread, when the first player is made (the media engine's library is loaded for it
// then anyway, so the start-up stays free of it), and kept. The probes and the capability
// lines answer from it; before it is read they answer as for an empty list.

#include "playback/decoderlist.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QStringList>

#include <optional>

class PlayerRegistry;

// Where the list comes from: the platform's reading of this run in the app (the players'
// decoder questions answer from the same), a fixed answer in tests.
class DecoderSource
{
public:
    virtual ~DecoderSource() = default;
    // Called once, on a worker thread.
    virtual PlatformDecoderReading read() = 0;
};

class SystemDecoderSource : public DecoderSource
{
public:
    PlatformDecoderReading read() override;
};

class DecoderCapabilities : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRead READ isRead NOTIFY readFinished)
    Q_PROPERTY(QStringList capabilityLines READ capabilityLines NOTIFY readFinished)
public:
    DecoderCapabilities(DecoderSource &source, QObject *parent = nullptr);
    // Waits for a reading that still runs: the source must not be left with it.
    ~DecoderCapabilities() override;

    // Reads the list when the first player joins the registry.
    void readWithFirstPlayer(PlayerRegistry &players);
    // Starts the reading unless it ran or runs; readFinished() follows on this thread, after
    // the "DECODER" lines are in the log.
    void read();
    bool isRead() const { return m_read; }

    const QList<VideoDecoderInfo> &decoders() const { return m_decoders; }
    std::optional<bool> hasHardwareDecoder(const QString &mimeType, bool tenBit = false) const;
    std::optional<DecoderSize> maxSize() const;
    std::optional<QStringList> audioFormats() const;
    // In the UI's language.
    QStringList capabilityLines() const;

Q_SIGNALS:
    void readFinished();

private:
    void take(const PlatformDecoderReading &reading);

    DecoderSource &m_source;
    QFutureWatcher<PlatformDecoderReading> m_watcher;
    QList<VideoDecoderInfo> m_decoders;
    QMetaObject::Connection m_firstPlayer;
    bool m_started = false;
    bool m_read = false;
};
