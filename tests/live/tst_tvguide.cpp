// The TV guide over the real guide cache and stock, with a provider on loopback that answers
// the short EPG of every stream: the rows asked as they come into view (20 and 1,000
// channels), the grid driven by keys only offscreen, the programme sheet with Play and
// Record, and the programme search with its batches, its cancel and its stop when the
// guide's share of the provider's hourly cap is spent.

#include "l10n/l.h"
#include "l10n/uitexts.h"
#include "live/epgcache.h"
#include "live/epgstock.h"
#include "live/screens/livetvscreen.h"
#include "live/screens/tvguide.h"
#include "shell/focus/focusenvironment.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/quickitems.h"
#include "support/tempdatadir.h"
#include "liverig.h"

#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Links the QML modules statically so that TvGuidePage.qml can be loaded from resources in page().
Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_LivePlugin)

using Response = HttpServerFixture::Response;

namespace {
// One minute in milliseconds, matching the clock's nowMs().
constexpr qint64 kMinute = 60000;

// Titles go out as providers send them: UTF-8 bytes in base64.
QString b64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Every stream: half-hour programmes from two hours ago on. Stream 3 also has one that ended a
// minute ago and one that started an hour ago and still runs; every fifth stream has the
// evening news in three hours.
QByteArray listingFor(int id, qint64 nowMs)
{
    QStringList entries;
    // Milliseconds become whole seconds by integer division, and the timestamps are sent as
    // strings.
    auto add = [&](const QString &title, qint64 start, qint64 end) {
        entries << QStringLiteral(R"({"title":"%1","start_timestamp":"%2","stop_timestamp":"%3"})")
                       .arg(b64(title))
                       .arg(start / 1000)
                       .arg(end / 1000);
    };
    // Forty half-hour slots from two hours back cover twenty hours. Slot 4 starts at base + 120
    // min, which is exactly now, so it is the running programme when the setup is made.
    const qint64 base = nowMs - 120 * kMinute;
    for (int k = 0; k < 40; ++k)
        add(QStringLiteral("Show %1.%2").arg(id).arg(k), base + k * 30 * kMinute, base + (k + 1) * 30 * kMinute);
    if (id == 3) {
        // This programme ended a minute before now; the search must skip it although its title
        // matches "abend".
        add(QStringLiteral("Abend vorbei"), nowMs - 61 * kMinute, nowMs - kMinute);
        add(QStringLiteral("Abendlauf"), nowMs - 60 * kMinute, nowMs + 30 * kMinute);
    }
    // Streams 5, 10, 15 and 20 (rows 4, 9, 14 and 19) get the news.
    if (id % 5 == 0)
        add(QStringLiteral("ABENDnachrichten"), nowMs + 180 * kMinute, nowMs + 210 * kMinute);
    return QStringLiteral(R"({"epg_listings":[%1]})").arg(entries.join(QLatin1Char(','))).toUtf8();
}

// Keeps each player request instead of opening a player.
class RecordingFullScreen : public LiveFullScreenPort
{
public:
    QList<LivePlayerArgs> opened;
    void open(LivePlayerArgs request, PreviewController *) override { opened << request; }
};

// Answers what a test tells it; `hold` keeps the answer back until finish().
class ScriptedRecordings : public RecordingScheduler
{
public:
    RecordingOutcome outcome = RecordingOutcome::started;
    bool hold = false;
    QList<RecordingRequest> requests;
    std::shared_ptr<QPromise<RecordingOutcome>> pending;
    // Each call records the request and replaces `pending` with a new started promise, so finish()
    // answers only the latest request.
    QFuture<RecordingOutcome> schedule(const RecordingRequest &request) override
    {
        requests << request;
        pending = std::make_shared<QPromise<RecordingOutcome>>();
        pending->start();
        QFuture<RecordingOutcome> f = pending->future();
        if (!hold)
            finish();
        return f;
    }
    // Needs a preceding schedule() call, since `pending` is only set there.
    void finish()
    {
        pending->addResult(outcome);
        pending->finish();
    }
};

// Members are destroyed in reverse order, so the guide goes first, then the cache and the stock,
// and the server and the data directory last.
struct GuideSetup : GuideRig
{
    HttpServerFixture server;
    TempDataDir dir;
    std::unique_ptr<EpgStock> stock;
    std::unique_ptr<EpgCache> cache;
    RecordingFullScreen player;
    ScriptedRecordings recordings;
    std::unique_ptr<TvGuide> guide;
    // Stream ids in the order the provider was asked for them.
    QList<int> asked;

