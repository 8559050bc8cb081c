/*
 * Loads libmpv at run time and fills a table of its functions. get() runs load() once through a
 * function-local static, which C++ initialises once even when the first calls race, so every later
 * call returns the same table or the same failure. mpvNodeToVariant turns libmpv's node trees into
 * Qt values by recursing through lists and maps.
 */
#include "playback/mpvlibrary.h"

#include <QLibrary>
#include <QStringList>
#include <QVariant>

namespace {

struct Loaded
{
    MpvLibrary api;
    bool ok = false;
    QString error;
};

// Casts the symbol to the table entry's type; only the first missing name is written to error, so
// the message names the earliest missing function.
template <typename F>
bool resolve(QLibrary &library, const char *name, F &out, QString &error)
{
    out = reinterpret_cast<F>(library.resolve(name));
    if (!out && error.isEmpty())
        error = QStringLiteral("libmpv ohne %1").arg(QLatin1String(name));
    return out != nullptr;
}

Loaded load()
{
    Loaded l;
    // The names libmpv's builds carry: libmpv.so.2 on Linux, libmpv-2.dll or mpv-2.dll on
    // Windows; the unversioned name last.
#ifdef Q_OS_WIN
    const QList<QPair<QString, int>> names{{QStringLiteral("libmpv-2"), -1}, {QStringLiteral("mpv-2"), -1},
                                           {QStringLiteral("mpv"), -1}};
#else
    const QList<QPair<QString, int>> names{{QStringLiteral("mpv"), 2}, {QStringLiteral("mpv"), -1}};
#endif
    // The QLibrary must outlive load() so the resolved pointers remain valid.
    static QLibrary library; // stays loaded for the rest of the run
    QStringList tried;
    for (const auto &[name, version] : names) {
        if (version >= 0)
            library.setFileNameAndVersion(name, version);
        else
            library.setFileName(name);
        // The first name that loads is used; each failure's reason is collected for the error
        // text.
        if (library.load())
            break;
        tried << library.errorString();
    }
    if (!library.isLoaded()) {
        l.error = QStringLiteral("libmpv nicht ladbar: %1").arg(tried.join(QStringLiteral("; ")));
        return l;
    }
    MpvLibrary &a = l.api;
    QString &e = l.error;
    // The non-short-circuit & runs every resolve even after one fails, so ok is true only when all
    // functions resolved, and the error names the first one missing.
    const bool ok = resolve(library, "mpv_create", a.create, e) & resolve(library, "mpv_initialize", a.initialize, e)
        & resolve(library, "mpv_terminate_destroy", a.terminateDestroy, e)
        & resolve(library, "mpv_set_option_string", a.setOptionString, e)
        & resolve(library, "mpv_request_log_messages", a.requestLogMessages, e)
        & resolve(library, "mpv_set_wakeup_callback", a.setWakeupCallback, e)
        & resolve(library, "mpv_wait_event", a.waitEvent, e) & resolve(library, "mpv_error_string", a.errorString, e)
        & resolve(library, "mpv_set_property", a.setProperty, e)
        & resolve(library, "mpv_set_property_string", a.setPropertyString, e)
        & resolve(library, "mpv_get_property", a.getProperty, e)
        & resolve(library, "mpv_get_property_string", a.getPropertyString, e) & resolve(library, "mpv_free", a.free, e)
        & resolve(library, "mpv_free_node_contents", a.freeNodeContents, e)
        & resolve(library, "mpv_command", a.command, e) & resolve(library, "mpv_command_string", a.commandString, e)
        & resolve(library, "mpv_observe_property", a.observeProperty, e)
        & resolve(library, "mpv_render_context_create", a.renderContextCreate, e)
        & resolve(library, "mpv_render_context_set_update_callback", a.renderContextSetUpdateCallback, e)
        & resolve(library, "mpv_render_context_render", a.renderContextRender, e)
        & resolve(library, "mpv_render_context_free", a.renderContextFree, e);
    l.ok = ok;
    return l;
}

} // namespace

const MpvLibrary *MpvLibrary::get(QString *error)
{
    // A failed load is kept as well, so libmpv is never tried again in the same run.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.api;
}

QVariant mpvNodeToVariant(const mpv_node &n)
{
    switch (n.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        // The text is copied into the QString, so the node can be freed afterwards.
        return QString::fromUtf8(n.u.string);
    case MPV_FORMAT_FLAG:
        return bool(n.u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(n.u.int64);
    case MPV_FORMAT_DOUBLE:
        return n.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        // Arrays and maps share the list structure; a map's keys run parallel to its values.
        for (int i = 0; i < n.u.list->num; ++i)
            list.append(mpvNodeToVariant(n.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < n.u.list->num; ++i)
            map.insert(QString::fromUtf8(n.u.list->keys[i]), mpvNodeToVariant(n.u.list->values[i]));
        return map;
    }
    default:
        // Formats without a Qt value, such as MPV_FORMAT_NONE, give an invalid QVariant.
        return {};
    }
}
