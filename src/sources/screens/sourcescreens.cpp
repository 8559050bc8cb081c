/*
 * Builds the data and state behind the source screens. Pure functions turn stored line maps into
 * list rows, summary entries, removal questions, account cards and country blocks of categories.
 * SourceScreenPorts holds the shared services and creates three QML-facing states.
 * AccessSettingsState lists the lines; SourceEditorState edits the active account (login test,
 * save, then sync) and the line list; CategoryOrderEditorState loads one section's categories and
 * lets the user move and hide them in a CategoryOrderStore. Late async answers are dropped through
 * QPointer checks and generation counters, and order edits reach the rest of the app only when the
 * editor leaves and bumps the store's change counter.
 */
#include "sources/screens/sourcescreens.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/catalogue.h"
#include "l10n/l.h"
#include "sources/lines/lineoperations.h"
#include "sources/lines/linerecord.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/logintest.h"
#include "sources/providers/xtreamsource.h"
#include "sources/screens/addressrows.h"
#include "sources/screens/connectionerror.h"
#include "sources/store/categoryorderstore.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

// Shown before the user name in the subtitle of a sealed line.
const QString kSealedPrefix = QStringLiteral("Versiegelt · ");
// The set-up page's fixed message for a MAC that is not six hex pairs.
const QString kMacMessage = QStringLiteral("Sechs Zweiergruppen, z. B. 00:1A:79:12:34:56");

bool isSealed(const LineMap &line)
{
    // Only the exact value "1" seals a line; a missing key or any other value does not.
    return line.value(QStringLiteral("hidden")) == QLatin1String("1");
}

QString shownName(const LineMap &line)
{
    const QString name = line.value(QStringLiteral("name")).trimmed();
    // A blank or whitespace-only name falls back to the generic list label.
    return name.isEmpty() ? L::current()->listLabel() : name;
}

// Only the host of a playlist address: its path and query often carry the account.
QString playlistHost(const QString &address)
{
    const QUrl url(address.trimmed());
    const QString host = url.host();
    return host.isEmpty() ? (address.trimmed().isEmpty() ? QString() : QStringLiteral("***")) : host;
}

QString verdictText(ZugangBefund verdict)
{
    // Called only after a failed test; unreachable and gut both fall through to the not-reachable
    // message.
    switch (verdict) {
    case ZugangBefund::adresseUnlesbar: return L::current()->mustStartWithHttp();
    case ZugangBefund::abgelehnt: return L::current()->loginRejected();
    case ZugangBefund::nichtErreichbar:
    case ZugangBefund::gut: break;
    }
    return L::current()->serverNotReachableCheckAddress();
}

SourceKind kindFromDialog(const QString &kind)
{
    // Any unrecognised kind, including an empty one, becomes xtream.
    if (kind == QLatin1String("m3u"))
        return SourceKind::m3u;
    if (kind == QLatin1String("stalker"))
        return SourceKind::stalker;
    return SourceKind::xtream;
}

} // namespace

// --- pure rules ---------------------------------------------------------------------------

QString lineServerLabel(const LineMap &line)
{
    // A sealed line never shows its server.
    if (isSealed(line))
        return QString();
    // "hostshow" holds one display setting per host, one per text line, and only the first entry
    // is read.
    const QStringList shows = line.value(QStringLiteral("hostshow")).split(QLatin1Char('\n'));
    const HostDisplay first = HostDisplay::parse(shows.value(0).trimmed());
    switch (first.kind) {
    case HostDisplayKind::off: return QString();
    case HostDisplayKind::name: return first.label;
    case HostDisplayKind::address: break;
    }
    // Reached only for the address display, where the raw "host" value is shown.
    return line.value(QStringLiteral("host"));
}

