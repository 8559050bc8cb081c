// The profiles document and a profile's preferences file; what was read must be written
// back so that reading it again gives the same.
#include "core/clock.h"
#include "core/jsonfile.h"
#include "fuzzsupport.h"
#include "profiles/preferences.h"
#include "profiles/profilestore.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QJsonObject doc = QJsonDocument::fromJson(bytes).object();
    const QByteArray prefs = Preferences::fromDocument(doc).toJsonText();
    const QByteArray prefsAgain = Preferences::fromDocument(QJsonDocument::fromJson(prefs).object()).toJsonText();
    fuzz::check(prefs == prefsAgain, "preferences: a written file reads back to the same preferences");

    const QString folder = fuzz::freshFolder(QStringLiteral("profiles"));
    const QString file = folder + QStringLiteral("/profiles.json");
    fuzz::writeBytes(file, bytes);
    ProfileStore store(folder, Clock::system());
    if (store.readProfilesFile(file)) {
        const QString written = store.profilesJson();
        fuzz::writeBytes(file, written.toUtf8());
        ProfileStore again(folder, Clock::system());
        fuzz::check(again.readProfilesFile(file), "profiles: a written document reads back");
        fuzz::check(again.profilesJson() == written, "profiles: a written document reads back to the same profiles");
    }
    waitForPendingFileWrites();
    return 0;
}
