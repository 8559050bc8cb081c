#pragma once
// The access lines travel as a generated "lines.json" of the file set, and only with an
// account key: lines follow the account, not the device. A line's identity across devices is
// its sync id (account, kind, playlist address, user, password); the sync marks in the
// settings ("linesStand") remember what was last sent or received, so deletions travel as
// tombstones and a line deleted elsewhere while it plays here waits for the next start.

#include "core/settingsvalues.h"

#include <QList>
#include <QString>

#include <optional>

std::optional<QString> linesAccountId(const std::optional<QString> &accountKey);
QString lineSyncId(const LineMap &line, const QString &accountId);

struct LinesDocument
{
    bool marksChanged = false;
    QString text;
};
// The outgoing "lines.json" at `nowMs`; updates `marks` as it goes.
LinesDocument buildLinesDocument(qint64 nowMs, const QString &accountId, const QList<LineMap> &lines,
                                 SyncMarks &marks);
// The merge rule of "lines.json": per sync id the newer record, one live line per "fern".
QString mergeLinesFiles(const QString &local, const QString &remote);

struct LinesMergeResult
{
    QList<LineMap> lines;
    bool changed = false;
    std::optional<QString> activate; // the id of the line to make active
};
// A merged "lines.json" applied to the device's lines; `nowMs` seeds the ids of new lines.
LinesMergeResult mergeLineLists(const QString &activeId, const QString &text, const QString &accountId,
                                qint64 nowMs, const QList<LineMap> &lines, SyncMarks &marks);
// The device moves to another account: its lines stay here but stay out of that account.
void adoptLinesAccount(const QString &accountId, const QList<LineMap> &lines, SyncMarks &marks);
