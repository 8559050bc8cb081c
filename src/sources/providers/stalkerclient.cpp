#include "sources/providers/stalkerclient.h"

#include "core/futures.h"
#include "core/httpclient.h"
#include "core/release.h"
#include "sources/providers/itemids.h"
#include "sources/providers/othersources.h"
#include "sources/providers/playaddress.h"
#include "sources/providers/xtreamdecoders.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QUrl>

namespace {

struct Caches
{
    LineMap tokens = emptyLineMap();
    QHash<QString, QList<Category>> categories;
    QHash<QString, QList<Channel>> channels;
    QHash<QString, QList<Movie>> movies;
    QHash<QString, QList<Series>> series;
    QHash<QString, QHash<int, QList<Episode>>> episodes;
};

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
    if (!js || !js->isObject())
        return out;
    const QJsonObject o = js->toObject();
    const QJsonValue data = o.value(QLatin1String("data"));
    if (!data.isArray() || data.toArray().isEmpty())
        return out;
    for (const QJsonValue &v : data.toArray())
        if (v.isObject())
            out.items.append(v.toObject());
    const int total = intOfText(textOf(o.value(QLatin1String("total_items")))).value_or(0);
    const int perPage = intOfText(textOf(o.value(QLatin1String("max_page_items")))).value_or(StalkerClient::kDefaultPageItems);
    out.last = !(total > 0 && qint64(page) * perPage < total && page < StalkerClient::kMaxPages);
    return out;
}

std::optional<Movie> stalkerMovie(const QString &base, const QJsonObject &o)
{
    Movie m;
    m.name = textOf(o.value(QLatin1String("name"))).trimmed();
    const QString cmd = textOf(o.value(QLatin1String("cmd"))).trimmed();
    if (m.name.isEmpty() || cmd.isEmpty())
        return std::nullopt;
    m.id = idOr(o, cmd);
    m.url = stalkerPlayUrl(cmd);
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
    return portalBase + QStringLiteral("/misc/logos/320/") + v;
}

