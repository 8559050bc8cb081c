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

// SHA-1 of the text's UTF-8 bytes as 40 lower-case hex digits. Only for names: the channel
// store names its folders and files with it; never for anything that must resist forgery.
QString sha1Hex(const QString &text);
