#include "sources/providers/ardlibrary.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/httpclient.h"
#include "core/log.h"
#include "core/release.h"
#include "sources/providers/itemids.h"
#include "sources/providers/othersources.h"
#include "sources/providers/playaddress.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

// One cached page and the monotonic time it was fetched; an empty optional means nothing is
// cached.
struct PageCache
{
    std::optional<QJsonObject> page;
    qint64 fetchedAtMs = 0;
};

// Held in a function-level static, so every ArdLibrarySource shares the start page, the show links
// and the episode lists.
struct Caches
{
    PageCache start;
    QHash<int, QString> showLinks;            // not emptied by clearCaches
    QHash<QString, QList<Episode>> episodes;  // series id in decimal → episodes
};

Caches &caches()
{
    static Caches c;
    return c;
}

QString &startAddress()
{
    // Process-wide as well: setStartPageAddress changes it for all instances, and clearCaches does
    // not reset it.
    static QString a = QString::fromLatin1(ArdLibrarySource::kDefaultStartPage);
    return a;
}

QList<QJsonObject> objectsOf(const QJsonValue &v)
{
    QList<QJsonObject> out;
    // Anything but an array yields an empty list, and non-object elements are skipped, so a
    // missing or malformed key reads as no entries.
    if (!v.isArray())
        return out;
    for (const QJsonValue &e : v.toArray())
        if (e.isObject())
            out.append(e.toObject());
    return out;
}

QString typeOf(const QJsonObject &teaser)
{
    const QJsonValue t = teaser.value(QLatin1String("type"));
    return t.isString() ? t.toString() : QString();
}

QString sectionCategory(const QJsonObject &section)
{
    const QJsonValue t = section.value(QLatin1String("title"));
    const QString title = t.isString() ? t.toString().trimmed() : QString();
    // A section without a usable title files its items under the fixed category "ARD".
    return title.isEmpty() ? QStringLiteral("ARD") : title;
}

QString playAddress(const QString &link) { return encodePlayAddress(QStringLiteral("ard://"), link); }

std::optional<QString> textField(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Calls f(teaser, link, title, section) for each usable teaser of the accepted types, each
// link once across the page.
template <typename F>
void forEachTeaser(const QJsonObject &page, const QSet<QString> &types, bool once, F &&f)
{
    // Links already handed to f are remembered only when once is true. The show page reader passes
    // false, so repeated links there become repeated episodes.
    QSet<QString> taken;
    for (const QJsonObject &section : ardWidgets(page)) {
        for (const QJsonObject &teaser : ardTeasers(section)) {
            if (!types.contains(typeOf(teaser)))
                continue;
            const auto link = ardTargetHref(teaser);
            const QString title = ardTeaserTitle(teaser);
            // Teasers without a target link or with an empty title are skipped before the
            // duplicate check, so they never block a later teaser with the same link.
            if (!link || title.isEmpty())
                continue;
            if (once) {
                if (taken.contains(*link))
                    continue;
                taken.insert(*link);
            }
            f(teaser, *link, title, section);
        }
    }
}

} // namespace

// --- page readers ---------------------------------------------------------------------

QList<QJsonObject> ardWidgets(const QJsonObject &page) { return objectsOf(page.value(QLatin1String("widgets"))); }

QList<QJsonObject> ardTeasers(const QJsonObject &section) { return objectsOf(section.value(QLatin1String("teasers"))); }

std::optional<QString> ardTargetHref(const QJsonObject &teaser)
{
    // Missing or non-object levels give an undefined value rather than failing, so any break along
    // links.target.href ends as no link.
    const QJsonValue href = teaser.value(QLatin1String("links")).toObject().value(QLatin1String("target")).toObject().value(QLatin1String("href"));
    if (!href.isString() || href.toString().isEmpty())
        return std::nullopt;
    return href.toString();
}

