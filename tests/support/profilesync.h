#pragma once
// What the profiles ask of sync, counted: the uploads asked at once after the profiles were
// saved, and the ones asked soon after a preferences file was written.

#include "profiles/profilessync.h"

class CountingProfilesSync : public ProfilesSync
{
public:
    void uploadNow() override { ++uploads; }
    void scheduleUpload() override { ++scheduled; }
    int uploads = 0;
    int scheduled = 0;
};
