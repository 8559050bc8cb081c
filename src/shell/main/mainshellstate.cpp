/*
 * Holds the main shell's navigation state, which QML reads and drives. ShellStatus is one
 * process-wide object that mirrors the shown section and its key for pages elsewhere. ShellPorts
 * keeps references to the outside services, which must outlive the shell, and makes MainShellState
 * on them. The constructor settles the start section. From then on every change goes through bump,
 * which raises the revision and lets PropertyChanges, the brand and the banners emit the signals
 * of whatever moved. Focus moves and notices are deferred to the next event-loop turn behind a
 * QPointer and a mounted check. The daily timer and the lifecycle signal drive the status probe.
 */
#include "shell/main/mainshellstate.h"

#include "core/branding.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/pauseresume.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"
#include "shell/focus/focusutil.h"
#include "shell/main/propertychanges.h"
#include "shell/main/sections.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

using namespace Sections;

ShellStatus *ShellStatus::instance()
{
    // Made on first call and never deleted, so C++ and QML share this one object for the whole
    // run.
    static ShellStatus *status = new ShellStatus;
    return status;
}

ShellStatus *ShellStatus::create(QQmlEngine *, QJSEngine *)
{
    // C++ ownership keeps the QML engine from deleting an object that C++ still reaches through
    // instance().
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void ShellStatus::setShownSection(int section)
{
    // An unchanged value returns early, so listeners only hear real changes.
    if (m_shown == section)
        return;
    m_shown = section;
    emit shownSectionChanged();
}

void ShellStatus::setCurrentSectionKey(const QString &key)
{
    if (m_key == key)
        return;
    m_key = key;
    emit currentSectionKeyChanged();
}

ShellPorts::ShellPorts(SettingsStore &settings, Clock &clock, AppLifecycle &lifecycle, PauseResume &pauseResume,
                       const Branding &branding, ShellProfilePort &profiles, ShellAppPort &app,
                       ShellAccountPort &account, QHash<int, QUrl> sectionPages, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_lifecycle(lifecycle), m_pauseResume(pauseResume),
      m_branding(branding), m_profiles(profiles), m_app(app),
      m_account(account), m_sectionPages(std::move(sectionPages)), m_later(std::make_unique<ShellServices>())
{
}

ShellPorts::~ShellPorts() = default;

// Assigns into the ShellServices object the ports already own instead of swapping the pointer, so
// any reference to that object stays valid and sees the new functions.
void ShellPorts::setLater(ShellServices later)
{
    *m_later = std::move(later);
}

MainShellState *ShellPorts::makeState(QObject *owner)
{
    return new MainShellState(*this, owner);
}

MainShellState::MainShellState(const ShellPorts &ports, QObject *parent)
    : QObject(parent), m_ports(ports), m_later(ports.later()), m_settings(&ports.settings()), m_clock(&ports.clock()),
      m_focus(new ShellFocus(this, this))
{
    // The section order is read first because the fallback rails below are built from it.
    m_sectionOrder = parseSectionOrder(storedOrder());
    // An instant start, or a classic start page the profile hides, begins at live TV.
    if (m_ports.app().instantTvPending() || (startStyle() == Optik::klassisch && !profileStartFlagOn()))
        m_current = kLive;
    // Without a start page in this build, a user with a line begins at live TV.
    if (m_current == kStart && !isBuilt(kStart) && isBuilt(kLive) && m_settings && m_settings->hasLine())
        m_current = kLive;
    // The start page shows what came into the line's catalogue: a user who went on without
    // an account has none, and begins where he would without that page.
    if (m_current == kStart && m_settings && m_settings->lines().withoutAccess && !m_settings->hasLine()) {
        // Start is hidden here, so the entry that stands for kStart is chosen among the remaining
        // built sections.
        QList<int> rail = Sections::railSections(m_sectionOrder, true);
        rail.removeIf([this](int section) { return !isBuilt(section); });
        m_current = Sections::currentEntry(kStart, rail);
    }
    // A section this build has no page for is not shown; its rail entry stands in.
    m_current = builtOrFallback(m_current);
    // The chosen start section counts as the last content section and as visited, so its page is
    // built at once.
    m_lastContent = m_current;
    m_visited = QList<bool>(kCount, false);
    m_visited[m_current] = true;
    // One slot per section, filled by setRailNode; line entries use the separate m_lineNodes list.
    m_railNodes = QList<QPointer<QQuickItem>>(kCount);
    if (m_settings)
        connect(m_settings, &SettingsStore::changeCounterChanged, this, &MainShellState::bump);
    ShellStatus::instance()->setShownSection(m_current);

    // A ShellWatch that is empty is skipped, so its callback is never registered.
    auto watch = [this](const ShellWatch &w, std::function<void()> f) {
        if (w)
            w(this, std::move(f));
    };
    m_profileId = m_ports.profiles().activeProfileId();
    connect(&m_ports.profiles(), &ShellProfilePort::changed, this, &MainShellState::profileChanged);
    // The banners listen to the account first: the expiry check runs on the banner's new state.
    m_banners = new ShellBanners(m_ports, this);
    connect(&m_ports.account(), &ShellAccountPort::changed, this, [this] {
        if (m_later.checkExpiredLineMessage)
            m_later.checkExpiredLineMessage();
    });
    watch(m_later.watchChat, [this] {
        if (m_later.chatUnreadCheck)
            m_later.chatUnreadCheck();
    });
    watch(m_later.watchUpdateOffer, [this] {
        if (m_later.offerUpdateDialog)
            m_later.offerUpdateDialog();
    });
    // The state is sampled before the watch is set, so the dialog is offered only on a change from
    // not running to running, and only while mounted.
    m_mandatoryWasRunning = m_later.mandatoryUpdateRunning && m_later.mandatoryUpdateRunning();
    watch(m_later.watchMandatoryUpdate, [this] {
        const bool running = m_later.mandatoryUpdateRunning && m_later.mandatoryUpdateRunning();
        const bool became = running && !m_mandatoryWasRunning;
        m_mandatoryWasRunning = running;
        if (became && m_mounted && m_later.offerUpdateDialog)
            m_later.offerUpdateDialog();
    });
    watch(m_later.watchWaitingOffer, [this] { onWaitingOffer(); });
    m_brand = new ShellBrand(m_ports, *this, this);
    m_railKeys = new RailKeys(*this, *m_brand, *m_clock, this);
    // Made after the banners, brand and rail keys, because refresh uses all of them.
    m_changes = std::make_unique<PropertyChanges>(this, staticMetaObject);

    // Fires every kDailyMs (24 × 60 × 60 × 1000 = 86 400 000 ms) into onAppLifecycle, the same run
    // that a resume starts.
    m_dailyTimer = m_clock->createTimer(this);
    m_dailyTimer->setInterval(kDailyMs);
    connect(m_dailyTimer, &ClockTimer::timeout, this, &MainShellState::onAppLifecycle);
    m_dailyTimer->start();
    // Read once here; onShellLifecycle keeps it current afterwards.
    m_appState = m_ports.lifecycle().state();
    connect(&m_ports.lifecycle(), &AppLifecycle::changed, this, &MainShellState::onShellLifecycle);
}

MainShellState::~MainShellState()
{
    if (m_dailyTimer)
        m_dailyTimer->stop();
    // Only callbacks this shell published are withdrawn; publishRailCallbacks clears the flag when
    // it withdraws them.
    auto *registry = FocusRegistry::instance();
    if (m_publishedCallbacks && registry) {
        registry->railFocusCallback = nullptr;
        registry->railFirstFocusCallback = nullptr;
    }
}

bool MainShellState::profileStartFlagOn() const
{
    return m_ports.profiles().startFlag();
}

void MainShellState::bump()
{
    // Every state change ends here: the revision rises, then refresh reports each property whose
    // value moved.
    ++m_revision;
    refresh();
}

void MainShellState::refresh()
{
    m_changes->emitChanged();
    m_brand->refresh();
    // A change of the sections or the settings can move a banner's time in or out of range.
    m_banners->refresh();
}

QList<int> MainShellState::storedOrder() const
{
    return m_ports.profiles().storedSectionOrder();
}

bool MainShellState::tvMode() const
{
    return m_settings && m_settings->look().tvMode;
}

Optik MainShellState::startStyle() const
{
    return m_ports.profiles().startStyle();
}

QString MainShellState::startStyleName() const
{
    return enumName(startStyle());
}

Optik MainShellState::shellStyle() const
{
    // Example: with the kino style chosen but no start page built, the navigation follows the
    // classic style.
    return isBuilt(kStart) ? startStyle() : Optik::klassisch;
}

bool MainShellState::isBuilt(int section) const
{
    // More counts as built without an entry in the page table.
    return section == kMore || m_ports.sectionPages().contains(section);
}

QUrl MainShellState::sectionPageUrl(int section) const
{
    return m_ports.sectionPages().value(section);
}

QObject *MainShellState::sectionServices(int section) const
{
    return m_ports.sectionServices(section);
}

int MainShellState::builtOrFallback(int section) const
{
    return isBuilt(section) ? section : Sections::currentEntry(section, railSections());
}

void MainShellState::openMultiview()
{
    if (m_later.openMultiview)
        m_later.openMultiview();
}

bool MainShellState::railShown() const
{
    // The rail shows only in TV mode, with the navigation visible (any section but 0, or the
    // header shown) and the classic style.
    return tvMode() && navigationShown() && shellStyle() == Optik::klassisch;
}

int MainShellState::settingsCounter() const
{
    return m_settings ? m_settings->changeCounter() : 0;
}

int MainShellState::profileCount() const
{
    return m_ports.profiles().profileCount();
}

bool MainShellState::hideStart() const
{
    return m_expanded || !profileStartFlagOn();
}

QList<int> MainShellState::railSections() const
{
    // The rail drops unbuilt sections, so every entry it offers can be opened.
    QList<int> rail = Sections::railSections(m_sectionOrder, hideStart());
    rail.removeIf([this](int section) { return !isBuilt(section); });
    return rail;
}

int MainShellState::activeLineIndex() const
{
    if (!m_settings)
        return -1;
    const auto &lines = m_settings->lines().all;
    for (int i = 0; i < lines.size(); ++i) {
        if (m_settings->isActiveLineMap(lines.at(i)))
            return i;
    }
    return -1;
}

QList<int> MainShellState::lineBar() const
{
    if (!m_settings)
        return {};
    QList<QString> leiste;
    for (const LineMap &line : m_settings->lines().all)
        leiste.append(line.value(QStringLiteral("leiste")));
    // Each line's "leiste" value is collected in list order, so the indices linesInBar returns
    // match lines().all and activeLineIndex.
    return linesInBar(leiste, activeLineIndex());
}

bool MainShellState::lineBarShown() const
{
    const bool inRail = m_ports.profiles().linesInRail();
    // A bar with a single line is not shown, since there would be nothing to switch to.
    return inRail && lineBar().size() >= 2;
}

QList<int> MainShellState::railEntries() const
{
    const bool inRail = m_ports.profiles().linesInRail();
    return Sections::railEntries(railSections(), inRail, lineBar(), activeLineIndex());
}

int MainShellState::currentEntry(int section) const
{
    return Sections::currentEntry(section, railEntries());
}

int MainShellState::selectedEntry() const
{
    return currentEntry(m_current);
}

int MainShellState::bottomBarIndex() const
{
    const int i = railSections().indexOf(Sections::currentEntry(m_current, railSections()));
    return i < 0 ? 0 : qMin(i, 99);
}

QList<int> MainShellState::moreSections() const
{
    // Without a settings store, radio is counted as enabled.
    const bool radio = m_settings ? m_settings->content().radio : true;
    const bool skipStart = m_expanded || !profileStartFlagOn();
    QList<int> more = Sections::moreSections(shellStyle(), m_sectionOrder, skipStart, radio);
    more.removeIf([this](int section) { return !isBuilt(section); });
    return more;
}

static QVariantList toVariant(const QList<int> &list)
{
    QVariantList out;
    for (int v : list)
        out.append(v);
    return out;
}

QVariantList MainShellState::railEntriesVariant() const { return toVariant(railEntries()); }
QVariantList MainShellState::railSectionsVariant() const { return toVariant(railSections()); }
QVariantList MainShellState::moreSectionsVariant() const { return toVariant(moreSections()); }
QVariantList MainShellState::lineBarVariant() const { return toVariant(lineBar()); }

bool MainShellState::isVisited(int section) const
{
    return section >= 0 && section < kCount && m_visited.at(section);
}

QString MainShellState::pageKey(int section) const
{
    // The settings counter is part of the key, so each settings change gives every keyed section a
    // new key and so a new page. Example: counter 7 on live gives "live-7". Sections not listed
    // give "".
    const QString n = QString::number(settingsCounter());
    switch (section) {
    case kStart:
        // The start page's key also follows its style, so changing the style rebuilds it.
        switch (startStyle()) {
        case Optik::kino: return QStringLiteral("kino-") + n;
        case Optik::kacheln: return QStringLiteral("kachel-") + n;
        case Optik::klassisch: break;
        }
        return QStringLiteral("start-") + n;
    case kLive: return QStringLiteral("live-") + n;
    case kVod: return QStringLiteral("vod-") + n;
    case kSeries: return QStringLiteral("series-") + n;
    case kRecordings: return QStringLiteral("rec-") + n;
    default: return QString();
    }
}

QString MainShellState::lineName(int index) const
{
    if (!m_settings || index < 0 || index >= m_settings->lines().all.size())
        return QString();
    const QString name = m_settings->lines().all.at(index).value(QStringLiteral("name")).trimmed();
    return name.isEmpty() ? L::current()->unnamedLine() : name;
}

QString MainShellState::sectionLabel(int section) const
{
    const auto l = L::current();
    switch (section) {
    // Any number outside 0 to 11 gets "?".
    case 0: return l->sectionStart();
    case 1: return l->sectionLive();
    case 2: return l->sectionVod();
    case 3: return l->sectionSeries();
    case 4: return l->sectionMediathek();
    case 5: return l->sectionLibrary();
    case 6: return l->sectionRecordings();
    case 7: return l->sectionSettings();
    case 8: return l->sectionSearch();
    case 9: return l->sectionMore();
    case 10: return l->sectionRadio();
    case 11: return l->sectionSport();
    default: return QStringLiteral("?");
    }
}

QString MainShellState::sectionDescription(int section) const
{
    const auto l = L::current();
    // Start, settings and More have no description and give "".
    switch (section) {
    case 1: return l->sectionLiveSubtitle();
    case 2: return l->sectionVodDescription();
    case 3: return l->sectionSeriesDescription();
    case 4: return l->sectionMediathekDescription();
    case 5: return l->sectionLibraryDescription();
    case 6: return l->sectionRecordingsDescription();
    case 8: return l->sectionSearchDescription();
    case 10: return l->sectionRadioDescription();
    case 11: return l->sectionSportDescription();
    default: return QString();
    }
}

QString MainShellState::sectionKeyOf(int section) const
{
    return Sections::sectionKey(section);
}

QString MainShellState::sectionKey(int section) const
{
    return Sections::sectionKey(section);
}

void MainShellState::selectSection(int section, bool storeLastTab)
{
    if (section < 0 || section >= kCount)
        return;
    section = builtOrFallback(section);
    // Only sections that becomesLastContent accepts change where returnToContent leads.
    if (becomesLastContent(section))
        m_lastContent = section;
    m_current = section;
    m_visited[section] = true;
    // bump runs before ShellStatus is updated, so the shell's own properties move first.
    bump();
    ShellStatus::instance()->setShownSection(section);
    // With storeLastTab false, as in expandShell, neither the sync check nor the stored last tab
    // is touched.
    if (storeLastTab && m_later.checkSyncRevision)
        m_later.checkSyncRevision();
    ShellStatus::instance()->setCurrentSectionKey(Sections::sectionKey(section));
    if (storeLastTab && storedAsLastTab(section))
        m_ports.profiles().setLastTab(section);
    if (tvMode()) {
        QPointer<MainShellState> self(this);
        // Deferred to after this call's change signals are handled; dropped when the shell is gone
        // or unmounted.
        QTimer::singleShot(0, this, [self, section] {
            if (self && self->m_mounted)
                self->m_focus->focusSectionAfterSwitch(section);
        });
    }
}

void MainShellState::activateRailEntry(int entry)
{
    // Entries below kLineEntryBase are sections. Any other entry is an access line whose index is
    // entry minus kLineEntryBase.
    if (entry < kLineEntryBase) {
        const int section = builtOrFallback(entry);
        selectSection(section);
        enterSection(section);
        return;
    }
    switchLineFromRail(entry);
}

void MainShellState::expandShell()
{
    if (!m_mounted || m_expanded)
        return;
    m_headerShown = true;
    m_expanded = true;
    bump();
    // Live is opened without storing it as the profile's last tab.
    selectSection(kLive, false);
    // The navigation takes the focus in both modes (the rail in TV mode, the bottom bar
    // outside it): the start page that had it is hidden now, and keys must still work.
    QPointer<MainShellState> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_mounted)
            emit self->focusRequested(kLive);
    });
}

