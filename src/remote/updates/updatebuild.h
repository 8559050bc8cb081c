#pragma once
// What the build says about updates: the maker's manifest signing key and the name on the
// setup program's code signature (both build settings), and the installed release.

#include <QByteArray>
#include <QString>

namespace updatebuild {
// The raw 32-byte Ed25519 public key, or empty when the build names none.
QByteArray signingKey();
QString installerSigner();
int installedBuild();
QString installedVersion();
} // namespace updatebuild
