/*
 * Brings the live catalogue to the screen by the fastest route and keeps the channel store current
 * afterwards. loadLiveCatalogue tries the sources in turn: a memory copy for the current key; then
 * the stored head list and categories, shown at once while the view's shared full load decodes the
 * stored full list; then the provider's categories and first category; then a full download. Each
 * full result passes through setMemoryCopy, so a later call with the same key answers at once.
 * scheduleStoreCheck arms one timer, marked by m_pending until clearPending runs, whose check may
 * rewrite the store and publish a changed catalogue through m_fresh and freshLiveCatalogueChanged.
 */
#include "sources/store/livecatalogue.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/release.h"
#include "sources/store/categoryorderstore.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/channelstore.h"

#include <algorithm>

namespace {
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A call whose client is gone reads as cancelled, like any lost answer.
template <typename T>
QFuture<ProviderResult<T>> cancelled()
{
    return readyFuture(ProviderResult<T>::failure(ProviderError{}));
}
} // namespace

// The hidden ids are sorted before joining, so the same set gives the same key in any order:
// {"7","3"} and {"3","7"} both end in "|3,7". The kind is written as its integer value.
QString liveCacheKey(const SourceConnection &connection, QStringList hiddenLive)
{
    std::sort(hiddenLive.begin(), hiddenLive.end());
    return QString::number(int(connection.kind)) + QLatin1Char('|') + connection.server + QLatin1Char('|')
        + connection.user + QLatin1Char('|') + connection.password + QLatin1Char('|') + connection.listUrl
        + QLatin1Char('|') + hiddenLive.join(QLatin1Char(','));
}

bool isStale(const std::optional<qint64> &timeMs, qint64 maxAgeMs, qint64 nowMs)
{
    // An unknown time is never stale, so callers act only on a time they actually have.
    if (!timeMs)
        return false;
    // A time ahead of now counts as stale too. With maxAgeMs 110000, a time of 1000 and now
    // 111000, the age is 110000, which is at least maxAgeMs, so the result is true.
    return *timeMs > nowMs || nowMs - *timeMs >= maxAgeMs;
}

bool sameIdsAndNames(const QList<Category> &a, const QList<Category> &b)
{
    // Lists of different length differ. Otherwise they are compared position by position without
    // sorting, so a reordered list also differs.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).id != b.at(i).id || a.at(i).name != b.at(i).name)
            return false;
    }
    return true;
}

// --- the screen's shared full load ------------------------------------------------------

LiveCatalogueView::LiveCatalogueView(LiveCatalogueLoader *loader, QObject *parent)
    : QObject(parent), m_loader(loader)
{
}

QFuture<LiveLoad> LiveCatalogueView::loadLive(const SourceConnection &connection, const QString &key)
{
    // A second call with the same key while the first load is still running gets the same future,
    // so the stored full list is decoded only once.
    if (m_shared && m_sharedKey == key)
        return *m_shared;
    // The loader is held through a QPointer, so this branch covers a loader that has been
    // destroyed.
    if (!m_loader)
        return cancelled<LiveCatalogue>();
    QFuture<LiveLoad> future = m_loader->loadLiveFromStore(connection, key, source());
    m_shared = future;
    m_sharedKey = key;
    // The shared entry is dropped only while it still belongs to this key; a newer load under
    // another key keeps its entry.
    whenFinished(future, this, [this, key](const LiveLoad &) {
        if (m_shared && m_sharedKey == key)
            m_shared.reset();
    });
    return future;
}

void LiveCatalogueView::startFirstLoad()
{
    if (!m_firstLoadDue || !m_loader)
        return;
    // The flag is cleared before the load starts, so a view triggers at most one first load
    // through this method.
    m_firstLoadDue = false;
    m_firstLoad = m_loader->loadLiveCatalogue(this);
}

// --- the loader -------------------------------------------------------------------------

