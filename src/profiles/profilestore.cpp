/*
 * Keeps the device's profiles, the active profile's preferences and the PIN checks in one object.
 * load reads profiles.json or one of its copies, merges duplicate names, makes sure one profile
 * exists and prunes old tombstones. It then drops unused automatic profiles and reads the active
 * profile's preferences file. Each save of the list records changed fields in snapshots and asks
 * the sync for an upload. Preference setters change m_prefs in memory and start a single-shot
 * timer; savePrefs writes the whole document for m_prefsOwner. load, reload, switchTo,
 * deleteProfile and dropUnusedAutoProfiles write pending preferences first, so they reach the
 * previous owner's file.
 */
#include "profiles/profilestore.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/orderedjson.h"
#include "core/safename.h"
#include "core/settingsstore.h"
#include "profiles/pinhash.h"
#include "sources/store/categoryorderstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent>

namespace {
// A missing file, or one that is not a JSON object, gives nullopt. Callers treat that as damaged
// rather than empty.
std::optional<QJsonObject> readObjectFile(const QString &path)
{
    const std::optional<QString> text = readValidated(path, isJsonObjectText);
    if (!text)
        return std::nullopt;
    return QJsonDocument::fromJson(text->toUtf8()).object();
}

// Names compare trimmed and lower-cased, so " Kids " and "kids" give the same key.
QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}

} // namespace

// The timer is single shot at kPrefsSaveDelayMs, and its timeout writes the pending preferences.
ProfileStore::ProfileStore(QString dataFolder, Clock *clock, SettingsStore *settings,
                           CategoryOrderStore *categoryOrder, QObject *parent)
    : QObject(parent), m_folder(std::move(dataFolder)), m_clock(clock ? clock : Clock::system()),
      m_settings(settings), m_categoryOrder(categoryOrder)
{
    m_prefsTimer = m_clock->createTimer(this);
    m_prefsTimer->setSingleShot(true);
    m_prefsTimer->setInterval(kPrefsSaveDelayMs);
    connect(m_prefsTimer, &ClockTimer::timeout, this, [this] { savePrefs(); });
}

ProfileStore::~ProfileStore()
{
}

qint64 ProfileStore::nowMs() const { return m_clock->nowMs(); }
QString ProfileStore::pathOf(const QString &name) const { return QDir(m_folder).filePath(name); }
QString ProfileStore::prefsPathOf(const QString &id) const
{
    // Ids come from profiles.json, which sync brings from other devices: only an id that is
    // one plain path segment names a file, or "x/../../victim" would reach outside the folder.
    if (!isSafeFileNamePart(id))
        return QString();
    return pathOf(QStringLiteral("profile_%1.json").arg(id));
}

QString ProfileStore::profileFileIfReady(const QString &id) const
{
    // Empty until load has resolved the folder, so no profile file is read or written before the
    // list is known.
    return m_folderResolved ? prefsPathOf(id) : QString();
}

Profile *ProfileStore::liveProfile(const QString &id)
{
    for (Profile &p : m_profiles)
        if (p.id == id)
            return &p;
    return nullptr;
}

std::optional<Profile> ProfileStore::profileById(const QString &id) const
{
    for (const Profile &p : m_profiles)
        if (p.id == id)
            return p;
    return std::nullopt;
}

// An active id that names no live profile falls back to the first profile, and to a default
// Profile when the list is empty.
Profile ProfileStore::activeProfile() const
{
    for (const Profile &p : m_profiles)
        if (p.id == m_activeId)
            return p;
    if (!m_profiles.isEmpty())
        return m_profiles.first();
    return Profile{};
}

QStringList ProfileStore::deletedProfileIds() const
{
    QStringList ids;
    for (const Profile &p : m_tombstones)
        ids.append(p.id);
    return ids;
}

void ProfileStore::bumpProfileRevision()
{
    ++m_profileRevision;
    Q_EMIT profileRevisionChanged();
}

void ProfileStore::bumpSportsRevision()
{
    ++m_sportsRevision;
    Q_EMIT sportsRevisionChanged();
}

// Tells the settings store of a change; without one, nothing happens.
void ProfileStore::bumpSettingsCounter()
{
    if (m_settings)
        m_settings->bumpChangeCounter();
}

// ---------------------------------------------------------------------------------------
// Reading and loading

