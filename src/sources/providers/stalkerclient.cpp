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
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QPromise>
#include <QUrl>

namespace {

// What the video section holds: movies, and the series that list their episodes there.
struct VodList
{
    QList<Movie> movies;
    QList<Series> series;
    QHash<int, QList<Episode>> episodes;
};

struct Caches
{
    LineMap tokens = emptyLineMap();
    QHash<QString, QList<QPair<QByteArray, QByteArray>>> sessionCookies; // token key → name, value
    QHash<QString, QList<Category>> categories;
    QHash<QString, QList<Channel>> channels;
    QHash<QString, VodList> vod;
    QHash<QString, QList<Series>> series;
    QHash<QString, QHash<int, QList<Episode>>> episodes;
};

constexpr const char *kMovieMark = "vod/"; // "stalker://vod/<Base64url of the command>"

Caches &caches()
{
    static Caches c;
    return c;
}

// A field as text; empty when it is missing or null.
QString textOf(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull() ? QString() : jsonValueText(v);
}

std::optional<int> intOfText(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QByteArray encodeQuery(const StalkerClient::Params &given)
{
    StalkerClient::Params params;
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

std::optional<QString> describedPlot(const QJsonObject &o)
{
    const QString d = textOf(o.value(QLatin1String("description")));
    return d.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(d);
}

std::optional<QString> pictureOf(const QString &base, const QJsonObject &o)
{
    const QJsonValue shot = o.value(QLatin1String("screenshot_uri"));
    return stalkerLogoUrl(base, shot.isUndefined() ? o.value(QLatin1String("pic")) : shot);
}

int idOr(const QJsonObject &o, const QString &fallbackText)
{
    if (const auto id = intOfText(textOf(o.value(QLatin1String("id")))))
        return *id;
    return stableItemId(fallbackText);
}

} // namespace

std::optional<QJsonValue> stalkerJs(const QByteArray &body)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("{}") : body, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object().value(QLatin1String("js"));
}

std::optional<QString> stalkerToken(const std::optional<QJsonValue> &js)
{
    const QJsonValue token = js && js->isObject() ? js->toObject().value(QLatin1String("token")) : QJsonValue();
    if (!token.isString() || token.toString().isEmpty())
        return std::nullopt;
    return token.toString();
}

QList<Category> stalkerCategories(const std::optional<QJsonValue> &js)
{
    QJsonValue list = js.value_or(QJsonValue());
    if (list.isObject())
        list = list.toObject().value(QLatin1String("data"));
    QList<Category> out;
    if (!list.isArray())
        return out;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString id = textOf(o.value(QLatin1String("id")));
        const QJsonValue title = o.value(QLatin1String("title"));
        const QString name = textOf(title.isUndefined() || title.isNull() ? o.value(QLatin1String("name")) : title).trimmed();
        if (id.isEmpty() || name.isEmpty() || id == QLatin1String("*"))
            continue;
        out.append(Category{id, name, std::nullopt, false});
    }
    return out;
}

QList<Channel> stalkerChannels(const QString &base, const std::optional<QJsonValue> &js)
{
    const QJsonValue data = js && js->isObject() ? js->toObject().value(QLatin1String("data")) : QJsonValue();
    if (!data.isArray())
        return {};
    QList<Channel> channels;
    QList<std::optional<int>> numbers;
    for (const QJsonValue &v : data.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        Channel c;
        c.name = textOf(o.value(QLatin1String("name"))).trimmed();
        const QString cmd = textOf(o.value(QLatin1String("cmd"))).trimmed();
        if (c.name.isEmpty() || cmd.isEmpty())
            continue;
        c.id = idOr(o, cmd);
        c.url = stalkerPlayUrl(cmd);
        c.logo = stalkerLogoUrl(base, o.value(QLatin1String("logo")));
        c.categoryId = textOf(o.value(QLatin1String("tv_genre_id")));
        channels.append(c);
        numbers.append(intOfText(textOf(o.value(QLatin1String("number")))));
    }
    return orderChannelsByNumber(channels, numbers);
}

StalkerPage stalkerPage(const std::optional<QJsonValue> &js, int page)
{
    StalkerPage out;
    if (js && js->isArray()) { // a portal without the section answers with a bare list
        for (const QJsonValue &v : js->toArray())
            if (v.isObject())
                out.items.append(v.toObject());
        return out;
    }
    if (!js || !js->isObject()) {
        out.malformed = true;
        return out;
    }
    const QJsonObject o = js->toObject();
    const QJsonValue data = o.value(QLatin1String("data"));
    if (!data.isArray()) {
        out.malformed = true;
        return out;
    }
    if (data.toArray().isEmpty())
        return out;
    for (const QJsonValue &v : data.toArray())
        if (v.isObject())
            out.items.append(v.toObject());
    const int total = intOfText(textOf(o.value(QLatin1String("total_items")))).value_or(0);
    const int perPage = intOfText(textOf(o.value(QLatin1String("max_page_items")))).value_or(StalkerClient::kDefaultPageItems);
    out.last = !(total > 0 && qint64(page) * perPage < total && page < StalkerClient::kMaxPages);
    return out;
}

