/*
 * Reads the build's update settings: signing key, installer signer, installed build and version.
 */
#include "remote/updates/updatebuild.h"

#include "diagnostics/sessionreport.h"

namespace updatebuild {

QByteArray signingKey()
{
    const auto key = QByteArray::fromBase64Encoding(QByteArray(TELVAR_UPDATE_SIGNING_KEY));
    // Bad Base64 or a length other than 32 bytes yields an empty key.
    return key && key.decoded.size() == 32 ? key.decoded : QByteArray();
}

QString installerSigner()
{
    return QString::fromUtf8(TELVAR_INSTALLER_SIGNER);
}

int installedBuild()
{
    return kBuildNumber;
}

QString installedVersion()
{
    return QString::fromLatin1(kVersionName);
}

} // namespace updatebuild
