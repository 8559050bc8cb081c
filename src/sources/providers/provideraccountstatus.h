#pragma once
// The active line's latest account information from the provider (status, expiry,
// connections), refreshed in the background; the expiry banner and notices read it here.

#include "sources/providers/xtreamsource.h"

#include <QObject>

#include <functional>
#include <optional>

class Clock;

class ProviderAccountStatus : public QObject
{
    Q_OBJECT
public:
    // The connection of the active line, or none when it has no Xtream host (left out: none).
    using ConnectionSource = std::function<std::optional<SourceConnection>()>;

    explicit ProviderAccountStatus(Clock *clock = nullptr, ConnectionSource source = {},
                                   XtreamSource::Services services = {}, QObject *parent = nullptr);

    const std::optional<ProviderAccountInfo> &current() const { return m_current; }

    // Never fails: any failure leaves `current` as it was. Completes when done.
    QFuture<void> refresh();

    std::optional<int> daysLeft() const;
    bool expiresSoon() const;
    bool isExpired() const;

Q_SIGNALS:
    void currentChanged();

private:
    Clock *m_clock;
    ConnectionSource m_source;
    XtreamSource::Services m_services;
    std::optional<ProviderAccountInfo> m_current;
};