    explicit GuideSetup(int channels, std::optional<int> selected = std::nullopt)
    {
        server.start();
        line.line.server = server.baseUrl().toString();
        line.line.hosts = {line.line.server};
        // Listings are built around the clock's time at setup, not at request time, so every
        // answer shares one "now".
        const qint64 now = clock.nowMs();
        server.addRoute("GET", QStringLiteral("/player_api.php"), [this, now](const HttpServerFixture::Request &r) {
            const int id = r.query.queryItemValue(QStringLiteral("stream_id")).toInt();
            // The id is appended through a queued call on the server object, so `asked` only grows
            // as the event loop runs, in request order.
            QMetaObject::invokeMethod(&server, [this, id] { asked << id; }, Qt::QueuedConnection);
            return Response::json(listingFor(id, now));
        });
        // The stock keeps its data in the temporary directory and reads the test clock; the cache
        // fetches through the rig's services.
        stock = std::make_unique<EpgStock>(dir.path(), line, &clock);
        cache = std::make_unique<EpgCache>(line, *stock, services());
        // Channel ids run from 1 to `channels`, so row r is stream r + 1 unless a selected channel
        // rotates the list.
        QList<Channel> list;
        for (int i = 1; i <= channels; ++i) {
            Channel c;
            c.id = i;
            c.name = QStringLiteral("Channel %1").arg(i);
            c.url = QStringLiteral("http://streams.invalid/%1.ts").arg(i);
            list << c;
        }
        guide = std::make_unique<TvGuide>(list, selected, *cache, clock, &player, &recordings);
    }
    // Runs events with the test clock moving until `done` holds.
    template <typename F>
    bool waitFor(F done)
    {
        // Each poll moves the test clock 50 ms, so clock-driven timers fire while real time waits
        // for up to 20 seconds.
        return QTest::qWaitFor(
            [&] {
                clock.advance(50);
                return done();
            },
            20000);
    }
    bool rowReady(int row)
    {
        guide->ask(row);
        return waitFor([&] { return guide->rowState(row) == TvGuide::Ready; });
    }
    // The running programme's cell of a row.
    int runningCell(int row)
    {
        // Cells refer into the row's programmes by index; the result is -1 when the row has no
        // layout or no programme is running.
        const guide::Row *layout = guide->rowLayout(row);
        for (int i = 0; layout && i < layout->cells.size(); ++i)
            if (layout->programmes.at(layout->cells.at(i).programme).isRunningAt(clock.nowMs()))
                return i;
        return -1;
    }
    QStringList resultTitles() const
    {
        // Entries are "row:title" with zero-based rows, so stream 3's programme reads
        // "2:Abendlauf".
        QStringList out;
        for (const auto &r : guide->search()->results())
            out << QStringLiteral("%1:%2").arg(r.row).arg(r.programme.title);
        return out;
    }
};

} // namespace

// Lets RecordingOutcome serve as a column type in record_data.
Q_DECLARE_METATYPE(RecordingOutcome)

