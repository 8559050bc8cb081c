#pragma once
// File names built from outside text (profile ids, account tags, provider ids) must never
// leave the data folder or name a device: only this helper turns such text into a name part.

#include <QString>

// Keeps ASCII letters, digits, '-' and '_'; every other character becomes '_'. The result is
// never empty ("_" for an empty input), never starts with '.', and is at most `maxLength`
// characters long (a longer input is cut and gets the first 8 hex digits of its SHA-256, so
// two long names that share a prefix stay apart).
QString safeFileNamePart(const QString &text, int maxLength = 80);
// Whether outside text may stand as a file name part as it is: a single path segment of
// those characters, not empty and at most `maxLength` long (the form safeFileNamePart
// leaves unchanged). Ids that fail it never become part of a path.
bool isSafeFileNamePart(const QString &text, int maxLength = 80);
