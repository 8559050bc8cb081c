/*
 * Keeps the device's live profiles, the tombstones of deleted ones and the active id, and mirrors
 * them to the profiles file and its copy. load reads the first readable of the file, its copy and
 * their ".bak" files. It then merges duplicates by name, creates an automatic profile when none is
 * left, drops old tombstones and unused automatic profiles, and loads the active profile's
 * preferences. Every change ends in saveProfiles, which writes both files, retakes the snapshots
 * that changedFields compares against and asks ProfilesSync to upload, deferred until load ends.
 * The active profile's own settings live in ActivePreferences, whose pending writes are flushed
 * before switching, reloading or deleting.
 */
#include "profiles/profilelist.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/orderedjson.h"
#include "core/safename.h"
#include "core/settingsstore.h"
#include "profiles/activepreferences.h"
#include "profiles/profilessync.h"
#include "sources/store/categoryorderstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Names compare after trimming and lower-casing, so " Kids" and "kids" count as one name in
// createProfile and mergeDuplicateProfiles.
QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}
} // namespace

// settings and categoryOrder may be null, and every use below checks them first.
ProfileList::ProfileList(QString dataFolder, Clock *clock, ActivePreferences &preferences, ProfilesSync &sync,
                         SettingsStore *settings, CategoryOrderStore *categoryOrder, QObject *parent)
    : QObject(parent), m_folder(std::move(dataFolder)), m_clock(clock ? clock : Clock::system()),
      m_preferences(preferences), m_sync(sync), m_settings(settings), m_categoryOrder(categoryOrder)
{
    // The rail's sections are part of what a profile shows: its screens follow them too.
    connect(&preferences, &ActivePreferences::railChanged, this, &ProfileList::bumpProfileRevision);
}

ProfileList::~ProfileList() = default;

qint64 ProfileList::nowMs() const { return m_clock->nowMs(); }
QString ProfileList::pathOf(const QString &name) const { return QDir(m_folder).filePath(name); }
bool ProfileList::folderReady() const { return m_preferences.folderReady(); }

// The pointer points into m_profiles and may be invalidated by any later insertion or removal, so
// it is used before the list changes.
Profile *ProfileList::liveProfile(const QString &id)
{
    for (Profile &p : m_profiles)
        if (p.id == id)
            return &p;
    return nullptr;
}

std::optional<Profile> ProfileList::profileById(const QString &id) const
{
    for (const Profile &p : m_profiles)
        if (p.id == id)
            return p;
    return std::nullopt;
}

// Falls back to the first profile when m_activeId matches none, and to a default Profile with
// empty fields when the list is empty, so the look getters below always have a record to read.
Profile ProfileList::activeProfile() const
{
    for (const Profile &p : m_profiles)
        if (p.id == m_activeId)
            return p;
    if (!m_profiles.isEmpty())
        return m_profiles.first();
    return Profile{};
}

QStringList ProfileList::deletedProfileIds() const
{
    QStringList ids;
    for (const Profile &p : m_tombstones)
        ids.append(p.id);
    return ids;
}

void ProfileList::bumpProfileRevision()
{
    ++m_profileRevision;
    Q_EMIT profileRevisionChanged();
}

void ProfileList::bumpSettingsCounter()
{
    if (m_settings)
        m_settings->bumpChangeCounter();
}

// ---------------------------------------------------------------------------------------
// Reading and loading

