#pragma once
// The profiles of the device: the live records and tombstones of "profiles.json" and the
// active profile, with its look. The one owner of "profiles.json": the PINs change a record
// through saveChangedProfile. Switching the active profile reads its preferences through
// ActivePreferences.

#include "core/enums.h"
#include "core/jsonfile.h"
#include "profiles/profile.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class ActivePreferences;
class CategoryOrderStore;
class Clock;
class ProfilesSync;
class SettingsStore;

// The display fields ProfileList::updateProfile may change; each one left empty stays.
struct ProfileUpdate
{
    std::optional<QString> accent, lang, glass, appearance, preview;
    std::optional<bool> startPage, instantTv, tileCovers, newArrivalsFilms, newArrivalsSeries;
    std::optional<int> newArrivalsHours;
    std::optional<QStringList> newArrivalsFilmCategories, newArrivalsSeriesCategories;
};

class ProfileList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int profileRevision READ profileRevision NOTIFY profileRevisionChanged)

public:
    static constexpr const char *kProfilesFile = "profiles.json";
    static constexpr const char *kProfilesCopy = "profiles.bak.json";
    static constexpr const char *kDefaultId = "default";
    static constexpr qint64 kTombstoneMaxAgeMs = 7776000000LL; // 90 days

    ProfileList(QString dataFolder, Clock *clock, ActivePreferences &preferences, ProfilesSync &sync,
                SettingsStore *settings = nullptr, CategoryOrderStore *categoryOrder = nullptr,
                QObject *parent = nullptr);
    ~ProfileList() override;

    // Wired by the start-up: the UI language, the branding's preview default.
    void setLanguageHook(std::function<void(const QString &)> hook) { m_languageHook = std::move(hook); }
    void setPreviewDefault(bool on) { m_previewDefault = on; }
    bool previewDefault() const { return m_previewDefault; }
    Clock *clock() const { return m_clock; }

    void load();
    void loadQueued() { load(); }
    void reload();
    QFuture<WriteResult> saveProfiles();
    QFuture<WriteResult> saveChangedProfile(const Profile &profile);
    void switchTo(const QString &id);
    Profile createProfile(const QString &name, bool isKids);
    void updateProfile(const QString &id, const ProfileUpdate &update);
    void deleteProfile(const QString &id);
    void wipeFiles();
    // A PIN kept from before hashing, replaced by its hash: the application made this change by
    // itself, so the stamps rise by exactly 1 and never beat a real change elsewhere.
    void upgradePin(const QString &id, const QString &storedBefore, const QString &hash);

    void snapshotProfiles();
    QSet<QString> changedFields(const Profile &profile) const;
    void mergeDuplicateProfiles();
    void dropUnusedAutoProfiles();
    bool readProfilesFile(const QString &path);
    QString profilesJson() const;

    const QList<Profile> &profiles() const { return m_profiles; }
    const QList<Profile> &tombstones() const { return m_tombstones; }
    QStringList deletedProfileIds() const;
    std::optional<Profile> profileById(const QString &id) const;
    Profile activeProfile() const;
    QString activeProfileId() const { return activeProfile().id; }
    bool writeProtected() const { return m_writeProtected; }
    // True once the profiles have been read from the data folder.
    bool folderReady() const;
    QString folder() const { return m_folder; }

    // The active profile's look, falling back to the settings.
    QString effectiveAccent() const;
    bool useGlassDesign() const;
    Optik startStyle() const;
    bool showPreview() const;
    void applyProfileLanguage();

    int profileRevision() const { return m_profileRevision; }
    void bumpProfileRevision();

Q_SIGNALS:
    void profileRevisionChanged();
    // The profiles were read from the data folder (at every load).
    void loaded();

private:
    qint64 nowMs() const;
    QString pathOf(const QString &name) const;
    Profile *liveProfile(const QString &id);
    void bumpSettingsCounter();
    void uploadAfterProfilesSave();
    void loadActivePrefs();

    QString m_folder;
    Clock *m_clock;
    ActivePreferences &m_preferences;
    ProfilesSync &m_sync;
    QPointer<SettingsStore> m_settings;
    QPointer<CategoryOrderStore> m_categoryOrder;
    std::function<void(const QString &)> m_languageHook;
    bool m_previewDefault = true;

    QList<Profile> m_profiles;
    QList<Profile> m_tombstones;
    QString m_activeId = QString::fromLatin1(kDefaultId);
    QHash<QString, QJsonObject> m_snapshots;
    bool m_writeProtected = false;
    bool m_loading = false;
    bool m_uploadWanted = false;
    int m_profileRevision = 0;
};
