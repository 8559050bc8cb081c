#pragma once
// The catalogue of a Stalker-style middleware portal, spoken to as a MAG set-top box:
// handshake for a token, profile, genres, categories, channels, paged movies and series,
// and create_link when an item is played. A failed request is reported as a failure, never
// as an empty list, and no failed or partial list is kept; an address that cannot be
// resolved comes back unchanged. Token, session cookies and lists are shared by every
// client per portal and MAC.

#include "sources/providers/providerjson.h"
#include "sources/providers/cataloguesource.h"

#include <functional>
#include <memory>
#include <optional>

// A portal reply's "js" value, read once into a tree that whoever reads it shares.
struct PortalJs
{
    std::shared_ptr<const JsonTree> tree = std::make_shared<const JsonTree>();
    JsonTree::Id id = JsonTree::kNone; // none: the reply has no "js" member
};

class PortalSource : public WholeListSource, public std::enable_shared_from_this<PortalSource>
{
public:
    static constexpr const char *kUserAgent =
        "Mozilla/5.0 (QtEmbedded; U; Linux; C) AppleWebKit/533.3 (KHTML, like Gecko) MAG200 stbapp ver: 2 rev: 250 Safari/533.3";
    static constexpr const char *kXUserAgent = "Model: MAG250; Link: WiFi";
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kReceiveTimeoutMs = 30000;
    static constexpr int kMaxPages = 400;
    static constexpr int kDefaultPageItems = 14;

    using Params = QList<QPair<QString, QString>>;
    // Reads one item of a page.
    using ItemReader = std::function<void(const JsonTree &, JsonTree::Id)>;

    static std::shared_ptr<PortalSource> create(const SourceConnection &connection);
    ~PortalSource() override;

    QString portalBase() const;
    QString mac() const;
    QString cookie() const;
    // What goes out as the Cookie header: the portal's own cookies, then the session cookies
    // the portal set for this portal and MAC.
    QString cookieHeader() const;
    QString tokenKey() const;

    // The reply's "js" value; a failure when the request failed or the reply is no JSON
    // object.
    QFuture<ProviderResult<PortalJs>> request(const Params &params, bool retry = true);
    QFuture<ProviderResult<QString>> handshake();

    QFuture<ProviderResult<QList<Category>>> categories(const QString &section) override;
    QFuture<ProviderResult<QList<Channel>>> allChannels() override;
    QFuture<ProviderResult<QList<Movie>>> allMovies() override;
    QFuture<ProviderResult<QList<Series>>> allSeries() override;
    QFuture<ProviderResult<QList<Episode>>> episodes(int seriesId) override;

    // Walks the pages of get_ordered_list of a type ("vod", "series"); the outcome tells
    // whether every page came.
    QFuture<ProviderError> pagedList(const QString &type, ItemReader onItem);

    QFuture<QString> resolveStream(const QString &address);

    static void clearCaches();

private:
    explicit PortalSource(const SourceConnection &connection);
    HttpClient *httpClient();
    using JsDone = std::function<void(ProviderResult<PortalJs>)>;
    void send(const Params &params, const std::optional<QString> &token, std::function<void(const HttpResponse &)> done);
    void keepSessionCookies(const HttpResponse &reply);
    void requestThen(const Params &params, bool retry, JsDone done);
    void handshakeThen(std::function<void(ProviderResult<QString>)> done);
    void pageThen(const QString &type, int page, std::shared_ptr<ItemReader> onItem, std::function<void(ProviderError)> done);
    void loadVodThen(std::function<void(ProviderError)> done);
    void loadSeriesThen(std::function<void(ProviderError)> done);

    SourceConnection m_connection;
    std::shared_ptr<HttpClient> m_http;
};

// A logo, poster or cover value: absolute addresses stay, a path from the root ("/…") is
// taken on the portal's host, bare names go under the portal's logo folder; an empty value
// gives none.
std::optional<QString> stalkerLogoUrl(const QString &portalBase, const QString &value);
// The play address of a channel, or of an episode (command and episode value).
QString stalkerPlayUrl(const QString &command, const std::optional<QString> &episode = std::nullopt);
// The play address of a movie: marked, so that create_link asks for the movie type whatever
// the command looks like.
QString stalkerMoviePlayUrl(const QString &command);

// The readers of the portal's replies, pure functions of the reply so that they are checked
// without a portal. `js` is the reply's "js" value (none: the reply was no JSON object).
std::optional<PortalJs> stalkerJs(const QByteArray &body);
std::optional<QString> stalkerToken(const std::optional<PortalJs> &js); // handshake
QList<Category> stalkerCategories(const std::optional<PortalJs> &js);   // get_genres, get_categories
QList<Channel> stalkerChannels(const QString &portalBase, const std::optional<PortalJs> &js);
struct StalkerPage
{
    std::shared_ptr<const JsonTree> tree; // what the items are read from
    QList<JsonTree::Id> items;
    bool last = true;       // no further page is asked for
    bool malformed = false; // no list where the page's items belong: the portal failed
};
StalkerPage stalkerPage(const std::optional<PortalJs> &js, int page); // get_ordered_list
// A video item that lists episode numbers ("series": [1, 2, …]) is a series, not a movie.
bool stalkerItemHasEpisodes(const JsonTree &tree, JsonTree::Id item);
std::optional<Movie> stalkerMovie(const QString &portalBase, const JsonTree &tree, JsonTree::Id item);
// A series item; its episodes (when the item lists them) go to `episodes`.
std::optional<Series> stalkerSeries(const QString &portalBase, const JsonTree &tree, JsonTree::Id item,
                                    std::optional<QList<Episode>> *episodes);
// create_link: the stream address the portal gave; empty when none.
QString stalkerLink(const std::optional<PortalJs> &js);
