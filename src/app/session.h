#pragma once
// One run of Telvar: the start-up sequence, then the teardown in an order that keeps every
// reference valid. main() is a session around the event loop; the end-to-end test runs the
// very same session in-process, as often as it likes.
//
// The teardown: the lifecycle reports "detached" (the players are halted, the watcher writes
// the clean-exit line), the queued store writes finish, the log reaches crash.log, the pages
// leave the stack and are deleted, then the QML engine goes, and only then the services.

#include "app/startup.h"

#include <QFuture>
#include <QObject>

#include <memory>

class TelvarSession : public QObject
{
    Q_OBJECT
public:
    explicit TelvarSession(StartupConfig config, QObject *parent = nullptr);
    ~TelvarSession() override;

    // Runs the start-up sequence; the future finishes when its last step ran or one failed.
    QFuture<void> start();
    // The ordered teardown; a second call does nothing.
    void end();
    bool ended() const { return m_ended; }

    AppStartup *startup() const { return m_startup.get(); }

Q_SIGNALS:
    // The user asked to close the application (the second Back): the event loop should end.
    void quitRequested();
    // The root window has shown its first frame.
    void firstFrame();

private:
    std::unique_ptr<AppStartup> m_startup;
    bool m_ended = false;
};

// The program: the application object, one session, its event loop and its teardown.
int runTelvar(int argc, char **argv);
