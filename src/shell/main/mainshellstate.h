#pragma once
// The state of the main shell: which section shows, which were visited (their pages are then
// built and kept), the rail's entries with the access lines, the More list, Back with the
// two-step exit, the rail's keys and the switch of the access line from the rail.
//
// The profile store, the line operations, the player registry and the account status come
// after the shell in the build order; the start-up hands in what the shell needs of them as
// ShellPorts.

#include "core/applifecycle.h"
#include "core/enums.h"
#include "shell/focus/shellfocus.h"
#include "shell/main/shellports.h"

#include <QDateTime>
#include <QFuture>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

class Clock;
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

// A time for the user: the localized time of day, with the localized date before it when the
// time does not fall on today.
QString formatTimeWithDay(const QDateTime &time, const QDateTime &now, const QLocale &locale);
// The settings' display name when it is not blank, else the brand's name.
QString appDisplayName(const QString &anzeigeName, const QString &brandName);

// Values that pages of other subsystems read: the section shown (-1 while paused) and its key.
class ShellStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int shownSection READ shownSection NOTIFY shownSectionChanged)
    Q_PROPERTY(QString currentSectionKey READ currentSectionKey NOTIFY currentSectionKeyChanged)
public:
    static ShellStatus *instance();
    static ShellStatus *create(QQmlEngine *, QJSEngine *);
    int shownSection() const { return m_shown; }
    void setShownSection(int section);
    QString currentSectionKey() const { return m_key; }
    void setCurrentSectionKey(const QString &key);
Q_SIGNALS:
    void shownSectionChanged();
    void currentSectionKeyChanged();
private:
    // One instance for C++ and QML (see FocusEnvironment).
    ShellStatus() = default;
    int m_shown = 0;
    QString m_key = QStringLiteral("start");
};

class MainShellState : public QObject, public ShellFocusHost
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell's ports.")
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(int currentSection READ currentSection NOTIFY changed)
    Q_PROPERTY(int lastContentSection READ lastContentSection NOTIFY changed)
    Q_PROPERTY(bool tvMode READ tvMode NOTIFY changed)
    Q_PROPERTY(bool headerShown READ headerShown NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool navigationShown READ navigationShown NOTIFY changed)
    Q_PROPERTY(bool railShown READ railShown NOTIFY changed)
    Q_PROPERTY(QString startStyleName READ startStyleName NOTIFY changed)
    Q_PROPERTY(int settingsCounter READ settingsCounter NOTIFY changed)
    Q_PROPERTY(QVariantList railEntries READ railEntriesVariant NOTIFY changed)
    Q_PROPERTY(QVariantList railSections READ railSectionsVariant NOTIFY changed)
    Q_PROPERTY(QVariantList moreSections READ moreSectionsVariant NOTIFY changed)
    Q_PROPERTY(QVariantList lineBarLines READ lineBarVariant NOTIFY changed)
    Q_PROPERTY(bool lineBarShown READ lineBarShown NOTIFY changed)
    Q_PROPERTY(int selectedEntry READ selectedEntry NOTIFY changed)
    Q_PROPERTY(int activeLineIndex READ activeLineIndex NOTIFY changed)
    Q_PROPERTY(int profileCount READ profileCount NOTIFY changed)
    Q_PROPERTY(QString logoPos READ logoPos NOTIFY changed)
    Q_PROPERTY(bool expiryBannerClosed READ expiryBannerClosed NOTIFY changed)
    Q_PROPERTY(bool pauseBannerClosed READ pauseBannerClosed NOTIFY changed)
    Q_PROPERTY(bool railFocused READ railFocused WRITE setRailFocused NOTIFY railFocusedChanged)
    Q_PROPERTY(bool mounted READ isMounted WRITE setMounted NOTIFY changed)
    Q_PROPERTY(bool maintenanceShown READ maintenanceShown NOTIFY bannersChanged)
    Q_PROPERTY(bool expiryShown READ expiryShown NOTIFY bannersChanged)
    Q_PROPERTY(bool expiryExpired READ expiryExpired NOTIFY bannersChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY bannersChanged)
    Q_PROPERTY(bool pauseShown READ pauseShown NOTIFY bannersChanged)
    Q_PROPERTY(QString pauseText READ pauseText NOTIFY bannersChanged)
    Q_PROPERTY(QString appDisplayName READ appDisplayName NOTIFY changed)
    Q_PROPERTY(QString displayLogoUrl READ displayLogoUrl NOTIFY changed)
    Q_PROPERTY(bool brandHasLogo READ brandHasLogo NOTIFY changed)
    Q_PROPERTY(bool rebranded READ rebranded NOTIFY changed)
    Q_PROPERTY(QString brandFont READ brandFont NOTIFY changed)
    Q_PROPERTY(bool handFont READ handFont NOTIFY changed)
    Q_PROPERTY(bool railHeaderBrand READ railHeaderBrand NOTIFY changed)
    Q_PROPERTY(bool railHeaderProfile READ railHeaderProfile NOTIFY changed)
    Q_PROPERTY(bool railFooterProfile READ railFooterProfile NOTIFY changed)
    Q_PROPERTY(bool bottomLogoShown READ bottomLogoShown NOTIFY changed)
    Q_PROPERTY(QString profileName READ profileName NOTIFY changed)
    Q_PROPERTY(int profileAvatar READ profileAvatar NOTIFY changed)
    Q_PROPERTY(bool probePending READ probePending NOTIFY changed)
    Q_PROPERTY(bool profileSwitchShown READ profileSwitchShown NOTIFY changed)
    Q_PROPERTY(bool multiviewShown READ multiviewShown CONSTANT)