LiveCatalogueLoader::LiveCatalogueLoader(ChannelStore *store, Clock *clock, CatalogueSources services,
                                         Sources sources, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock ? clock : Clock::system()), m_services(services),
      m_sources(std::move(sources))
{
    // Without its own clock the services use the loader's clock, which is the system clock when
    // none was given.
    if (!m_services.clock)
        m_services.clock = m_clock;
    if (!m_sources.connection)
        m_sources.connection = [] { return SourceConnection(); };
    if (!m_sources.hiddenLive) {
        // The default reads the live hidden set, which is unordered; liveCacheKey sorts it, so the
        // key stays stable.
        m_sources.hiddenLive = [] {
            const QSet<QString> hidden = hiddenCategoryIds(QStringLiteral("live"));
            return QStringList(hidden.begin(), hidden.end());
        };
    }
    if (!m_sources.profileId) {
        // The category order store always holds the active profile's file.
        m_sources.profileId = [] {
            CategoryOrderStore *order = CategoryOrderStore::instance();
            return order ? order->profileId() : QString();
        };
    }
}

LiveCatalogueLoader::~LiveCatalogueLoader()
{
}

QString LiveCatalogueLoader::activeKey() const
{
    // This reads the line and the hidden set afresh on every call. Callbacks compare it with a key
    // captured earlier to tell whether the line or the hidden set has changed since.
    return liveCacheKey(m_sources.connection(), m_sources.hiddenLive());
}

std::optional<LiveCatalogue> LiveCatalogueLoader::memoryCopy(const QString &key) const
{
    // Age is measured on the monotonic clock, so a wall-clock change cannot stretch it. A copy
    // taken at 1 000 000 ms and read at 2 800 000 ms is 1 800 000 ms old, equal to
    // kMemoryMaxAgeMs, and so is not returned.
    if (!m_memory || m_memory->key != key || m_clock->monotonicMs() - m_memory->takenMs >= kMemoryMaxAgeMs)
        return std::nullopt;
    return m_memory->catalogue;
}

void LiveCatalogueLoader::setMemoryCopy(const LiveCatalogue &catalogue, const QString &key)
{
    // The old copy is handed off before the new one is assigned, so two large catalogues are not
    // freed on this thread.
    releaseInBackground(m_memory); // tens of thousands of channels of the copy before
    m_memory = MemoryCopy{catalogue, m_clock->monotonicMs(), key};
}

void LiveCatalogueLoader::clearMemoryCopy()
{
    releaseInBackground(m_memory);
}

QFuture<LiveLoad> LiveCatalogueLoader::loadLiveCatalogue(LiveCatalogueView *view, bool force)
{
    if (!view)
        return cancelled<LiveCatalogue>();
    // This runs on every route, including the memory hit and the forced download.
    view->prepareLoad();
    const SourceConnection connection = m_sources.connection();
    const QString key = liveCacheKey(connection, m_sources.hiddenLive());
    QPointer<LiveCatalogueView> screen(view);

    if (!force) {
        if (const auto copy = memoryCopy(key))
            return readyFuture(LiveLoad::success(view->applyDownloadedCatalogue(*copy)));
        // There is no path for a line without a store folder; such lines skip to the download
        // below.
        if (m_store->fullListPath()) {
            // In this order: the head list and the categories are small and read here; the
            // full list is decoded in the background by the shared load.
            const auto head = m_store->readHead(m_sources.profileId(), connection);
            const auto categories = m_store->readCategories();
            const auto listTime = m_store->fullListTime();
            // The shared full load starts before the route is chosen, so the stored full list is
            // decoded in the background on every stored route.
            QFuture<LiveLoad> full = view->loadLive(connection, key);
            if (head && categories)
                return readyFuture(LiveLoad::success(view->applyStoredCatalogue({*head, *categories}, full)));
            // A full-list file exists but the head list or the categories are missing, so the
            // screen waits for the full list. loadLiveFromStore downloads instead when the
            // categories cannot be read.
            if (listTime)
                return applyWhenDone(screen, full);
            // There is no full-list file yet, so a first category is fetched and shown while the
            // full load runs.
            return firstCategoryThenFull(screen, key, full);
        }
    }
    return applyWhenDone(screen, downloadLiveCatalogue(view->source()));
}

