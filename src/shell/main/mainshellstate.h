#pragma once
// The state of the main shell: which section shows, which were visited (their pages are then
// built and kept), the rail's entries with the access lines, the More list, Back with the
// two-step exit, the switch of the access line from the rail, and the runs after the first
// frame and on the application's lifecycle. Its parts: the banners, the brand pieces and the
// rail's keys, each with its own change signals.
//
// The profile store, the line operations, the player registry and the account status come
// after the shell in the build order; the start-up hands in what the shell needs of them as
// ShellPorts.

#include "core/applifecycle.h"
#include "core/enums.h"
#include "shell/focus/shellfocus.h"
#include "shell/main/railkeys.h"
#include "shell/main/shellbanners.h"
#include "shell/main/shellbrand.h"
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
    // Bumped on every change of the sections (a page, a switch, the settings, the profile).
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(int currentSection READ currentSection NOTIFY currentSectionChanged)
    Q_PROPERTY(int lastContentSection READ lastContentSection NOTIFY lastContentSectionChanged)
    Q_PROPERTY(bool tvMode READ tvMode NOTIFY tvModeChanged)
    Q_PROPERTY(bool headerShown READ headerShown NOTIFY headerShownChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(bool navigationShown READ navigationShown NOTIFY navigationShownChanged)
    Q_PROPERTY(bool railShown READ railShown NOTIFY railShownChanged)
    Q_PROPERTY(QString startStyleName READ startStyleName NOTIFY startStyleNameChanged)
    Q_PROPERTY(int settingsCounter READ settingsCounter NOTIFY settingsCounterChanged)
    Q_PROPERTY(QVariantList railEntries READ railEntriesVariant NOTIFY railEntriesChanged)
    Q_PROPERTY(QVariantList railSections READ railSectionsVariant NOTIFY railSectionsChanged)
    Q_PROPERTY(QVariantList moreSections READ moreSectionsVariant NOTIFY moreSectionsChanged)
    Q_PROPERTY(QVariantList lineBarLines READ lineBarVariant NOTIFY lineBarLinesChanged)
    Q_PROPERTY(bool lineBarShown READ lineBarShown NOTIFY lineBarShownChanged)
    Q_PROPERTY(int selectedEntry READ selectedEntry NOTIFY selectedEntryChanged)
    Q_PROPERTY(int activeLineIndex READ activeLineIndex NOTIFY activeLineIndexChanged)
    Q_PROPERTY(int profileCount READ profileCount NOTIFY profileCountChanged)
    Q_PROPERTY(bool mounted READ isMounted WRITE setMounted NOTIFY mountedChanged)
    Q_PROPERTY(bool multiviewShown READ multiviewShown CONSTANT)
    Q_PROPERTY(ShellBanners *banners READ banners CONSTANT)
    Q_PROPERTY(ShellBrand *brand READ brand CONSTANT)
    Q_PROPERTY(RailKeys *railKeys READ railKeys CONSTANT)

public:
    static constexpr qint64 kExitWindowUs = 1999999;
    static constexpr int kExitNoticeMs = 2000;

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
    bool multiviewShown() const { return bool(m_later.openMultiview); }
    ShellBanners *banners() const { return m_banners; }
    ShellBrand *brand() const { return m_brand; }
    RailKeys *railKeys() const { return m_railKeys; }
    Q_INVOKABLE void openMultiview();
    QString startStyleName() const;
    int settingsCounter() const;
    int profileCount() const;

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
    Q_INVOKABLE void switchProfile();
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
    void revisionChanged();
    void currentSectionChanged();
    void lastContentSectionChanged();
    void tvModeChanged();
    void headerShownChanged();
    void expandedChanged();
    void navigationShownChanged();
    void railShownChanged();
    void startStyleNameChanged();
    void settingsCounterChanged();
    void railEntriesChanged();
    void railSectionsChanged();
    void moreSectionsChanged();
    void lineBarLinesChanged();
    void lineBarShownChanged();
    void selectedEntryChanged();
    void activeLineIndexChanged();
    void profileCountChanged();
    void mountedChanged();
    // A one-line notice at the foot of the screen; an empty text dismisses the one on show.
    void noticeRequested(const QString &text, int durationMs);
    // Focus goes to this entry of the rail (TV mode) or this section of the bottom bar;
    // -2 is the profile entry.
    void focusRequested(int entry);

private:
    void bump();
    // Emits the change signal of each property (its own and its parts') whose value moved.
    void refresh();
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
    QString m_profileId; // the active profile the rail was built for
    bool m_mounted = true;
    bool m_topPage = true;
    bool m_publishedCallbacks = false;
    QList<int> m_sectionOrder;
    std::optional<qint64> m_lastBackUs;
    QList<QPointer<QQuickItem>> m_railNodes;
    QList<QPointer<QQuickItem>> m_lineNodes;
    QPointer<QQuickItem> m_scope;
    class ClockTimer *m_dailyTimer = nullptr;
    std::optional<LifecycleState> m_appState;
    bool m_probePending = false;
    bool m_firstFrameDone = false;
    bool m_mandatoryWasRunning = false;
    QSet<int> m_announcedOffers;
    ShellBanners *m_banners = nullptr;
    ShellBrand *m_brand = nullptr;
    RailKeys *m_railKeys = nullptr;
    std::unique_ptr<class PropertyChanges> m_changes;
};