QVariantMap lineListRow(const LineMap &line, const QString &activeId)
{
    const QString id = line.value(QStringLiteral("id"));
    const QString kind = line.value(QStringLiteral("kind"));
    // An empty id is never active, even when activeId is empty too.
    const bool active = !id.isEmpty() && id == activeId;
    QString subtitle;
    // The subtitle depends on the kind. A portal shows its host, an M3U line shows only its
    // playlist host, a sealed line shows the prefix and user, and any other line shows the server
    // label or falls back to the user.
    if (kind == QLatin1String("ard"))
        subtitle = QStringLiteral("ARD Mediathek");
    else if (kind == QLatin1String("stalker"))
        subtitle = QStringLiteral("Portal · ") + line.value(QStringLiteral("host"));
    else if (kind == QLatin1String("m3u"))
        subtitle = QStringLiteral("M3U · ") + playlistHost(line.value(QStringLiteral("url")));
    else if (isSealed(line))
        subtitle = kSealedPrefix + line.value(QStringLiteral("user"));
    else {
        subtitle = lineServerLabel(line);
        if (subtitle.isEmpty())
            subtitle = line.value(QStringLiteral("user"));
    }
    const QString name = line.value(QStringLiteral("name"));
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), name.isEmpty() ? L::current()->listLabel() : name},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("active"), active},
            {QStringLiteral("inBar"), active || line.value(QStringLiteral("leiste")) != QLatin1String("0")}};
}

QVariantMap accessSummaryEntry(const LineMap &line, const QString &activeId)
{
    const QString id = line.value(QStringLiteral("id"));
    const bool active = !id.isEmpty() && id == activeId;
    const QString label = lineServerLabel(line);
    const QString user = line.value(QStringLiteral("user"));
    QString title = line.value(QStringLiteral("name"));
    // The title falls back from the name to the server label and then to the user, e.g. no name,
    // label "Main" gives "Main".
    if (title.isEmpty())
        title = label.isEmpty() ? user : label;
    // An M3U line has no server label; its list address is never shown.
    const QString detail = label.isEmpty() ? user : label;
    QString subtitle;
    // Sealed wins over active, so an active sealed line does not get the active wording.
    if (isSealed(line))
        subtitle = kSealedPrefix + user;
    else if (active)
        subtitle = L::current()->activeWith(detail);
    else
        subtitle = detail;
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("active"), active}};
}

QString accessEditorSubtitle(const LineSettings &lines)
{
    // The sealed check comes first, so a sealed line shows its user even without a host.
    if (isActiveLineSealed(lines))
        return kSealedPrefix + lines.user;
    if (lines.host.isEmpty())
        return L::current()->noAccessSetUpYet();
    // An empty display name falls back to the user.
    const QString name = serverDisplayName(lines);
    return name.isEmpty() ? lines.user : name;
}

QVariantMap removalQuestion(const LineSettings &lines, const QString &id)
{
    const auto l = L::current();
    const auto it = std::find_if(lines.all.cbegin(), lines.all.cend(),
                                 [&](const LineMap &m) { return matchesLineId(m, id); });
    // An unknown id still gets a question, using the generic label.
    const QString name = it == lines.all.cend() ? l->listLabel() : shownName(*it);
    // Last means exactly one stored line, whichever id is asked about; it adds a leading paragraph
    // and uses the other title.
    const bool last = lines.all.size() == 1;
    QString text = l->lineDeletedEverywhere(name);
    if (last)
        text = l->noPlaylistAfterRemoval() + QStringLiteral("\n\n") + text;
    return {{QStringLiteral("title"), last ? l->deleteLastLineQuestion() : l->deleteLineQuestion()},
            {QStringLiteral("text"), text}};
}

