/*
 * Talks to a set-top-box style portal through its portal.php endpoint and turns the JSON replies
 * into categories, channels, movies, series and episodes. Each request carries the box's MAC
 * cookie, any session cookies the portal set, and a bearer token from a handshake followed by
 * get_profile. Requests are chained through callbacks, and the public calls wrap those chains in
 * futures. Results are kept in one process-wide cache, keyed by portal base and MAC, until
 * clearCaches. Series loading always loads the video section too, and resolveStream turns a stored
 * stalker address into a playable link with create_link.
 */
#include "sources/providers/stalkerclient.h"

#include "core/futures.h"
#include "core/httpclient.h"
#include "core/log.h"
#include "core/release.h"
#include "sources/providers/itemids.h"
#include "sources/providers/othersources.h"
#include "sources/providers/playaddress.h"
#include "sources/providers/xtreamdecoders.h"

#include <QDateTime>
#include <QHash>
#include <QNetworkCookie>
#include <QPromise>
#include <QUrl>

namespace {

// What the video section holds: movies, and the series that list their episodes there.
struct VodList
{
    // Items of the video section without a non-empty series list; built by stalkerMovie.
    QList<Movie> movies;
    // Items of the video section that carry a non-empty series list; their episodes go into the
    // hash below, keyed by the series id.
    QList<Series> series;
    QHash<int, QList<Episode>> episodes;
};

// Everything learnt from portals, keyed by tokenKey() (categories by tokenKey plus "|" plus
// section), so two boxes on one portal never share tokens, cookies or lists.
struct Caches
{
    // Token per tokenKey: set after a handshake, removed on a 401 or 403 so that the next request
    // shakes hands again.
    LineMap tokens = emptyLineMap();
    QHash<QString, QList<QPair<QByteArray, QByteArray>>> sessionCookies; // token key → name, value
    // Cached even when empty, so a portal without categories is asked only once.
    QHash<QString, QList<Category>> categories;
    QHash<QString, QList<Channel>> channels;
    QHash<QString, VodList> vod;
    QHash<QString, QList<Series>> series;
    QHash<QString, QHash<int, QList<Episode>>> episodes;
};

// resolveStream checks for this prefix to pick the vod type, and it never splits a movie command
// at "|".
constexpr const char *kMovieMark = "vod/"; // "stalker://vod/<Base64url of the command>"

// A function-local static, so every PortalSource shares this one cache.
Caches &caches()
{
    static Caches c;
    return c;
}

using Id = JsonTree::Id;

// A field as text; empty when it is missing or null.
QString textOf(const JsonTree &t, Id v)
{
    return t.isAbsent(v) ? QString() : jsonValueText(t, v);
}

// The "data" list of an object value, else the value itself.
Id dataOr(const JsonTree &t, Id v)
{
    return t.isObject(v) ? t.member(v, "data") : v;
}

// Only text that parses completely as an int counts; "12a" and "" both give nullopt.
std::optional<int> intOfText(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Any JsHttpRequest in the given list is dropped and exactly one "1-xml" is put last, with every
// key and value percent-encoded. For example, type=stb, action=handshake and an empty token give
// "type=stb&action=handshake&token=&JsHttpRequest=1-xml".
QByteArray encodeQuery(const PortalSource::Params &given)
{
    PortalSource::Params params;
    for (const auto &p : given)
        if (p.first != QLatin1String("JsHttpRequest"))
            params.append(p);
    params.append({QStringLiteral("JsHttpRequest"), QStringLiteral("1-xml")});
    QByteArray q;
    for (const auto &p : params) {
        if (!q.isEmpty())
            q += '&';
        q += QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second);
    }
    return q;
}

// A description made only of white space counts as none; any other description is kept untrimmed.
std::optional<QString> describedPlot(const JsonTree &t, Id o)
{
    const QString d = textOf(t, t.member(o, "description"));
    return d.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(d);
}

// Falls back to "pic" only when the object has no screenshot_uri member at all; a present
// screenshot_uri is used even when its text is empty.
std::optional<QString> pictureOf(const QString &base, const JsonTree &t, Id o)
{
    const Id shot = t.member(o, "screenshot_uri");
    return stalkerLogoUrl(base, textOf(t, shot == JsonTree::kNone ? t.member(o, "pic") : shot));
}

// The portal's numeric id when it has one; otherwise a stable id from the fallback text (the
// command for channels and movies, the name for series), so reloading gives the same id.
int idOr(const JsonTree &t, Id o, const QString &fallbackText)
{
    if (const auto id = intOfText(textOf(t, t.member(o, "id"))))
        return *id;
    return stableItemId(fallbackText);
}

} // namespace

