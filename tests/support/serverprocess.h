#pragma once
// A server a test starts as a program of its own (vsftpd, nginx) is ready once its loopback
// port takes a connection; false when the program ended first or did not listen in time.

#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

inline bool awaitListening(const QProcess &process, quint16 port, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] {
        if (process.state() == QProcess::NotRunning)
            return true;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        return s.waitForConnected(200);
    }, timeoutMs) && process.state() == QProcess::Running;
}
