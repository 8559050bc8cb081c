#pragma once
// The one image cache of the UI: decoded images by address, the least recently used dropped
// once the total passes the byte limit or the entry limit. Served to QML as
// "image://bild/<address>" for files and assets; the start-up sets the limits.

#include <QImage>
#include <QList>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>

class ImageCache
{
public:
    static constexpr qint64 kDefaultMaxBytes = 125829120; // 120 MiB
    static constexpr int kDefaultMaxEntries = 400;

    void setLimits(qint64 maxBytes, int maxEntries);
    qint64 maxBytes() const;
    int maxEntries() const;

    bool lookup(const QString &key, QImage *out);
    void insert(const QString &key, const QImage &image);
    void clear();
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
