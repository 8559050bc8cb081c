#pragma once
// What the catalogue and the guide need to know of the active line: its access key (the
// programme stock is tagged with it), a fresh connection for a request, and a signal for
// every change that screens must see (a switch of line among them).

#include "sources/providers/catalogue.h"

#include <QObject>
#include <QString>

class HostFailover;
class SettingsStore;

class ActiveLine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Lower-case hex SHA-256 of the line's kind, host, user and list address.
    virtual QString accessKey() const = 0;
    // A snapshot of the line at this moment.
    virtual SourceConnection connection() const = 0;

Q_SIGNALS:
    void changed();
};

// The active line of the settings store; `changed` follows its change counter.
class SettingsActiveLine : public ActiveLine
{
    Q_OBJECT
public:
    SettingsActiveLine(const SettingsStore &settings, const HostFailover &failover, QObject *parent = nullptr);
    QString accessKey() const override;
    SourceConnection connection() const override;

private:
    const SettingsStore &m_settings;
    const HostFailover &m_failover;
};