bool ProfileList::readProfilesFile(const QString &path)
{
    // Every failure clears all three containers, so a rejected candidate leaves nothing half-read
    // behind for the next one load tries.
    const std::optional<QString> text = readValidated(path, isJsonObjectText);
    auto fail = [this] {
        m_profiles.clear();
        m_tombstones.clear();
        m_snapshots.clear();
        return false;
    };
    if (!text)
        return fail();
    const QJsonObject root = QJsonDocument::fromJson(text->toUtf8()).object();
    if (!root.value(QLatin1String("profiles")).isArray())
        return fail();
    QList<Profile> records;
    // place maps an id to its index in records. A repeated id keeps only the copy with the greater
    // at; when the times are equal, the first copy read stays.
    QHash<QString, int> place;
    for (const QJsonValue &v : root.value(QLatin1String("profiles")).toArray()) {
        if (!v.isObject())
            return fail();
        bool wrong = false;
        const std::optional<Profile> p = Profile::fromJson(v.toObject(), &wrong);
        // A kind error anywhere rejects the whole file, while a record without an id or name is
        // only skipped.
        if (wrong)
            return fail();
        if (!p)
            continue;
        // An id that isSafeFileNamePart rejects is logged, cut to 80 characters, and skipped.
        if (!isSafeFileNamePart(p->id)) {
            appendLog(QStringLiteral("PROFILE Profil mit unzulässiger Kennung übergangen: %1").arg(p->id.left(80)));
            continue;
        }
        auto it = place.constFind(p->id);
        if (it == place.constEnd()) {
            place.insert(p->id, records.size());
            records.append(*p);
        } else if (p->at > records[*it].at) {
            records[*it] = *p;
        }
    }
    m_profiles.clear();
    m_tombstones.clear();
    // Records are split into tombstones and live profiles only after de-duplication, so a deletion
    // with a newer at hides an older live copy of the same id.
    for (const Profile &p : records)
        (p.del ? m_tombstones : m_profiles).append(p);
    // A non-string active value leaves m_activeId as it was, and load later checks it against the
    // list.
    if (root.value(QLatin1String("active")).isString())
        m_activeId = root.value(QLatin1String("active")).toString();
    // The snapshot reflects the file as read, so the next changedFields compares against this
    // state.
    snapshotProfiles();
    return true;
}

// Live profiles come first and tombstones after them, each group in list order, so reading the
// text back rebuilds both lists.
QString ProfileList::profilesJson() const
{
    OrderedJson doc = OrderedJson::object();
    OrderedJson list = OrderedJson::array();
    for (const Profile &p : m_profiles)
        list.append(p.toOrderedJson());
    for (const Profile &p : m_tombstones)
        list.append(p.toOrderedJson());
    doc.insert(QStringLiteral("profiles"), list);
    doc.insert(QStringLiteral("active"), m_activeId);
    return QString::fromUtf8(doc.toJson());
}

void ProfileList::load()
{
    // Whatever the previous profile changed in its last seconds goes to its own file first.
    m_preferences.writePending();
    m_profiles.clear();
    m_tombstones.clear();
    // An empty folder path leaves the folder not ready, and saveProfiles then skips every write.
    m_preferences.setFolderReady(!m_folder.isEmpty());
    // While m_loading is set, a save's upload request is only noted and is carried out at the end
    // of load.
    m_loading = true;
    m_writeProtected = false;

    const QString main = pathOf(QString::fromLatin1(kProfilesFile));
    const QString copy = pathOf(QString::fromLatin1(kProfilesCopy));
    const bool mainExists = QFile::exists(main);
    // The file, its copy, and then the file storage's own ".bak" of each: when both files
    // are garbage, the last whole state the storage wrote of either still counts.
    bool read = false;
    for (const QString &candidate : {main, copy, main + QStringLiteral(".bak"), copy + QStringLiteral(".bak")}) {
        if (!QFile::exists(candidate) || !readProfilesFile(candidate))
            continue;
        read = true;
        // A state recovered from any candidate other than the main file is written back to the
        // main file at once.
        if (candidate != main) {
            appendLog(QStringLiteral("PROFILE profiles.json unlesbar, aus %1 wiederhergestellt")
                          .arg(QFileInfo(candidate).fileName()));
            writeFileQueued(main, profilesJson());
        }
        break;
    }
    // Protection applies only when a main file exists and nothing could be read. With no main file
    // at all, saving stays allowed, so the automatic profile below gets written.
    m_writeProtected = mainExists && !read;
    if (m_writeProtected)
        appendLog(QStringLiteral("PROFILE profiles.json und Kopie unlesbar, Schreibschutz bis zum nächsten Laden"));

    mergeDuplicateProfiles();

    // Example: with nowMs at 36, the id becomes "p10". The profile is marked automatic, so
    // dropUnusedAutoProfiles may drop it later and it loses ties in mergeProfileRecords.
    if (m_profiles.isEmpty()) {
        Profile p;
        p.id = QLatin1Char('p') + toBase36(nowMs());
        p.name = QStringLiteral("Standard");
        p.autoCreated = true;
        m_profiles.append(p);
        m_activeId = p.id;
        saveProfiles();
    } else if (read) {
        // After a successful read, the copy is rewritten from the same state as the main file.
        writeFileQueued(copy, profilesJson());
    }
    if (!profileById(m_activeId))
        m_activeId = m_profiles.first().id;

    // Tombstones older than kTombstoneMaxAgeMs are dropped; one with at 0 has no time and is kept.
    const qint64 cut = nowMs() - kTombstoneMaxAgeMs;
    m_tombstones.erase(std::remove_if(m_tombstones.begin(), m_tombstones.end(),
                                      [cut](const Profile &t) { return t.at > 0 && t.at < cut; }),
                       m_tombstones.end());

    // Unused automatic profiles are dropped before loadActivePrefs, so the preferences are loaded
    // for the final active id.
    dropUnusedAutoProfiles();
    loadActivePrefs();

    m_loading = false;
    if (m_uploadWanted) {
        m_uploadWanted = false;
        if (!m_writeProtected)
            m_sync.uploadNow();
    }
    Q_EMIT loaded();
}

