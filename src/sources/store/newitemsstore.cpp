/*
 * Keeps first-seen marks for the live channels, movies and series of one line and stores them as
 * JSON in the data folder. Every update first waits for load(), which reads the file once on a
 * worker thread, and then runs with the store as context: it switches to the given line key
 * (dropping the marks of any other line), lays down a baseline on the first list of a section, and
 * afterwards stamps unseen ids with the current time. Each change calls save(), which queues an
 * encoding over copies of the marks. writeNext() runs one write job at a time and always writes
 * the newest queued state. bump() then raises changeCount so views can refresh.
 */
#include "sources/store/newitemsstore.h"

#include "core/wholenumbers.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/orderedjson.h"
#include "core/settingsstore.h"
#include "sources/store/categoryorderstore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtConcurrent>

#include <algorithm>

namespace {
std::optional<QByteArray> readFileBytes(const QString &path)
{
    return readFileCapped(path);
}

// Through a temporary file and a rename, so a write cut short (a crash, a full disk) leaves
// the previous marks instead of a torn file that would read as a new baseline.
bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (writeFaultRequested(WriteStep::Temp, path)) { // a write cut short: half, then the end
        file.write(bytes.left(bytes.size() / 2));
        file.cancelWriting();
        return false;
    }
    if (file.write(bytes) != bytes.size() || writeFaultRequested(WriteStep::Rename, path)) {
        file.cancelWriting();
        return false;
    }
    // commit() renames the temporary file over the old one, and only after a successful rename is
    // the file limited to its owner.
    if (!file.commit())
        return false;
    makeOwnerOnly(path);
    return true;
}

// Accepts only keys that QString::toInt parses as an int, such as "42" but not "4a" or an empty
// key, so stray keys in the file are skipped.
bool wholeNumberKey(const QString &key, int &id)
{
    bool ok = false;
    id = key.toInt(&ok);
    return ok;
}

// Sorting means the same marks always encode to the same bytes, whatever order the hash iterates
// in.
template <typename V>
QList<int> sortedKeys(const QHash<int, V> &map)
{
    QList<int> keys = map.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The returned future finishes after loading has finished and step has run with the store as
// context. The step itself cannot fail or carry a result.
template <typename T>
QFuture<void> afterLoad(NewItemsStore *store, QFuture<void> loading, T &&step)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFinished(loading, store, [promise, step = std::forward<T>(step)]() mutable {
        step();
        promise->finish();
    });
    return promise->future();
}
} // namespace

