/*
 * Turns resume points and series progress into ordered JSON and back, decides when a title or
 * episode counts as watched, and builds the title key and time text used with them. Parsing
 * rejects an entry only when it is not an object or lacks its whole-number key field; other fields
 * fall back to defaults.
 */
#include "profiles/history.h"

#include "core/wholenumbers.h"

#include "sources/providers/qualityvariants.h"

namespace {

bool isInteger(const QJsonValue &v)
{
    // Only a JSON number with no fraction passes: 3.0 does, 3.5 and "3" do not.
    return v.isDouble() && exactWhole<qint64>(v.toDouble()).has_value();
}

qint64 intOr(const QJsonObject &o, const char *key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Any non-number, including a missing key, gives the fallback.
    return v.isDouble() ? clampedWhole<qint64>(v.toDouble()) : fallback;
}

} // namespace

OrderedJson ResumePoint::toOrderedJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("pos"), pos);
    o.insert(QStringLiteral("dur"), dur);
    o.insert(QStringLiteral("at"), at);
    if (del)
        o.insert(QStringLiteral("del"), true);
    return o;
}

std::optional<ResumePoint> ResumePoint::fromJson(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    if (!isInteger(o.value(QLatin1String("pos"))))
        return std::nullopt;
    ResumePoint p;
    p.pos = clampedWhole<qint64>(o.value(QLatin1String("pos")).toDouble());
    p.dur = intOr(o, "dur", 0);
    p.at = intOr(o, "at", 0);
    // Only a JSON true marks deleted; 1 or "true" do not.
    p.del = o.value(QLatin1String("del")) == QJsonValue(true);
    return p;
}

OrderedJson SeriesProgress::toOrderedJson() const
{
    OrderedJson o = OrderedJson::object();
    if (del)
        o.insert(QStringLiteral("del"), true);
    o.insert(QStringLiteral("episodeId"), episodeId);
    o.insert(QStringLiteral("season"), season);
    o.insert(QStringLiteral("episodeNum"), episodeNum);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("pos"), pos);
    o.insert(QStringLiteral("dur"), dur);
    o.insert(QStringLiteral("at"), at);
    return o;
}

std::optional<SeriesProgress> SeriesProgress::fromJson(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    if (!isInteger(o.value(QLatin1String("episodeId"))))
        return std::nullopt;
    SeriesProgress s;
    s.episodeId = clampedWhole<int>(o.value(QLatin1String("episodeId")).toDouble());
    // A missing season counts as season 1.
    s.season = int(intOr(o, "season", 1));
    s.episodeNum = int(intOr(o, "episodeNum", 0));
    s.title = o.value(QLatin1String("title")).toString();
    s.pos = intOr(o, "pos", 0);
    s.dur = intOr(o, "dur", 0);
    s.at = intOr(o, "at", 0);
    s.del = o.value(QLatin1String("del")) == QJsonValue(true);
    return s;
}

bool isDone(const ResumePoint &p)
{
    if (p.del)
        return true;
    if (p.dur <= 0)
        return false;
    // Worked: 95 min of 100 is done by share; a 30-min film (1,800,000 ms) with 2 min left is
    // done; a 100-min film with 7 min (420,000 ms) left is done by the last rule. Unknown length
    // (dur 0) is never done unless deleted.
    const qint64 left = p.dur - p.pos;
    if (double(p.pos) / double(p.dur) >= 0.92)
        return true;
    if (p.dur > 1200000 && p.dur < 3600000 && left <= 120000)
        return true;
    return p.dur >= 3600000 && left < 480000;
}

bool isEpisodeDone(const ResumePoint &p)
{
    if (p.del)
        return true;
    if (p.dur <= 0)
        return false;
    if (double(p.pos) / double(p.dur) >= 0.92)
        return true;
    // Unlike films, any episode over 20 min is done with 2 min or less left, with no upper bound
    // and no 8-minute rule.
    return p.dur > 1200000 && p.dur - p.pos <= 120000;
}

QString resumeTitleKey(const QString &title, std::optional<int> year)
{
    const QString form = normalizeForMatching(title);
    // A title that normalizes to nothing has no key; else e.g. "<form>|2019", or "<form>|" without
    // a year.
    if (form.isEmpty())
        return {};
    return form + QLatin1Char('|') + (year ? QString::number(*year) : QString());
}

QString formatResumeTime(qint64 ms)
{
    // 3,725,000 ms gives 1:02:05 and 65,000 ms gives 01:05; negative times show 00:00.
    const qint64 total = qMax<qint64>(0, ms / 1000);
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}
