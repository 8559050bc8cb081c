#pragma once
// The client of the public "Radio Browser" directory: searches by genre tag, country and
// name, id look-ups and play reports, over three mirrors tried in a fixed order. It never
// fails towards its callers and logs nothing: a search that no mirror answers usefully gives
// an empty list.
#include "media/radio/radiostation.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <memory>
#include <QStringList>
#include <QUrl>

class Clock;
class HttpClient;

class RadioDirectory : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTagLimit = 150;
    static constexpr int kCountryLimit = 200;
    static constexpr int kNameLimit = 100;
    static constexpr int kMaxUuidLookups = 60;
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 20000;

    // Two single servers of the directory, then its general address.
    static QList<QUrl> defaultMirrors();
    // The public web address the radio list names as the source of its stations.
    static QString publicAddress();

    explicit RadioDirectory(QList<QUrl> mirrors = defaultMirrors(), Clock *clock = nullptr,
                            QObject *parent = nullptr);
    ~RadioDirectory() override;

    QFuture<QList<RadioStation>> byTag(const QString &tag);
    QFuture<QList<RadioStation>> byCountry(const QString &countryCode);
    QFuture<QList<RadioStation>> byName(const QString &text);
    // At most the first 60 ids, looked up one after the other, in their order.
    QFuture<QList<RadioStation>> byUuid(const QStringList &ids);
    // Tells the directory the station was played. Completes when a mirror took it or all
    // three failed.
    QFuture<void> countClick(const QString &stationId);

    // The stations of the first mirror whose answer holds at least one usable station; kept
    // per path for the rest of the run. Empty (and not kept) when no mirror gives one.
    QFuture<QList<RadioStation>> query(const QString &pathAndQuery);

    // A value as a query component: letters, digits and -_.!~*'() stay, a blank is "+",
    // everything else is percent-encoded from its UTF-8 bytes.
    static QString encodeComponent(const QString &value);

private:
    struct UuidLookup
    {
        QStringList pending;
        QList<RadioStation> found;
        QPromise<QList<RadioStation>> promise;
    };
    void lookupNext(std::shared_ptr<UuidLookup> job);
    void clickFrom(int mirror, QString path, std::shared_ptr<QPromise<void>> promise);
    QUrl urlFor(int mirror, const QString &pathAndQuery) const;
    void tryMirror(int mirror, QString path, std::shared_ptr<QPromise<QList<RadioStation>>> promise);

    QList<QUrl> m_mirrors;
    HttpClient *m_http;
    QHash<QString, QList<RadioStation>> m_cache;
};