public:
    static constexpr qint64 kExitWindowUs = 1999999;
    static constexpr int kExitNoticeMs = 2000;
    static constexpr qint64 kRailRepeatMs = 100;

    // The ports outlive every shell made on them.
    explicit MainShellState(const ShellPorts &ports, QObject *parent = nullptr);
    ~MainShellState() override;

    int revision() const { return m_revision; }
    int currentSection() const override { return m_current; }
    int lastContentSection() const { return m_lastContent; }
    bool tvMode() const;
    bool headerShown() const { return m_headerShown; }
    bool expanded() const { return m_expanded; }
    bool navigationShown() const { return m_current != 0 || m_headerShown; }
    bool railShown() const;
    Optik startStyle() const;
    // The style the shell's navigation follows: the start style, or the classic one while the
    // style's start page (which carries its own navigation) is not in this build.
    Optik shellStyle() const;
    // The section has a page in this build (More always).
    Q_INVOKABLE bool isBuilt(int section) const;
    Q_INVOKABLE QUrl sectionPageUrl(int section) const;
    Q_INVOKABLE QObject *sectionServices(int section) const;
    // A built section: the section itself, else the rail entry that stands for it.
    int builtOrFallback(int section) const;
    // The profile entry and button: two or more profiles and a chooser to switch with.
    bool profileSwitchShown() const;
    bool multiviewShown() const { return bool(m_later.openMultiview); }
    Q_INVOKABLE void openMultiview();
    QString startStyleName() const;
    int settingsCounter() const;
    int profileCount() const;
    QString logoPos() const;
    bool expiryBannerClosed() const { return m_expiryClosed; }
    bool pauseBannerClosed() const { return m_pauseClosed; }
    bool railFocused() const { return m_railFocused; }
    void setRailFocused(bool on);

    QList<int> sectionOrder() const { return m_sectionOrder; }
    QList<int> railSections() const;
    QList<int> railEntries() const override;
    QList<int> moreSections() const;
    QList<int> lineBar() const;
    bool lineBarShown() const;
    int selectedEntry() const;
    int currentEntry(int section) const override;
    int activeLineIndex() const;
    bool hideStart() const;

    Q_INVOKABLE bool isVisited(int section) const;
    // The key a section's page is created under; a new key means a new page.
    Q_INVOKABLE QString pageKey(int section) const;
    Q_INVOKABLE QString lineName(int index) const;
    Q_INVOKABLE QString sectionLabel(int section) const;
    Q_INVOKABLE QString sectionDescription(int section) const;
    Q_INVOKABLE QString sectionKeyOf(int section) const;
    // The bottom bar's selected destination.
    Q_INVOKABLE int bottomBarIndex() const;

    Q_INVOKABLE void selectSection(int section, bool storeLastTab = true);
    Q_INVOKABLE void activateRailEntry(int entry);
    Q_INVOKABLE void expandShell();
    Q_INVOKABLE void requestHeader();
    Q_INVOKABLE void openSectionFromStart(int section);
    Q_INVOKABLE void openSettingsFromStart() { selectSection(7); }
    Q_INVOKABLE void returnToContent() { selectSection(m_lastContent); }
    Q_INVOKABLE void onBack();
    Q_INVOKABLE void confirmExit();
    Q_INVOKABLE void switchLineFromRail(int entry);
    Q_INVOKABLE void closeExpiryBanner();
    Q_INVOKABLE void closePauseBanner();
    Q_INVOKABLE void switchProfile();
    // The rail's key handler (TV mode). `focusedEntry` -1: no entry; `onProfile`: the profile
    // entry holds the focus. Returns true when handled; the entry to focus comes out as
    // focusRequested (an entry, or -2 for the profile entry).
    Q_INVOKABLE bool railKey(int key, bool isRepeat, int focusedEntry, bool onProfile);
    // The content region's Left (TV mode): true when handled.
    Q_INVOKABLE bool contentLeft(bool textFieldFocused, bool canMoveTowardRail);
    // Called by the shell's QML once the profile store signals a change.
    Q_INVOKABLE void profileChanged();

    // ShellFocusHost
    bool isMounted() const override { return m_mounted; }
    void setMounted(bool on);
    bool isTopPage() const override { return m_topPage; }
    QQuickItem *railNode(int entry) const override;
    QString sectionKey(int section) const override;
    void showRail() override;
    QQuickItem *shellScope() const override { return m_scope; }
    QQuickWindow *window() const override;
    Q_INVOKABLE void setRailNode(int entry, QQuickItem *node);
    Q_INVOKABLE void setShellScope(QQuickItem *scope) { m_scope = scope; }
    Q_INVOKABLE void setTopPage(bool top) { m_topPage = top; }
    Q_INVOKABLE void focusRail(bool first = false);
    Q_INVOKABLE void enterSection(int section);
    // Publishes the rail callbacks in TV mode and withdraws them otherwise.
    Q_INVOKABLE void publishRailCallbacks();

    std::optional<qint64> lastBackPressUs() const { return m_lastBackUs; }

    // Banners, in their order from the top: maintenance, expiry, pause.
    bool maintenanceShown() const;
    bool expiryShown() const;
    bool expiryExpired() const;
    QString expiryText() const;
    bool pauseShown() const;
    QString pauseText() const;
    Q_INVOKABLE void endRemoteMaintenance();
    Q_INVOKABLE void openNotices();

    // The brand pieces of the rail and the bottom area.
    QString appDisplayName() const;
    QString displayLogoUrl() const; // the settings' display logo, trimmed
    bool brandHasLogo() const;
    bool rebranded() const;         // the brand's name is not the product's
    QString brandFont() const;
    bool handFont() const;
    bool railHeaderBrand() const;   // the brand header stands at the top of the rail
    bool railHeaderProfile() const; // the profile entry stands at the top of the rail
    bool railFooterProfile() const; // the profile entry stands at the foot of the rail
    bool bottomLogoShown() const;   // the brand logo over the foot of the pages
    QString profileName() const;
    int profileAvatar() const;

    // Runs once after the shell's first frame: the notices and offers of the other services,
    // the cached status probe and, in TV mode, the focus on the rail.
    Q_INVOKABLE void afterFirstFrame();
    // The daily run and the resume run: the forced status probe while the app is in front,
    // else owed until the next resume.
    void onAppLifecycle();
    // The shell's own reaction to the application's lifecycle.
    void onShellLifecycle(LifecycleState state);
    bool probePending() const { return m_probePending; }
    // The staged-update notice: once per version code while this shell lives.
    void onWaitingOffer();
    static constexpr qint64 kDailyMs = 24LL * 60 * 60 * 1000;
    static constexpr int kStagedNoticeMs = 8000;

    QVariantList railEntriesVariant() const;
    QVariantList railSectionsVariant() const;
    QVariantList moreSectionsVariant() const;
    QVariantList lineBarVariant() const;

