#pragma once
// The one image cache of the UI: decoded images by address, the least recently used dropped
// once the total passes the byte limit or the entry limit. Served to QML as
// "image://bild/<address>" for files and assets; the start-up sets the limits.

#include "diagnostics/diagnosticsports.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>

class ImageCache : public ImageCacheControl
{
public:
    static constexpr qint64 kDefaultMaxBytes = 125829120; // 120 MiB
    static constexpr int kDefaultMaxEntries = 400;

    void setLimits(qint64 maxBytes, int maxEntries) override;
    qint64 maxBytes() const;
    int maxEntries() const;

    bool lookup(const QString &key, QImage *out);
    void insert(const QString &key, const QImage &image);
    void clear();
    // Decoded images live only here until QML takes its copy, so nothing is pending and none
    // is counted as live: dropping them is the same clear.
    void clear(bool dropLive) override;
    Usage usage() const override;
    qint64 bytes() const;
    int count() const;

    static qint64 costOf(const QImage &image) { return image.sizeInBytes(); }

private:
    void evict();
    struct Item { QString key; QImage image; };
    mutable QMutex m_lock;
    QList<Item> m_items; // most recently used last
    qint64 m_bytes = 0;
    qint64 m_maxBytes = 0;
    int m_maxEntries = 0;
};

ImageCache &appImageCache();

class CachingImageProvider : public QQuickImageProvider
{
public:
    explicit CachingImageProvider(ImageCache &cache);
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    ImageCache &m_cache;
};