class TestTvGuide : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The UI texts singleton must be registered before any QML is created.
    void initTestCase() { UiTexts::registerQmlSingleton(); }

    void playStartsTheRotatedList()
    {
        // Opened from the fifth of ten channels: rows 5..10, then 1..4; Play on the first row.
        GuideSetup s(10, 5);
        QCOMPARE(s.guide->channels().first().id, 5);
        // The rotation starts at channel 5: 5, 6, 7, 8, 9, 10, then 1 at index 6, ending with 4.
        QCOMPARE(s.guide->channels().at(6).id, 1);
        QVERIFY(s.rowReady(0));
        s.guide->activate(0, s.runningCell(0));
        QVERIFY(s.guide->sheetOpen());
        // The sheet line starts with the channel's name and a bullet.
        QCOMPARE(s.guide->sheetLine().left(12), QStringLiteral("Channel 5 • "));
        s.guide->play();
        QVERIFY(!s.guide->sheetOpen());
        QCOMPARE(s.player.opened.size(), 1);
        const LivePlayerArgs &args = s.player.opened.first();
        // Play hands over the whole rotated list, starting at the chosen row, with all ten
        // channels for lookup and no category or handover.
        QCOMPARE(args.startIndex, 0);
        QCOMPARE(args.channels.first().id, 5);
        QCOMPARE(args.channels.last().id, 4);
        QCOMPARE(args.lookupChannels.size(), 10);
        QVERIFY(!args.categoryId);
        QVERIFY(!args.categoryIsRaw);
        QVERIFY(!args.handover);
    }

    void record_data()
    {
        QTest::addColumn<RecordingOutcome>("outcome");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("message");
        const auto l = L::current();
        QTest::newRow("running programme, started") << RecordingOutcome::started << true << l->guideRecordingRunning();
        // "scheduled" is a marker: the expected text needs the programme's title and start, which
        // are only known once the row is laid out.
        QTest::newRow("later programme, planned") << RecordingOutcome::scheduled << false << QString("scheduled");
        QTest::newRow("failed") << RecordingOutcome::failed << true << l->guideRecordingFailed();
        QTest::newRow("not in this build") << RecordingOutcome::unavailable << true << l->guideRecordingUnavailable();
    }
    void record()
    {
        QFETCH(RecordingOutcome, outcome);
        QFETCH(bool, running);
        QFETCH(QString, message);
        GuideSetup s(3);
        QVERIFY(s.rowReady(1));
        // The cell after the running one is the next programme, which lies in the future.
        const int cell = s.runningCell(1) + (running ? 0 : 1);
        s.guide->activate(1, cell);
        const guide::Row *layout = s.guide->rowLayout(1);
        const Programme p = layout->programmes.at(layout->cells.at(cell).programme);
        QVERIFY(s.guide->recordShown());
        // A running programme offers recording now, showing its end time; a later one offers
        // scheduling, showing its start time.
        QCOMPARE(s.guide->recordText(), running ? L::current()->guideRecordNow(formatClockTime(p.end()))
                                                : L::current()->guideScheduleRecording(formatClockTime(p.start())));
        s.recordings.outcome = outcome;
        s.guide->record();
        QCOMPARE(s.recordings.requests.size(), 1);
        const RecordingRequest &r = s.recordings.requests.first();
        // Row 1 is stream 2, since no channel is selected and the list is not rotated.
        QCOMPARE(r.streamId, 2);
        QCOMPARE(r.channelName, QStringLiteral("Channel 2"));
        QCOMPARE(r.streamUrl, QStringLiteral("http://streams.invalid/2.ts"));
        QCOMPARE(r.startMs, p.startMs);
        QCOMPARE(r.endMs, p.endMs);
        QCOMPARE(r.title, p.title);
        // The outcome arrives through a future, so the sheet closes only once events have run.
        QTRY_VERIFY(!s.guide->sheetOpen());
        if (message == QLatin1String("scheduled"))
            message = L::current()->guideRecordingScheduled(p.title, formatClockTime(p.start()));
        QCOMPARE(s.guide->message(), message);
        // The bar goes after 4 seconds.
        s.clock.advance(TvGuide::kMessageMs - 10);
        QCOMPARE(s.guide->message(), message);
        s.clock.advance(20);
        QVERIFY(s.guide->message().isEmpty());
    }

    void recordEdges()
    {
        GuideSetup s(2);
        QVERIFY(s.rowReady(0));
        // A programme that has ended offers no Record.
        s.guide->activate(0, 0);
        QVERIFY(s.guide->sheetOpen());
        QVERIFY(!s.guide->recordShown());
        s.guide->record();
        QVERIFY(s.recordings.requests.isEmpty());
        // Closing the sheet before the answer comes shows no message.
        s.recordings.hold = true;
        s.guide->activate(0, s.runningCell(0));
        s.guide->record();
        s.guide->closeSheet();
        s.recordings.finish();
        QTest::qWait(20);
        QVERIFY(s.guide->message().isEmpty());
        QVERIFY(!s.guide->sheetOpen());
    }

    void search_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("progress");
        QTest::addColumn<QStringList>("results");
        // Batches of eight channels report 8, 16 and 20 done. The query is trimmed and matched in
        // any case; rows 2, 4, 9, 14 and 19 match, while the ended "Abend vorbei" on row 2 does
        // not.
        QTest::newRow("20 channels, any case, running ones found, ended ones not")
            << 20 << "  ABend " << QList<int>{8, 16, 20}
            << QStringList{"2:Abendlauf", "4:ABENDnachrichten", "9:ABENDnachrichten", "14:ABENDnachrichten",
                           "19:ABENDnachrichten"};
        // The query trims to one character, below the two needed, so the search stays idle and the
        // provider is never asked.
        QTest::newRow("one character does nothing") << 20 << " a " << QList<int>{} << QStringList{};
        // With no channels the search ends at once with no results.
        QTest::newRow("no channels: nothing found at once") << 0 << "abend" << QList<int>{} << QStringList{};
    }
    void search()
    {
        QFETCH(int, channels);
        QFETCH(QString, query);
        QFETCH(QList<int>, progress);
        QFETCH(QStringList, results);
        GuideSetup s(channels);
        ProgrammeSearch *search = s.guide->search();
        QList<int> seen;
        // Records each new positive done() count while the search is running, one per finished
        // batch.
        connect(search, &ProgrammeSearch::changed, search, [&] {
            if (search->stage() == ProgrammeSearch::Searching && (seen.isEmpty() || seen.last() != search->done())
                && search->done() > 0)
                seen << search->done();
        });
        // ask() opens the query stage; submit() starts the search.
        search->ask();
        QCOMPARE(search->stage(), int(ProgrammeSearch::Asking));
        search->submit(query);
        // Uses the same two-character threshold, applied after trimming.
        const bool searched = query.trimmed().size() >= 2;
        QVERIFY(s.waitFor([&] { return search->stage() == (searched ? ProgrammeSearch::Results : ProgrammeSearch::Idle); }));
        QCOMPARE(seen, progress);
        QCOMPARE(s.resultTitles(), results);
        QVERIFY(!search->incomplete());
        if (searched && results.isEmpty())
            QCOMPARE(search->emptyText(), L::current()->guideSearchNothingFound());
        if (!searched)
            QCOMPARE(s.server.requestCount(), 0);
        // A result scrolls the guide to its row and opens its sheet.
        if (!results.isEmpty()) {
            QSignalSpy jump(s.guide.get(), &TvGuide::jumpRequested);
            // The first result is "Abendlauf" on row 2; choosing it ends the search and opens that
            // programme's sheet.
            search->choose(0);
            QCOMPARE(search->stage(), int(ProgrammeSearch::Idle));
            QCOMPARE(jump.size(), 1);
            QCOMPARE(jump.first().at(0).toInt(), 2);
            // The horizontal target is the guide's offset for a point an hour back, less 60.
            QCOMPARE(jump.first().at(1).toInt(), s.guide->nowOffset(s.clock.nowMs() - 60 * kMinute) - 60);
            QVERIFY(s.guide->sheetOpen());
            QCOMPARE(s.guide->sheetTitle(), QStringLiteral("Abendlauf"));
            QCOMPARE(s.guide->focusRow(), 2);
        }
    }

    void cancelDuringSecondBatch()
    {
        GuideSetup s(20);
        ProgrammeSearch *search = s.guide->search();
        bool shown = false;
        connect(search, &ProgrammeSearch::changed, search, [&] {
            shown = shown || search->stage() == ProgrammeSearch::Results;
            // Once the first batch of eight is done, the cancel is queued, so it runs after this
            // handler while the second batch's lookups are already out.
            if (search->done() == 8 && search->stage() == ProgrammeSearch::Searching)
                QTimer::singleShot(0, search, &ProgrammeSearch::cancel); // the second batch is under way
        });
        search->ask();
        search->submit(QStringLiteral("abend"));
        QVERIFY(s.waitFor([&] { return search->stage() == ProgrammeSearch::Idle; }));
        // The eight lookups already sent still complete, which makes 16, and no further lookups
        // start even after more time has passed.
        QVERIFY(s.waitFor([&] { return s.asked.size() >= 16 && s.cache->activeFetches() == 0; }));
        s.clock.advance(2000);
        QTest::qWait(20);
        QCOMPARE(s.asked.size(), 16);
        QVERIFY(!shown);
        QVERIFY(search->results().isEmpty());
    }

    void stopsWhenTheGuideShareIsSpent()
    {
        GuideSetup s(20);
        // Ten lookups are left of the guide's share of this hour.
        for (int i = 0; i < ProviderRequestCap::kGuidePerHour - 10; ++i) {
            s.clock.advance(ProviderRequestCap::kSpacingMs);
            QVERIFY(awaitFuture(s.cap.acquire(RequestBudget::guide), &s.clock, 10));
        }
        ProgrammeSearch *search = s.guide->search();
        search->ask();
        search->submit(QStringLiteral("abend"));
        QVERIFY(s.waitFor([&] { return search->stage() == ProgrammeSearch::Results; }));
        // The second batch met the end of the share: no third batch, and the results say so.
        QCOMPARE(search->done(), 16);
        QVERIFY(search->incomplete());
        QCOMPARE(s.server.requestCount(), 10);
        // Only rows reached can match: 2 and 4 in the first batch, and 9 in the second.
        QCOMPARE(s.resultTitles(), (QStringList{"2:Abendlauf", "4:ABENDnachrichten", "9:ABENDnachrichten"}));
        QCOMPARE(search->emptyText(), L::current()->guideSearchIncomplete());
        // The catalogue's own requests still go out.
        s.clock.advance(ProviderRequestCap::kSpacingMs);
        QVERIFY(awaitFuture(s.cap.acquire(RequestBudget::catalogue), &s.clock, 10));
        // Refused lookups are not kept as empty guides.
        QVERIFY(!s.cache->cached(12));
    }

    void page_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("20 channels") << 20;
        QTest::newRow("1,000 channels") << 1000;
    }
    // The page offscreen, by keys only.
    void page()
    {
        QFETCH(int, channels);
        GuideSetup s(channels);
        // The focus environment is set before the page is created.
        FocusEnvironment::instance()->setTvMode(false);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        window.resize(1280, 720);
        // The page gets the guide as an initial property; on failure the component's error text
        // explains why.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Live/screens/qml/TvGuidePage.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("guide"), QVariant::fromValue(s.guide.get())}})));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        root->forceActiveFocus();
        auto focused = [&] { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); };
        // Each key comes 100 ms of clock time after the last one, well over the 45 ms repeat gap,
        // so no press is dropped.
        auto press = [&](int key) {
            s.clock.advance(100);
            QTest::keyClick(&window, Qt::Key(key));
            QTest::qWait(5);
        };
        QVERIFY(QTest::qWaitFor([&] { return focused() == QLatin1String("guide-grid"); }));

        // The rows in view ask first, top to bottom; a long list asks only for those.
        QVERIFY(s.waitFor([&] { return s.guide->rowState(0) == TvGuide::Ready && s.guide->rowState(9) == TvGuide::Ready; }));
        QVERIFY(s.waitFor([&] { return s.cache->activeFetches() == 0 && s.cache->waitingFetches() == 0; }));
        QTest::qWait(20);
        // Both for 20 and for 1,000 channels, only about the rows in view are fetched, and rows 0
        // to 3 come first, in order.
        QVERIFY(s.asked.size() >= 10);
        QVERIFY(s.asked.size() <= 30);
        QCOMPARE(s.asked.mid(0, 4), (QList<int>{1, 2, 3, 4}));
        // The current time stands 120 px from the left edge.
        QQuickItem *time = findItem(root.get(), "guide-time");
        QCOMPARE(time->property("contentX").toInt(), s.guide->nowX() - 120);

        // Keys only: down three rows, along the row and back, sheet, Play.
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(s.guide->focusRow(), 3);
        const int running = s.guide->focusCell();
        // Moving down keeps the focus on the running programme of the new row.
        QCOMPARE(running, s.runningCell(3));
        press(Qt::Key_Right);
        QCOMPARE(s.guide->focusCell(), running + 1);
        for (int i = 0; i < 12; ++i)
            press(Qt::Key_Right); // far to the right: the programme area follows
        QVERIFY(time->property("contentX").toInt() > s.guide->nowX());
        QVERIFY(s.guide->focusX() >= time->property("contentX").toInt());
        // Thirteen Left presses undo the single Right and the twelve that followed, returning to
        // the running cell.
        for (int i = 0; i < 13; ++i)
            press(Qt::Key_Left);
        QCOMPARE(s.guide->focusCell(), running);
        // Held Down: repeats closer than 45 ms are dropped.
        s.clock.advance(100);
        // The press moves from row 3 to row 4. An auto-repeat at the same clock time is dropped,
        // and one 45 ms later moves to row 5.
        QTest::keyPress(&window, Qt::Key_Down, Qt::NoModifier);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QGuiApplication::sendEvent(&window, &repeat);
        QCOMPARE(s.guide->focusRow(), 4);
        s.clock.advance(45);
        QGuiApplication::sendEvent(&window, &repeat);
        QCOMPARE(s.guide->focusRow(), 5);
        QTest::keyRelease(&window, Qt::Key_Down, Qt::NoModifier);
        // The channel column follows the rows.
        for (int i = 0; i < 20; ++i)
            press(Qt::Key_Down);
        QQuickItem *rows = findItem(root.get(), "guide-rows");
        QQuickItem *names = findItem(root.get(), "guide-channels");
        // 5 + 20 gives row 25, capped at the last row, which is 19 for 20 channels.
        QCOMPARE(s.guide->focusRow(), std::min(25, channels - 1));
        QVERIFY(rows->property("contentY").toDouble() > 0);
        QCOMPARE(names->property("contentY").toDouble(), rows->property("contentY").toDouble());
        // Up from row 0 leaves the grid for the search field above it.
        for (int i = 0; i < 30; ++i)
            press(Qt::Key_Up);
        QCOMPARE(s.guide->focusRow(), 0);
        QCOMPARE(focused(), QStringLiteral("guide-search"));
        press(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("guide-grid"));
        // Return opens the sheet with Play focused; Escape closes it and returns focus to the
        // grid.
        press(Qt::Key_Return);
        QVERIFY(s.guide->sheetOpen());
        QTRY_COMPARE(focused(), QStringLiteral("guide-play"));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!s.guide->sheetOpen());
        QTRY_COMPARE(focused(), QStringLiteral("guide-grid"));
        press(Qt::Key_Return);
        QTRY_COMPARE(focused(), QStringLiteral("guide-play"));
        press(Qt::Key_Return);
        QCOMPARE(s.player.opened.size(), 1);
        QCOMPARE(s.player.opened.first().startIndex, 0);

        // The search by keys: the query, the results, the jump (on the short list; the long
        // one would spend the guide's share of the hour, which the model test covers).
        QTRY_COMPARE(focused(), QStringLiteral("guide-grid"));
        // The long list stops here.
        if (channels > 20)
            return;
        // Up reaches the search field, and Return opens its text field for typing.
        press(Qt::Key_Up);
        press(Qt::Key_Return);
        QTRY_COMPARE(focused(), QStringLiteral("tv-field-edit"));
        for (QChar ch : QStringLiteral("nachrichten"))
            QTest::keyClick(&window, ch.toLatin1());
        press(Qt::Key_Return);
        QVERIFY(s.waitFor([&] { return s.guide->search()->stage() == ProgrammeSearch::Results; }));
        QTRY_COMPARE(focused(), QStringLiteral("guide-result-0"));
        press(Qt::Key_Down);
        // For "nachrichten" the results are rows 4, 9, 14 and 19, so the second result is row 9,
        // which is Channel 10.
        QTRY_COMPARE(focused(), QStringLiteral("guide-result-1"));
        press(Qt::Key_Return);
        QTRY_VERIFY(s.guide->sheetOpen());
        QCOMPARE(s.guide->sheetLine().left(13), QStringLiteral("Channel 10 • "));
        QCOMPARE(s.guide->focusRow(), 9);
        // The rows scroll to put row 9 at the top, or as far as the content allows.
        QTRY_COMPARE(rows->property("contentY").toDouble(),
                     std::min(9.0 * 56, rows->property("contentHeight").toDouble() - rows->height()));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!s.guide->sheetOpen());

        // Back leaves.
        QSignalSpy leave(s.guide.get(), &TvGuide::leaveRequested);
        // With the sheet closed, Escape asks to leave; destroying the page closes the guide.
        press(Qt::Key_Escape);
        QCOMPARE(leave.size(), 1);
        root.reset();
        QVERIFY(!s.guide->isOpen());
    }
};

// The page test needs a full GUI application for its window.
QTEST_MAIN(TestTvGuide)
#include "tst_tvguide.moc"
