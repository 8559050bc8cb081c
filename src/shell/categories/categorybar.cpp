/*
 * Builds the rows of a side bar from fixed entries (guide, favourites, continue watching,
 * watchlist, All, new) and the bound category list, and feeds them to a list model that reports
 * changes row by row when the keys stay the same. CategoryBarState also drives the bar by keys: it
 * moves focus between rows, retries focus for rows the list has not built yet, and in TV mode
 * selects a focused category after a timer. Input setters only emit inputsChanged; one queued
 * rebuild after componentComplete follows them. componentComplete also registers entry, back and
 * node hooks with the focus registry, and the destructor removes them.
 */
#include "shell/categories/categorybar.h"

#include "core/clock.h"
#include "core/log.h"
#include "l10n/l.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"
#include "shell/focus/focusutil.h"

#include <QMetaObject>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <limits>

// --- rows ---------------------------------------------------------------------------------

int CategoryBarRows::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CategoryBarRows::data(const QModelIndex &index, int role) const
{
    // A valid index has a non-negative row, so only the upper bound needs checking.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case KeyRole: return r.key;
    case TextRole: return r.text;
    case IconRole: return r.icon;
    case CountRole: return r.count;
    case CountBoldRole: return r.countBold;
    case SelectedRole: return r.selected;
    case CategoryRole: return r.category;
    default: return {};
    }
}

QHash<int, QByteArray> CategoryBarRows::roleNames() const
{
    return {{KeyRole, "rowKey"},     {TextRole, "rowText"},         {IconRole, "rowIcon"},
            {CountRole, "rowCount"}, {CountBoldRole, "rowCountBold"}, {SelectedRole, "rowSelected"},
            {CategoryRole, "rowIsCategory"}};
}

// When the key sequence is the same, only rows that compare unequal send dataChanged, and views
// keep their delegates and focus. Any change of keys or length resets the model. Example: keys
// [fav, cat:1] to [fav, cat:1] with a new count signals row 1 only; [fav, cat:1] to [fav, cat:2]
// resets.
void CategoryBarRows::update(QList<Row> rows)
{
    bool sameKeys = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = rows.at(i).key == m_rows.at(i).key;
    if (!sameKeys) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

// --- the bar -------------------------------------------------------------------------------

namespace {
// Category rows carry this prefix before their id, so their keys never equal the unprefixed keys
// of the fixed rows.
const QString kAll = QStringLiteral("alle");
const QString kCategoryPrefix = QStringLiteral("cat:");

// Turns a fixed row's count into text, with "0" for a missing, null or non-numeric value. Example:
// "12" gives "12", an empty QVariant gives "0", "abc" fails toLongLong and gives "0".
QString fixedCount(const QVariant &count)
{
    bool ok = false;
    const qlonglong n = count.toLongLong(&ok);
    return QString::number(ok && count.isValid() && !count.isNull() ? n : 0);
}
} // namespace

CategoryBarState::CategoryBarState(QObject *parent) : QObject(parent)
{
    // Half of the minimum keeps now - m_lastRepeatMs from overflowing, and the first repeat always
    // passes the spacing check.
    m_lastRepeatMs = std::numeric_limits<qint64>::min() / 2;
    // No rebuild before componentComplete, which builds once itself. m_rebuildQueued lets only one
    // queued rebuild wait at a time.
    connect(this, &CategoryBarState::inputsChanged, this, [this] {
        if (!m_complete || m_rebuildQueued)
            return;
        // Bindings change several inputs in one go; one rebuild follows them all.
        m_rebuildQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_rebuildQueued = false;
            rebuild();
        }, Qt::QueuedConnection);
    });
}

CategoryBarState::~CategoryBarState()
{
    // Stops a pending auto-select so its timeout cannot fire into a half-destroyed object.
    cancelPending();
    // The hooks are removed only if componentComplete registered them.
    if (m_registry && m_registered) {
        m_registry->unregisterCategoryNode(m_section, m_allNode);
        m_registry->unregisterCategoryCallback(m_section, m_callbackHandle);
        m_registry->unregisterBackHandler(m_section, m_backHandle);
    }
}

