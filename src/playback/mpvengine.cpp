/*
 * Drives one libmpv core through the MediaEngine calls. create() loads the library, sets the
 * options, initialises the core, then starts a pump on a thread of its own; libmpv's wakeup
 * callback nudges the pump. The pump drains every queued event and emits it as one of the engine's
 * signals, thinning out time-pos. The other calls go straight to the core on the caller's thread
 * and fail with an error text once no core exists. destroy() removes the callback, stops the pump
 * thread and drops the engine's share of the core, which outlives it while a render context still
 * holds it.
 */
#include "playback/mpvengine.h"

#include "core/log.h"

#include <QElapsedTimer>
#include <QSet>
#include <QMetaObject>
#include <QThread>

#include "playback/mpvlibrary.h"

#include <atomic>
#include <clocale>

namespace {
// The loaded library; only called where a core exists, so it was loaded.
const MpvLibrary *mpv()
{
    return MpvLibrary::get();
}
} // namespace

MpvCore::~MpvCore()
{
    // The last shared owner ends the core, and that can be a render thread when the video item
    // lets go after the engine.
    if (handle)
        mpv()->terminateDestroy(handle);
}

namespace {

QString errorText(int code)
{
    return QString::fromUtf8(mpv()->errorString(code));
}

} // namespace

// Lives in the engine's own thread and drains the core's event queue whenever libmpv
// signals that events are waiting.
class MpvEventPump : public QObject
{
    Q_OBJECT
public:
    MpvEventPump(MpvEngine *engine, mpv_handle *handle) : m_engine(engine), m_handle(handle) {}

    static void wakeup(void *ctx)
    {
        // Never call libmpv from here: only post the drain to the pump's thread.
        auto *pump = static_cast<MpvEventPump *>(ctx);
        // exchange returns the old flag, so a burst of wakeups before the next drain posts only
        // one drain.
        if (!pump->m_pending.exchange(true))
            QMetaObject::invokeMethod(pump, "drain", Qt::QueuedConnection);
    }

    Q_INVOKABLE void drain()
    {
        // Cleared before the loop, so a wakeup that arrives while draining posts a further drain
        // instead of being lost.
        m_pending.store(false);
        for (;;) {
            // A timeout of 0 returns at once; MPV_EVENT_NONE means the queue is empty.
            mpv_event *ev = mpv()->waitEvent(m_handle, 0);
            if (!ev || ev->event_id == MPV_EVENT_NONE)
                break;
            switch (ev->event_id) {
            case MPV_EVENT_PROPERTY_CHANGE: {
                auto *p = static_cast<mpv_event_property *>(ev->data);
                const QString name = QString::fromUtf8(p->name);
                QVariant value;
                // observe() asks for node format, so only that format is converted; any other
                // format, or no data, stays an invalid QVariant.
                if (p->format == MPV_FORMAT_NODE && p->data)
                    value = mpvNodeToVariant(*static_cast<mpv_node *>(p->data));
                if (name == QLatin1String("time-pos")) {
                    // The position changes with every frame; the screens need a few a second.
                    m_pendingPos = value;
                    m_hasPendingPos = true;
                    // Example: after a flush at 0 ms, positions at 40 and 80 ms are only held, and
                    // the one at 120 ms goes out as the newest value; a value still held later
                    // goes out on pause, eof-reached or end-file.
                    if (!m_posTimer.isValid() || m_posTimer.elapsed() >= 100)
                        flushPosition();
                    break;
                }
                // Sending the held position first puts the last position ahead of the pause or end
                // notice.
                if (name == QLatin1String("pause") || name == QLatin1String("eof-reached"))
                    flushPosition();
                Q_EMIT m_engine->propertyChanged(name, value);
                break;
            }
            case MPV_EVENT_LOG_MESSAGE: {
                auto *m = static_cast<mpv_event_log_message *>(ev->data);
                QString text = QString::fromUtf8(m->text);
                while (text.endsWith(QLatin1Char('\n')))
                    text.chop(1);
                Q_EMIT m_engine->logMessage(QString::fromUtf8(m->prefix), QString::fromUtf8(m->level), text);
                break;
            }
            case MPV_EVENT_START_FILE:
                Q_EMIT m_engine->fileEvent(QStringLiteral("start-file"));
                break;
            case MPV_EVENT_FILE_LOADED:
                Q_EMIT m_engine->fileEvent(QStringLiteral("file-loaded"));
                break;
            case MPV_EVENT_END_FILE:
                flushPosition();
                Q_EMIT m_engine->fileEvent(QStringLiteral("end-file"));
                break;
            case MPV_EVENT_IDLE:
                Q_EMIT m_engine->fileEvent(QStringLiteral("idle"));
                break;
            default:
                break;
            }
        }
    }

private:
    // The 100 ms window restarts only when a position is actually sent.
    void flushPosition()
    {
        if (!m_hasPendingPos)
            return;
        m_hasPendingPos = false;
        m_posTimer.start();
        Q_EMIT m_engine->propertyChanged(QStringLiteral("time-pos"), m_pendingPos);
    }