// When no check is given, a section counts as free of hidden categories if the category order
// store says so, or if there is no such store.
NewItemsStore::NewItemsStore(QString dataFolder, Clock *clock, std::function<bool(const QString &)> noHiddenCategories,
                             QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_clock(clock ? clock : Clock::system()),
      m_noHidden(std::move(noHiddenCategories))
{
    if (!m_noHidden) {
        m_noHidden = [](const QString &section) {
            CategoryOrderStore *order = CategoryOrderStore::instance();
            return !order || order->noHiddenCategories(section);
        };
    }
}

NewItemsStore::~NewItemsStore()
{
}

// An empty data folder gives an empty path, which load() treats as a store that never touches the
// disk.
QString NewItemsStore::filePath() const
{
    return m_dataFolder.isEmpty() ? QString() : m_dataFolder + QStringLiteral("/new_items.json");
}

qint64 NewItemsStore::nowMs() const
{
    return m_clock->nowMs();
}

// Runs only once: the first call sets m_loaded and m_loading, and later calls return the same
// future, finished or not. Only a store with a file path may save, so saves made before load() or
// without a folder do nothing.
QFuture<void> NewItemsStore::load()
{
    if (m_loaded)
        return m_loading;
    m_loaded = true;
    const QString path = filePath();
    if (path.isEmpty()) {
        m_loading = readyFuture();
        return m_loading;
    }
    m_canSave = true;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_loading = promise->future();
    // The file is read off the thread. A read that yields no bytes leaves the marks empty, so the
    // next list of each section becomes its baseline.
    whenFinished(QtConcurrent::run(&readFileBytes, path), this, [this, promise](const std::optional<QByteArray> &text) {
        if (text)
            decode(*text);
        promise->finish();
    });
    return m_loading;
}

void NewItemsStore::decode(const QByteArray &text)
{
    // Text that is not a JSON object changes nothing. The base flags count only when they are
    // literally true, map keys must be whole-number strings and times must be numbers; any other
    // entry is skipped on its own.
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject())
        return;
    const QJsonObject object = doc.object();
    m_account = object.value(QLatin1String("account")).toString();
    m_liveBase = object.value(QLatin1String("liveBase")) == QJsonValue(true);
    m_vodBase = object.value(QLatin1String("vodBase")) == QJsonValue(true);
    m_seriesBase = object.value(QLatin1String("seriesBase")) == QJsonValue(true);
    const auto readTimes = [&object](const char *key, QHash<int, qint64> &into) {
        const QJsonObject map = object.value(QLatin1String(key)).toObject();
        into.reserve(map.size());
        for (auto it = map.begin(); it != map.end(); ++it) {
            int id = 0;
            if (wholeNumberKey(it.key(), id) && it.value().isDouble())
                into.insert(id, clampedWhole<qint64>(it.value().toDouble()));
        }
    };
    readTimes("live", m_live);
    readTimes("vod", m_vod);
    const QJsonObject series = object.value(QLatin1String("series")).toObject();
    for (auto it = series.begin(); it != series.end(); ++it) {
        int id = 0;
        if (!wholeNumberKey(it.key(), id) || !it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        m_series.insert(id, SeriesMark{entry.value(QLatin1String("mod")).toString(),
                                       clampedWhole<qint64>(entry.value(QLatin1String("seen")).toDouble())});
    }
}

namespace {

// Lays out the file as the account and three base flags, then vod and live as id-to-stamp maps,
// then series as id to {seen, mod}. It takes plain values rather than the store, so it can run
// inside the write job.
QByteArray encodeMarks(const QString &account, bool vodBase, bool seriesBase, bool liveBase,
                       const QHash<int, qint64> &vod, const QHash<int, qint64> &live,
                       const QHash<int, NewItemsStore::SeriesMark> &seriesMarks)
{
    OrderedJson doc = OrderedJson::object();
    doc.insert(QStringLiteral("account"), OrderedJson(account));
    doc.insert(QStringLiteral("vodBase"), OrderedJson(vodBase));
    doc.insert(QStringLiteral("seriesBase"), OrderedJson(seriesBase));
    doc.insert(QStringLiteral("liveBase"), OrderedJson(liveBase));
    const auto times = [](const QHash<int, qint64> &map) {
        OrderedJson out = OrderedJson::object();
        for (int id : sortedKeys(map))
            out.insert(QString::number(id), OrderedJson(map.value(id)));
        return out;
    };
    doc.insert(QStringLiteral("vod"), times(vod));
    doc.insert(QStringLiteral("live"), times(live));
    OrderedJson series = OrderedJson::object();
    for (int id : sortedKeys(seriesMarks)) {
        const NewItemsStore::SeriesMark mark = seriesMarks.value(id);
        OrderedJson entry = OrderedJson::object();
        entry.insert(QStringLiteral("seen"), OrderedJson(mark.seen));
        entry.insert(QStringLiteral("mod"), OrderedJson(mark.mod));
        series.insert(QString::number(id), entry);
    }
    doc.insert(QStringLiteral("series"), series);
    return doc.toJson(false);
}

} // namespace

QByteArray NewItemsStore::encode() const
{
    return encodeMarks(m_account, m_vodBase, m_seriesBase, m_liveBase, m_vod, m_live, m_series);
}

// The lambda holds copies of the current marks, so later changes do not alter what this save
// writes. A newer save replaces a pending one that has not started yet. Example: three saves
// during one running write lead to one more write, carrying the state of the third save.
void NewItemsStore::save()
{
    if (!m_canSave)
        return;
    m_pendingEncode = [account = m_account, vodBase = m_vodBase, seriesBase = m_seriesBase, liveBase = m_liveBase,
                       vod = m_vod, live = m_live, series = m_series] {
        return encodeMarks(account, vodBase, seriesBase, liveBase, vod, live, series);
    };
    if (!m_writing)
        writeNext();
}

// Each write's completion calls writeNext again, so writes never overlap. The chain ends, clearing
// m_writing, only when nothing is pending.
void NewItemsStore::writeNext()
{
    if (!m_pendingEncode) {
        m_writing = false;
        return;
    }
    m_writing = true;
    const std::function<QByteArray()> encodeNow = std::move(m_pendingEncode);
    m_pendingEncode = nullptr;
    // Errors are dropped: the marks stay in memory and the next save tries again.
    m_write = QtConcurrent::run([path = filePath(), encodeNow] { return writeFileBytes(path, encodeNow()); });
    whenFinished(m_write, this, [this](bool) { writeNext(); });
}

// processEvents lets the completion handler attached by writeNext run; that handler starts the
// next pending write or clears m_writing.
void NewItemsStore::waitForWrites()
{
    while (m_writing || m_pendingEncode) {
        m_write.waitForFinished();
        QCoreApplication::processEvents();
    }
}

void NewItemsStore::bump()
{
    ++m_changeCount;
    Q_EMIT changeCountChanged();
}

// m_addedTimes is left alone because it is not part of the file; reset() clears it separately.
void NewItemsStore::clearMarks()
{
    m_live.clear();
    m_vod.clear();
    m_series.clear();
    m_liveBase = m_vodBase = m_seriesBase = false;
}

// A different line key discards every mark and base flag, so that line's next list of each section
// becomes a new baseline. The same key changes nothing.
void NewItemsStore::switchAccount(const QString &account)
{
    if (account == m_account)
        return;
    m_account = account;
    clearMarks();
    save();
}

QFuture<void> NewItemsStore::updateLive(const QSet<int> &ids, const QString &account)
{
    return afterLoad(this, load(), [this, ids, account] {
        switchAccount(account);
        // An empty list neither sets the baseline nor drops any mark.
        if (ids.isEmpty())
            return;
        const qint64 now = nowMs();
        if (m_liveBase) {
            QList<int> fresh;
            for (int id : ids) {
                if (!m_live.contains(id))
                    fresh.append(id);
            }
            // More than kNewStampCap fresh ids at once are stamped 0, like a baseline, instead of
            // being shown as new. Example: 600 unknown channels in one list all get 0, while 40
            // would get the current time.
            const qint64 stamp = fresh.size() <= kNewStampCap ? now : 0;
            for (int id : fresh)
                m_live.insert(id, stamp);
            int removed = 0;
            // Ids missing from the list are dropped only when the live section has no hidden
            // categories; otherwise the missing ids keep their marks.
            if (m_noHidden(QStringLiteral("live"))) {
                for (auto it = m_live.begin(); it != m_live.end();) {
                    if (!ids.contains(it.key())) {
                        it = m_live.erase(it);
                        ++removed;
                    } else {
                        ++it;
                    }
                }
            }
            // When nothing was added or dropped, there is no save and no change signal.
            if (fresh.isEmpty() && removed == 0)
                return;
        } else {
            for (int id : ids)
                m_live.insert(id, 0);
            m_liveBase = true;
        }
        save();
        bump();
    });
}

QFuture<void> NewItemsStore::updateVod(const QHash<int, std::optional<QDateTime>> &addedDates, const QString &account,
                                       bool complete)
{
    return afterLoad(this, load(), [this, addedDates, account, complete] {
        switchAccount(account);
        const qint64 now = nowMs();
        // A complete list replaces all provider added dates, while a partial list only updates the
        // ids it carries. A missing or invalid date removes that id's date, so movieFirstSeen
        // falls back to the store's own stamp. These dates are kept only in memory.
        if (complete)
            m_addedTimes.clear();
        for (auto it = addedDates.begin(); it != addedDates.end(); ++it) {
            if (it.value() && it.value()->isValid())
                m_addedTimes.insert(it.key(), it.value()->toMSecsSinceEpoch());
            else
                m_addedTimes.remove(it.key());
        }
        // New movies always get the current time here, with no kNewStampCap. Absent ids are
        // dropped only from a complete list, and only in a section without hidden categories.
        if (m_vodBase) {
            int added = 0;
            for (auto it = addedDates.begin(); it != addedDates.end(); ++it) {
                if (!m_vod.contains(it.key())) {
                    m_vod.insert(it.key(), now);
                    ++added;
                }
            }
            int removed = 0;
            if (complete && m_noHidden(QStringLiteral("vod"))) {
                for (auto it = m_vod.begin(); it != m_vod.end();) {
                    if (!addedDates.contains(it.key())) {
                        it = m_vod.erase(it);
                        ++removed;
                    } else {
                        ++it;
                    }
                }
            }
            if (added == 0 && removed == 0)
                return;
        } else {
            // Only a complete list may become the baseline; a partial first list leaves the
            // section without one and sends no signal.
            if (!complete)
                return;
            for (auto it = addedDates.begin(); it != addedDates.end(); ++it)
                m_vod.insert(it.key(), 0);
            m_vodBase = true;
        }
        save();
        bump();
    });
}

QFuture<void> NewItemsStore::noteSeries(const QHash<int, QString> &changeTexts, const QString &account, bool complete)
{
    return afterLoad(this, load(), [this, changeTexts, account, complete] {
        switchAccount(account);
        const qint64 now = nowMs();
        if (m_seriesBase) {
            int unknown = 0;
            for (auto it = changeTexts.begin(); it != changeTexts.end(); ++it) {
                if (!m_series.contains(it.key()))
                    ++unknown;
            }
            // Unknown ids are counted first so that, as with live channels, a batch larger than
            // kNewStampCap gets stamp 0.
            const qint64 stamp = unknown <= kNewStampCap ? now : 0;
            int recorded = 0;
            for (auto it = changeTexts.begin(); it != changeTexts.end(); ++it) {
                auto known = m_series.find(it.key());
                // A known series counts as changed when its change text is non-empty and differs
                // from the stored one. It is then stamped now, so an updated series shows as new
                // again. An empty text never replaces the stored one.
                if (known == m_series.end()) {
                    m_series.insert(it.key(), SeriesMark{it.value(), stamp});
                    ++recorded;
                } else if (!it.value().isEmpty() && it.value() != known->mod) {
                    *known = SeriesMark{it.value(), now};
                    ++recorded;
                }
            }
            int removed = 0;
            // A complete list drops absent series here without asking about hidden categories.
            if (complete) {
                for (auto it = m_series.begin(); it != m_series.end();) {
                    if (!changeTexts.contains(it.key())) {
                        it = m_series.erase(it);
                        ++removed;
                    } else {
                        ++it;
                    }
                }
            }
            if (recorded == 0 && removed == 0)
                return;
        } else {
            // The baseline needs a complete list and a series section with no hidden categories.
            if (!complete || !m_noHidden(QStringLiteral("series")))
                return;
            for (auto it = changeTexts.begin(); it != changeTexts.end(); ++it)
                m_series.insert(it.key(), SeriesMark{it.value(), 0});
            m_seriesBase = true;
        }
        save();
        bump();
    });
}

// Also forgets the line key, so the next update counts as a switch unless its key is empty.
QFuture<void> NewItemsStore::reset()
{
    return afterLoad(this, load(), [this] {
        clearMarks();
        m_addedTimes.clear();
        m_account.clear();
        save();
        bump();
    });
}

// Counts the live channels stamped within the last kRecentLiveMs. A stamp of 0, whether from a
// baseline or a capped batch, never counts, and a stamp in the future does count.
int NewItemsStore::countRecentLive() const
{
    const qint64 now = nowMs();
    int count = 0;
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        if (it.value() >= 1 && now - it.value() <= kRecentLiveMs)
            ++count;
    }
    return count;
}

// An unknown series gives a default mark, so the result is 0, the same as a baseline.
qint64 NewItemsStore::firstSeen(int seriesId) const
{
    return m_series.value(seriesId).seen;
}

// The provider's added date takes precedence over the store's own first-seen stamp; an unknown
// movie gives 0.
qint64 NewItemsStore::movieFirstSeen(int movieId) const
{
    if (auto it = m_addedTimes.find(movieId); it != m_addedTimes.end())
        return it.value();
    return m_vod.value(movieId, 0);
}
