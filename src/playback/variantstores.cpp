/*
 * Shared file frame and three stores that keep what the player learns about quality variants.
 * VariantStoreFile reads its file once through readJsonWithBackup and passes a top-level JSON
 * object to the subclass's takeEntries. save writes the subclass's encode() output through a
 * queued file write. Each store keeps a QHash for lookups plus a list of keys in first-seen order,
 * so encode writes entries in a stable order. Every mutator returns a ready future when nothing
 * changed; otherwise it updates memory, possibly emits a signal, and rewrites the whole file.
 */
#include "playback/variantstores.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/orderedjson.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

// --- file frame ----------------------------------------------------------------------------

VariantStoreFile::VariantStoreFile(const QString &folder, const QString &fileName, QObject *parent)
    : QObject(parent), m_file(folder.isEmpty() ? QString() : QDir(folder).filePath(fileName))
{
}

QFuture<void> VariantStoreFile::load()
{
    // A load called while the read is running gets the same pending future, so all callers wait
    // for the single read.
    if (m_reading)
        return *m_reading;
    // When a load has already finished, or there is no file path, a ready future is returned.
    // m_loadStarted is still set, so isLoaded reports true for an in-memory store.
    if (m_loadStarted || m_file.isEmpty()) {
        m_loadStarted = true;
        return readyFuture();
    }
    m_loadStarted = true;
    auto promise = startedPromise<void>();
    m_reading = std::make_shared<QFuture<void>>(promise->future());
    // The result is copied now because the completion callback clears m_reading.
    const QFuture<void> result = *m_reading;
    whenFinished(readJsonWithBackup(m_file), this, [this, promise](const ReadResult &read) {
        // Cleared first, so later load calls take the m_loadStarted path instead of a finished
        // future.
        m_reading.reset();
        // A damaged file (and copy) reads as an empty store; the next change replaces it.
        if (read.text)
            takeFileText(read.text->toUtf8());
        promise->finish();
    });
    return result;
}

void VariantStoreFile::takeFileText(const QByteArray &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    // Arrays, invalid JSON or empty text take nothing, and entries already in memory stay.
    if (doc.isObject())
        takeEntries(doc.object());
}

QByteArray VariantStoreFile::fileText() const
{
    return encode().toJson();
}

QFuture<void> VariantStoreFile::save()
{
    // A store without a file keeps its changes in memory only.
    if (m_file.isEmpty())
        return readyFuture();
    // The text is taken now, so the queued writes land in the order of the changes.
    return writeFileQueued(m_file, QString::fromUtf8(fileText())).then([](const WriteResult &) {});
}

namespace {

std::optional<int> streamIdOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return int(std::trunc(d));
}

} // namespace

// --- measurements --------------------------------------------------------------------------

StreamQualityStore::StreamQualityStore(const QString &folder, Clock *clock, QObject *parent)
    : VariantStoreFile(folder, QStringLiteral("stream_quality.json"), parent),
      m_clock(clock ? clock : Clock::system())
{
}

std::optional<StreamMeasurement> StreamQualityStore::measurementOf(int streamId) const
{
    const auto it = m_entries.constFind(streamId);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

std::optional<int> StreamQualityStore::measuredHeight(int streamId) const
{
    const auto it = m_entries.constFind(streamId);
    if (it == m_entries.cend())
        return std::nullopt;
    return it->height;
}

QFuture<void> StreamQualityStore::record(int streamId, const StreamMeasurement &measurement)
{
    // A height below 1 is not a usable measurement: nothing is stored and the version does not
    // move.
    if (measurement.height < 1)
        return readyFuture();
    StreamMeasurement stored = measurement;
    const auto old = m_entries.constFind(streamId);
    // Example: stored 1080 lines, 5000 kbps, 25 fps. A reading of 1080, 5200, 25.4 is within 300
    // kbps and 1 fps, so it is dropped. A reading of 1080, 0, 50 is stored as 5000 kbps and 50
    // fps.
    if (old != m_entries.cend() && old->height == measurement.height) {
        const double fpsDiff = std::abs(old->fps - measurement.fps);
        if (std::abs(old->kbps - measurement.kbps) < kSameBitrateKbps && fpsDiff < 1.0)
            return readyFuture();
        if (measurement.kbps < 1)
            stored.kbps = old->kbps;
        if (!(measurement.fps > 0))
            stored.fps = old->fps;
        // With the same height, a non-interlaced reading never clears a stored interlaced flag.
        if (!measurement.interlaced)
            stored.interlaced = old->interlaced;
    }
    // Only new ids are appended, so the file keeps first-seen order.
    if (old == m_entries.cend())
        m_order.append(streamId);
    m_entries.insert(streamId, stored);
    ++m_version;
    Q_EMIT versionChanged(m_version);
    return save();
}

bool StreamQualityStore::takeEntries(const QJsonObject &object)
{
    // Entries older than kKeepMs (2,592,000,000 ms) are skipped on load. Because encode writes
    // only m_entries, the skipped entries leave the file at the next save.
    const qint64 nowMs = m_clock->nowMs();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        const int id = it.key().toInt(&ok);
        if (!ok || !it.value().isObject())
            continue;
        bool typeError = false;
        const auto m = StreamMeasurement::fromJson(it.value().toObject(), &typeError);
        // Returning false stops the loop, and entries taken before it stay.
        if (typeError)
            return false;
        if (!m || nowMs - m->atMs > kKeepMs)
            continue;
        // An id already recorded before the load finished keeps its place in the order, but its
        // value is replaced by the file's.
        if (!m_entries.contains(id))
            m_order.append(id);
        m_entries.insert(id, *m);
    }
    return true;
}

OrderedJson StreamQualityStore::encode() const
{
    OrderedJson o = OrderedJson::object();
    for (int id : m_order)
        o.insert(QString::number(id), m_entries.value(id).toJson());
    return o;
}

