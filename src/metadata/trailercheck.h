#pragma once
// Which trailer of a title the embedded player can show: the video site's oEmbed endpoint is
// asked for each key in turn (never in parallel) until one answers 200. Nothing is sent to
// the video site before the user agreed to trailers from it; until then the check answers
// none, and the pages offer the film-data service's own first key.

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>

class Clock;
class HttpClient;
class SettingsStore;

class TrailerCheck : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 5000;

    TrailerCheck(const SettingsStore &settings, QUrl videoSite = QUrl(QStringLiteral("https://www.youtube.com")),
                 Clock *clock = nullptr, QObject *parent = nullptr);

    // Whether the user agreed to load trailers from the video site.
    bool consented() const;
    // The first key the video site accepts for embedding, or none.
    QFuture<std::optional<QString>> firstEmbeddableTrailer(const QStringList &keys);
    // The watch address of a key on the video site.
    QUrl watchUrl(const QString &key) const;

private:
    void checkFrom(QStringList keys, std::shared_ptr<QPromise<std::optional<QString>>> promise);

    const SettingsStore &m_settings;
    QUrl m_site;
    HttpClient *m_http;
};