void MainShellState::requestHeader()
{
    if (!m_mounted || m_headerShown)
        return;
    m_headerShown = true;
    bump();
}

void MainShellState::openSectionFromStart(int section)
{
    if (section == kMore)
        activateRailEntry(kMore);
    else
        selectSection(section);
}

void MainShellState::onBack()
{
    const Optik style = shellStyle();
    // The first Back on the classic start page expands the shell instead of counting toward the
    // exit.
    if (m_current == kStart && style == Optik::klassisch && !m_expanded) {
        expandShell();
        return;
    }
    if (style == Optik::klassisch || m_current == kStart) {
        // A section listed under More goes back to More rather than exiting.
        if (sectionsUnderMore(m_sectionOrder).contains(m_current)) {
            selectSection(kMore);
            enterSection(kMore);
            if (!tvMode()) {
                // The page that held the focus is hidden now: the bar's More entry takes it,
                // or no key would reach anything.
                QPointer<MainShellState> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self && self->m_mounted)
                        emit self->focusRequested(kMore);
                });
            }
            // Clears the earlier Back press, so that press and a later one cannot together close
            // the app.
            forgetBackPress();
            return;
        }
        // In TV mode, Back first moves the focus to the rail; only Back on the rail counts toward
        // the exit.
        if (tvMode() && !m_railKeys->railFocused()) {
            focusRail(false);
            forgetBackPress();
            return;
        }
        confirmExit();
        return;
    }
    if (tvMode()) {
        const QString key = Sections::sectionKey(m_current);
        const std::optional<bool> handled = FocusRegistry::instance()->backHandler(key);
        // The press is kept only when the page's handler exists and reports it unhandled and the
        // key has focus categories; otherwise Back leads to the start page.
        if (handled.has_value() && !*handled && FocusRegistry::instance()->focusCategories(key)) {
            forgetBackPress();
            return;
        }
    }
    selectSection(kStart);
}