void ProfileList::reload()
{
    m_preferences.writePending();
    // With the active id reset, the file's active entry decides which profile is active, or the
    // first profile does when that entry is missing or unknown.
    m_activeId = QString::fromLatin1(kDefaultId);
    load();
}

void ProfileList::loadActivePrefs()
{
    m_preferences.loadFor(activeProfileId());
    if (m_categoryOrder)
        m_categoryOrder->load(activeProfileId());
}

// ---------------------------------------------------------------------------------------
// Saving

void ProfileList::snapshotProfiles()
{
    m_snapshots.clear();
    for (const Profile &p : m_profiles)
        m_snapshots.insert(p.id, p.syncedFields());
}

// Without a snapshot for the id, every synced key counts as changed. Otherwise a key counts as
// changed when its compact text differs on the two sides; each value is wrapped in a one-element
// array so that scalars can be serialized.
QSet<QString> ProfileList::changedFields(const Profile &profile) const
{
    const QJsonObject now = profile.syncedFields();
    QSet<QString> changed;
    auto it = m_snapshots.constFind(profile.id);
    if (it == m_snapshots.constEnd()) {
        for (auto k = now.begin(); k != now.end(); ++k)
            changed.insert(k.key());
        return changed;
    }
    QSet<QString> keys;
    for (auto k = now.begin(); k != now.end(); ++k)
        keys.insert(k.key());
    for (auto k = it->begin(); k != it->end(); ++k)
        keys.insert(k.key());
    auto encode = [](const QJsonValue &v) {
        return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    };
    for (const QString &k : keys)
        if (encode(now.value(k)) != encode(it->value(k)))
            changed.insert(k);
    return changed;
}

void ProfileList::uploadAfterProfilesSave()
{
    // A save made during load only records the wish to upload; load carries it out once at its
    // end, unless write protection is set.
    if (m_loading) {
        m_uploadWanted = true;
        return;
    }
    m_sync.uploadNow();
}

QFuture<WriteResult> ProfileList::saveProfiles()
{
    // Under write protection, or when the folder is not ready, nothing is written or snapshotted,
    // and the returned future is already finished with skipped set.
    if (m_writeProtected || !folderReady()) {
        WriteResult r;
        r.skipped = true;
        return QtFuture::makeReadyFuture(r);
    }
    const QString text = profilesJson();
    QFuture<WriteResult> main = writeFileQueued(pathOf(QString::fromLatin1(kProfilesFile)), text);
    // Only the main file's result is returned; the copy is queued from the same text, and the
    // snapshot is retaken right after queueing rather than after the write finishes.
    writeFileQueued(pathOf(QString::fromLatin1(kProfilesCopy)), text);
    snapshotProfiles();
    uploadAfterProfilesSave();
    return main;
}

QFuture<WriteResult> ProfileList::saveChangedProfile(const Profile &profile)
{
    // The given profile replaces the live one whole, and then only the fields that differ from the
    // last snapshot get the new time.
    Profile *p = liveProfile(profile.id);
    if (!p)
        return QtFuture::makeReadyFuture(WriteResult::failure(QStringLiteral("unbekanntes Profil")));
    *p = profile;
    p->stampFields(changedFields(*p), nowMs());
    return saveProfiles();
}

// ---------------------------------------------------------------------------------------
// Switching, creating, changing, deleting

void ProfileList::switchTo(const QString &id)
{
    if (id == m_activeId || !profileById(id))
        return;
    // Pending preferences are written while the old profile is still the owner, before the id
    // changes.
    m_preferences.writePending();
    m_activeId = id;
    saveProfiles();
    loadActivePrefs();
    applyProfileLanguage();
    bumpSettingsCounter();
    bumpProfileRevision();
}

