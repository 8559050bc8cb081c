#include "playback/engineerrorfilter.h"

#include "core/clock.h"
#include "core/log.h"
#include "playback/firstframewatch.h"
#include "playback/playerstream.h"

#include <QDebug>
#include <QStringList>

namespace {

constexpr int kErrorDelayMs = 1200;
// A burst of engine errors is decided one by one, 1.2 s each; waiting errors beyond this
// many are dropped (the oldest first) so that the newest still shows within seconds.
constexpr size_t kMaxWaitingErrors = 4;

} // namespace

EngineErrorFilter::EngineErrorFilter(const PlayerStream &stream, const FirstFrameWatch &firstFrame, Clock *clock,
                                     QObject *parent)
    : QObject(parent), m_stream(stream), m_firstFrame(firstFrame), m_clock(clock)
{
}

void EngineErrorFilter::addLogLine(const QString &prefix, const QString &level, const QString &text)
{
    if (level != QLatin1String("error"))
        return;
    static const QStringList modules = {QStringLiteral("file"), QStringLiteral("vd"), QStringLiteral("ad"),
                                        QStringLiteral("cplayer"), QStringLiteral("stream")};
    const bool counts = modules.contains(prefix)
        || (prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("tcp:")));
    if (!counts || m_closed)
        return;
    // A repeat of an error that already waits adds nothing.
    for (const PendingError &p : m_queue)
        if (p.prefix == prefix && p.text == text && p.openCount == m_firstFrame.openCount())
            return;
    if (m_queue.size() >= kMaxWaitingErrors)
        m_queue.pop_front();
    m_queue.push_back({prefix, text, m_firstFrame.seen(), m_firstFrame.openCount()});
    if (!m_current)
        startNext();
}

void EngineErrorFilter::close()
{
    m_closed = true;
    delete m_timer;
    m_timer = nullptr;
    m_queue.clear();
    m_current.reset();
}

void EngineErrorFilter::startNext()
{
    if (m_queue.empty() || m_closed)
        return;
    m_current = m_queue.front();
    m_queue.pop_front();
    if (!m_timer) {
        m_timer = m_clock->createTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &ClockTimer::timeout, this, &EngineErrorFilter::decide);
    }
    m_timer->start(kErrorDelayMs);
}

void EngineErrorFilter::decide()
{
    if (!m_current)
        return;
    const PendingError error = *m_current;
    m_current.reset();
    if (!m_stream.isInitialized() || m_closed)
        return;
    // A waiting error belongs to the stream it arrived with; one opened since makes it moot.
    // An error that came before the stream's first picture and was followed by it was
    // overcome by the engine, paused or not: libmpv logs "Could not open codec." while it
    // tries hardware decoders and then decodes in software, and a stream opened paused
    // shows its first picture without ever playing.
    const bool overcome = !error.afterFirstPicture && m_firstFrame.seen() && m_stream.isFileLoaded();
    const bool harmless = m_firstFrame.openCount() != error.openCount
        || (m_stream.isPlaying() && (m_firstFrame.seen() || m_stream.hasMediaContent())) || overcome;
    if (harmless)
        qDebug().noquote() << error.prefix + QStringLiteral(" (nicht fatal, Wiedergabe laeuft): ") + maskSecrets(error.text);
    else
        Q_EMIT errorOccurred(maskSecrets(error.text));
    startNext();
}