void CategoryBarState::componentComplete()
{
    m_complete = true;
    rebuild();
    if (m_registry) {
        QPointer<CategoryBarState> self = this;
        // The registry may call these hooks after this object is gone; the QPointer makes them
        // report false then, not touch freed memory.
        m_callbackHandle = m_registry->registerCategoryCallback(m_section, [self] { return self && self->enterBar(); });
        // The back key counts as handled here when focus is inside the bar's scope.
        m_backHandle = m_registry->registerBackHandler(m_section, [self] {
            return self && self->m_rootScope && self->m_rootScope->hasActiveFocus();
        });
        m_registered = true;
    }
}

void CategoryBarState::setCategories(const QVariantList &categories)
{
    // No equality check: every assignment triggers a rebuild.
    m_categories = categories;
    emit inputsChanged();
}

QVariant CategoryBarState::selectedIdVariant() const
{
    return m_selectedId ? QVariant(*m_selectedId) : QVariant();
}

void CategoryBarState::setSelectedId(const QVariant &id)
{
    // An invalid or null variant means no category is selected.
    std::optional<QString> next;
    if (id.isValid() && !id.isNull())
        next = id.toString();
    if (next == m_selectedId)
        return;
    m_selectedId = next;
    emit inputsChanged();
}

void CategoryBarState::setRootScope(QQuickItem *scope)
{
    if (m_rootScope == scope)
        return;
    // Drops the old scope's focus connection so only the current scope can collapse or expand the
    // bar.
    if (m_rootScope)
        disconnect(m_rootScope, nullptr, this, nullptr);
    m_rootScope = scope;
    if (m_rootScope)
        connect(m_rootScope, &QQuickItem::activeFocusChanged, this, &CategoryBarState::onScopeFocus);
    emit viewChanged();
}

qint64 CategoryBarState::nowMs() const
{
    // Falls back to the system clock when the environment provides none.
    Clock *clock = m_env && m_env->clock() ? m_env->clock() : Clock::system();
    return clock->monotonicMs();
}

bool CategoryBarState::shown() const
{
    // Visible is not enough: an item with no window is not on screen.
    return m_rootScope && m_rootScope->window() && m_rootScope->isVisible();
}

void CategoryBarState::rebuild()
{
    // Row fields are key, text, icon, count text, bold count, selected, is-category. Fixed rows
    // always show a bold count, while guide and All have none.
    const auto l = L::current();
    QList<CategoryBarRows::Row> rows;
    auto fixed = [&](const QString &key, const QString &icon, const QString &text, const QVariant &count,
                     bool selected) {
        rows.append({key, text, icon, fixedCount(count), true, selected, false});
    };
    if (m_showGuide)
        rows.append({QStringLiteral("guide"), l->tvGuide(), QStringLiteral("calendar_view_week"), {}, false, false, false});
    if (m_showFav)
        fixed(QStringLiteral("fav"), QStringLiteral("star"), l->favourites(), m_favCount, m_favActive);
    if (m_showFav18)
        fixed(QStringLiteral("fav18"), QStringLiteral("no_adult_content"), l->favourites18(), m_fav18Count, m_fav18Active);
    if (m_showResume)
        fixed(QStringLiteral("resume"), QStringLiteral("history"), l->continueWatching(), m_resumeCount, m_resumeActive);
    if (m_showWatchlist)
        fixed(QStringLiteral("gemerkt"), QStringLiteral("bookmark_border"), l->watchlist(), m_watchlistCount,
              m_watchlistActive);
    // All is marked selected only when no category is chosen and no list view is active.
    if (m_showAll)
        rows.append({kAll, l->all(), QStringLiteral("apps"), {}, false, !m_selectedId && !anyListActive(), false});
    if (m_showNew)
        fixed(QStringLiteral("neu"), QStringLiteral("fiber_new"), l->newWithin24h(), m_newCount, m_newActive);

    // Sums the category counts for the header, skipping the "__neu__" entry, which still gets its
    // row. Example: counts 10, 5 and "__neu__" 3 give a total of 15.
    qint64 total = 0;
    for (const QVariant &v : std::as_const(m_categories)) {
        const QVariantMap c = v.toMap();
        const QString id = c.value(QStringLiteral("id")).toString();
        const QVariant count = c.value(QStringLiteral("count"));
        const bool hasCount = count.isValid() && !count.isNull();
        if (hasCount && id != QLatin1String("__neu__"))
            total += count.toLongLong();
        // A category without a count shows no number, not "0" as fixed rows do.
        rows.append({kCategoryPrefix + id, c.value(QStringLiteral("name")).toString(), {},
                     hasCount ? QString::number(count.toLongLong()) : QString(), false,
                     m_selectedId && *m_selectedId == id, true});
    }
    m_rows.update(std::move(rows));
    // The header total appears only in the live, vod and series sections, and only when the total
    // is positive.
    const bool withTotal = m_section == QLatin1String("live") || m_section == QLatin1String("vod")
                           || m_section == QLatin1String("series");
    m_headerTotal = withTotal && total > 0 ? l->groupedInteger(total) : QString();
    logBuild();
    emit rowsRebuilt();
}

