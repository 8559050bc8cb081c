#pragma once
// What keeps the live preview off although it is wanted: a channel whose stream was found to
// decode in software (remembered for 30 days in the line's software_sender.json), a machine
// without an H.264 decoder in hardware, and low system memory in the last 15 minutes. The
// channel itself still opens in full screen.

#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

class ChannelStore;
class Clock;

// What the device tells the preview.
class PreviewDevice
{
public:
    virtual ~PreviewDevice() = default;
    // Whether a hardware H.264 decoder exists; none when that cannot be told.
    virtual std::optional<bool> hasHardwareH264() const = 0;
    // When the memory watch last reported low system memory (epoch ms); none: never.
    virtual std::optional<qint64> lastLowSystemMemoryMs() const = 0;
    // The interface's performance level (0 = full design).
    virtual int performanceLevel() const = 0;
};

class PreviewSupport : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSoftwareMarkMs = 2592000000LL; // 30 days
    static constexpr qint64 kLowMemoryMs = 900000;          // 15 minutes

    PreviewSupport(ChannelStore &store, const PreviewDevice &device, Clock &clock, QObject *parent = nullptr);

    // Reads the active line's marks (replacing those in memory); the first time in a run it
    // also asks whether H.264 decodes in hardware.
    void load();
    // The channel's stream decoded in software: marked now and written whole.
    void markSoftware(int channelId);
    bool isMarkedSoftware(int channelId) const;
    std::optional<bool> h264Hardware() const { return m_h264Hardware; }
    bool lowSystemMemoryRecently() const;
    // Why this device shows no preview at all, for the log ("kein H.264 in Hardware",
    // "Speicher knapp"); none when it may.
    std::optional<QString> deviceRefusal() const;
    int performanceLevel() const { return m_device.performanceLevel(); }
    const QMap<int, qint64> &softwareChannels() const { return m_software; }

Q_SIGNALS:
    void changed();

private:
    ChannelStore &m_store;
    const PreviewDevice &m_device;
    Clock &m_clock;
    QMap<int, qint64> m_software;
    std::optional<bool> m_h264Hardware;
    bool m_probed = false;
};