Q_SIGNALS:
    void changed();
    void bannersChanged();
    void railFocusedChanged();
    // A one-line notice at the foot of the screen; an empty text dismisses the one on show.
    void noticeRequested(const QString &text, int durationMs);
    // Focus goes to this entry of the rail (TV mode) or this section of the bottom bar;
    // -2 is the profile entry.
    void focusRequested(int entry);

private:
    void bump();
    QList<int> storedOrder() const;
    void forgetBackPress() { m_lastBackUs.reset(); }
    bool profileStartFlagOn() const;

    const ShellPorts &m_ports;
    const ShellServices &m_later;
    SettingsStore *m_settings;
    Clock *m_clock;
    ShellFocus *m_focus;
    int m_revision = 0;
    int m_current = 0;
    int m_lastContent = 0;
    QList<bool> m_visited;
    bool m_headerShown = false;
    bool m_expanded = false;
    bool m_expiryClosed = false;
    bool m_pauseClosed = false;
    bool m_railFocused = false;
    QString m_profileId; // the active profile the rail was built for
    bool m_mounted = true;
    bool m_topPage = true;
    bool m_publishedCallbacks = false;
    QList<int> m_sectionOrder;
    std::optional<qint64> m_lastBackUs;
    qint64 m_lastRailRepeatMs = -1000000;
    QList<QPointer<QQuickItem>> m_railNodes;
    QList<QPointer<QQuickItem>> m_lineNodes;
    QPointer<QQuickItem> m_scope;
    class ClockTimer *m_dailyTimer = nullptr;
    std::optional<LifecycleState> m_appState;
    bool m_probePending = false;
    bool m_firstFrameDone = false;
    bool m_mandatoryWasRunning = false;
    QSet<int> m_announcedOffers;
};
