/*
 * At start, logs the previous run's exit records, the memory state and the session start line,
 * then, only for beta-update users, decides whether to send an automatic report about the previous
 * run. The decision joins the newest exit record with the previous session's part of the crash log
 * tail: crash-like exits not put down to others' memory pressure or a long-idle app, and watchdog
 * or other markers in the log. last_report.txt keeps the mark and time of the last sent report, so
 * one exit is reported once and marker-only reports are spaced out. reactToPreviousExit and
 * lockMultiviewWindowsAfterCrash separately tighten settings after a crash.
 */
#include "diagnostics/sessionreport.h"

#include "core/clock.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "diagnostics/crashlog.h"
#include "diagnostics/memorywatch.h"
#include "diagnostics/performancelevel.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace {

std::optional<qint64> intOf(const QVariantMap &record, const char *key)
{
    return wholeValue(record, QLatin1String(key));
}

QString timeText(const QVariantMap &record)
{
    // A missing or non-integer timestamp prints as "?".
    const auto ms = intOf(record, "timestamp");
    return ms ? formatLocalTimestamp(*ms * 1000) : QStringLiteral("?");
}

QString mbOrUnknown(const QVariantMap &record, const char *key)
{
    // Kilobytes round to whole megabytes: 1536 kB give 2MB; a missing or non-positive value prints
    // "?".
    const auto kb = intOf(record, key);
    if (!kb || *kb <= 0)
        return QStringLiteral("?");
    return QStringLiteral("%1MB").arg(std::llround(double(*kb) / 1024.0));
}

// A local time stamp of crash.log ("2026-03-01T12:00:00.123" with optional microseconds).
std::optional<qint64> parseLocalStamp(const QString &text)
{
    // Seconds are parsed without the fraction; the first three fraction digits are milliseconds,
    // padded on the right, so ".5" adds 500 and ".123456" adds 123. A fraction that is not a
    // number rejects the whole stamp.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? text : text.left(dot);
    QDateTime t = QDateTime::fromString(base, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!t.isValid())
        return std::nullopt;
    qint64 ms = t.toMSecsSinceEpoch();
    if (dot >= 0) {
        const QString frac = text.mid(dot + 1);
        if (!frac.isEmpty()) {
            bool ok = false;
            const int m = frac.left(3).leftJustified(3, QLatin1Char('0')).toInt(&ok);
            if (!ok)
                return std::nullopt;
            ms += m;
        }
    }
    return ms;
}

const QRegularExpression &logTimePattern()
{
    // The multiline option lets ^ match at each line start, so every line beginning with a
    // bracketed stamp is found; the static pattern is compiled once.
    static const QRegularExpression re(QStringLiteral(R"(^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[.\d]*)\])"),
                                       QRegularExpression::MultilineOption);
    return re;
}

} // namespace

QString versionAndBuild()
{
    return QStringLiteral("%1 (%2)").arg(QLatin1String(kVersionName)).arg(kBuildNumber);
}

SessionReport::SessionReport(SettingsStore &settings, Clock *clock, QString dataFolder, PerformanceLevel &level,
                             ReportSender &sender, PlatformMemory &memory, ExitRecordSource &exits, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_clock(clock ? clock : Clock::system()),
      m_folder(std::move(dataFolder)),
      m_level(level),
      m_sender(sender),
      m_memory(memory),
      m_exits(exits)
{
}

QString SessionReport::lastReportPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("last_report.txt"));
}

int SessionReport::rssMbFrom(const QVariantMap &record)
{
    // A missing or non-positive value gives 0, which reads as unknown in the comparisons that use
    // it.
    const auto kb = intOf(record, "rssKb");
    return kb && *kb > 0 ? int(std::llround(double(*kb) / 1024.0)) : 0;
}

