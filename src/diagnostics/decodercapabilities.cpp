/*
 * Reads the platform's decoder list once, on a worker thread, through the injected source. The
 * future watcher hands the result back to this object's thread, where take stores it, writes the
 * DECODER lines and emits readFinished. readWithFirstPlayer can hold the reading back until the
 * registry reports an open player. m_started makes any second trigger do nothing. The probes pass
 * the stored list to free functions, so before take runs they see an empty list.
 */
#include "diagnostics/decodercapabilities.h"

#include "core/log.h"
#include "l10n/l.h"
#include "playback/playerregistry.h"

#include <QtConcurrent/QtConcurrentRun>

PlatformDecoderReading SystemDecoderSource::read()
{
    return platformDecoderReading();
}

DecoderCapabilities::DecoderCapabilities(DecoderSource &source, QObject *parent) : QObject(parent), m_source(source)
{
    // The watcher signals on this object's thread, so take and readFinished never run on the
    // worker.
    connect(&m_watcher, &QFutureWatcher<PlatformDecoderReading>::finished, this,
            [this] { take(m_watcher.future().result()); });
}

DecoderCapabilities::~DecoderCapabilities()
{
    // Disconnecting first means a late finish no longer reaches take; the wait keeps the worker
    // from outliving its use of m_source.
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

void DecoderCapabilities::readWithFirstPlayer(PlayerRegistry &players)
{
    if (players.openPlayerCount() > 0) {
        read();
        return;
    }
    // Kept in m_firstPlayer so the lambda can remove itself at the first non-zero count; a change
    // that leaves the count at zero keeps it connected.
    m_firstPlayer = connect(&players, &PlayerRegistry::openPlayerCountChanged, this, [this, &players] {
        if (players.openPlayerCount() == 0)
            return;
        disconnect(m_firstPlayer);
        read();
    });
}

void DecoderCapabilities::read()
{
    if (m_started)
        return;
    m_started = true;
    // Only a pointer to the source is captured, so the worker touches nothing else of this object.
    m_watcher.setFuture(QtConcurrent::run([source = &m_source] { return source->read(); }));
}

void DecoderCapabilities::take(const PlatformDecoderReading &reading)
{
    m_decoders = reading.decoders;
    m_read = true;
    // The log reads the same in every UI language.
    const QStringList lines = decoderCapabilityLines(m_decoders, *L::forLocale(QStringLiteral("de")));
    // With no lines the entry reads "keine Liste" rather than an empty join.
    appendLog(QStringLiteral("DECODER %1 Eintraege: %2")
                  .arg(m_decoders.size())
                  .arg(lines.isEmpty() ? QStringLiteral("keine Liste") : lines.join(QStringLiteral(" \u00b7 "))));
    if (!reading.notes.isEmpty())
        appendLog(QStringLiteral("DECODER Quellen: %1").arg(reading.notes.join(QStringLiteral("; "))));
    Q_EMIT readFinished();
}

std::optional<bool> DecoderCapabilities::hasHardwareDecoder(const QString &mimeType, bool tenBit) const
{
    return ::hasHardwareDecoder(m_decoders, mimeType, tenBit);
}

std::optional<DecoderSize> DecoderCapabilities::maxSize() const
{
    return decoderMaxSize(m_decoders);
}

std::optional<QStringList> DecoderCapabilities::audioFormats() const
{
    return audioFormatsFromDecoders(m_decoders);
}

QStringList DecoderCapabilities::capabilityLines() const
{
    return decoderCapabilityLines(m_decoders, *L::current());
}
