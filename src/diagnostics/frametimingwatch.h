#pragma once
// Measures how smoothly the interface draws: counts the frames the window reports, and every
// 60 s and on every change of section writes one "MESSUNG" line and hands the numbers to the
// performance level and the preload budget. Started once per run; lives as long as the
// process.

#include "diagnostics/diagnosticsports.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class Clock;
class ClockTimer;
class LiveTextureJudge;
class PerformanceLevel;
class PlayerRegistry;

class FrameTimingWatch : public QObject, public FrameSink
{
    Q_OBJECT
public:
    static constexpr qint64 kIntervalMs = 60000;
    static constexpr double kDefaultBudgetMs = 1000.0 / 60.0;

    FrameTimingWatch(Clock *clock, PerformanceLevel &level, ImageCacheControl &images, const DisplayFrames &display,
                     PlayerRegistry &players, LiveTextureJudge &judge, QObject *parent = nullptr);

    // Once per process; later calls do nothing.
    void start();
    bool started() const { return m_timer != nullptr; }

    void onFrame(const FrameTiming &timing) override;
    // The evaluation: run by the 60 s timer and on every change of section.
    void tick();

    // The key of the shell section shown last ("start" until the shell names one).
    QString situationLabel() const { return m_label; }
    void setSituationLabel(const QString &label) { m_label = label; }
    // Section change: the label, then an evaluation at once.
    void sectionChanged(const QString &key);

    double frameBudgetMs() const;
    static QString playerViewsSummary(const QStringList &typeNames);

    struct Counters
    {
        int frames = 0;
        qint64 buildMs = 0;
        qint64 rasterMs = 0;
        qint64 totalMs = 0;
        int sluggishFrames = 0;
        int stutterFrames = 0;
        qint64 worstMs = 0;
    };
    Counters counters() const;

private:
    Clock *m_clock;
    PerformanceLevel &m_level;
    ImageCacheControl &m_images;
    const DisplayFrames &m_display;
    PlayerRegistry &m_players;
    LiveTextureJudge &m_judge;
    ClockTimer *m_timer = nullptr;
    mutable QMutex m_lock; // frames may be reported from the render thread
    Counters m_c;
    double m_budgetMs = kDefaultBudgetMs; // the batch's budget, read on the UI thread
    qint64 m_lastEvaluationMs = 0;
    QString m_label = QStringLiteral("start");
};

// Hands a text of one decimal, as the log lines print megabytes.
QString oneDecimal(double value);