QFuture<LiveLoad> LiveCatalogueLoader::applyWhenDone(QPointer<LiveCatalogueView> view, QFuture<LiveLoad> full)
{
    auto promise = startedPromise<LiveLoad>();
    // The returned future completes only after the view has applied the catalogue. A failure, or a
    // view that is already gone, passes the result through unchanged.
    whenFinished(full, this, [view, promise](const LiveLoad &r) {
        if (r.ok() && view)
            fulfil(promise, LiveLoad::success(view->applyDownloadedCatalogue(r.value)));
        else
            fulfil(promise, r);
    });
    return promise->future();
}

// First use of this account or of this choice of hidden categories: the categories, then
// the selected category's channels, while the full download runs.
QFuture<LiveLoad> LiveCatalogueLoader::firstCategoryThenFull(QPointer<LiveCatalogueView> view, const QString &key,
                                                             QFuture<LiveLoad> full)
{
    auto promise = startedPromise<LiveLoad>();
    // forward hands on the full load's result without applying it; it is used once the view is
    // gone.
    auto forward = [this, promise, full] { whenFinished(full, this, [promise](const LiveLoad &r) { fulfil(promise, r); }); };
    // fallBack waits for the full load and applies it, so each failure path still ends with the
    // full catalogue on screen.
    auto fallBack = [this, view, promise, full] {
        whenFinished(applyWhenDone(view, full), this, [promise](const LiveLoad &r) { fulfil(promise, r); });
    };
    auto notFetched = [fallBack](const ProviderError &error) {
        appendLog(QStringLiteral("ABLAGE erste Kategorie nicht geholt: ") + error.text);
        fallBack();
    };
    const std::shared_ptr<CatalogueSource> client = view->source();
    if (!client) {
        notFetched(ProviderError{});
        return promise->future();
    }
    whenFinished(client->liveCategories(), this,
                 [this, view, key, full, promise, forward, fallBack, notFetched](const ProviderResult<QList<Category>> &cats) {
        if (!view) {
            forward();
            return;
        }
        if (!cats.ok()) {
            notFetched(cats.error);
            return;
        }
        // The categories are shown as preliminary and without channels, so the view can settle on
        // a selected category before the channels are asked for.
        view->applyCatalogue({{}, cats.value}, true);
        const std::optional<QString> selected = view->selectedCategoryId();
        const std::shared_ptr<CatalogueSource> client = view->source();
        if (!selected || !client) {
            fallBack();
            return;
        }
        whenFinished(client->liveChannels(*selected), this,
                     [this, view, key, full, promise, forward, fallBack, notFetched,
                      categories = cats.value](const ProviderResult<QList<Channel>> &channels) {
            if (!view) {
                forward();
                return;
            }
            if (!channels.ok()) {
                notFetched(channels.error);
                return;
            }
            // The full list arrived first: show it rather than the one category.
            if (m_memory && m_memory->key == key) {
                fallBack();
                return;
            }
            // The one category's channels are shown now; applyStoredCatalogue replaces them with
            // the full catalogue when the full load completes.
            fulfil(promise, LiveLoad::success(view->applyStoredCatalogue({channels.value, categories}, full)));
        });
    });
    return promise->future();
}

QFuture<LiveLoad> LiveCatalogueLoader::loadLiveFromStore(const SourceConnection &connection, const QString &key,
                                                         std::weak_ptr<CatalogueSource> source)
{
    auto promise = startedPromise<LiveLoad>();
    // A weak pointer keeps a pending store read from holding the screen's source alive. If the
    // source is gone, lock gives null and the download answers cancelled.
    std::weak_ptr<CatalogueSource> downloader = std::move(source);
    whenFinished(m_store->readFullList(connection), this,
                 [this, key, downloader, promise](const std::optional<QList<Channel>> &channels) {
        // Categories are read on this thread after the background decode; both parts must be
        // present to skip the provider.
        const auto categories = m_store->readCategories();
        if (!channels || !categories) {
            whenFinished(downloadLiveCatalogue(downloader.lock()), this, [promise](const LiveLoad &r) { fulfil(promise, r); });
            return;
        }
        const LiveCatalogue catalogue{*channels, *categories};
        // The store result fills the memory copy, so the next loadLiveCatalogue with this key
        // returns without touching disk.
        setMemoryCopy(catalogue, key);
        fulfil(promise, LiveLoad::success(catalogue));
    });
    return promise->future();
}

