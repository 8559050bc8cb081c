/*
 * Masks credentials, configured secrets and host names out of log text, then keeps the masked
 * lines in a process-wide buffer that a single-shot timer hands to a flush handler. maskSecrets
 * applies pattern rules for query values, stream paths, user info, auth headers, cookies, JSON
 * fields and address options, first decoding percent-encoded words up to two levels deep. It then
 * replaces the secrets and hosts supplied by the callback set through setMaskingSource. appendLog
 * masks a line, stamps it with the LogBuffer clock, trims the buffer to its limit while counting
 * drops, and arms the timer; the flush handler drains the buffer with takeAll.
 */
#include "core/log.h"

#include "core/clock.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qint64 kFlushDelayMs = 1000;
// A limit of 0 or less turns trimming off.
constexpr int kDefaultLimit = 20000;

// Every field is guarded by mutex. timerPending stays true from arming until the timeout, so a
// burst of lines is flushed one second after its first line, not its last.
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

// The callback runs with this lock held on every masking, from whatever thread logs.
QMutex g_sourceMutex;
std::function<MaskingSource()> g_source;

// With no source set only the pattern rules apply.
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
    // Example with "ab" in "ab cab ab": the first "ab" is masked and the search resumes past
    // "***". The one inside "cab" follows a letter and is skipped, and the last is masked, giving
    // "*** cab ***". Skipping 3 keeps a needle such as "**" from matching its own mask.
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
    // Invalid addresses are cached as an empty host. The cache is emptied whole once it holds more
    // than 256 entries.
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

// Values of four or more characters are replaced everywhere. Shorter ones are masked only when
// anyLength is set, and then as whole words, so a user name "bob" stays while a password "bob" is
// masked.
void maskConfigured(QString &text, const QString &value, bool anyLength)
{
    if (value.size() >= 4)
        replaceAll(text, value);
    else if (anyLength && !value.isEmpty())
        replaceWholeWord(text, value);
}

// ASCII letters, digits, "-" and "_" only.
bool isOptionNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
}

bool endsOptionValue(QChar c)
{
    return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('&')
           || c == QLatin1Char('|');
}

// Options a playlist appends to a stream address ("…|user-agent=…&referer=…&cookie=…"):
// every value after the "|" is masked, the names stay.
void maskAddressOptions(QString &text)
{
    // Example: "x|user-agent=Foo&referer=r y" becomes "x|user-agent=***&referer=*** y". After each
    // value i lands just past "***", on the "&" that starts the next option or on whatever ends
    // the list.
    qsizetype bar = 0;
    while ((bar = text.indexOf(QLatin1Char('|'), bar)) >= 0) {
        qsizetype i = bar + 1;
        while (i < text.size() && text.at(i).isLetter()) {
            qsizetype name = i;
            while (name < text.size() && isOptionNameChar(text.at(name)))
                ++name;
            if (name >= text.size() || text.at(name) != QLatin1Char('='))
                break;
            qsizetype end = name + 1;
            while (end < text.size() && !endsOptionValue(text.at(end)))
                ++end;
            text.replace(name + 1, end - name - 1, QStringLiteral("***"));
            i = name + 4;
            if (i >= text.size() || text.at(i) != QLatin1Char('&'))
                break;
            ++i;
        }
        // Guarantees progress when no option followed the bar.
        bar = std::max(i, bar + 1);
    }
}

struct Secret
{
    QString value;  // trimmed
    bool anyLength; // passwords: short ones are masked as whole words
};

QString maskPatternsAndSecrets(const QString &input, const MaskingSource &src, bool maskHosts, int depth);

// A percent-encoded address inside another one (a proxy's "url=http%3A%2F%2F…") hides its
// credentials from every pattern: such a word is decoded and masked, and written decoded
// when the masking found something in it.
void maskEncodedWords(QString &text, const MaskingSource &src, bool maskHosts, int depth)
{
    static const QRegularExpression encoded(QStringLiteral(R"([^\s"']*%[0-9A-Fa-f]{2}[^\s"']*)"));
    QString out;
    qsizetype last = 0;
    bool changed = false;
    auto it = encoded.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString word = m.captured(0);
        const QString decoded = QUrl::fromPercentEncoding(word.toUtf8());
        if (decoded == word)
            continue;
        const QString masked = maskPatternsAndSecrets(decoded, src, maskHosts, depth + 1);
        if (masked == decoded)
            continue;
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += masked;
        last = m.capturedEnd(0);
        changed = true;
    }
    if (changed) {
        out += QStringView(text).mid(last);
        text = out;
    }
}

