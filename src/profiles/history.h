#pragma once
// What a profile remembers of its viewing: where each movie and episode stopped, and the
// episode of each series watched last, with the rules for "finished".

#include "core/orderedjson.h"

#include <QJsonObject>
#include <QString>

#include <optional>

struct ResumePoint
{
    qint64 pos = 0;
    qint64 dur = 0; // 0 or less: length unknown
    qint64 at = 0;
    bool del = false;

    OrderedJson toOrderedJson() const;
    static std::optional<ResumePoint> fromJson(const QJsonValue &v);
};

struct SeriesProgress
{
    int episodeId = 0;
    int season = 1;
    int episodeNum = 0;
    QString title;
    qint64 pos = 0;
    qint64 dur = 0;
    qint64 at = 0;
    bool del = false;

    OrderedJson toOrderedJson() const;
    static std::optional<SeriesProgress> fromJson(const QJsonValue &v);
};

// Movies: 92 %, or at most 2 min left of a 20-60 min title, or under 8 min left from 1 h on.
bool isDone(const ResumePoint &p);
// Episodes: 92 %, or at most 2 min left of a title over 20 min.
bool isEpisodeDone(const ResumePoint &p);

// The matching form of the title, "|", and the year when known. Empty when the title has
// no matching form at all: such a title never matches another by its key.
QString resumeTitleKey(const QString &title, std::optional<int> year);

// "07:05", "1:07:05": a position in whole seconds for the resume labels.
QString formatResumeTime(qint64 ms);
