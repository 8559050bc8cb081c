/*
 * Holds the TV guide screen's state for a QML page: a channel list model, a fixed time window, and
 * per-row programme layouts that are loaded from the EPG cache the first time each row is asked
 * for. Key and click handling move a focus made of a row and an x anchor across the laid-out
 * cells; activating a cell opens a programme sheet, from which the user can play the channel or
 * request a recording. ProgrammeSearch belongs to the guide and walks its channels in batches
 * through the same EPG cache. After pageClosed, late answers and recording outcomes change
 * nothing.
 */
#include "live/screens/tvguide.h"

#include "core/clock.h"
#include "core/futures.h"
#include "l10n/l.h"
#include "live/epgcache.h"
#include "live/screens/livetvscreen.h"

#include <QPointer>

#include <algorithm>

// --- channel column ------------------------------------------------------------------------

QVariant GuideChannels::data(const QModelIndex &index, int role) const
{
    // A row past the list, or an invalid index, gives an empty QVariant rather than reading out of
    // range.
    if (!index.isValid() || index.row() >= m_channels.size())
        return {};
    const Channel &c = m_channels.at(index.row());
    switch (role) {
    case NameRole: return c.name;
    // A channel without a logo gives an empty string, so QML always receives a string.
    case LogoRole: return c.logo.value_or(QString());
    case StreamIdRole: return c.id;
    default: return {};
    }
}

QHash<int, QByteArray> GuideChannels::roleNames() const
{
    // These are the role names QML delegates use to read each channel's name, logo and stream id.
    return {{NameRole, "name"}, {LogoRole, "logo"}, {StreamIdRole, "streamId"}};
}

// --- the guide -----------------------------------------------------------------------------

TvGuide::TvGuide(QList<Channel> channels, std::optional<int> selectedStreamId, EpgCache &epg, Clock &clock,
                 LiveFullScreenPort *player, RecordingScheduler *recordings, QObject *parent)
    : QObject(parent), m_epg(epg), m_clock(clock), m_player(player), m_recordings(recordings),
      m_channels(guide::channelsSelectedFirst(channels, selectedStreamId))
{
    // The window is computed once, so nowX and the hour slots stay fixed for the guide's whole
    // life. Focus starts on row 0, which is the selected channel, at the current time.
    const qint64 now = nowMs();
    m_window = guide::windowAt(now);
    m_nowX = guide::xOf(m_window, now);
    m_anchorX = m_nowX;
    // The guide is the search's QObject parent, so the search is deleted together with the guide.
    m_search = new ProgrammeSearch(*this);
}

TvGuide::~TvGuide() = default;

qint64 TvGuide::nowMs() const
{
    return m_clock.nowMs();
}

QVariantList TvGuide::hourSlotsVariant() const
{
    // Each slot becomes a map with the keys "x" and "label", which the page reads for the hour
    // header.
    QVariantList out;
    for (const guide::HourSlot &s : guide::hourSlots(m_window))
        out.append(QVariantMap{{QStringLiteral("x"), s.x}, {QStringLiteral("label"), s.label}});
    return out;
}

double TvGuide::firstScroll(double viewWidth) const
{
    // The lower bound 0 covers a current time that lies less than kNowInset past the window's
    // start. The upper bound stops at the last offset that still fills the view; it falls to 0
    // when the area is narrower than the view.
    return std::clamp(double(guide::xOf(m_window, nowMs()) - guide::kNowInset), 0.0,
                      std::max(0.0, areaWidth() - viewWidth));
}

void TvGuide::ask(int row)
{
    // Absent rows read back as a default RowData in state Unasked. Because a row never returns to
    // Unasked, each row's programmes are requested at most once.
    if (row < 0 || row >= rowCount() || m_rows.value(row).state != Unasked)
        return;
    const int id = channels().at(row).id;
    // On a cache hit the row is filled synchronously, so rowChanged is emitted before ask returns.
    if (const auto cached = m_epg.cached(id)) {
        store(row, *cached);
        return;
    }
    // Loading is set before the request is sent. Any further ask for this row stops at the state
    // check above while the answer is pending.
    m_rows[row].state = Loading;
    QPointer<TvGuide> self(this);
    whenFinished(m_epg.programmesFor(id), this, [self, row](const EpgAnswer &answer) {
        // The QPointer check guards against a guide deleted before the answer arrives. The m_open
        // check makes answers that arrive after pageClosed change nothing; such rows stay Loading.
        if (self && self->m_open)
            self->store(row, answer.programmes);
    });
}