QString stalkerPlayUrl(const QString &command, const std::optional<QString> &episode)
{
    return encodePlayAddress(QStringLiteral("stalker://"), episode ? command + QLatin1Char('|') + *episode : command);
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

HttpClient *StalkerClient::httpClient()
{
    if (!m_http) {
        HttpClientOptions o;
        o.connectTimeoutMs = kConnectTimeoutMs;
        o.receiveTimeoutMs = kReceiveTimeoutMs;
        o.defaultHeaders = {{"User-Agent", kUserAgent},
                            {"Referer", (portalBase() + QStringLiteral("/c/")).toUtf8()},
                            {"X-User-Agent", kXUserAgent}};
        m_http = makeSourceHttpClient(o);
    }
    return m_http.get();
}

namespace {
HttpRequest portalRequest(const QString &base, const StalkerClient::Params &params, const QString &cookie,
                          const std::optional<QString> &token)
{
    HttpRequest r;
    QUrl url(base + QStringLiteral("/portal.php"));
    url.setQuery(QString::fromLatin1(encodeQuery(params)), QUrl::StrictMode);
    r.url = url;
    r.headers.append({"Cookie", cookie.toUtf8()});
    if (token)
        r.headers.append({"Authorization", ("Bearer " + *token).toUtf8()});
    return r;
}
} // namespace

void StalkerClient::handshakeThen(std::function<void(std::optional<QString>)> done)
{
    auto self = shared_from_this();
    const Params params{{QStringLiteral("type"), QStringLiteral("stb")},
                        {QStringLiteral("action"), QStringLiteral("handshake")},
                        {QStringLiteral("token"), QString()}};
    HttpClient *http = httpClient();
    whenFinished(http->send(portalRequest(portalBase(), params, cookie(), std::nullopt)), http,
                 [self, done](const HttpResponse &reply) {
        if (!reply.ok()) {
            done(std::nullopt);
            return;
        }
        const auto token = stalkerToken(stalkerJs(reply.body));
        if (!token) {
            done(std::nullopt);
            return;
        }
        const QString t = *token;
        caches().tokens.set(self->tokenKey(), t);
        const Params profile{{QStringLiteral("type"), QStringLiteral("stb")},
                             {QStringLiteral("action"), QStringLiteral("get_profile")}};
        HttpClient *http = self->httpClient();
        whenFinished(http->send(portalRequest(self->portalBase(), profile, self->cookie(), t)), http,
                     [self, done, t](const HttpResponse &reply) { done(reply.ok() ? std::optional<QString>(t) : std::nullopt); });
    });
}

QFuture<std::optional<QString>> StalkerClient::handshake()
{
    auto promise = startedPromise<std::optional<QString>>();
    handshakeThen([promise](std::optional<QString> t) { fulfil(promise, std::move(t)); });
    return promise->future();
}

void StalkerClient::requestThen(const Params &params, bool retry, JsDone done)
{
    auto self = shared_from_this();
    auto send = [self, params, retry, done](const QString &token) {
        HttpClient *http = self->httpClient();
        whenFinished(http->send(portalRequest(self->portalBase(), params, self->cookie(), token)), http,
                     [self, params, retry, done](const HttpResponse &reply) {
            if (reply.ok()) {
                done(stalkerJs(reply.body));
                return;
            }
            if (reply.error == HttpError::Status && (reply.status == 401 || reply.status == 403) && retry) {
                caches().tokens.remove(self->tokenKey());
                self->requestThen(params, false, done);
                return;
            }
            done(std::nullopt);
        });
    };
    if (caches().tokens.contains(tokenKey())) {
        send(caches().tokens.value(tokenKey()));
        return;
    }
    handshakeThen([send, done](std::optional<QString> token) {
        if (!token)
            done(std::nullopt);
        else
            send(*token);
    });
}

QFuture<std::optional<QJsonValue>> StalkerClient::request(const Params &params, bool retry)
{
    auto promise = startedPromise<std::optional<QJsonValue>>();
    requestThen(params, retry, [promise](std::optional<QJsonValue> js) { fulfil(promise, std::move(js)); });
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
                true, [promise, key](std::optional<QJsonValue> js) {
        const QJsonValue list = js && js->isObject() ? js->toObject().value(QLatin1String("data")) : js.value_or(QJsonValue());
        if (!list.isArray()) {
            fulfil(promise, R::success({}));
            return;
        }
        const QList<Category> out = stalkerCategories(js);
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
                true, [promise, key, base](std::optional<QJsonValue> js) {
        const QJsonValue data = js && js->isObject() ? js->toObject().value(QLatin1String("data")) : QJsonValue();
        if (!data.isArray()) {
            fulfil(promise, R::success({}));
            return;
        }
        const QList<Channel> channels = stalkerChannels(base, js);
        caches().channels.insert(key, channels);
        fulfil(promise, R::success(channels));
    });
    return promise->future();
}

void StalkerClient::pageThen(const QString &type, int page, std::shared_ptr<std::function<void(const QJsonObject &)>> onItem,
                             std::function<void()> done)
{
    auto self = shared_from_this();
    requestThen({{QStringLiteral("type"), type},
                 {QStringLiteral("action"), QStringLiteral("get_ordered_list")},
                 {QStringLiteral("category"), QStringLiteral("*")},
                 {QStringLiteral("sortby"), QStringLiteral("added")},
                 {QStringLiteral("p"), QString::number(page)}},
                true, [self, type, page, onItem, done](std::optional<QJsonValue> js) {
        const StalkerPage reply = stalkerPage(js, page);
        for (const QJsonObject &item : reply.items)
            (*onItem)(item);
        if (!reply.last)
            self->pageThen(type, page + 1, onItem, done);
        else
            done();
    });
}

QFuture<void> StalkerClient::pagedList(const QString &type, std::function<void(const QJsonObject &)> onItem)
{
    auto promise = startedPromise<void>();
    pageThen(type, 1, std::make_shared<std::function<void(const QJsonObject &)>>(std::move(onItem)),
             [promise] { promise->finish(); });
    return promise->future();
}

QFuture<ProviderResult<QList<Movie>>> StalkerClient::movies()
{
    using R = ProviderResult<QList<Movie>>;
    const QString key = tokenKey();
    if (caches().movies.contains(key))
        return readyFuture(R::success(caches().movies.value(key)));
    auto list = std::make_shared<QList<Movie>>();
    const QString base = portalBase();
    auto promise = startedPromise<R>();
    pageThen(QStringLiteral("vod"), 1, std::make_shared<std::function<void(const QJsonObject &)>>([list, base](const QJsonObject &o) {
        if (auto m = stalkerMovie(base, o))
            list->append(*m);
    }), [promise, list, key] {
        caches().movies.insert(key, *list);
        fulfil(promise, R::success(*list));
    });
    return promise->future();
}

void StalkerClient::loadSeriesThen(std::function<void(QList<Series>)> done)
{
    const QString key = tokenKey();
    if (caches().series.contains(key)) {
        done(caches().series.value(key));
        return;
    }
    auto list = std::make_shared<QList<Series>>();
    auto episodes = std::make_shared<QHash<int, QList<Episode>>>();
    const QString base = portalBase();
    pageThen(QStringLiteral("series"), 1,
             std::make_shared<std::function<void(const QJsonObject &)>>([list, episodes, base](const QJsonObject &o) {
        std::optional<QList<Episode>> eps;
        const auto s = stalkerSeries(base, o, &eps);
        if (!s)
            return;
        if (eps)
            episodes->insert(s->id, *eps);
        list->append(*s);
    }), [list, episodes, key, done] {
        caches().series.insert(key, *list);
        caches().episodes.insert(key, *episodes);
        done(*list);
    });
}

QFuture<ProviderResult<QList<Series>>> StalkerClient::series()
{
    using R = ProviderResult<QList<Series>>;
    auto promise = startedPromise<R>();
    loadSeriesThen([promise](QList<Series> list) { fulfil(promise, R::success(std::move(list))); });
    return promise->future();
}

QFuture<ProviderResult<QList<Episode>>> StalkerClient::episodes(int seriesId)
{
    using R = ProviderResult<QList<Episode>>;
    const QString key = tokenKey();
    if (caches().episodes.contains(key))
        return readyFuture(R::success(caches().episodes.value(key).value(seriesId)));
    auto promise = startedPromise<R>();
    // The episode lists come with the series list.
    auto self = shared_from_this();
    loadSeriesThen([self, promise, key, seriesId](QList<Series>) {
        fulfil(promise, R::success(caches().episodes.value(key).value(seriesId)));
    });
    return promise->future();
}

QFuture<QString> StalkerClient::resolveStream(const QString &address)
{
    if (!isStalkerUrl(address))
        return readyFuture(address);
    const auto text = decodePlayAddress(QStringLiteral("stalker://"), address);
    if (!text)
        return readyFuture(address);
    const qsizetype bar = text->indexOf(QLatin1Char('|'));
    const QString cmd = bar < 0 ? *text : text->left(bar);
    Params params{{QStringLiteral("type"), cmd.contains(QLatin1String("/media/")) ? QStringLiteral("vod") : QStringLiteral("itv")},
                  {QStringLiteral("action"), QStringLiteral("create_link")},
                  {QStringLiteral("cmd"), cmd}};
    if (bar >= 0)
        params.append({QStringLiteral("series"), text->mid(bar + 1).section(QLatin1Char('|'), 0, 0)});
    params.append({QStringLiteral("forced_storage"), QStringLiteral("undefined")});
    params.append({QStringLiteral("disable_ad"), QStringLiteral("0")});
    auto promise = startedPromise<QString>();
    requestThen(params, true, [promise, address](std::optional<QJsonValue> js) {
        const QString result = stalkerLink(js);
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
