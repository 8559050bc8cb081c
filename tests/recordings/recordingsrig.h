#pragma once
// The recordings services on a temporary data folder, with a real settings store and the
// profiles; transfers go to the loopback server with short waits.

#include "core/clock.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "recordings/downloadmanager.h"
#include "recordings/downloadstores.h"
#include "recordings/recordingfiles.h"
#include "support/profilesync.h"
#include "support/settingsrig.h"

#include <QDir>

#include <memory>

struct RecordingsRig
{
    SettingsRig settings;
    CountingProfilesSync profilesSync;
    std::unique_ptr<ProfileServices> profiles;
    std::unique_ptr<RecordingsFolder> folder;
    std::unique_ptr<DailyDownloadCounter> quota;
    std::unique_ptr<RecordingMetaStore> meta;
    std::unique_ptr<DownloadManager> downloads;

    // `onTestClock`: the download loops wait on the test clock too (plans and their recordings
    // then share one time).
    explicit RecordingsRig(bool onTestClock = false, DownloadTimings timings = fastTimings())
    {
        settings.load();
        profiles = std::make_unique<ProfileServices>(settings.dir.path(), &settings.clock, profilesSync, settings.store.get());
        folder = std::make_unique<RecordingsFolder>(*settings.store, settings.dir.file(QStringLiteral("Downloads")),
                                                    settings.dir.path());
        quota = std::make_unique<DailyDownloadCounter>(settings.dir.path(), *settings.store, settings.clock);
        meta = std::make_unique<RecordingMetaStore>(settings.dir.path());
        downloads = std::make_unique<DownloadManager>(onTestClock ? static_cast<Clock &>(settings.clock) : *Clock::system(), *profiles, nullptr, *folder, *quota, *meta,
                                                      nullptr, timings);
    }

    static DownloadTimings fastTimings()
    {
        DownloadTimings t;
        t.retryWaitMs = 20;
        t.transfer.connectTimeoutMs = 2000;
        t.transfer.receiveTimeoutMs = 1500;
        t.transfer.watchdogTickMs = 100;
        t.transfer.stallTicks = 5;
        return t;
    }

    QString recordingsFolder() const { return settings.dir.file(QStringLiteral("Downloads/IPTV-Aufnahmen")); }
    QStringList files() const { return QDir(recordingsFolder()).entryList(QDir::Files | QDir::Hidden); }
};