Profile ProfileList::createProfile(const QString &name, bool isKids)
{
    // An empty name becomes "Profil N", with N one more than the current count; with two profiles,
    // that gives "Profil 3".
    QString n = name.trimmed();
    if (n.isEmpty())
        n = QStringLiteral("Profil %1").arg(m_profiles.size() + 1);
    // If a profile with the same name key already exists, that profile is returned, and nothing is
    // created or saved.
    for (const Profile &p : m_profiles)
        if (nameKey(p.name) == n.toLower())
            return p;
    Profile p;
    // Example: if "abc" is taken, the next try is "abd". Deleted ids are skipped too, so a new
    // profile never reuses a tombstone's id.
    p.id = toBase36(nowMs());
    // Two profiles made within one millisecond must not share an id.
    while (profileById(p.id) || deletedProfileIds().contains(p.id))
        p.id = toBase36(p.id.toLongLong(nullptr, 36) + 1);
    p.name = n;
    p.isKids = isKids;
    m_profiles.append(p);
    saveProfiles();
    return p;
}

void ProfileList::updateProfile(const QString &id, const ProfileUpdate &u)
{
    // An unknown id falls back to the active profile.
    Profile *p = liveProfile(id);
    if (!p)
        p = liveProfile(activeProfileId());
    if (!p)
        return;
    const QJsonObject before = p->syncedFields();
    if (u.accent)
        p->accent = *u.accent;
    if (u.lang)
        p->lang = *u.lang;
    if (u.glass)
        p->glass = *u.glass;
    if (u.appearance)
        p->appearance = *u.appearance;
    // startPage and instantTv exclude each other: turning either one on turns the other off. If an
    // update sets both to true, instantTv is applied last and wins.
    if (u.startPage) {
        p->startPage = *u.startPage;
        if (*u.startPage)
            p->instantTv = false;
    }
    if (u.instantTv) {
        p->instantTv = *u.instantTv;
        if (*u.instantTv)
            p->startPage = false;
    }
    if (u.tileCovers)
        p->tileCovers = *u.tileCovers;
    // Only "an" and "aus" are kept; any other value clears the preview setting back to its
    // default.
    if (u.preview)
        p->preview = (*u.preview == QLatin1String("an") || *u.preview == QLatin1String("aus")) ? *u.preview : QString();
    if (u.newArrivalsHours)
        p->newArrivalsHours = *u.newArrivalsHours;
    if (u.newArrivalsFilms)
        p->newArrivalsFilms = *u.newArrivalsFilms;
    if (u.newArrivalsSeries)
        p->newArrivalsSeries = *u.newArrivalsSeries;
    if (u.newArrivalsFilmCategories)
        p->newArrivalsFilmCategories = *u.newArrivalsFilmCategories;
    if (u.newArrivalsSeriesCategories)
        p->newArrivalsSeriesCategories = *u.newArrivalsSeriesCategories;
    // Exactly the fields this change touched get the new time, so a copy elsewhere that was
    // changed in other fields keeps its own values when sync reconciles the two.
    const QJsonObject after = p->syncedFields();
    const qint64 now = nowMs();
    QSet<QString> keys;
    for (auto k = before.begin(); k != before.end(); ++k)
        keys.insert(k.key());
    for (auto k = after.begin(); k != after.end(); ++k)
        keys.insert(k.key());
    // A key present on only one side compares against an undefined value, so it counts as changed
    // and gets the new time.
    for (const QString &k : keys)
        if (before.value(k) != after.value(k))
            p->fAt.insert(k, now);
    p->at = now;
    // Only a change to the active profile reapplies the language and bumps the settings counter.
    const bool isActive = p->id == activeProfileId();
    saveProfiles();
    if (isActive) {
        applyProfileLanguage();
        bumpSettingsCounter();
    }
}