// The first record is taken as the newest and gets the full line, with the signal only for reason
// 2 and a non-zero status, and the stack on its own lines; at most two older ones follow in short
// form.
QStringList SessionReport::exitLines(const QVariantList &records)
{
    QStringList lines;
    if (records.isEmpty())
        return lines;
    const QVariantMap newest = records.first().toMap();
    QString signal;
    const auto status = intOf(newest, "status");
    if (intOf(newest, "reason") == 2 && status && *status != 0)
        signal = QStringLiteral(" \u00B7 Signal %1").arg(*status);
    const QString description = newest.value(QStringLiteral("description")).toString();
    const QString trace = newest.value(QStringLiteral("trace")).toString().trimmed();
    lines.append(QStringLiteral("LETZTES ENDE %1%2 \u00B7 %3 \u00B7 RSS %4 \u00B7 PSS %5%6%7")
                     .arg(newest.value(QStringLiteral("reasonText")).toString(), signal, timeText(newest),
                          mbOrUnknown(newest, "rssKb"), mbOrUnknown(newest, "pssKb"),
                          description.isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + description,
                          trace.isEmpty() ? QString() : QStringLiteral("\nLETZTES ENDE \u2014 Stapel:\n") + trace));
    for (int i = 1; i < 3 && i < records.size(); ++i) {
        const QVariantMap r = records.at(i).toMap();
        lines.append(QStringLiteral("ENDE DAVOR %1 \u00B7 %2 \u00B7 RSS %3MB")
                         .arg(r.value(QStringLiteral("reasonText")).toString(), timeText(r))
                         .arg(rssMbFrom(r)));
    }
    return lines;
}

// Returns the lines from the second-to-last "SITZUNG START" line up to the last one, i.e. the
// session before the current run. Example: "A\nSITZUNG START 1\nB\nSITZUNG START 2\n" gives
// "SITZUNG START 1\nB\n". With no marker the whole tail is returned; with the last marker on the
// first line, nothing.
QString SessionReport::lastSessionSection(const QString &tail)
{
    const QString start = QStringLiteral("SITZUNG START");
    const qsizetype last = tail.lastIndexOf(start);
    if (last < 0)
        return tail;
    const qsizetype lineBreak = tail.lastIndexOf(QLatin1Char('\n'), last);
    const qsizetype end = lineBreak < 0 ? 0 : lineBreak + 1;
    if (end == 0)
        return QString();
    const qsizetype previous = tail.lastIndexOf(start, end - 1);
    qsizetype from = 0;
    if (previous >= 0) {
        const qsizetype b = tail.lastIndexOf(QLatin1Char('\n'), previous);
        from = b < 0 ? 0 : b + 1;
    }
    return tail.mid(from, end - from);
}

// Every stamped line is checked, so the result is the latest stamp strictly before timeMs whatever
// order the lines are in.
std::optional<qint64> SessionReport::lastLineBefore(const QString &tail, qint64 timeMs)
{
    std::optional<qint64> latest;
    auto it = logTimePattern().globalMatch(tail);
    while (it.hasNext()) {
        const auto t = parseLocalStamp(it.next().captured(1));
        if (t && *t < timeMs && (!latest || *t > *latest))
            latest = t;
    }
    return latest;
}

// Only the first 4096 bytes are read: the first line, cut at '|', is the mark, the second the time
// of the report; a time that is not a number becomes 0, and an unreadable file gives a default
// LastReport.
SessionReport::LastReport SessionReport::readLastReport(const QString &path)
{
    LastReport r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QStringList lines = QString::fromUtf8(f.read(4096)).split(QLatin1Char('\n'));
    QString mark = lines.value(0);
    const qsizetype bar = mark.indexOf(QLatin1Char('|'));
    if (bar >= 0)
        mark = mark.left(bar);
    r.mark = mark.trimmed();
    bool ok = false;
    const qint64 t = lines.value(1).trimmed().toLongLong(&ok);
    r.timeMs = ok ? t : 0;
    return r;
}

