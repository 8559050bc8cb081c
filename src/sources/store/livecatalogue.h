#pragma once
// Brings the active line's live catalogue (channels and live categories) to the live TV
// screen as fast as it can, and keeps the channel store in step with the provider
// afterwards. Order: a memory copy younger than 30 minutes; else the stored head list at
// once while the full list loads from the store; else the provider. After a full catalogue
// is shown a background check either refreshes the whole stored list (an hour old or more)
// or compares the stored categories with the provider's (at most every 110 s) and refreshes
// only on a change.
//
// The memory copy, the pending check and the fresh-catalogue notifier are application-wide
// and outlive the screen; the screen takes part through LiveCatalogueView.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"
#include "sources/providers/cataloguesource.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ChannelStore;
class Clock;
class ClockTimer;
class LiveCatalogueLoader;

struct LiveCatalogue
{
    QList<Channel> channels;
    QList<Category> categories;
};
using LiveLoad = ProviderResult<LiveCatalogue>;

// What a live catalogue was loaded for: kind, server, user, password, playlist address and
// the hidden live categories sorted as texts. It holds the password: memory only, never
// logged or written.
QString liveCacheKey(const SourceConnection &connection, QStringList hiddenLive);

// True when `time` lies in the future or is at least `maxAgeMs` old; false for none.
bool isStale(const std::optional<qint64> &timeMs, qint64 maxAgeMs, qint64 nowMs);
// Same length, and at every position equal ids and equal names (order counts).
bool sameIdsAndNames(const QList<Category> &a, const QList<Category> &b);

// The part of the live TV screen that the loader drives. The screen decides how it shows
// what it is handed; the loader decides what and when.
class LiveCatalogueView : public QObject
{
    Q_OBJECT
public:
    explicit LiveCatalogueView(LiveCatalogueLoader *loader, QObject *parent = nullptr);

    // The screen's own source of the line and the id of its selected category.
    virtual std::shared_ptr<CatalogueSource> source() = 0;
    virtual std::optional<QString> selectedCategoryId() const = 0;
    // Before every load: the new-channels category's name from the texts, the preview's
    // software-decoded channels.
    virtual void prepareLoad() = 0;
    // Shows the catalogue; a preliminary one records no first-seen marks.
    virtual void applyCatalogue(const LiveCatalogue &catalogue, bool preliminary) = 0;
    // Shows a stored or preliminary catalogue at once and the full one when `full` completes.
    virtual LiveCatalogue applyStoredCatalogue(const LiveCatalogue &catalogue, QFuture<LiveLoad> full) = 0;
    // Shows a full catalogue, arranges the head-list write and asks for the store check.
    virtual LiveCatalogue applyDownloadedCatalogue(const LiveCatalogue &catalogue) = 0;

    // One full load from the store per cache key: the running one when the key matches.
    QFuture<LiveLoad> loadLive(const SourceConnection &connection, const QString &key);
    // The screen's first load, once per screen; later loads are the screen's own triggers.
    void startFirstLoad();
    std::optional<QFuture<LiveLoad>> firstLoad() const { return m_firstLoad; }

protected:
    LiveCatalogueLoader *loader() const { return m_loader; }

private:
    QPointer<LiveCatalogueLoader> m_loader;
    std::optional<QFuture<LiveLoad>> m_shared;
    QString m_sharedKey;
    bool m_firstLoadDue = true;
    std::optional<QFuture<LiveLoad>> m_firstLoad;
};

class LiveCatalogueLoader : public QObject
{
    Q_OBJECT
    // Moves each time a background refresh publishes a changed catalogue.
    Q_PROPERTY(int freshRevision READ freshRevision NOTIFY freshLiveCatalogueChanged)
public:
    static constexpr qint64 kMemoryMaxAgeMs = 30 * 60 * 1000;
    static constexpr qint64 kRefreshAgeUs = 3600LL * 1000 * 1000;
    static constexpr qint64 kCheckDelayMs = 15000;
    static constexpr qint64 kCompareEveryMs = 110000;

    struct Sources
    {
        std::function<SourceConnection()> connection; // a fresh snapshot of the active line (else none)
        std::function<QStringList()> hiddenLive;      // the active profile's hidden live categories
        std::function<QString()> profileId;           // the active profile
    };

    LiveCatalogueLoader(ChannelStore *store, Clock *clock = nullptr, CatalogueSources services = {},
                        Sources sources = {}, QObject *parent = nullptr);
    ~LiveCatalogueLoader() override;

    QString activeKey() const;

    // The catalogue applied last; catalogues are applied to the view on the way. Only the
    // screen's manual reload forces, after clearMemoryCopy.
    QFuture<LiveLoad> loadLiveCatalogue(LiveCatalogueView *view, bool force = false);
    // The full stored catalogue, or a download from `source` when the store lacks the full
    // list or the categories.
    QFuture<LiveLoad> loadLiveFromStore(const SourceConnection &connection, const QString &key,
                                        std::weak_ptr<CatalogueSource> source);
    // Channels (written into the store on the way) and categories from the provider.
    QFuture<LiveLoad> downloadLiveCatalogue(std::shared_ptr<CatalogueSource> source);

    void scheduleStoreCheck();
    QFuture<void> compareStoredCategories();
    QFuture<void> refreshChannelStore(bool assumeChanged = false);

    void clearMemoryCopy();
    // The memory copy for `key` while it is younger than 30 minutes.
    std::optional<LiveCatalogue> memoryCopy(const QString &key) const;
    bool checkPending() const { return m_pending != nullptr; }
    std::optional<LiveCatalogue> freshLiveCatalogue() const { return m_fresh; }
    int freshRevision() const { return m_freshRevision; }

Q_SIGNALS:
    void freshLiveCatalogueChanged();

private:
    struct MemoryCopy
    {
        LiveCatalogue catalogue;
        qint64 takenMs = 0; // monotonic
        QString key;
    };
    void setMemoryCopy(const LiveCatalogue &catalogue, const QString &key);
    void armCheck(std::function<void()> run);
    void clearPending();
    QFuture<LiveLoad> applyWhenDone(QPointer<LiveCatalogueView> view, QFuture<LiveLoad> full);
    QFuture<LiveLoad> firstCategoryThenFull(QPointer<LiveCatalogueView> view, const QString &key,
                                            QFuture<LiveLoad> full);

    ChannelStore *m_store;
    Clock *m_clock;
    CatalogueSources m_services;
    Sources m_sources;
    std::optional<MemoryCopy> m_memory;
    ClockTimer *m_pending = nullptr; // scheduled or running
    std::optional<qint64> m_lastCompareMs;
    std::optional<LiveCatalogue> m_fresh;
    int m_freshRevision = 0;
};