void ProfileList::deleteProfile(const QString &id)
{
    // With fewer than two profiles nothing is deleted, so at least one profile always remains.
    if (m_profiles.size() < 2)
        return;
    const bool wasActive = id == activeProfileId();
    if (wasActive)
        m_preferences.writePending();
    bool any = false;
    const qint64 now = nowMs();
    // The loop runs backwards so that takeAt does not shift indexes not yet visited. Every record
    // with the id becomes a tombstone stamped now, with autoCreated cleared.
    for (int i = m_profiles.size() - 1; i >= 0; --i) {
        if (m_profiles[i].id != id)
            continue;
        Profile t = m_profiles.takeAt(i);
        t.del = true;
        t.at = now;
        t.autoCreated = false;
        m_tombstones.append(t);
        any = true;
    }
    if (!any)
        return;
    m_preferences.removeFiles(id, true);
    if (wasActive) {
        m_preferences.forgetOwner(); // nothing of the deleted profile may be written again
        const QString next = m_profiles.first().id;
        // The size check above guarantees that a profile is left, so first() exists; switchTo then
        // saves the list and loads that profile's preferences.
        m_activeId = QString();
        switchTo(next);
    } else {
        saveProfiles();
    }
}

void ProfileList::wipeFiles()
{
    if (!folderReady())
        return;
    // Pending saves are cancelled and queued writes awaited before any removal, so none of them
    // writes a file again after it is deleted.
    m_preferences.cancelPendingSave();
    m_preferences.forgetOwner();
    waitForPendingFileWrites();
    const QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files);
    for (const QFileInfo &f : files) {
        const QString n = f.fileName();
        if (n.startsWith(QLatin1String("profiles.json")) || n.startsWith(QLatin1String("profiles.bak.json"))
            || n.startsWith(QLatin1String("profile_")) || n.startsWith(QLatin1String("category_order_"))) {
            // If one file cannot be removed, the loop stops and leaves the remaining files in
            // place, but the state below is still reset.
            if (!QFile::remove(f.absoluteFilePath()))
                break;
        }
    }
    m_profiles.clear();
    m_tombstones.clear();
    m_activeId = QString::fromLatin1(kDefaultId);
    loadQueued();
}

// ---------------------------------------------------------------------------------------
// Duplicates and automatic profiles

void ProfileList::mergeDuplicateProfiles()
{
    // Profiles are grouped by name key in the order first seen. Within a group, the smallest id in
    // string order is kept and the others are folded into it.
    if (m_profiles.size() < 2)
        return;
    const qint64 now = nowMs();
    QMap<QString, QList<QString>> groups; // name key -> ids
    QList<QString> order;
    for (const Profile &p : m_profiles) {
        const QString k = nameKey(p.name);
        if (!groups.contains(k))
            order.append(k);
        groups[k].append(p.id);
    }
    bool handled = false;
    for (const QString &k : order) {
        QList<QString> ids = groups.value(k);
        if (ids.size() < 2)
            continue;
        // Example: ids "b2", "a1", "b2" sort and dedupe to "a1", "b2", and "a1" becomes the
        // keeper.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        const QString keeperId = ids.first();
        // Records sharing the keeper's own id: keep one.
        int seen = 0;
        for (int i = 0; i < m_profiles.size(); ++i)
            if (m_profiles[i].id == keeperId && ++seen > 1) {
                // removeAt(i--) checks the same index again after the shift.
                m_profiles.removeAt(i--);
                handled = true;
            }
        for (int n = 1; n < ids.size(); ++n) {
            const QString memberId = ids[n];
            Profile *keeper = liveProfile(keeperId);
            Profile *member = liveProfile(memberId);
            if (!keeper || !member)
                continue;
            // A member with a newer at overwrites the keeper's fields from name through
            // autoCreated, but not its look, start-page fields or fAt.
            if (member->at > keeper->at) {
                keeper->name = member->name;
                keeper->isKids = member->isKids;
                keeper->pin = member->pin;
                keeper->avatarIndex = member->avatarIndex;
                keeper->maxAgeRating = member->maxAgeRating;
                keeper->allowed = member->allowed;
                keeper->allowedOrder = member->allowedOrder;
                keeper->at = member->at;
                keeper->autoCreated = member->autoCreated;
            }
            // The member's preferences are handed to mergeInto with the keeper as target, and a
            // member that was active makes the keeper active.
            m_preferences.mergeInto(memberId, keeperId);
            if (m_activeId == memberId)
                m_activeId = keeperId;
            Profile t = *member;
            t.del = true;
            t.at = now;
            m_tombstones.append(t);
            m_profiles.removeIf([&](const Profile &p) { return p.id == memberId; });
            handled = true;
        }
    }
    if (handled) {
        // Any record flagged del is taken out of the live list before the save.
        m_profiles.removeIf([](const Profile &p) { return p.del; });
        saveProfiles();
    }
}

