#pragma once
// The profiles of the device: the live records and tombstones of "profiles.json", the active
// profile, its preferences ("profile_<id>.json") with favourites, watchlist and watch
// history, and the PIN check. One application-wide instance; tests build their own on a
// temporary folder and a test clock.

#include "core/enums.h"
#include "core/jsonfile.h"
#include "profiles/preferences.h"
#include "profiles/profile.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <optional>

class Clock;
class ClockTimer;
class SettingsStore;
class CategoryOrderStore;
struct BrandingValues;

// The display fields ProfileStore::updateProfile may change; each one left empty stays.
struct ProfileUpdate
{
    std::optional<QString> accent, lang, glass, optik, vorsch;
    std::optional<bool> start, sofort, kCov, startF, startS;
    std::optional<int> startH;
    std::optional<QStringList> startFK, startSK;
};

// A catalogue episode as the history needs it.
struct EpisodeRef
{
    int id = 0;
    QString title;
    int season = 1;
    int number = 0;
    std::optional<int> durationSecs;
};

enum class PinCheck {
    Accepted,
    Wrong,
    Wait, // too many wrong entries: no check until pinRetryInMs() has passed
};

struct SyncHooks
{
    std::function<void()> uploadNow;      // after every save of the profiles
    std::function<void()> scheduleUpload; // after every save of a preferences file
};

class ProfileStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int profileRevision READ profileRevision NOTIFY profileRevisionChanged)
    Q_PROPERTY(int sportsRevision READ sportsRevision NOTIFY sportsRevisionChanged)

public:
    static constexpr const char *kProfilesFile = "profiles.json";
    static constexpr const char *kProfilesCopy = "profiles.bak.json";
    static constexpr const char *kDefaultId = "default";
    static constexpr qint64 kTombstoneMaxAgeMs = 7776000000LL; // 90 days
    static constexpr qint64 kPrefsSaveDelayMs = 3000;
    // The count of wrong PIN entries in a row: {"fehlversuche": n}.
    static constexpr const char *kPinAttemptsFile = "pin_versuche.json";

    ProfileStore(QString dataFolder, Clock *clock, SettingsStore *settings = nullptr,
                 CategoryOrderStore *categoryOrder = nullptr, QObject *parent = nullptr);
    ~ProfileStore() override;

    // Wired by the start-up: the sync service, the UI language, the branding's preview default.
    void setSyncHooks(SyncHooks hooks) { m_sync = std::move(hooks); }
    void setLanguageHook(std::function<void(const QString &)> hook) { m_languageHook = std::move(hook); }
    void setPreviewDefault(bool on) { m_previewDefault = on; }
    bool previewDefault() const { return m_previewDefault; }
    const SyncHooks &syncHooks() const { return m_sync; }
    Clock *clock() const { return m_clock; }

    // --- profiles -------------------------------------------------------------------------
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

    void snapshotProfiles();
    QSet<QString> changedFields(const Profile &profile) const;
    void mergeDuplicateProfiles();
    void mergePrefsInto(const QString &memberId, const QString &keeperId);
    void dropUnusedAutoProfiles();
    bool profileHasData(const QString &id) const;
    bool readProfilesFile(const QString &path);
    QString profilesJson() const;

    const QList<Profile> &profiles() const { return m_profiles; }
    const QList<Profile> &tombstones() const { return m_tombstones; }
    QStringList deletedProfileIds() const;
    std::optional<Profile> profileById(const QString &id) const;
    Profile activeProfile() const;
    QString activeProfileId() const { return activeProfile().id; }
    bool writeProtected() const { return m_writeProtected; }
    QString profileFileIfReady(const QString &id) const;
    QString folder() const { return m_folder; }

    QString effectiveAccent() const;
    bool useGlassDesign() const;
    Optik startStyle() const;
    bool showPreview() const;
    void applyProfileLanguage();

    int profileRevision() const { return m_profileRevision; }
    int sportsRevision() const { return m_sportsRevision; }
    void bumpProfileRevision();
    void bumpSportsRevision();

    // --- PINs and the kids profile ----------------------------------------------------------
    // Sets (hashed) or removes the PIN of a profile and saves it as a user change.
    // PINs are hashed and checked on the thread pool (the slow hash would stall the screen);
    // the futures complete on the store's thread. Checks run one after another, so the wait
    // after wrong entries holds for entries made at once as well. The count of wrong entries
    // survives a restart (kPinAttemptsFile), and so does the wait it calls for.
    QFuture<WriteResult> setProfilePin(const QString &id, const std::optional<QString> &pin);
    QFuture<PinCheck> checkPin(const QString &id, const QString &entered);
    // Like checkPin over every adult profile that has a PIN (the adult check).
    QFuture<PinCheck> checkAdultPin(const QString &entered);
    qint64 pinRetryInMs() const;
    int pinFailures() const { return m_pinFailures; }
    QList<Profile> adultProfilesWithPin() const;
    QList<Profile> adultProfilesWithoutPin() const;
    QList<Profile> unprotectedAdults(const Profile &profile) const;
    EinstellungenZugang settingsAccessMode() const;

    // --- preferences ------------------------------------------------------------------------
    const Preferences &prefs() const { return m_prefs; }
    void loadPrefs();
    void savePrefsSoon();
    QFuture<WriteResult> savePrefs();
    QFuture<WriteResult> flushPrefs();
    bool prefsSavePending() const;
    bool prefsFileDamaged() const { return m_prefsDamaged; }
    void stampSettings(const QStringList &keys);
    void setViewPrefs(std::optional<int> vodSortIndex = {}, std::optional<int> seriesSortIndex = {},
                      std::optional<bool> vodGridView = {}, std::optional<bool> seriesGridView = {});
    void setLastTab(int section);
    void setLastCategory(const QString &section, const std::optional<QString> &categoryId);
    std::optional<QString> lastCategoryOf(const QString &section) const;
    void rememberLastChannel(qint64 streamId, bool adult);
    void setSportsPrefs(const QMap<QString, QStringList> &sportLigen, const std::optional<QString> &tickerModus,
                        const QStringList &sportSportarten, bool tickerTore, const QStringList &sportVereine);
    void setSportLeagues(const QMap<QString, QStringList> &sportLigen);
    void setSectionsBar(const QList<int> &sections);
    void setLinesInBar(bool on);
    bool isLeagueSelected(const QString &sport, const QString &league, const QString &parent = QString()) const;

    // --- resume points and history -----------------------------------------------------------
    std::optional<ResumePoint> movieResume(qint64 movieId, const QString &title, std::optional<int> year) const;
    std::optional<SeriesProgress> seriesProgress(qint64 seriesId, const QString &title,
                                                 std::optional<int> year = std::nullopt) const;
    std::optional<ResumePoint> episodeResume(qint64 episodeId) const;
    OrderedMap<qint64, ResumePoint> continueWatchingMovies() const;
    OrderedMap<qint64, SeriesProgress> seriesInProgress() const;
    void saveMovieResume(qint64 movieId, qint64 posMs, qint64 durMs, const QString &title, std::optional<int> year);
    void saveEpisodeProgress(qint64 seriesId, const EpisodeRef &episode, qint64 posMs, qint64 durMs,
                             const QString &seriesTitle, std::optional<int> seriesYear);
    void markEpisodeSeen(qint64 seriesId, const EpisodeRef &episode, qint64 durMs,
                         const std::optional<EpisodeRef> &next, const QString &seriesTitle,
                         std::optional<int> seriesYear);
    void removeMovieResume(qint64 movieId, const QString &title, std::optional<int> year);
    void removeSeriesProgress(qint64 seriesId, const QString &title, std::optional<int> year);

    // --- favourites and watchlist -------------------------------------------------------------
    const IdSet &liveFavourites() const;
    void toggleLiveFavourite(qint64 channelId);
    void clearLiveFavourites();
    bool isBookmarked(const QString &kind, qint64 id) const;
    const IdSet &watchlistIds(const QString &kind) const;
    void toggleWatchlist(const QString &kind, qint64 id);
    void toggleRadioFavourite(const QString &stationId);