// Logs "LEER" once for each run of empty builds, and logs row figures only when the category count
// changes. The figures are written after the next frame, and only if the bar is shown, so the
// list's viewport height is measured after layout.
void CategoryBarState::logBuild()
{
    const int count = int(m_categories.size());
    if (count == 0) {
        if (!m_loggedEmpty)
            appendLog(QStringLiteral("Kategorienleiste %1: LEER").arg(m_section));
        m_loggedEmpty = true;
    } else {
        m_loggedEmpty = false;
    }
    if (count == m_loggedCount)
        return;
    m_loggedCount = count;
    const int rows = int(m_rows.rows().size());
    QPointer<CategoryBarState> self = this;
    FocusUtil::afterNextFrame(m_rootScope ? m_rootScope->window() : nullptr, this, [self, count, rows] {
        if (!self || !self->shown())
            return;
        const QString height = self->m_list
                                   ? QString::number(qRound(FocusUtil::viewportExtent(self->m_list)))
                                   : QStringLiteral("?");
        appendLog(QStringLiteral("Kategorienleiste %1: %2 Kategorien, %3 Zeilen, Fenster %4px%5")
                      .arg(self->m_section)
                      .arg(count)
                      .arg(rows)
                      .arg(height, self->m_collapsed ? QStringLiteral(", eingeklappt") : QString()));
    });
}

// Linear search by key; -1 when no row has it.
int CategoryBarState::indexOfKey(const QString &key) const
{
    const auto &rows = m_rows.rows();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).key == key)
            return int(i);
    return -1;
}

// The caller must pass an index inside the rows. Only category rows yield an id; All and fixed
// rows yield none, which means no selection.
std::optional<QString> CategoryBarState::idOfRow(int index) const
{
    const QString &key = m_rows.rows().at(index).key;
    if (key.startsWith(kCategoryPrefix))
        return key.mid(kCategoryPrefix.size());
    return std::nullopt;
}

// Calls the QML list's itemAtIndex, which gives null for rows the list has not built a delegate
// for yet.
QQuickItem *CategoryBarState::nodeAt(int index) const
{
    if (!m_list)
        return nullptr;
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(m_list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    return item;
}

// Prefers the remembered focused key, which stays right while a row is still being built.
// Otherwise it scans the built rows for the one containing the window's active focus item.
int CategoryBarState::currentIndex() const
{
    const int byKey = m_focusedKey.isEmpty() ? -1 : indexOfKey(m_focusedKey);
    if (byKey >= 0)
        return byKey;
    QQuickItem *focused = m_rootScope && m_rootScope->window() ? m_rootScope->window()->activeFocusItem() : nullptr;
    if (!focused)
        return -1;
    for (int i = 0; i < m_rows.rowCount(); ++i)
        if (QQuickItem *node = nodeAt(i); node && FocusUtil::contains(node, focused))
            return i;
    return -1;
}

bool CategoryBarState::handleKey(int rawKey, bool repeat)
{
    // Arrows are mirrored by the environment first, so Left and Right below mean toward the rail
    // and toward the content.
    const int key = m_env ? m_env->mirrorArrowKey(rawKey) : rawKey;
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const qint64 now = nowMs();
        // Held Up/Down repeats are thinned to one step per kRepeatSpacingMs. Repeats that come too
        // soon are still reported handled, so they go nowhere else.
        if (repeat) {
            if (now - m_lastRepeatMs < kRepeatSpacingMs)
                return true;
            m_lastRepeatMs = now;
        }
        // Only single presses wrap around the ends; held keys stop at the first or last row.
        stepFocus(key == Qt::Key_Up ? -1 : 1, !repeat, now);
        return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Held Left/Right are swallowed, so holding them never jumps between rail, bar and
        // content.
        if (repeat)
            return true;
        if (key == Qt::Key_Left) {
            // Without a rail hook Left stays unhandled and goes on to other handlers.
            if (!m_registry || !m_registry->railFocusCallback)
                return false;
            m_registry->railFocusCallback(false);
            return true;
        }
        return activateFocusedRow();
    }
    return false;
}

