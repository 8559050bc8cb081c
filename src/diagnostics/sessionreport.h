#pragma once
// Every run writes how it began and what it knows of how earlier runs ended, so that a
// crash.log read later shows where one run stops and the next begins. For beta testers it
// also judges the previous run from crash.log's tail and sends an automatic bug report when
// that run ended like a crash, the watchdog raised an alarm or other marks of trouble stand
// there; last_report.txt remembers what was reported. Two reactions make the next run safer:
// after a crash-like end the fast picture path is withdrawn, multiview's own windows are
// locked and the level rises; multiview's own windows are locked when the previous run ended
// in the middle of them.

#include "diagnostics/diagnosticsports.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class Clock;
class PerformanceLevel;
class SettingsStore;

inline constexpr const char *kVersionName = "1.19.369";
inline constexpr int kBuildNumber = 445;
// "<version> (<build>)"
QString versionAndBuild();

// The report sender of the bug reports: none when the report was accepted, otherwise a text
// that says why not.
class ReportSender
{
public:
    virtual ~ReportSender() = default;
    virtual QFuture<std::optional<QString>> send(const QString &area, const QString &text, bool attachLog) = 0;
};

// What the platform records about the ends of earlier runs, newest first (empty where it
// records nothing).
class ExitRecordSource
{
public:
    virtual ~ExitRecordSource() = default;
    virtual QVariantList previousExitReasons() = 0;
};

class SessionReport : public QObject
{
    Q_OBJECT
public:
    static constexpr int kForeignPressureMb = 250;
    static constexpr qint64 kRestingAppMs = 180000;
    static constexpr qint64 kOtherMarksSpacingMs = 3600000;
    static constexpr int kHighestReactionLevel = 2;

    SessionReport(SettingsStore &settings, Clock *clock, QString dataFolder, PerformanceLevel &level,
                  ReportSender &sender, PlatformMemory &memory, ExitRecordSource &exits, QObject *parent = nullptr);

    // The report of this run; finishes when its last step ran.
    QFuture<void> run();
    // After a crash-like end the platform reports: picture path, multiview windows, level.
    QFuture<void> reactToPreviousExit(const std::optional<QVariantMap> &record, int minimumMb = kForeignPressureMb);
    void lockMultiviewWindowsAfterCrash(const QString &reason);

    QString lastReportPath() const;

    static int rssMbFrom(const QVariantMap &record);
    static QStringList exitLines(const QVariantList &records);
    // The previous run's part of the tail: from its "SITZUNG START" line to this run's.
    static QString lastSessionSection(const QString &tail);
    // The latest time stamp of a record before `timeMs` (local times, ms since the epoch).
    static std::optional<qint64> lastLineBefore(const QString &tail, qint64 timeMs);

    struct LastReport
    {
        QString mark;
        qint64 timeMs = 0;
    };
    static LastReport readLastReport(const QString &path);

private:
    QFuture<void> judgePreviousRun(const std::optional<QVariantMap> &newest);

    SettingsStore &m_settings;
    Clock *m_clock;
    QString m_folder;
    PerformanceLevel &m_level;
    ReportSender &m_sender;
    PlatformMemory &m_memory;
    ExitRecordSource &m_exits;
};
