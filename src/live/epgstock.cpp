/*
 * Reads and writes the guide's programme stock as compact JSON and keeps its in-memory copy for
 * one line. encodeEpgStock and decodeEpgStock are pure converters, and both drop streams whose
 * last programme has already ended. EpgStock loads the file once through ready() on a worker
 * thread, and writes through save() or flush(). put() and entryIfFresh() first call checkAccess,
 * so content tagged with another line's access key is dropped before use. Saves are chained on
 * m_pendingSave so they reach the file in call order, and nothing is written before the load has
 * finished.
 */
#include "live/epgstock.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/orderedjson.h"
#include "sources/lines/activeline.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// The stock holds at most 60 programmes per stream of one line; a file far beyond that is
// not ours to read whole.
constexpr qint64 kReadLimitBytes = 256LL * 1024 * 1024;

// Only the last element is looked at. A list is judged by whichever programme is stored last, and
// an empty list always counts as ended.
bool endsBefore(const QList<Programme> &programmes, qint64 nowMs)
{
    return programmes.isEmpty() || programmes.last().endMs < nowMs;
}

// Thrown by the field readers and caught once in decodeEpgStock, where one bad field turns into an
// empty result for the whole file.
struct BadField
{
};

// A JSON number truncated to an integer; absent (or null) is 0; text or any other type is
// a fault of the whole file.
qint64 wholeNumber(const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble())
        throw BadField{};
    const double d = v.toDouble();
    // NaN, infinities and magnitudes above 9e15 are rejected rather than cast, which keeps the
    // cast to qint64 in range; 9e15 is below 2^53, so every accepted integer is exact. Examples:
    // 1.7e12 gives 1700000000000, and -3.9 gives -3.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
        throw BadField{};
    return qint64(std::trunc(d));
}

// A scalar read as text: numbers and flags in their JSON form.
QString scalarText(const QJsonValue &v)
{
    // Strings pass through unchanged, absent or null gives an empty string, and an array or object
    // throws BadField.
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return QString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // An integral value below 9e15 prints without fraction or exponent, so 12345.0 gives
        // "12345". Any other number is printed with 17 significant digits, so 0.1 gives
        // "0.10000000000000001".
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    default:
        throw BadField{};
    }
}

QString withLineBreaks(QString text)
{
    // Each two-character backslash-n sequence becomes a real line break. Only descriptions go
    // through this on decode.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text;
}

} // namespace

QByteArray encodeEpgStock(const EpgStockContent &content, qint64 nowMs)
{
    QByteArray out;
    out.reserve(1024);
    out += "{\"zugang\":";
    appendJsonString(out, content.accessKey);
    out += ",\"sender\":{";
    // Streams in ascending order, so that the same content always gives the same file.
    QList<int> ids = content.entries.keys();
    std::sort(ids.begin(), ids.end());
    bool firstStream = true;
    for (int id : std::as_const(ids)) {
        const EpgStockEntry &entry = content.entries.value(id);
        // Streams with an empty list, or whose last programme has ended, are skipped. The file
        // then never carries lists that decode would drop anyway.
        if (endsBefore(entry.programmes, nowMs))
            continue;
        // The comma is keyed to the first stream actually written, not to the first id, so skipped
        // streams never leave a leading comma.
        if (!firstStream)
            out += ',';
        firstStream = false;
        out += '"';
        out += QByteArray::number(id);
        out += "\":{\"geholt\":";
        out += QByteArray::number(entry.fetchedAtMs);
        out += ",\"eintraege\":[";
        bool firstProgramme = true;
        for (const Programme &p : entry.programmes) {
            if (!firstProgramme)
                out += ',';
            firstProgramme = false;
            out += "{\"t\":";
            appendJsonString(out, p.title);
            out += ",\"s\":";
            out += QByteArray::number(p.startMs);
            out += ",\"e\":";
            out += QByteArray::number(p.endMs);
            // A missing description writes no "d" member. Decode reads an absent "d" as no
            // description.
            if (p.description) {
                out += ",\"d\":";
                appendJsonString(out, *p.description);
            }
            out += '}';
        }
        out += "]}";
    }
    out += "}}";
    return out;
}