    MpvEngine *m_engine;
    mpv_handle *m_handle;
    // Set in wakeup on a libmpv thread and cleared in drain on the pump's thread, hence atomic.
    std::atomic<bool> m_pending{false};
    QVariant m_pendingPos;
    bool m_hasPendingPos = false;
    QElapsedTimer m_posTimer;
};

MpvEngine::MpvEngine(QObject *parent) : MediaEngine(parent) {}

MpvEngine::~MpvEngine()
{
    destroy();
}

bool MpvEngine::create(const QList<QPair<QString, QString>> &options, const QString &logLevel,
                       QString *error)
{
    // A second call on a created engine keeps the core it has and ignores the new options and log
    // level.
    if (m_core)
        return true;
    // libmpv refuses to start under a locale whose decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");
    QString why;
    const MpvLibrary *api = MpvLibrary::get(&why);
    if (!api) {
        if (error)
            *error = why;
        return false;
    }
    mpv_handle *h = api->create();
    if (!h) {
        if (error)
            *error = QStringLiteral("mpv_create fehlgeschlagen");
        return false;
    }
    // Wrapping the handle at once means every early return below destroys it through ~MpvCore.
    auto core = std::make_shared<MpvCore>(h);
    for (const auto &[name, value] : options) {
        const int rc = api->setOptionString(h, name.toUtf8().constData(), value.toUtf8().constData());
        if (rc == MPV_ERROR_OPTION_NOT_FOUND) {
            // An option that this libmpv release does not have yet only costs its refinement.
            static QSet<QString> reported;
            if (!reported.contains(name)) {
                reported.insert(name);
                appendLog(QStringLiteral("PLAYER Option %1 unbekannt — uebersprungen").arg(name));
            }
            continue;
        }
        // Any other option error ends creation with libmpv's error text.
        if (rc < 0) {
            if (error)
                *error = QStringLiteral("Option %1: %2").arg(name, errorText(rc));
            return false;
        }
    }
    api->requestLogMessages(h, logLevel.toUtf8().constData());
    const int rc = api->initialize(h);
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("mpv_initialize: %1").arg(errorText(rc));
        return false;
    }
    // The core is kept only once initialize has succeeded.
    m_core = std::move(core);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("mpv-events"));
    // The pump has no parent so it can move to the thread; destroy() deletes it once the thread
    // has stopped.
    m_pump = new MpvEventPump(this, h);
    m_pump->moveToThread(m_thread);
    m_thread->start();
    mpv()->setWakeupCallback(h, &MpvEventPump::wakeup, m_pump);
    // Events that arrived before the callback was set.
    MpvEventPump::wakeup(m_pump);
    return true;
}

