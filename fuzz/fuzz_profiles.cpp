// The profiles document and a profile's preferences file; what was read must be written
// back so that reading it again gives the same.
#include "core/clock.h"
#include "core/jsonfile.h"
#include "fuzzsupport.h"
#include "profiles/preferences.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/profilessync.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {
// Nothing is uploaded here.
class NoProfilesSync : public ProfilesSync
{
public:
    // Both do nothing, so uploads the stores ask for have no effect here.
    void uploadNow() override {}
    void scheduleUpload() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QJsonObject doc = QJsonDocument::fromJson(bytes).object();
    // Compares written text: the first write normalises whatever the document held, and reading
    // that text must write the identical bytes.
    const QByteArray prefs = Preferences::fromDocument(doc).toJsonText();
    const QByteArray prefsAgain = Preferences::fromDocument(QJsonDocument::fromJson(prefs).object()).toJsonText();
    fuzz::check(prefs == prefsAgain, "preferences: a written file reads back to the same preferences");

    // The folder is emptied each run, so no earlier input's file is read.
    const QString folder = fuzz::freshFolder(QStringLiteral("profiles"));
    const QString file = folder + QStringLiteral("/profiles.json");
    fuzz::writeBytes(file, bytes);
    NoProfilesSync storeSync;
    ProfileServices store(folder, Clock::system(), storeSync);
    // Only a document that reads is checked; a second ProfileServices over the same folder must
    // read the written text and serialise it identically.
    if (store.list().readProfilesFile(file)) {
        const QString written = store.list().profilesJson();
        fuzz::writeBytes(file, written.toUtf8());
        NoProfilesSync againSync;
        ProfileServices again(folder, Clock::system(), againSync);
        fuzz::check(again.list().readProfilesFile(file), "profiles: a written document reads back");
        fuzz::check(again.list().profilesJson() == written, "profiles: a written document reads back to the same profiles");
    }
    // Queued writes finish before return, so none lands after the next input empties the folder.
    waitForPendingFileWrites();
    return 0;
}