void MainShellState::confirmExit()
{
    const qint64 now = m_clock->nowUs();
    // A second press within kExitWindowUs (1 999 999 µs) closes the app. Example: presses at 10.0
    // s and 11.5 s exit; at 10.0 s and 12.1 s the second press only shows the hint again and
    // becomes the new first press.
    if (m_lastBackUs && now - *m_lastBackUs <= kExitWindowUs) {
        m_ports.app().stopAllPlayers(QStringLiteral("App beenden"));
        m_ports.app().closeApplication();
        return;
    }
    m_lastBackUs = now;
    // The empty notice dismisses any notice on show, so the exit hint replaces it.
    emit noticeRequested(QString(), 0);
    emit noticeRequested(L::current()->pressBackAgainToExit(), kExitNoticeMs);
}

void MainShellState::switchLineFromRail(int entry)
{
    const int index = entry - kLineEntryBase;
    if (!m_settings || index < 0 || index >= m_settings->lines().all.size())
        return;
    // The target comes from the rail as it stands before the switch, and is opened once the
    // switch's future completes.
    const int target = lineSwitchTarget(m_current, railSections());
    const QString id = m_settings->lines().all.at(index).value(QStringLiteral("id"));
    QPointer<MainShellState> self(this);
    auto finish = [self, target] {
        if (self && self->m_mounted)
            self->activateRailEntry(target);
    };
    // Choosing the line that is already active skips the app call, and finish runs at once.
    if (id != m_settings->lines().activeId) {
        m_ports.app().switchLine(id).then(this, finish);
        return;
    }
    finish();
}

