#pragma once
// Wiring of the playlist, portal and media-library sources into the source facade and the
// cache reset of line changes.

#include "core/httpclient.h"

#include <memory>

// Registers the factories of the M3U, portal and library sources with XtreamClient and
// their cache resets. The start-up calls it once; calling it again changes nothing.
void registerOtherSources();
// Only the cache resets (every source does this itself when it is made).
void registerOtherSourceCaches();

// An HTTP client for a source object. It is deleted through the event loop, so a source
// that goes away inside one of its own callbacks does not delete the client under it.
std::shared_ptr<HttpClient> makeSourceHttpClient(const HttpClientOptions &options);