void ProfileList::dropUnusedAutoProfiles()
{
    // Skipped under write protection, because dropping a profile removes its files and saves the
    // list.
    if (m_profiles.size() < 2 || m_writeProtected)
        return;
    // Pending changes of the active profile count as its data.
    m_preferences.writePending();
    // Queued writes are awaited so that profileHasData sees the files as they will end up.
    waitForPendingFileWrites();
    QStringList autoIds;
    for (const Profile &p : m_profiles)
        if (p.autoCreated)
            autoIds.append(p.id);
    bool removed = false;
    for (const QString &id : autoIds) {
        // This check keeps at least one profile, even when every profile is automatic and has no
        // data.
        if (m_profiles.size() < 2)
            break;
        if (m_preferences.profileHasData(id))
            continue;
        Profile t = *profileById(id);
        m_profiles.removeIf([&](const Profile &p) { return p.id == id; });
        if (m_activeId == id)
            m_activeId = m_profiles.first().id;
        if (m_preferences.owner() == id)
            m_preferences.forgetOwner();
        m_preferences.removeFiles(id, false);
        // A profile with id kDefaultId leaves no tombstone; every other dropped profile does,
        // stamped now.
        if (id != QLatin1String(kDefaultId)) {
            t.del = true;
            t.at = nowMs();
            m_tombstones.append(t);
        }
        removed = true;
    }
    if (removed) {
        saveProfiles();
        // During load, load itself calls loadActivePrefs afterwards, so the preferences are
        // reloaded here only outside it.
        if (!m_loading)
            loadActivePrefs();
    }
}

// ---------------------------------------------------------------------------------------
// Look of the active profile

QString ProfileList::effectiveAccent() const
{
    // The profile's accent wins; otherwise the settings' accent is used, or an empty string when
    // there are no settings.
    const QString a = activeProfile().accent;
    if (!a.isEmpty())
        return a;
    return m_settings ? m_settings->look().accent : QString();
}

bool ProfileList::useGlassDesign() const
{
    // A performanceLevel of 1 or more turns glass off whatever the profile says. Otherwise "an" or
    // "aus" overrides the global setting, and any other value defers to it, or to true when there
    // are no settings.
    if (m_settings && m_settings->playback().performanceLevel >= 1)
        return false;
    const QString g = activeProfile().glass;
    if (g == QLatin1String("an"))
        return true;
    if (g == QLatin1String("aus"))
        return false;
    return m_settings ? m_settings->look().glassDesign : true;
}

Optik ProfileList::startStyle() const
{
    // An empty profile value falls back to the settings' appearance before optikFromName maps it.
    QString o = activeProfile().appearance;
    if (o.isEmpty() && m_settings)
        o = m_settings->look().appearance;
    return optikFromName(o);
}

bool ProfileList::showPreview() const
{
    // Any value other than "an" or "aus" uses m_previewDefault.
    const QString v = activeProfile().preview;
    if (v == QLatin1String("an"))
        return true;
    if (v == QLatin1String("aus"))
        return false;
    return m_previewDefault;
}

void ProfileList::applyProfileLanguage()
{
    QString lang = activeProfile().lang;
    if (lang.isEmpty() && m_settings)
        lang = m_settings->look().appLanguage;
    // Nothing happens without a hook, and the hook may receive an empty string when neither the
    // profile nor the settings set a language.
    if (m_languageHook)
        m_languageHook(lang);
}

// ---------------------------------------------------------------------------------------
// PINs from before hashing

void ProfileList::upgradePin(const QString &id, const QString &storedBefore, const QString &hash)
{
    Profile *p = liveProfile(id);
    // The pin is replaced only while it still equals storedBefore, so a pin changed in the
    // meantime is left alone.
    if (!p || p->pin != storedBefore)
        return;
    p->pin = hash;
    // Example: with at 1000 and no pin entry, the pin time becomes 1001 and at becomes 1001, so
    // this copy's pin wins in mergeProfileRecords against a copy whose pin time is still 1000.
    const qint64 pinAt = p->fAt.value(QStringLiteral("pin"), p->at) + 1;
    p->fAt.insert(QStringLiteral("pin"), pinAt);
    p->at = qMax(p->at + 1, pinAt);
    saveProfiles();
}