void MainShellState::switchProfile()
{
    if (m_later.switchProfile)
        m_later.switchProfile();
}

void MainShellState::profileChanged()
{
    // An unmounted shell ignores profile changes; its rail is not rebuilt until a later call.
    if (!m_mounted)
        return;
    m_sectionOrder = parseSectionOrder(storedOrder());
    const QList<int> rail = railSections();
    if (!rail.contains(m_current)) {
        const int fallback = Sections::currentEntry(m_current, rail);
        m_current = fallback;
        m_visited[fallback] = true;
        ShellStatus::instance()->setShownSection(fallback);
    }
    bump();
    // After a switch of profile the rail is rebuilt for the new one and, with the remote, the
    // focus starts on it again once the chooser that made the switch has closed.
    const QString profile = m_ports.profiles().activeProfileId();
    // Only a real change of active profile moves the focus to the rail in TV mode, and that move
    // is deferred one event-loop turn. Otherwise the focus moves only when the focused entry has
    // left the rail.
    if (profile != m_profileId) {
        m_profileId = profile;
        if (tvMode()) {
            QTimer::singleShot(0, this, [this] { focusRail(false); });
            return;
        }
    }
    const int focused = m_focus->railFocusedEntry();
    if (focused >= 0 && !railEntries().contains(focused))
        focusRail(false);
}

