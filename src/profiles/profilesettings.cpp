#include "profiles/profilesettings.h"

#include "core/clock.h"
#include "core/jsonfile.h"
#include "profiles/preferences.h"
#include "profiles/profilestore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

std::optional<QJsonObject> readObjectFile(const QString &path)
{
    const std::optional<QString> text = readValidated(path, isJsonObjectText);
    if (!text)
        return std::nullopt;
    return QJsonDocument::fromJson(text->toUtf8()).object();
}

QJsonArray textArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

QJsonObject leaguesObject(const QMap<QString, QStringList> &ligen)
{
    QJsonObject o;
    for (auto it = ligen.begin(); it != ligen.end(); ++it)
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

ProfileSettings ProfileSettings::load(ProfileStore *store, const QString &profileId)
{
    ProfileSettings s;
    s.profileId = profileId;
    s.m_store = store;
    if (!store)
        return s;
    Preferences read;
    const Preferences *from = &read;
    if (store->activeProfileId() == profileId) {
        s.active = true;
        from = &store->prefs(); // not copied whole: it holds the watch history too
    } else {
        s.readDocument();
        Preferences::readSportsAndRail(s.document, read);
    }
    const Preferences &values = *from;
    s.sportSportarten = values.sportSportarten;
    s.sportLigen = values.sportLigen;
    s.sportVereine = values.sportVereine;
    s.sportTickerTore = values.sportTickerTore;
    s.sportTickerModus = values.sportTickerModus;
    s.bereichsleiste = values.bereichsleiste;
    s.linesInLeiste = values.linesInLeiste;
    return s;
}

void ProfileSettings::readDocument()
{
    document = QJsonObject();
    m_fileDamaged = false;
    const QString path = m_store ? m_store->profileFileIfReady(profileId) : QString();
    if (path.isEmpty())
        return;
    const QString bak = path + QStringLiteral(".bak");
    if (!QFile::exists(path) && !QFile::exists(bak))
        return;
    std::optional<QJsonObject> doc = readObjectFile(path);
    if (!doc)
        doc = readObjectFile(bak);
    if (doc)
        document = *doc;
    else
        m_fileDamaged = true;
}

bool ProfileSettings::activeNow() const
{
    return m_store && m_store->activeProfileId() == profileId;
}

QMap<QString, qint64> ProfileSettings::readSettingsAt() const
{
    QMap<QString, qint64> stamps;
    const QJsonObject sa = document.value(QLatin1String("settingsAt")).toObject();
    for (auto it = sa.begin(); it != sa.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isDouble() && double(qint64(v.toDouble())) == v.toDouble())
            stamps.insert(it.key(), qint64(v.toDouble()));
    }
    return stamps;
}

QFuture<bool> ProfileSettings::save()
{
    if (!m_store)
        return ready(false);
    if (activeNow()) {
        m_store->setSportsPrefs(sportLigen, sportTickerModus, sportSportarten, sportTickerTore, sportVereine);
        m_store->setSectionsBar(bereichsleiste);
        m_store->setLinesInBar(linesInLeiste);
        return ready(true);
    }
    if (active)
        readDocument(); // loaded while it was active: its file is read only now
    const qint64 now = m_store->clock()->nowMs();
    QMap<QString, qint64> stamps = readSettingsAt();
    for (const char *key : {"sportSportarten", "sportLigen", "sportVereine", "sportTickerTore", "bereichsleiste",
                            "linesInLeiste", "linesLeisteAus"})
        stamps.insert(QLatin1String(key), now);
    if (sportTickerModus)
        stamps.insert(QStringLiteral("sportTickerModus"), now);

    QJsonObject doc = document;
    doc.insert(QStringLiteral("sportSportarten"), textArray(sportSportarten));
    doc.insert(QStringLiteral("sportLigen"), leaguesObject(sportLigen));
    doc.insert(QStringLiteral("sportVereine"), textArray(sportVereine));
    doc.insert(QStringLiteral("sportTickerTore"), sportTickerTore);
    doc.insert(QStringLiteral("sportTickerModus"),
               sportTickerModus ? QJsonValue(*sportTickerModus) : QJsonValue(QJsonValue::Null));
    QJsonArray bar;
    for (int section : std::as_const(bereichsleiste))
        bar.append(section);
    doc.insert(QStringLiteral("bereichsleiste"), bar);
    doc.insert(QStringLiteral("linesInLeiste"), linesInLeiste);
    doc.insert(QStringLiteral("linesLeisteAus"), !linesInLeiste);
    doc.insert(QStringLiteral("settingsAt"), stampsObject(stamps));
    return writeOtherProfile(doc);
}

QFuture<bool> ProfileSettings::setSportLeagues(const QMap<QString, QStringList> &ligen)
{
    sportLigen = ligen;
    if (!m_store)
        return ready(false);
    if (activeNow()) {
        m_store->setSportLeagues(ligen);
        return ready(true);
    }
    if (active)
        readDocument();
    QMap<QString, qint64> stamps = readSettingsAt();
    const QString key = QStringLiteral("sportLigen");
    stamps.insert(key, stamps.value(key, 0) + 1);
    QJsonObject doc = document;
    doc.insert(key, leaguesObject(ligen));
    doc.insert(QStringLiteral("settingsAt"), stampsObject(stamps));
    return writeOtherProfile(doc);
}

QFuture<bool> ProfileSettings::writeOtherProfile(const QJsonObject &doc)
{
    document = doc;
    const QString path = m_store ? m_store->profileFileIfReady(profileId) : QString();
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
    QPointer<ProfileStore> store = m_store;
    const QString text = QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    return writeFileQueued(path, text).then(store.data(), [store](const WriteResult &r) {
        if (!r.ok || !store)
            return false;
        if (store->syncHooks().scheduleUpload)
            store->syncHooks().scheduleUpload();
        return true;
    });
}
