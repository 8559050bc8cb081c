/*
 * Opens a URL with the desktop's default handler only if it is valid, http or https, and has a
 * host.
 */
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool openExternalUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace platform
