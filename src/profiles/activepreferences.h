#pragma once
// The active profile's preferences ("profile_<id>.json"): view choices, what the shell and the
// live TV screen remember, sports and rail choices. The one owner of the preferences files:
// the watch history and the favourites, which live in the same document, change it only
// through change(), so every write of a preferences file goes through one queue and one
// debounce. Merging, checking and removing another profile's file happen here as well.

#include "core/jsonfile.h"
#include "profiles/preferences.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class Clock;
class ClockTimer;
class ProfilesSync;
class SettingsStore;

class ActivePreferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int sportsRevision READ sportsRevision NOTIFY sportsRevisionChanged)

public:
    static constexpr qint64 kPrefsSaveDelayMs = 3000;

    ActivePreferences(QString dataFolder, Clock *clock, ProfilesSync &sync, SettingsStore *settings = nullptr,
                      QObject *parent = nullptr);
    ~ActivePreferences() override;

    Clock *clock() const { return m_clock; }
    ProfilesSync &sync() const { return m_sync; }

    // --- the files ----------------------------------------------------------------------------
    // The folder counts once the profiles have been loaded from it; before that nothing is
    // read or written.
    void setFolderReady(bool ready) { m_folderReady = ready; }
    bool folderReady() const { return m_folderReady; }
    // The preferences file of a profile; empty for an id that is not one plain path segment.
    QString fileOf(const QString &profileId) const;
    QString profileFileIfReady(const QString &profileId) const;
    // Reads the profile's file (or takes the settings' view choices for a profile without one).
    void loadFor(const QString &profileId);
    // Nothing of the profile whose preferences are held may be written again.
    void forgetOwner();
    QString owner() const { return m_owner; }
    void savePrefsSoon();
    QFuture<WriteResult> savePrefs();
    // Writes what waits for the debounce now (before another profile's preferences are read).
    void writePending();
    // Writes what waits and asks sync for an upload.
    QFuture<WriteResult> flushPrefs();
    bool prefsSavePending() const;
    bool prefsFileDamaged() const { return m_damaged; }
    void cancelPendingSave();
    // Merges a member's file into the keeper's and removes the member's files.
    void mergeInto(const QString &memberId, const QString &keeperId);
    // True when the profile's file holds history, favourites or watchlist (or cannot be read).
    bool profileHasData(const QString &profileId) const;
    void removeFiles(const QString &profileId, bool categoryOrderToo);

    // --- the values ---------------------------------------------------------------------------
    const Preferences &prefs() const { return m_prefs; }
    // A change of the document by the watch history or the favourites, saved after the debounce.
    void change(const std::function<void(Preferences &)> &edit);
    void stampSettings(const QStringList &keys);
    void setViewPrefs(std::optional<int> vodSortIndex = {}, std::optional<int> seriesSortIndex = {},
                      std::optional<bool> vodGridView = {}, std::optional<bool> seriesGridView = {});
    void setLastTab(int section);
    void setLastCategory(const QString &section, const std::optional<QString> &categoryId);
    std::optional<QString> lastCategoryOf(const QString &section) const;
    void rememberLastChannel(qint64 streamId, bool adult);
    void setSportsPrefs(const QMap<QString, QStringList> &sportLeagues, const std::optional<QString> &tickerMode,
                        const QStringList &sports, bool tickerGoals, const QStringList &sportClubs);
    void setSportLeagues(const QMap<QString, QStringList> &sportLeagues);
    void setSectionsBar(const QList<int> &sections);
    void setLinesInBar(bool on);
    bool isLeagueSelected(const QString &sport, const QString &league, const QString &parent = QString()) const;

    int sportsRevision() const { return m_sportsRevision; }
    void bumpSportsRevision();

Q_SIGNALS:
    // Another document was read (a load or a switch of profile).
    void prefsChanged();
    void sportsRevisionChanged();
    // The sections bar or the lines' place in it changed.
    void railChanged();

private:
    QString pathOf(const QString &name) const;

    QString m_folder;
    Clock *m_clock;
    ProfilesSync &m_sync;
    QPointer<SettingsStore> m_settings;
    bool m_folderReady = false;

    Preferences m_prefs;
    QString m_owner; // the profile whose preferences m_prefs holds
    ClockTimer *m_timer = nullptr;
    bool m_reading = false;
    bool m_damaged = false; // the file exists but no readable copy: set aside before the next save
    int m_sportsRevision = 0;
};
