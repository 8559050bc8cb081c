#pragma once
// The queued writes of the JSON file storage (jsonfile.h) seen from outside, without waiting.

#include <QFuture>
#include <QList>
#include <QString>

// The queued writes of files in `folder` that have not finished yet: sync reads the files
// only once the saves that asked for an upload have landed.
QList<QFuture<void>> pendingFileWritesIn(const QString &folder);
