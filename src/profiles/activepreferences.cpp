/*
 * Holds one Preferences value for the profile named by m_owner and writes it back through a
 * single-shot debounce timer: the setters and change() edit m_prefs and call savePrefsSoon, and
 * when the timer fires savePrefs queues the JSON text with writeFileQueued and asks sync for an
 * upload. loadFor swaps in another profile's document, falling back to the .bak copy and marking
 * it damaged when neither copy parses, so the next save first moves the unreadable file aside.
 * Until setFolderReady(true) no file is read, written or removed.
 */
#include "profiles/activepreferences.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/log.h"
#include "core/safename.h"
#include "core/settingsstore.h"
#include "profiles/profilessync.h"
#include "sources/store/categoryorderstore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
// A result marked skipped, for saves that write nothing: folder not ready, no file for the owner,
// or a load in progress.
WriteResult skippedWrite()
{
    WriteResult r;
    r.skipped = true;
    return r;
}
} // namespace

ActivePreferences::ActivePreferences(QString dataFolder, Clock *clock, ProfilesSync &sync, SettingsStore *settings,
                                     QObject *parent)
    : QObject(parent), m_folder(std::move(dataFolder)), m_clock(clock ? clock : Clock::system()), m_sync(sync),
      m_settings(settings)
{
    m_timer = m_clock->createTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kPrefsSaveDelayMs);
    connect(m_timer, &ClockTimer::timeout, this, [this] { savePrefs(); });
}

ActivePreferences::~ActivePreferences() = default;

QString ActivePreferences::pathOf(const QString &name) const { return QDir(m_folder).filePath(name); }

QString ActivePreferences::fileOf(const QString &id) const
{
    // Ids come from profiles.json, which sync brings from other devices: only an id that is
    // one plain path segment names a file, or "x/../../victim" would reach outside the folder.
    if (!isSafeFileNamePart(id))
        return QString();
    // For id "7" this gives <folder>/profile_7.json; an id failing the check gives an empty path,
    // which the callers here treat as no file.
    return pathOf(QStringLiteral("profile_%1.json").arg(id));
}

QString ActivePreferences::profileFileIfReady(const QString &id) const
{
    return m_folderReady ? fileOf(id) : QString();
}

void ActivePreferences::bumpSportsRevision()
{
    ++m_sportsRevision;
    Q_EMIT sportsRevisionChanged();
}

// ---------------------------------------------------------------------------------------
// Reading and writing the active profile's file

void ActivePreferences::loadFor(const QString &id)
{
    m_reading = true;
    // A save still waiting for the debounce is dropped here and m_owner changes just below, so the
    // previous profile's pending changes must be written first (writePending) or they are lost.
    m_timer->stop();
    m_prefs = Preferences();
    m_damaged = false;
    m_owner = id;
    const QString path = fileOf(id);
    bool upgraded = false;
    if (!m_folderReady || path.isEmpty()) {
        // nothing to read
    } else if (!QFile::exists(path) && !QFile::exists(path + QStringLiteral(".bak"))) {
        if (m_settings) {
            m_prefs.vodSortIndex = m_settings->content().vodSortIndex;
            m_prefs.vodGridView = m_settings->content().vodGridView;
            m_prefs.seriesGridView = m_settings->content().seriesGridView;
        }
    } else {
        std::optional<QJsonObject> doc = readPreferencesFile(path);
        // A missing or unparsable main file falls back to the backup; only when both fail is the
        // document marked damaged and m_prefs left at defaults.
        if (!doc)
            doc = readPreferencesFile(path + QStringLiteral(".bak"));
        if (doc) {
            // When the migration changed the document, a save is scheduled so the upgraded form
            // reaches disk.
            upgraded = migrateFavoritesToWatchlist(*doc);
            m_prefs = Preferences::fromDocument(*doc);
        } else {
            m_damaged = true;
            appendLog(QStringLiteral("PROFILE Einstellungen von %1 unlesbar, Datei bleibt unberührt").arg(id));
        }
    }
    m_reading = false;
    if (upgraded)
        savePrefsSoon();
    Q_EMIT prefsChanged();
}

void ActivePreferences::forgetOwner()
{
    m_owner.clear();
}

void ActivePreferences::savePrefsSoon()
{
    // A running timer is not restarted, so the delay counts from the first change: changes at 0 s
    // and 2 s are both written at 3 s.
    if (!m_timer->isActive())
        m_timer->start(kPrefsSaveDelayMs);
}

bool ActivePreferences::prefsSavePending() const
{
    return m_timer->isActive();
}