QVariantMap accountStatusCard(const ProviderAccountInfo &info, qint64 nowMs)
{
    const auto l = L::current();
    QVariantMap card{{QStringLiteral("shown"), false}};
    // Without expiry or status the card is hidden and carries only shown=false.
    if (!info.expires && !info.status)
        return card;
    card[QStringLiteral("shown")] = true;
    bool expired = false;
    QString dateLine;
    if (info.expires) {
        const qint64 ms = info.expires->toMSecsSinceEpoch() - nowMs;
        expired = ms < 0;
        const QString date = formatDate(*info.expires);
        // Days left are truncated: expiry in 36 hours gives 129,600,000 ms / 86,400,000 = 1 day,
        // and anything under a day shows 0. A past expiry gives a negative difference and the
        // expired wording.
        dateLine = expired ? l->expiredOn(date) : l->runsUntil(date) + l->daysLeft(int(ms / 86400000LL));
    }
    QString statusLine;
    if (info.status)
        statusLine = l->statusValue(*info.status) + (info.isTrial ? l->trialSuffix() : QString());
    QString connections;
    if (info.maxConnections)
        connections = l->connectionsCount(info.activeConnections.value_or(0), *info.maxConnections);
    card[QStringLiteral("expired")] = expired;
    card[QStringLiteral("dateLine")] = dateLine;
    card[QStringLiteral("statusLine")] = statusLine;
    card[QStringLiteral("connectionsLine")] = connections;
    return card;
}

