#pragma once
// Windows network paths (\\SERVER\share\folder) in the personal library. Windows opens them
// as folders itself; elsewhere such a share is readable only where the system has it mounted
// (a CIFS mount of //SERVER/share).

#include <QString>

#include <optional>

namespace platform {

// Whether the file system opens \\SERVER\share paths directly.
bool opensNetworkPaths();
// The local folder of a network path through the mount of its share, or none when the share
// is mounted nowhere. `mountTable` is the system's table (on Linux /proc/self/mounts).
std::optional<QString> mountedShareFolder(const QString &networkPath, const QString &mountTable = {});

} // namespace platform
