#pragma once
// Which of the active line's addresses is in use. Requests and streams report their
// outcome here; when the address in use keeps failing for long enough, the next automatic
// address takes over, and URLs built for another listed address are moved onto the one in use.

#include "core/enums.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Clock;

class HostFailover
{
public:
    explicit HostFailover(Clock *clock = nullptr);

    // The line's addresses and their modes (missing modes count as auto). With
    // `hideAddresses` the log names no address (sealed lines, addresses shown by label).
    void configure(const QStringList &addresses, const QList<AdressModus> &modes, bool hideAddresses = false);

    QString currentUrl() const;
    int currentIndex() const { return m_currentIndex; }
    int preferredIndex() const;
    AdressModus modeAt(int index) const;
    bool canSwitch() const;
    std::optional<int> nextIndex(int from) const;
    qint64 thresholdMs() const;
    const QStringList &addresses() const { return m_addresses; }
    bool isFailing() const { return m_failingSinceMs.has_value() || m_failureCount > 0; }
    int failureCount() const { return m_failureCount; }

    QString knownPrefixOf(const QString &url) const;
    QString rewrite(const QString &url) const;
    void reportSuccess(const QString &address);
    void reportUrlSuccess(const QString &url);
    // The new address when this failure made the switch.
    std::optional<QString> reportFailure(const QString &address);
    // The URL to try instead of a failed stream URL.
    std::optional<QString> failoverUrl(const QString &url);

private:
    void clearFailures();

    Clock *m_clock;
    QStringList m_addresses;
    QList<AdressModus> m_modes;
    int m_currentIndex = 0;
    std::optional<qint64> m_failingSinceMs;
    int m_failureCount = 0;
    bool m_hideAddresses = false;
};