EpgStockContent decodeEpgStock(const QByteArray &text, const QString &currentKey, qint64 nowMs)
{
    EpgStockContent out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Unparseable text or a non-object root gives empty content with an empty access key.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return out;
    const QJsonObject root = doc.object();
    try {
        const QString key = scalarText(root.value(QLatin1String("zugang")));
        // An empty or different key returns nothing, so another line's programmes never enter
        // memory. A key that is an object or array throws and ends in the catch with no entries.
        if (key.isEmpty() || key != currentKey)
            return out;
        out.accessKey = key;
        const QJsonValue sender = root.value(QLatin1String("sender"));
        if (!sender.isObject())
            return out;
        const QJsonObject streams = sender.toObject();
        out.entries.reserve(streams.size());
        for (auto it = streams.begin(); it != streams.end(); ++it) {
            bool isNumber = false;
            // Member names that are not integers, and non-object values, are skipped quietly. A
            // wrongly typed field inside a programme instead empties the whole result.
            const int id = it.key().toInt(&isNumber);
            if (!isNumber || !it.value().isObject())
                continue;
            const QJsonObject stream = it.value().toObject();
            const QJsonValue listing = stream.value(QLatin1String("eintraege"));
            if (!listing.isArray())
                continue;
            EpgStockEntry entry;
            const QJsonArray elements = listing.toArray();
            entry.programmes.reserve(elements.size());
            for (const QJsonValue &element : elements) {
                if (!element.isObject())
                    continue;
                const QJsonObject o = element.toObject();
                Programme p;
                p.title = scalarText(o.value(QLatin1String("t")));
                p.startMs = wholeNumber(o.value(QLatin1String("s")));
                p.endMs = wholeNumber(o.value(QLatin1String("e")));
                const QJsonValue d = o.value(QLatin1String("d"));
                // A string is a description and an absent or null value means none. Any other type
                // throws BadField.
                if (d.isString())
                    p.description = withLineBreaks(d.toString());
                else if (!d.isUndefined() && !d.isNull())
                    throw BadField{};
                entry.programmes.append(std::move(p));
            }
            // The same rule as in encode, measured against the nowMs passed here. This drops lists
            // that ended between the last save and this load.
            if (endsBefore(entry.programmes, nowMs))
                continue;
            // An absent "geholt" gives 0, which entryIfFresh treats as never too old.
            entry.fetchedAtMs = wholeNumber(stream.value(QLatin1String("geholt")));
            out.entries.insert(id, std::move(entry));
        }
    } catch (const BadField &) {
        // Entries are cleared but accessKey, set a few lines earlier, stays. The result still
        // names the current line, with nothing in it.
        out.entries.clear();
    }
    return out;
}

// A null clock falls back to Clock::system(). m_pendingSave starts from readyFuture() so the first
// save has a future to chain onto.
EpgStock::EpgStock(QString dataFolder, const ActiveLine &line, Clock *clock, QObject *parent)
    : QObject(parent), m_folder(std::move(dataFolder)), m_line(line), m_clock(clock ? clock : Clock::system()),
      m_pendingSave(readyFuture())
{
}

EpgStock::~EpgStock()
{
    // Blocks the destroying thread until the chained save tasks have returned.
    m_pendingSave.waitForFinished();
}

QString EpgStock::filePath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kFileName));
}

QFuture<void> EpgStock::ready()
{
    // Every call after the first returns the same future, so the file is read at most once per
    // object.
    if (m_loadFuture)
        return *m_loadFuture;
    const QString path = filePath();
    // The key and the time are copied on the calling thread; the worker sees only these copies. A
    // line switch during the load is caught later by checkAccess.
    const QString key = m_line.accessKey();
    const qint64 now = m_clock->nowMs();
    // The file is read and decoded off the UI thread; its content replaces the (still empty)
    // stock on the UI thread before anyone waiting on ready() goes on.
    auto done = startedPromise<bool>();
    // m_loadFuture follows `done`, which is fulfilled only in the callback after m_content is set,
    // not when the worker returns.
    m_loadFuture = done->future().then([](bool) {});
    whenFinished(QtConcurrent::run([path, key, now] {
                     // A missing file, or a read that yields nothing, gives empty content, and the
                     // stock still counts as loaded, so saves are allowed afterwards.
                     if (!QFileInfo::exists(path))
                         return EpgStockContent{};
                     const std::optional<QByteArray> text = readFileCapped(path, kReadLimitBytes);
                     return text ? decodeEpgStock(*text, key, now) : EpgStockContent{};
                 }),
                 this, [this, done](const EpgStockContent &content) {
                     m_content = content;
                     m_loaded = true;
                     fulfil(done, true);
                 });
    return *m_loadFuture;
}