void MainShellState::setMounted(bool on)
{
    if (m_mounted == on)
        return;
    m_mounted = on;
    refresh();
}

QQuickItem *MainShellState::railNode(int entry) const
{
    // Section slots cover 0 to kCount-1, line slots start at kLineEntryBase, and any other entry
    // gives null.
    if (entry >= 0 && entry < kCount)
        return m_railNodes.at(entry);
    const int i = entry - kLineEntryBase;
    return i >= 0 && i < m_lineNodes.size() ? m_lineNodes.at(i).data() : nullptr;
}

void MainShellState::setRailNode(int entry, QQuickItem *node)
{
    if (entry >= 0 && entry < kCount) {
        m_railNodes[entry] = node;
        return;
    }
    const int i = entry - kLineEntryBase;
    if (i < 0)
        return;
    // The list grows with null slots up to the index, so lines can register in any order.
    while (m_lineNodes.size() <= i)
        m_lineNodes.append(nullptr);
    m_lineNodes[i] = node;
}

void MainShellState::showRail()
{
    // The rail stands whenever the shell is framed in the classic style; nothing to unhide.
}

QQuickWindow *MainShellState::window() const
{
    // The scope's own window is preferred; the shared focus environment's window is the fallback
    // before the scope is placed.
    if (m_scope && m_scope->window())
        return m_scope->window();
    return FocusEnvironment::instance()->window();
}