QFuture<LiveLoad> LiveCatalogueLoader::downloadLiveCatalogue(std::shared_ptr<CatalogueSource> client)
{
    if (!client)
        return cancelled<LiveCatalogue>();
    // The key is taken before the requests go out, so the memory copy carries the key the download
    // was started for.
    const QString key = activeKey();
    // Only an Xtream line has a store folder, and its source is an Xtream source.
    const std::optional<QString> path = m_store->fullListPath();
    // The channel list is written to the store only when there is a store path and the client is
    // an XtreamSource. Any other source only fetches channels.
    const std::shared_ptr<XtreamSource> xtream = path ? std::dynamic_pointer_cast<XtreamSource>(client) : nullptr;
    QFuture<ProviderResult<QList<Channel>>> channels;
    if (xtream) {
        auto listed = startedPromise<ProviderResult<QList<Channel>>>();
        whenFinished(liveStreamsToStore(xtream.get(), *path, m_clock), this,
                     [listed, xtream](const ProviderResult<QPair<bool, QList<Channel>>> &r) {
            // The changed flag is dropped here; this caller needs only the channels.
            fulfil(listed, r.ok() ? ProviderResult<QList<Channel>>::success(r.value.second)
                                  : ProviderResult<QList<Channel>>::failure(r.error));
        });
        channels = listed->future();
    } else {
        channels = client->liveChannels();
    }
    // Both requests go out together; the answers are taken in this order.
    const QFuture<ProviderResult<QList<Category>>> categories = client->liveCategories();
    auto promise = startedPromise<LiveLoad>();
    // A channel failure fails the whole load without waiting for the categories.
    whenFinished(channels, this, [this, key, categories, promise](const ProviderResult<QList<Channel>> &ch) {
        if (!ch.ok()) {
            fulfil(promise, LiveLoad::failure(ch.error));
            return;
        }
        whenFinished(categories, this, [this, key, promise, list = ch.value](const ProviderResult<QList<Category>> &cats) {
            if (!cats.ok()) {
                fulfil(promise, LiveLoad::failure(cats.error));
                return;
            }
            // The categories write is not awaited; the catalogue is handed on whether or not it
            // ends up written.
            m_store->writeCategories(cats.value);
            const LiveCatalogue catalogue{list, cats.value};
            setMemoryCopy(catalogue, key);
            fulfil(promise, LiveLoad::success(catalogue));
        });
    });
    return promise->future();
}

// --- the background check ---------------------------------------------------------------

void LiveCatalogueLoader::armCheck(std::function<void()> run)
{
    // The timer is parented to the loader and replaced only after clearPending, because
    // scheduleStoreCheck arms only while no check is pending.
    m_pending = m_clock->createTimer(this);
    m_pending->setSingleShot(true);
    connect(m_pending, &ClockTimer::timeout, this, [run = std::move(run)] { run(); });
    m_pending->start(kCheckDelayMs);
}

void LiveCatalogueLoader::clearPending()
{
    if (!m_pending)
        return;
    m_pending->stop();
    // deleteLater is used because clearPending can run inside this timer's own timeout handler,
    // for example when refreshChannelStore finds no path.
    m_pending->deleteLater();
    m_pending = nullptr;
}

void LiveCatalogueLoader::scheduleStoreCheck()
{
    // m_pending stays set from arming until the check calls clearPending, so at most one check is
    // scheduled or running at a time.
    if (m_pending)
        return;
    const std::optional<QDateTime> listTime = m_store->fullListTime();
    if (!listTime || m_pending)
        return;
    const qint64 nowUs = m_clock->nowUs();
    // The file time in ms is turned into µs to match nowUs. A list last confirmed 3 600 000 ms ago
    // gives 3 600 000 000 µs, which reaches kRefreshAgeUs and triggers a full refresh; a file time
    // in the future does too.
    const qint64 listUs = listTime->toMSecsSinceEpoch() * 1000;
    if (listUs > nowUs || nowUs - listUs >= kRefreshAgeUs) {
        armCheck([this] { refreshChannelStore(false); });
        return;
    }
    const qint64 nowMs = m_clock->nowMs();
    // The first compare always runs. Later ones wait until the last one was armed at least 110 s
    // ago, and the time is recorded when the check is armed, not when it finishes.
    if (m_lastCompareMs && !isStale(m_lastCompareMs, kCompareEveryMs, nowMs))
        return;
    m_lastCompareMs = nowMs;
    armCheck([this] { compareStoredCategories(); });
}