QString countryCodeOf(const QString &name)
{
    // Skips leading symbols, takes 2–4 capitals, allows spaces, then needs a symbol. "DE | Sport"
    // and "|UK| News" give "DE" and "UK", while "DE Sport" and "Deutschland" give nothing.
    static const QRegularExpression code(QStringLiteral("^[^A-Za-z0-9]*([A-Z]{2,4})\\s*[^A-Za-z0-9\\s]"));
    const QRegularExpressionMatch m = code.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

QList<CategoryBlock> categoryBlocks(const QList<Category> &list)
{
    // The first pass counts each code, so a code met only once does not form a block.
    QHash<QString, int> counts;
    for (const Category &c : list) {
        const QString code = countryCodeOf(c.name);
        if (!code.isEmpty())
            ++counts[code];
    }
    QList<CategoryBlock> blocks;
    QHash<QString, int> blockOf;
    // The second pass puts every category of a code seen at least twice into one block at the
    // place of its first occurrence. [DE a, X, DE b, FR c] gives [DE{a,b}, {X}, {FR c}], and FR
    // stays codeless because it occurs once.
    for (const Category &c : list) {
        const QString code = countryCodeOf(c.name);
        if (!code.isEmpty() && counts.value(code) >= 2) {
            const auto it = blockOf.constFind(code);
            if (it != blockOf.cend()) {
                blocks[*it].categories.append(c);
                continue;
            }
            blockOf.insert(code, int(blocks.size()));
            blocks.append({code, {c}});
        } else {
            blocks.append({QString(), {c}});
        }
    }
    return blocks;
}

QList<CategoryBlock> countryBlocks(const QList<Category> &list)
{
    QList<CategoryBlock> out;
    // Keeps only coded blocks; their order matches the list.
    for (const CategoryBlock &b : categoryBlocks(list))
        if (!b.code.isEmpty())
            out.append(b);
    return out;
}

QList<Category> moveCountryBlock(const QList<Category> &list, const QString &code, MoveTarget target)
{
    QList<CategoryBlock> blocks = categoryBlocks(list);
    const auto it = std::find_if(blocks.cbegin(), blocks.cend(), [&](const CategoryBlock &b) { return b.code == code; });
    // An empty code or one without a block leaves the list untouched.
    if (code.isEmpty() || it == blocks.cend())
        return list;
    const qsizetype i = it - blocks.cbegin();
    const CategoryBlock block = blocks.takeAt(i);
    qsizetype p = i;
    // Up and down step past codeless blocks to the neighbouring coded block. Moving B up in
    // [A,x,B,y] removes B, walks back over x, stops after A and steps once more, giving [B,A,x,y].
    // Moving A down in [A,x,B,y] gives [x,B,A,y].
    switch (target) {
    case MoveTarget::top: p = 0; break;
    case MoveTarget::up:
        while (p > 0 && blocks.at(p - 1).code.isEmpty())
            --p;
        if (p > 0)
            --p;
        break;
    case MoveTarget::down:
        while (p < blocks.size() && blocks.at(p).code.isEmpty())
            ++p;
        // With no coded block after it, the block goes to the end.
        p = p < blocks.size() ? p + 1 : blocks.size();
        break;
    case MoveTarget::bottom: p = blocks.size(); break;
    }
    blocks.insert(p, block);
    QList<Category> out;
    // Flattening keeps each block's inner order from the grouping pass.
    for (const CategoryBlock &b : blocks)
        out += b.categories;
    return out;
}

// --- ports ---------------------------------------------------------------------------------

SourceScreenPorts::SourceScreenPorts(SettingsStore &store, LineOperations &operations, const Branding &branding,
                                     HostFailover &failover, ProviderRequestCap *cap, CategoryOrderStore &categoryOrder,
                                     Clock &clock, SourceScreensAppPort &app, const VpnConnectionState *vpn,
                                     QObject *parent)
    : QObject(parent), m_store(store), m_operations(operations), m_branding(branding), m_failover(failover),
      m_cap(cap), m_categoryOrder(categoryOrder), m_clock(clock), m_app(app), m_vpn(vpn)
{
}

QFuture<void> SourceScreenPorts::pullAndReload() const
{
    // Without a hook the caller continues at once on a ready future.
    return m_pullAndReload ? m_pullAndReload() : readyFuture();
}

SourceEditorState *SourceScreenPorts::makeEditor(QObject *owner)
{
    // Each editor state takes the page as its parent and is destroyed with it.
    return new SourceEditorState(*this, owner);
}

AccessSettingsState *SourceScreenPorts::makeAccessOverview(QObject *owner)
{
    return new AccessSettingsState(*this, owner);
}

CategoryOrderEditorState *SourceScreenPorts::makeCategoryEditor(const QString &section, QObject *owner)
{
    return new CategoryOrderEditorState(*this, section, owner);
}

CategoryOrderEditorState *SourceScreenPorts::makeCategoryEditorFor(const QString &section, const QString &profileId,
                                                                   QObject *owner)
{
    // The shared store is used for an empty profile id or the active profile.
    if (profileId.isEmpty() || profileId == m_categoryOrder.profileId())
        return makeCategoryEditor(section, owner);
    // Another profile's file, read and written by a store of its own that lives with the
    // editor; the loaded order of the active profile stays as it is.
    auto *order = new CategoryOrderStore(m_categoryOrder.dataFolder(), m_categoryOrder.clock());
    // The private store gets the same upload hook, so the other profile's order is uploaded the
    // same way.
    order->setUploadHook(m_categoryOrder.uploadHook());
    order->load(profileId);
    auto *editor = new CategoryOrderEditorState(*this, section, owner, order);
    // Parented only after the editor exists, so the store is freed with the editor.
    order->setParent(editor);
    return editor;
}

// --- access overview -----------------------------------------------------------------------

AccessSettingsState::AccessSettingsState(const SourceScreenPorts &ports, QObject *parent)
    : QObject(parent), m_ports(ports)
{
    // Each store change tells the page to re-read the entries and subtitles.
    connect(&ports.store(), &SettingsStore::changeCounterChanged, this, &AccessSettingsState::changed);
}

QVariantList AccessSettingsState::entries() const
{
    const LineSettings &v = m_ports.store().lines();
    QVariantList out;
    // One entry per stored line, in stored order.
    for (const LineMap &line : v.all)
        out.append(accessSummaryEntry(line, v.activeId));
    return out;
}

QString AccessSettingsState::editorSubtitle() const
{
    return accessEditorSubtitle(m_ports.store().lines());
}

void AccessSettingsState::openPublicList()
{
    m_ports.app().openExternally(publicListAddress());
}

bool AccessSettingsState::hasVpn() const
{
    // The VPN row is offered only when the ports were given a VPN state.
    return m_ports.vpn() != nullptr;
}

QString AccessSettingsState::vpnSubtitle() const
{
    return m_ports.vpn() && m_ports.vpn()->switchedOn() ? L::current()->switchedOn() : L::current()->off();
}

// --- account details -----------------------------------------------------------------------

SourceEditorState::SourceEditorState(const SourceScreenPorts &ports, QObject *parent)
    : QObject(parent), m_ports(ports), m_rows(new AddressRowsState(&ports.store(), &ports.operations(), ports.branding(), this))
{
    // The display card and credentials are copied once here, and later only by reload.
    const LookSettings &look = ports.store().look();
    m_displayName = look.displayName;
    m_logoUrl = look.displayLogoUrl;
    m_user = ports.store().lines().user;
    m_password = ports.store().lines().password;
    // A change made elsewhere reaches the list at once and the fields at the next reload.
    connect(&ports.store(), &SettingsStore::changeCounterChanged, this, &SourceEditorState::linesChanged);
    // The account card loads as soon as the editor opens.
    loadAccountInfo();
}

QVariantList SourceEditorState::lines() const
{
    const LineSettings &v = m_ports.store().lines();
    QVariantList out;
    for (const LineMap &line : v.all)
        out.append(lineListRow(line, v.activeId));
    return out;
}

bool SourceEditorState::sealed() const
{
    return isActiveLineSealed(m_ports.store().lines());
}

void SourceEditorState::reload()
{
    // Reload discards unsaved edits in the rows and fields and clears old errors before fetching
    // the card again.
    m_rows->reload();
    m_user = m_ports.store().lines().user;
    m_password = m_ports.store().lines().password;
    m_errors.clear();
    emit errorsChanged();
    emit fieldsChanged();
    emit linesChanged();
    loadAccountInfo();
}

void SourceEditorState::loadAccountInfo()
{
    const LineSettings &v = m_ports.store().lines();
    // Without a host nothing is requested, and the previous card and loading flag stay as they
    // are.
    if (v.host.isEmpty())
        return;
    // Each call bumps the generation; an answer from an older call is dropped, so quick line
    // switches show only the latest line's card.
    const int generation = ++m_statusGeneration;
    m_statusLoading = true;
    emit statusChanged();
    const std::shared_ptr<CatalogueSource> source = CatalogueSources{&m_ports.clock(), &m_ports.failover(), m_ports.cap()}.open(
        SourceConnection::fromSettings(v, m_ports.failover()));
    QPointer<SourceEditorState> self = this;
    // Capturing source keeps the catalogue source alive until its answer arrives.
    whenFinished(source->accountInfo(), this, [self, source, generation](const ProviderResult<ProviderAccountInfo> &r) {
        if (!self || generation != self->m_statusGeneration)
            return;
        self->m_statusLoading = false;
        // A failed request shows no card and no message.
        self->m_status = r.ok() ? accountStatusCard(r.value, self->m_ports.clock().nowMs()) : QVariantMap();
        emit self->statusChanged();
    });
}

void SourceEditorState::switchTo(const QString &id)
{
    // The editor reloads fully after the switch, because fields and card belong to the newly
    // active line.
    whenFinished(m_ports.operations().switchLine(id, true), this, [this] { reload(); });
}

void SourceEditorState::setInBar(const QString &id, bool shown)
{
    // Only the list is refreshed; fields and card do not change.
    whenFinished(m_ports.operations().setLineInBar(id, shown), this, [this] { emit linesChanged(); });
}

QString SourceEditorState::lineName(const QString &id) const
{
    // Returns the raw stored name, or an empty text for an unknown id.
    for (const LineMap &line : m_ports.store().lines().all)
        if (matchesLineId(line, id))
            return line.value(QStringLiteral("name"));
    return QString();
}

void SourceEditorState::rename(const QString &id, const QString &name)
{
    whenFinished(m_ports.operations().renameLine(id, name), this, [this](bool renamed) {
        // A refused rename is reported as an empty name.
        if (renamed)
            reload();
        else
            emit message(L::current()->nameMustNotBeEmpty(), kShortMessageMs);
    });
}

QVariantMap SourceEditorState::removalQuestion(const QString &id) const
{
    return ::removalQuestion(m_ports.store().lines(), id);
}

void SourceEditorState::remove(const QString &id)
{
    whenFinished(m_ports.operations().removeLine(id), this, [this] {
        // Removing the last line leaves the editor for the set-up page instead of reloading.
        if (m_ports.store().lines().all.isEmpty())
            m_ports.app().showSetupPage();
        else
            reload();
    });
}

void SourceEditorState::addLine(const QVariantMap &fields)
{
    NewLineInput in;
    in.kind = kindFromDialog(fields.value(QStringLiteral("kind")).toString());
    in.name = fields.value(QStringLiteral("name")).toString();
    in.serverAddress = fields.value(QStringLiteral("server")).toString();
    in.user = fields.value(QStringLiteral("user")).toString();
    in.password = fields.value(QStringLiteral("password")).toString();
    in.playlistAddress = fields.value(QStringLiteral("list")).toString();
    // Every kind except M3U, portals included, needs a valid server address before anything is
    // stored.
    if (in.kind != SourceKind::m3u && !isValidServerUrl(in.serverAddress)) {
        emit message(L::current()->mustStartWithHttp(), kShortMessageMs);
        return;
    }
    whenFinished(m_ports.operations().addLine(in), this, [this](bool stored) {
        if (!stored) {
            // A refused add is reported with the fixed MAC text, shown for the long duration.
            emit message(kMacMessage, kLongMessageMs);
            return;
        }
        reload();
    });
}

bool SourceEditorState::validate()
{
    const auto l = L::current();
    QVariantMap errors;
    if (m_user.trimmed().isEmpty())
        errors[QStringLiteral("user")] = l->usernameMissing();
    if (m_password.trimmed().isEmpty())
        errors[QStringLiteral("password")] = l->passwordMissing();
    m_errors = errors;
    emit errorsChanged();
    // The rows are validated even when the fields already failed, so every row shows its messages
    // at once.
    const bool rowsPass = m_rows->validateAll();
    return rowsPass && errors.isEmpty();
}

void SourceEditorState::setBusy(bool on)
{
    if (m_busy == on)
        return;
    m_busy = on;
    emit busyChanged();
}

void SourceEditorState::save()
{
    // A sealed line cannot be edited, so save does nothing for it.
    if (m_busy || sealed() || !validate())
        return;
    setBusy(true);
    const QStringList hosts = m_rows->addressesForSaving();
    ServerLineInput in;
    // The first saved host is the main address, and the login is tested against it alone.
    in.mainAddress = hosts.value(0);
    in.user = m_user;
    in.password = m_password;
    in.hosts = hosts;
    in.modes = m_rows->modesForSaving();
    in.displays = m_rows->displaysForSaving();
    // self lets each nested callback stop if the editor was destroyed while a request was pending.
    QPointer<SourceEditorState> self = this;
    whenFinished(testXtreamLogin({.address = in.mainAddress, .user = in.user, .password = in.password},
                                 &m_ports.clock()),
                 this, [self, in](ZugangBefund verdict) {
                     if (!self)
                         return;
                     if (verdict != ZugangBefund::gut) {
                         self->setBusy(false);
                         emit self->message(verdictText(verdict), kLongMessageMs);
                         return;
                     }
                     // The save's result is not inspected; busy stays on until the following sync
                     // has finished.
                     whenFinished(self->m_ports.operations().saveServerLine(in), self.data(), [self] {
                         if (!self)
                             return;
                         // The line may belong to an account other devices already filled.
                         whenFinished(self->m_ports.pullAndReload(), self.data(), [self] {
                             if (!self)
                                 return;
                             self->setBusy(false);
                             self->loadAccountInfo();
                             emit self->linesChanged();
                             emit self->message(L::current()->saved(), kShortMessageMs);
                         });
                     });
                 });
}

void SourceEditorState::saveDisplayCard()
{
    SettingsStore &store = m_ports.store();
    LookSettings look = store.look();
    // Name and logo address are stored trimmed.
    look.displayName = m_displayName.trimmed();
    look.displayLogoUrl = m_logoUrl.trimmed();
    store.setLook(look);
    QPointer<SourceEditorState> self = this;
    // The change counter is bumped whatever the write result, even after the editor is gone,
    // because the store pointer is captured rather than self.
    whenFinished(store.save(), this, [self, store = &store](const WriteResult &) {
        store->bumpChangeCounter();
        if (self)
            emit self->message(L::current()->saved(), kShortMessageMs);
    });
}

// --- category order editor -----------------------------------------------------------------

CategoryOrderEditorState::CategoryOrderEditorState(const SourceScreenPorts &ports, QString section, QObject *parent,
                                                   CategoryOrderStore *order)
    : QObject(parent), m_ports(ports), m_order(order ? *order : ports.categoryOrder()), m_section(std::move(section))
{
    // The order comes from the private store of another profile when one is given, otherwise from
    // the ports' shared store.
    load();
}

CategoryOrderEditorState::~CategoryOrderEditorState()
{
    // Leaving on destruction makes sure edits are announced even when the page closes without
    // calling leave.
    leave();
}

void CategoryOrderEditorState::load()
{
    const int generation = ++m_generation;
    m_loading = true;
    m_errorPanel.clear();
    emit loadChanged();
    const std::shared_ptr<CatalogueSource> source = CatalogueSources{&m_ports.clock(), &m_ports.failover(), m_ports.cap()}.open(
        SourceConnection::fromSettings(m_ports.store().lines(), m_ports.failover()));
    // "vod" and "series" pick their sections; any other section text loads live categories.
    QFuture<ProviderResult<QList<Category>>> request = m_section == QLatin1String("vod") ? source->vodCategories()
        : m_section == QLatin1String("series")                                            ? source->seriesCategories()
                                                                                          : source->liveCategories();
    QPointer<CategoryOrderEditorState> self = this;
    whenFinished(request, this, [self, source, generation](const ProviderResult<QList<Category>> &r) {
        if (!self || generation != self->m_generation)
            return;
        self->m_loading = false;
        if (!r.ok()) {
            // A failed load shows an error panel and keeps any rows already shown.
            self->m_errorPanel = connectionErrorPanel(r.error, self->m_ports.store().lines(), self->m_ports.vpn());
        } else if (!self->m_loadedOnce) {
            // Filled once; afterwards only moves change it.
            self->m_loadedOnce = true;
            // The saved order is applied to the fetched list only once; later loads keep the
            // user's moves and update only the loading and error state.
            self->m_shown = self->m_order.applyOrder(self->m_section, r.value);
            emit self->rowsChanged();
        }
        emit self->loadChanged();
    });
}

QVariantList CategoryOrderEditorState::rows() const
{
    const QStringList hidden = m_order.hiddenIn(m_section);
    QVariantList out;
    for (const Category &c : m_shown)
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("name"), c.name},
                               {QStringLiteral("count"), c.count.value_or(-1)},
                               {QStringLiteral("hidden"), hidden.contains(c.id)}});
    return out;
}

