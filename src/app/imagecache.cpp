/*
 * Keeps decoded images in one list, from least to most recently used, with one mutex around every
 * access to it. lookup moves a hit to the end; insert appends, and evict drops from the front
 * until both limits hold. CachingImageProvider reads through the cache and keys each image by its
 * address and requested size.
 */
#include "app/imagecache.h"

#include <QImageReader>
#include <QUrl>

void ImageCache::setLimits(qint64 maxBytes, int maxEntries)
{
    QMutexLocker l(&m_lock);
    m_maxBytes = maxBytes;
    m_maxEntries = maxEntries;
    evict();
}

qint64 ImageCache::maxBytes() const { QMutexLocker l(&m_lock); return m_maxBytes; }
int ImageCache::maxEntries() const { QMutexLocker l(&m_lock); return m_maxEntries; }
qint64 ImageCache::bytes() const { QMutexLocker l(&m_lock); return m_bytes; }
int ImageCache::count() const { QMutexLocker l(&m_lock); return int(m_items.size()); }

bool ImageCache::lookup(const QString &key, QImage *out)
{
    QMutexLocker l(&m_lock);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).key == key) {
            Item item = m_items.takeAt(i);
            *out = item.image;
            m_items.append(std::move(item));
            return true;
        }
    }
    return false;
}

void ImageCache::insert(const QString &key, const QImage &image)
{
    QMutexLocker l(&m_lock);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).key == key) {
            m_bytes -= costOf(m_items.at(i).image);
            m_items.removeAt(i);
            break;
        }
    }
    // An image larger than the whole cache is served but not kept.
    if (m_maxEntries <= 0 || costOf(image) > m_maxBytes)
        return;
    m_items.append({key, image});
    m_bytes += costOf(image);
    evict();
}

void ImageCache::clear()
{
    QMutexLocker l(&m_lock);
    m_items.clear();
    m_bytes = 0;
}

void ImageCache::clear(bool)
{
    clear();
}

ImageCacheControl::Usage ImageCache::usage() const
{
    QMutexLocker l(&m_lock);
    Usage u;
    u.images = int(m_items.size());
    u.bytes = m_bytes;
    u.maxBytes = m_maxBytes;
    u.maxEntries = m_maxEntries;
    return u;
}

void ImageCache::evict()
{
    // Example: limits of 100 bytes and 2 entries, holding A and B at 40 bytes each. Inserting C
    // makes 120 bytes in 3 entries, so A goes, leaving 80 bytes in 2 entries.
    while (!m_items.isEmpty() && (m_bytes > m_maxBytes || m_items.size() > m_maxEntries)) {
        m_bytes -= costOf(m_items.first().image);
        m_items.removeFirst();
    }
}

ImageCache &appImageCache()
{
    static ImageCache cache;
    return cache;
}

CachingImageProvider::CachingImageProvider(ImageCache &cache)
    : QQuickImageProvider(QQuickImageProvider::Image), m_cache(cache)
{
}

QImage CachingImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Example: "qrc:/img/logo.png" asked at 300x200 gives the key "qrc:/img/logo.png@300x200" and
    // reads ":/img/logo.png"; the same address at another size is cached apart.
    const QString key = id + QLatin1Char('@') + QString::number(requestedSize.width()) + QLatin1Char('x')
        + QString::number(requestedSize.height());
    QImage image;
    if (!m_cache.lookup(key, &image)) {
        const QUrl url(id);
        QString path = id;
        if (url.scheme() == QLatin1String("file"))
            path = url.toLocalFile();
        else if (url.scheme() == QLatin1String("qrc"))
            path = QLatin1Char(':') + url.path();
        QImageReader reader(path);
        if (requestedSize.isValid() && !requestedSize.isEmpty())
            reader.setScaledSize(reader.size().scaled(requestedSize, Qt::KeepAspectRatio));
        image = reader.read();
        // A failed read is not cached, so the next request tries the file again.
        if (!image.isNull())
            m_cache.insert(key, image);
    }
    if (size)
        *size = image.size();
    return image;
}
