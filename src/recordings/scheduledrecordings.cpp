/*
 * Keeps planned live recordings in memory and in scheduled_recordings.json, and turns each into a
 * DownloadManager live recording when its window begins. schedule adds a plan and saves it, then
 * starts it, arms it or reports it failed. arm sets a start timer, and startNow hands the address
 * to recordLive, consumes the plan and sets an end timer that stops the task. The repeating
 * wall-clock check repeats both decisions, and m_starting stops a plan from starting twice while
 * recordLive is pending. All maps are keyed by the plan id.
 */
#include "recordings/scheduledrecordings.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "recordings/downloadmanager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {
// Example: 35 gives "z".
QString base36(qint64 value)
{
    return QString::number(value, 36);
}

bool isJsonArrayText(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isArray();
}

// True only for numbers with no fraction; 1.5 fails.
bool isWholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return d == double(qint64(d));
}
} // namespace

// streamUrl is written only when streamId is 0, and lineId and owner only when set. Times are
// stored as epoch milliseconds.
QJsonObject ScheduledRecording::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("channelName"), channelName);
    o.insert(QStringLiteral("streamId"), streamId);
    if (streamId == 0)
        o.insert(QStringLiteral("streamUrl"), streamUrl);
    if (!lineId.isEmpty())
        o.insert(QStringLiteral("lineId"), lineId);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("start"), start.toMSecsSinceEpoch());
    o.insert(QStringLiteral("end"), end.toMSecsSinceEpoch());
    if (!owner.isEmpty())
        o.insert(QStringLiteral("owner"), owner);
    return o;
}

// Needs a string id and whole-number start and end. The title falls back to "Aufnahme" only when
// its key is absent.
std::optional<ScheduledRecording> ScheduledRecording::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!o.value(QStringLiteral("id")).isString() || !isWholeNumber(o.value(QStringLiteral("start")))
        || !isWholeNumber(o.value(QStringLiteral("end"))))
        return std::nullopt;
    ScheduledRecording e;
    e.id = o.value(QStringLiteral("id")).toString();
    e.owner = o.value(QStringLiteral("owner")).toString();
    e.streamId = int(o.value(QStringLiteral("streamId")).toVariant().toLongLong());
    e.streamUrl = o.value(QStringLiteral("streamUrl")).toString();
    if (e.streamId == 0 && !e.streamUrl.isEmpty()) {
        // Written with a full address: kept as the stream id only, without the access data.
        static const QRegularExpression live(QStringLiteral(R"(/live/[^/]+/[^/]+/(\d+)\.ts)"));
        // Example: ".../live/u/p/123.ts" keeps stream id 123 and clears the address.
        const auto m = live.match(e.streamUrl);
        if (m.hasMatch() && m.captured(1).toLongLong() > 0) {
            e.streamId = int(m.captured(1).toLongLong());
            e.streamUrl.clear();
        }
    }
    // With neither an id nor an address there is nothing to record.
    if (e.streamId == 0 && e.streamUrl.isEmpty())
        return std::nullopt;
    e.channelName = o.value(QStringLiteral("channelName")).toString();
    e.lineId = o.value(QStringLiteral("lineId")).toString();
    e.title = o.contains(QStringLiteral("title")) ? o.value(QStringLiteral("title")).toString() : QStringLiteral("Aufnahme");
    e.start = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QStringLiteral("start")).toDouble()));
    e.end = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QStringLiteral("end")).toDouble()));
    return e;
}

ScheduledRecordings::ScheduledRecordings(QString dataFolder, Clock &clock, SettingsStore &settings,
                                         DownloadManager &downloads, int wallClockCheckMs, QObject *parent)
    : QObject(parent), m_file(dataFolder.isEmpty() ? QString() : dataFolder + QStringLiteral("/scheduled_recordings.json")),
      m_clock(clock), m_settings(settings), m_downloads(downloads)
{
    // Repeating and started here, so the check runs from construction on, every 30 s by default.
    m_wallClock = m_clock.createTimer(this);
    m_wallClock->setSingleShot(false);
    connect(m_wallClock, &ClockTimer::timeout, this, &ScheduledRecordings::checkWallClock);
    m_wallClock->start(wallClockCheckMs);
}