void MainShellState::focusRail(bool first)
{
    m_focus->focusRail(first);
}

void MainShellState::enterSection(int section)
{
    if (tvMode())
        m_focus->enterSection(section);
}

void MainShellState::publishRailCallbacks()
{
    auto *registry = FocusRegistry::instance();
    // The callbacks hold a QPointer, so a call that arrives after this shell is gone does nothing.
    if (tvMode()) {
        QPointer<MainShellState> self(this);
        registry->railFocusCallback = [self](bool first) {
            if (self)
                self->focusRail(first);
        };
        registry->railFirstFocusCallback = [self] {
            if (self)
                self->focusRail(true);
        };
        m_publishedCallbacks = true;
    } else {
        registry->railFocusCallback = nullptr;
        registry->railFirstFocusCallback = nullptr;
        m_publishedCallbacks = false;
    }
}

// --- First frame, daily run, lifecycle --------------------------------------------------------

void MainShellState::afterFirstFrame()
{
    // Runs once, and only while mounted; a call while unmounted leaves the run for a later call.
    if (m_firstFrameDone || !m_mounted)
        return;
    m_firstFrameDone = true;
    // The steps run in this order, and any service not handed in is skipped.
    for (const auto &step : {m_later.checkExpiredLineMessage, m_later.chatUnreadCheck,
                             m_later.offerUpdateDialog, m_later.offerTmdbKeySetup}) {
        if (step)
            step();
    }
    // false asks for the cached probe; only the daily and resume runs force one.
    resumeProbe(m_ports.pauseResume(), false);
    // The navigation takes the focus: the rail's entry of the section in TV mode, outside it
    // the bottom bar's, so the keys work from the first moment.
    if (m_topPage && navigationShown() && (railShown() || !tvMode()))
        emit focusRequested(currentEntry(m_current));
}

