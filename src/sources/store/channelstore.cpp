/*
 * Keeps an Xtream line's live channel lists, category list, per-profile head lists and a map of
 * software channels as files under "<data folder>/listen/<tag>", one folder per host and user
 * pair. Channel lists use a compact row format that ChannelRowsText produces piece by piece, both
 * for writing and for comparing against the stored file, so an unchanged download only refreshes
 * the file time. Reads decode all or nothing and rebuild each stream address from the current
 * connection. liveStreamsToStore chains the network request, a background decode and write, and
 * the result delivery. prune clears folders and filtered lists older than the cut-off.
 */
#include "sources/store/channelstore.h"

#include "core/clock.h"
#include "platform/platform.h"
#include "core/futures.h"
#include "core/hashing.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "core/orderedjson.h"
#include "core/safename.h"
#include "core/wholenumbers.h"
#include "core/settingsstore.h"
#include "sources/providers/itemids.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/categoryorderstore.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <algorithm>
#include <limits>
#include <cstring>

namespace {

bool textOrNullField(const QJsonValue &value, std::optional<QString> &out)
{
    // JSON null clears the field and counts as valid; any type other than null or string makes the
    // row invalid.
    if (value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// Integers only: a JSON number without a fraction that fits an int.
bool intField(const QJsonValue &value, int &out)
{
    if (!value.isDouble())
        return false;
    const auto n = exactWhole<int>(value.toDouble());
    if (!n)
        return false;
    out = *n;
    return true;
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    // Reads go through readFileCapped; an empty optional means the file could not be read, and the
    // callers treat that like a missing file.
    return readFileCapped(path);
}

// Whether the file holds exactly these bytes, read a piece at a time: the full list of a big
// line is tens of megabytes and is compared on every download.
bool fileHoldsExactly(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // A size mismatch ends the check before any reading, so a list that grew or shrank costs only
    // one open.
    if (!file.open(QIODevice::ReadOnly) || file.size() != text.size())
        return false;
    constexpr qint64 kPiece = 1 << 20;
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (qint64 at = 0; at < text.size();) {
        // Each read asks for at most the bytes still unchecked; a short or failed read counts as a
        // difference, not as an error.
        const qint64 n = file.read(piece.data(), std::min(kPiece, qint64(text.size()) - at));
        if (n <= 0 || std::memcmp(piece.constData(), text.constData() + at, size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// A file written with a backup copy (head list, categories, software channels): the main
// file's value, or the ".bak" copy's when the main file is gone or does not decode — what a
// write cut between its steps leaves.
template <typename Decode>
auto readWithBackup(const QString &path, Decode decode) -> decltype(decode(QByteArray()))
{
    // The main file is tried first and the ".bak" copy second; a copy that reads but does not
    // decode falls through to the next one.
    for (const QString &file : {path, path + QStringLiteral(".bak")}) {
        if (const auto text = readWholeFile(file)) {
            if (auto value = decode(*text))
                return value;
        }
    }
    return std::nullopt;
}

void setModified(const QString &path, qint64 nowMs)
{
    QFile file(path);
    // Only the modification time changes, not the content; the callers use it to mark when the
    // stored list was last confirmed by a download.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(nowMs), QFileDevice::FileModificationTime);
}
} // namespace

namespace {
void appendTextOrNull(QByteArray &out, const std::optional<QString> &text)
{
    if (text)
        appendJsonString(out, *text);
    else
        out.append("null");
}
} // namespace

namespace {

// The compact channel format written straight into the text, row by row, a piece at a time:
// a list of 50,000 channels would otherwise become half a million JSON nodes first, and a
// list of 500,000 would be held whole next to its channels. The bytes are those of the
// ordered writer.
class ChannelRowsText
{
public:
    // Holds a reference to the list, so the list must outlive this object; every caller keeps it
    // alive for the whole loop.
    explicit ChannelRowsText(const QList<Channel> &channels) : m_channels(channels) {}

    // The next piece of about `size` bytes; empty once everything was given.
    QByteArray next(qsizetype size)
    {
        QByteArray out;
        if (m_done)
            return out;
        // The reserve guesses about 160 bytes per remaining row, capped by the piece size, plus
        // room for the row that crosses the limit and the closing brackets.
        out.reserve(std::min(size, 32 + (m_channels.size() - m_at) * 160) + 1024);
        if (m_at == 0)
            out.append("{\"v\":1,\"z\":[");
        // The size check comes before each row, so a piece may overrun `size` by one row; for
        // example with 1 MiB pieces, the row that starts just below 1 MiB still goes whole into
        // that piece.
        for (; m_at < m_channels.size() && out.size() < size; ++m_at)
            appendRow(out, m_channels.at(m_at), m_at == 0);
        // For an empty list the first call gives the header and the closing brackets together,
        // i.e. {"v":1,"z":[]}, and the next call gives an empty piece.
        if (m_at == m_channels.size()) {
            out.append("]}");
            m_done = true;
        }
        return out;
    }

private:
    // Column order is id, name, logo, category, EPG id, archive flag as 0 or 1, archive days,
    // variant key, variant rank or null, variant label; decodeChannelRow reads the same positions.
    // The stream address is not written.
    static void appendRow(QByteArray &out, const Channel &c, bool first)
    {
        if (!first)
            out.append(',');
        out.append('[');
        out.append(QByteArray::number(c.id));
        out.append(',');
        appendJsonString(out, c.name);
        out.append(',');
        appendTextOrNull(out, c.logo);
        out.append(',');
        appendTextOrNull(out, c.categoryId);
        out.append(',');
        appendTextOrNull(out, c.epgId);
        out.append(c.hasArchive ? ",1," : ",0,");
        out.append(QByteArray::number(c.archiveDays));
        out.append(',');
        appendTextOrNull(out, c.variantKey);
        out.append(',');
        if (c.variantRank)
            out.append(QByteArray::number(*c.variantRank));
        else
            out.append("null");
        out.append(',');
        appendTextOrNull(out, c.variantLabel);
        out.append(']');
    }

    const QList<Channel> &m_channels;
    qsizetype m_at = 0;
    bool m_done = false;
};

constexpr qsizetype kPiece = 1 << 20;

// Whether the file holds exactly the text of these channels, compared a piece at a time.
bool fileHoldsRows(const QString &path, const QList<Channel> &channels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ChannelRowsText text(channels);
    // The buffer starts 2048 bytes above the piece size because a piece can overrun by a row; a
    // longer row grows it below.
    QByteArray stored(kPiece + 2048, Qt::Uninitialized);
    qint64 total = 0;
    for (QByteArray piece = text.next(kPiece); !piece.isEmpty(); piece = text.next(kPiece)) {
        if (stored.size() < piece.size())
            stored.resize(piece.size());
        // A short read means the file ends before the text does, which counts as a difference.
        if (file.read(stored.data(), piece.size()) != piece.size()
            || std::memcmp(stored.constData(), piece.constData(), size_t(piece.size())) != 0)
            return false;
        total += piece.size();
    }
    // The total check catches a file that has extra bytes after the matching text.
    return total == file.size();
}

} // namespace

QByteArray encodeChannelRows(const QList<Channel> &channels)
{
    // A limit this large lets the first call yield the whole text, so the single piece is the
    // complete document.
    return ChannelRowsText(channels).next(std::numeric_limits<qsizetype>::max() / 2);
}

std::optional<Channel> decodeChannelRow(const QJsonArray &row, const QString &server, const QString &user,
                                        const QString &password)
{
    // Fewer than ten columns reject the row; extra columns after the tenth are ignored.
    if (row.size() < 10)
        return std::nullopt;
    Channel c;
    if (!intField(row.at(0), c.id) || !row.at(1).isString())
        return std::nullopt;
    c.name = row.at(1).toString();
    if (!textOrNullField(row.at(2), c.logo) || !textOrNullField(row.at(3), c.categoryId)
        || !textOrNullField(row.at(4), c.epgId))
        return std::nullopt;
    // Only 1 counts as an archive; other values of this field are not a reason to drop the list.
    c.hasArchive = row.at(5).isDouble() && row.at(5).toDouble() == 1.0;
    if (!intField(row.at(6), c.archiveDays) || !textOrNullField(row.at(7), c.variantKey))
        return std::nullopt;
    if (row.at(8).isNull()) {
        c.variantRank.reset();
    } else {
        int rank = 0;
        if (!intField(row.at(8), rank))
            return std::nullopt;
        c.variantRank = rank;
    }
    if (!textOrNullField(row.at(9), c.variantLabel))
        return std::nullopt;
    // The address is rebuilt from the connection given at read time and the channel id, so a
    // stored list follows a changed server or password without being rewritten.
    SourceConnection connection;
    connection.server = server;
    connection.user = user;
    connection.password = password;
    c.url = xtreamLiveUrl(connection, c.id);
    return c;
}

std::optional<QList<Channel>> decodeChannelFile(const QByteArray &text, const QString &server,
                                                const QString &user, const QString &password)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Only version 1 with a "z" array is accepted; any other layout yields no list rather than a
    // partial one.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue version = object.value(QLatin1String("v"));
    if (!version.isDouble() || version.toDouble() != 1.0)
        return std::nullopt;
    const QJsonValue rowsValue = object.value(QLatin1String("z"));
    if (!rowsValue.isArray())
        return std::nullopt;
    const QJsonArray rows = rowsValue.toArray();
    QList<Channel> channels;
    channels.reserve(rows.size());
    for (const QJsonValue &value : rows) {
        // One bad row rejects the whole file, so the caller either gets every stored channel or
        // falls back to a download or the backup copy.
        if (!value.isArray())
            return std::nullopt;
        auto channel = decodeChannelRow(value.toArray(), server, user, password);
        if (!channel)
            return std::nullopt;
        channels.append(std::move(*channel));
    }
    return channels;
}

bool writeChannelsIfChanged(const QString &path, const QList<Channel> &channels, qint64 nowMs)
{
    // An empty list is never written, so a failed or empty download cannot replace a stored list;
    // the result is false.
    if (channels.isEmpty())
        return false;
    if (fileHoldsRows(path, channels)) {
        // An unchanged list only gets a new file time and reports false, which keeps fullListTime
        // current and keeps prune from treating the list as old.
        setModified(path, nowMs);
        return false;
    }
    const QString tmp = path + QStringLiteral(".tmp");
    bool ok = false;
    {
        QFile file(tmp);
        if (openOwnerOnly(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
            ChannelRowsText text(channels);
            // When a fault is requested for the temp step, only half of the first piece is written
            // and ok stays false, so the temp file is removed below and the stored list stays as
            // it was.
            if (writeFaultRequested(WriteStep::Temp, path)) { // a write cut short leaves half a piece
                const QByteArray piece = text.next(kPiece);
                file.write(piece.left(piece.size() / 2));
            } else {
                ok = true;
                for (QByteArray piece = text.next(kPiece); ok && !piece.isEmpty(); piece = text.next(kPiece))
                    ok = file.write(piece) == piece.size();
                // The temp file must be fully written, flushed and synced before it may replace
                // the list.
                ok = ok && file.flush() && platform::syncToDisk(file);
            }
        }
    }
    if (ok) {
        // One step, so a reader in another job sees the old or the new list, never a mix.
        ok = !writeFaultRequested(WriteStep::Rename, path) && platform::replaceFile(tmp, path, nullptr);
    }
    if (!ok)
        QFile::remove(tmp);
    else
        setModified(path, nowMs);
    // The result is true whenever the stored text differed from the new list, which is what the
    // caller reports as changed.
    return true;
}

std::optional<QList<Channel>> runChannelStoreRead(const StoreReadJob &job)
{
    const auto text = readWholeFile(job.path);
    if (!text)
        return std::nullopt;
    return decodeChannelFile(*text, job.server, job.user, job.password);
}

StoreWriteOutcome runChannelStoreWrite(CatalogueParseJob job, const QString &targetFile, qint64 nowMs)
{
    StoreWriteOutcome out;
    out.decoded = decodeXtreamChannels(std::move(job));
    // A write happens only for a decode without error, a given target file and at least one
    // channel; otherwise changed stays at its default.
    if (out.decoded.error.isEmpty() && !targetFile.isEmpty() && !out.decoded.items.isEmpty())
        out.changed = writeChannelsIfChanged(targetFile, out.decoded.items, nowMs);
    return out;
}

// --- ChannelStore ---------------------------------------------------------------------

ChannelStore::ChannelStore(QString dataFolder, Clock *clock, Sources sources, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_clock(clock ? clock : Clock::system()),
      m_sources(std::move(sources))
{
    // Without an active-line source the line counts as M3U, so linePath yields nothing and no
    // store is used.
    if (!m_sources.activeLine) {
        m_sources.activeLine = [] {
            LineIdentity line;
            line.kind = SourceKind::m3u; // no line: no store
            return line;
        };
    }
    // Without a source of its own the hidden live categories come from the application's category
    // order store, copied into a list.
    if (!m_sources.hiddenLive) {
        m_sources.hiddenLive = [] {
            const QSet<QString> hidden = hiddenCategoryIds(QStringLiteral("live"));
            return QStringList(hidden.begin(), hidden.end());
        };
    }
}

ChannelStore::~ChannelStore()
{
}

QString ChannelStore::rootDirectory() const
{
    return m_dataFolder + QStringLiteral("/listen");
}

std::optional<QString> ChannelStore::linePath() const
{
    const LineIdentity line = m_sources.activeLine();
    if (line.kind != SourceKind::xtream || line.host.isEmpty())
        return std::nullopt;
    // The folder tag is the first 16 hex characters of the SHA-1 of host and user joined by "|",
    // so each host and user pair gets its own folder; the password is not part of it.
    const QString tag = sha1Hex(line.host + QLatin1Char('|') + line.user).left(16);
    if (tag.size() != 16)
        return std::nullopt;
    return rootDirectory() + QLatin1Char('/') + tag;
}

std::optional<QString> ChannelStore::lineDirectory()
{
    const auto path = linePath();
    // The folder is created on demand; failure to create it is treated like having no line.
    if (!path || !QDir().mkpath(*path))
        return std::nullopt;
    // The signal fires only once per store, on the first time a folder was made or found.
    if (!m_folderReady) {
        m_folderReady = true;
        Q_EMIT folderReadyChanged();
    }
    return path;
}

std::optional<QString> ChannelStore::fullListPath()
{
    const auto folder = lineDirectory();
    if (!folder)
        return std::nullopt;
    // Each set of hidden live categories gets its own list file because the download leaves out
    // channels of hidden categories.
    QStringList hidden = m_sources.hiddenLive();
    if (hidden.isEmpty())
        return *folder + QStringLiteral("/sender.json");
    // Sorting makes the name independent of the order: hidden {"7","3"} and {"3","7"} both hash
    // the text "3,7" to the same "sender_<10 hex>.json".
    std::sort(hidden.begin(), hidden.end());
    return *folder + QStringLiteral("/sender_") + sha1Hex(hidden.join(QLatin1Char(','))).left(10)
        + QStringLiteral(".json");
}

std::optional<QString> ChannelStore::headFile(const QString &profileId)
{
    const auto folder = lineDirectory();
    if (!folder)
        return std::nullopt;
    // The profile id is passed through safeFileNamePart before it becomes part of the name, one
    // head file per profile.
    return *folder + QStringLiteral("/kopf_") + safeFileNamePart(profileId) + QStringLiteral(".json");
}

std::optional<QString> ChannelStore::categoriesFile()
{
    const auto folder = lineDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/kategorien.json");
}

std::optional<QString> ChannelStore::softwareChannelsFile()
{
    const auto folder = lineDirectory();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/software_sender.json");
}

std::optional<QDateTime> ChannelStore::fullListTime()
{
    const auto path = fullListPath();
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists())
        return std::nullopt;
    // This time is the last write or the last unchanged download, since writeChannelsIfChanged
    // refreshes it in both cases.
    const QDateTime time = info.lastModified();
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QFuture<std::optional<QList<Channel>>> ChannelStore::readFullList(const SourceConnection &connection)
{
    const auto path = fullListPath();
    // No line or no file gives an already finished future holding no list, without starting a
    // background job.
    if (!path || !QFileInfo::exists(*path))
        return readyFuture(std::optional<QList<Channel>>());
    // The job carries copies of the path and connection strings, so the background read touches no
    // member of the store.
    const StoreReadJob job{*path, connection.server, connection.user, connection.password};
    auto promise = std::make_shared<QPromise<std::optional<QList<Channel>>>>();
    promise->start();
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    whenFinished(QtConcurrent::run(&runChannelStoreRead, job), this,
                 [promise, stopwatch](const std::optional<QList<Channel>> &channels) {
        // Only a successful read is logged; a missing or undecodable file passes the empty
        // optional on without a log line.
        if (channels)
            appendLog(QStringLiteral("LADEN Sender aus Ablage: ") + QString::number(channels->size())
                      + QStringLiteral(" Eintraege, ") + QString::number(stopwatch->elapsed()) + QStringLiteral("ms"));
        promise->addResult(channels);
        promise->finish();
    });
    return promise->future();
}

std::optional<QList<Channel>> ChannelStore::readHead(const QString &profileId, const SourceConnection &connection)
{
    const auto path = headFile(profileId);
    if (!path)
        return std::nullopt;
    // A head file that fails to decode falls back to its ".bak" copy; both failing gives no list.
    return readWithBackup(*path, [&](const QByteArray &text) {
        return decodeChannelFile(text, connection.server, connection.user, connection.password);
    });
}

QFuture<void> ChannelStore::writeHead(const QString &profileId, const QList<Channel> &channels)
{
    const auto path = headFile(profileId);
    // An empty list is not written, so the profile's stored head stays.
    if (!path || channels.isEmpty())
        return readyFuture();
    // The write result is dropped; callers only learn that the queued write finished.
    return writeFileQueued(*path, QString::fromUtf8(encodeChannelRows(channels))).then([](const WriteResult &) {});
}

QByteArray ChannelStore::encodeCategories(const QList<Category> &categories)
{
    OrderedJson rows = OrderedJson::array();
    for (const Category &c : categories) {
        OrderedJson row = OrderedJson::array();
        row.append(OrderedJson(c.id));
        row.append(OrderedJson(c.name));
        // A category without a count is stored as null, not as 0, so decodeCategories can restore
        // the missing count.
        row.append(c.count ? OrderedJson(*c.count) : OrderedJson(QJsonValue(QJsonValue::Null)));
        row.append(OrderedJson(c.adult ? 1 : 0));
        rows.append(row);
    }
    return rows.toJson(false);
}

std::optional<QList<Category>> ChannelStore::decodeCategories(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<Category> out;
    for (const QJsonValue &value : doc.array()) {
        if (!value.isArray())
            return std::nullopt;
        const QJsonArray row = value.toArray();
        // Id and name must be strings; a count that is neither null nor a whole int rejects the
        // whole list.
        if (row.size() < 4 || !row.at(0).isString() || !row.at(1).isString())
            return std::nullopt;
        Category c;
        c.id = row.at(0).toString();
        c.name = row.at(1).toString();
        if (!row.at(2).isNull()) {
            int count = 0;
            if (!intField(row.at(2), count))
                return std::nullopt;
            c.count = count;
        }
        // As for channel archives, only 1 marks an adult category; any other value reads as not
        // adult.
        c.adult = row.at(3).isDouble() && row.at(3).toDouble() == 1.0;
        out.append(c);
    }
    return out;
}

std::optional<QList<Category>> ChannelStore::readCategories()
{
    const auto path = categoriesFile();
    if (!path)
        return std::nullopt;
    return readWithBackup(*path, [](const QByteArray &text) { return decodeCategories(text); });
}

QFuture<bool> ChannelStore::writeCategories(const QList<Category> &categories)
{
    // An empty list is not written and reports false, so a stored category list is never replaced
    // by an empty one.
    if (categories.isEmpty())
        return readyFuture(false);
    const auto path = categoriesFile();
    if (!path)
        return readyFuture(false);
    const QByteArray text = encodeCategories(categories);
    // Identical bytes skip the write and report false, so true means the file was actually
    // rewritten.
    if (fileHoldsExactly(*path, text))
        return readyFuture(false);
    return writeFileQueued(*path, QString::fromUtf8(text)).then([](const WriteResult &r) { return r.ok && !r.skipped; });
}

QMap<int, qint64> ChannelStore::readSoftwareChannels()
{
    const auto path = softwareChannelsFile();
    if (!path)
        return {};
    const auto read = readWithBackup(*path, [](const QByteArray &text) -> std::optional<QMap<int, qint64>> {
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        if (!doc.isObject())
            return std::nullopt;
        QMap<int, qint64> out;
        const QJsonObject object = doc.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool ok = false;
            // Keys must read as decimal ints and values as whole numbers; one bad entry rejects
            // the main file and leads to the ".bak" copy.
            const int id = it.key().toInt(&ok);
            const auto value = exactWhole<qint64>(it.value().toDouble());
            if (!ok || !it.value().isDouble() || !value)
                return std::nullopt;
            out.insert(id, *value);
        }
        return out;
    });
    // When neither file decodes, the result is an empty map, the same as having no line.
    return read.value_or(QMap<int, qint64>());
}

QFuture<void> ChannelStore::writeSoftwareChannels(const QMap<int, qint64> &channels)
{
    const auto path = softwareChannelsFile();
    if (!path)
        return readyFuture();
    OrderedJson object = OrderedJson::object();
    // QMap yields keys in ascending id order, so the same map always gives the same text.
    for (auto it = channels.begin(); it != channels.end(); ++it)
        object.insert(QString::number(it.key()), OrderedJson(it.value()));
    return writeFileQueued(*path, QString::fromUtf8(object.toJson(false))).then([](const WriteResult &) {});
}

QFuture<void> ChannelStore::prune()
{
    const QString root = rootDirectory();
    // Everything older than kPruneAgeMs before the clock's now counts as old.
    const QDateTime cutOff = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs() - kPruneAgeMs);
    return QtConcurrent::run([root, cutOff] {
        const QDir rootDir(root);
        if (!rootDir.exists())
            return;
        const QFileInfoList folders = rootDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo &folder : folders) {
            // A line folder older than the cut-off is removed with everything in it; the first
            // failure stops the whole pass.
            if (folder.lastModified() < cutOff) {
                if (!QDir(folder.absoluteFilePath()).removeRecursively())
                    return;
                continue;
            }
            const QFileInfoList files = QDir(folder.absoluteFilePath()).entryInfoList(QDir::Files);
            for (const QFileInfo &file : files) {
                // In younger folders only files with "sender_" in the name, the filtered lists,
                // are removed when old; "sender.json", head, category and software files stay.
                if (file.fileName().contains(QLatin1String("sender_")) && file.lastModified() < cutOff) {
                    if (!QFile::remove(file.absoluteFilePath()))
                        return;
                }
            }
        }
    });
}

// --- the full download into the store -------------------------------------------------

QFuture<ProviderResult<QPair<bool, QList<Channel>>>> liveStreamsToStore(XtreamSource *client, const QString &targetFile,
                                                                         Clock *clock)
{
    using R = ProviderResult<QPair<bool, QList<Channel>>>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    CatalogueParseJob job;
    // Hidden categories and kept ids are taken when the call is made, so changes during the
    // download do not affect this run.
    job.hiddenCategories = client->hiddenCategories(QStringLiteral("live"));
    job.keepIds = keepChannelIds();
    job.server = client->connection().server;
    job.user = client->connection().user;
    job.password = client->connection().password;
    Clock *c = clock ? clock : Clock::system();
    whenFinished(client->apiGet({{QStringLiteral("action"), QStringLiteral("get_live_streams")}}), client,
                 [client, promise, stopwatch, job, targetFile, c](const ProviderResult<QByteArray> &r) mutable {
        if (!r.ok()) {
            promise->addResult(R::failure(r.error));
            promise->finish();
            return;
        }
        const qint64 networkMs = stopwatch->elapsed();
        // An empty reply is decoded as an empty list instead of failing as bad JSON.
        job.rawText = r.value.isEmpty() ? QByteArray("[]") : r.value;
        // The time is read here on the calling side and handed to the background job, which then
        // stamps the file with it.
        const qint64 nowMs = c->nowMs();
        // The job goes to the background whole, so the reply's memory is freed there.
        whenFinished(QtConcurrent::run([job = std::move(job), targetFile, nowMs]() mutable {
                         return runChannelStoreWrite(std::move(job), targetFile, nowMs);
                     }),
                     client,
                     [promise, stopwatch, networkMs](const StoreWriteOutcome &out) {
            // A decode error becomes a bad-reply failure prefixed "Sender: "; otherwise the result
            // pairs the changed flag with the decoded channels, which are returned even when
            // nothing was written.
            if (!out.decoded.error.isEmpty()) {
                promise->addResult(R::failure(ProviderError::badReply(QStringLiteral("Sender: ") + out.decoded.error)));
            } else {
                appendLog(catalogueLoadLine(QStringLiteral("Sender"), int(out.decoded.items.size()),
                                            out.decoded.rawChars, networkMs, stopwatch->elapsed()));
                promise->addResult(R::success({out.changed, out.decoded.items}));
            }
            promise->finish();
        });
    });
    return promise->future();
}