Q_SIGNALS:
    void profileRevisionChanged();
    void sportsRevisionChanged();
    void prefsChanged();

private:
    qint64 nowMs() const;
    QString pathOf(const QString &name) const;
    QString prefsPathOf(const QString &id) const;
    Profile *liveProfile(const QString &id);
    void bumpSettingsCounter();
    void uploadAfterProfilesSave();
    void writePendingPrefs();
    void loadActiveCategoryOrder();
    void removeProfileFiles(const QString &id, bool categoryOrderToo);
    struct PinRequest;
    void runNextPinCheck();
    PinCheck registerPinOutcome(bool ok);
    void loadPinAttempts();
    void savePinAttempts();

    QString m_folder;
    Clock *m_clock;
    QPointer<SettingsStore> m_settings;
    QPointer<CategoryOrderStore> m_categoryOrder;
    SyncHooks m_sync;
    std::function<void(const QString &)> m_languageHook;
    bool m_previewDefault = true;

    QList<Profile> m_profiles;
    QList<Profile> m_tombstones;
    QString m_activeId = QString::fromLatin1(kDefaultId);
    QHash<QString, QJsonObject> m_snapshots;
    bool m_writeProtected = false;
    bool m_loading = false;
    bool m_uploadWanted = false;
    bool m_folderResolved = false;
    int m_profileRevision = 0;
    int m_sportsRevision = 0;

    Preferences m_prefs;
    QString m_prefsOwner; // the profile whose preferences m_prefs holds
    ClockTimer *m_prefsTimer = nullptr;
    bool m_prefsReading = false;
    bool m_prefsDamaged = false; // the file exists but no readable copy: set aside before the next save

    int m_pinFailures = 0;
    qint64 m_pinBlockedUntil = 0;
    bool m_pinAttemptsLoaded = false;
    std::deque<std::shared_ptr<PinRequest>> m_pinQueue;
    bool m_pinChecking = false;

    static inline IdSet s_emptySet;
};