QFuture<void> SessionReport::run()
{
    // The start line must reach the log before judgePreviousRun flushes and reads the tail, which
    // is why the logging comes first.
    const QVariantList records = m_exits.previousExitReasons();
    for (const QString &line : exitLines(records))
        appendLog(line);
    appendLog(memoryStateLine(m_memory.memoryMap()));
    appendLog(QStringLiteral("SITZUNG START %1 %2 TV=%3")
                  .arg(versionAndBuild(), platform::platformName(),
                       m_settings.look().tvMode ? QStringLiteral("true") : QStringLiteral("false")));
    if (!m_settings.device().betaUpdates)
        return QtFuture::makeReadyFuture();
    std::optional<QVariantMap> newest;
    if (!records.isEmpty())
        newest = records.first().toMap();
    return judgePreviousRun(newest);
}

QFuture<void> SessionReport::judgePreviousRun(const std::optional<QVariantMap> &newest)
{
    const auto code = newest ? intOf(*newest, "reason") : std::nullopt;
    const int rss = newest ? rssMbFrom(*newest) : 0;
    // Reason 3 with a resident size under kForeignPressureMb counts as memory pressure from other
    // apps and never makes a crash report.
    const bool foreignPressure = code == 3 && rss < kForeignPressureMb;
    if (foreignPressure)
        appendLog(QStringLiteral("LETZTES ENDE war fremder Speicherdruck (App nur %1MB gross, Betrieb rund 250MB) \u2014 kein Bericht")
                      .arg(rss));
    CrashLog::flushNow(); // this run's start line is in the file before the tail is read
    const QString tail = CrashLog::readTail().value_or(QString());
    bool restingApp = false;
    const auto exitMs = newest ? intOf(*newest, "timestamp") : std::nullopt;
    // For reason 2, a gap longer than kRestingAppMs between the last log line and the exit marks
    // an idle app, which also sends no crash report.
    if (code == 2 && exitMs) {
        const auto before = lastLineBefore(tail, *exitMs);
        if (before && *exitMs - *before > kRestingAppMs) {
            restingApp = true;
            appendLog(QStringLiteral("LETZTES ENDE traf eine ruhende App (letzte Zeile %1 min davor) \u2014 kein Bericht")
                          .arg((*exitMs - *before) / 60000));
        }
    }
    const LastReport stored = readLastReport(lastReportPath());
    const QString exitMark = exitMs ? QString::number(*exitMs) : QStringLiteral("0");
    static const QList<int> crashCodes = {2, 3, 4, 5, 6, 9};
    // The exit's mark ("0" without a timestamp) must differ from the stored one, so an exit
    // already reported is not sent again.
    const bool crashLike = code && crashCodes.contains(int(*code)) && !foreignPressure && !restingApp
                           && exitMark != stored.mark;
    const QString section = lastSessionSection(tail);
    const bool still = section.contains(QLatin1String("WACHHUND STILL"));
    const bool noPicture = section.contains(QLatin1String("WACHHUND OHNE BILD"));
    bool otherMarks = false;
    for (const char *mark : {"NAVIGATION:", "BILDLAST gelernt", "PUFFER nicht erhoeht", "SCHWARZBILD"})
        otherMarks = otherMarks || section.contains(QLatin1String(mark));
    const qint64 now = m_clock->nowMs();
    if (!crashLike && !still && !noPicture && !otherMarks)
        return QtFuture::makeReadyFuture();
    // A report on other markers alone needs kOtherMarksSpacingMs since the stored report time;
    // crashes and watchdog findings skip this wait.
    if (!crashLike && !still && !noPicture && now - stored.timeMs < kOtherMarksSpacingMs)
        return QtFuture::makeReadyFuture();
    QString occasion;
    if (crashLike)
        occasion = newest->value(QStringLiteral("reasonText")).toString();
    else if (still && noPicture)
        occasion = QStringLiteral("Wachhund: Stillstand UND kein Bild (ohne Prozess-Ende)");
    else if (still)
        occasion = QStringLiteral("Wachhund: Stillstand ohne Prozess-Ende");
    else if (noPicture)
        occasion = QStringLiteral("Wachhund: kein Bild, Hauptthread lief weiter");
    else
        occasion = QStringLiteral("Auffaelligkeiten im Protokoll (kein Absturz)");
    const QString text = QStringLiteral("AUTOMATISCHER BERICHT (niemand hat ihn getippt)\nAnlass: %1\nFassung: %2\n"
                                        "Im Protokoll steht, was unmittelbar davor lief \u2014 suche nach SITZUNG START, "
                                        "WACHHUND, SPEICHER und MESSUNG.")
                             .arg(occasion, versionAndBuild());
    // A report without a crash keeps the stored mark, so the last reported exit still counts as
    // reported while the stored time moves on.
    const QString mark = crashLike ? exitMark : stored.mark;
    const QString path = lastReportPath();
    // last_report.txt is written only after a send without refusal, so a failed send is tried
    // again on the next start.
    return m_sender.send(QStringLiteral("crash"), text, true)
        .then(this, [occasion, mark, path, now](std::optional<QString> refusal) {
            if (refusal) {
                appendLog(QStringLiteral("AUTO-BERICHT fehlgeschlagen: ") + *refusal);
                return;
            }
            appendLog(QStringLiteral("AUTO-BERICHT gesendet (%1)").arg(occasion));
            QSaveFile f(path); // a failed write is swallowed: the next start may report again
            if (f.open(QIODevice::WriteOnly)) {
                f.write((mark + QLatin1Char('\n') + QString::number(now)).toUtf8());
                f.commit();
            }
        });
}