// --- choices -------------------------------------------------------------------------------

VariantChoiceStore::VariantChoiceStore(const QString &folder, QObject *parent)
    : VariantStoreFile(folder, QStringLiteral("variant_auswahl.json"), parent)
{
}

bool VariantChoiceStore::isIncluded(const QString &groupKey, int streamId) const
{
    const auto it = m_off.constFind(groupKey);
    // A group with no "off" list includes every stream.
    return it == m_off.cend() || !it->contains(streamId);
}

QFuture<void> VariantChoiceStore::setIncluded(const QString &groupKey, int streamId, bool included)
{
    if (groupKey.isEmpty())
        return readyFuture();
    QList<int> off = m_off.value(groupKey);
    const qsizetype before = off.size();
    if (included)
        off.removeAll(streamId);
    else if (!off.contains(streamId))
        off.append(streamId);
    // Example: the off list is [5]. Switching 5 off again leaves the size unchanged, so nothing is
    // saved. Switching it on empties the list, and the group is removed from both m_off and
    // m_offOrder, so no empty list is ever stored.
    if (off.size() == before)
        return readyFuture();
    if (off.isEmpty()) {
        m_off.remove(groupKey);
        m_offOrder.removeAll(groupKey);
    } else {
        if (!m_off.contains(groupKey))
            m_offOrder.append(groupKey);
        m_off.insert(groupKey, off);
    }
    Q_EMIT changed();
    return save();
}

int VariantChoiceStore::manualChoiceOf(const QString &groupKey) const
{
    return m_choice.value(groupKey, 0);
}

QFuture<void> VariantChoiceStore::setManualChoice(const QString &groupKey, int streamId)
{
    if (groupKey.isEmpty())
        return readyFuture();
    const auto it = m_choice.constFind(groupKey);
    // Setting the same choice again emits nothing and writes nothing.
    if (it != m_choice.cend() && *it == streamId)
        return readyFuture();
    if (it == m_choice.cend())
        m_choiceOrder.append(groupKey);
    m_choice.insert(groupKey, streamId);
    Q_EMIT changed();
    return save();
}

bool VariantChoiceStore::takeEntries(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject() || it.key().isEmpty())
            continue;
        const QJsonObject group = it.value().toObject();
        const QJsonValue off = group.value(QStringLiteral("aus"));
        if (off.isArray()) {
            QList<int> ids;
            for (const QJsonValue &v : off.toArray()) {
                // Invalid and repeated ids in "aus" are skipped, and a list that ends up empty is
                // not stored.
                if (const auto id = streamIdOf(v); id && !ids.contains(*id))
                    ids.append(*id);
            }
            if (!ids.isEmpty()) {
                m_offOrder.append(it.key());
                m_off.insert(it.key(), ids);
            }
        }
        if (const auto choice = streamIdOf(group.value(QStringLiteral("wahl")))) {
            m_choiceOrder.append(it.key());
            m_choice.insert(it.key(), *choice);
        }
    }
    return true;
}

OrderedJson VariantChoiceStore::encode() const
{
    OrderedJson o = OrderedJson::object();
    // Builds one group object with "aus" and/or "wahl", whichever this group has.
    auto groupOf = [this](const QString &key) {
        OrderedJson g = OrderedJson::object();
        if (const auto off = m_off.constFind(key); off != m_off.cend()) {
            OrderedJson ids = OrderedJson::array();
            for (int id : *off)
                ids.append(id);
            g.insert(QStringLiteral("aus"), ids);
        }
        if (const auto choice = m_choice.constFind(key); choice != m_choice.cend())
            g.insert(QStringLiteral("wahl"), *choice);
        return g;
    };
    for (const QString &key : m_offOrder)
        o.insert(key, groupOf(key));
    // Groups with an off list come first, in m_offOrder. Choice-only groups follow, so a group
    // with both is written once. For example, off {A} and choices {B, A} give A{aus,wahl} and then
    // B{wahl}.
    for (const QString &key : m_choiceOrder) {
        if (!m_off.contains(key))
            o.insert(key, groupOf(key));
    }
    return o;
}

// --- good variants -------------------------------------------------------------------------

GoodVariantStore::GoodVariantStore(const QString &folder, QObject *parent)
    : VariantStoreFile(folder, QStringLiteral("good_variants.json"), parent)
{
}

int GoodVariantStore::goodVariantOf(const QString &groupKey) const
{
    return m_good.value(groupKey, 0);
}

QFuture<void> GoodVariantStore::remember(const QString &groupKey, int streamId)
{
    if (groupKey.isEmpty())
        return readyFuture();
    const auto it = m_good.constFind(groupKey);
    if (it != m_good.cend() && *it == streamId)
        return readyFuture();
    if (it == m_good.cend())
        m_order.append(groupKey);
    m_good.insert(groupKey, streamId);
    // Unlike the other stores, no signal is emitted.
    return save();
}

QFuture<void> GoodVariantStore::forget(const QString &groupKey)
{
    // QHash::remove returns the number of removed entries; 0 means there is nothing to write.
    if (!m_good.remove(groupKey))
        return readyFuture();
    m_order.removeAll(groupKey);
    return save();
}

bool GoodVariantStore::takeEntries(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto id = streamIdOf(it.value());
        // Values must be plain numbers and keys must be non-empty.
        if (!id || it.key().isEmpty() || m_good.contains(it.key()))
            continue;
        m_order.append(it.key());
        m_good.insert(it.key(), *id);
    }
    return true;
}

OrderedJson GoodVariantStore::encode() const
{
    OrderedJson o = OrderedJson::object();
    for (const QString &key : m_order)
        o.insert(key, m_good.value(key));
    return o;
}