// The tree sits behind a shared pointer because pages and item readers keep Ids into it after this
// call returns. An empty body is read as "{}", which gives a result whose js member is absent.
std::optional<PortalJs> stalkerJs(const QByteArray &body)
{
    auto tree = std::make_shared<JsonTree>();
    ProviderJson reader(body.isEmpty() ? QByteArray("{}") : body);
    if (reader.read(*tree) != ProviderJson::Top::Object)
        return std::nullopt;
    PortalJs js;
    js.id = tree->member(tree->root(), "js");
    js.tree = std::move(tree);
    return js;
}

// A token counts only when js is an object whose "token" is a non-empty string.
std::optional<QString> stalkerToken(const std::optional<PortalJs> &js)
{
    if (!js)
        return std::nullopt;
    const JsonTree &t = *js->tree;
    const auto token = t.isObject(js->id) ? t.string(t.member(js->id, "token")) : std::nullopt;
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

// Accepts js being the list itself or an object with a "data" list, and uses "title" before
// "name".
QList<Category> stalkerCategories(const std::optional<PortalJs> &js)
{
    QList<Category> out;
    if (!js)
        return out;
    const JsonTree &t = *js->tree;
    const Id list = dataOr(t, js->id);
    if (!t.isArray(list))
        return out;
    for (Id v = t.firstChild(list); v != JsonTree::kNone; v = t.nextSibling(v)) {
        if (!t.isObject(v))
            continue;
        const QString id = textOf(t, t.member(v, "id"));
        const Id title = t.member(v, "title");
        const QString name = textOf(t, t.isAbsent(title) ? t.member(v, "name") : title).trimmed();
        // "*" is the all-categories id (pageThen asks for category "*"), so it is never listed as
        // a category of its own.
        if (id.isEmpty() || name.isEmpty() || id == QLatin1String("*"))
            continue;
        out.append(Category{id, name, std::nullopt, false});
    }
    return out;
}

// Needs js to be an object with a "data" list; anything else gives an empty list.
QList<Channel> stalkerChannels(const QString &base, const std::optional<PortalJs> &js)
{
    if (!js)
        return {};
    const JsonTree &t = *js->tree;
    const Id data = t.isObject(js->id) ? t.member(js->id, "data") : JsonTree::kNone;
    if (!t.isArray(data))
        return {};
    QList<Channel> channels;
    QList<std::optional<int>> numbers;
    // f[0] to f[4] below follow this order.
    static constexpr std::string_view keys[] = {"name", "cmd", "logo", "tv_genre_id", "number"};
    for (Id v = t.firstChild(data); v != JsonTree::kNone; v = t.nextSibling(v)) {
        if (!t.isObject(v))
            continue;
        Id f[std::size(keys)];
        // Fetches all five members of v in one call, each into the slot of its key.
        t.members(v, keys, f);
        Channel c;
        c.name = textOf(t, f[0]).trimmed();
        const QString cmd = textOf(t, f[1]).trimmed();
        // An entry without a name or a command is skipped before anything is appended, so channels
        // and numbers stay aligned index by index.
        if (c.name.isEmpty() || cmd.isEmpty())
            continue;
        c.id = idOr(t, v, cmd);
        c.url = stalkerPlayUrl(cmd);
        c.logo = stalkerLogoUrl(base, textOf(t, f[2]));
        c.categoryId = textOf(t, f[3]);
        channels.append(c);
        // Parallel to channels; orderChannelsByNumber pairs them by index.
        numbers.append(intOfText(textOf(t, f[4])));
    }
    return orderChannelsByNumber(channels, numbers);
}

// Marks the reply malformed when there is no js, or when js is neither a list nor an object with a
// "data" list; pageThen then fails with that page number.
StalkerPage stalkerPage(const std::optional<PortalJs> &js, int page)
{
    StalkerPage out;
    if (!js) {
        out.malformed = true;
        return out;
    }
    out.tree = js->tree;
    const JsonTree &t = *js->tree;
    if (t.isArray(js->id)) { // a portal without the section answers with a bare list
        for (Id v = t.firstChild(js->id); v != JsonTree::kNone; v = t.nextSibling(v))
            if (t.isObject(v))
                out.items.append(v);
        return out;
    }
    if (!t.isObject(js->id)) {
        out.malformed = true;
        return out;
    }
    const Id data = t.member(js->id, "data");
    if (!t.isArray(data)) {
        out.malformed = true;
        return out;
    }
    // An empty data list ends here, leaving last as StalkerPage sets it by default.
    if (t.firstChild(data) == JsonTree::kNone)
        return out;
    for (Id v = t.firstChild(data); v != JsonTree::kNone; v = t.nextSibling(v))
        if (t.isObject(v))
            out.items.append(v);
    // total_items is treated as unknown (0) when it is missing or not a number, and 0 makes this
    // page the last.
    const int total = intOfText(textOf(t, t.member(js->id, "total_items"))).value_or(0);
    const int perPage = intOfText(textOf(t, t.member(js->id, "max_page_items"))).value_or(PortalSource::kDefaultPageItems);
    // More pages follow only while page × perPage is below the total and the page cap is not yet
    // reached. Example: total 45 and perPage 14 give 42 < 45 at page 3, so more follow, and 56 at
    // page 4, which makes it the last. The qint64 keeps the product from overflowing, and a
    // perPage of 0 leaves only kMaxPages to end the paging.
    out.last = !(total > 0 && qint64(page) * perPage < total && page < PortalSource::kMaxPages);
    return out;
}

// A non-empty "series" list is what separates a series from a movie in the video section.
bool stalkerItemHasEpisodes(const JsonTree &t, JsonTree::Id o)
{
    const Id parts = t.member(o, "series");
    return t.isArray(parts) && t.firstChild(parts) != JsonTree::kNone;
}

std::optional<Movie> stalkerMovie(const QString &base, const JsonTree &t, JsonTree::Id o)
{
    if (stalkerItemHasEpisodes(t, o))
        return std::nullopt;
    Movie m;
    m.name = textOf(t, t.member(o, "name")).trimmed();
    const QString cmd = textOf(t, t.member(o, "cmd")).trimmed();
    if (m.name.isEmpty() || cmd.isEmpty())
        return std::nullopt;
    m.id = idOr(t, o, cmd);
    m.url = stalkerMoviePlayUrl(cmd);
    m.year = intOfText(textOf(t, t.member(o, "year")));
    m.plot = describedPlot(t, o);
    m.poster = pictureOf(base, t, o);
    m.categoryId = textOf(t, t.member(o, "category_id"));
    return m;
}

// Clears the caller's episodes first, so one reused optional never carries over the list of an
// earlier item.
std::optional<Series> stalkerSeries(const QString &base, const JsonTree &t, JsonTree::Id o,
                                    std::optional<QList<Episode>> *episodes)
{
    episodes->reset();
    Series s;
    s.name = textOf(t, t.member(o, "name")).trimmed();
    if (s.name.isEmpty())
        return std::nullopt;
    s.id = idOr(t, o, s.name);
    s.year = intOfText(textOf(t, t.member(o, "year")));
    s.cover = pictureOf(base, t, o);
    s.plot = describedPlot(t, o);
    s.categoryId = textOf(t, t.member(o, "category_id"));
    const Id parts = t.member(o, "series");
    // Each element of "series" is one part of the show. Its text gives the episode id (series id,
    // "-", part), the title, the number and the play address, which carries the shared command
    // plus "|" plus the part.
    if (t.isArray(parts) && t.firstChild(parts) != JsonTree::kNone) {
        const QString cmd = textOf(t, t.member(o, "cmd")).trimmed();
        QList<Episode> eps = newEpisodeList();
        qsizetype j = 0;
        for (Id p = t.firstChild(parts); p != JsonTree::kNone; p = t.nextSibling(p), ++j) {
            const QString v = textOf(t, p);
            Episode e;
            e.id = stableItemId(QString::number(s.id) + QLatin1Char('-') + v);
            e.title = QStringLiteral("Folge ") + v;
            // A part that is not a number is numbered by its 1-based position; for example, parts
            // "1", "2", "x" give 1, 2, 3.
            e.number = intOfText(v).value_or(int(j) + 1);
            e.season = 1;
            e.url = stalkerPlayUrl(cmd, v);
            eps.append(e);
        }
        *episodes = eps;
    }
    return s;
}

// create_link replies with a cmd such as a player word, a blank and then the address. The last
// blank-separated word is taken, and a cmd without a blank is taken whole.
QString stalkerLink(const std::optional<PortalJs> &js)
{
    const QString link = js && js->tree->isObject(js->id) ? textOf(*js->tree, js->tree->member(js->id, "cmd")).trimmed() : QString();
    if (link.isEmpty())
        return link;
    const QStringList parts = link.split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts.last() : link;
}

std::optional<QString> stalkerLogoUrl(const QString &portalBase, const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return std::nullopt;
    // Absolute http and https addresses are used as they are.
    if (v.startsWith(QLatin1String("http")))
        return v;
    // Resolving against the base with a trailing "/" puts the root path on the portal's host. If
    // the result has no host, the value goes under the logo folder like a bare name.
    if (v.startsWith(QLatin1Char('/'))) {
        // A path from the portal's root (portals send "/stalker_portal/screenshots/…"):
        // on the portal's host, not under the logo folder.
        const QUrl resolved = QUrl(portalBase + QLatin1Char('/')).resolved(QUrl(v));
        if (resolved.isValid() && !resolved.host().isEmpty())
            return resolved.toString();
    }
    return portalBase + QStringLiteral("/misc/logos/320/") + v;
}

QString stalkerPlayUrl(const QString &command, const std::optional<QString> &episode)
{
    // resolveStream splits the episode part off again at the first "|".
    return encodePlayAddress(QStringLiteral("stalker://"), episode ? command + QLatin1Char('|') + *episode : command);
}

QString stalkerMoviePlayUrl(const QString &command)
{
    return encodePlayAddress(QStringLiteral("stalker://") + QLatin1String(kMovieMark), command);
}

// The callbacks keep the source alive through shared_from_this, which needs it to be owned by a
// shared_ptr from the start.
std::shared_ptr<PortalSource> PortalSource::create(const SourceConnection &connection)
{
    return std::shared_ptr<PortalSource>(new PortalSource(connection));
}

PortalSource::PortalSource(const SourceConnection &connection) : m_connection(connection)
{
    registerOtherSourceCaches();
}

PortalSource::~PortalSource() = default;

// Swaps an empty Caches in and hands the old contents to releaseInBackground. This clears the
// lists of every portal, not just this one.
void PortalSource::clearCaches() { releaseInBackground(std::exchange(caches(), Caches())); }

// Trailing slashes and a final "/c" are removed, so "…/stalker_portal/c/" becomes
// "…/stalker_portal". The Referer below adds "/c/" back, and portal.php is appended to this base.
QString PortalSource::portalBase() const
{
    QString s = m_connection.server.trimmed();
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    if (s.endsWith(QLatin1String("/c")))
        s.chop(2);
    return s;
}

QString PortalSource::mac() const { return m_connection.user.trimmed().toUpper(); }

QString PortalSource::cookie() const
{
    return QStringLiteral("mac=") + mac() + QStringLiteral("; stb_lang=de; timezone=Europe/Berlin");
}

// Portal base plus MAC: the key of every cache entry for this box.
QString PortalSource::tokenKey() const { return portalBase() + QLatin1Char('|') + mac(); }

// The fixed box cookies come first, then the session cookies that keepSessionCookies kept for this
// token key.
QString PortalSource::cookieHeader() const
{
    QString header = cookie();
    for (const auto &[name, value] : caches().sessionCookies.value(tokenKey()))
        header += QStringLiteral("; ") + QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(value);
    return header;
}

// Created on first use and then reused for every request of this source.
HttpClient *PortalSource::httpClient()
{
    if (!m_http) {
        HttpClientOptions o;
        o.connectTimeoutMs = kConnectTimeoutMs;
        o.receiveTimeoutMs = kReceiveTimeoutMs;
        o.defaultHeaders = {{"User-Agent", kUserAgent},
                            {"Referer", (portalBase() + QStringLiteral("/c/")).toUtf8()},
                            {"X-User-Agent", kXUserAgent}};
        // Qt's jar would replace the MAC cookie by the portal's session cookie on every later
        // request; the client sends both itself.
        o.cookieJar = false;
        m_http = makeSourceHttpClient(o);
    }
    return m_http.get();
}

// Runs on every reply, failed ones too. A cookie with a name that is already kept replaces the old
// entry, and an expired one only removes it.
void PortalSource::keepSessionCookies(const HttpResponse &reply)
{
    const QList<QByteArray> own{"mac", "stb_lang", "timezone"};
    auto &kept = caches().sessionCookies[tokenKey()];
    for (const auto &header : reply.headers) {
        if (header.first.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QNetworkCookie &c : QNetworkCookie::parseCookies(header.second)) {
            // The portal's own cookies name this box; they are never taken from a reply.
            if (c.name().isEmpty() || own.contains(c.name().toLower()))
                continue;
            for (qsizetype i = kept.size() - 1; i >= 0; --i)
                if (kept[i].first == c.name())
                    kept.removeAt(i);
            const bool expired = c.expirationDate().isValid() && c.expirationDate() <= QDateTime::currentDateTimeUtc();
            // A value with separators would break the header it goes back in.
            if (!expired && !c.value().contains(';') && !c.value().contains('\n') && !c.value().contains('\r'))
                kept.append({c.name(), c.value()});
        }
    }
    // operator[] above inserted an entry, so an empty list is taken out again rather than kept as
    // an empty entry.
    if (kept.isEmpty())
        caches().sessionCookies.remove(tokenKey());
}

void PortalSource::send(const Params &params, const std::optional<QString> &token,
                         std::function<void(const HttpResponse &)> done)
{
    HttpRequest r;
    QUrl url(portalBase() + QStringLiteral("/portal.php"));
    // StrictMode because encodeQuery has already percent-encoded every part.
    url.setQuery(QString::fromLatin1(encodeQuery(params)), QUrl::StrictMode);
    r.url = url;
    r.headers.append({"Cookie", cookieHeader().toUtf8()});
    if (token)
        r.headers.append({"Authorization", ("Bearer " + *token).toUtf8()});
    auto self = shared_from_this();
    HttpClient *http = httpClient();
    // The cookies are stored before done runs, so a request sent from inside done already carries
    // them.
    whenFinished(http->send(r), http, [self, done](const HttpResponse &reply) {
        self->keepSessionCookies(reply);
        done(reply);
    });
}

// Shakes hands with an empty token, then confirms the new token with get_profile. The token is
// cached before get_profile is sent, so it stays cached even when get_profile fails.
void PortalSource::handshakeThen(std::function<void(ProviderResult<QString>)> done)
{
    using R = ProviderResult<QString>;
    auto self = shared_from_this();
    const Params params{{QStringLiteral("type"), QStringLiteral("stb")},
                        {QStringLiteral("action"), QStringLiteral("handshake")},
                        {QStringLiteral("token"), QString()}};
    send(params, std::nullopt, [self, done](const HttpResponse &reply) {
        if (!reply.ok()) {
            done(R::failure(ProviderError::fromResponse(reply)));
            return;
        }
        const auto token = stalkerToken(stalkerJs(reply.body));
        if (!token) {
            done(R::failure(ProviderError::badReply(QStringLiteral("Portal: kein Token"))));
            return;
        }
        const QString t = *token;
        caches().tokens.set(self->tokenKey(), t);
        const Params profile{{QStringLiteral("type"), QStringLiteral("stb")},
                             {QStringLiteral("action"), QStringLiteral("get_profile")}};
        self->send(profile, t, [done, t](const HttpResponse &reply) {
            done(reply.ok() ? R::success(t) : R::failure(ProviderError::fromResponse(reply)));
        });
    });
}

QFuture<ProviderResult<QString>> PortalSource::handshake()
{
    auto promise = startedPromise<ProviderResult<QString>>();
    handshakeThen([promise](ProviderResult<QString> t) { fulfil(promise, std::move(t)); });
    return promise->future();
}

// Uses the cached token, or shakes hands first. A 401 or 403 with retry set drops the token and
// tries once more with retry cleared, so that second try shakes hands anew and never loops. Any
// other failure, and a body that is not a JSON object, ends with a failure.
void PortalSource::requestThen(const Params &params, bool retry, JsDone done)
{
    using R = ProviderResult<PortalJs>;
    auto self = shared_from_this();
    auto ask = [self, params, retry, done](const QString &token) {
        self->send(params, token, [self, params, retry, done](const HttpResponse &reply) {
            if (reply.ok()) {
                const auto js = stalkerJs(reply.body);
                done(js ? R::success(*js) : R::failure(ProviderError::badReply(QStringLiteral("Portal: keine JSON-Antwort"))));
                return;
            }
            if (reply.error == HttpError::Status && (reply.status == 401 || reply.status == 403) && retry) {
                caches().tokens.remove(self->tokenKey());
                self->requestThen(params, false, done);
                return;
            }
            done(R::failure(ProviderError::fromResponse(reply)));
        });
    };
    if (caches().tokens.contains(tokenKey())) {
        ask(caches().tokens.value(tokenKey()));
        return;
    }
    handshakeThen([ask, done](ProviderResult<QString> token) {
        if (!token.ok())
            done(R::failure(token.error));
        else
            ask(token.value);
    });
}

QFuture<ProviderResult<PortalJs>> PortalSource::request(const Params &params, bool retry)
{
    auto promise = startedPromise<ProviderResult<PortalJs>>();
    requestThen(params, retry, [promise](ProviderResult<PortalJs> js) { fulfil(promise, std::move(js)); });
    return promise->future();
}

// Live categories are genres of the itv type; any other section is used as the type and asked for
// its categories.
QFuture<ProviderResult<QList<Category>>> PortalSource::categories(const QString &section)
{
    using R = ProviderResult<QList<Category>>;
    const QString key = tokenKey() + QLatin1Char('|') + section;
    if (caches().categories.contains(key))
        return readyFuture(R::success(caches().categories.value(key)));
    const bool live = section == QLatin1String("live");
    auto promise = startedPromise<R>();
    requestThen({{QStringLiteral("type"), live ? QStringLiteral("itv") : section},
                 {QStringLiteral("action"), live ? QStringLiteral("get_genres") : QStringLiteral("get_categories")}},
                true, [promise, key](ProviderResult<PortalJs> js) {
        if (!js.ok()) {
            fulfil(promise, R::failure(js.error));
            return;
        }
        // A reply without a category list fails and is not cached, so a later call asks the portal
        // again.
        if (!js.value.tree->isArray(dataOr(*js.value.tree, js.value.id))) {
            fulfil(promise, R::failure(ProviderError::badReply(QStringLiteral("Portal: keine Kategorienliste"))));
            return;
        }
        const QList<Category> out = stalkerCategories(std::optional<PortalJs>(js.value));
        caches().categories.insert(key, out);
        fulfil(promise, R::success(out));
    });
    return promise->future();
}

QFuture<ProviderResult<QList<Channel>>> PortalSource::allChannels()
{
    using R = ProviderResult<QList<Channel>>;
    const QString key = tokenKey();
    if (caches().channels.contains(key))
        return readyFuture(R::success(caches().channels.value(key)));
    auto promise = startedPromise<R>();
    // The base is taken now and captured, because stalkerChannels needs it to resolve logos.
    const QString base = portalBase();
    requestThen({{QStringLiteral("type"), QStringLiteral("itv")}, {QStringLiteral("action"), QStringLiteral("get_all_channels")}},
                true, [promise, key, base](ProviderResult<PortalJs> js) {
        if (!js.ok()) {
            fulfil(promise, R::failure(js.error));
            return;
        }
        const JsonTree &t = *js.value.tree;
        if (!t.isArray(t.isObject(js.value.id) ? t.member(js.value.id, "data") : JsonTree::kNone)) {
            fulfil(promise, R::failure(ProviderError::badReply(QStringLiteral("Portal: keine Senderliste"))));
            return;
        }
        const QList<Channel> channels = stalkerChannels(base, std::optional<PortalJs>(js.value));
        caches().channels.insert(key, channels);
        fulfil(promise, R::success(channels));
    });
    return promise->future();
}

// Pages are fetched one after another from the given page on. Each item is handed to onItem
// together with its page's tree, and items of earlier pages have already been delivered when a
// later page fails.
void PortalSource::pageThen(const QString &type, int page, std::shared_ptr<ItemReader> onItem,
                             std::function<void(ProviderError)> done)
{
    auto self = shared_from_this();
    requestThen({{QStringLiteral("type"), type},
                 {QStringLiteral("action"), QStringLiteral("get_ordered_list")},
                 {QStringLiteral("category"), QStringLiteral("*")},
                 {QStringLiteral("sortby"), QStringLiteral("added")},
                 {QStringLiteral("p"), QString::number(page)}},
                true, [self, type, page, onItem, done](ProviderResult<PortalJs> js) {
        if (!js.ok()) {
            done(js.error);
            return;
        }
        const StalkerPage reply = stalkerPage(std::optional<PortalJs>(js.value), page);
        if (reply.malformed) {
            done(ProviderError::badReply(QStringLiteral("Portal: Seite %1 ohne Liste").arg(page)));
            return;
        }
        for (const JsonTree::Id item : reply.items)
            (*onItem)(*reply.tree, item);
        if (!reply.last)
            self->pageThen(type, page + 1, onItem, done);
        else
            done(ProviderError::none());
    });
}

QFuture<ProviderError> PortalSource::pagedList(const QString &type, ItemReader onItem)
{
    auto promise = startedPromise<ProviderError>();
    // The reader goes behind a shared pointer so that each page's callback shares one reader, with
    // its captured state, across the recursion.
    pageThen(type, 1, std::make_shared<ItemReader>(std::move(onItem)),
             [promise](ProviderError e) { fulfil(promise, std::move(e)); });
    return promise->future();
}

// On a cache hit, done runs at once, before this call returns. Otherwise the whole "vod" section
// is paged, and each item is sorted into a series or a movie.
void PortalSource::loadVodThen(std::function<void(ProviderError)> done)
{
    const QString key = tokenKey();
    if (caches().vod.contains(key)) {
        done(ProviderError::none());
        return;
    }
    auto list = std::make_shared<VodList>();
    const QString base = portalBase();
    pageThen(QStringLiteral("vod"), 1, std::make_shared<ItemReader>([list, base](const JsonTree &t, JsonTree::Id o) {
        if (stalkerItemHasEpisodes(t, o)) {
            std::optional<QList<Episode>> eps;
            if (const auto s = stalkerSeries(base, t, o, &eps)) {
                list->series.append(*s);
                if (eps)
                    list->episodes.insert(s->id, *eps);
            }
        } else if (auto m = stalkerMovie(base, t, o)) {
            list->movies.append(*m);
        }
    }), [list, key, done](ProviderError e) {
        if (e.ok()) // a list that failed part-way is never kept
            caches().vod.insert(key, std::move(*list));
        done(e);
    });
}

QFuture<ProviderResult<QList<Movie>>> PortalSource::allMovies()
{
    using R = ProviderResult<QList<Movie>>;
    auto promise = startedPromise<R>();
    const QString key = tokenKey();
    loadVodThen([promise, key](ProviderError e) {
        // Reads the cached list only after loadVodThen succeeded, so the key is present then.
        fulfil(promise, e.ok() ? R::success(caches().vod.value(key).movies) : R::failure(e));
    });
    return promise->future();
}

// Pages the "series" section, then loads the video section and merges its series in. The merged
// result is cached only when both succeed, and the first failure goes to done.
void PortalSource::loadSeriesThen(std::function<void(ProviderError)> done)
{
    const QString key = tokenKey();
    if (caches().series.contains(key)) {
        done(ProviderError::none());
        return;
    }
    auto list = std::make_shared<QList<Series>>();
    auto episodes = std::make_shared<QHash<int, QList<Episode>>>();
    const QString base = portalBase();
    auto self = shared_from_this();
    pageThen(QStringLiteral("series"), 1,
             std::make_shared<ItemReader>([list, episodes, base](const JsonTree &t, JsonTree::Id o) {
        std::optional<QList<Episode>> eps;
        const auto s = stalkerSeries(base, t, o, &eps);
        if (!s)
            return;
        if (eps)
            episodes->insert(s->id, *eps);
        list->append(*s);
    }), [self, list, episodes, key, done](ProviderError e) {
        if (!e.ok()) {
            done(e);
            return;
        }
        // The series that the video section lists with their episodes belong here too.
        self->loadVodThen([list, episodes, key, done](ProviderError vodError) {
            if (!vodError.ok()) {
                done(vodError);
                return;
            }
            const VodList vod = caches().vod.value(key);
            // A video-section series is skipped only when its id already has an episode list from
            // the series section.
            for (const Series &s : vod.series) {
                if (episodes->contains(s.id))
                    continue;
                list->append(s);
                episodes->insert(s.id, vod.episodes.value(s.id));
            }
            caches().series.insert(key, *list);
            caches().episodes.insert(key, *episodes);
            done(ProviderError::none());
        });
    });
}

QFuture<ProviderResult<QList<Series>>> PortalSource::allSeries()
{
    using R = ProviderResult<QList<Series>>;
    auto promise = startedPromise<R>();
    const QString key = tokenKey();
    loadSeriesThen([promise, key](ProviderError e) {
        fulfil(promise, e.ok() ? R::success(caches().series.value(key)) : R::failure(e));
    });
    return promise->future();
}

QFuture<ProviderResult<QList<Episode>>> PortalSource::episodes(int seriesId)
{
    using R = ProviderResult<QList<Episode>>;
    // The episode lists come with the series list.
    auto promise = startedPromise<R>();
    const QString key = tokenKey();
    loadSeriesThen([promise, key, seriesId](ProviderError e) {
        // An id without a list gives an empty list.
        fulfil(promise, e.ok() ? R::success(caches().episodes.value(key).value(seriesId)) : R::failure(e));
    });
    return promise->future();
}

QFuture<QString> PortalSource::resolveStream(const QString &address)
{
    // Addresses that are not stalker addresses, and stalker addresses that do not decode, come
    // back unchanged.
    if (!isStalkerUrl(address))
        return readyFuture(address);
    const QString movieScheme = QStringLiteral("stalker://") + QLatin1String(kMovieMark);
    const bool movie = address.startsWith(movieScheme);
    const auto text = decodePlayAddress(movie ? movieScheme : QStringLiteral("stalker://"), address);
    if (!text)
        return readyFuture(address);
    const qsizetype bar = movie ? -1 : text->indexOf(QLatin1Char('|'));
    const QString cmd = bar < 0 ? *text : text->left(bar);
    // Movies and episodes are links of the video section; a channel address of an older
    // store names neither, and its command tells.
    const bool vod = movie || bar >= 0 || cmd.contains(QLatin1String("/media/"));
    Params params{{QStringLiteral("type"), vod ? QStringLiteral("vod") : QStringLiteral("itv")},
                  {QStringLiteral("action"), QStringLiteral("create_link")},
                  {QStringLiteral("cmd"), cmd}};
    // For an episode, the part number up to any further "|" goes into the series parameter.
    if (bar >= 0)
        params.append({QStringLiteral("series"), text->mid(bar + 1).section(QLatin1Char('|'), 0, 0)});
    params.append({QStringLiteral("forced_storage"), QStringLiteral("undefined")});
    params.append({QStringLiteral("disable_ad"), QStringLiteral("0")});
    // Every failure below resolves to the stored address rather than to an error, so the player
    // can still try that address.
    auto promise = startedPromise<QString>();
    requestThen(params, true, [promise, address](ProviderResult<PortalJs> js) {
        if (!js.ok()) {
            appendLog(QStringLiteral("PORTAL create_link fehlgeschlagen: %1").arg(js.error.text));
            fulfil(promise, address);
            return;
        }
        const QString result = stalkerLink(std::optional<PortalJs>(js.value));
        if (result.isEmpty()) {
            fulfil(promise, address);
            return;
        }
        // Only a network streaming address is accepted from the portal; any other result is logged
        // as refused.
        if (!isNetworkPlayAddress(result, PlayAddressSchemes::Streaming)) {
            logRefusedPlayAddress(QStringLiteral("Portal"), result);
            fulfil(promise, address);
            return;
        }
        fulfil(promise, result);
    });
    return promise->future();
}
