#pragma once
// What the settings pages ask of the desktop: starting Telvar by itself, the storage to
// browse, and opening links in the system's own programs.

#include <QList>
#include <QString>

class QUrl;

namespace platform {

// Starting Telvar by itself. At login the platform starts `program` when `on` (on Linux the
// XDG autostart entry "telvar.desktop" under $XDG_CONFIG_HOME/autostart, ~/.config when that
// is unset); false removes that again. False when the platform has no such start (Windows
// here) or the entry could not be written or removed.
bool setStartAtLogin(bool on, const QString &program);
// Whether the platform offers a start at login, and one on waking from standby.
bool hasStartAtLogin();
bool hasStartOnWake();

// Storage the user may browse besides the home folder: on Linux the mounted volumes under
// /media, /mnt and /run/media (USB sticks, memory cards, other disks), on Windows every drive
// D: to Z: that exists. `label` is the volume's name or the drive letter.
struct StorageVolume
{
    QString path;
    QString label;
};
QList<StorageVolume> storageVolumes();

// Opens an address in the system's default program for it, never inside Telvar. Only http
// and https addresses with a host are handed on; anything else (file:, a scheme that starts a
// program) is refused with false.
bool openExternalUrl(const QUrl &url);

} // namespace platform