// Appends without clearing, so it is meant for one call. Plans that end at or before now are
// dropped, and the closing save writes the file back without them.
void ScheduledRecordings::load()
{
    if (m_file.isEmpty())
        return;
    std::optional<QString> text = readValidated(m_file, isJsonArrayText);
    if (!text)
        text = readValidated(m_file + QStringLiteral(".bak"), isJsonArrayText);
    if (!text)
        return; // missing or damaged: nothing planned, the file stays as it is
    const QJsonArray array = QJsonDocument::fromJson(text->toUtf8()).array();
    const QDateTime now = m_clock.now();
    for (const QJsonValue &value : array) {
        // One bad entry is skipped; the others stay planned.
        const std::optional<ScheduledRecording> entry = ScheduledRecording::fromJson(value);
        if (entry && entry->end > now)
            m_entries.append(*entry);
    }
    emit entriesChanged();
    // arm may start a recording whose completion removes the entry from m_entries, so the loop
    // runs over a copy.
    const QList<ScheduledRecording> kept = m_entries;
    for (const ScheduledRecording &entry : kept)
        arm(entry);
    save();
}

QFuture<WriteResult> ScheduledRecordings::save()
{
    if (m_file.isEmpty())
        return readyFuture(WriteResult{});
    QJsonArray array;
    for (const ScheduledRecording &entry : std::as_const(m_entries))
        array.append(entry.toJson());
    return writeFileQueued(m_file, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// Strictly increasing: when the clock returns the same or an earlier microsecond, the last id plus
// one is used.
QString ScheduledRecordings::newId()
{
    qint64 us = m_clock.nowUs();
    if (us <= m_lastId)
        us = m_lastId + 1;
    m_lastId = us;
    return base36(us);
}

// Inside its window the plan starts at once. Before it, a single-shot timer fires after the gap.
// At or past its end nothing happens. The timer looks the id up when it fires, so a plan removed
// meanwhile does not start.
void ScheduledRecordings::arm(const ScheduledRecording &entry)
{
    const QDateTime now = m_clock.now();
    if (entry.start <= now && now < entry.end) {
        startNow(entry);
    } else if (entry.start > now) {
        ClockTimer *timer = m_clock.createTimer(this);
        timer->setSingleShot(true);
        const QString id = entry.id;
        connect(timer, &ClockTimer::timeout, this, [this, id] {
            for (const ScheduledRecording &e : std::as_const(m_entries))
                if (e.id == id)
                    return void(startNow(e));
        });
        m_startTimers.insert(id, timer);
        timer->start(now.msecsTo(entry.start));
    }
}

QFuture<RecordingTask *> ScheduledRecordings::startNow(const ScheduledRecording &entry)
{
    // The start timer goes first so it cannot start this plan again.
    if (ClockTimer *timer = m_startTimers.take(entry.id))
        timer->deleteLater();
    // A second call while recordLive is pending gets a null task at once.
    if (m_starting.value(entry.id))
        return readyFuture<RecordingTask *>(nullptr);
    m_starting.insert(entry.id, true);
    auto promise = startedPromise<RecordingTask *>();
    const QString id = entry.id;
    const QDateTime end = entry.end;
    const QString name = entry.channelName + QStringLiteral(" - ") + entry.title;
    whenFinished(m_downloads.recordLive(liveStreamUrl(entry), name, end), this,
                 [this, promise, id, end](RecordingTask *task) {
                     m_starting.remove(id);
                     if (task) {
                         m_running.insert(id, task);
                         m_runningEnds.insert(id, end);
                         ClockTimer *timer = m_clock.createTimer(this);
                         timer->setSingleShot(true);
                         connect(timer, &ClockTimer::timeout, this, [this, id] {
                             m_runningEnds.remove(id);
                             if (ClockTimer *t = m_endTimers.take(id))
                                 t->deleteLater();
                             // QPointer is null when the task was already deleted; then nothing is
                             // stopped.
                             if (QPointer<RecordingTask> running = m_running.take(id))
                                 running->stopByUser();
                         });
                         m_endTimers.insert(id, timer);
                         // A past end gives 0, so the end timer fires at once.
                         timer->start(std::max<qint64>(0, m_clock.now().msecsTo(end)));
                     }
                     // The plan is consumed whether or not a task came back, and the file is
                     // saved.
                     dropEntry(id);
                     fulfil(promise, task);
                 });
    return promise->future();
}

void ScheduledRecordings::dropEntry(const QString &id)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id) {
            m_entries.removeAt(i);
            emit entriesChanged();
            save();
            return;
        }
    }
}