void TvGuide::store(int row, const QList<Programme> &programmes)
{
    RowData &data = m_rows[row];
    data.layout = guide::layoutRow(programmes, m_window);
    // Empty means the EPG answered but no programme falls inside the window, so the page can show
    // that there is nothing, rather than a spinner.
    data.state = data.layout.cells.isEmpty() ? Empty : Ready;
    emit rowChanged(row);
    // If the focused row just got its cells, the focus properties are re-read, because focusCell
    // can change from -1 to a real cell.
    if (row == m_focusRow)
        emit focusChanged();
}

int TvGuide::rowState(int row) const
{
    return m_rows.value(row).state;
}

const guide::Row *TvGuide::rowLayout(int row) const
{
    // The pointer points into m_rows. A later insertion into the hash can move entries, so callers
    // use it at once and do not keep it.
    const auto it = m_rows.constFind(row);
    return it == m_rows.constEnd() ? nullptr : &it->layout;
}

QVariantList TvGuide::cellsOf(int row) const
{
    QVariantList out;
    const guide::Row *layout = rowLayout(row);
    if (!layout)
        return out;
    // "running" is worked out against the time of this call, so a cell's running flag only changes
    // when the page calls cellsOf again.
    const qint64 now = nowMs();
    for (const guide::Cell &c : layout->cells) {
        const Programme &p = layout->programmes.at(c.programme);
        out.append(QVariantMap{{QStringLiteral("x"), c.x},
                               {QStringLiteral("width"), c.width},
                               {QStringLiteral("title"), p.title},
                               {QStringLiteral("timeRange"), guide::timeRange(p)},
                               {QStringLiteral("running"), p.isRunningAt(now)}});
    }
    return out;
}

int TvGuide::focusCell() const
{
    const guide::Row *layout = rowLayout(m_focusRow);
    // -1 means no cell: the row is unloaded or empty, or the anchor sits in a gap between
    // programmes.
    return layout ? guide::cellAt(layout->cells, m_anchorX) : -1;
}

int TvGuide::focusX() const
{
    const int cell = focusCell();
    // With no cell under the anchor, focus shows as a zero-width mark at the anchor itself.
    return cell < 0 ? m_anchorX : rowLayout(m_focusRow)->cells.at(cell).x;
}

int TvGuide::focusWidth() const
{
    const int cell = focusCell();
    return cell < 0 ? 0 : rowLayout(m_focusRow)->cells.at(cell).width;
}

void TvGuide::moveFocus(int row, int anchorX, bool toCell)
{
    // Row and anchor are clamped into the grid. For example, PageDown from row 5 in a 10-row guide
    // asks for row 13 and lands on row 9. The anchor stays within [0, areaWidth - 1].
    m_focusRow = std::clamp(row, 0, std::max(0, rowCount() - 1));
    m_anchorX = std::clamp(anchorX, 0, std::max(0, areaWidth() - 1));
    emit focusChanged();
    // Left and Right show the cell they reach; Up and Down only keep the time in view.
    const int width = focusWidth();
    if (toCell && width > 0)
        emit focusMoved(focusX(), focusX() + width);
    else
        emit focusMoved(m_anchorX, m_anchorX + 1);
}

// This sets the focus in the same way as moveFocus but emits no focusMoved, so it does not scroll.
// Search results scroll through jumpRequested instead.
void TvGuide::focusAt(int row, int x)
{
    m_focusRow = std::clamp(row, 0, std::max(0, rowCount() - 1));
    m_anchorX = std::clamp(x, 0, std::max(0, areaWidth() - 1));
    emit focusChanged();
}