std::optional<QString> ardImageUrl(const QJsonObject &teaser)
{
    const QJsonObject images = teaser.value(QLatin1String("images")).toObject();
    // The first aspect with a non-empty source wins, in this order, and its "{width}" placeholder
    // is filled with 640.
    for (const char *aspect : {"aspect16x9", "aspect3x4", "aspect1x1"}) {
        const QJsonValue src = images.value(QLatin1String(aspect)).toObject().value(QLatin1String("src"));
        if (src.isString() && !src.toString().isEmpty())
            return src.toString().replace(QLatin1String("{width}"), QLatin1String("640"));
    }
    return std::nullopt;
}

QString ardTeaserTitle(const QJsonObject &teaser)
{
    // The first key holding a string decides, even when it trims to empty; forEachTeaser then
    // skips the teaser.
    for (const char *key : {"longTitle", "shortTitle", "title"})
        if (const auto t = textField(teaser, key))
            return t->trimmed();
    return QString();
}

QList<Category> ardCategories(const QJsonObject &page, const QString &section)
{
    // The live section never reads the page: it is always the one category "Live", with no count.
    if (section == QLatin1String("live"))
        return {Category{QStringLiteral("Live"), QStringLiteral("Live"), std::nullopt, false}};
    const QSet<QString> accepted = section == QLatin1String("series")
        ? QSet<QString>{QStringLiteral("show"), QStringLiteral("compilation")}
        : QSet<QString>{QStringLiteral("ondemand")};
    QList<Category> out;
    for (const QJsonObject &s : ardWidgets(page)) {
        const auto title = textField(s, "title");
        const QString name = title ? title->trimmed() : QString();
        if (name.isEmpty())
            continue;
        // Counts only the section's teasers of the accepted types; a titled section with none of
        // them gets no category.
        int count = 0;
        for (const QJsonObject &t : ardTeasers(s))
            if (accepted.contains(typeOf(t)))
                ++count;
        if (count > 0)
            out.append(Category{name, name, count, false});
    }
    return out;
}

QList<Channel> ardLiveChannels(const QJsonObject &page)
{
    // Strips a trailing "im Livestream", and the blanks before it, from the channel name.
    static const QRegularExpression suffix(QStringLiteral("\\s*im Livestream$"));
    QList<Channel> out;
    forEachTeaser(page, {QStringLiteral("live")}, true, [&](const QJsonObject &t, const QString &link, const QString &title, const QJsonObject &) {
        Channel c;
        // The kind prefix means the same link read as a live channel, movie, show or episode gives
        // stableItemId a different text each time.
        c.id = stableItemId(QStringLiteral("ard-live:") + link);
        c.name = QString(title).remove(suffix);
        c.url = playAddress(link);
        c.logo = ardImageUrl(t);
        // Matches the single category that ardCategories returns for the live section.
        c.categoryId = QStringLiteral("Live");
        out.append(c);
    });
    return out;
}

QList<Movie> ardMovies(const QJsonObject &page)
{
    QList<Movie> out;
    forEachTeaser(page, {QStringLiteral("ondemand"), QStringLiteral("poster")}, true,
                  [&](const QJsonObject &t, const QString &link, const QString &title, const QJsonObject &section) {
        Movie m;
        m.id = stableItemId(QStringLiteral("ard-vod:") + link);
        m.name = title;
        m.url = playAddress(link);
        m.plot = textField(t, "synopsis");
        m.poster = ardImageUrl(t);
        // The category id is the section title, the same text ardCategories uses for the category
        // names it builds from titled sections.
        m.categoryId = sectionCategory(section);
        // Duration may be a number or a decimal string; anything else leaves it empty.
        m.durationSecs = asIntOrNull(t.value(QLatin1String("duration")));
        out.append(m);
    });
    return out;
}

