#pragma once
// File names built from outside text (profile ids, account tags, provider ids) must never
// leave the data folder or name a device: only this helper turns such text into a name part.

#include <QString>

// Keeps ASCII letters, digits, '-' and '_'; every other character becomes '_'. The result is
// never empty ("_" for an empty input), never starts with '.', and is at most `maxLength`
// characters long (a longer input is cut and gets the first 8 hex digits of its SHA-256, so
// two long names that share a prefix stay apart).
QString safeFileNamePart(const QString &text, int maxLength = 80);