// Catches up when timers were held back. Due plans are started, with startNow ignoring those
// already starting. Recordings whose end has passed are stopped and their end timers dropped. For
// plans already over, only the start timer is dropped.
void ScheduledRecordings::checkWallClock()
{
    const QDateTime now = m_clock.now();
    const QList<ScheduledRecording> planned = m_entries;
    for (const ScheduledRecording &entry : planned) {
        if (entry.end <= now) {
            if (ClockTimer *timer = m_startTimers.take(entry.id))
                timer->deleteLater();
        } else if (entry.start <= now) {
            startNow(entry);
        }
    }
    const QStringList ids = m_runningEnds.keys();
    for (const QString &id : ids) {
        if (m_runningEnds.value(id) > now)
            continue;
        m_runningEnds.remove(id);
        if (ClockTimer *t = m_endTimers.take(id))
            t->deleteLater();
        if (QPointer<RecordingTask> running = m_running.take(id))
            running->stopByUser();
    }
}

QString ScheduledRecordings::liveStreamUrl(const ScheduledRecording &entry) const
{
    if (entry.streamId < 1 || !entry.streamUrl.isEmpty())
        return entry.streamUrl;
    const LineSettings &lines = m_settings.lines();
    QString host = lines.host;
    QString user = lines.user;
    QString password = lines.password;
    if (!entry.lineId.isEmpty() && entry.lineId != lines.activeId) {
        for (const LineMap &line : lines.all) {
            if (line.value(QStringLiteral("id")) == entry.lineId) {
                host = line.value(QStringLiteral("host"));
                user = line.value(QStringLiteral("user"));
                password = line.value(QStringLiteral("pass"));
                break;
            }
        }
    }
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/live/") + user + QLatin1Char('/') + password + QLatin1Char('/')
        + QString::number(entry.streamId) + QStringLiteral(".ts");
}

QFuture<ScheduleResult> ScheduledRecordings::schedule(const QString &channelName, const QDateTime &end,
                                                      const QDateTime &start, int streamId,
                                                      const QString &streamUrl, const QString &title)
{
    ScheduledRecording entry;
    entry.id = newId();
    entry.channelName = channelName;
    entry.streamId = streamId;
    entry.lineId = m_settings.lines().activeId;
    // On an xtream line a stream id wins and the address is dropped; otherwise a given address
    // wins and the id is set to 0. Owner and line are taken at this moment.
    entry.streamUrl = streamId > 0 && m_settings.lines().kind == SourceKind::xtream ? QString() : streamUrl;
    if (entry.streamId > 0 && !entry.streamUrl.isEmpty())
        entry.streamId = 0; // the address stands for the channel, as it is written
    entry.title = title;
    entry.owner = m_downloads.activeOwner();
    entry.start = start;
    entry.end = end;
    m_entries.append(entry);
    emit entriesChanged();
    auto promise = startedPromise<ScheduleResult>();
    // The window is judged only after the write has finished, since time passes meanwhile. A
    // failed write reports its error.
    whenFinished(save(), this, [this, promise, entry](const WriteResult &written) {
        if (!written.ok)
            return fulfil(promise, ScheduleResult{ScheduleOutcome::failed, nullptr, written.error});
        const QDateTime now = m_clock.now();
        if (entry.start <= now && now < entry.end) {
            whenFinished(startNow(entry), this, [promise](RecordingTask *task) {
                fulfil(promise, task ? ScheduleResult{ScheduleOutcome::started, task, {}}
                                     : ScheduleResult{ScheduleOutcome::failed, nullptr, {}});
            });
            return;
        }
        if (entry.end <= now) // over before it was planned: nothing will be recorded
            return fulfil(promise, ScheduleResult{ScheduleOutcome::failed, nullptr, {}});
        arm(entry);
        fulfil(promise, ScheduleResult{ScheduleOutcome::planned, nullptr, {}});
    });
    return promise->future();
}

// Stops the timers and any running recording for the id, drops the plan, and saves even when the
// id was not found.
void ScheduledRecordings::remove(const QString &id)
{
    if (ClockTimer *t = m_startTimers.take(id))
        t->deleteLater();
    if (ClockTimer *t = m_endTimers.take(id))
        t->deleteLater();
    m_runningEnds.remove(id);
    if (QPointer<RecordingTask> running = m_running.take(id))
        running->stopByUser();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id) {
            m_entries.removeAt(i);
            emit entriesChanged();
            break;
        }
    }
    save();
}
