/*
 * Keeps each profile's radio stations in memory, reads them once from a JSON file and writes the
 * whole set back after each change. The lists sit in a hash keyed by profile id; m_order records
 * the order in which profiles first got a list, and that order is used for writing. load reads the
 * file asynchronously, and save writes nothing until a load has succeeded. add, addAll and remove
 * change a list, then call bump to raise the revision and save to queue a write. decodeFile and
 * encodeFile convert between file bytes and ProfileLists.
 */
#include "media/radio/stationstore.h"

#include "core/futures.h"
#include "core/jsonfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

// An empty folder leaves m_file empty, and that empty path is what marks the store as memory-only
// everywhere else.
StationStore::StationStore(const QString &dataFolder, QObject *parent)
    : QObject(parent),
      m_file(dataFolder.isEmpty() ? QString() : QDir(dataFolder).filePath(QString::fromLatin1(kFileName)))
{
    // Memory-only stores count as loaded, so load returns a ready future and save returns at once.
    if (m_file.isEmpty())
        m_loaded = true; // nothing to read: the lists live in memory
}

StationStore::~StationStore() = default;

QFuture<void> StationStore::load()
{
    // Once loaded, later calls never read the file again, so changes made in memory are not
    // overwritten by a second read.
    if (m_loaded)
        return readyFuture();
    // m_reading is set only while a read runs, so every caller during that time waits on the same
    // future.
    if (m_reading)
        return *m_reading;
    // Shared with the continuation: a store destroyed before the read ends cancels the future.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_reading = std::make_shared<QFuture<void>>(promise->future());
    const QFuture<void> result = *m_reading;
    whenFinished(readJsonWithBackup(m_file), this, [this, promise](const ReadResult &read) {
        // Cleared first, on every outcome, so that after a read that stays unloaded the next load
        // starts a new read instead of returning the finished future.
        m_reading.reset();
        if (read.text) {
            m_loaded = true;
            // m_loaded is set before the lists are taken, so a save triggered by anything reacting
            // to the revision can already write.
            takeFile(*read.text);
        } else if (read.missing) {
            // No file and no copy: the store starts empty and may write from now on.
            m_loaded = true;
        } else {
            // Neither the file nor its copy gave a JSON object. Its bytes are kept beside it,
            // so a later change writes a fresh file without destroying them.
            waitForPendingFileWrites();
            const QString aside = m_file + QStringLiteral(".damaged");
            QFile::remove(aside);
            // Only when the file is no longer in its place, either absent or renamed aside, does
            // the store count as loaded. If the rename fails, m_loaded stays false, save keeps
            // writing nothing and a later load reads again.
            if (!QFile::exists(m_file) || QFile::rename(m_file, aside)) {
                // The copy is removed too, since it also failed to give an object.
                QFile::remove(m_file + QStringLiteral(".bak"));
                m_loaded = true;
            }
        }
        // Finished on every branch, so callers waiting on load resume even when the store stays
        // unloaded.
        promise->finish();
    });
    return result;
}

void StationStore::takeFile(const QString &text)
{
    for (const auto &[profileId, list] : decodeFile(text.toUtf8()))
        listOf(profileId) = list;
    bump();
}

StationStore::ProfileLists StationStore::decodeFile(const QByteArray &text)
{
    ProfileLists out;
    // Text that does not parse, or whose top level is not an object, yields an empty object and so
    // an empty result.
    const QJsonObject top = QJsonDocument::fromJson(text).object();
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (!it.value().isArray())
            continue; // another profile's entry must not cost this one its stations
        QList<RadioStation> list;
        for (const QJsonValue &element : it.value().toArray()) {
            // One station of a wrong shape is dropped; the rest of the file still loads.
            if (std::optional<RadioStation> s = RadioStation::fromJson(element))
                list.append(*s);
        }
        // A profile whose array held only unusable stations still gets an entry, with an empty
        // list.
        out.append({it.key(), list});
    }
    return out;
}

QByteArray StationStore::encodeFile(const ProfileLists &lists)
{
    OrderedJson top = OrderedJson::object();
    for (const auto &[profileId, list] : lists) {
        OrderedJson stations = OrderedJson::array();
        for (const RadioStation &s : list)
            stations.append(s.toJson());
        top.insert(profileId, stations);
    }
    return top.toJson();
}