void MainShellState::onAppLifecycle()
{
    if (!m_mounted)
        return;
    // With no known state yet, the app counts as in front.
    if (!m_appState || *m_appState == LifecycleState::resumed) {
        m_probePending = false;
        resumeProbe(m_ports.pauseResume(), true);
        return;
    }
    // In the background the forced probe is owed; onShellLifecycle runs it on the next resume.
    m_probePending = true;
}

void MainShellState::onShellLifecycle(LifecycleState state)
{
    m_appState = state;
    PauseResume &pause = m_ports.pauseResume();
    switch (state) {
    case LifecycleState::resumed:
        ShellStatus::instance()->setShownSection(m_current);
        pause.noteResumedAfterPause();
        if (m_later.startUpdateCheck)
            m_later.startUpdateCheck();
        if (m_later.chatUnreadCheck)
            m_later.chatUnreadCheck();
        if (m_probePending)
            onAppLifecycle();
        break;
    case LifecycleState::hidden:
    case LifecycleState::paused:
        pause.rememberFirstTime();
        m_ports.profiles().flushPrefs();
        // -1 tells other pages that no section is shown while the app is hidden or paused.
        ShellStatus::instance()->setShownSection(-1);
        break;
    case LifecycleState::inactive:
    case LifecycleState::detached:
        break;
    }
}

void MainShellState::onWaitingOffer()
{
    if (!m_mounted || !m_later.waitingOffer)
        return;
    const std::optional<StagedUpdateOffer> offer = m_later.waitingOffer();
    // Announced only when releaseAhead is set, and once per version code; the set lives as long as
    // this shell.
    if (!offer || !offer->releaseAhead || m_announcedOffers.contains(offer->versionCode))
        return;
    m_announcedOffers.insert(offer->versionCode);
    const QString text = L::current()->stagedUpdateNotice(offer->versionName);
    QPointer<MainShellState> self(this);
    // The notice is deferred to the next event-loop turn and dropped if the shell is gone or
    // unmounted by then.
    QTimer::singleShot(0, this, [self, text] {
        if (self && self->m_mounted)
            emit self->noticeRequested(text, kStagedNoticeMs);
    });
}
