#pragma once
// The TV guide page's state: one row per channel (selected channel first), each row's cells
// laid out when the row first comes into view, a focus that moves between cells and rows by
// the arrow keys, the programme sheet with Play and Record, and the programme search over
// the guide's channels. TvGuidePage.qml draws it.
//
// Recording goes through RecordingScheduler, which tells whether the recording started, was
// planned, failed, or is not available in this build; the message says exactly that.

#include "live/guide/guidelayout.h"
#include "live/liveplayer.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <optional>

class Clock;
class ClockTimer;
class EpgCache;
class LiveFullScreenPort;

struct RecordingRequest
{
    QString channelName;
    qint64 endMs = 0;
    qint64 startMs = 0;
    int streamId = 0;
    QString streamUrl;
    QString title;
};

enum class RecordingOutcome { started, scheduled, failed, unavailable };

// Where recordings are scheduled.
class RecordingScheduler
{
public:
    virtual ~RecordingScheduler() = default;
    virtual QFuture<RecordingOutcome> schedule(const RecordingRequest &request) = 0;
};

// The channel column's rows.
class GuideChannels : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { NameRole = Qt::UserRole + 1, LogoRole, StreamIdRole };
    explicit GuideChannels(QList<Channel> channels, QObject *parent = nullptr)
        : QAbstractListModel(parent), m_channels(std::move(channels))
    {
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_channels.size());
    }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<Channel> &channels() const { return m_channels; }

private:
    QList<Channel> m_channels;
};

class TvGuide;

