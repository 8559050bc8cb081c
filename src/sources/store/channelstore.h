#pragma once
// The on-disk store of the live catalogue of Xtream lines (the log calls it the "Ablage"):
// per account the full channel list, the categories, a small head list per profile and the
// channels that play only with software decoding, so the live TV screen shows channels at
// once on the next start and compares with the provider in the background.
//
// One folder per account under "listen/", named by SHA-1 of the stored host, "|" and user,
// so every address of one account shares the folder and two accounts on one server do not.
// Lines of other kinds, or without a host, have no folder: every path is none, reads give
// none and writes do nothing.

#include "sources/providers/catalogue.h"
#include "sources/providers/xtreamdecoders.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;

// What a background read of a compact list needs: the file and the connection that rebuilds
// the stream addresses.
struct StoreReadJob
{
    QString path;
    QString server;
    QString user;
    QString password;
};

// The compact channel format: {"v":1,"z":[[id,name,logo,category,epg,archive,days,variant,
// rank,label],...]}; the stream address is not stored.
QByteArray encodeChannelRows(const QList<Channel> &channels);
// One row; none when it has fewer than 10 values or a value of the wrong type.
std::optional<Channel> decodeChannelRow(const QJsonArray &row, const QString &server, const QString &user,
                                        const QString &password);
// A whole compact file; none when it is not version 1 or any row is malformed.
std::optional<QList<Channel>> decodeChannelFile(const QByteArray &text, const QString &server,
                                                const QString &user, const QString &password);

// Writes the compact list to `path` through "<path>.tmp" and a rename, unless the file
// already holds exactly that text; then only its modification time moves to `nowMs`, which
// records when the provider last confirmed the list. True when the file was rewritten — and
// also when writing failed, so the caller applies the fresh download anyway. An empty list
// is never written (false): a failed or empty download must not replace a stored list.
bool writeChannelsIfChanged(const QString &path, const QList<Channel> &channels, qint64 nowMs);

// Background entry of a store read: reads and decodes; none on any error.
std::optional<QList<Channel>> runChannelStoreRead(const StoreReadJob &job);

struct StoreWriteOutcome
{
    bool changed = false;
    DecodedList<Channel> decoded;
};
// Background entry of a full download: decodes the provider's reply and, with a target and a
// non-empty list, writes it when its content changed. The reply is let go before the write.
StoreWriteOutcome runChannelStoreWrite(CatalogueParseJob job, const QString &targetFile, qint64 nowMs);

class ChannelStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool folderReady READ folderReady NOTIFY folderReadyChanged)
public:
    static constexpr qint64 kPruneAgeMs = 60LL * 24 * 3600 * 1000;

    // The identity of the active line as the store sees it: stored values, not the address
    // that failover uses at the moment.
    struct LineIdentity
    {
        SourceKind kind = SourceKind::xtream;
        QString host;
        QString user;
    };
    struct Sources
    {
        std::function<LineIdentity()> activeLine;  // the active line (else none: no store)
        std::function<QStringList()> hiddenLive;   // else the category order store's "live" set
    };

    ChannelStore(QString dataFolder, Clock *clock = nullptr, Sources sources = {}, QObject *parent = nullptr);

    ~ChannelStore() override;

    bool folderReady() const { return m_folderReady; }
    Clock *clock() const { return m_clock; }

    QString rootDirectory() const;
    // The active line's folder, created with its parents when missing.
    std::optional<QString> lineDirectory();
    std::optional<QString> fullListPath();
    std::optional<QString> headFile(const QString &profileId);
    std::optional<QString> categoriesFile();
    std::optional<QString> softwareChannelsFile();
    // Modification time of the current full-list file.
    std::optional<QDateTime> fullListTime();

    // The full list, decoded in a background job; logs the count and the time taken.
    QFuture<std::optional<QList<Channel>>> readFullList(const SourceConnection &connection);
    // The head list is small: read and decoded on the calling thread.
    std::optional<QList<Channel>> readHead(const QString &profileId, const SourceConnection &connection);
    // An empty list is not written: it would replace a stored head list with nothing.
    QFuture<void> writeHead(const QString &profileId, const QList<Channel> &channels);

    std::optional<QList<Category>> readCategories();
    // True when the file was written; false for an empty list, unchanged text or an error.
    QFuture<bool> writeCategories(const QList<Category> &categories);

    QMap<int, qint64> readSoftwareChannels();
    QFuture<void> writeSoftwareChannels(const QMap<int, qint64> &channels);

    // Deletes account folders and "sender_" lists not touched for 60 days.
    QFuture<void> prune();

    static QByteArray encodeCategories(const QList<Category> &categories);
    static std::optional<QList<Category>> decodeCategories(const QByteArray &text);

Q_SIGNALS:
    void folderReadyChanged();

private:
    // The folder's path without creating it; none for lines without a store.
    std::optional<QString> linePath() const;

    QString m_dataFolder;
    Clock *m_clock;
    Sources m_sources;
    bool m_folderReady = false;
};

// The full list for `path`: GET of the whole live list, decoded and written in one
// background job. Gives whether the file changed and the channels. Logs the load line.
class XtreamSource;
QFuture<ProviderResult<QPair<bool, QList<Channel>>>> liveStreamsToStore(XtreamSource *client, const QString &targetFile,
                                                                         Clock *clock);