QFuture<void> LiveCatalogueLoader::compareStoredCategories()
{
    auto done = startedPromise<void>();
    const std::optional<QList<Category>> stored = m_store->readCategories();
    const std::shared_ptr<CatalogueSource> source = m_services.open(m_sources.connection());
    whenFinished(source->liveCategories(), this, [this, source, stored, done](const ProviderResult<QList<Category>> &r) {
        bool changed = false;
        if (r.ok()) {
            // An empty provider list never counts as a change. A missing stored file counts as one
            // when the provider has categories.
            changed = !r.value.isEmpty() && (!stored || !sameIdsAndNames(*stored, r.value));
            appendLog(QStringLiteral("ABLAGE Kategorien verglichen, geaendert=") + boolText(changed));
        } else {
            appendLog(QStringLiteral("ABLAGE Kategorienvergleich gescheitert: ") + r.error.text);
        }
        // A failed comparison is treated as unchanged and only releases the pending marker.
        if (!changed) {
            clearPending();
            done->finish();
            return;
        }
        // assumeChanged makes the refresh publish even when both files already held the same text.
        whenFinished(refreshChannelStore(true), this, [done] { done->finish(); });
    });
    return done->future();
}

QFuture<void> LiveCatalogueLoader::refreshChannelStore(bool assumeChanged)
{
    const SourceConnection connection = m_sources.connection();
    const QString key = liveCacheKey(connection, m_sources.hiddenLive());
    const std::optional<QString> path = m_store->fullListPath();
    if (!path) {
        // Clearing the marker lets a later scheduleStoreCheck arm again.
        clearPending();
        return readyFuture();
    }
    auto done = startedPromise<void>();
    const std::shared_ptr<XtreamSource> client = m_services.openXtream(connection);
    // client is captured so the Xtream source stays alive until the whole chain has finished.
    auto finish = [this, client, done] {
        clearPending();
        done->finish();
    };
    auto failed = [finish](const ProviderError &error) {
        appendLog(QStringLiteral("ABLAGE Abgleich gescheitert: ") + error.text);
        finish();
    };
    // Channels come first, then categories, one request after the other; any failure ends the
    // check through failed.
    whenFinished(liveStreamsToStore(client.get(), *path, m_clock), this,
                 [this, client, key, assumeChanged, finish, failed](const ProviderResult<QPair<bool, QList<Channel>>> &ch) {
        if (!ch.ok()) {
            failed(ch.error);
            return;
        }
        whenFinished(client->liveCategories(), this,
                     [this, key, assumeChanged, finish, failed, written = ch.value.first,
                      channels = ch.value.second](const ProviderResult<QList<Category>> &cats) {
            if (!cats.ok()) {
                failed(cats.error);
                return;
            }
            whenFinished(m_store->writeCategories(cats.value), this,
                         [this, key, assumeChanged, finish, written, channels, categories = cats.value](bool catsWritten) {
                // Pruning is started after each complete refresh and is not awaited.
                m_store->prune();
                // written is also true when the list write failed, so a refresh whose write failed
                // still publishes its download.
                const bool changed = assumeChanged || written || catsWritten;
                appendLog(QStringLiteral("ABLAGE Sender abgeglichen, geaendert=") + boolText(changed));
                // A line switch or a newly hidden category meanwhile: the result belongs to
                // the old key and must not reach the new line's screen.
                if (!channels.isEmpty() && changed && activeKey() == key) {
                    const LiveCatalogue catalogue{channels, categories};
                    setMemoryCopy(catalogue, key);
                    // The previous fresh catalogue is released in the background before it is
                    // replaced.
                    releaseInBackground(m_fresh);
                    m_fresh = catalogue;
                    // The revision moves with each publication, so freshRevision's bindings see
                    // every new catalogue.
                    ++m_freshRevision;
                    Q_EMIT freshLiveCatalogueChanged();
                }
                finish();
            });
        });
    });
    return done->future();
}
