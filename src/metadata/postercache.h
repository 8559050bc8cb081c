#pragma once
// Posters, logos and covers from the providers' and the film-data service's servers, kept on
// disk so each is fetched once. One address is never downloaded twice at the same time: a
// second asker shares the running download. A clean-up at start keeps the folder between
// 110 and 150 MiB, dropping the pictures used longest ago (every use touches the file).
//
// The folder is "plakate" in the per-user cache folder, owner-only. Its files are named by
// the SHA-256 of the address; a picture fetched with credentials (extra request headers) is
// named by the address and those headers together, so it is never served to a caller without
// them. Symbolic links are never followed, a cached file is read only up to 4 MiB, pictures
// above 4 MiB are shown but not kept, and credential headers are not sent on to another host
// when the server redirects there.

#include "core/httpclient.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QString>
#include <QUrl>

#include <optional>

class Clock;

struct PosterRequest
{
    QString url;
    HttpHeaders headers; // the personal media library's credentials, say
};

struct PosterBytes
{
    QByteArray bytes;
    QString error; // empty: no error
};

struct PosterResult
{
    QImage image;
    QString error; // empty: no error
};

class PosterCache : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxCachedBytes = 4LL * 1024 * 1024;
    static constexpr qint64 kCleanUpAbove = 157286400;  // 150 MiB
    static constexpr qint64 kCleanUpTo = 115343360;     // 110 MiB
    static constexpr int kMaxRedirects = 5;
    static constexpr int kTimeoutMs = 20000;

    // `folder`: where the pictures lie; empty: "plakate" in the per-user cache folder.
    explicit PosterCache(QString folder = {}, Clock *clock = nullptr, QObject *parent = nullptr);
    ~PosterCache() override;

    // The folder, made owner-only on first use; empty when it cannot be had (or is a link).
    QString folder();
    // The file of a picture, empty when the folder cannot be had.
    QString fileFor(const PosterRequest &request);
    QFuture<PosterResult> loadImage(const PosterRequest &request);
    // The bytes of the address; askers of the same address (and credentials) share one.
    QFuture<PosterBytes> sharedDownload(const PosterRequest &request);
    // Through "<file>.teil", renamed over the file; errors leave the picture uncached.
    static bool writeAtomically(const QString &file, const QByteArray &bytes);
    // Trims the folder once at start; completes with the bytes freed (0: nothing to do).
    QFuture<qint64> cleanUp();

private:
    QString keyOf(const PosterRequest &request) const;
    QFuture<PosterBytes> download(const PosterRequest &request);
    void fetch(QUrl url, HttpHeaders headers, int redirects, std::shared_ptr<QPromise<PosterBytes>> promise);

    QString m_folder;
    bool m_folderChecked = false;
    Clock *m_clock;
    HttpClient *m_http;
    QHash<QString, QFuture<PosterBytes>> m_running;
};

// "image://plakat/<percent-encoded address>": every picture of an http or https address.
class PosterImageProvider : public QQuickAsyncImageProvider
{
public:
    explicit PosterImageProvider(PosterCache &cache);
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    PosterCache &m_cache;
};