QList<Series> ardSeries(const QJsonObject &page, QHash<int, QString> *links)
{
    QList<Series> out;
    forEachTeaser(page, {QStringLiteral("show"), QStringLiteral("compilation")}, true,
                  [&](const QJsonObject &t, const QString &link, const QString &title, const QJsonObject &section) {
        Series s;
        s.id = stableItemId(QStringLiteral("ard-show:") + link);
        s.name = title;
        s.cover = ardImageUrl(t);
        s.plot = textField(t, "synopsis");
        s.categoryId = sectionCategory(section);
        // Collects series id to show link, so that episodes can find the show page later.
        if (links)
            links->insert(s.id, link);
        out.append(s);
    });
    return out;
}

QList<Episode> ardEpisodes(const QJsonObject &showPage)
{
    QList<Episode> out = newEpisodeList();
    forEachTeaser(showPage, {QStringLiteral("ondemand")}, false, [&](const QJsonObject &t, const QString &link, const QString &title, const QJsonObject &) {
        Episode e;
        e.id = stableItemId(QStringLiteral("ard-ep:") + link);
        e.title = title;
        // Every episode goes into season 1 and is numbered in page order, counting on from the
        // size of the list so far.
        e.season = 1;
        e.number = int(out.size()) + 1;
        e.url = playAddress(link);
        e.durationSecs = asIntOrNull(t.value(QLatin1String("duration")));
        out.append(e);
    });
    return out;
}