bool ProfileStore::readProfilesFile(const QString &path)
{
    // Either the whole file is taken or nothing. fail clears the list, the tombstones and the
    // snapshots, so load can try the next candidate from a clean state.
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
    QHash<QString, int> place;
    for (const QJsonValue &v : root.value(QLatin1String("profiles")).toArray()) {
        // A non-object entry, or one that Profile::fromJson flags as wrong, rejects the whole
        // file. An entry for which it returns nothing is skipped on its own.
        if (!v.isObject())
            return fail();
        bool wrong = false;
        const std::optional<Profile> p = Profile::fromJson(v.toObject(), &wrong);
        if (wrong)
            return fail();
        if (!p)
            continue;
        // Ids name preference files, so an id that isSafeFileNamePart rejects is logged and
        // skipped rather than used in a path.
        if (!isSafeFileNamePart(p->id)) {
            appendLog(QStringLiteral("PROFILE Profil mit unzulässiger Kennung übergangen: %1").arg(p->id.left(80)));
            continue;
        }
        // Records with the same id collapse to the one with the larger at; on a tie, the first one
        // read stays.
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
    // Records marked del become tombstones and the others live profiles, each in file order.
    for (const Profile &p : records)
        (p.del ? m_tombstones : m_profiles).append(p);
    // A missing or non-string active field leaves m_activeId as it was; load corrects it later if
    // it names no profile.
    if (root.value(QLatin1String("active")).isString())
        m_activeId = root.value(QLatin1String("active")).toString();
    // These snapshots are the baseline that changedFields compares against.
    snapshotProfiles();
    return true;
}

// Live profiles are written first, then tombstones; readProfilesFile separates them again by their
// del flag.
QString ProfileStore::profilesJson() const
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

void ProfileStore::load()
{
    // Whatever the previous profile changed in its last seconds goes to its own file first.
    writePendingPrefs();
    m_profiles.clear();
    m_tombstones.clear();
    // An empty folder path leaves the store unresolved, so later saves and file access are
    // skipped.
    m_folderResolved = !m_folder.isEmpty();
    // The attempts file is read only on the first load that has a resolved folder.
    loadPinAttempts();
    // While m_loading is set, saves made inside load only note that an upload is wanted; one
    // upload follows at the end.
    m_loading = true;
    m_writeProtected = false;

    const QString main = pathOf(QString::fromLatin1(kProfilesFile));
    const QString copy = pathOf(QString::fromLatin1(kProfilesCopy));
    const bool mainExists = QFile::exists(main);
    // The file, its copy, and then the file storage's own ".bak" of each: when both files
    // are garbage, the last whole state the storage wrote of either still counts.
    bool read = false;
    // The order is profiles.json, profiles.bak.json, then the .bak of each; the first one that
    // reads wins.
    for (const QString &candidate : {main, copy, main + QStringLiteral(".bak"), copy + QStringLiteral(".bak")}) {
        if (!QFile::exists(candidate) || !readProfilesFile(candidate))
            continue;
        read = true;
        // A state recovered from another candidate is written back to profiles.json at once, so
        // the next start reads the main file again.
        if (candidate != main) {
            appendLog(QStringLiteral("PROFILE profiles.json unlesbar, aus %1 wiederhergestellt")
                          .arg(QFileInfo(candidate).fileName()));
            writeFileQueued(main, profilesJson());
        }
        break;
    }
    // Write protection applies only when profiles.json exists but nothing could be read. A first
    // start without the file is not protected. An unreadable file is not overwritten until the
    // next load.
    m_writeProtected = mainExists && !read;
    if (m_writeProtected)
        appendLog(QStringLiteral("PROFILE profiles.json und Kopie unlesbar, Schreibschutz bis zum nächsten Laden"));

    mergeDuplicateProfiles();

    // An empty list gets one automatic profile, whose id is "p" plus the time in base 36. Under
    // write protection saveProfiles skips the write, so the unreadable file stays as it is.
    if (m_profiles.isEmpty()) {
        Profile p;
        p.id = QLatin1Char('p') + toBase36(nowMs());
        p.name = QStringLiteral("Standard");
        p.autoCreated = true;
        m_profiles.append(p);
        m_activeId = p.id;
        saveProfiles();
    } else if (read) {
        // Only a list read from disk refreshes profiles.bak.json; a newly created default profile
        // was already written by saveProfiles.
        writeFileQueued(copy, profilesJson());
    }
    // An active id that names no live profile falls to the first one, which exists at this point.
    if (!profileById(m_activeId))
        m_activeId = m_profiles.first().id;

    // Tombstones older than 90 days are dropped, while one with at 0 is kept. Example: now
    // 10,000,000,000 gives a cut of 2,224,000,000, so a tombstone at 2,000,000,000 goes.
    const qint64 cut = nowMs() - kTombstoneMaxAgeMs;
    m_tombstones.erase(std::remove_if(m_tombstones.begin(), m_tombstones.end(),
                                      [cut](const Profile &t) { return t.at > 0 && t.at < cut; }),
                       m_tombstones.end());

    // Runs after the active id is settled, because it may move the active profile and it reads the
    // preferences files.
    dropUnusedAutoProfiles();
    loadPrefs();
    loadActiveCategoryOrder();

    m_loading = false;
    // One upload covers all saves made during load, and none is sent while the main file is write
    // protected.
    if (m_uploadWanted) {
        m_uploadWanted = false;
        if (!m_writeProtected && m_sync.uploadNow)
            m_sync.uploadNow();
    }
}

void ProfileStore::reload()
{
    writePendingPrefs();
    // The active id is reset, so the active field of the file decides again; if that field is
    // missing, load falls back to the first profile.
    m_activeId = QString::fromLatin1(kDefaultId);
    load();
}

void ProfileStore::loadActiveCategoryOrder()
{
    if (m_categoryOrder)
        m_categoryOrder->load(activeProfileId());
}

// ---------------------------------------------------------------------------------------
// Saving

void ProfileStore::snapshotProfiles()
{
    // Only live profiles get snapshots; tombstones get none.
    m_snapshots.clear();
    for (const Profile &p : m_profiles)
        m_snapshots.insert(p.id, p.syncedFields());
}

QSet<QString> ProfileStore::changedFields(const Profile &profile) const
{
    const QJsonObject now = profile.syncedFields();
    QSet<QString> changed;
    auto it = m_snapshots.constFind(profile.id);
    // A profile with no snapshot, such as one created since the last save, reports every field as
    // changed.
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
    // Values are compared as the compact JSON of a one-element array, because QJsonDocument takes
    // only arrays and objects. Keys from both sides count, so a removed field is also seen as
    // changed.
    auto encode = [](const QJsonValue &v) {
        return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    };
    for (const QString &k : keys)
        if (encode(now.value(k)) != encode(it->value(k)))
            changed.insert(k);
    return changed;
}

void ProfileStore::uploadAfterProfilesSave()
{
    // During load the upload is deferred; load sends it once at the end.
    if (m_loading) {
        m_uploadWanted = true;
        return;
    }
    if (m_sync.uploadNow)
        m_sync.uploadNow();
}

QFuture<WriteResult> ProfileStore::saveProfiles()
{
    // The result is skipped rather than failed: no file is written, no snapshot taken and no
    // upload asked for.
    if (m_writeProtected || !m_folderResolved) {
        WriteResult r;
        r.skipped = true;
        return QtFuture::makeReadyFuture(r);
    }
    // The same text goes to profiles.json and to profiles.bak.json, but the returned future
    // follows only the main file.
    const QString text = profilesJson();
    QFuture<WriteResult> main = writeFileQueued(pathOf(QString::fromLatin1(kProfilesFile)), text);
    writeFileQueued(pathOf(QString::fromLatin1(kProfilesCopy)), text);
    // The snapshot is taken when the write is queued, so later changedFields calls compare against
    // what was just saved.
    snapshotProfiles();
    uploadAfterProfilesSave();
    return main;
}

QFuture<WriteResult> ProfileStore::saveChangedProfile(const Profile &profile)
{
    // The live record is replaced whole by the given copy. Then only the fields that differ from
    // the last snapshot get the current time.
    Profile *p = liveProfile(profile.id);
    if (!p)
        return QtFuture::makeReadyFuture(WriteResult::failure(QStringLiteral("unbekanntes Profil")));
    *p = profile;
    p->stampFields(changedFields(*p), nowMs());
    return saveProfiles();
}

// ---------------------------------------------------------------------------------------
// Switching, creating, changing, deleting

void ProfileStore::switchTo(const QString &id)
{
    // Switching to the active id or to an unknown id does nothing.
    if (id == m_activeId || !profileById(id))
        return;
    // Pending preferences go to the old profile's file before the id changes. Then the list is
    // saved with the new active id, and the new profile's preferences and category order are
    // loaded.
    writePendingPrefs();
    m_activeId = id;
    saveProfiles();
    loadPrefs();
    loadActiveCategoryOrder();
    applyProfileLanguage();
    bumpSettingsCounter();
    bumpProfileRevision();
}

Profile ProfileStore::createProfile(const QString &name, bool isKids)
{
    QString n = name.trimmed();
    // An empty name becomes "Profil" plus the count plus one; with 2 profiles, that is "Profil 3".
    if (n.isEmpty())
        n = QStringLiteral("Profil %1").arg(m_profiles.size() + 1);
    // A name already in use, ignoring case and surrounding spaces, returns the existing profile
    // and creates nothing.
    for (const Profile &p : m_profiles)
        if (nameKey(p.name) == n.toLower())
            return p;
    Profile p;
    // The time in base 36 is the first try. The id, read as a base-36 number, is raised by one
    // until neither a live profile nor a tombstone holds it.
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

void ProfileStore::updateProfile(const QString &id, const ProfileUpdate &u)
{
    // An unknown id changes the active profile instead; with no profiles at all, nothing happens.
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
    if (u.optik)
        p->optik = *u.optik;
    // start and sofort exclude each other. Turning one on turns the other off, while turning one
    // off leaves the other unchanged.
    if (u.start) {
        p->start = *u.start;
        if (*u.start)
            p->sofort = false;
    }
    if (u.sofort) {
        p->sofort = *u.sofort;
        if (*u.sofort)
            p->start = false;
    }
    if (u.kCov)
        p->kCov = *u.kCov;
    // Only "an" and "aus" are kept. Any other value clears the field, so showPreview falls back to
    // the default.
    if (u.vorsch)
        p->vorsch = (*u.vorsch == QLatin1String("an") || *u.vorsch == QLatin1String("aus")) ? *u.vorsch : QString();
    if (u.startH)
        p->startH = *u.startH;
    if (u.startF)
        p->startF = *u.startF;
    if (u.startS)
        p->startS = *u.startS;
    if (u.startFK)
        p->startFK = *u.startFK;
    if (u.startSK)
        p->startSK = *u.startSK;
    // Exactly the fields this change touched get the new time, so a copy elsewhere that was
    // changed in other fields keeps its own values when sync reconciles the two.
    const QJsonObject after = p->syncedFields();
    const qint64 now = nowMs();
    QSet<QString> keys;
    for (auto k = before.begin(); k != before.end(); ++k)
        keys.insert(k.key());
    for (auto k = after.begin(); k != after.end(); ++k)
        keys.insert(k.key());
    // Every synced key whose value differs gets the same now in fAt. The record's at is set even
    // when nothing changed.
    for (const QString &k : keys)
        if (before.value(k) != after.value(k))
            p->fAt.insert(k, now);
    p->at = now;
    // Read before saveProfiles. Only a change to the active profile reapplies the language and
    // bumps the settings counter.
    const bool isActive = p->id == activeProfileId();
    saveProfiles();
    if (isActive) {
        applyProfileLanguage();
        bumpSettingsCounter();
    }
}

void ProfileStore::removeProfileFiles(const QString &id, bool categoryOrderToo)
{
    // Nothing is removed before load has resolved the folder.
    if (!m_folderResolved)
        return;
    // Queued writes finish first, so none of them recreates a file after it is removed.
    waitForPendingFileWrites();
    const QString prefs = prefsPathOf(id);
    // Removes the preferences file with its .bak and .tmp forms. An id that isSafeFileNamePart
    // rejects gives an empty path and removes nothing.
    for (const QString &suffix : {QStringLiteral(""), QStringLiteral(".bak"), QStringLiteral(".tmp")})
        if (!prefs.isEmpty())
            QFile::remove(prefs + suffix);
    if (categoryOrderToo) {
        const QString name = CategoryOrderStore::fileNameFor(id);
        if (!name.isEmpty())
            QFile::remove(pathOf(name));
    }
}

void ProfileStore::deleteProfile(const QString &id)
{
    // The last remaining profile is never deleted.
    if (m_profiles.size() < 2)
        return;
    const bool wasActive = id == activeProfileId();
    // Writing pending preferences now stops the timer, so no later timeout writes the file of the
    // profile being deleted.
    if (wasActive)
        writePendingPrefs();
    bool any = false;
    const qint64 now = nowMs();
    // The loop runs backwards so that takeAt leaves the remaining indices valid. Every record with
    // this id becomes a tombstone stamped now, with autoCreated cleared.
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
    // The profile's preferences and category-order files are removed with it.
    removeProfileFiles(id, true);
    // switchTo saves the list in the active case; otherwise the list is saved here.
    if (wasActive) {
        m_prefsOwner.clear(); // nothing of the deleted profile may be written again
        const QString next = m_profiles.first().id;
        m_activeId = QString();
        switchTo(next);
    } else {
        saveProfiles();
    }
}

void ProfileStore::wipeFiles()
{
    if (!m_folderResolved)
        return;
    // The timer is stopped and the owner cleared first, so no pending preference write recreates a
    // file during the wipe.
    m_prefsTimer->stop();
    m_prefsOwner.clear();
    waitForPendingFileWrites();
    const QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files);
    for (const QFileInfo &f : files) {
        const QString n = f.fileName();
        // Removes every file whose name starts with one of these prefixes, which includes their
        // .bak and .tmp forms. The loop stops at the first file that cannot be removed.
        if (n.startsWith(QLatin1String("profiles.json")) || n.startsWith(QLatin1String("profiles.bak.json"))
            || n.startsWith(QLatin1String("profile_")) || n.startsWith(QLatin1String("category_order_"))) {
            if (!QFile::remove(f.absoluteFilePath()))
                break;
        }
    }
    m_profiles.clear();
    m_tombstones.clear();
    m_activeId = QString::fromLatin1(kDefaultId);
    // Loading again without profiles.json creates a fresh automatic profile.
    loadQueued();
}

// ---------------------------------------------------------------------------------------
// Duplicates and automatic profiles

void ProfileStore::mergeDuplicateProfiles()
{
    // Profiles whose names give the same nameKey are folded into one keeper.
    if (m_profiles.size() < 2)
        return;
    const qint64 now = nowMs();
    // order keeps names in first-seen order, so groups are handled in list order rather than key
    // order.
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
        // The keeper is the smallest id in plain string order. sort and unique also drop ids that
        // were listed twice.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        const QString keeperId = ids.first();
        // Records sharing the keeper's own id: keep one.
        int seen = 0;
        // Several records with the keeper's own id are cut down to the first. The i-- after
        // removeAt keeps the scan from skipping the next record.
        for (int i = 0; i < m_profiles.size(); ++i)
            if (m_profiles[i].id == keeperId && ++seen > 1) {
                m_profiles.removeAt(i--);
                handled = true;
            }
        for (int n = 1; n < ids.size(); ++n) {
            const QString memberId = ids[n];
            // Both records are looked up again for each member, because the removals move records
            // and invalidate earlier pointers.
            Profile *keeper = liveProfile(keeperId);
            Profile *member = liveProfile(memberId);
            if (!keeper || !member)
                continue;
            // Example: with the keeper at 100 and a member at 250, the keeper takes the member's
            // name, kids flag, PIN, avatar, maxFsk, allowed lists, at and autoCreated. With the
            // member at 80, the keeper stays as it is. The id is always the keeper's.
            if (member->at > keeper->at) {
                keeper->name = member->name;
                keeper->isKids = member->isKids;
                keeper->pin = member->pin;
                keeper->avatarIndex = member->avatarIndex;
                keeper->maxFsk = member->maxFsk;
                keeper->allowed = member->allowed;
                keeper->allowedOrder = member->allowedOrder;
                keeper->at = member->at;
                keeper->autoCreated = member->autoCreated;
            }
            // The member's preferences file is merged into the keeper's before the member's record
            // goes.
            mergePrefsInto(memberId, keeperId);
            // An active member hands the active role to the keeper.
            if (m_activeId == memberId)
                m_activeId = keeperId;
            // The member leaves a tombstone stamped now, so its removal is saved with the list.
            Profile t = *member;
            t.del = true;
            t.at = now;
            m_tombstones.append(t);
            m_profiles.removeIf([&](const Profile &p) { return p.id == memberId; });
            handled = true;
        }
    }
    if (handled) {
        // Any record flagged del is cleared from the live list before the save.
        m_profiles.removeIf([](const Profile &p) { return p.del; });
        saveProfiles();
    }
}

