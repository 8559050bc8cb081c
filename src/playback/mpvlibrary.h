#pragma once
// libmpv, loaded when the first player is made instead of linked into the program: it brings
// in about 170 further shared libraries (FFmpeg, audio and video outputs, codecs) that every
// start would otherwise load before main(), also the many starts that play nothing.

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <QString>
#include <QVariant>

struct MpvLibrary
{
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;
    decltype(&::mpv_set_property) setProperty = nullptr;
    decltype(&::mpv_set_property_string) setPropertyString = nullptr;
    decltype(&::mpv_get_property) getProperty = nullptr;
    decltype(&::mpv_get_property_string) getPropertyString = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_free_node_contents) freeNodeContents = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_command_string) commandString = nullptr;
    decltype(&::mpv_observe_property) observeProperty = nullptr;
    decltype(&::mpv_render_context_create) renderContextCreate = nullptr;
    decltype(&::mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
    decltype(&::mpv_render_context_render) renderContextRender = nullptr;
    decltype(&::mpv_render_context_free) renderContextFree = nullptr;

    // The functions, loaded on the first call (from any thread); none when libmpv cannot be
    // loaded, with the reason in `error`.
    static const MpvLibrary *get(QString *error = nullptr);
};

// An mpv node as the Qt value it holds (text, bool, integer, double, list, map); none for
// the formats without one.
QVariant mpvNodeToVariant(const mpv_node &node);
