#include "platform/platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QSysInfo>
#include <QStorageInfo>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {

QString applicationSupportFolder()
{
    // XDG data home, so a test that points HOME or XDG_DATA_HOME elsewhere gets its own folder.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("Telvar"));
}

QString userCacheFolder()
{
    // XDG cache home (~/.cache/Telvar).
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("Telvar"));
}

qint64 residentMemoryBytes()
{
    // /proc/self/statm: size resident shared ... in pages. Read with plain POSIX calls so that
    // the crash log can call this from anywhere without touching Qt's file machinery.
    int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[128];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    long long size = 0, resident = 0;
    if (std::sscanf(buf, "%lld %lld", &size, &resident) != 2)
        return -1;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return -1;
    return static_cast<qint64>(resident) * page;
}

qint64 peakResidentMemoryBytes()
{
    // The "VmHWM:" line of /proc/self/status, in kB.
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    const char *line = std::strstr(buf, "VmHWM:");
    long long kb = 0;
    if (!line || std::sscanf(line + 6, "%lld", &kb) != 1)
        return -1;
    return static_cast<qint64>(kb) * 1024;
}

qint64 msSinceProcessStart()
{
    // Field 22 of /proc/self/stat is the start in clock ticks since boot, on the boot-time
    // clock (which counts suspended time too). The command name in field 2 may hold blanks
    // and parentheses, so the fields are counted from its closing parenthesis.
    int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    const char *p = std::strrchr(buf, ')');
    if (!p)
        return -1;
    // After ") " comes field 3; field 22 is 19 fields further.
    ++p;
    for (int field = 3; field < 22 && p; ++field) {
        p = std::strchr(p + 1, ' ');
    }
    unsigned long long ticks = 0;
    if (!p || std::sscanf(p + 1, "%llu", &ticks) != 1)
        return -1;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return nowMs - qint64(ticks * 1000 / (unsigned long long)perSecond);
}

qint64 threadCpuTimeNs()
{
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return -1;
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool resetPeakResidentMemory()
{
    // Writing 5 to clear_refs sets VmHWM back to the current resident size.
    int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

void releasePages(void *data, qsizetype size)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || size <= 0)
        return;
    const auto begin = (reinterpret_cast<quintptr>(data) + quintptr(page) - 1) & ~quintptr(page - 1);
    const auto end = (reinterpret_cast<quintptr>(data) + quintptr(size)) & ~quintptr(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_DONTNEED);
}

bool populatePages(void *data, qsizetype size)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels answer EINVAL
#endif
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || size <= 0)
        return false;
    // Whole pages that touch the range: the first and last may be shared with neighbours,
    // which is harmless as the content stays as it is.
    const auto begin = reinterpret_cast<quintptr>(data) & ~quintptr(page - 1);
    const auto end = (reinterpret_cast<quintptr>(data) + quintptr(size) + quintptr(page) - 1) & ~quintptr(page - 1);
    return ::madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_POPULATE_WRITE) == 0;
}

bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
    return ::fsync(file.handle()) == 0;
}

QVariantMap memoryMap()
{
    return {};
}

QVariantList previousExitReasons()
{
    return {};
}

namespace {

QString readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(65536));
}

// The value of the first "<key><sep>" line of a text, trimmed; quotes of os-release dropped.
QString fieldOf(const QString &text, const QString &key, QChar sep)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(sep);
        if (at > 0 && line.left(at).trimmed() == key) {
            QString v = line.mid(at + 1).trimmed();
            if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return QString();
}

qint64 meminfoMb(const QString &meminfo, const QString &key)
{
    const QString v = fieldOf(meminfo, key, QLatin1Char(':')); // "16316412 kB"
    bool ok = false;
    const qint64 kb = v.section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    return ok ? kb / 1024 : -1;
}

// The first display adapter the kernel lists: its driver and PCI ids.
QString firstGraphicsAdapter()
{
    const QDir drm(QStringLiteral("/sys/class/drm"));
    QStringList cards = drm.entryList({QStringLiteral("card?"), QStringLiteral("card??")}, QDir::Dirs | QDir::System);
    cards.sort();
    for (const QString &card : std::as_const(cards)) {
        const QString uevent = readSmallFile(drm.filePath(card + QStringLiteral("/device/uevent")));
        const QString driver = fieldOf(uevent, QStringLiteral("DRIVER"), QLatin1Char('='));
        if (driver.isEmpty())
            continue;
        const QString ids = fieldOf(uevent, QStringLiteral("PCI_ID"), QLatin1Char('='));
        return ids.isEmpty() ? driver : QStringLiteral("%1 (%2)").arg(driver, ids);
    }
    return QString();
}

} // namespace