QVariantList CategoryOrderEditorState::countryRows() const
{
    const QStringList hidden = m_order.hiddenIn(m_section);
    QVariantList out;
    for (const CategoryBlock &b : countryBlocks(m_shown)) {
        int hiddenCount = 0;
        for (const Category &c : b.categories)
            hiddenCount += hidden.contains(c.id) ? 1 : 0;
        // A block of three with one hidden category is "mixed"; none hidden is "on" and all hidden
        // is "off".
        const char *state = hiddenCount == 0 ? "on" : hiddenCount == b.categories.size() ? "off" : "mixed";
        out.append(QVariantMap{{QStringLiteral("code"), b.code},
                               {QStringLiteral("size"), int(b.categories.size())},
                               {QStringLiteral("state"), QString::fromLatin1(state)}});
    }
    return out;
}

bool CategoryOrderEditorState::countryViewOffered() const
{
    // The country view is offered only with at least two coded blocks.
    return countryBlocks(m_shown).size() >= 2;
}

bool CategoryOrderEditorState::countryView() const
{
    // Defaults to on when offered; a choice made is kept even while the view is not offered.
    return countryViewOffered() && m_countryChoice.value_or(true);
}

void CategoryOrderEditorState::setCountryView(bool on)
{
    m_countryChoice = on;
    emit rowsChanged();
}