bool stalkerItemHasEpisodes(const QJsonObject &o)
{
    const QJsonValue parts = o.value(QLatin1String("series"));
    return parts.isArray() && !parts.toArray().isEmpty();
}

std::optional<Movie> stalkerMovie(const QString &base, const QJsonObject &o)
{
    if (stalkerItemHasEpisodes(o))
        return std::nullopt;
    Movie m;
    m.name = textOf(o.value(QLatin1String("name"))).trimmed();
    const QString cmd = textOf(o.value(QLatin1String("cmd"))).trimmed();
    if (m.name.isEmpty() || cmd.isEmpty())
        return std::nullopt;
    m.id = idOr(o, cmd);
    m.url = stalkerMoviePlayUrl(cmd);
    m.year = intOfText(textOf(o.value(QLatin1String("year"))));
    m.plot = describedPlot(o);
    m.poster = pictureOf(base, o);
    m.categoryId = textOf(o.value(QLatin1String("category_id")));
    return m;
}

std::optional<Series> stalkerSeries(const QString &base, const QJsonObject &o, std::optional<QList<Episode>> *episodes)
{
    episodes->reset();
    Series s;
    s.name = textOf(o.value(QLatin1String("name"))).trimmed();
    if (s.name.isEmpty())
        return std::nullopt;
    s.id = idOr(o, s.name);
    s.year = intOfText(textOf(o.value(QLatin1String("year"))));
    s.cover = pictureOf(base, o);
    s.plot = describedPlot(o);
    s.categoryId = textOf(o.value(QLatin1String("category_id")));
    const QJsonValue parts = o.value(QLatin1String("series"));
    if (parts.isArray() && !parts.toArray().isEmpty()) {
        const QString cmd = textOf(o.value(QLatin1String("cmd"))).trimmed();
        QList<Episode> eps = newEpisodeList();
        const QJsonArray a = parts.toArray();
        for (qsizetype j = 0; j < a.size(); ++j) {
            const QString v = textOf(a.at(j));
            Episode e;
            e.id = stableItemId(QString::number(s.id) + QLatin1Char('-') + v);
            e.title = QStringLiteral("Folge ") + v;
            e.number = intOfText(v).value_or(int(j) + 1);
            e.season = 1;
            e.url = stalkerPlayUrl(cmd, v);
            eps.append(e);
        }
        *episodes = eps;
    }
    return s;
}

QString stalkerLink(const std::optional<QJsonValue> &js)
{
    const QString link = js && js->isObject() ? textOf(js->toObject().value(QLatin1String("cmd"))).trimmed() : QString();
    if (link.isEmpty())
        return link;
    const QStringList parts = link.split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts.last() : link;
}

std::optional<QString> stalkerLogoUrl(const QString &portalBase, const QJsonValue &value)
{
    const QString v = textOf(value).trimmed();
    if (v.isEmpty())
        return std::nullopt;
    if (v.startsWith(QLatin1String("http")))
        return v;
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
    return encodePlayAddress(QStringLiteral("stalker://"), episode ? command + QLatin1Char('|') + *episode : command);
}

QString stalkerMoviePlayUrl(const QString &command)
{
    return encodePlayAddress(QStringLiteral("stalker://") + QLatin1String(kMovieMark), command);
}

std::shared_ptr<StalkerClient> StalkerClient::create(const SourceConnection &connection)
{
    return std::shared_ptr<StalkerClient>(new StalkerClient(connection));
}

StalkerClient::StalkerClient(const SourceConnection &connection) : m_connection(connection)
{
    registerOtherSourceCaches();
}

StalkerClient::~StalkerClient() = default;

void StalkerClient::clearCaches() { releaseInBackground(std::exchange(caches(), Caches())); }

QString StalkerClient::portalBase() const
{
    QString s = m_connection.server.trimmed();
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    if (s.endsWith(QLatin1String("/c")))
        s.chop(2);
    return s;
}

QString StalkerClient::mac() const { return m_connection.user.trimmed().toUpper(); }

QString StalkerClient::cookie() const
{
    return QStringLiteral("mac=") + mac() + QStringLiteral("; stb_lang=de; timezone=Europe/Berlin");
}

QString StalkerClient::tokenKey() const { return portalBase() + QLatin1Char('|') + mac(); }