QString deviceInformation()
{
    QStringList lines;
    const auto add = [&lines](const char *key, const QString &value) {
        if (!value.trimmed().isEmpty())
            lines << QLatin1String(key) + QLatin1Char('=') + value.trimmed().simplified();
    };
    const QString osRelease = readSmallFile(QStringLiteral("/etc/os-release"));
    QString os = fieldOf(osRelease, QStringLiteral("PRETTY_NAME"), QLatin1Char('='));
    if (!os.isEmpty())
        os += QStringLiteral(" (Linux %1)").arg(QSysInfo::kernelVersion());
    add("os", os);
    const QString meminfo = readSmallFile(QStringLiteral("/proc/meminfo"));
    const qint64 total = meminfoMb(meminfo, QStringLiteral("MemTotal"));
    const qint64 avail = meminfoMb(meminfo, QStringLiteral("MemAvailable"));
    if (total > 0 && avail >= 0) {
        add("ramTotalMb", QString::number(total));
        add("ramFreiMb", QString::number(avail));
    }
    const QString dmi = QStringLiteral("/sys/class/dmi/id/");
    add("modell", readSmallFile(dmi + QStringLiteral("sys_vendor")).trimmed() + QLatin1Char(' ')
                      + readSmallFile(dmi + QStringLiteral("product_name")).trimmed());
    add("cpu", fieldOf(readSmallFile(QStringLiteral("/proc/cpuinfo")), QStringLiteral("model name"), QLatin1Char(':')));
    add("gpu", firstGraphicsAdapter());
    const QStorageInfo root = QStorageInfo::root();
    if (root.isValid()) {
        add("romTotalBytes", QString::number(root.bytesTotal()));
        add("romFreiBytes", QString::number(root.bytesAvailable()));
    }
    return lines.join(QLatin1Char('\n'));
}

QString platformName()
{
    return QStringLiteral("linux");
}

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::rename(a.constData(), b.constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

QString systemCaBundleFile()
{
    // The bundles that distributions build from their trusted authorities, Debian's first;
    // OpenSSL's own default file (a link to Debian's bundle there) after them.
    static const char *const candidates[] = {
        "/etc/ssl/certs/ca-certificates.crt", // Debian, Ubuntu, Arch
        "/etc/pki/tls/certs/ca-bundle.crt",   // Fedora, RHEL
        "/etc/ssl/ca-bundle.pem",             // openSUSE
        "/etc/ssl/cert.pem",                  // Alpine
        "/usr/lib/ssl/cert.pem",              // OpenSSL's default
    };
    for (const char *path : candidates) {
        const QString p = QString::fromLatin1(path);
        if (QFileInfo(p).isReadable())
            return p;
    }
    return {};
}

bool keyringServicePresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QStringList services = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                                  QStringLiteral("org.kde.kwalletd5")};
    for (const QString &name : services)
        if (bus.interface()->isServiceRegistered(name).value())
            return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    if (activatable.isValid())
        for (const QString &name : services)
            if (activatable.value().contains(name))
                return true;
    return false;
}

namespace {
// Under X11 the window system tells every client of a window it destroyed; other platforms
// never hand this filter an xcb event.
class WindowDestroyedFilter : public QAbstractNativeEventFilter
{
public:
    WindowDestroyedFilter(quintptr windowId, std::function<void()> gone) : m_window(windowId), m_gone(std::move(gone)) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!m_gone || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
            return false;
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
        if (destroyed->window != m_window)
            return false;
        std::function<void()> gone = std::move(m_gone);
        m_gone = nullptr;
        gone();
        return false;
    }

private:
    quintptr m_window;
    std::function<void()> m_gone;
};
} // namespace

void watchNativeWindowDestroyed(quintptr windowId, QObject *context, std::function<void()> gone)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !context || !windowId)
        return;
    auto *filter = new WindowDestroyedFilter(windowId, std::move(gone));
    app->installNativeEventFilter(filter);
    QObject::connect(context, &QObject::destroyed, app, [filter] {
        if (QCoreApplication *a = QCoreApplication::instance())
            a->removeNativeEventFilter(filter);
        delete filter;
    });
}

} // namespace platform
