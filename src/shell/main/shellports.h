#pragma once
// What the main shell needs of the services that come after it in the build order, as typed
// ports. The composition root implements them over the real services and hands one
// ShellPorts to every shell; a shell page without it fails to load, and a C++ shell cannot be
// made without one.
//
// Subsystems this build does not have yet (remote maintenance, chat, updates, sync, the
// profile chooser, multiview, …) stay in ShellServices: until one lands its call is not made.

#include "core/enums.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <functional>
#include <optional>

class AppLifecycle;
class Branding;
class Clock;
class MainShellState;
class PauseResume;
class SettingsStore;

// Connects a change of a service to the shell: the call runs `onChange`, with `context` as the
// receiver, whenever the service changes (the connection ends with the context).
using ShellWatch = std::function<void(QObject *context, std::function<void()> onChange)>;

// An update the updater holds back for this device until its release time.
struct StagedUpdateOffer
{
    int versionCode = 0;
    QString versionName;
    bool releaseAhead = false; // its release time for this device still lies ahead
};

// The hooks of the subsystems this build does not have yet; each is unset (and its call not
// made, its banner hidden) until its subsystem lands and the start-up sets it.
struct ShellServices
{
    std::function<void()> switchProfile;             // the profile chooser
    std::function<void()> openMultiview;             // the multiview page
    std::function<void()> checkSyncRevision;         // sync

    // Banners.
    std::function<bool()> remoteMaintenanceActive;
    ShellWatch watchRemoteMaintenance;
    std::function<void()> endRemoteMaintenance;
    std::function<std::optional<qint64>()> providerPauseEndMs; // end of the provider's request pause
    ShellWatch watchProviderPause;
    std::function<void()> openNotices;               // the page of an expired account

    // What the shell starts after its first frame and on its listeners.
    std::function<void()> checkExpiredLineMessage;
    std::function<void()> chatUnreadCheck;
    ShellWatch watchChat;
    std::function<void()> offerUpdateDialog;
    ShellWatch watchUpdateOffer;
    std::function<bool()> mandatoryUpdateRunning;
    ShellWatch watchMandatoryUpdate;
    std::function<std::optional<StagedUpdateOffer>()> waitingOffer;
    ShellWatch watchWaitingOffer;
    std::function<void()> offerTmdbKeySetup;
    std::function<void()> startUpdateCheck;          // without force, on every resume
};


// The active profile as the shell reads it; `changed` whenever a profile or its preferences
// change.
class ShellProfilePort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<int> storedSectionOrder() const = 0; // the profile's "bereichsleiste"
    virtual bool linesInRail() const = 0;
    virtual bool startFlag() const = 0; // the active profile's "start"
    virtual Optik startStyle() const = 0;
    virtual int profileCount() const = 0;
    virtual QString activeProfileName() const = 0;
    virtual QString activeProfileId() const = 0;
    virtual int activeProfileAvatar() const = 0; // its picture index
    virtual void setLastTab(int section) = 0;
    // The profile preferences go to disk now, as the application goes away.
    virtual void flushPrefs() = 0;
Q_SIGNALS:
    void changed();
};

// The application around the shell: the line switch, the players, the exit, the brand.
class ShellAppPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QFuture<void> switchLine(const QString &id) = 0; // without the favourites hint
    virtual void stopAllPlayers(const QString &reason) = 0;
    virtual void closeApplication() = 0;
    virtual QString logoPos() const = 0; // the branding's "logoPos"
    virtual bool instantTvPending() const = 0; // the start route opened the shell directly
};

// The provider account's status for the expiry banner; `changed` when it moves.
class ShellAccountPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<int> daysLeft() const = 0;
Q_SIGNALS:
    void changed();
};

class ShellPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the shell its ports.")
public:
    // `sectionPages`: the pages of the sections this build has, by section number; More is
    // the shell's own. A section without a page is not offered anywhere (rail, bar, More list).
    ShellPorts(SettingsStore &settings, Clock &clock, AppLifecycle &lifecycle, PauseResume &pauseResume,
               const Branding &branding, ShellProfilePort &profiles,
               ShellAppPort &app, ShellAccountPort &account, QHash<int, QUrl> sectionPages,
               QObject *parent = nullptr);
    ~ShellPorts() override;

    SettingsStore &settings() const { return m_settings; }
    Clock &clock() const { return m_clock; }
    AppLifecycle &lifecycle() const { return m_lifecycle; }
    PauseResume &pauseResume() const { return m_pauseResume; }
    const Branding &branding() const { return m_branding; }
    ShellProfilePort &profiles() const { return m_profiles; }
    ShellAppPort &app() const { return m_app; }
    ShellAccountPort &account() const { return m_account; }
    const QHash<int, QUrl> &sectionPages() const { return m_sectionPages; }
    // What a section's page needs of the services (its own typed ports object); the shell
    // hands it to the page's `services` property when it builds the page.
    void setSectionServices(int section, QObject *services) { m_sectionServices.insert(section, services); }
    QObject *sectionServices(int section) const { return m_sectionServices.value(section); }
    // The hooks of subsystems this build lacks; each is unset until its subsystem lands.
    const ShellServices &later() const { return *m_later; }
    void setLater(ShellServices later);

    // A new shell state on these ports, owned by `owner` (the shell page).
    Q_INVOKABLE MainShellState *makeState(QObject *owner);

private:
    SettingsStore &m_settings;
    Clock &m_clock;
    AppLifecycle &m_lifecycle;
    PauseResume &m_pauseResume;
    const Branding &m_branding;
    ShellProfilePort &m_profiles;
    ShellAppPort &m_app;
    ShellAccountPort &m_account;
    QHash<int, QUrl> m_sectionPages;
    QHash<int, QObject *> m_sectionServices;
    std::unique_ptr<ShellServices> m_later;
};