std::optional<QString> ardStreamOfItemPage(const QJsonObject &itemPage)
{
    const QJsonValue widgets = itemPage.value(QLatin1String("widgets"));
    // Only the first widget of an item page is read; an empty or missing widgets array means no
    // stream.
    if (!widgets.isArray() || widgets.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue collection = widgets.toArray().first().toObject().value(QLatin1String("mediaCollection"));
    if (!collection.isObject())
        return std::nullopt;
    const QJsonValue embedded = collection.toObject().value(QLatin1String("embedded"));
    if (!embedded.isObject())
        return std::nullopt;
    const QJsonValue streams = embedded.toObject().value(QLatin1String("streams"));
    if (!streams.isArray())
        return std::nullopt;
    // A size such as "1280x720" in the url ranks a file by its width. A file without one ranks 0,
    // which still beats the starting -1.
    static const QRegularExpression size(QStringLiteral("(\\d{3,4})x\\d{3,4}"));
    std::optional<QString> bestFile, playlist;
    int bestRank = -1;
    for (const QJsonObject &stream : objectsOf(streams)) {
        for (const QJsonObject &media : objectsOf(stream.value(QLatin1String("media")))) {
            const QJsonValue u = media.value(QLatin1String("url"));
            const QString url = u.isString() ? u.toString() : QString();
            if (url.isEmpty())
                continue;
            const QJsonValue mt = media.value(QLatin1String("mimeType"));
            const QString mime = mt.isString() ? mt.toString() : QString();
            // Playlist entries (mime type containing "mpegurl") are kept apart. Only the first is
            // remembered, and it is used only when no file was found.
            if (mime.contains(QLatin1String("mpegurl"))) {
                if (!playlist)
                    playlist = url;
                continue;
            }
            const auto m = size.match(url);
            const int rank = m.hasMatch() ? m.captured(1).toInt() : 0;
            // The comparison is strictly greater, so on equal widths the earlier file stays. With
            // 640x360 and 1280x720 files, the 1280 one wins.
            if (rank > bestRank) {
                bestRank = rank;
                bestFile = url;
            }
        }
    }
    return bestFile ? bestFile : playlist;
}

// --- source ---------------------------------------------------------------------------

std::shared_ptr<ArdLibrarySource> ArdLibrarySource::create(Clock *clock)
{
    // The constructor is private, so instances come only from here and always live in a
    // shared_ptr, which the asynchronous methods need for shared_from_this.
    return std::shared_ptr<ArdLibrarySource>(new ArdLibrarySource(clock));
}

// A null clock means the system clock; any other clock decides the page cache's age.
ArdLibrarySource::ArdLibrarySource(Clock *clock) : m_clock(clock ? clock : Clock::system())
{
    registerOtherSourceCaches();
    HttpClientOptions o;
    o.connectTimeoutMs = kConnectTimeoutMs;
    o.receiveTimeoutMs = kReceiveTimeoutMs;
    o.defaultHeaders = {{"User-Agent", kUserAgent}};
    m_http = makeSourceHttpClient(o);
}

ArdLibrarySource::~ArdLibrarySource() = default;

void ArdLibrarySource::setStartPageAddress(const QString &address) { startAddress() = address; }
QString ArdLibrarySource::startPageAddress() { return startAddress(); }

void ArdLibrarySource::clearCaches()
{
    // Both caches are moved out with std::exchange, so the shared state is empty at once. Show
    // links stay, so episodes can find a show's page without reloading the series.
    releaseInBackground(std::exchange(caches().start, PageCache()));
    releaseInBackground(std::exchange(caches().episodes, {}));
}

QFuture<ProviderResult<QJsonObject>> ArdLibrarySource::fetchPage(const std::optional<QString> &address)
{
    using R = ProviderResult<QJsonObject>;
    // Without an address, the current start page address is used.
    const QString target = address.value_or(startAddress());
    // A non-web address costs no request. It is logged, cut to 200 characters, and answered with
    // an empty object as a success.
    if (!isNetworkPlayAddress(target, PlayAddressSchemes::Web)) {
        appendLog(QStringLiteral("ARD Seite ohne Webadresse uebergangen: ") + target.left(200));
        return readyFuture(R::success(QJsonObject()));
    }
    auto promise = startedPromise<R>();
    // self keeps the source alive until the reply arrives, even if the caller drops its pointer.
    auto self = shared_from_this();
    whenFinished(m_http->get(QUrl(target)), m_http.get(), [self, promise](const HttpResponse &reply) {
        if (!reply.ok()) {
            const ProviderError e = ProviderError::fromResponse(reply);
            appendLog(QStringLiteral("ARD Seite laden fehlgeschlagen: ") + e.text);
            fulfil(promise, R::failure(e));
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
        // A body that is not a JSON object still counts as success, with an empty object.
        fulfil(promise, R::success(doc.isObject() ? doc.object() : QJsonObject()));
    });
    return promise->future();
}

QFuture<ProviderResult<QJsonObject>> ArdLibrarySource::page()
{
    using R = ProviderResult<QJsonObject>;
    const PageCache &cached = caches().start;
    // The cache serves while it is younger than kPageCacheMs on the monotonic clock. For example,
    // a page fetched at 1,000 ms is reused while the time is below 1,801,000 ms.
    if (cached.page && m_clock->monotonicMs() - cached.fetchedAtMs < kPageCacheMs)
        return readyFuture(R::success(*cached.page));
    auto promise = startedPromise<R>();
    auto self = shared_from_this();
    whenFinished(fetchPage(), m_http.get(), [self, promise](const R &r) {
        // Only a successful, non-empty page is stored; failures and empty pages are fetched again
        // on the next call.
        if (r.ok() && !r.value.isEmpty())
            caches().start = PageCache{r.value, self->m_clock->monotonicMs()};
        fulfil(promise, r);
    });
    return promise->future();
}

template <typename T, typename F>
QFuture<ProviderResult<T>> ArdLibrarySource::fromPage(F &&pick)
{
    // Every list reader shares the cached start page and applies pick to it.
    return pickFromResult<T>(page(), m_http.get(), shared_from_this(), std::forward<F>(pick));
}

QFuture<ProviderResult<QList<Category>>> ArdLibrarySource::categories(const QString &section)
{
    // Live categories need no page, so they are answered without a request.
    if (section == QLatin1String("live"))
        return readyFuture(ProviderResult<QList<Category>>::success(ardCategories(QJsonObject(), section)));
    return fromPage<QList<Category>>([section](const QJsonObject &p) { return ardCategories(p, section); });
}

QFuture<ProviderResult<QList<Channel>>> ArdLibrarySource::allChannels()
{
    return fromPage<QList<Channel>>([](const QJsonObject &p) { return ardLiveChannels(p); });
}

QFuture<ProviderResult<QList<Movie>>> ArdLibrarySource::allMovies()
{
    return fromPage<QList<Movie>>([](const QJsonObject &p) { return ardMovies(p); });
}

QFuture<ProviderResult<QList<Series>>> ArdLibrarySource::allSeries()
{
    return fromPage<QList<Series>>([](const QJsonObject &p) {
        QHash<int, QString> links;
        const QList<Series> list = ardSeries(p, &links);
        // Show links found on this read are added to the shared table. Earlier entries stay, so a
        // show that has left the page keeps its link.
        for (auto it = links.cbegin(); it != links.cend(); ++it)
            caches().showLinks.insert(it.key(), it.value());
        return list;
    });
}

QFuture<ProviderResult<QList<Episode>>> ArdLibrarySource::episodes(int seriesId)
{
    using R = ProviderResult<QList<Episode>>;
    const QString key = QString::number(seriesId);
    // Episode lists are cached by the series id in decimal, with no age limit, until clearCaches.
    if (caches().episodes.contains(key))
        return readyFuture(R::success(caches().episodes.value(key)));
    auto promise = startedPromise<R>();
    auto self = shared_from_this();
    auto fetchShow = [self, promise, key](const QString &link) {
        whenFinished(self->fetchPage(link), self->m_http.get(), [promise, key](const ProviderResult<QJsonObject> &r) {
            if (!r.ok()) {
                fulfil(promise, R::failure(r.error));
                return;
            }
            const QList<Episode> list = ardEpisodes(r.value);
            // Only a successful show page is cached; a failure is passed on and retried next time.
            caches().episodes.insert(key, list);
            fulfil(promise, R::success(list));
        });
    };
    // A known link skips the start page entirely.
    if (caches().showLinks.contains(seriesId)) {
        fetchShow(caches().showLinks.value(seriesId));
        return promise->future();
    }
    // An unknown id loads the series first, which fills showLinks as a side effect.
    whenFinished(allSeries(), m_http.get(), [self, promise, seriesId, fetchShow](const ProviderResult<QList<Series>> &r) {
        if (!r.ok()) {
            fulfil(promise, R::failure(r.error));
            return;
        }
        // An id still unknown after that is answered with an empty list, not a failure.
        if (!caches().showLinks.contains(seriesId)) {
            fulfil(promise, R::success({}));
            return;
        }
        fetchShow(caches().showLinks.value(seriesId));
    });
    return promise->future();
}

QFuture<QString> ArdLibrarySource::resolveStream(const QString &address)
{
    if (!isArdUrl(address))
        return readyFuture(address);
    const auto link = decodePlayAddress(QStringLiteral("ard://"), address);
    if (!link)
        return readyFuture(address);
    // The item page query is joined with "&" when the link already has a query, and with "?"
    // otherwise.
    const QString pageAddress = *link + (link->contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
        + QLatin1String(kItemPageQuery);
    auto promise = startedPromise<QString>();
    auto self = shared_from_this();
    whenFinished(fetchPage(pageAddress), m_http.get(), [self, promise, address](const ProviderResult<QJsonObject> &r) {
        const auto stream = r.ok() ? ardStreamOfItemPage(r.value) : std::nullopt;
        // Without a stream, including after a failed request, the original address goes back.
        if (!stream) {
            fulfil(promise, address);
            return;
        }
        // A stream that is not a web address is logged as refused, and the original address is
        // returned instead.
        if (!isNetworkPlayAddress(*stream, PlayAddressSchemes::Web)) {
            logRefusedPlayAddress(QStringLiteral("ARD"), *stream);
            fulfil(promise, address);
            return;
        }
        fulfil(promise, *stream);
    });
    return promise->future();
}
