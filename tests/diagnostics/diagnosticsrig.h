#pragma once
// What every diagnostics test stands on: a real settings store on a temporary folder with its
// test clock, the real image cache at the start-up's limits, and the log stamped by that clock.

#include "app/imagecache.h"
#include "core/log.h"
#include "support/awaitfuture.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

struct DiagnosticsBase
{
    SettingsRig settings;
    ImageCache images;

    DiagnosticsBase()
    {
        settings.load();
        images.setLimits(ImageCache::kDefaultMaxBytes, ImageCache::kDefaultMaxEntries);
        LogBuffer::setClock(&settings.clock);
        logTexts();
    }
    ~DiagnosticsBase()
    {
        settle();
        LogBuffer::setClock(nullptr);
    }
    // Waits until no settings write is left running; a test's rig calls it first thing in its
    // destructor, while the services that wait for those writes still exist.
    void settle() { awaitFuture(settings.store->save(), &settings.clock); }
    // The log lines since the last call that begin with `head`.
    static QStringList lines(const QString &head)
    {
        QStringList out;
        for (const QString &t : logTexts())
            if (t.startsWith(head))
                out << t;
        return out;
    }
};