QString StalkerClient::cookieHeader() const
{
    QString header = cookie();
    for (const auto &[name, value] : caches().sessionCookies.value(tokenKey()))
        header += QStringLiteral("; ") + QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(value);
    return header;
}

HttpClient *StalkerClient::httpClient()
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

void StalkerClient::keepSessionCookies(const HttpResponse &reply)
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
    if (kept.isEmpty())
        caches().sessionCookies.remove(tokenKey());
}

void StalkerClient::send(const Params &params, const std::optional<QString> &token,
                         std::function<void(const HttpResponse &)> done)
{
    HttpRequest r;
    QUrl url(portalBase() + QStringLiteral("/portal.php"));
    url.setQuery(QString::fromLatin1(encodeQuery(params)), QUrl::StrictMode);
    r.url = url;
    r.headers.append({"Cookie", cookieHeader().toUtf8()});
    if (token)
        r.headers.append({"Authorization", ("Bearer " + *token).toUtf8()});
    auto self = shared_from_this();
    HttpClient *http = httpClient();
    whenFinished(http->send(r), http, [self, done](const HttpResponse &reply) {
        self->keepSessionCookies(reply);
        done(reply);
    });
}

void StalkerClient::handshakeThen(std::function<void(ProviderResult<QString>)> done)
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

QFuture<ProviderResult<QString>> StalkerClient::handshake()
{
    auto promise = startedPromise<ProviderResult<QString>>();
    handshakeThen([promise](ProviderResult<QString> t) { fulfil(promise, std::move(t)); });
    return promise->future();
}