bool TvGuide::onKey(int key, bool autoRepeat)
{
    if (rowCount() == 0)
        return false;
    const qint64 mono = m_clock.monotonicMs();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down
                       || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    // The throttle applies only to auto-repeated arrow and page keys that arrive within
    // kRepeatGapMs of the last handled key. A swallowed key still returns true, so it does not
    // leak to other handlers.
    if (arrow && autoRepeat && m_lastKeyMs && mono - *m_lastKeyMs < kRepeatGapMs)
        return true; // held keys move one step per 45 ms
    // This may be null for an unloaded row. The branches below dereference it only when cell >= 0,
    // which implies that a layout exists.
    const guide::Row *layout = rowLayout(m_focusRow);
    const int cell = focusCell();
    switch (key) {
    case Qt::Key_Left:
        // On the first cell (cell == 0), Left does nothing. On a row without a cell under the
        // anchor, it steps back 30 minutes' worth of pixels instead.
        if (cell > 0)
            moveFocus(m_focusRow, layout->cells.at(cell - 1).x, true);
        else if (cell < 0 && m_anchorX > 0)
            moveFocus(m_focusRow, m_anchorX - kEmptyStep, false);
        break;
    case Qt::Key_Right:
        // On the last cell, Right does nothing. It steps forward only when no cell lies under the
        // anchor.
        if (cell >= 0 && cell + 1 < layout->cells.size())
            moveFocus(m_focusRow, layout->cells.at(cell + 1).x, true);
        else if (cell < 0)
            moveFocus(m_focusRow, m_anchorX + kEmptyStep, false);
        break;
    case Qt::Key_Up:
        // Returning false lets the key move focus out of the grid.
        if (m_focusRow == 0)
            return false; // on to the app bar
        moveFocus(m_focusRow - 1, m_anchorX, false);
        break;
    case Qt::Key_Down:
        moveFocus(m_focusRow + 1, m_anchorX, false);
        break;
    case Qt::Key_PageUp:
        // Page keys move 8 rows. moveFocus clamps the target, so rows below 0 or past the end are
        // never reached.
        moveFocus(m_focusRow - 8, m_anchorX, false);
        break;
    case Qt::Key_PageDown:
        moveFocus(m_focusRow + 8, m_anchorX, false);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // A held OK key opens the sheet only once.
        if (autoRepeat)
            return true;
        if (cell >= 0)
            activate(m_focusRow, cell);
        return true;
    default:
        return false;
    }
    // Only keys that reach here update the repeat timer: arrow and page keys, including Left or
    // Right presses that found nothing to move to. OK and unknown keys return earlier.
    m_lastKeyMs = mono;
    return true;
}

void TvGuide::activate(int row, int cell)
{
    const guide::Row *layout = rowLayout(row);
    if (!layout || cell < 0 || cell >= layout->cells.size())
        return;
    // A click on a cell other than the focused one first moves the focus anchor to that cell's
    // left edge.
    if (row != m_focusRow || cell != focusCell())
        focusAt(row, layout->cells.at(cell).x);
    showProgramme(row, layout->programmes.at(layout->cells.at(cell).programme));
}

void TvGuide::showProgramme(int row, const Programme &programme)
{
    if (row < 0 || row >= rowCount() || !m_open)
        return;
    // Each sheet gets a new token. record() compares tokens so that an outcome arriving after this
    // sheet was replaced is dropped.
    m_sheet = Sheet{row, channels().at(row), programme, ++m_sheetTokens};
    emit sheetChanged();
}

QString TvGuide::sheetTitle() const
{
    return m_sheet ? m_sheet->programme.title : QString();
}

QString TvGuide::sheetLine() const
{
    return m_sheet ? m_sheet->channel.name + QStringLiteral(" • ") + guide::timeRange(m_sheet->programme) : QString();
}

QString TvGuide::sheetDescription() const
{
    return m_sheet ? m_sheet->programme.description.value_or(QString()) : QString();
}

bool TvGuide::recordShown() const
{
    // Recording is offered only for programmes that have not ended yet, whether running or
    // upcoming.
    return m_sheet && m_sheet->programme.endMs > nowMs();
}

QString TvGuide::recordText() const
{
    if (!recordShown())
        return {};
    const Programme &p = m_sheet->programme;
    // A running programme offers recording until its end; an upcoming one offers scheduling from
    // its start time.
    return p.isRunningAt(nowMs()) ? L::current()->guideRecordNow(formatClockTime(p.end()))
                                  : L::current()->guideScheduleRecording(formatClockTime(p.start()));
}

void TvGuide::closeSheet()
{
    if (!m_sheet)
        return;
    m_sheet.reset();
    emit sheetChanged();
}