void CategoryOrderEditorState::saveOrder()
{
    QStringList ids;
    for (const Category &c : m_shown)
        ids << c.id;
    // The full id list of the section is written after every move, not just the changed pair.
    m_order.setOrder(m_section, ids);
    m_changed = true;
}

int CategoryOrderEditorState::move(int row, int target)
{
    const int n = int(m_shown.size());
    if (row < 0 || row >= n)
        return row;
    int destination = row;
    // An unknown target value leaves the destination at the row, so nothing moves.
    switch (MoveTarget(target)) {
    case MoveTarget::top: destination = 0; break;
    case MoveTarget::up: destination = row - 1; break;
    case MoveTarget::down: destination = row + 1; break;
    case MoveTarget::bottom: destination = n - 1; break;
    }
    // Moving the top row up or the bottom row down changes nothing and returns the same row.
    if (destination < 0 || destination >= n || destination == row)
        return row;
    m_shown.move(row, destination);
    emit rowsChanged();
    saveOrder();
    return destination;
}

int CategoryOrderEditorState::dropAt(int row, int dropIndex)
{
    const int n = int(m_shown.size());
    if (row < 0 || row >= n)
        return row;
    // Out-of-range drops are clamped: with 5 rows, a drop at 9 lands on row 4.
    const int destination = std::clamp(dropIndex, 0, n - 1);
    if (destination == row)
        return row;
    m_shown.move(row, destination);
    emit rowsChanged();
    saveOrder();
    return destination;
}

