#pragma once
// The synced file set and its merge: which files of the data folder travel, and how a local
// and a remote version of each are brought together, file by file, last writer winning as
// finely as the files record change times. Every rule is a pure function of (local text,
// remote text); a text a rule cannot read never empties a file, and one badly typed value is
// skipped with a log line instead of failing the whole merge.

#include "sync/syncbundle.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

bool isSyncedFile(const QString &name);
FileSet mergeFileSets(const FileSet &local, const FileSet &remote);
bool sameFileSet(const FileSet &a, const FileSet &b);
bool jsonDeepEquals(const QJsonValue &a, const QJsonValue &b);
QSet<QString> deletedProfileIdsInDoc(const std::optional<QString> &profilesText);

QString mergeProfilesFiles(const QString &local, const QString &remote);
QString mergePreferenceFiles(const QString &local, const QString &remote);
QString mergeCategoryOrderFiles(const QString &local, const QString &remote);

std::optional<QJsonObject> parseJsonObject(const QString &text);
// The document's top-level "at" as a whole number; 0 for JSON without one, -1 for no JSON.
qint64 documentTime(const QString &text);
