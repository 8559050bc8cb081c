/*
 * onFrame, possibly on the render thread, adds each frame's times to m_c under m_lock. tick runs
 * on the 60 s timer or a section change. Under the same lock it takes and resets the counters.
 * Outside the lock it writes the MESSUNG line and passes the numbers on to the preload budget, the
 * live texture judge and the performance level. m_budgetMs is the budget of the batch being
 * collected. It is refreshed at each reset, so a changed refresh rate applies from the next batch.
 */
#include "diagnostics/frametimingwatch.h"

#include "core/clock.h"
#include "core/log.h"
#include "diagnostics/livetexturejudge.h"
#include "diagnostics/performancelevel.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QHash>

#include <cmath>

QString oneDecimal(double value)
{
    // Fixed notation with one digit, e.g. 3.14159 gives "3.1".
    return QString::number(value, 'f', 1);
}

FrameTimingWatch::FrameTimingWatch(Clock *clock, PerformanceLevel &level, ImageCacheControl &images,
                                   const DisplayFrames &display, PlayerRegistry &players, LiveTextureJudge &judge,
                                   QObject *parent)
    : QObject(parent),
      m_clock(clock ? clock : Clock::system()),
      m_level(level),
      m_images(images),
      m_display(display),
      m_players(players),
      m_judge(judge)
{
}

void FrameTimingWatch::start()
{
    // A second start leaves the timer and the start time untouched.
    if (m_timer)
        return;
    m_budgetMs = frameBudgetMs();
    // The first interval's elapsed time is measured from here.
    m_lastEvaluationMs = m_clock->monotonicMs();
    m_timer = m_clock->createTimer(this);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &ClockTimer::timeout, this, &FrameTimingWatch::tick);
    m_timer->start();
}

double FrameTimingWatch::frameBudgetMs() const
{
    const double hz = m_display.refreshRateHz();
    // E.g. 120 Hz gives about 8.33 ms; an unknown rate falls back to 60 Hz, about 16.67 ms.
    return hz > 0 ? 1000.0 / hz : kDefaultBudgetMs;
}

void FrameTimingWatch::onFrame(const FrameTiming &t)
{
    // Whole milliseconds, truncated, before anything is compared or added.
    const qint64 build = (t.buildEndUs - t.buildStartUs) / 1000;
    const qint64 raster = (t.rasterEndUs - t.rasterStartUs) / 1000;
    // Total runs from vsync start to raster end, so it also covers the gap between build and
    // raster, which tick logs as "dazwischen".
    const qint64 total = (t.rasterEndUs - t.vsyncStartUs) / 1000;
    QMutexLocker lock(&m_lock);
    // With a 16.67 ms budget a frame over 25 ms is sluggish and one over 41.67 ms also stutters; a
    // truncated 25 ms is neither, since 25 > 25.0 fails.
    const double budget = m_budgetMs;
    m_c.buildMs += build;
    m_c.rasterMs += raster;
    m_c.totalMs += total;
    ++m_c.frames;
    if (double(total) > 1.5 * budget)
        ++m_c.sluggishFrames;
    if (double(total) > 2.5 * budget)
        ++m_c.stutterFrames;
    if (total > m_c.worstMs)
        m_c.worstMs = total;
}

FrameTimingWatch::Counters FrameTimingWatch::counters() const
{
    QMutexLocker lock(&m_lock);
    return m_c;
}

// Names are counted in first-seen order: ["A","B","A"] gives "3 (Ax2, Bx1)".
QString FrameTimingWatch::playerViewsSummary(const QStringList &typeNames)
{
    if (typeNames.isEmpty())
        return QStringLiteral("0");
    QStringList order;
    QHash<QString, int> count;
    for (const QString &name : typeNames) {
        if (!count.contains(name))
            order.append(name);
        ++count[name];
    }
    QStringList parts;
    for (const QString &name : order)
        parts.append(name + QLatin1Char('x') + QString::number(count.value(name)));
    return QString::number(typeNames.size()) + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void FrameTimingWatch::sectionChanged(const QString &key)
{
    m_label = key;
    tick();
}

void FrameTimingWatch::tick()
{
    Counters c;
    {
        QMutexLocker lock(&m_lock);
        c = m_c;
        // An interval without frames, even one triggered by a section change, gives no line and no
        // evaluation.
        if (c.frames == 0)
            return; // the next interval runs on from the same start
        m_c = Counters{};
        m_budgetMs = frameBudgetMs();
    }
    // Rounded to whole percent: 7 sluggish of 300 frames is 2.33 and logs 2.
    const int sluggish = int(std::lround(double(c.sluggishFrames) * 100.0 / c.frames));
    const int stutter = int(std::lround(double(c.stutterFrames) * 100.0 / c.frames));
    QStringList types;
    for (PlayerController *p : m_players.openPlayers())
        types.append(QString::fromLatin1(p->metaObject()->className()));
    const ImageCacheControl::Usage img = m_images.usage();
    appendLog(QStringLiteral("MESSUNG [%1] Bilder=%2 zaeh=%3% stockt=%4% schlimmstes=%5ms bau=%6ms zeichnen=%7ms "
                             "dazwischen=%8ms Player=%9 Animationen=%10 Bilder-Speicher=%11/%12 (%13/%14 MB, lebend=%15)")
                  .arg(m_label)
                  .arg(c.frames)
                  .arg(sluggish)
                  .arg(stutter)
                  .arg(c.worstMs)
                  .arg(c.buildMs)
                  .arg(c.rasterMs)
                  .arg(c.totalMs - c.buildMs - c.rasterMs)
                  .arg(playerViewsSummary(types))
                  .arg(m_display.framesWaiting())
                  .arg(img.images)
                  .arg(img.maxEntries)
                  .arg(oneDecimal(double(img.bytes) / 1048576.0))
                  .arg(QString::number(double(img.maxBytes) / 1048576.0, 'f', 0))
                  .arg(img.live));
    // The preload budget is fed only when some build time was measured.
    if (c.buildMs > 0)
        m_level.preloadBudget().update(c.frames, c.buildMs);
    const qint64 now = m_clock->monotonicMs();
    // Elapsed runs from the last evaluation that had frames, so a section change soon after a tick
    // yields a short interval.
    const qint64 elapsed = now - m_lastEvaluationMs;
    m_lastEvaluationMs = now;
    m_judge.judgeMinute(c.frames, elapsed, m_label, int(types.size()));
    // The budget is read anew here from the current refresh rate, not taken from the batch's
    // m_budgetMs.
    m_level.evaluate(elapsed, c.frames, m_label, !types.isEmpty(), sluggish, frameBudgetMs());
}
