/*
 * Tracks which of a line's addresses is in use and decides when to move to another. configure
 * cleans the address list, pairs it with modes and keeps the current address if it is still listed
 * and not set to "aus". Failures reported against the current address open a window timed on the
 * monotonic clock. Once that window reaches the threshold, the next "auto_" address becomes
 * current and the failure state is cleared; a success on the current address clears it as well.
 * URLs are tied to a listed address by the longest matching prefix that ends at a path boundary,
 * and rewrite and failoverUrl move them onto the address in use.
 */
#include "sources/providers/hostfailover.h"

#include "core/clock.h"
#include "core/log.h"

namespace {
// The current address must have failed for this long before a switch: 20 s when it is the
// preferred one, 5 s for any other.
constexpr qint64 kPreferredThresholdMs = 20000;
constexpr qint64 kOtherThresholdMs = 5000;
} // namespace

// A null clock falls back to the system clock.
HostFailover::HostFailover(Clock *clock) : m_clock(clock ? clock : Clock::system()) {}

void HostFailover::configure(const QStringList &addresses, const QList<AdressModus> &modes, bool hideAddresses)
{
    QStringList cleaned;
    QList<AdressModus> cleanedModes;
    for (int i = 0; i < addresses.size(); ++i) {
        QString a = addresses.at(i).trimmed();
        if (a.isEmpty())
            continue;
        while (a.endsWith(QLatin1Char('/')))
            a.chop(1);
        // A position keeps the mode given for it; the mode list pairs with the kept addresses.
        cleanedModes << (cleanedModes.size() < modes.size() ? modes.at(cleanedModes.size()) : AdressModus::auto_);
        cleaned << a;
    }
    // Read before the lists are replaced, so the address in use stays current after reconfiguring
    // if it is still listed and its mode is not "aus"; otherwise the preferred index takes over.
    const QString before = currentUrl();
    m_addresses = cleaned;
    m_modes = cleanedModes;
    m_hideAddresses = hideAddresses;
    const int at = before.isEmpty() ? -1 : m_addresses.indexOf(before);
    m_currentIndex = (at < 0 || modeAt(at) == AdressModus::aus) ? preferredIndex() : at;
    clearFailures();
}

QString HostFailover::currentUrl() const
{
    if (m_addresses.isEmpty())
        return QString();
    return m_addresses.at(m_currentIndex % m_addresses.size());
}

int HostFailover::preferredIndex() const
{
    // The first "an" address wins, else the first that is not "aus", else 0, even when every
    // address is "aus".
    for (int i = 0; i < m_addresses.size(); ++i)
        if (modeAt(i) == AdressModus::an)
            return i;
    for (int i = 0; i < m_addresses.size(); ++i)
        if (modeAt(i) != AdressModus::aus)
            return i;
    return 0;
}

AdressModus HostFailover::modeAt(int index) const
{
    return index >= 0 && index < m_modes.size() ? m_modes.at(index) : AdressModus::auto_;
}

bool HostFailover::canSwitch() const
{
    // A switch needs at least two addresses, none pinned as "an", and at least two set to "auto_".
    if (m_addresses.size() < 2)
        return false;
    int automatic = 0;
    for (int i = 0; i < m_addresses.size(); ++i) {
        const AdressModus m = modeAt(i);
        if (m == AdressModus::an)
            return false;
        if (m == AdressModus::auto_)
            ++automatic;
    }
    return automatic >= 2;
}

std::optional<int> HostFailover::nextIndex(int from) const
{
    const int n = m_addresses.size();
    if (n == 0)
        return std::nullopt;
    for (int step = 1; step <= n; ++step) {
        // The double modulo keeps a negative `from` in range; the walk gives up when it wraps back
        // to `from`, so with n = 3 and from = 1 only 2 and then 0 are tried.
        const int candidate = ((from + step) % n + n) % n;
        if (candidate == ((from % n) + n) % n)
            return std::nullopt;
        if (modeAt(candidate) == AdressModus::auto_)
            return candidate;
    }
    return std::nullopt;
}