void TvGuide::play()
{
    if (!m_sheet)
        return;
    LivePlayerArgs args;
    args.channels = channels();
    args.startIndex = m_sheet->row;
    args.lookupChannels = channels();
    // The args are filled before closeSheet, because closeSheet clears m_sheet, which holds the
    // row.
    closeSheet();
    // m_player is a QPointer, so a player that has been destroyed is skipped.
    if (m_player)
        m_player->open(std::move(args), nullptr);
}

void TvGuide::record()
{
    if (!recordShown())
        return;
    // The sheet is copied because the callback can run after m_sheet has been reset or replaced.
    const Sheet sheet = *m_sheet;
    // The fields are listed in the struct's member order, which puts the end time before the start
    // time.
    const RecordingRequest request{sheet.channel.name, sheet.programme.endMs, sheet.programme.startMs,
                                   sheet.channel.id,   sheet.channel.url,     sheet.programme.title};
    // With no scheduler, an already finished future with the outcome unavailable takes the same
    // path as a real answer.
    QFuture<RecordingOutcome> outcome =
        m_recordings ? m_recordings->schedule(request) : readyFuture(RecordingOutcome::unavailable);
    QPointer<TvGuide> self(this);
    whenFinished(outcome, this, [self, sheet](RecordingOutcome result) {
        // Only while the sheet of this request is still open; closing it drops the message.
        if (!self || !self->m_open || !self->m_sheet || self->m_sheet->token != sheet.token)
            return;
        // The sheet closes before the message shows, so the message is not hidden behind the
        // sheet.
        self->closeSheet();
        const auto l = L::current();
        switch (result) {
        case RecordingOutcome::started: self->showMessage(l->guideRecordingRunning()); break;
        case RecordingOutcome::scheduled:
            self->showMessage(l->guideRecordingScheduled(sheet.programme.title, formatClockTime(sheet.programme.start())));
            break;
        case RecordingOutcome::failed: self->showMessage(l->guideRecordingFailed()); break;
        case RecordingOutcome::unavailable: self->showMessage(l->guideRecordingUnavailable()); break;
        }
    });
}

void TvGuide::showMessage(const QString &text)
{
    m_message = text;
    emit messageChanged();
    // The timer is created once and reused for later messages.
    if (!m_messageTimer) {
        m_messageTimer = m_clock.createTimer(this);
        m_messageTimer->setSingleShot(true);
        connect(m_messageTimer, &ClockTimer::timeout, this, [this] {
            m_message.clear();
            emit messageChanged();
        });
    }
    // Restarting the timer gives each new message the full kMessageMs before it clears.
    m_messageTimer->start(kMessageMs);
}

void TvGuide::pageClosed()
{
    // Clearing m_open stops pending EPG answers, recording outcomes and search batches from
    // changing anything.
    m_open = false;
    m_sheet.reset();
    emit closedPage();
}

// --- programme search ----------------------------------------------------------------------

ProgrammeSearch::ProgrammeSearch(TvGuide &guide) : QObject(&guide), m_guide(guide) {}

void ProgrammeSearch::setStage(Stage stage)
{
    // Every stage change emits changed, so all of the search's properties are re-read.
    m_stage = stage;
    emit changed();
}

QString ProgrammeSearch::progressText() const
{
    return L::current()->guideSearchProgress(m_done, m_total);
}

QString ProgrammeSearch::emptyText() const
{
    return m_incomplete ? L::current()->guideSearchIncomplete() : L::current()->guideSearchNothingFound();
}

QVariantList ProgrammeSearch::resultsVariant() const
{
    QVariantList out;
    for (const Result &r : m_results)
        out.append(QVariantMap{{QStringLiteral("title"), r.programme.title},
                               {QStringLiteral("line"), r.channel.name + QStringLiteral(" • ") + guide::timeRange(r.programme)}});
    return out;
}

void ProgrammeSearch::ask()
{
    // A new query can be asked for only while idle and while the guide's page is open.
    if (m_stage == Idle && m_guide.isOpen())
        setStage(Asking);
}

