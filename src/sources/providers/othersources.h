#pragma once
// Wiring of the playlist, portal and media-library sources into the source facade and the
// cache reset of line changes.

#include "core/httpclient.h"

#include <QFuture>
#include <QString>

#include <memory>

struct SourceConnection;

// Registers the factories of the M3U, portal and library sources with XtreamClient and
// their cache resets. The start-up calls it once; calling it again changes nothing.
void registerOtherSources();
// Only the cache resets (every source does this itself when it is made).
void registerOtherSourceCaches();

// The play addresses of portal and library items ("stalker://", "ard://") as the player
// opens them: through create_link of the active line's portal, or the library item's page.
// An address that cannot be resolved comes back unchanged.
QFuture<QString> resolveStalkerAddress(const SourceConnection &line, const QString &address);
QFuture<QString> resolveArdAddress(const QString &address);

// An HTTP client for a source object. It is deleted through the event loop, so a source
// that goes away inside one of its own callbacks does not delete the client under it.
std::shared_ptr<HttpClient> makeSourceHttpClient(const HttpClientOptions &options);
