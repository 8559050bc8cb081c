/*
 * Finds the first trailer key the video site will embed, using one HTTP client of its own. The
 * user's consent is checked before any request. checkFrom then asks the oEmbed endpoint about one
 * key at a time and calls itself again from the response callback with the keys still left. A
 * single promise runs through the whole chain and is fulfilled once, with the accepted key or with
 * none.
 */
#include "metadata/trailercheck.h"

#include "core/futures.h"
#include "core/httpclient.h"
#include "core/settingsstore.h"
#include "metadata/tmdbclient.h"

#include <QUrlQuery>

TrailerCheck::TrailerCheck(const SettingsStore &settings, QUrl videoSite, Clock *clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_site(std::move(videoSite))
{
    HttpClientOptions options;
    options.connectTimeoutMs = kTimeoutMs;
    options.receiveTimeoutMs = kTimeoutMs;
    // With no cookie jar, cookies the video site sets are not kept between checks.
    options.cookieJar = false;
    m_http = new HttpClient(options, clock, this);
}

bool TrailerCheck::consented() const
{
    // An unset choice counts as refusal, so nothing reaches the video site until the user has
    // agreed.
    return m_settings.content().youtubeTrailersAllowed.value_or(false);
}

QUrl TrailerCheck::watchUrl(const QString &key) const
{
    QUrl url = m_site;
    url.setPath(QStringLiteral("/watch"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("v"), key);
    url.setQuery(q);
    return url;
}

QFuture<std::optional<QString>> TrailerCheck::firstEmbeddableTrailer(const QStringList &keys)
{
    auto promise = startedPromise<std::optional<QString>>();
    if (!consented()) {
        fulfil(promise, std::optional<QString>());
        return promise->future();
    }
    checkFrom(keys, promise);
    return promise->future();
}

void TrailerCheck::checkFrom(QStringList keys, std::shared_ptr<QPromise<std::optional<QString>>> promise)
{
    // Keys with other characters are dropped without a request, because each key is put into an
    // address.
    while (!keys.isEmpty() && !isPlainVideoKey(keys.first()))
        keys.removeFirst();
    if (keys.isEmpty())
        return fulfil(promise, std::optional<QString>());
    const QString key = keys.takeFirst();
    QUrl url = m_site;
    url.setPath(QStringLiteral("/oembed"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("url"),
                   QString::fromLatin1(QUrl::toPercentEncoding(watchUrl(key).toString(QUrl::FullyEncoded))));
    q.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    url.setQuery(q);
    // The lambda holds copies of the remaining keys and of the shared promise, which keeps the
    // promise alive until the chain ends.
    whenFinished(m_http->get(url), this, [this, key, keys, promise](const HttpResponse &r) {
        // A failed request or any status other than 200 moves on to the next key, and an empty
        // list then answers none.
        if (r.ok() && r.status == 200)
            return fulfil(promise, std::optional<QString>(key));
        checkFrom(keys, promise);
    });
}
