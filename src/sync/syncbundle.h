#pragma once
// The sealed bundle that travels to the sync server: {"v": 1, "updatedAt": ms, "files": the
// file set}, as UTF-8 JSON, sealed with AES-256-GCM under the end-to-end key and sent as
// base64 of nonce (12) | ciphertext | tag (16).

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// Bare file name -> the file's whole text.
using FileSet = QMap<QString, QString>;

QString bundleText(const FileSet &files, qint64 updatedAtMs);
// Base64 of the sealed UTF-8 text; empty when sealing failed.
QString sealToBase64(const QString &text, const QByteArray &key);
// The text, or none for bad base64, fewer than 28 bytes, a wrong key, a failed tag check or
// malformed UTF-8.
std::optional<QString> openBase64(const QString &blob, const QByteArray &key);

struct BundleFiles
{
    bool notJson = false;            // the text is not JSON at all: an error for the caller
    std::optional<FileSet> files;    // none unless an object whose "files" is an object
};
// The text entries of "files"; other entries are dropped.
BundleFiles filesOfBundle(const QString &text);