void ProfileStore::mergePrefsInto(const QString &memberId, const QString &keeperId)
{
    const QString member = prefsPathOf(memberId);
    const QString keeper = prefsPathOf(keeperId);
    // If either id names no usable file, the merge stops.
    if (member.isEmpty() || keeper.isEmpty())
        return;
    // Nothing happens when the member file is missing or unreadable. A keeper file that exists but
    // does not read also stops the merge, so neither file is touched.
    const std::optional<QByteArray> memberText = readFileCapped(member);
    if (!memberText)
        return;
    QByteArray out = *memberText;
    if (QFile::exists(keeper)) {
        const std::optional<QByteArray> keeperText = readFileCapped(keeper);
        if (!keeperText)
            return;
        // With no keeper file, the member's text becomes the keeper's file as it is.
        out = mergePrefsDocuments(*keeperText, *memberText);
    }
    // Through the file storage as well: a torn write must not cost the keeper its history.
    const WriteResult r = writeFileQueued(keeper, QString::fromUtf8(out)).result();
    // The member's files are removed only after the keeper's write succeeded; result() blocks
    // until that write ends.
    if (!r.ok)
        return;
    removeProfileFiles(memberId, true);
}

bool ProfileStore::profileHasData(const QString &id) const
{
    // No path or no file means no data. A file that cannot be read or parsed counts as data, so it
    // is kept. Valid JSON that is not an object counts as none.
    const QString path = prefsPathOf(id);
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    const std::optional<QByteArray> bytes = readFileCapped(path);
    if (!bytes)
        return true;
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(*bytes, &e);
    if (e.error != QJsonParseError::NoError)
        return true; // unreadable: may still hold the viewer's history
    if (!d.isObject())
        return false;
    const QJsonObject o = d.object();
    // Data means a non-empty resume map, or a non-empty list under any kind in favorites or
    // gemerkt.
    for (const char *m : {"movies", "moviesByTitle", "episodes", "series", "seriesByTitle"})
        if (!o.value(QLatin1String(m)).toObject().isEmpty())
            return true;
    for (const char *m : {"favorites", "gemerkt"}) {
        const QJsonObject kinds = o.value(QLatin1String(m)).toObject();
        for (auto it = kinds.begin(); it != kinds.end(); ++it)
            if (it.value().isArray() && !it.value().toArray().isEmpty())
                return true;
    }
    return false;
}

