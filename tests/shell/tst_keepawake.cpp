// Keep-awake against a screen saver on a private D-Bus session bus that the test starts: the
// markers on screen inhibit the screen saver once, with the reason in the UI language, and
// give the cookie back when the last one stops.
#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "lookfixture.h"
#include "shell/look/keepawakemarker.h"

#include <QDBusConnection>
#include <QProcess>
#include <QtTest>

namespace {
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    uint nextCookie = 41;

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        calls << QStringLiteral("Inhibit %1: %2").arg(application, reason);
        return ++nextCookie;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};
} // namespace

class TestKeepAwake : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QString m_address;

private Q_SLOTS:
    void initTestCase()
    {
        QTemporaryDir *runtime = new QTemporaryDir;
        runtime->setAutoRemove(true);
        connect(this, &QObject::destroyed, [runtime] { delete runtime; });
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                     QStringLiteral("--address=unix:dir=") + runtime->path()});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(m_bus.waitForReadyRead(20000));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // The application's session bus is the private one; nothing has asked for it before.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        LocaleController::instance().applyAppLanguage(QStringLiteral("fr"));
    }
    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void markersInhibitOnceWithTheReason()
    {
        FakeScreenSaver saver;
        QDBusConnection fake = QDBusConnection::connectToBus(m_address, QStringLiteral("screensaver"));
        QVERIFY(fake.isConnected());
        QVERIFY(fake.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
        QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        const QString reason = L::current()->keepAwakeReason();
        QCOMPARE(reason, QStringLiteral("Lecture en cours"));
        {
            LookScene scene(QSize(100, 100), R"(
import QtQuick
import Telvar.Shell
Item {
    KeepAwakeMarker { objectName: 'one'; active: true }
    KeepAwakeMarker { objectName: 'two'; active: false }
})");
            QQuickItem *one = scene.item(QStringLiteral("one"));
            QQuickItem *two = scene.item(QStringLiteral("two"));
            QVERIFY(one && two);
            QTRY_COMPARE(saver.calls, QStringList{QStringLiteral("Inhibit Telvar: ") + reason});
            // A second picture and the first one stopping: still inhibited, no new call.
            two->setProperty("active", true);
            one->setProperty("active", false);
            // The last one stops: the cookie goes back.
            two->setProperty("active", false);
            QTRY_COMPARE(saver.calls.size(), 2);
            QCOMPARE(saver.calls.last(), QStringLiteral("UnInhibit 42"));
            // Playing again and leaving the screen while playing.
            one->setProperty("active", true);
            QTRY_COMPARE(saver.calls.size(), 3);
            QCOMPARE(saver.calls.last(), QStringLiteral("Inhibit Telvar: ") + reason);
        }
        QTRY_COMPARE(saver.calls.size(), 4);
        QCOMPARE(saver.calls.last(), QStringLiteral("UnInhibit 43"));
        fake.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("screensaver"));
    }
};

QTEST_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
