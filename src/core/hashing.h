#pragma once
// Text hashing for account tags, line ids and file names.

#include <QByteArray>
#include <QString>

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hex digits.
QString sha256Hex(const QString &text);
// SHA-256 of raw bytes as 64 lower-case hex digits.
QString sha256Hex(const QByteArray &bytes);
// SHA-256 of raw bytes, the 32 digest bytes.
QByteArray sha256(const QByteArray &bytes);