qint64 HostFailover::thresholdMs() const
{
    return m_currentIndex == preferredIndex() ? kPreferredThresholdMs : kOtherThresholdMs;
}

QString HostFailover::knownPrefixOf(const QString &url) const
{
    QString best;
    for (const QString &a : m_addresses) {
        if (!url.startsWith(a))
            continue;
        if (url.size() != a.size() && url.at(a.size()) != QLatin1Char('/'))
            continue;
        if (a.size() > best.size())
            best = a;
    }
    return best;
}

QString HostFailover::rewrite(const QString &url) const
{
    const QString prefix = knownPrefixOf(url);
    const QString current = currentUrl();
    // The URL is returned unchanged when it belongs to no listed address, when there is no current
    // address, or when it already uses the current one.
    if (prefix.isEmpty() || current.isEmpty() || prefix == current)
        return url;
    // With addresses a and b and b current, "a/live/1" becomes "b/live/1".
    return current + url.mid(prefix.size());
}

void HostFailover::reportSuccess(const QString &address)
{
    if (!isFailing())
        return;
    // Only a success on the current address ends the failure window; a success on a former address
    // does not.
    if (address == currentUrl())
        clearFailures();
}

void HostFailover::reportUrlSuccess(const QString &url)
{
    if (!isFailing())
        return;
    const QString prefix = knownPrefixOf(url);
    if (!prefix.isEmpty())
        reportSuccess(prefix);
}

std::optional<QString> HostFailover::reportFailure(const QString &address)
{
    // Failures of other addresses are ignored, as are failures while the current address is "an"
    // or while canSwitch() is false.
    if (address.isEmpty() || address != currentUrl() || modeAt(m_currentIndex) == AdressModus::an || !canSwitch())
        return std::nullopt;
    // Durations run on the monotonic clock, so a changed system time neither hurries nor
    // holds back a switch.
    const qint64 now = m_clock->monotonicMs();
    // The first failure opens the window; every failure, the first included, adds to the count.
    if (!m_failingSinceMs)
        m_failingSinceMs = now;
    ++m_failureCount;
    // With the first failure at 1000 ms and the preferred threshold, failures before 21000 ms
    // return none, and the first one at or after 21000 ms switches.
    if (now - *m_failingSinceMs < thresholdMs())
        return std::nullopt;
    const std::optional<int> next = nextIndex(m_currentIndex);
    if (!next)
        return std::nullopt;
    m_currentIndex = *next;
    // Duration and count are read before clearFailures() resets them for the log line.
    const qint64 outageSecs = (now - *m_failingSinceMs) / 1000;
    const int count = m_failureCount;
    clearFailures();
    const QString from = m_hideAddresses ? QStringLiteral("***") : address;
    const QString to = m_hideAddresses ? QStringLiteral("***") : currentUrl();
    appendLog(QStringLiteral("ADRESSE gewechselt nach %1s Ausfall (%2 Fehlschlaege): %3 → %4")
                  .arg(outageSecs)
                  .arg(count)
                  .arg(from, to));
    return currentUrl();
}

std::optional<QString> HostFailover::failoverUrl(const QString &url)
{
    const QString prefix = knownPrefixOf(url);
    if (prefix.isEmpty())
        return std::nullopt;
    const QString rest = url.mid(prefix.size());
    // A stream failing on the current address counts as a failure, and a new URL is given only
    // when that failure made the switch.
    if (prefix == currentUrl()) {
        const std::optional<QString> next = reportFailure(prefix);
        if (next && !next->isEmpty() && *next != prefix)
            return *next + rest;
        return std::nullopt;
    }
    // A URL on a listed address that is not current moves to the current one at once, without
    // counting a failure.
    const QString current = currentUrl();
    if (current.isEmpty())
        return std::nullopt;
    return current + rest;
}

void HostFailover::clearFailures()
{
    m_failingSinceMs.reset();
    m_failureCount = 0;
}
