#pragma once
// What the playlist, portal and media-library sources share beyond their catalogue: the
// cache reset of line changes, the play addresses they resolve, their HTTP clients.

#include "core/httpclient.h"

#include <QFuture>
#include <QString>

#include <memory>

struct SourceConnection;

// Registers the cache resets of the M3U, portal and library sources with the line change.
// Every source does this itself when it is made; calling it again changes nothing.
void registerOtherSourceCaches();

// The play addresses of portal and library items ("stalker://", "ard://") as the player
// opens them: through create_link of the active line's portal, or the library item's page.
// An address that cannot be resolved comes back unchanged.
QFuture<QString> resolveStalkerAddress(const SourceConnection &line, const QString &address);
QFuture<QString> resolveArdAddress(const QString &address);

// An HTTP client for a source object. It is deleted through the event loop, so a source
// that goes away inside one of its own callbacks does not delete the client under it.
std::shared_ptr<HttpClient> makeSourceHttpClient(const HttpClientOptions &options);
