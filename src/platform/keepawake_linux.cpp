// Keep-awake on Linux through the freedesktop screen-saver interface on the session bus.
// Inhibit returns a cookie that UnInhibit hands back; calls run asynchronously, and a bus or
// service that does not answer leaves the display to its own rules.

#include "platform/platform.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {
namespace {
const char *const kService = "org.freedesktop.ScreenSaver";
const char *const kPath = "/org/freedesktop/ScreenSaver";
const char *const kInterface = "org.freedesktop.ScreenSaver";

struct Inhibition
{
    bool wanted = false;   // the last decision asked for
    bool pending = false;  // an Inhibit call is on its way
    bool held = false;     // a cookie is held
    uint cookie = 0;
};

Inhibition &state()
{
    static Inhibition s;
    return s;
}

void release()
{
    Inhibition &s = state();
    if (!s.held)
        return;
    s.held = false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("UnInhibit"));
    call << s.cookie;
    QDBusConnection::sessionBus().asyncCall(call);
}

void inhibit(const QString &reason)
{
    Inhibition &s = state();
    if (s.held || s.pending)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("Telvar") << reason;
    s.pending = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        Inhibition &s = state();
        s.pending = false;
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;
        s.cookie = reply.value();
        s.held = true;
        // The display may have been released while the call was on its way.
        if (!s.wanted)
            release();
    });
}
} // namespace

void setKeepAwake(bool on, const QString &reason)
{
    if (!QCoreApplication::instance())
        return;
    state().wanted = on;
    if (on)
        inhibit(reason);
    else
        release();
}

} // namespace platform