void ProgrammeSearch::submit(const QString &text)
{
    if (m_stage != Asking)
        return;
    // The query is trimmed and lowercased, and matching lowercases titles too. For example, " News
    // " matches "Evening NEWS".
    m_query = text.trimmed().toLower();
    // A text shorter than kMinimumQuery, including the empty text that Cancel sends, returns the
    // search to Idle.
    if (m_query.size() < kMinimumQuery || !m_guide.isOpen()) {
        setStage(Idle);
        return;
    }
    // The new run number makes answers still arriving from an earlier search ignore themselves.
    ++m_run;
    // The time is fixed once per search, so every batch filters out ended programmes against the
    // same moment.
    m_nowMs = m_guide.clock().nowMs();
    m_offset = 0;
    m_done = 0;
    m_total = m_guide.rowCount();
    m_cancelled = false;
    m_incomplete = false;
    m_results.clear();
    setStage(Searching);
    nextBatch();
}

void ProgrammeSearch::nextBatch()
{
    const QList<Channel> &channels = m_guide.channels();
    // After the page closes the search stops where it is and stays in its current stage.
    if (!m_guide.isOpen())
        return;
    // A cancel takes effect here, once the batch that was under way has finished. Results
    // collected meanwhile are discarded.
    if (m_cancelled) {
        m_results.clear();
        setStage(Idle);
        return;
    }
    // The search ends after the last channel, or right after the batch in which a lookup was
    // refused.
    if (m_offset >= channels.size() || m_incomplete) {
        // Results sort by start time. The stable sort keeps programmes with equal starts in the
        // order their answers arrived.
        std::stable_sort(m_results.begin(), m_results.end(),
                         [](const Result &a, const Result &b) { return a.programme.startMs < b.programme.startMs; });
        setStage(Results);
        return;
    }
    const int first = m_offset;
    // The last batch can be smaller. For 20 channels the batches are 8, 8 and 4 channels.
    const int count = std::min<int>(kBatch, int(channels.size()) - first);
    // The counter is shared by the batch's callbacks; the callback that brings it to 0 starts the
    // next batch.
    auto outstanding = std::make_shared<int>(count);
    const quint64 run = m_run;
    QPointer<ProgrammeSearch> self(this);
    for (int i = first; i < first + count; ++i) {
        whenFinished(m_guide.epg().programmesFor(channels.at(i).id), this,
                     [self, run, i, first, count, outstanding](const EpgAnswer &answer) {
                         // This drops answers for a search object that has been destroyed, or for
                         // an earlier run.
                         if (!self || self->m_run != run)
                             return;
                         const Channel &channel = self->m_guide.channels().at(i);
                         // A refused lookup: the guide's share of the hour is spent.
                         if (answer.refused)
                             self->m_incomplete = true;
                         for (const Programme &p : answer.programmes)
                             if (p.endMs > self->m_nowMs && p.title.toLower().contains(self->m_query))
                                 self->m_results.append({channel, i, p});
                         // Only the last answer of the batch moves on. The earlier answers only
                         // add their matches.
                         if (--*outstanding > 0)
                             return;
                         self->m_offset = first + count;
                         // With 20 channels, done reads 8, 16 and then 20 as the batches finish.
                         self->m_done = std::min(first + count, self->m_total);
                         emit self->changed();
                         self->nextBatch();
                     });
    }
}

void ProgrammeSearch::cancel()
{
    if (m_stage != Searching)
        return;
    m_cancelled = true;
    // m_stage is set directly, without setStage, but changed is still emitted. Because m_run is
    // unchanged, the running batch still completes and then reaches the m_cancelled branch.
    m_stage = Idle; // the progress dialog closes at once; the batch under way finishes
    emit changed();
}

void ProgrammeSearch::choose(int index)
{
    if (m_stage != Results || index < 0 || index >= m_results.size())
        return;
    // The result is copied first, because closeResults clears the list it lives in.
    const Result r = m_results.at(index);
    closeResults();
    const int x = m_guide.nowOffset(r.programme.startMs);
    m_guide.focusAt(r.row, std::max(0, x));
    // The raw x minus the inset is passed on, while the focus anchor is kept at 0 or above.
    emit m_guide.jumpRequested(r.row, x - guide::kResultInset);
    m_guide.showProgramme(r.row, r.programme);
}

void ProgrammeSearch::closeResults()
{
    if (m_stage != Results)
        return;
    m_results.clear();
    setStage(Idle);
}