void ActivePreferences::cancelPendingSave()
{
    m_timer->stop();
}

QFuture<WriteResult> ActivePreferences::savePrefs()
{
    m_timer->stop();
    // While a load runs the save is postponed by one debounce and reported as skipped.
    if (m_reading) {
        savePrefsSoon();
        return QtFuture::makeReadyFuture(skippedWrite());
    }
    if (!m_folderReady || fileOf(m_owner).isEmpty())
        return QtFuture::makeReadyFuture(skippedWrite());
    const QString path = fileOf(m_owner);
    if (m_damaged) {
        // Never replace an unreadable file: it is set aside, so its content stays on disk.
        waitForPendingFileWrites();
        const QString aside = path + QStringLiteral(".damaged");
        // QFile::rename does not replace an existing file, so an older .damaged copy is removed
        // first.
        QFile::remove(aside);
        QFile::rename(path, aside);
        // Cleared so only the first save after the load sets the file aside.
        m_damaged = false;
    }
    // The write is only queued; its outcome arrives through the returned future, and the upload is
    // scheduled whatever it turns out to be.
    QFuture<WriteResult> f = writeFileQueued(path, QString::fromUtf8(m_prefs.toJsonText()));
    m_sync.scheduleUpload();
    return f;
}

void ActivePreferences::writePending()
{
    if (m_timer->isActive())
        savePrefs();
}

QFuture<WriteResult> ActivePreferences::flushPrefs()
{
    // With nothing waiting the future is a ready default WriteResult; the upload is asked for in
    // either case.
    QFuture<WriteResult> f = QtFuture::makeReadyFuture(WriteResult{});
    if (m_timer->isActive())
        f = savePrefs();
    m_sync.uploadNow();
    return f;
}

// ---------------------------------------------------------------------------------------
// Other profiles' files

void ActivePreferences::removeFiles(const QString &id, bool categoryOrderToo)
{
    if (!m_folderReady)
        return;
    // Queued writes finish first, so none can recreate a file after it is removed; the main file,
    // its .bak and .tmp go, and the category order file only when asked.
    waitForPendingFileWrites();
    const QString prefs = fileOf(id);
    for (const QString &suffix : {QStringLiteral(""), QStringLiteral(".bak"), QStringLiteral(".tmp")})
        if (!prefs.isEmpty())
            QFile::remove(prefs + suffix);
    if (categoryOrderToo) {
        const QString name = CategoryOrderStore::fileNameFor(id);
        if (!name.isEmpty())
            QFile::remove(pathOf(name));
    }
}

void ActivePreferences::mergeInto(const QString &memberId, const QString &keeperId)
{
    const QString member = fileOf(memberId);
    const QString keeper = fileOf(keeperId);
    if (member.isEmpty() || keeper.isEmpty())
        return;
    // An unreadable member file leaves both profiles as they are.
    const std::optional<QByteArray> memberText = readFileCapped(member);
    if (!memberText)
        return;
    QByteArray out = *memberText;
    // Without a keeper file the member's bytes become it unchanged; an unreadable keeper aborts
    // the merge.
    if (QFile::exists(keeper)) {
        const std::optional<QByteArray> keeperText = readFileCapped(keeper);
        if (!keeperText)
            return;
        out = mergePrefsDocuments(*keeperText, *memberText);
    }
    // Through the file storage as well: a torn write must not cost the keeper its history.
    const WriteResult r = writeFileQueued(keeper, QString::fromUtf8(out)).result();
    // result() blocks until the queued write is done; the member's files and its category order
    // are removed only after it succeeded.
    if (!r.ok)
        return;
    removeFiles(memberId, true);
}