QString maskPatternsAndSecrets(const QString &input, const MaskingSource &src, bool maskHosts, int depth)
{
    using RE = QRegularExpression;
    // Keeps "name=" and masks up to "&", whitespace or a quote, so "?user=a&pass=b" becomes
    // "?user=***&pass=***".
    static const RE queryValues(
        QStringLiteral(R"(([?&](?:username|password|user|pass|pwd|token|access_token|api_key|key|mac)=)[^&\s"']*)"),
        RE::CaseInsensitiveOption);
    static const RE streamPaths(QStringLiteral(R"(/(live|movie|series|timeshift)/[^/\s]+/[^/\s]+/)"),
                                RE::CaseInsensitiveOption);
    static const RE shortPaths(QStringLiteral(R"((://[^/\s]+/)[^/\s]+/[^/\s]+/(\d+\.[A-Za-z0-9]{2,4}))"));
    // The password may hold "@" itself: the user information ends at the last "@" before
    // the path.
    static const RE userInfo(QStringLiteral(R"((://)[^/?#\s:]+:[^/?#\s]*@)"));
    static const RE authorization(QStringLiteral(R"((\b(?:Bearer|Basic)\s+)[^\s"',;]+)"), RE::CaseInsensitiveOption);
    // Masks everything after "Cookie:" or "Set-Cookie:" up to the end of the line.
    static const RE cookieHeader(QStringLiteral(R"((\b(?:Set-)?Cookie\s*:\s*)[^\r\n]*)"), RE::CaseInsensitiveOption);
    static const RE cookieMac(QStringLiteral(R"((\bmac=)[^;&\s"',]*)"), RE::CaseInsensitiveOption);
    // Masks string values only, escaped quotes included: "pass": "a\"b" becomes "pass": "***".
    static const RE jsonFields(
        QStringLiteral(R"re(("(?:username|password|user|pass|pwd|token|access_token|api_key|key)"\s*:\s*")(?:[^"\\]|\\.)*")re"),
        RE::CaseInsensitiveOption);

    QString text = input;
    // The depth bound stops the recursion through maskEncodedWords after two nested decodings.
    if (depth < 2 && text.contains(QLatin1Char('%')))
        maskEncodedWords(text, src, maskHosts, depth);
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
    if (text.contains(QLatin1Char('|')) && text.contains(QLatin1Char('=')))
        maskAddressOptions(text);
    if (text.contains(QLatin1String("ookie"), Qt::CaseInsensitive))
        text.replace(cookieHeader, QStringLiteral("\\1***"));
    if (text.contains(QLatin1String("mac="), Qt::CaseInsensitive))
        text.replace(cookieMac, QStringLiteral("\\1***"));
    if (text.contains(QLatin1String("earer"), Qt::CaseInsensitive) || text.contains(QLatin1String("asic"), Qt::CaseInsensitive))
        text.replace(authorization, QStringLiteral("\\1***"));
    if (text.contains(QLatin1Char('"')) && text.contains(QLatin1Char(':')))
        text.replace(jsonFields, QStringLiteral("\\1***\""));

    // Longest secrets first, so that a password holding a user name (or any secret holding
    // another) is masked whole instead of leaving its rest in the clear.
    QList<Secret> secrets;
    // Trims and skips blank values. A value given twice keeps one entry with anyLength set if
    // either source set it, so a short value that is also a password is still masked as a word.
    auto add = [&secrets](const QString &value, bool anyLength) {
        const QString v = value.trimmed();
        if (v.isEmpty())
            return;
        for (Secret &s : secrets) {
            if (s.value == v) {
                s.anyLength = s.anyLength || anyLength;
                return;
            }
        }
        secrets.append({v, anyLength});
    };
    add(src.activeUser, false);
    add(src.activePassword, true);
    for (const QString &s : src.otherSecrets)
        add(s, false);
    for (const QString &s : src.userNames)
        add(s, false);
    for (const QString &s : src.passwords)
        add(s, true);
    // Example: user "anna" and password "anna2024". Masking "anna" first would leave "***2024", so
    // the password goes first; equal lengths keep their insertion order.
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const Secret &a, const Secret &b) { return a.value.size() > b.value.size(); });
    for (const Secret &s : std::as_const(secrets))
        maskConfigured(text, s.value, s.anyLength);

    // Hosts of four or more characters are masked as configured, then by the host part parsed from
    // them, so an address with scheme and port hides both in full and as a bare host name.
    if (maskHosts) {
        QStringList members;
        auto addHost = [&members](const QString &h) {
            const QString t = h.trimmed();
            if (t.size() >= 4 && !members.contains(t))
                members.append(t);
        };
        addHost(src.activeHost);
        for (const QString &h : src.activeHosts)
            addHost(h);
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

} // namespace

QString maskSecrets(const QString &input, bool maskHosts)
{
    return maskPatternsAndSecrets(input, currentSource(), maskHosts, 0);
}

// The callback must not log itself: it runs under g_sourceMutex, which masking takes again.
void setMaskingSource(std::function<MaskingSource()> source)
{
    QMutexLocker lock(&g_sourceMutex);
    g_source = std::move(source);
}

// Masking runs before the buffer lock is taken, and the clock is fetched before it too, because
// LogBuffer::clock locks the same non-recursive mutex. At the default limit a 20001st entry
// removes the oldest one and adds 1 to the dropped count.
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
    // Called after the lock is released, since armFlushTimer takes it again.
    LogBuffer::armFlushTimer();
}

namespace LogBuffer {

// Leaves the buffer empty and does not touch the dropped count.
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

// The handler is copied out and called without the lock, so it may call takeAll.
void setFlushHandler(std::function<void()> handler)
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    s.flushHandler = std::move(handler);
}

// Once the timer is pending, further calls do nothing until it fires.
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
        // The flag is cleared and the handler copied under the lock, then called outside it. With
        // no handler the timer is re-armed while lines remain, so they wait instead of being lost.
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
    // On another thread the start is queued to the timer's own thread instead of being called
    // directly.
    if (s.timer->thread() == QThread::currentThread())
        s.timer->start(kFlushDelayMs);
    else
        QMetaObject::invokeMethod(s.timer, [t = s.timer] { t->start(kFlushDelayMs); }, Qt::QueuedConnection);
}

// Clears only the flag; a timer already started still fires, and the next append may start it
// again.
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

// Applies from the next appended line on.
void setLimit(int limit)
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    s.limit = limit;
}

// The entries trimmed since the last reset.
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

// Setting the same clock again keeps the timer. A new clock deletes the old timer and clears the
// flag, so the next append creates a timer on the new clock.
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

// Falls back to the system clock when none was set.
Clock *clock()
{
    BufferState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.clock ? s.clock : Clock::system();
}

} // namespace LogBuffer