void StalkerClient::requestThen(const Params &params, bool retry, JsDone done)
{
    using R = ProviderResult<QJsonValue>;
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

QFuture<ProviderResult<QJsonValue>> StalkerClient::request(const Params &params, bool retry)
{
    auto promise = startedPromise<ProviderResult<QJsonValue>>();
    requestThen(params, retry, [promise](ProviderResult<QJsonValue> js) { fulfil(promise, std::move(js)); });
    return promise->future();
}

QFuture<ProviderResult<QList<Category>>> StalkerClient::categories(const QString &section)
{
    using R = ProviderResult<QList<Category>>;
    const QString key = tokenKey() + QLatin1Char('|') + section;
    if (caches().categories.contains(key))
        return readyFuture(R::success(caches().categories.value(key)));
    const bool live = section == QLatin1String("live");
    auto promise = startedPromise<R>();
    requestThen({{QStringLiteral("type"), live ? QStringLiteral("itv") : section},
                 {QStringLiteral("action"), live ? QStringLiteral("get_genres") : QStringLiteral("get_categories")}},
                true, [promise, key](ProviderResult<QJsonValue> js) {
        if (!js.ok()) {
            fulfil(promise, R::failure(js.error));
            return;
        }
        const QJsonValue list = js.value.isObject() ? js.value.toObject().value(QLatin1String("data")) : js.value;
        if (!list.isArray()) {
            fulfil(promise, R::failure(ProviderError::badReply(QStringLiteral("Portal: keine Kategorienliste"))));
            return;
        }
        const QList<Category> out = stalkerCategories(js.value);
        caches().categories.insert(key, out);
        fulfil(promise, R::success(out));
    });
    return promise->future();
}

QFuture<ProviderResult<QList<Channel>>> StalkerClient::liveChannels()
{
    using R = ProviderResult<QList<Channel>>;
    const QString key = tokenKey();
    if (caches().channels.contains(key))
        return readyFuture(R::success(caches().channels.value(key)));
    auto promise = startedPromise<R>();
    const QString base = portalBase();
    requestThen({{QStringLiteral("type"), QStringLiteral("itv")}, {QStringLiteral("action"), QStringLiteral("get_all_channels")}},
                true, [promise, key, base](ProviderResult<QJsonValue> js) {
        if (!js.ok()) {
            fulfil(promise, R::failure(js.error));
            return;
        }
        const QJsonValue data = js.value.isObject() ? js.value.toObject().value(QLatin1String("data")) : QJsonValue();
        if (!data.isArray()) {
            fulfil(promise, R::failure(ProviderError::badReply(QStringLiteral("Portal: keine Senderliste"))));
            return;
        }
        const QList<Channel> channels = stalkerChannels(base, js.value);
        caches().channels.insert(key, channels);
        fulfil(promise, R::success(channels));
    });
    return promise->future();
}

void StalkerClient::pageThen(const QString &type, int page, std::shared_ptr<std::function<void(const QJsonObject &)>> onItem,
                             std::function<void(ProviderError)> done)
{
    auto self = shared_from_this();
    requestThen({{QStringLiteral("type"), type},
                 {QStringLiteral("action"), QStringLiteral("get_ordered_list")},
                 {QStringLiteral("category"), QStringLiteral("*")},
                 {QStringLiteral("sortby"), QStringLiteral("added")},
                 {QStringLiteral("p"), QString::number(page)}},
                true, [self, type, page, onItem, done](ProviderResult<QJsonValue> js) {
        if (!js.ok()) {
            done(js.error);
            return;
        }
        const StalkerPage reply = stalkerPage(js.value, page);
        if (reply.malformed) {
            done(ProviderError::badReply(QStringLiteral("Portal: Seite %1 ohne Liste").arg(page)));
            return;
        }
        for (const QJsonObject &item : reply.items)
            (*onItem)(item);
        if (!reply.last)
            self->pageThen(type, page + 1, onItem, done);
        else
            done(ProviderError::none());
    });
}

QFuture<ProviderError> StalkerClient::pagedList(const QString &type, std::function<void(const QJsonObject &)> onItem)
{
    auto promise = startedPromise<ProviderError>();
    pageThen(type, 1, std::make_shared<std::function<void(const QJsonObject &)>>(std::move(onItem)),
             [promise](ProviderError e) { fulfil(promise, std::move(e)); });
    return promise->future();
}

void StalkerClient::loadVodThen(std::function<void(ProviderError)> done)
{
    const QString key = tokenKey();
    if (caches().vod.contains(key)) {
        done(ProviderError::none());
        return;
    }
    auto list = std::make_shared<VodList>();
    const QString base = portalBase();
    pageThen(QStringLiteral("vod"), 1, std::make_shared<std::function<void(const QJsonObject &)>>([list, base](const QJsonObject &o) {
        if (stalkerItemHasEpisodes(o)) {
            std::optional<QList<Episode>> eps;
            if (const auto s = stalkerSeries(base, o, &eps)) {
                list->series.append(*s);
                if (eps)
                    list->episodes.insert(s->id, *eps);
            }
        } else if (auto m = stalkerMovie(base, o)) {
            list->movies.append(*m);
        }
    }), [list, key, done](ProviderError e) {
        if (e.ok()) // a list that failed part-way is never kept
            caches().vod.insert(key, std::move(*list));
        done(e);
    });
}

QFuture<ProviderResult<QList<Movie>>> StalkerClient::movies()
{
    using R = ProviderResult<QList<Movie>>;
    auto promise = startedPromise<R>();
    const QString key = tokenKey();
    loadVodThen([promise, key](ProviderError e) {
        fulfil(promise, e.ok() ? R::success(caches().vod.value(key).movies) : R::failure(e));
    });
    return promise->future();
}

void StalkerClient::loadSeriesThen(std::function<void(ProviderError)> done)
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
             std::make_shared<std::function<void(const QJsonObject &)>>([list, episodes, base](const QJsonObject &o) {
        std::optional<QList<Episode>> eps;
        const auto s = stalkerSeries(base, o, &eps);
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

QFuture<ProviderResult<QList<Series>>> StalkerClient::series()
{
    using R = ProviderResult<QList<Series>>;
    auto promise = startedPromise<R>();
    const QString key = tokenKey();
    loadSeriesThen([promise, key](ProviderError e) {
        fulfil(promise, e.ok() ? R::success(caches().series.value(key)) : R::failure(e));
    });
    return promise->future();
}

QFuture<ProviderResult<QList<Episode>>> StalkerClient::episodes(int seriesId)
{
    using R = ProviderResult<QList<Episode>>;
    // The episode lists come with the series list.
    auto promise = startedPromise<R>();
    const QString key = tokenKey();
    loadSeriesThen([promise, key, seriesId](ProviderError e) {
        fulfil(promise, e.ok() ? R::success(caches().episodes.value(key).value(seriesId)) : R::failure(e));
    });
    return promise->future();
}

QFuture<QString> StalkerClient::resolveStream(const QString &address)
{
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
    if (bar >= 0)
        params.append({QStringLiteral("series"), text->mid(bar + 1).section(QLatin1Char('|'), 0, 0)});
    params.append({QStringLiteral("forced_storage"), QStringLiteral("undefined")});
    params.append({QStringLiteral("disable_ad"), QStringLiteral("0")});
    auto promise = startedPromise<QString>();
    requestThen(params, true, [promise, address](ProviderResult<QJsonValue> js) {
        if (!js.ok()) {
            appendLog(QStringLiteral("PORTAL create_link fehlgeschlagen: %1").arg(js.error.text));
            fulfil(promise, address);
            return;
        }
        const QString result = stalkerLink(js.value);
        if (result.isEmpty()) {
            fulfil(promise, address);
            return;
        }
        if (!isNetworkPlayAddress(result, PlayAddressSchemes::Streaming)) {
            logRefusedPlayAddress(QStringLiteral("Portal"), result);
            fulfil(promise, address);
            return;
        }
        fulfil(promise, result);
    });
    return promise->future();
}
