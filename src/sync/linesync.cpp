/*
 * Keeps the synced lines file in step with the local line list, using per-line marks stored in
 * SyncMarks. Each line gets a sync id hashed from the account id and its kind, url, user and pass.
 * buildLinesDocument writes local lines and tombstones while bumping mark times, mergeLinesFiles
 * joins two such files by time, and mergeLineLists applies a merged file back onto local lines.
 * The marks are shared state: account, per-sid entries {h, at, del}, local ids held back from
 * publishing (deleted), and sids that must not be published (foreign, set by adoptLinesAccount).
 */
#include "sync/linesync.h"

#include "core/hashing.h"
#include "sources/lines/linerecord.h"
#include "sync/syncidentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QLatin1String kResting("-ruht-");
const QLatin1String kAccountLabel("fjq.rupeg-saldo:");
// The fields published and applied; "id" and "leiste" are not listed, so they stay local.
const char *const kSyncedFields[] = {"name", "kind",     "url",    "host", "user",  "pass",     "hosts",
                                     "hostmode", "hostshow", "hidden", "dlmax", "fern", "fernhosts"};

struct Mark
{
    // Fingerprint of the line as last published or applied, compared to spot local edits.
    QString h;
    qint64 at = 0;
    bool del = false;
};

// Entries that are not objects or lack a numeric "at" count as no mark, and a missing "h" reads as
// an empty string.
std::optional<Mark> markOf(const SyncMarks &marks, const QString &sid)
{
    const QJsonValue v = marks.entries.value(sid);
    if (!v.isObject() || !v.toObject().value(QLatin1String("at")).isDouble())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    return Mark{o.value(QLatin1String("h")).toString(), qint64(o.value(QLatin1String("at")).toDouble()),
                o.value(QLatin1String("del")) == QJsonValue(true)};
}

void setMark(SyncMarks &marks, const QString &sid, const Mark &m)
{
    QJsonObject o;
    o.insert(QStringLiteral("h"), m.h);
    o.insert(QStringLiteral("at"), m.at);
    if (m.del)
        o.insert(QStringLiteral("del"), true);
    marks.entries.insert(sid, o);
}

// Renders a JSON value as line text: 3.0 becomes "3", 2.5 becomes "2.5", and booleans become
// "true" or "false". Arrays, objects and null become empty, so the field is then omitted.
QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        return std::trunc(d) == d ? QString::number(qint64(d)) : QString::number(d);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

struct Record
{
    QString sid;
    qint64 at = 0;
    QJsonObject object;
    bool deleted() const { return object.value(QLatin1String("del")) == QJsonValue(true); }
};

// Entries without a string sid or numeric at are dropped; only unreadable JSON or a non-object
// yields nullopt.
std::optional<QList<Record>> parseLinesDocument(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QList<Record> out;
    for (const QJsonValue &v : doc.object().value(QLatin1String("lines")).toArray()) {
        const QJsonObject o = v.toObject();
        if (!o.value(QLatin1String("sid")).isString() || !o.value(QLatin1String("at")).isDouble())
            continue;
        out.append({o.value(QLatin1String("sid")).toString(), qint64(o.value(QLatin1String("at")).toDouble()), o});
    }
    return out;
}

// Sorting by sid makes the text independent of input order, so equal content gives equal text.
QString documentOf(QList<QJsonObject> records)
{
    std::sort(records.begin(), records.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QLatin1String("sid")).toString() < b.value(QLatin1String("sid")).toString();
    });
    QJsonArray list;
    for (const QJsonObject &r : records)
        list.append(r);
    QJsonObject doc;
    doc.insert(QStringLiteral("lines"), list);
    return QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact));
}

} // namespace

std::optional<QString> linesAccountId(const std::optional<QString> &accountKey)
{
    if (!accountKey)
        return std::nullopt;
    const QString key = normalisedAccountKey(*accountKey);
    if (key.isEmpty())
        return std::nullopt;
    return sha256Hex(kAccountLabel + key);
}

QString lineSyncId(const LineMap &line, const QString &accountId)
{
    // A line without a kind counts as "xtream", so an absent kind and an explicit "xtream" give
    // the same sync id.
    const QString kind = line.contains(QStringLiteral("kind")) ? line.value(QStringLiteral("kind")) : QStringLiteral("xtream");
    const QStringList parts = {kind, line.value(QStringLiteral("url")), line.value(QStringLiteral("user")),
                               line.value(QStringLiteral("pass"))};
    return sha256Hex(accountId + QChar(0x0002) + parts.join(QChar(0x0001)));
}

