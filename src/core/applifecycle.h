#pragma once
// The application's lifecycle as the services see it: in front (resumed), inactive, hidden,
// paused, closing (detached). The start-up feeds it from the toolkit: on the desktop the app is
// in the background while its window is minimised or hidden, which reads as hidden and then
// paused; a shown, active window reads as resumed again. Services and screens listen here
// instead of to the toolkit, so every one of them sees the same states in the same order.
// The composition root owns one per run and hands it to those that listen.

#include <QObject>
#include <QString>

#include <optional>

enum class LifecycleState { resumed, inactive, hidden, paused, detached };

// "resumed", "inactive", "hidden", "paused", "detached".
QString lifecycleName(LifecycleState state);

class AppLifecycle : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // None until the first report.
    std::optional<LifecycleState> state() const { return m_state; }
    bool inBackground() const
    {
        return m_state == LifecycleState::hidden || m_state == LifecycleState::paused;
    }

    // Moves to `state`. Between resumed and paused the states in between are passed in their
    // order (resumed, inactive, hidden, paused and back), so every listener sees each one;
    // the first report and detached go there directly. The same state again changes nothing.
    void report(LifecycleState state);

Q_SIGNALS:
    void changed(LifecycleState state);

private:
    std::optional<LifecycleState> m_state;
};