void EpgStock::checkAccess()
{
    // An empty key means nothing is tagged, so there is nothing to compare. Example: content
    // tagged "A" while line "B" is active is emptied, and the next put tags it with "B".
    if (!m_content.accessKey.isEmpty() && m_content.accessKey != m_line.accessKey()) {
        m_content.entries.clear();
        m_content.accessKey.clear();
    }
}

std::optional<QList<Programme>> EpgStock::entryIfFresh(int streamId)
{
    checkAccess();
    const auto it = m_content.entries.constFind(streamId);
    if (it == m_content.entries.constEnd())
        return std::nullopt;
    const qint64 now = m_clock->nowMs();
    // The age test is skipped for 0. Otherwise, more than 43,200,000 ms since the fetch counts as
    // stale.
    if (it->fetchedAtMs > 0 && now - it->fetchedAtMs > kMaxAgeMs)
        return std::nullopt;
    // Example: if the last programme ends 20 minutes from now, nothing is returned, because it is
    // less than the 30 minutes ahead.
    if (it->programmes.isEmpty() || it->programmes.last().endMs < now + kMinAheadMs)
        return std::nullopt;
    return it->programmes;
}

void EpgStock::put(int streamId, const QList<Programme> &programmes)
{
    // An empty list never replaces a stored one, so a failed fetch leaves the old entry in place.
    if (programmes.isEmpty())
        return;
    checkAccess();
    m_content.accessKey = m_line.accessKey();
    m_content.entries.insert(streamId, EpgStockEntry{programmes, m_clock->nowMs()});
    saveSoon();
}

void EpgStock::saveSoon()
{
    m_dirty = true;
    // The timer is created once, on the first put, and parented to this object.
    if (!m_saveTimer) {
        m_saveTimer = m_clock->createTimer(this);
        m_saveTimer->setSingleShot(true);
        connect(m_saveTimer, &ClockTimer::timeout, this, [this] { save(); });
    }
    // Restarting on every put makes the save a debounce: puts at 0 s, 3 s and 4 s lead to one save
    // at 9 s.
    m_saveTimer->stop();
    m_saveTimer->start(kSaveDelayMs);
}

QFuture<void> EpgStock::save()
{
    // Nothing is written before the load has told where the file is and what it held.
    if (!m_dirty || !m_loaded)
        return readyFuture();
    // The flag is cleared before the worker runs. A put during the write marks the stock dirty
    // again and schedules another save.
    m_dirty = false;
    if (m_saveTimer)
        m_saveTimer->stop();
    // A full stock is tens of megabytes of text: it is made off the UI thread from a shared
    // copy of the content, which later puts leave alone.
    const EpgStockContent content = m_content;
    const qint64 now = m_clock->nowMs();
    const QString path = filePath();
    // Saves follow one another, so an older content never lands after a newer one.
    m_pendingSave = m_pendingSave.then(QtFuture::Launch::Async, [content, now, path] {
        // The worker waits for writeFileQueued, so the next save in the chain starts only after
        // this write has returned.
        writeFileQueued(path, QString::fromUtf8(encodeEpgStock(content, now))).waitForFinished();
    });
    return m_pendingSave;
}

void EpgStock::flush()
{
    // The same guard as save(): nothing before the load, and nothing when unchanged.
    if (!m_dirty || !m_loaded)
        return;
    m_dirty = false;
    if (m_saveTimer)
        m_saveTimer->stop();
    // Earlier worker saves finish first. This write, with the newest content, is then issued from
    // the calling thread after them.
    m_pendingSave.waitForFinished();
    writeFileQueued(filePath(), QString::fromUtf8(encodeEpgStock(m_content, m_clock->nowMs())));
}
