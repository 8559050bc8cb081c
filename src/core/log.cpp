#include "core/log.h"

#include "core/clock.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

namespace {

constexpr qint64 kFlushDelayMs = 1000;
constexpr int kDefaultLimit = 20000;

struct BufferState
{
    QMutex mutex;
    QList<LogEntry> entries;
    int limit = kDefaultLimit;
    int dropped = 0;
    Clock *clock = nullptr;
    ClockTimer *timer = nullptr;
    bool timerPending = false;
    std::function<void()> flushHandler;
};

BufferState &state()
{
    static BufferState s;
    return s;
}

QMutex g_sourceMutex;
std::function<MaskingSource()> g_source;

MaskingSource currentSource()
{
    QMutexLocker lock(&g_sourceMutex);
    return g_source ? g_source() : MaskingSource{};
}

// Replaces every occurrence of `needle` by "***".
void replaceAll(QString &text, const QString &needle)
{
    if (!needle.isEmpty())
        text.replace(needle, QStringLiteral("***"), Qt::CaseSensitive);
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// A short password (1 to 3 characters) is masked where it stands as a whole word: replacing
// it inside longer words would wreck every line, leaving it alone would show it.
void replaceWholeWord(QString &text, const QString &needle)
{
    qsizetype from = 0;
    while ((from = text.indexOf(needle, from, Qt::CaseSensitive)) >= 0) {
        const qsizetype end = from + needle.size();
        const bool before = from > 0 && isWordChar(text.at(from - 1));
        const bool after = end < text.size() && isWordChar(text.at(end));
        if (!before && !after) {
            text.replace(from, needle.size(), QStringLiteral("***"));
            from += 3;
        } else {
            from = end;
        }
    }
}

// The host part of a configured address; parsing an address is costly next to the masking
// itself, and the same few addresses come back on every line.
QString hostOf(const QString &address)
{
    static QMutex mutex;
    static QHash<QString, QString> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(address);
    if (it != cache.constEnd())
        return *it;
    const QUrl url(address, QUrl::StrictMode);
    const QString host = url.isValid() ? url.host() : QString();
    if (cache.size() > 256)
        cache.clear();
    cache.insert(address, host);
    return host;
}

void maskConfigured(QString &text, const QString &value, bool anyLength)
{
    const QString v = value.trimmed();
    if (v.size() >= 4)
        replaceAll(text, v);
    else if (anyLength && !v.isEmpty())
        replaceWholeWord(text, v);
}

} // namespace

QString maskSecrets(const QString &input, bool maskHosts)
{
    using RE = QRegularExpression;
    static const RE queryValues(
        QStringLiteral(R"(([?&](?:username|password|user|pass|pwd|token|access_token|api_key|key|mac)=)[^&\s"']*)"),
        RE::CaseInsensitiveOption);
    static const RE streamPaths(QStringLiteral(R"(/(live|movie|series|timeshift)/[^/\s]+/[^/\s]+/)"),
                                RE::CaseInsensitiveOption);
    static const RE shortPaths(QStringLiteral(R"((://[^/\s]+/)[^/\s]+/[^/\s]+/(\d+\.[A-Za-z0-9]{2,4}))"));
    static const RE userInfo(QStringLiteral(R"((://)[^/@\s:]+:[^/@\s]+@)"));
    static const RE bearer(QStringLiteral(R"((\bBearer\s+)[^\s"',;]+)"), RE::CaseInsensitiveOption);
    static const RE jsonFields(
        QStringLiteral(R"re(("(?:username|password|user|pass|pwd|token|access_token|api_key|key)"\s*:\s*")(?:[^"\\]|\\.)*")re"),
        RE::CaseInsensitiveOption);

    QString text = input;
    // Cheap pre-checks keep the common line (no address, no credential field) regex-free.
    const bool hasUrlish = text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('?'))
                           || text.contains(QLatin1Char('&'));
    if (hasUrlish) {
        if (text.contains(QLatin1Char('=')))
            text.replace(queryValues, QStringLiteral("\\1***"));
        if (text.contains(QLatin1Char('/'))) {
            text.replace(streamPaths, QStringLiteral("/\\1/***/***/"));
            if (text.contains(QLatin1String("://"))) {
                text.replace(shortPaths, QStringLiteral("\\1***/***/\\2"));
                if (text.contains(QLatin1Char('@')))
                    text.replace(userInfo, QStringLiteral("\\1***:***@"));
            }
        }
    }
    if (text.contains(QLatin1String("earer"), Qt::CaseInsensitive))
        text.replace(bearer, QStringLiteral("\\1***"));
    if (text.contains(QLatin1Char('"')) && text.contains(QLatin1Char(':')))
        text.replace(jsonFields, QStringLiteral("\\1***\""));

    const MaskingSource src = currentSource();
    // Longer secrets first, so a password that contains a user name is masked whole.
    maskConfigured(text, src.activeUser, false);
    maskConfigured(text, src.activePassword, true);
    for (const QString &s : src.otherSecrets)
        maskConfigured(text, s, false);
    for (const QString &s : src.userNames)
        maskConfigured(text, s, false);
    for (const QString &s : src.passwords)
        maskConfigured(text, s, true);

    if (maskHosts) {
        QStringList members;
        auto add = [&members](const QString &h) {
            const QString t = h.trimmed();
            if (t.size() >= 4 && !members.contains(t))
                members.append(t);
        };
        add(src.activeHost);
        for (const QString &h : src.activeHosts)
            add(h);
        for (const QString &m : std::as_const(members))
            replaceAll(text, m);
        for (const QString &m : std::as_const(members)) {
            const QString host = hostOf(m);
            if (host.size() >= 4)
                replaceAll(text, host);
        }
    }
    return text;
}

void setMaskingSource(std::function<MaskingSource()> source)
{
    QMutexLocker lock(&g_sourceMutex);
    g_source = std::move(source);
}

void appendLog(const QString &text)
{
    const QString masked = maskSecrets(text, true);
    BufferState &s = state();
    Clock *clock = LogBuffer::clock();
    {
        QMutexLocker lock(&s.mutex);
        s.entries.append({formatLocalTimestamp(clock->nowUs()), masked});
        if (s.limit > 0 && s.entries.size() > s.limit) {
            const qsizetype over = s.entries.size() - s.limit;
            s.entries.remove(0, over);
            s.dropped += static_cast<int>(over);
        }
    }
    LogBuffer::armFlushTimer();
}

namespace LogBuffer {

QList<LogEntry> takeAll()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    QList<LogEntry> out;
    out.swap(s.entries);
    return out;
}

bool isEmpty()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.entries.isEmpty();
}

int size()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    return static_cast<int>(s.entries.size());
}

void setFlushHandler(std::function<void()> handler)
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    s.flushHandler = std::move(handler);
}

void armFlushTimer()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.timerPending)
        return;
    // The timer lives on the thread that owns the clock's timers (the main thread); a line
    // logged from elsewhere is still written by the next flush that runs there.
    if (!s.timer) {
        s.timer = s.clock ? s.clock->createTimer() : Clock::system()->createTimer();
        s.timer->setSingleShot(true);
        QObject::connect(s.timer, &ClockTimer::timeout, [] {
            std::function<void()> handler;
            {
                BufferState &st = state();
                QMutexLocker l(&st.mutex);
                handler = st.flushHandler;
                st.timerPending = false;
            }
            if (handler)
                handler();
            else if (!isEmpty())
                armFlushTimer(); // nobody drains yet: keep the lines waiting
        });
    }
    s.timerPending = true;
    if (s.timer->thread() == QThread::currentThread())
        s.timer->start(kFlushDelayMs);
    else
        QMetaObject::invokeMethod(s.timer, [t = s.timer] { t->start(kFlushDelayMs); }, Qt::QueuedConnection);
}

void clearFlushTimer()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    s.timerPending = false;
}

bool flushTimerPending()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.timerPending;
}

void setLimit(int limit)
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    s.limit = limit;
}

int droppedCount()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.dropped;
}

void resetDroppedCount()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    s.dropped = 0;
}

void setClock(Clock *clock)
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.clock == clock)
        return;
    s.clock = clock;
    delete s.timer; // a timer of the old clock would never fire on the new one
    s.timer = nullptr;
    s.timerPending = false;
}

Clock *clock()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.clock ? s.clock : Clock::system();
}

} // namespace LogBuffer