// Publishes the local lines under accountId and updates their marks. When the marks name a
// different account, all entries are reset first. When the marks are kResting and there are no
// lines, an empty document is returned without touching the marks.
LinesDocument buildLinesDocument(qint64 nowMs, const QString &accountId, const QList<LineMap> &lines, SyncMarks &marks)
{
    LinesDocument out;
    if (marks.account == kResting && lines.isEmpty()) {
        out.text = QStringLiteral("{\"lines\":[]}");
        return out;
    }
    if (marks.account != accountId) {
        marks.account = accountId;
        marks.entries = QJsonObject();
        out.marksChanged = true;
    }
    QList<QJsonObject> records;
    QSet<QString> emitted;
    for (const LineMap &line : lines) {
        // Lines held back in marks.deleted, foreign sids and duplicate sids are not published; the
        // duplicate case happens when two lines share kind, url, user and pass.
        if (marks.deleted.contains(line.value(QStringLiteral("id"))))
            continue;
        const QString sid = lineSyncId(line, accountId);
        if (marks.foreign.contains(sid) || emitted.contains(sid))
            continue;
        emitted.insert(sid);
        const QString h = lineFingerprint(line);
        const std::optional<Mark> m = markOf(marks, sid);
        Mark mark = m.value_or(Mark{});
        if (!m || m->del || m->h != h) {
            // A new, revived or edited line gets a time after its previous mark even if the clock
            // went back: an old at of 1000 with nowMs 900 gives 1001.
            mark = Mark{h, m ? qMax(nowMs, m->at + 1) : nowMs, false};
            setMark(marks, sid, mark);
            out.marksChanged = true;
        }
        QJsonObject r;
        r.insert(QStringLiteral("sid"), sid);
        r.insert(QStringLiteral("at"), mark.at);
        for (const char *field : kSyncedFields) {
            const QString value = line.value(QLatin1String(field));
            if (!value.isEmpty())
                r.insert(QLatin1String(field), value);
        }
        records.append(r);
    }
    // Every marked sid with no local line becomes a tombstone. Its time is bumped only the first
    // time, so a later merge sees the deletion as newer than the last live version.
    const QStringList sids = marks.entries.keys();
    for (const QString &sid : sids) {
        if (emitted.contains(sid))
            continue;
        std::optional<Mark> m = markOf(marks, sid);
        if (!m)
            continue;
        if (!m->del) {
            m = Mark{m->h, qMax(nowMs, m->at + 1), true};
            setMark(marks, sid, *m);
            out.marksChanged = true;
        }
        QJsonObject r;
        r.insert(QStringLiteral("sid"), sid);
        r.insert(QStringLiteral("at"), m->at);
        r.insert(QStringLiteral("del"), true);
        records.append(r);
    }
    out.text = documentOf(records);
    return out;
}

// An unreadable side counts as empty, unlike the other file rules. Per sid, the newer record wins,
// and ties go to local.
QString mergeLinesFiles(const QString &local, const QString &remote)
{
    const QList<Record> l = parseLinesDocument(local).value_or(QList<Record>());
    const QList<Record> r = parseLinesDocument(remote).value_or(QList<Record>());
    QStringList order;
    QHash<QString, Record> bySid;
    for (const Record &rec : r) {
        if (!bySid.contains(rec.sid))
            order.append(rec.sid);
        bySid.insert(rec.sid, rec);
    }
    for (const Record &rec : l) {
        auto it = bySid.find(rec.sid);
        if (it == bySid.end()) {
            order.append(rec.sid);
            bySid.insert(rec.sid, rec);
        } else if (!(rec.at < it->at)) {
            *it = rec;
        }
    }
    // Among live records sharing the same "fern" text, only one survives. The newer record wins,
    // and on a tie the larger sid wins; the loser is replaced by a tombstone carrying the winner's
    // time. For example, A at 5 and B at 7 with the same fern leave B, with A as a tombstone at 7.
    QHash<QString, QString> survivorOfFern;
    for (const QString &sid : order) {
        const Record &rec = bySid[sid];
        if (rec.deleted())
            continue;
        const QString fern = textOf(rec.object.value(QLatin1String("fern")));
        if (fern.isEmpty())
            continue;
        auto it = survivorOfFern.find(fern);
        if (it == survivorOfFern.end()) {
            survivorOfFern.insert(fern, sid);
            continue;
        }
        const Record &held = bySid[*it];
        const bool newWins = rec.at > held.at || (rec.at == held.at && rec.sid > held.sid);
        const QString loser = newWins ? *it : sid;
        const qint64 at = newWins ? rec.at : held.at;
        if (newWins)
            *it = sid;
        QJsonObject tomb;
        tomb.insert(QStringLiteral("sid"), loser);
        tomb.insert(QStringLiteral("at"), at);
        tomb.insert(QStringLiteral("del"), true);
        bySid[loser] = Record{loser, at, tomb};
    }
    QList<QJsonObject> records;
    for (const QString &sid : order)
        records.append(bySid.value(sid).object);
    return documentOf(records);
}