bool ActivePreferences::profileHasData(const QString &id) const
{
    const QString path = fileOf(id);
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    const std::optional<QByteArray> bytes = readFileCapped(path);
    // A read failure counts as data, so the profile is not treated as empty.
    if (!bytes)
        return true;
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(*bytes, &e);
    if (e.error != QJsonParseError::NoError)
        return true; // unreadable: may still hold the viewer's history
    if (!d.isObject())
        return false;
    const QJsonObject o = d.object();
    // Any non-empty history map, or any per-kind entry that is a non-empty array, means data.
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

// ---------------------------------------------------------------------------------------
// The values

void ActivePreferences::change(const std::function<void(Preferences &)> &edit)
{
    // No signal is sent here; callers emit their own, as Favourites does after each change.
    edit(m_prefs);
    savePrefsSoon();
}

void ActivePreferences::stampSettings(const QStringList &keys)
{
    const qint64 now = m_clock->nowMs();
    for (const QString &k : keys)
        m_prefs.settingsAt.insert(k, now);
}

void ActivePreferences::setViewPrefs(std::optional<int> vodSortIndex, std::optional<int> seriesSortIndex,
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
    // prefsAt is stamped on every call, even with no argument given; only the keys of the values
    // given get a settings time.
    m_prefs.prefsAt = m_clock->nowMs();
    stampSettings(keys);
    savePrefsSoon();
}

void ActivePreferences::setLastTab(int section)
{
    if (section == m_prefs.lastTab)
        return;
    m_prefs.lastTab = section;
    savePrefsSoon();
}

void ActivePreferences::setLastCategory(const QString &section, const std::optional<QString> &categoryId)
{
    // None is stored as an empty string, and lastCategoryOf turns an empty string back into none,
    // so an empty category id reads back as none.
    m_prefs.lastCategory.insert(section, categoryId.value_or(QString()));
    savePrefsSoon();
}

std::optional<QString> ActivePreferences::lastCategoryOf(const QString &section) const
{
    const QString v = m_prefs.lastCategory.value(section);
    if (v.isEmpty())
        return std::nullopt;
    return v;
}

void ActivePreferences::rememberLastChannel(qint64 streamId, bool adult)
{
    bool changed = m_prefs.lastLiveChannel != streamId;
    m_prefs.lastLiveChannel = streamId;
    // An adult channel updates only the last live channel; any other also becomes the last free
    // channel. After free 5 then adult 9: live 9, free 5.
    if (!adult) {
        changed = changed || m_prefs.lastFreeChannel != streamId;
        m_prefs.lastFreeChannel = streamId;
    }
    if (changed)
        savePrefsSoon();
}

void ActivePreferences::setSportsPrefs(const QMap<QString, QStringList> &sportLeagues,
                                       const std::optional<QString> &tickerMode, const QStringList &sports,
                                       bool tickerGoals, const QStringList &sportClubs)
{
    m_prefs.sportLeagues = sportLeagues;
    // Without a ticker mode the stored one stays and its key is not stamped.
    if (tickerMode)
        m_prefs.tickerMode = *tickerMode;
    m_prefs.sports = sports;
    m_prefs.tickerGoals = tickerGoals;
    m_prefs.sportClubs = sportClubs;
    QStringList keys = {QStringLiteral("sportSportarten"), QStringLiteral("sportLigen"), QStringLiteral("sportVereine"),
                        QStringLiteral("sportTickerTore")};
    if (tickerMode)
        keys << QStringLiteral("sportTickerModus");
    stampSettings(keys);
    bumpSportsRevision();
    savePrefsSoon();
}

void ActivePreferences::setSportLeagues(const QMap<QString, QStringList> &sportLeagues)
{
    m_prefs.sportLeagues = sportLeagues;
    const QString key = QStringLiteral("sportLigen");
    // This key's time is raised by one instead of set to the clock: 1000 becomes 1001, an absent
    // key becomes 1. Unlike setSportsPrefs, no revision bump.
    m_prefs.settingsAt.insert(key, m_prefs.settingsAt.value(key, 0) + 1);
    savePrefsSoon();
}

void ActivePreferences::setSectionsBar(const QList<int> &sections)
{
    m_prefs.sectionsBar = sections;
    stampSettings({QStringLiteral("bereichsleiste")});
    Q_EMIT railChanged();
    savePrefsSoon();
}

void ActivePreferences::setLinesInBar(bool on)
{
    if (on == m_prefs.linesInBar)
        return;
    m_prefs.linesInBar = on;
    stampSettings({QStringLiteral("linesInLeiste"), QStringLiteral("linesLeisteAus")});
    Q_EMIT railChanged();
    savePrefsSoon();
}

bool ActivePreferences::isLeagueSelected(const QString &sport, const QString &league, const QString &parent) const
{
    const auto &leagues = m_prefs.sportLeagues;
    // No choice at all selects every league; a sport listed with an empty list selects all its
    // leagues.
    if (leagues.isEmpty())
        return true;
    if (leagues.contains(sport)) {
        const QStringList l = leagues.value(sport);
        if (l.isEmpty() || l.contains(league))
            return true;
    }
    // A league of a sub-sport also counts when its parent is listed with an empty list: with {A:
    // []}, sport B with parent A gives true, while {A: [x]} gives false.
    if (parent.isEmpty() || parent == sport)
        return false;
    return leagues.contains(parent) && leagues.value(parent).isEmpty();
}