// Finding programmes by title over the guide's channels, 8 channels at a time.
class ProgrammeSearch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each guide has its own search.")
    Q_PROPERTY(int stage READ stage NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(int done READ done NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(QVariantList results READ resultsVariant NOTIFY changed)
    Q_PROPERTY(bool incomplete READ incomplete NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
public:
    enum Stage { Idle, Asking, Searching, Results };
    Q_ENUM(Stage)
    static constexpr int kBatch = 8;
    static constexpr int kMinimumQuery = 2;

    struct Result
    {
        Channel channel;
        int row = 0;
        Programme programme;
    };

    explicit ProgrammeSearch(TvGuide &guide);

    int stage() const { return m_stage; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    QString progressText() const;
    const QList<Result> &results() const { return m_results; }
    QVariantList resultsVariant() const;
    // The lookups' share of the provider's hourly cap ran out: what was found so far.
    bool incomplete() const { return m_incomplete; }
    QString emptyText() const;

    // The search button: the query dialog.
    Q_INVOKABLE void ask();
    // The dialog closed with a text (an empty text for Cancel).
    Q_INVOKABLE void submit(const QString &text);
    // The progress dialog's Cancel: no results; no further batch starts.
    Q_INVOKABLE void cancel();
    // An entry of the results: the guide moves to it and opens its sheet.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void closeResults();

Q_SIGNALS:
    void changed();

private:
    void nextBatch();
    void setStage(Stage stage);

    TvGuide &m_guide;
    int m_stage = Idle;
    QString m_query;
    qint64 m_nowMs = 0;
    int m_offset = 0;
    int m_done = 0;
    int m_total = 0;
    bool m_cancelled = false;
    bool m_incomplete = false;
    quint64 m_run = 0;
    QList<Result> m_results;
};

class TvGuide : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The guide's launcher makes the guide.")
    Q_PROPERTY(GuideChannels *channels READ channelsModel CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount CONSTANT)
    Q_PROPERTY(int areaWidth READ areaWidth CONSTANT)
    Q_PROPERTY(int nowX READ nowX CONSTANT)
    Q_PROPERTY(QVariantList hourSlots READ hourSlotsVariant CONSTANT)
    Q_PROPERTY(ProgrammeSearch *search READ search CONSTANT)
    Q_PROPERTY(int focusRow READ focusRow NOTIFY focusChanged)
    Q_PROPERTY(int focusCell READ focusCell NOTIFY focusChanged)
    Q_PROPERTY(int focusX READ focusX NOTIFY focusChanged)
    Q_PROPERTY(int focusWidth READ focusWidth NOTIFY focusChanged)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetLine READ sheetLine NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetDescription READ sheetDescription NOTIFY sheetChanged)
    Q_PROPERTY(bool recordShown READ recordShown NOTIFY sheetChanged)
    Q_PROPERTY(QString recordText READ recordText NOTIFY sheetChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    enum RowState { Unasked, Loading, Empty, Ready };
    Q_ENUM(RowState)
    static constexpr qint64 kRepeatGapMs = 45;
    static constexpr qint64 kMessageMs = 4000;
    // How far Left and Right move on a row without programmes.
    static constexpr int kEmptyStep = 30 * guide::kPixelsPerMinute;

    // `channels` in the order given; the selected channel becomes the first row.
    TvGuide(QList<Channel> channels, std::optional<int> selectedStreamId, EpgCache &epg, Clock &clock,
            LiveFullScreenPort *player, RecordingScheduler *recordings, QObject *parent = nullptr);
    ~TvGuide() override;

    GuideChannels *channelsModel() { return &m_channels; }
    const QList<Channel> &channels() const { return m_channels.channels(); }
    int rowCount() const { return m_channels.rowCount(); }
    const guide::Window &window() const { return m_window; }
    int areaWidth() const { return guide::areaWidth(m_window); }
    int nowX() const { return m_nowX; }
    QVariantList hourSlotsVariant() const;
    ProgrammeSearch *search() { return m_search; }
    EpgCache &epg() { return m_epg; }
    Clock &clock() { return m_clock; }
    bool isOpen() const { return m_open; }

    // x of a time in the programme area.
    Q_INVOKABLE int nowOffset(qint64 timeMs) const { return guide::xOf(m_window, timeMs); }
    // Where the programme area starts: the current time 120 px from the left edge.
    Q_INVOKABLE double firstScroll(double viewWidth) const;
    // The programme area's offset that shows [spanStart, spanEnd) with the least movement.
    Q_INVOKABLE double scrollFor(double offset, double viewWidth, int spanStart, int spanEnd) const
    {
        return guide::keepInView(offset, viewWidth, spanStart, spanEnd, areaWidth() - viewWidth);
    }

    // A row came into view: its programmes are asked for once.
    Q_INVOKABLE void ask(int row);
    Q_INVOKABLE int rowState(int row) const;
    Q_INVOKABLE QVariantList cellsOf(int row) const;
    const guide::Row *rowLayout(int row) const;

    int focusRow() const { return m_focusRow; }
    int focusCell() const;
    int focusX() const;
    int focusWidth() const;
    // Arrow keys, page keys and OK on the grid; false when the key is not the grid's (Up on
    // the first row, Back).
    Q_INVOKABLE bool onKey(int key, bool autoRepeat);
    // A click on a cell.
    Q_INVOKABLE void activate(int row, int cell);
    // Focus onto a row at a time (a search result).
    void focusAt(int row, int x);

    // The programme sheet.
    void showProgramme(int row, const Programme &programme);
    bool sheetOpen() const { return m_sheet.has_value(); }
    QString sheetTitle() const;
    QString sheetLine() const;
    QString sheetDescription() const;
    bool recordShown() const;
    QString recordText() const;
    Q_INVOKABLE void closeSheet();
    Q_INVOKABLE void play();
    Q_INVOKABLE void record();

    QString message() const { return m_message; }

    // The page went away: pending answers change nothing any more.
    Q_INVOKABLE void pageClosed();
    // Back on the page.
    Q_INVOKABLE void leave() { emit leaveRequested(); }

Q_SIGNALS:
    void rowChanged(int row);
    void focusChanged();
    // A key moved the focus: the row comes into view, and so does [spanStart, spanEnd).
    void focusMoved(int spanStart, int spanEnd);
    void sheetChanged();
    void messageChanged();
    // A search result: bring the row to the top of the view and the programme area to x.
    void jumpRequested(int row, int x);
    void leaveRequested();
    void closedPage();

private:
    struct RowData
    {
        RowState state = Unasked;
        guide::Row layout;
    };
    struct Sheet
    {
        int row = 0;
        Channel channel;
        Programme programme;
        quint64 token = 0;
    };
    void store(int row, const QList<Programme> &programmes);
    void moveFocus(int row, int anchorX, bool toCell);
    void showMessage(const QString &text);
    qint64 nowMs() const;

    EpgCache &m_epg;
    Clock &m_clock;
    QPointer<LiveFullScreenPort> m_player;
    RecordingScheduler *m_recordings;
    GuideChannels m_channels;
    guide::Window m_window;
    int m_nowX = 0;
    QHash<int, RowData> m_rows;
    ProgrammeSearch *m_search = nullptr;
    int m_focusRow = 0;
    int m_anchorX = 0;
    std::optional<qint64> m_lastKeyMs;
    std::optional<Sheet> m_sheet;
    quint64 m_sheetTokens = 0;
    QString m_message;
    ClockTimer *m_messageTimer = nullptr;
    bool m_open = true;
};

// How the live screen opens the guide.
class TvGuidePort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void openGuide(const QList<Channel> &channels, std::optional<int> selectedStreamId) = 0;
};