// Applies the merged lines file to the local list. Nothing changes when the text is unreadable or
// the marks are kResting. Only records newer than their mark are applied, or records with an equal
// time whose deletion state differs.
LinesMergeResult mergeLineLists(const QString &activeId, const QString &text, const QString &accountId, qint64 nowMs,
                                const QList<LineMap> &lines, SyncMarks &marks)
{
    LinesMergeResult out;
    out.lines = lines;
    const std::optional<QList<Record>> records = parseLinesDocument(text);
    if (!records || marks.account == kResting)
        return out;
    if (marks.account != accountId) {
        marks.account = accountId;
        marks.entries = QJsonObject();
    }
    QSet<QString> reserved;
    for (const Record &rec : *records) {
        const std::optional<Mark> m = markOf(marks, rec.sid);
        // A mark at least as new with the same deletion state means this record was already
        // applied or published.
        if (m && !(m->at < rec.at) && m->del == rec.deleted())
            continue;
        if (m && rec.at < m->at)
            continue;
        int index = -1;
        for (int i = 0; i < out.lines.size(); ++i)
            if (lineSyncId(out.lines.at(i), accountId) == rec.sid) {
                index = i;
                break;
            }
        // A tombstone for the active line does not remove it. Its id goes into marks.deleted
        // instead, so later builds stop publishing it while it stays usable.
        if (rec.deleted()) {
            setMark(marks, rec.sid, Mark{m ? m->h : QString(), rec.at, true});
            if (index < 0)
                continue;
            const QString id = out.lines.at(index).value(QStringLiteral("id"));
            if (!activeId.isEmpty() && id == activeId) {
                if (!marks.deleted.contains(id))
                    marks.deleted.append(id);
                continue;
            }
            out.lines.removeAt(index);
            out.changed = true;
            continue;
        }
        // A live remote record lifts the foreign block on its sid, so the line takes part in
        // syncing from now on.
        marks.foreign.removeAll(rec.sid);
        LineMap fields;
        for (const char *field : kSyncedFields) {
            const QString value = textOf(rec.object.value(QLatin1String(field)));
            if (!value.isEmpty())
                fields.set(QLatin1String(field), value);
        }
        setMark(marks, rec.sid, Mark{lineFingerprint(fields), rec.at, false});
        if (index < 0) {
            LineMap line;
            // reserved keeps ids created in this call apart from one another as well as from
            // existing lines.
            line.set(QStringLiteral("id"), newUniqueLineId(nowMs, out.lines, reserved));
            for (const auto &[k, v] : fields.entries())
                line.set(k, v);
            out.lines.append(line);
            out.changed = true;
            continue;
        }
        // An existing line keeps its id and "leiste", takes the remote synced fields, and loses
        // any other field. It is only replaced when its fingerprint actually changes.
        const LineMap &old = out.lines.at(index);
        LineMap line;
        const QString id = old.value(QStringLiteral("id"));
        line.set(QStringLiteral("id"), id.isEmpty() ? newUniqueLineId(nowMs, out.lines, reserved) : id);
        if (old.contains(QStringLiteral("leiste")))
            line.set(QStringLiteral("leiste"), old.value(QStringLiteral("leiste")));
        for (const auto &[k, v] : fields.entries())
            line.set(k, v);
        if (lineFingerprint(line) == lineFingerprint(old))
            continue;
        out.lines[index] = line;
        out.changed = true;
    }
    // If the active id is no longer in the list, the first line is proposed for activation. An
    // empty activeId counts as missing here too.
    const bool activeLeft = std::any_of(out.lines.cbegin(), out.lines.cend(), [&](const LineMap &l) {
        return l.value(QStringLiteral("id")) == activeId;
    });
    if (!activeLeft && !out.lines.isEmpty())
        out.activate = out.lines.first().value(QStringLiteral("id"));
    return out;
}

// Marks every current line as foreign under accountId and clears all marks, so the next build
// publishes none of them until a remote record for the same sid arrives.
void adoptLinesAccount(const QString &accountId, const QList<LineMap> &lines, SyncMarks &marks)
{
    marks.foreign.clear();
    for (const LineMap &l : lines) {
        const QString sid = lineSyncId(l, accountId);
        if (!marks.foreign.contains(sid))
            marks.foreign.append(sid);
    }
    marks.account = accountId;
    marks.entries = QJsonObject();
}