// Matches the reason text (or the raw reason) for native crashes and excessive resources, and low
// memory only when the resident size and minimumMb are both at least 1 and the size reaches the
// minimum. Each setting is changed only when not already in the safe state; the level rises one
// step only below kHighestReactionLevel.
QFuture<void> SessionReport::reactToPreviousExit(const std::optional<QVariantMap> &record, int minimumMb)
{
    if (!record)
        return QtFuture::makeReadyFuture();
    QString r = record->value(QStringLiteral("reasonText")).toString();
    if (r.isEmpty() && record->contains(QStringLiteral("reason")))
        r = record->value(QStringLiteral("reason")).toString();
    const int rss = rssMbFrom(*record);
    const bool go = r.contains(QLatin1String("CRASH_NATIVE")) || r.contains(QLatin1String("EXCESSIVE_RESOURCE"))
                    || (r.contains(QLatin1String("LOW_MEMORY")) && rss >= 1 && minimumMb >= 1 && rss >= minimumMb);
    if (!go)
        return QtFuture::makeReadyFuture();
    const QString head = QStringLiteral("AUTOMATIK letztes Ende war \u201E") + r + QLatin1Char('"');
    if (!m_settings.playback().textureVideoPath) {
        appendLog(head + QStringLiteral(" \u2014 schneller Bildweg zurueckgenommen"));
        m_settings.restoreTextureVideoPath();
    }
    if (!m_settings.playback().multiviewWindowLocked) {
        appendLog(head + QStringLiteral(" \u2014 Multiview-Fenster gesperrt"));
        m_settings.setMultiviewWindowLocked();
    }
    const int lvl = m_level.level();
    if (lvl < kHighestReactionLevel) {
        appendLog(head + QStringLiteral(" \u2014 Stufe %1").arg(lvl + 1));
        return m_level.setLevel(lvl + 1, QStringLiteral("Absturz davor"));
    }
    return QtFuture::makeReadyFuture();
}

void SessionReport::lockMultiviewWindowsAfterCrash(const QString &reason)
{
    // Acts only when the previous run was inside multiview windows; otherwise nothing is changed
    // or logged.
    if (!m_settings.playback().multiviewWindowRunning)
        return;
    PlaybackSettings p = m_settings.playback();
    p.multiviewWindowRunning = false;
    p.multiviewWindowLocked = true;
    m_settings.setPlayback(p); // the caller sees both at once
    appendLog(QStringLiteral("MULTIVIEW Fenster-Bildweg gesperrt (%1): der letzte Lauf endete mitten in Multiview mit eigenen Fenstern")
                  .arg(reason));
    m_settings.setMultiviewWindowLocked();
    m_settings.setMultiviewWindowRunning(false);
}
