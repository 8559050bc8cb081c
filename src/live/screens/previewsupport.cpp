/*
 * Keeps the reasons the preview is refused: software-decoding marks per channel id with their wall
 * time, read from and written back whole to the channel store, a one-time probe for hardware H.264
 * decoding, and the device's last low-memory report. Each change emits changed, which the preview
 * uses to decide again.
 */
#include "live/screens/previewsupport.h"

#include "core/clock.h"
#include "core/log.h"
#include "sources/store/channelstore.h"

PreviewSupport::PreviewSupport(ChannelStore &store, const PreviewDevice &device, Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_device(device), m_clock(clock)
{
}

void PreviewSupport::load()
{
    m_software = m_store.readSoftwareChannels();
    // The probe runs once per object; later loads only read the marks again.
    if (!m_probed) {
        m_probed = true;
        m_h264Hardware = m_device.hasHardwareH264();
        // Only a definite false refuses; an unknown answer leaves the preview allowed.
        if (m_h264Hardware == false)
            appendLog(QStringLiteral("DECODER kein H.264 in Hardware — Vorschau bleibt aus"));
    }
    emit changed();
}

void PreviewSupport::markSoftware(int channelId)
{
    m_software.insert(channelId, m_clock.nowMs());
    m_store.writeSoftwareChannels(m_software);
    emit changed();
}

bool PreviewSupport::isMarkedSoftware(int channelId) const
{
    const auto it = m_software.constFind(channelId);
    // Marks expire when read instead of being removed.
    return it != m_software.constEnd() && m_clock.nowMs() - *it < kSoftwareMarkMs;
}

bool PreviewSupport::lowSystemMemoryRecently() const
{
    const std::optional<qint64> at = m_device.lastLowSystemMemoryMs();
    return at && m_clock.nowMs() - *at < kLowMemoryMs;
}

std::optional<QString> PreviewSupport::deviceRefusal() const
{
    if (m_h264Hardware == false)
        return QStringLiteral("kein H.264 in Hardware");
    if (lowSystemMemoryRecently())
        return QStringLiteral("Speicher knapp");
    return std::nullopt;
}