void CategoryBarState::stepFocus(int step, bool wrap, qint64 takenAtMs)
{
    const int count = m_rows.rowCount();
    if (count == 0)
        return;
    const int current = currentIndex();
    // With no focused row, the first step lands on the selected category's row, or on row 0.
    if (current < 0) {
        const int selected = m_selectedId ? indexOfKey(kCategoryPrefix + *m_selectedId) : -1;
        focusRow(selected >= 0 ? selected : 0);
        return;
    }
    const int next = current + step;
    if (next >= 0 && next < count) {
        focusRow(next);
        QPointer<CategoryBarState> self = this;
        // Steps that take longer than kSlowStepMs to reach the next frame are logged with their
        // direction and the row count.
        FocusUtil::afterNextFrame(m_rootScope ? m_rootScope->window() : nullptr, this, [self, takenAtMs, step, count] {
            if (!self)
                return;
            const qint64 ms = self->nowMs() - takenAtMs;
            if (ms > kSlowStepMs)
                appendLog(QStringLiteral("LEISTE %1: Schritt %2ms (%3, %4 Eintraege)")
                              .arg(self->m_section)
                              .arg(ms)
                              .arg(step < 0 ? QStringLiteral("hoch") : QStringLiteral("runter"))
                              .arg(count));
        });
        return;
    }
    // Example: 5 rows, focus on row 4, step +1 gives 5, out of range, so a single press wraps to
    // row 0.
    if (wrap)
        focusRow(step < 0 ? count - 1 : 0);
}

void CategoryBarState::focusRow(int index)
{
    if (index < 0 || index >= m_rows.rowCount())
        return;
    const QString key = m_rows.rows().at(index).key;
    // The key is stored before focusing, so currentIndex finds this row even while its node is
    // still being built.
    if (m_focusedKey != key) {
        m_focusedKey = key;
        emit focusedKeyChanged();
    }
    if (!nodeAt(index) && m_list) {
        // Rows are 56 px high, so the list can jump straight to the row and build it there:
        // the row lands in the middle, clamped to the list's ends. The focus follows after
        // the frame, once the jump has settled (the highlight would take a scroll of this
        // frame back).
        QMetaObject::invokeMethod(m_list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1 /* ListView.Center */));
        retryFocusAfterFrame(index, 3);
        return;
    }
    tryFocus(index, 3);
}

// The row is looked up again by key after the frame, because a rebuild in between can shift
// indexes. The retry is dropped if the key is gone or the bar is hidden.
void CategoryBarState::retryFocusAfterFrame(int index, int retriesLeft)
{
    QPointer<CategoryBarState> self = this;
    const QString key = m_rows.rows().at(index).key;
    FocusUtil::afterNextFrame(m_rootScope ? m_rootScope->window() : nullptr, this, [self, key, retriesLeft] {
        if (!self || !self->shown())
            return;
        const int i = self->indexOfKey(key);
        if (i >= 0)
            self->tryFocus(i, retriesLeft - 1);
    });
}

