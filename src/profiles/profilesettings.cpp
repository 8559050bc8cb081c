/*
 * Loads, edits and stores one profile's sports and navigation-rail choices. For the active profile
 * this goes through the store's ActivePreferences; for any other profile, through that profile's
 * own preferences file. load copies the values from the live preferences or from the read
 * document. save and setSportLeagues decide again, at call time, which path applies.
 * writeOtherProfile writes the whole document, sets an unreadable file aside first, and asks for
 * an upload only after a successful write.
 */
#include "profiles/profilesettings.h"

#include "core/clock.h"
#include "core/jsonfile.h"
#include "profiles/preferences.h"
#include "profiles/activepreferences.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/profilessync.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonArray textArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

QJsonObject leaguesObject(const QMap<QString, QStringList> &leagues)
{
    QJsonObject o;
    for (auto it = leagues.begin(); it != leagues.end(); ++it)
        o.insert(it.key(), textArray(it.value()));
    return o;
}

QJsonObject stampsObject(const QMap<QString, qint64> &stamps)
{
    QJsonObject o;
    for (auto it = stamps.begin(); it != stamps.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

QFuture<bool> ready(bool value)
{
    return QtFuture::makeReadyFuture(value);
}

} // namespace

ProfileSettings ProfileSettings::load(ProfileServices *store, const QString &profileId)
{
    ProfileSettings s;
    s.profileId = profileId;
    s.m_store = store;
    // Without a store the record keeps its defaults, and every later save answers false.
    if (!store)
        return s;
    Preferences read;
    const Preferences *from = &read;
    if (store->list().activeProfileId() == profileId) {
        s.active = true;
        from = &store->preferences().prefs(); // not copied whole: it holds the watch history too
    } else {
        s.readDocument();
        // Only the sports and rail keys are taken into read. The whole document stays in document,
        // so a later write keeps its other keys.
        Preferences::readSportsAndRail(s.document, read);
    }
    const Preferences &values = *from;
    s.sports = values.sports;
    s.sportLeagues = values.sportLeagues;
    s.sportClubs = values.sportClubs;
    s.tickerGoals = values.tickerGoals;
    s.tickerMode = values.tickerMode;
    s.sectionsBar = values.sectionsBar;
    s.linesInBar = values.linesInBar;
    return s;
}

void ProfileSettings::readDocument()
{
    document = QJsonObject();
    m_fileDamaged = false;
    const QString path = m_store ? m_store->preferences().profileFileIfReady(profileId) : QString();
    if (path.isEmpty())
        return;
    const QString bak = path + QStringLiteral(".bak");
    // A profile without any file yet is not damaged: the document stays empty, and a later write
    // creates the file.
    if (!QFile::exists(path) && !QFile::exists(bak))
        return;
    std::optional<QJsonObject> doc = readPreferencesFile(path);
    // The .bak copy is tried when the main file does not read. The file is marked damaged only
    // when both fail.
    if (!doc)
        doc = readPreferencesFile(bak);
    if (doc)
        document = *doc;
    else
        m_fileDamaged = true;
}

bool ProfileSettings::activeNow() const
{
    return m_store && m_store->list().activeProfileId() == profileId;
}

QMap<QString, qint64> ProfileSettings::readSettingsAt() const
{
    QMap<QString, qint64> stamps;
    const QJsonObject sa = document.value(QLatin1String("settingsAt")).toObject();
    for (auto it = sa.begin(); it != sa.end(); ++it) {
        const QJsonValue v = it.value();
        // Only whole numbers survive the round trip through qint64: 1700 is kept, while 12.5 and
        // text values are dropped.
        if (v.isDouble() && double(qint64(v.toDouble())) == v.toDouble())
            stamps.insert(it.key(), qint64(v.toDouble()));
    }
    return stamps;
}

QFuture<bool> ProfileSettings::save()
{
    if (!m_store)
        return ready(false);
    // For the active profile, the values go through the store's setters, which stamp and schedule
    // their own save. Here, true only means they were handed over.
    if (activeNow()) {
        m_store->preferences().setSportsPrefs(sportLeagues, tickerMode, sports, tickerGoals, sportClubs);
        m_store->preferences().setSectionsBar(sectionsBar);
        m_store->preferences().setLinesInBar(linesInBar);
        return ready(true);
    }
    if (active)
        readDocument(); // loaded while it was active: its file is read only now
    const qint64 now = m_store->preferences().clock()->nowMs();
    QMap<QString, qint64> stamps = readSettingsAt();
    // Every written key gets the same time now. That includes linesLeisteAus, which is stored as
    // the inverse of linesInLeiste.
    for (const char *key : {"sportSportarten", "sportLigen", "sportVereine", "sportTickerTore", "bereichsleiste",
                            "linesInLeiste", "linesLeisteAus"})
        stamps.insert(QLatin1String(key), now);
    // sportTickerModus is stamped only when set. Otherwise it is written as null and keeps its old
    // stamp.
    if (tickerMode)
        stamps.insert(QStringLiteral("sportTickerModus"), now);

    // Starting from the read document keeps every key this record does not own.
    QJsonObject doc = document;
    doc.insert(QStringLiteral("sportSportarten"), textArray(sports));
    doc.insert(QStringLiteral("sportLigen"), leaguesObject(sportLeagues));
    doc.insert(QStringLiteral("sportVereine"), textArray(sportClubs));
    doc.insert(QStringLiteral("sportTickerTore"), tickerGoals);
    doc.insert(QStringLiteral("sportTickerModus"),
               tickerMode ? QJsonValue(*tickerMode) : QJsonValue(QJsonValue::Null));
    QJsonArray bar;
    for (int section : std::as_const(sectionsBar))
        bar.append(section);
    doc.insert(QStringLiteral("bereichsleiste"), bar);
    doc.insert(QStringLiteral("linesInLeiste"), linesInBar);
    doc.insert(QStringLiteral("linesLeisteAus"), !linesInBar);
    doc.insert(QStringLiteral("settingsAt"), stampsObject(stamps));
    return writeOtherProfile(doc);
}

QFuture<bool> ProfileSettings::setSportLeagues(const QMap<QString, QStringList> &leagues)
{
    sportLeagues = leagues;
    if (!m_store)
        return ready(false);
    if (activeNow()) {
        m_store->preferences().setSportLeagues(leagues);
        return ready(true);
    }
    if (active)
        readDocument();
    QMap<QString, qint64> stamps = readSettingsAt();
    const QString key = QStringLiteral("sportLigen");
    // The stamp rises by 1 from its old value: 1700 becomes 1701, and a missing stamp becomes 1.
    stamps.insert(key, stamps.value(key, 0) + 1);
    QJsonObject doc = document;
    doc.insert(key, leaguesObject(leagues));
    doc.insert(QStringLiteral("settingsAt"), stampsObject(stamps));
    return writeOtherProfile(doc);
}

QFuture<bool> ProfileSettings::writeOtherProfile(const QJsonObject &doc)
{
    // The held document is replaced even when no write follows, because no path is ready.
    document = doc;
    const QString path = m_store ? m_store->preferences().profileFileIfReady(profileId) : QString();
    if (path.isEmpty())
        return ready(false);
    if (m_fileDamaged) {
        // An unreadable file is never replaced: it is set aside, so its content stays on disk.
        waitForPendingFileWrites();
        const QString aside = path + QStringLiteral(".damaged");
        QFile::remove(aside);
        QFile::rename(path, aside);
        m_fileDamaged = false;
    }
    // The QPointer lets the continuation see whether the services are gone. If they are, the
    // answer is false and no upload is asked for.
    QPointer<ProfileServices> store = m_store;
    const QString text = QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    // The continuation runs in the store's context, and only a successful write schedules an
    // upload.
    return writeFileQueued(path, text).then(store.data(), [store](const WriteResult &r) {
        if (!r.ok || !store)
            return false;
        store->preferences().sync().scheduleUpload();
        return true;
    });
}
