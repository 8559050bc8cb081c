#pragma once

#include <QGuiApplication>

// The application object. An exception thrown out of an event handler is recorded in
// crash.log and the event counts as handled, so one faulty handler does not end the run.
class TelvarApplication : public QGuiApplication
{
    Q_OBJECT
public:
    TelvarApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