// Each frame without a node uses one retry. From focusRow's 3 this means up to three more frames
// (2, 1, 0) before it gives up without focusing.
void CategoryBarState::tryFocus(int index, int retriesLeft)
{
    if (QQuickItem *node = nodeAt(index)) {
        node->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    if (retriesLeft <= 0)
        return;
    retryFocusAfterFrame(index, retriesLeft);
}

// Guide and new only emit. The other fixed rows first cancel a pending auto-select so it cannot
// override the chosen list, then hand focus toward the content.
void CategoryBarState::activate(int index)
{
    if (index < 0 || index >= m_rows.rowCount())
        return;
    const QString key = m_rows.rows().at(index).key;
    if (key.startsWith(kCategoryPrefix))
        selectCategory(idOfRow(index));
    else if (key == kAll)
        selectCategory(std::nullopt);
    else if (key == QLatin1String("guide"))
        emit guide();
    else if (key == QLatin1String("neu"))
        emit newItems();
    else {
        cancelPending();
        if (key == QLatin1String("fav"))
            emit favourites();
        else if (key == QLatin1String("fav18"))
            emit favourites18();
        else if (key == QLatin1String("resume"))
            emit resume();
        else if (key == QLatin1String("gemerkt"))
            emit watchlist();
        focusContentSoon();
    }
}

void CategoryBarState::selectCategory(const std::optional<QString> &id)
{
    // Cancelling first keeps a pending auto-select from replacing the explicit choice a moment
    // later.
    cancelPending();
    emit select(id ? QVariant(*id) : QVariant());
    focusContentSoon();
}

void CategoryBarState::focusContentSoon()
{
    // Focus moves to the content by itself only in TV mode.
    if (!m_env || !m_env->tvMode())
        return;
    QPointer<CategoryBarState> self = this;
    FocusUtil::afterNextFrame(m_rootScope ? m_rootScope->window() : nullptr, this, [self] {
        if (!self || !self->shown())
            return;
        // The registry's own content hook wins. The directional move is the fallback, and it runs
        // only while focus is still inside the bar.
        if (self->m_registry && self->m_registry->focusContent(self->m_section))
            return;
        QQuickItem *from = self->m_rootScope->window()->activeFocusItem();
        if (from && FocusUtil::contains(self->m_rootScope, from))
            FocusUtil::moveFocus(from, FocusUtil::directionToContent());
    });
}

// A fixed row fires only when its list is not already active. All or a category selects only when
// it differs from the current selection or a list or the resume view covers it. Otherwise Right
// just moves focus into the content. Example: category x already selected with no list active goes
// straight to focusContent.
bool CategoryBarState::activateFocusedRow()
{
    const int index = currentIndex();
    if (index >= 0) {
        const QString key = m_rows.rows().at(index).key;
        auto fire = [this](void (CategoryBarState::*signal)()) {
            emit(this->*signal)();
            focusContentSoon();
            return true;
        };
        if (key == QLatin1String("fav") && !m_favActive)
            return fire(&CategoryBarState::favourites);
        if (key == QLatin1String("fav18") && !m_fav18Active)
            return fire(&CategoryBarState::favourites18);
        if (key == QLatin1String("resume") && !m_resumeActive)
            return fire(&CategoryBarState::resume);
        if (key == QLatin1String("neu") && !m_newActive)
            return fire(&CategoryBarState::newItems);
        if (key == QLatin1String("gemerkt") && !m_watchlistActive)
            return fire(&CategoryBarState::watchlist);
        if (key == kAll || key.startsWith(kCategoryPrefix)) {
            const std::optional<QString> id = idOfRow(index);
            if (id != m_selectedId || anyListActive() || m_resumeActive) {
                selectCategory(id);
                return true;
            }
        }
    }
    return m_registry && m_registry->focusContent(m_section);
}

// Called when a row gains focus, including focus moved by mouse or by focusRow. Only All and
// category rows start auto-selection.
void CategoryBarState::rowFocused(int index)
{
    if (index < 0 || index >= m_rows.rowCount())
        return;
    const QString key = m_rows.rows().at(index).key;
    if (m_focusedKey != key) {
        m_focusedKey = key;
        emit focusedKeyChanged();
    }
    if (key == kAll || key.startsWith(kCategoryPrefix))
        autoSelectOnFocus(index);
}

// In TV mode, resting on a category selects it after kAutoSelectMs. Each new focus cancels the
// earlier timer, so passing over rows selects only where the focus stops. Auto-select is skipped
// in four cases: the focus that enterBar placed, a row that is already selected, more than
// kAutoSelectListedMax listed items, and All outside the live section.
void CategoryBarState::autoSelectOnFocus(int index)
{
    if (!m_env || !m_env->tvMode())
        return;
    cancelPending();
    if (m_entering) {
        m_entering = false;
        return;
    }
    const std::optional<QString> id = idOfRow(index);
    if (id == m_selectedId && !anyListActive())
        return;
    if (m_listedCount > kAutoSelectListedMax)
        return;
    if (!id && m_section != QLatin1String("live"))
        return;
    Clock *clock = m_env->clock() ? m_env->clock() : Clock::system();
    m_pending = clock->createTimer(this);
    m_pending->setSingleShot(true);
    m_pendingId = id;
    connect(m_pending, &ClockTimer::timeout, this, [this] {
        // The chosen id is read before cancelPending, and nothing is selected if the bar was
        // hidden meanwhile.
        const std::optional<QString> chosen = m_pendingId;
        cancelPending();
        if (shown())
            emit select(chosen ? QVariant(*chosen) : QVariant());
    });
    m_pending->start(kAutoSelectMs);
}

bool CategoryBarState::autoSelectPending() const
{
    return m_pending && m_pending->isActive();
}

void CategoryBarState::cancelPending()
{
    if (!m_pending)
        return;
    m_pending->stop();
    // deleteLater because this also runs inside the timer's own timeout handler.
    m_pending->deleteLater();
    m_pending = nullptr;
}

bool CategoryBarState::enterBar()
{
    if (!shown())
        return false;
    // Marks the next category focus as coming from entering the bar, so autoSelectOnFocus skips it
    // and does not reselect.
    m_entering = true;
    // A collapsed inline bar is expanded first. Its rows are focused after the frame, once the
    // expanded layout exists.
    if (m_inline && m_collapsed) {
        m_collapsed = false;
        emit collapsedChanged();
        QPointer<CategoryBarState> self = this;
        FocusUtil::afterNextFrame(m_rootScope->window(), this, [self] {
            if (self && self->shown())
                self->focusActiveRow();
        });
        return true;
    }
    return focusActiveRow();
}

// Focus goes to the first of these: the active favourites or resume row, the selected category, a
// built and focusable resume or All row, then the first focus candidate in the scope.
bool CategoryBarState::focusActiveRow()
{
    QString activeKey;
    if (m_favActive)
        activeKey = QStringLiteral("fav");
    else if (m_fav18Active)
        activeKey = QStringLiteral("fav18");
    else if (m_resumeActive)
        activeKey = QStringLiteral("resume");
    if (const int i = activeKey.isEmpty() ? -1 : indexOfKey(activeKey); i >= 0) {
        // These rows never reach autoSelectOnFocus, so the entering flag is cleared here;
        // otherwise it would swallow the next real category focus.
        m_entering = false;
        focusRow(i);
        return true;
    }
    if (m_selectedId) {
        if (const int i = indexOfKey(kCategoryPrefix + *m_selectedId); i >= 0) {
            focusRow(i);
            return true;
        }
    }
    for (const QString &key : {QStringLiteral("resume"), kAll}) {
        const int i = indexOfKey(key);
        QQuickItem *node = i >= 0 ? nodeAt(i) : nullptr;
        if (node && FocusUtil::canTakeFocus(node)) {
            focusRow(i);
            return true;
        }
    }
    const QList<QQuickItem *> candidates = m_rootScope ? FocusUtil::candidates(m_rootScope) : QList<QQuickItem *>();
    if (candidates.isEmpty())
        return false;
    candidates.constFirst()->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

// The registered node is the bar's entry point for the shell. Rows other than that entry are
// ignored.
void CategoryBarState::rowBuilt(int index, QQuickItem *node)
{
    // The entry the shell enters the bar by: "All", or the first row where there is none.
    if (!m_registry || index < 0 || index >= m_rows.rowCount() || (m_showAll ? m_rows.rows().at(index).key != kAll : index != 0))
        return;
    m_allNode = node;
    m_registry->registerCategoryNode(m_section, node);
}

// An inline bar collapses when focus leaves its scope and expands when focus comes back; no signal
// is sent when the state is unchanged.
void CategoryBarState::onScopeFocus()
{
    if (!m_inline || !m_rootScope)
        return;
    const bool collapsed = !m_rootScope->hasActiveFocus();
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    emit collapsedChanged();
}
