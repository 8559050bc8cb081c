/*
 * FakeEngine stands in for MediaEngine. It writes each call from the controller into a
 * FakeEngineState that the test owns and can still read after the engine is gone, and it answers
 * property() and node() from maps the test fills. The engine holds only a raw pointer to that
 * state and never frees it, so the state must outlive every engine made on it.
 */
#pragma once
// A scripted media engine: records what the controller writes and lets a test report
// property changes, log messages and file events as libmpv would.

#include "playback/mediaengine.h"

#include <QHash>
#include <QList>
#include <QPair>

struct FakeEngineState
{
    QList<QPair<QString, QString>> creationOptions;
    QString logLevel;
    QList<QPair<QString, QVariant>> writes; // every setProperty, in order
    QList<QStringList> commands;
    QStringList observed;
    QHash<QString, QString> properties; // what property() answers
    QHash<QString, QVariant> nodes;     // what node() answers
    bool libmpv = true;
    bool failCreate = false;
    bool destroyed = false;

    // Walks the writes from the newest back, so a property written twice gives its later value. A
    // name never written gives an invalid QVariant, whose toString() is empty.
    QVariant lastWrite(const QString &name) const
    {
        for (auto it = writes.crbegin(); it != writes.crend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }
    // Keeps the order and any duplicates, one name per setProperty call.
    QStringList writtenNames() const
    {
        QStringList n;
        for (const auto &w : writes)
            n << w.first;
        return n;
    }
};

class FakeEngine : public MediaEngine
{
    Q_OBJECT
public:
    explicit FakeEngine(FakeEngineState *state) : m_state(state) {}

    // Options and log level are stored even when failCreate makes creation fail. In that case
    // error must be non-null, and isCreated stays false.
    bool create(const QList<QPair<QString, QString>> &options, const QString &logLevel, QString *error) override
    {
        m_state->creationOptions = options;
        m_state->logLevel = logLevel;
        if (m_state->failCreate) {
            *error = QStringLiteral("no engine");
            return false;
        }
        m_created = true;
        return true;
    }
    bool isCreated() const override { return m_created; }
    // Ignores the error pointer and only records the value, so property() does not see what was
    // written here.
    bool setProperty(const QString &name, const QVariant &value, QString * = nullptr) override
    {
        m_state->writes.append({name, value});
        return true;
    }
    // An absent key gives nullopt rather than an empty string, so a test can tell an unset
    // property from one set to "".
    std::optional<QString> property(const QString &name) const override
    {
        auto it = m_state->properties.constFind(name);
        if (it == m_state->properties.constEnd())
            return std::nullopt;
        return *it;
    }
    QVariant node(const QString &name) const override { return m_state->nodes.value(name); }
    bool command(const QStringList &args, QString * = nullptr) override
    {
        m_state->commands.append(args);
        return true;
    }
    bool observe(const QString &name, QString * = nullptr) override
    {
        m_state->observed << name;
        return true;
    }
    bool isLibmpv() const override { return m_state->libmpv; }
    void destroy() override { m_state->destroyed = true; }

    // Test side: report as the engine would.
    void report(const QString &name, const QVariant &value)
    {
        // Only track-list is mirrored into nodes, so a later node("track-list") returns what was
        // reported. Other names reach only the signal.
        if (name == QLatin1String("track-list"))
            m_state->nodes.insert(name, value);
        Q_EMIT propertyChanged(name, value);
    }
    void log(const QString &prefix, const QString &level, const QString &text) { Q_EMIT logMessage(prefix, level, text); }
    void file(const QString &event) { Q_EMIT fileEvent(event); }

private:
    FakeEngineState *m_state;
    // Kept per engine, unlike the shared state, so a fresh FakeEngine on a reused state starts
    // uncreated.
    bool m_created = false;
};