int CategoryOrderEditorState::moveCountry(int row, int target)
{
    const QList<CategoryBlock> before = countryBlocks(m_shown);
    // row indexes the coded blocks only, as in countryRows.
    if (row < 0 || row >= before.size())
        return row;
    const QString code = before.at(row).code;
    m_shown = moveCountryBlock(m_shown, code, MoveTarget(target));
    emit rowsChanged();
    saveOrder();
    const QList<CategoryBlock> after = countryBlocks(m_shown);
    // The block's new position among the coded blocks is returned, so the page can keep it
    // selected.
    for (int i = 0; i < after.size(); ++i)
        if (after.at(i).code == code)
            return i;
    return row;
}

void CategoryOrderEditorState::setVisible(int row, bool visible)
{
    if (row < 0 || row >= m_shown.size())
        return;
    // Visibility does not change the order; the store keeps hidden ids per section.
    m_order.setHidden(m_section, m_shown.at(row).id, !visible);
    m_changed = true;
    emit rowsChanged();
}

void CategoryOrderEditorState::toggleCountry(int row)
{
    const QList<CategoryBlock> blocks = countryBlocks(m_shown);
    if (row < 0 || row >= blocks.size())
        return;
    const QStringList hidden = m_order.hiddenIn(m_section);
    QStringList ids;
    bool noneHidden = true;
    for (const Category &c : blocks.at(row).categories) {
        ids << c.id;
        noneHidden = noneHidden && !hidden.contains(c.id);
    }
    // A partly hidden block becomes fully visible.
    m_order.setHiddenAll(m_section, ids, noneHidden);
    m_changed = true;
    emit rowsChanged();
}

void CategoryOrderEditorState::leave()
{
    // Runs once, whether called by the page or by the destructor.
    if (m_left)
        return;
    m_left = true;
    // The counter is bumped only when something changed, so other screens reload only then.
    if (m_changed)
        m_ports.store().bumpChangeCounter();
}