QList<RadioStation> &StationStore::listOf(const QString &profileId)
{
    // The first use of a profile id appends it to m_order, so the order in which profiles are
    // written is the order in which they first got a list.
    if (!m_stations.contains(profileId))
        m_order.append(profileId);
    return m_stations[profileId];
}

QList<RadioStation> StationStore::stationsOf(const QString &profileId) const
{
    // Gives a copy. An unknown profile yields an empty list without creating an entry, unlike
    // listOf.
    return m_stations.value(profileId);
}

bool StationStore::contains(const QString &profileId, const QString &stationId) const
{
    const auto it = m_stations.constFind(profileId);
    if (it == m_stations.constEnd())
        return false;
    for (const RadioStation &s : *it)
        if (s.stationuuid == stationId)
            return true;
    return false;
}

QStringList StationStore::groupsOf(const QString &profileId) const
{
    // For example, groups "b", "A", "" and "b" become ["A", "b"] after removing repeats and
    // sorting, and then the no-group name is appended because one station had an empty group.
    QSet<QString> seen;
    QStringList groups;
    bool ungrouped = false;
    for (const RadioStation &s : m_stations.value(profileId)) {
        if (s.group.isEmpty())
            ungrouped = true;
        else if (!seen.contains(s.group)) {
            seen.insert(s.group);
            groups.append(s.group);
        }
    }
    std::sort(groups.begin(), groups.end()); // by UTF-16 code units: capitals first
    if (ungrouped)
        groups.append(QString::fromLatin1(kNoGroupName));
    return groups;
}

bool StationStore::add(const QString &profileId, const RadioStation &station, const QString &group)
{
    QList<RadioStation> &list = listOf(profileId);
    // A station counts as a duplicate by stationuuid alone; a different group does not make it
    // new.
    for (const RadioStation &s : std::as_const(list))
        if (s.stationuuid == station.stationuuid)
            return false;
    // An empty group keeps whatever group the station already carries.
    list.append(group.isEmpty() ? station : station.withGroup(group));
    bump();
    save();
    return true;
}

int StationStore::addAll(const QString &profileId, const QList<RadioStation> &stations, const QString &group)
{
    QList<RadioStation> &list = listOf(profileId);
    // The set also takes ids from the batch itself. For example, with X already stored and a batch
    // of X, Y, Y, only one Y is appended, so the call returns 1.
    QSet<QString> ids;
    for (const RadioStation &s : std::as_const(list))
        ids.insert(s.stationuuid);
    int added = 0;
    for (const RadioStation &s : stations) {
        if (ids.contains(s.stationuuid))
            continue;
        ids.insert(s.stationuuid);
        list.append(group.isEmpty() ? s : s.withGroup(group));
        ++added;
    }
    // A batch that adds nothing leaves the revision unchanged and writes nothing.
    if (added > 0) {
        bump();
        save();
    }
    return added;
}

void StationStore::remove(const QString &profileId, const QString &stationId)
{
    auto it = m_stations.find(profileId);
    if (it == m_stations.end())
        return;
    // The revision rises and a save is queued whether or not a station matched.
    it->removeIf([&](const RadioStation &s) { return s.stationuuid == stationId; });
    bump();
    save();
}

QFuture<void> StationStore::save()
{
    // Returns a ready future both in memory-only mode and before a load has succeeded.
    if (m_file.isEmpty() || !m_loaded)
        return readyFuture();
    ProfileLists lists;
    // Profiles go out in m_order, and a profile whose list was emptied is still written, as an
    // empty array.
    for (const QString &profileId : std::as_const(m_order))
        lists.append({profileId, m_stations.value(profileId)});
    // A failed write leaves the lists in memory; the next change writes them again.
    return writeFileQueued(m_file, QString::fromUtf8(encodeFile(lists))).then([](const WriteResult &) {});
}

void StationStore::bump()
{
    // Every change goes through here, so a screen watching revision sees each change.
    ++m_revision;
    Q_EMIT revisionChanged();
}
