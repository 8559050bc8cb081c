#pragma once
// What the profiles ask of the sync service: the whole state uploaded at once after the
// profiles were saved, and an upload soon after a preferences file was written. The start-up
// hands in the implementation; a build without a sync service hands in one that does nothing.

class ProfilesSync
{
public:
    virtual ~ProfilesSync() = default;
    virtual void uploadNow() = 0;
    virtual void scheduleUpload() = 0;
};
