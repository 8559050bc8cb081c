#pragma once
// Carries the files of an older data folder ("VRK" or "zezi_zoruvi" beside today's) over
// into the data folder, once. A marker file records that it ran, so later starts skip it.
// Its lines go to the debug output: the crash log is not open yet when it runs.

#include <QFuture>
#include <QString>

#include <optional>

inline constexpr const char *kMigrationMarker = ".moved_from_zezi_zoruvi";

// Never fails to its caller; an error leaves no marker, so the next start tries again.
QFuture<void> migrateOldDataFolder(const QString &dataFolder);
// The same, on the calling thread. Returns the number of files copied, or -1 when it did
// nothing (marker present) and -2 on an error.
int migrateOldDataFolderNow(const QString &dataFolder);

// A text for the log once it is open. This build has none to give.
std::optional<QString> extraMigrationMessage();