bool MpvEngine::setProperty(const QString &name, const QVariant &value, QString *error)
{
    if (!m_core) {
        if (error)
            *error = QStringLiteral("kein Player");
        return false;
    }
    int rc = 0;
    const QByteArray key = name.toUtf8();
    // Example: QStringList{"A: 1", "B: 2"} becomes a node array of two strings that point into
    // `bytes`; those buffers and `nodes` must stay alive until setProperty returns.
    if (value.metaType().id() == QMetaType::QStringList) {
        const QStringList items = value.toStringList();
        QList<QByteArray> bytes;
        for (const QString &s : items)
            bytes.append(s.toUtf8());
        QList<mpv_node> nodes(bytes.size());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            nodes[i].format = MPV_FORMAT_STRING;
            nodes[i].u.string = bytes[i].data();
        }
        mpv_node_list list{int(nodes.size()), nodes.data(), nullptr};
        mpv_node root;
        root.format = MPV_FORMAT_NODE_ARRAY;
        root.u.list = &list;
        rc = mpv()->setProperty(m_core->handle, key.constData(), MPV_FORMAT_NODE, &root);
    } else {
        QString text;
        // A bool goes out as yes or no, the flag text libmpv accepts; anything else goes through
        // QVariant::toString.
        if (value.metaType().id() == QMetaType::Bool)
            text = value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
        else
            text = value.toString();
        rc = mpv()->setPropertyString(m_core->handle, key.constData(), text.toUtf8().constData());
    }
    if (rc < 0 && error)
        *error = errorText(rc);
    return rc >= 0;
}

std::optional<QString> MpvEngine::property(const QString &name) const
{
    if (!m_core)
        return std::nullopt;
    // The string is allocated by libmpv, so it is copied into a QString and then handed back to
    // mpv's free.
    char *raw = mpv()->getPropertyString(m_core->handle, name.toUtf8().constData());
    if (!raw)
        return std::nullopt;
    QString text = QString::fromUtf8(raw);
    mpv()->free(raw);
    return text;
}

QVariant MpvEngine::node(const QString &name) const
{
    if (!m_core)
        return {};
    mpv_node n;
    if (mpv()->getProperty(m_core->handle, name.toUtf8().constData(), MPV_FORMAT_NODE, &n) < 0)
        return {};
    QVariant v = mpvNodeToVariant(n);
    // The QVariant holds copies, so the node's libmpv-owned contents can be freed right after the
    // conversion.
    mpv()->freeNodeContents(&n);
    return v;
}

bool MpvEngine::command(const QStringList &args, QString *error)
{
    if (!m_core) {
        if (error)
            *error = QStringLiteral("kein Player");
        return false;
    }
    QList<QByteArray> bytes;
    for (const QString &a : args)
        bytes.append(a.toUtf8());
    // argv points into `bytes`, which lives until the call returns; the closing null ends the
    // argument list.
    QList<const char *> argv;
    for (const QByteArray &b : bytes)
        argv.append(b.constData());
    argv.append(nullptr);
    const int rc = mpv()->command(m_core->handle, argv.data());
    if (rc < 0 && error)
        *error = errorText(rc);
    return rc >= 0;
}

bool MpvEngine::observe(const QString &name, QString *error)
{
    if (!m_core) {
        if (error)
            *error = QStringLiteral("kein Player");
        return false;
    }
    // Reply id 0 and node format for every property; drain converts only node-format changes.
    const int rc = mpv()->observeProperty(m_core->handle, 0, name.toUtf8().constData(), MPV_FORMAT_NODE);
    if (rc < 0 && error)
        *error = errorText(rc);
    return rc >= 0;
}

void MpvEngine::destroy()
{
    if (!m_core)
        return;
    // Removing the callback first stops drains from being posted to a pump that is about to be
    // deleted.
    mpv()->setWakeupCallback(m_core->handle, nullptr, nullptr);
    m_thread->quit();
    // Waiting lets a drain that is running finish before the pump is deleted.
    m_thread->wait();
    delete m_pump;
    m_pump = nullptr;
    delete m_thread;
    m_thread = nullptr;
    // A video item that still holds a render context keeps the core until it lets go; it
    // must not go on playing meanwhile.
    if (m_core.use_count() > 1)
        mpv()->commandString(m_core->handle, "stop");
    // Drops the engine's share; the core ends here, or later when the last render context lets go.
    m_core.reset();
}

#include "mpvengine.moc"