void ProfileStore::dropUnusedAutoProfiles()
{
    // With one profile, or under write protection, nothing is dropped.
    if (m_profiles.size() < 2 || m_writeProtected)
        return;
    // Pending changes of the active profile count as its data.
    writePendingPrefs();
    // Queued writes finish first, so profileHasData reads the files in their final state.
    waitForPendingFileWrites();
    QStringList autoIds;
    for (const Profile &p : m_profiles)
        if (p.autoCreated)
            autoIds.append(p.id);
    bool removed = false;
    for (const QString &id : autoIds) {
        // Stops before removing the last profile.
        if (m_profiles.size() < 2)
            break;
        if (profileHasData(id))
            continue;
        // The record is copied before its removal so it can become the tombstone.
        Profile t = *profileById(id);
        m_profiles.removeIf([&](const Profile &p) { return p.id == id; });
        // A dropped active profile passes the role to the first remaining one. A dropped
        // preferences owner is cleared, so no pending write goes to its file.
        if (m_activeId == id)
            m_activeId = m_profiles.first().id;
        if (m_prefsOwner == id)
            m_prefsOwner.clear();
        removeProfileFiles(id, false);
        // The profile with id "default" leaves no tombstone; every other dropped id does.
        if (id != QLatin1String(kDefaultId)) {
            t.del = true;
            t.at = nowMs();
            m_tombstones.append(t);
        }
        removed = true;
    }
    if (removed) {
        saveProfiles();
        // During load, load itself reads the preferences and category order afterwards.
        if (!m_loading) {
            loadPrefs();
            loadActiveCategoryOrder();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Look of the active profile

QString ProfileStore::effectiveAccent() const
{
    // The profile's accent wins. Otherwise the settings' accent applies, or an empty value without
    // settings.
    const QString a = activeProfile().accent;
    if (!a.isEmpty())
        return a;
    return m_settings ? m_settings->look().accent : QString();
}

bool ProfileStore::useGlassDesign() const
{
    // A performance level of 1 or more turns glass off whatever the profile says. Below that, "an"
    // or "aus" in the profile decides, then the settings, and without settings glass is on.
    if (m_settings && m_settings->playback().performanceLevel >= 1)
        return false;
    const QString g = activeProfile().glass;
    if (g == QLatin1String("an"))
        return true;
    if (g == QLatin1String("aus"))
        return false;
    return m_settings ? m_settings->look().glassDesign : true;
}

Optik ProfileStore::startStyle() const
{
    // An empty profile value falls back to the settings' appearance before the name is turned into
    // an Optik.
    QString o = activeProfile().optik;
    if (o.isEmpty() && m_settings)
        o = m_settings->look().appearance;
    return optikFromName(o);
}

bool ProfileStore::showPreview() const
{
    // "an" or "aus" in the profile decides; anything else uses the default set by
    // setPreviewDefault.
    const QString v = activeProfile().vorsch;
    if (v == QLatin1String("an"))
        return true;
    if (v == QLatin1String("aus"))
        return false;
    return m_previewDefault;
}

void ProfileStore::applyProfileLanguage()
{
    // The language is only passed to the hook. Without a hook nothing changes, and an empty result
    // is passed on as empty.
    QString lang = activeProfile().lang;
    if (lang.isEmpty() && m_settings)
        lang = m_settings->look().appLanguage;
    if (m_languageHook)
        m_languageHook(lang);
}

// ---------------------------------------------------------------------------------------
// PINs

struct ProfileStore::PinRequest
{
    // One queued check: a single profile, or all adult profiles with a PIN.
    bool anyAdult = false; // any adult profile with a PIN, not one profile
    QString profileId;
    QString entered;
    std::shared_ptr<QPromise<PinCheck>> promise;
};

namespace {

// From the third wrong entry on, each further one doubles the wait: 1 s, 2 s, 4 s … 5 min.
qint64 pinWaitMs(int failures)
{
    if (failures < 3)
        return 0;
    // The same schedule: 3 failures wait 1 s, 6 wait 8 s, and 12 or more wait 5 min.
    return qMin<qint64>(1000LL << qMin(failures - 3, 9), 300000);
}

struct PinCandidate
{
    QString id;
    QString stored;
};

// Runs on the thread pool: the index of the candidate the entry opens (-1: none), and the
// hash that replaces a PIN kept from before hashing.
std::pair<int, QString> verifyOffThread(const QString &entered, const QList<PinCandidate> &candidates)
{
    for (int i = 0; i < candidates.size(); ++i) {
        if (!pinhash::verifyPin(entered, candidates[i].stored))
            continue;
        // The first matching candidate wins, with a fresh hash only when its stored PIN is not yet
        // hashed.
        return {i, pinhash::isHashed(candidates[i].stored) ? QString() : pinhash::hashPin(entered)};
    }
    return {-1, QString()};
}

} // namespace

QFuture<WriteResult> ProfileStore::setProfilePin(const QString &id, const std::optional<QString> &pin)
{
    // An unknown id fails at once. No value, or an empty one, removes the PIN through
    // saveChangedProfile, which stamps it as a change.
    if (!profileById(id))
        return QtFuture::makeReadyFuture(WriteResult::failure(QStringLiteral("unbekanntes Profil")));
    if (!pin || pin->isEmpty()) {
        std::optional<Profile> p = profileById(id);
        p->pin.reset();
        return saveChangedProfile(*p);
    }
    auto promise = startedPromise<WriteResult>();
    const QString entered = *pin;
    // Hashing runs on the thread pool. The profile is looked up again when it ends, and a vanished
    // profile or an empty hash fails the future.
    whenFinished(QtConcurrent::run([entered] { return pinhash::hashPin(entered); }), this,
                 [this, id, promise](const QString &hash) {
        std::optional<Profile> p = profileById(id);
        if (!p || hash.isEmpty()) {
            fulfil(promise, WriteResult::failure(QStringLiteral("PIN nicht gesetzt")));
            return;
        }
        p->pin = hash;
        whenFinished(saveChangedProfile(*p), this, [promise](const WriteResult &r) { fulfil(promise, r); });
    });
    return promise->future();
}

qint64 ProfileStore::pinRetryInMs() const
{
    // Uses monotonic time and is clamped to zero.
    return qMax<qint64>(0, m_pinBlockedUntil - m_clock->monotonicMs());
}

void ProfileStore::loadPinAttempts()
{
    // Read at most once per store, and only with a resolved folder.
    if (m_pinAttemptsLoaded || !m_folderResolved)
        return;
    m_pinAttemptsLoaded = true;
    const std::optional<QString> text = readValidated(pathOf(QString::fromLatin1(kPinAttemptsFile)), isJsonObjectText);
    if (!text)
        return;
    const QJsonValue n = QJsonDocument::fromJson(text->toUtf8()).object().value(QLatin1String("fehlversuche"));
    if (!n.isDouble())
        return;
    // Clamped to 0..1000, so the count from the file cannot overflow the wait.
    m_pinFailures = int(qBound(0.0, n.toDouble(), 1000.0));
    // The time already waited before the restart is not known: the wait starts again.
    if (const qint64 wait = pinWaitMs(m_pinFailures))
        m_pinBlockedUntil = m_clock->monotonicMs() + wait;
}

void ProfileStore::savePinAttempts()
{
    if (!m_folderResolved)
        return;
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("fehlversuche"), m_pinFailures);
    writeFileQueued(pathOf(QString::fromLatin1(kPinAttemptsFile)), QString::fromUtf8(o.toJson(false)));
}

PinCheck ProfileStore::registerPinOutcome(bool ok)
{
    const int before = m_pinFailures;
    if (ok) {
        m_pinFailures = 0;
        m_pinBlockedUntil = 0;
    } else {
        ++m_pinFailures;
        if (const qint64 wait = pinWaitMs(m_pinFailures))
            m_pinBlockedUntil = m_clock->monotonicMs() + wait;
    }
    // The file is written only when the count changed.
    if (m_pinFailures != before)
        savePinAttempts();
    return ok ? PinCheck::Accepted : PinCheck::Wrong;
}

QFuture<PinCheck> ProfileStore::checkPin(const QString &id, const QString &entered)
{
    auto request = std::make_shared<PinRequest>(PinRequest{false, id, entered, startedPromise<PinCheck>()});
    m_pinQueue.push_back(request);
    runNextPinCheck();
    return request->promise->future();
}

QFuture<PinCheck> ProfileStore::checkAdultPin(const QString &entered)
{
    auto request = std::make_shared<PinRequest>(PinRequest{true, QString(), entered, startedPromise<PinCheck>()});
    m_pinQueue.push_back(request);
    runNextPinCheck();
    return request->promise->future();
}

void ProfileStore::runNextPinCheck()
{
    // One verification runs at a time; requests that need none are answered inside the loop.
    while (!m_pinChecking && !m_pinQueue.empty()) {
        const std::shared_ptr<PinRequest> request = m_pinQueue.front();
        m_pinQueue.pop_front();
        QList<PinCandidate> candidates;
        if (request->anyAdult) {
            for (const Profile &p : adultProfilesWithPin())
                candidates.append({p.id, *p.pin});
            if (candidates.isEmpty()) {
                fulfil(request->promise, PinCheck::Accepted);
                continue;
            }
        } else {
            const std::optional<Profile> p = profileById(request->profileId);
            if (!p) {
                fulfil(request->promise, PinCheck::Wrong);
                continue;
            }
            if (!p->hasPin()) {
                fulfil(request->promise, PinCheck::Accepted);
                continue;
            }
            candidates.append({p->id, *p->pin});
        }
        // Checked only when a verification would run, so profiles without a PIN stay open while
        // blocked.
        if (pinRetryInMs() > 0) {
            fulfil(request->promise, PinCheck::Wait);
            continue;
        }
        m_pinChecking = true;
        const QString entered = request->entered;
        whenFinished(QtConcurrent::run([entered, candidates] { return verifyOffThread(entered, candidates); }), this,
                     [this, request, candidates](const std::pair<int, QString> &result) {
            m_pinChecking = false;
            const int matched = result.first;
            if (matched >= 0 && !result.second.isEmpty()) {
                // A PIN from before hashing: replace it by its hash. The application made this
                // change by itself, so the stamps rise by exactly 1 and never beat a real
                // change elsewhere.
                Profile *lp = liveProfile(candidates[matched].id);
                // Upgraded only while the record still holds the value that was checked, so a PIN
                // set during the check is kept.
                if (lp && lp->pin == candidates[matched].stored) {
                    lp->pin = result.second;
                    // Example: at 500 with no pin stamp gives a pin stamp of 501 and at 501. A pin
                    // stamp of 700 gives 701, and at becomes 701.
                    const qint64 pinAt = lp->fAt.value(QStringLiteral("pin"), lp->at) + 1;
                    lp->fAt.insert(QStringLiteral("pin"), pinAt);
                    lp->at = qMax(lp->at + 1, pinAt);
                    saveProfiles();
                }
            }
            // Registered before the next request is taken, so that request sees the new block.
            fulfil(request->promise, registerPinOutcome(matched >= 0));
            runNextPinCheck();
        });
    }
}

QList<Profile> ProfileStore::adultProfilesWithPin() const
{
    QList<Profile> out;
    for (const Profile &p : m_profiles)
        if (!p.isKids && p.hasPin())
            out.append(p);
    return out;
}

QList<Profile> ProfileStore::adultProfilesWithoutPin() const
{
    QList<Profile> out;
    for (const Profile &p : m_profiles)
        if (!p.isKids && !p.hasPin())
            out.append(p);
    return out;
}

QList<Profile> ProfileStore::unprotectedAdults(const Profile &profile) const
{
    // Only a kids profile gets a list; for an adult profile it is empty.
    return profile.isKids ? adultProfilesWithoutPin() : QList<Profile>();
}

EinstellungenZugang ProfileStore::settingsAccessMode() const
{
    // An adult active profile gets frei. A kids profile gets offenMitHinweis without any adult
    // PIN, and nurMitPin otherwise.
    if (!activeProfile().isKids)
        return EinstellungenZugang::frei;
    return adultProfilesWithPin().isEmpty() ? EinstellungenZugang::offenMitHinweis : EinstellungenZugang::nurMitPin;
}

// ---------------------------------------------------------------------------------------
// Preferences

void ProfileStore::loadPrefs()
{
    // While m_prefsReading is set, a savePrefs call reschedules itself instead of writing
    // half-read state.
    m_prefsReading = true;
    // Callers that change owners write pending changes before this. The timer is stopped so the
    // new owner's file is not written from the old values.
    m_prefsTimer->stop();
    m_prefs = Preferences();
    m_prefsDamaged = false;
    const QString id = activeProfileId();
    // The owner is fixed at load time; savePrefs writes to this id even if the active id moves
    // later.
    m_prefsOwner = id;
    const QString path = prefsPathOf(id);
    bool upgraded = false;
    if (!m_folderResolved || path.isEmpty()) {
        // nothing to read
    } else if (!QFile::exists(path) && !QFile::exists(path + QStringLiteral(".bak"))) {
        // A profile with neither a file nor a .bak starts from defaults, with its view choices
        // taken from the settings when present.
        if (m_settings) {
            m_prefs.vodSortIndex = m_settings->content().vodSortIndex;
            m_prefs.vodGridView = m_settings->content().vodGridView;
            m_prefs.seriesGridView = m_settings->content().seriesGridView;
        }
    } else {
        // Reads the main file, then its .bak. If both fail, the file is marked damaged and left
        // untouched until the next save sets it aside.
        std::optional<QJsonObject> doc = readObjectFile(path);
        if (!doc)
            doc = readObjectFile(path + QStringLiteral(".bak"));
        if (doc) {
            // A document changed by migrateFavoritesToWatchlist is saved after the usual delay.
            upgraded = migrateFavoritesToWatchlist(*doc);
            m_prefs = Preferences::fromDocument(*doc);
        } else {
            m_prefsDamaged = true;
            appendLog(QStringLiteral("PROFILE Einstellungen von %1 unlesbar, Datei bleibt unberührt").arg(id));
        }
    }
    m_prefsReading = false;
    if (upgraded)
        savePrefsSoon();
    Q_EMIT prefsChanged();
}

void ProfileStore::savePrefsSoon()
{
    // The timer is started only when idle, so a run of changes is written kPrefsSaveDelayMs after
    // the first change, not after the last.
    if (!m_prefsTimer->isActive())
        m_prefsTimer->start(kPrefsSaveDelayMs);
}

bool ProfileStore::prefsSavePending() const
{
    return m_prefsTimer->isActive();
}

QFuture<WriteResult> ProfileStore::savePrefs()
{
    m_prefsTimer->stop();
    // A save that arrives during loadPrefs is pushed back by one delay and reports skipped.
    if (m_prefsReading) {
        savePrefsSoon();
        WriteResult r;
        r.skipped = true;
        return QtFuture::makeReadyFuture(r);
    }
    if (!m_folderResolved || prefsPathOf(m_prefsOwner).isEmpty()) {
        WriteResult r;
        r.skipped = true;
        return QtFuture::makeReadyFuture(r);
    }
    const QString path = prefsPathOf(m_prefsOwner);
    if (m_prefsDamaged) {
        // Never replace an unreadable file: it is set aside, so its content stays on disk.
        waitForPendingFileWrites();
        const QString aside = path + QStringLiteral(".damaged");
        QFile::remove(aside);
        QFile::rename(path, aside);
        m_prefsDamaged = false;
    }
    QFuture<WriteResult> f = writeFileQueued(path, QString::fromUtf8(m_prefs.toJsonText()));
    // Every write asks for an upload soon, as soon as the write is queued.
    if (m_sync.scheduleUpload)
        m_sync.scheduleUpload();
    return f;
}

void ProfileStore::writePendingPrefs()
{
    // Writes only when a save is pending; otherwise nothing is touched.
    if (m_prefsTimer->isActive())
        savePrefs();
}

QFuture<WriteResult> ProfileStore::flushPrefs()
{
    // With nothing pending, the result is a default WriteResult. An upload is asked for in both
    // cases.
    QFuture<WriteResult> f = QtFuture::makeReadyFuture(WriteResult{});
    if (m_prefsTimer->isActive())
        f = savePrefs();
    if (m_sync.uploadNow)
        m_sync.uploadNow();
    return f;
}

void ProfileStore::stampSettings(const QStringList &keys)
{
    // All keys of one call share the same time.
    const qint64 now = nowMs();
    for (const QString &k : keys)
        m_prefs.settingsAt.insert(k, now);
}

void ProfileStore::setViewPrefs(std::optional<int> vodSortIndex, std::optional<int> seriesSortIndex,
                                std::optional<bool> vodGridView, std::optional<bool> seriesGridView)
{
    QStringList keys;
    if (vodSortIndex) {
        m_prefs.vodSortIndex = *vodSortIndex;
        keys << QStringLiteral("vodSortIndex");
    }
    if (seriesSortIndex) {
        m_prefs.seriesSortIndex = *seriesSortIndex;
        keys << QStringLiteral("seriesSortIndex");
    }
    if (vodGridView) {
        m_prefs.vodGridView = *vodGridView;
        keys << QStringLiteral("vodGridView");
    }
    if (seriesGridView) {
        m_prefs.seriesGridView = *seriesGridView;
        keys << QStringLiteral("seriesGridView");
    }
    // prefsAt is set even when no value was given.
    m_prefs.prefsAt = nowMs();
    stampSettings(keys);
    savePrefsSoon();
}

void ProfileStore::setLastTab(int section)
{
    // An unchanged tab writes nothing.
    if (section == m_prefs.lastTab)
        return;
    m_prefs.lastTab = section;
    savePrefsSoon();
}

void ProfileStore::setLastCategory(const QString &section, const std::optional<QString> &categoryId)
{
    // No category is stored as an empty string, and lastCategoryOf turns an empty one back into
    // nullopt.
    m_prefs.lastCategory.insert(section, categoryId.value_or(QString()));
    savePrefsSoon();
}

std::optional<QString> ProfileStore::lastCategoryOf(const QString &section) const
{
    const QString v = m_prefs.lastCategory.value(section);
    if (v.isEmpty())
        return std::nullopt;
    return v;
}

void ProfileStore::rememberLastChannel(qint64 streamId, bool adult)
{
    // The adult flag keeps adult channels out of lastFreeChannel. A save is scheduled only if one
    // of the two values changed.
    bool changed = m_prefs.lastLiveChannel != streamId;
    m_prefs.lastLiveChannel = streamId;
    if (!adult) {
        changed = changed || m_prefs.lastFreeChannel != streamId;
        m_prefs.lastFreeChannel = streamId;
    }
    if (changed)
        savePrefsSoon();
}

void ProfileStore::setSportsPrefs(const QMap<QString, QStringList> &sportLigen, const std::optional<QString> &tickerModus,
                                  const QStringList &sportSportarten, bool tickerTore, const QStringList &sportVereine)
{
    m_prefs.sportLigen = sportLigen;
    // Without a ticker mode, the stored mode and its stamp stay as they are.
    if (tickerModus)
        m_prefs.sportTickerModus = *tickerModus;
    m_prefs.sportSportarten = sportSportarten;
    m_prefs.sportTickerTore = tickerTore;
    m_prefs.sportVereine = sportVereine;
    QStringList keys = {QStringLiteral("sportSportarten"), QStringLiteral("sportLigen"), QStringLiteral("sportVereine"),
                        QStringLiteral("sportTickerTore")};
    if (tickerModus)
        keys << QStringLiteral("sportTickerModus");
    stampSettings(keys);
    bumpSportsRevision();
    savePrefsSoon();
}

void ProfileStore::setSportLeagues(const QMap<QString, QStringList> &sportLigen)
{
    m_prefs.sportLigen = sportLigen;
    const QString key = QStringLiteral("sportLigen");
    // The automatic move raises the stamp by 1: 1700 becomes 1701, and a missing stamp becomes 1.
    m_prefs.settingsAt.insert(key, m_prefs.settingsAt.value(key, 0) + 1);
    savePrefsSoon();
}

void ProfileStore::setSectionsBar(const QList<int> &sections)
{
    m_prefs.bereichsleiste = sections;
    stampSettings({QStringLiteral("bereichsleiste")});
    bumpProfileRevision();
    savePrefsSoon();
}

void ProfileStore::setLinesInBar(bool on)
{
    if (on == m_prefs.linesInLeiste)
        return;
    m_prefs.linesInLeiste = on;
    // The value is kept under both keys in the file, so both are stamped.
    stampSettings({QStringLiteral("linesInLeiste"), QStringLiteral("linesLeisteAus")});
    bumpProfileRevision();
    savePrefsSoon();
}

bool ProfileStore::isLeagueSelected(const QString &sport, const QString &league, const QString &parent) const
{
    // An empty map selects every league. Example: {"football": []} selects every football league,
    // and {"football": ["x"]} selects only x. A league of an unlisted sport counts as selected
    // when its parent is listed with an empty list.
    const auto &ligen = m_prefs.sportLigen;
    if (ligen.isEmpty())
        return true;
    if (ligen.contains(sport)) {
        const QStringList l = ligen.value(sport);
        if (l.isEmpty() || l.contains(league))
            return true;
    }
    if (parent.isEmpty() || parent == sport)
        return false;
    return ligen.contains(parent) && ligen.value(parent).isEmpty();
}

// ---------------------------------------------------------------------------------------
// Resume points

std::optional<ResumePoint> ProfileStore::movieResume(qint64 movieId, const QString &title,
                                                     std::optional<int> year) const
{
    // An entry under the id decides whenever one exists, done or not. The title key is tried only
    // when the id has no entry.
    if (const ResumePoint *p = m_prefs.movies.find(movieId))
        return isDone(*p) ? std::nullopt : std::optional<ResumePoint>(*p);
    const QString key = resumeTitleKey(title, year);
    if (key.isEmpty())
        return std::nullopt;
    if (const ResumePoint *p = m_prefs.moviesByTitle.find(key))
        return isDone(*p) ? std::nullopt : std::optional<ResumePoint>(*p);
    return std::nullopt;
}

std::optional<SeriesProgress> ProfileStore::seriesProgress(qint64 seriesId, const QString &title,
                                                           std::optional<int> year) const
{
    if (const SeriesProgress *s = m_prefs.series.find(seriesId))
        return s->del ? std::nullopt : std::optional<SeriesProgress>(*s);
    const QString key = resumeTitleKey(title, year);
    if (key.isEmpty())
        return std::nullopt;
    if (const SeriesProgress *s = m_prefs.seriesByTitle.find(key))
        return s->del ? std::nullopt : std::optional<SeriesProgress>(*s);
    return std::nullopt;
}

std::optional<ResumePoint> ProfileStore::episodeResume(qint64 episodeId) const
{
    const ResumePoint *p = m_prefs.episodes.find(episodeId);
    if (!p || isEpisodeDone(*p))
        return std::nullopt;
    return *p;
}

OrderedMap<qint64, ResumePoint> ProfileStore::continueWatchingMovies() const
{
    OrderedMap<qint64, ResumePoint> out;
    // Lists only points that are not deleted, not done, and past 30000 ms.
    for (const auto &[id, p] : m_prefs.movies.items())
        if (!p.del && !isDone(p) && p.pos > 30000)
            out.insert(id, p);
    return out;
}

OrderedMap<qint64, SeriesProgress> ProfileStore::seriesInProgress() const
{
    OrderedMap<qint64, SeriesProgress> out;
    for (const auto &[id, s] : m_prefs.series.items())
        if (!s.del)
            out.insert(id, s);
    return out;
}

void ProfileStore::saveMovieResume(qint64 movieId, qint64 posMs, qint64 durMs, const QString &title,
                                   std::optional<int> year)
{
    // The same point is stored by id and, when the title gives a key, by title, so movieResume can
    // find it by title when the id has no entry.
    const ResumePoint p{posMs, durMs, nowMs(), false};
    m_prefs.movies.insert(movieId, p);
    const QString key = resumeTitleKey(title, year);
    if (!key.isEmpty())
        m_prefs.moviesByTitle.insert(key, p);
    savePrefsSoon();
}

void ProfileStore::saveEpisodeProgress(qint64 seriesId, const EpisodeRef &episode, qint64 posMs, qint64 durMs,
                                       const QString &seriesTitle, std::optional<int> seriesYear)
{
    const qint64 now = nowMs();
    m_prefs.episodes.insert(episode.id, ResumePoint{posMs, durMs, now, false});
    const SeriesProgress s{episode.id, episode.season, episode.number, episode.title, posMs, durMs, now, false};
    m_prefs.series.insert(seriesId, s);
    const QString key = resumeTitleKey(seriesTitle, seriesYear);
    if (!key.isEmpty())
        m_prefs.seriesByTitle.insert(key, s);
    savePrefsSoon();
}

void ProfileStore::markEpisodeSeen(qint64 seriesId, const EpisodeRef &episode, qint64 durMs,
                                   const std::optional<EpisodeRef> &next, const QString &seriesTitle,
                                   std::optional<int> seriesYear)
{
    const qint64 now = nowMs();
    qint64 len = durMs;
    // Without a given duration, the episode's durationSecs is used: 1500 s gives 1,500,000 ms,
    // stored with the position equal to the duration.
    if (len < 1)
        len = qint64(episode.durationSecs.value_or(0)) * 1000;
    if (len < 1)
        m_prefs.episodes.insert(episode.id, ResumePoint{0, 1, now, false});
    else
        m_prefs.episodes.insert(episode.id, ResumePoint{len, len, now, false});
    const QString key = resumeTitleKey(seriesTitle, seriesYear);
    // With no next episode, the series entry is removed outright. Otherwise it points at the next
    // episode from position 0.
    if (!next) {
        m_prefs.series.remove(seriesId);
        if (!key.isEmpty())
            m_prefs.seriesByTitle.remove(key);
    } else {
        const SeriesProgress s{next->id, next->season, next->number, next->title, 0,
                               qint64(next->durationSecs.value_or(0)) * 1000, now, false};
        m_prefs.series.insert(seriesId, s);
        if (!key.isEmpty())
            m_prefs.seriesByTitle.insert(key, s);
    }
    savePrefsSoon();
}

void ProfileStore::removeMovieResume(qint64 movieId, const QString &title, std::optional<int> year)
{
    // Writes a deleted marker with the current time rather than removing the entry, so the
    // deletion carries a time.
    const ResumePoint t{0, 0, nowMs(), true};
    m_prefs.movies.insert(movieId, t);
    const QString key = resumeTitleKey(title, year);
    if (!key.isEmpty())
        m_prefs.moviesByTitle.insert(key, t);
    savePrefsSoon();
}

void ProfileStore::removeSeriesProgress(qint64 seriesId, const QString &title, std::optional<int> year)
{
    const qint64 now = nowMs();
    // The episode last recorded for the series also gets a deleted point, before the series entry
    // becomes a deleted marker.
    if (const SeriesProgress *s = m_prefs.series.find(seriesId))
        m_prefs.episodes.insert(s->episodeId, ResumePoint{0, 0, now, true});
    const SeriesProgress t{0, 0, 0, QString(), 0, 0, now, true};
    m_prefs.series.insert(seriesId, t);
    const QString key = resumeTitleKey(title, year);
    if (!key.isEmpty())
        m_prefs.seriesByTitle.insert(key, t);
    savePrefsSoon();
}

// ---------------------------------------------------------------------------------------
// Favourites and watchlist

const IdSet &ProfileStore::liveFavourites() const
{
    auto it = m_prefs.favorites.constFind(QStringLiteral("live"));
    // A missing kind yields the shared empty set.
    return it == m_prefs.favorites.constEnd() ? s_emptySet : *it;
}

void ProfileStore::toggleLiveFavourite(qint64 channelId)
{
    // Only a kind already present in the map can change; otherwise nothing happens and nothing is
    // saved.
    auto it = m_prefs.favorites.find(QStringLiteral("live"));
    if (it == m_prefs.favorites.end())
        return;
    // remove reports whether the id was there; if it was not, the id is added, so one call toggles
    // it.
    if (!it->remove(channelId))
        it->insert(channelId);
    auto st = m_prefs.favoritesAt.find(QStringLiteral("live"));
    // Each touched id gets its own time in favoritesAt when that map has the kind.
    if (st != m_prefs.favoritesAt.end())
        st->insert(channelId, nowMs());
    savePrefsSoon();
}

void ProfileStore::clearLiveFavourites()
{
    auto it = m_prefs.favorites.find(QStringLiteral("live"));
    if (it != m_prefs.favorites.end()) {
        const qint64 now = nowMs();
        auto st = m_prefs.favoritesAt.find(QStringLiteral("live"));
        // Every cleared id is stamped now, so the clearing carries a time per channel.
        if (st != m_prefs.favoritesAt.end())
            for (qint64 id : it->ids())
                st->insert(id, now);
        it->clear();
    }
    savePrefsSoon();
}

bool ProfileStore::isBookmarked(const QString &kind, qint64 id) const
{
    auto it = m_prefs.gemerkt.constFind(kind);
    return it != m_prefs.gemerkt.constEnd() && it->contains(id);
}

const IdSet &ProfileStore::watchlistIds(const QString &kind) const
{
    auto it = m_prefs.gemerkt.constFind(kind);
    return it == m_prefs.gemerkt.constEnd() ? s_emptySet : *it;
}

void ProfileStore::toggleWatchlist(const QString &kind, qint64 id)
{
    auto it = m_prefs.gemerkt.find(kind);
    if (it == m_prefs.gemerkt.end())
        return;
    if (!it->remove(id))
        it->insert(id);
    auto st = m_prefs.gemerktAt.find(kind);
    if (st != m_prefs.gemerktAt.end())
        st->insert(id, nowMs());
    savePrefsSoon();
}

void ProfileStore::toggleRadioFavourite(const QString &stationId)
{
    // Toggled like the other favourites, but stamped under the single settings key radioFavorites.
    if (!m_prefs.radioFavorites.removeOne(stationId))
        m_prefs.radioFavorites.append(stationId);
    stampSettings({QStringLiteral("radioFavorites")});
    savePrefsSoon();
}
