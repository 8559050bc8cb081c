// Multiview: the layout rules as tables, the screen's tiles on scripted players and the
// test clock (start queue, watchdogs, drops, errors, layouts, keys, controls and the tile
// menu's moves), and the picker on a scripted catalogue.

#include "core/applifecycle.h"
#include "core/futures.h"
#include "l10n/l.h"
#include "live/multiview/multiviewlayout.h"
#include "live/screens/multiviewpicker.h"
#include "live/screens/multiviewscreen.h"
#include "playback/playercontroller.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtTest>

// The three enums are declared as metatypes so they can serve as QTest data columns and be read
// back with QFETCH.
Q_DECLARE_METATYPE(MultiviewLayout)
Q_DECLARE_METATYPE(TileDirection)
Q_DECLARE_METATYPE(TileError)

namespace {

// What a fake player was asked to do; the record is held by a shared_ptr in both the player and
// the factory, so it survives the player's self-deletion in closeLater, and player becomes null
// through QPointer once that deletion happens.
struct TileRecord
{
    bool live = false;
    bool small = false;
    QString url;
    std::optional<qint64> startMs;
    // -1 marks a volume never set; tests compare 100 for the tile with sound and 0 for muted ones.
    double volume = -1;
    int toggles = 0;
    // -1 marks no seek; controlsClampTheJumps expects 0 after a jump back.
    qint64 seekedTo = -1;
    bool closed = false;
    QPointer<TilePlayer> player;
};

// A player that plays nothing: each call only writes into the shared record, where tests read what
// the screen asked for.
class FakeTilePlayer : public TilePlayer
{
public:
    // failInit is copied from the factory at creation, so changing it later affects only players
    // made afterwards.
    FakeTilePlayer(std::shared_ptr<TileRecord> record, bool failInit) : m_record(record), m_failInit(failInit) {}
    void init() override
    {
        // Throwing here makes the engine fail to start; playerErrorsAreClassified expects only
        // that tile to fail.
        if (m_failInit)
            throw PlayerEngineError(QStringLiteral("no engine"));
    }
    QFuture<void> open(const QString &url, std::optional<qint64> startMs) override
    {
        m_record->url = url;
        m_record->startMs = startMs;
        // open finishes at once and only records its arguments; pictures, positions and errors
        // come only when a test emits them.
        return readyFuture();
    }
    void setVolume(double volume) override { m_record->volume = volume; }
    void togglePause() override { ++m_record->toggles; }
    void seek(qint64 positionMs) override { m_record->seekedTo = positionMs; }
    void closeLater() override
    {
        m_record->closed = true;
        // deleteLater only takes effect when deferred deletes are processed, which settle()
        // forces.
        deleteLater();
    }

private:
    std::shared_ptr<TileRecord> m_record;
    bool m_failInit;
};

// Hands the screen fake players and keeps their records in creation order; setting failInit makes
// later players fail in init.
class FakeTileFactory : public TilePlayerFactory
{
public:
    // Each call appends a new record, so an index into made is the order in which the screen
    // started players; tests address the n-th start by it.
    std::unique_ptr<TilePlayer> make(bool live, bool small) override
    {
        auto record = std::make_shared<TileRecord>();
        record->live = live;
        record->small = small;
        auto player = std::make_unique<FakeTilePlayer>(record, failInit);
        record->player = player.get();
        made << record;
        return player;
    }
    QList<std::shared_ptr<TileRecord>> made;
    bool failInit = false;
};

// The content port behind the picker: each request stays open until a test calls answer().
class FakeContent : public MultiviewContentPort
{
public:
    QFuture<std::optional<MultiviewSource>> chooseContent() override
    {
        ++asked;
        // Each request replaces the pending promise, so answer() fulfils the latest request.
        pending = startedPromise<std::optional<MultiviewSource>>();
        return pending->future();
    }
    void answer(std::optional<MultiviewSource> source) { fulfil(pending, source); }
    int asked = 0;
    std::shared_ptr<QPromise<std::optional<MultiviewSource>>> pending;
};

MultiviewSource liveSource(int n)
{
    // The loopback address on port 1 is never contacted, as the fake players only record it; n
    // keeps the urls apart, and live sources carry no start position.
    return {MultiviewKind::live, QStringLiteral("Sender %1").arg(n), QStringLiteral("http://127.0.0.1:1/live/%1.ts").arg(n),
            std::nullopt};
}

MultiviewSource filmSource()
{
    // A film starts at 0 and, unlike a live tile, is controllable.
    return {MultiviewKind::film, QStringLiteral("Film"), QStringLiteral("http://127.0.0.1:1/movie/1.mp4"), 0};
}

void settle()
{
    // Three rounds, because handling one posted event can post more; deferred deletes are sent by
    // hand, as processEvents alone does not run them here, and closed fake players would otherwise
    // stay alive.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// One screen with fake players, a fake content port and a lifecycle, all driven by the settings
// rig's test clock.
struct Rig
{
    SettingsRig settings;
    FakeTileFactory players;
    FakeContent content;
    std::unique_ptr<MultiviewScreen> screen;

    // Passed to the screen so tests can report paused and resumed states.
    AppLifecycle lifecycle;

    // manual sets the multiview limit setting; 0 leaves it automatic, which opening expects to
    // allow two tiles.
    explicit Rig(int manual = 0)
    {
        settings.load();
        settings.changePlayback([manual](PlaybackSettings &p) { p.multiviewManual = manual; });
    }
    MultiviewScreen &open(const QList<MultiviewSource> &sources)
    {
        // A new screen per call; after open() settle() lets the first start run, so one player
        // exists when this returns.
        screen = std::make_unique<MultiviewScreen>(
            MultiviewServices{*settings.store, settings.clock, players, content, nullptr, &lifecycle, {}}, sources);
        screen->open();
        settle();
        return *screen;
    }
    void advance(qint64 ms)
    {
        // The test clock drives the screen's timers, so advancing it fires watchdogs, the queue
        // wait, hints and control timeouts; settle() then runs what they posted.
        settings.clock.advance(ms);
        settle();
    }
    // made counts starts, not places: picture(3) means the fourth player made.
    void picture(int made)
    {
        // Emits the start's first-picture signal as if the engine had shown a frame.
        emit players.made.at(made)->player->firstPicture();
        settle();
    }
    // Lets a live tile run: its first picture, then its position moving every second.
    void keepMoving(int made, qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 1000) {
            // The player may already be gone after a reconnect, hence the null check; the position
            // is the clock's time, so it differs each second and counts as movement.
            if (auto *p = players.made.at(made)->player.data())
                emit p->positionChanged(settings.clock.monotonicMs());
            advance(1000);
        }
    }
};

// Matches part anywhere inside a line, for log lines whose start depends on the place or the
// reason.
bool containsLine(const QStringList &lines, const QString &part)
{
    for (const QString &l : lines)
        if (l.contains(part))
            return true;
    return false;
}

} // namespace

// Pure layout functions are checked as tables first, then the screen on the Rig, then the picker
// on FakeCatalogue.
class TestMultiview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tileRects_data();
    void tileRects();
    void neighbourTile_data();
    void neighbourTile();
    void compactedOrder_data();
    void compactedOrder();
    void classifyTileError_data();
    void classifyTileError();
    void formatTileTime_data();
    void formatTileTime();
    void layoutRules();

    void opening_data();
    void opening();
    void rectanglesFollowTheStageShape_data();
    void rectanglesFollowTheStageShape();
    void queueStartsTilesOneAfterAnother();
    void pictureWatchdogMarksTileButKeepsPlayer();
    void stallsReconnectThenGiveUp();
    void dropOutsideTheWindowCountsAgain();
    void playerErrorsAreClassified();
    void layoutChangeStopsAndRestartsHiddenTiles();
    void keysMoveFocusAndSound();
    void controlsClampTheJumps();
    void menuMovesTiles();
    void chosenContentFillsThePlace();
    void backgroundPausesStallsAndResumeRestartsLiveTiles();

    void pickerListsAndPicks();
    void pickerEpisodes();
};

void TestMultiview::tileRects_data()
{
    QTest::addColumn<MultiviewLayout>("layout");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<int>("place");
    QTest::addColumn<QRectF>("expected");
    // a is the 16:9 aspect. m is the margin, 0.025 of the width, expressed as a share of the
    // height, hence the factor a; hp and hm are the heights of small tiles 0.32 and 0.24 wide that
    // stay 16:9 in pixels. At 16:9 hp is 0.32 and m about 0.044.
    const double a = 16.0 / 9.0;
    const double m = 0.025 * a;
    const double hp = 0.32 * a * 9 / 16;
    const double hm = 0.24 * a * 9 / 16;
    // Aspect 0: the 16/9 default.
    QTest::newRow("pip large") << MultiviewLayout::pictureInPicture << 0.0 << 0 << QRectF(0, 0, 1, 1);
    // The small tile sits at the bottom right: its left edge 0.655 is 1 minus the 0.025 margin
    // minus its 0.32 width.
    QTest::newRow("pip small") << MultiviewLayout::pictureInPicture << 0.0 << 1 << QRectF(0.655, 1 - m - hp, 0.32, hp);
    QTest::newRow("side right") << MultiviewLayout::sideBySide << 0.0 << 1 << QRectF(0.5, 0, 0.5, 1);
    QTest::newRow("quilt lower") << MultiviewLayout::oneLargeTwoSmall << 0.0 << 2 << QRectF(2.0 / 3, 0.5, 1.0 / 3, 0.5);
    QTest::newRow("grid last") << MultiviewLayout::grid << 0.0 << 3 << QRectF(0.5, 0.5, 0.5, 0.5);
    // Small tiles of the maximised layout are 0.24 wide with a 0.015 gap; place 1 sits rightmost
    // at 0.735 and each further place 0.255 to the left, giving 0.48 for place 2 and 0.225 for
    // place 3.
    QTest::newRow("max 1") << MultiviewLayout::maximised << 0.0 << 1 << QRectF(0.735, 1 - m - hm, 0.24, hm);
    QTest::newRow("max 3") << MultiviewLayout::maximised << 0.0 << 3 << QRectF(0.225, 1 - m - hm, 0.24, hm);
    // A 4:3 stage: the small pictures stay 16:9 in pixels, so they take less of the height,
    // and the margin is still 0.025 of the width.
    QTest::newRow("pip small 4:3") << MultiviewLayout::pictureInPicture << 4.0 / 3 << 1
                                   << QRectF(0.655, 1 - 1.0 / 30 - 0.24, 0.32, 0.24);
    // At 4:3 the margin becomes 0.025 times 4/3, that is 1/30 of the height, and a 0.24 wide tile
    // is 0.24 times 4/3 times 9/16 = 0.18 high; the 0.32 wide one is 0.24 high.
    QTest::newRow("max 2 4:3") << MultiviewLayout::maximised << 4.0 / 3 << 2
                               << QRectF(0.48, 1 - 1.0 / 30 - 0.18, 0.24, 0.18);
    QTest::newRow("grid last 4:3") << MultiviewLayout::grid << 4.0 / 3 << 3 << QRectF(0.5, 0.5, 0.5, 0.5);
}

void TestMultiview::tileRects()
{
    QFETCH(MultiviewLayout, layout);
    QFETCH(double, aspect);
    QFETCH(int, place);
    QFETCH(QRectF, expected);
    // The returned list holds one rectangle per place; each edge is compared within 1e-9 to absorb
    // rounding, and the actual edges are printed on failure.
    const QRectF r = Multiview::tileRects(layout, aspect).at(place);
    QVERIFY2(qAbs(r.left() - expected.left()) < 1e-9 && qAbs(r.top() - expected.top()) < 1e-9
                 && qAbs(r.right() - expected.right()) < 1e-9 && qAbs(r.bottom() - expected.bottom()) < 1e-9,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom())));
}

void TestMultiview::neighbourTile_data()
{
    QTest::addColumn<MultiviewLayout>("layout");
    QTest::addColumn<int>("place");
    QTest::addColumn<TileDirection>("direction");
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("expected");
    using L = MultiviewLayout;
    using D = TileDirection;
    // Grid places run 0,1 on top and 2,3 below; a move with no tile in that direction returns the
    // place unchanged.
    QTest::newRow("grid right from 0") << L::grid << 0 << D::right << 4 << 1;
    QTest::newRow("grid down from 1") << L::grid << 1 << D::down << 4 << 3;
    QTest::newRow("grid up from 0 stays") << L::grid << 0 << D::up << 4 << 0;
    QTest::newRow("quilt right reaches upper") << L::oneLargeTwoSmall << 0 << D::right << 3 << 1;
    QTest::newRow("quilt down from 1") << L::oneLargeTwoSmall << 1 << D::down << 3 << 2;
    QTest::newRow("pip down to small") << L::pictureInPicture << 0 << D::down << 2 << 1;
    QTest::newRow("pip up to large") << L::pictureInPicture << 1 << D::up << 2 << 0;
    QTest::newRow("pip right from small stays") << L::pictureInPicture << 1 << D::right << 2 << 1;
    // In the maximised layout place 1 is the rightmost small tile and higher places lie further
    // left, so left from 1 gives 2 and right from 2 gives 1.
    QTest::newRow("max left 1 to 2") << L::maximised << 1 << D::left << 4 << 2;
    QTest::newRow("max left 3 stays") << L::maximised << 3 << D::left << 4 << 3;
    QTest::newRow("max right 2 to 1") << L::maximised << 2 << D::right << 4 << 1;
    QTest::newRow("max right 1 stays") << L::maximised << 1 << D::right << 4 << 1;
    QTest::newRow("max up to large") << L::maximised << 3 << D::up << 4 << 0;
    QTest::newRow("max down from large") << L::maximised << 0 << D::down << 4 << 1;
    // With only two tiles visible there is no place 2 to move to, so place 1 stays.
    QTest::newRow("max left with two visible") << L::maximised << 1 << D::left << 2 << 1;
    // A place outside the visible count is returned as it is.
    QTest::newRow("hidden place stays") << L::sideBySide << 3 << D::left << 2 << 3;
}

void TestMultiview::neighbourTile()
{
    QFETCH(MultiviewLayout, layout);
    QFETCH(int, place);
    QFETCH(TileDirection, direction);
    QFETCH(int, visible);
    QFETCH(int, expected);
    QCOMPARE(Multiview::neighbourTile(layout, place, direction, visible), expected);
}

void TestMultiview::compactedOrder_data()
{
    QTest::addColumn<QList<bool>>("occupied");
    QTest::addColumn<int>("visible");
    QTest::addColumn<QList<int>>("expected");
    // Place 0 stays first in every row; among the other visible places occupied ones come before
    // empty ones, keeping their order, so {false,false,true,true} gives 0,2,3,1. Places beyond the
    // visible count keep their positions.
    QTest::newRow("gap in the middle") << QList<bool>{true, true, false, true} << 4 << QList<int>{0, 1, 3, 2};
    QTest::newRow("all empty small") << QList<bool>{true, false, false, false} << 4 << QList<int>{0, 1, 2, 3};
    QTest::newRow("gap first") << QList<bool>{false, false, true, true} << 4 << QList<int>{0, 2, 3, 1};
    QTest::newRow("hidden keep their order") << QList<bool>{true, false, true, true} << 2 << QList<int>{0, 1, 2, 3};
}

void TestMultiview::compactedOrder()
{
    QFETCH(QList<bool>, occupied);
    QFETCH(int, visible);
    QFETCH(QList<int>, expected);
    // The four flags are passed as a braced list of exactly four values, so every data row must
    // have four entries.
    const auto order = Multiview::compactedOrder({occupied[0], occupied[1], occupied[2], occupied[3]}, visible);
    QCOMPARE(QList<int>(order.begin(), order.end()), expected);
}

void TestMultiview::classifyTileError_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("others");
    QTest::addColumn<TileError>("expected");
    // A status counts as a refusal only next to a word such as HTTP, status or code, and only as a
    // whole three-digit number: 403 alone and 4030 both give other.
    QTest::newRow("http 403") << "ffmpeg: HTTP error 403 Forbidden" << false << TileError::providerRefused;
    QTest::newRow("status 509") << "server status 509" << true << TileError::providerRefused;
    QTest::newRow("response code 458") << "Response code 458" << false << TileError::providerRefused;
    QTest::newRow("403 without a word") << "failed with 403" << false << TileError::other;
    QTest::newRow("4030 is no status") << "HTTP error 4030" << false << TileError::other;
    // The same decoder text gives deviceFull when others is true and tryOtherPath when it is
    // false.
    QTest::newRow("mediacodec with others") << "MediaCodec failed" << true << TileError::deviceFull;
    QTest::newRow("mediacodec alone") << "mediacodec failed" << false << TileError::tryOtherPath;
    QTest::newRow("no memory") << "NO_MEMORY" << true << TileError::deviceFull;
    QTest::newRow("audio decoding") << "AUDIO_DECODING_UNSUPPORTED" << false << TileError::tryOtherPath;
    QTest::newRow("anything else") << "loading failed" << false << TileError::other;
}

void TestMultiview::classifyTileError()
{
    QFETCH(QString, text);
    QFETCH(bool, others);
    QFETCH(TileError, expected);
    QCOMPARE(Multiview::classifyTileError(text, others), expected);
}

void TestMultiview::formatTileTime_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("expected");
    // Minutes are not padded below an hour; from one hour on the hours lead and minutes and
    // seconds take two digits, as 3725000 ms gives 1:02:05.
    QTest::newRow("zero") << qint64(0) << "0:00";
    QTest::newRow("45 s") << qint64(45000) << "0:45";
    QTest::newRow("65 s") << qint64(65000) << "1:05";
    QTest::newRow("59:07") << qint64((59 * 60 + 7) * 1000) << "59:07";
    QTest::newRow("1:02:05") << qint64(3725000) << "1:02:05";
    QTest::newRow("2 h") << qint64(7200000) << "2:00:00";
}

void TestMultiview::formatTileTime()
{
    QFETCH(qint64, ms);
    QFETCH(QString, expected);
    QCOMPARE(Multiview::formatTileTime(ms), expected);
}

void TestMultiview::layoutRules()
{
    using L = MultiviewLayout;
    // The picture limit.
    QCOMPARE(Multiview::clampCount(7), 4);
    // Counts are clamped to 2..4, so 0, negatives and 1 all give 2.
    QCOMPARE(Multiview::clampCount(-1), 2);
    QCOMPARE(Multiview::clampCount(1), 2);
    QCOMPARE(Multiview::clampCount(0), 2);
    QCOMPARE(Multiview::clampCount(3), 3);
    // The choices and the layout key.
    QCOMPARE(Multiview::choices(2), (QList<L>{L::pictureInPicture, L::sideBySide}));
    // Two tiles offer only the first two layouts, four tiles all four; maximised is not among the
    // choices but is reached from the tile menu, as menuMovesTiles shows.
    QCOMPARE(Multiview::choices(4), (QList<L>{L::pictureInPicture, L::sideBySide, L::oneLargeTwoSmall, L::grid}));
    // next walks the choices for the count and wraps to the first; a layout outside the choices,
    // such as maximised, also leads to pictureInPicture.
    QCOMPARE(Multiview::next(L::pictureInPicture, 2), L::sideBySide);
    QCOMPARE(Multiview::next(L::sideBySide, 2), L::pictureInPicture);
    QCOMPARE(Multiview::next(L::maximised, 4), L::pictureInPicture);
    QCOMPARE(Multiview::next(L::grid, 4), L::pictureInPicture);
    QCOMPARE(Multiview::visibleTiles(L::maximised, 3), 3);
}

void TestMultiview::opening_data()
{
    QTest::addColumn<int>("manual");
    QTest::addColumn<int>("sources");
    QTest::addColumn<MultiviewLayout>("layout");
    QTest::addColumn<int>("occupied");
    // With the automatic limit of 2 only two of five sources get a place; three sources under a
    // limit of 3 give the quilt and four under 4 the grid.
    QTest::newRow("five with automatic") << 0 << 5 << MultiviewLayout::pictureInPicture << 2;
    QTest::newRow("three with three") << 3 << 3 << MultiviewLayout::oneLargeTwoSmall << 3;
    QTest::newRow("two with four") << 4 << 2 << MultiviewLayout::pictureInPicture << 2;
    QTest::newRow("four with four") << 4 << 4 << MultiviewLayout::grid << 4;
    QTest::newRow("none") << 0 << 0 << MultiviewLayout::pictureInPicture << 0;
}

void TestMultiview::opening()
{
    QFETCH(int, manual);
    QFETCH(int, sources);
    QFETCH(MultiviewLayout, layout);
    QFETCH(int, occupied);
    Rig rig(manual);
    // The returned lines are dropped; the call takes what was logged before the screen opens.
    logTexts();
    QList<MultiviewSource> list;
    for (int i = 0; i < sources; ++i)
        list << liveSource(i);
    MultiviewScreen &screen = rig.open(list);
    // The layout follows from the number of tiles started, as the data rows show.
    QCOMPARE(screen.layout(), layout);
    int filled = 0;
    // Counts the four places that received a source.
    for (int i = 0; i < 4; ++i)
        filled += screen.occupied(i) ? 1 : 0;
    QCOMPARE(filled, occupied);
    QCOMPARE(rig.players.made.size(), occupied > 0 ? 1 : 0); // one start at a time
    // The opening log line names the clamped limit, the number started and the raw manual setting.
    QVERIFY(containsLine(logTexts(), QStringLiteral("MULTIVIEW auf: grenze=%1 start=%2 gemessen=0 manuell=%3")
                                         .arg(Multiview::clampCount(manual))
                                         .arg(occupied)
                                         .arg(manual)));
    // The hint shows on opening and goes after kHintMs on the test clock.
    QVERIFY(screen.hintVisible());
    rig.advance(MultiviewScreen::kHintMs);
    QVERIFY(!screen.hintVisible());
}

void TestMultiview::rectanglesFollowTheStageShape_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("aspect");
    QTest::newRow("16:9") << 1920.0 << 1080.0 << 16.0 / 9;
    QTest::newRow("4:3") << 1024.0 << 768.0 << 4.0 / 3;
    QTest::newRow("ultra wide") << 2560.0 << 1080.0 << 2560.0 / 1080;
    // With no height yet the aspect falls back to 16:9.
    QTest::newRow("no height yet") << 800.0 << 0.0 << 16.0 / 9;
}

// The screen hands the page the rectangles for the stage's own shape, for the places and
// for the video surfaces that follow them.
void TestMultiview::rectanglesFollowTheStageShape()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, aspect);
    Rig rig;
    MultiviewScreen &screen = rig.open({liveSource(0), liveSource(1)});
    QCOMPARE(screen.layout(), MultiviewLayout::pictureInPicture);
    screen.setStageSize(1280, 1024); // another shape first: the last size counts
    screen.setStageSize(width, height);
    // stageAspect is width over height of the last size given, e.g. 1024/768 = 4/3.
    QVERIFY(qAbs(screen.stageAspect() - aspect) < 1e-9);
    const QRectF expected = Multiview::tileRects(MultiviewLayout::pictureInPicture, aspect).at(1);
    // Rectangles reach the page as maps with x, y, w and h, each compared within 1e-9.
    const auto matches = [&](const QVariant &rect) {
        const QVariantMap r = rect.toMap();
        return qAbs(r.value(QStringLiteral("x")).toDouble() - expected.x()) < 1e-9
               && qAbs(r.value(QStringLiteral("y")).toDouble() - expected.y()) < 1e-9
               && qAbs(r.value(QStringLiteral("w")).toDouble() - expected.width()) < 1e-9
               && qAbs(r.value(QStringLiteral("h")).toDouble() - expected.height()) < 1e-9;
    };
    // Place 1 is the small picture of picture-in-picture, whose rectangle depends on the aspect.
    QVERIFY(matches(screen.places().at(1).toMap().value(QStringLiteral("rect"))));
    bool surfaceSeen = false;
    // Surfaces are not indexed by place, so the one for place 1 is found by its place field and
    // must exist.
    for (const QVariant &v : screen.surfaces()) {
        const QVariantMap e = v.toMap();
        if (e.value(QStringLiteral("place")).toInt() == 1) {
            surfaceSeen = true;
            QVERIFY(matches(e.value(QStringLiteral("rect"))));
        }
    }
    QVERIFY(surfaceSeen);
}

void TestMultiview::queueStartsTilesOneAfterAnother()
{
    Rig rig(4);
    MultiviewScreen &screen = rig.open({liveSource(0), liveSource(1), liveSource(2), liveSource(3)});
    // Four sources under a limit of 4 still make only one player at first.
    QCOMPARE(rig.players.made.size(), 1);
    QCOMPARE(rig.players.made[0]->url, liveSource(0).url);
    // The first tile gets the sound at volume 100; the second starts muted at 0.
    QCOMPARE(rig.players.made[0]->volume, 100.0);
    QVERIFY(!rig.players.made[0]->small);
    // The first picture lets the next one start.
    rig.picture(0);
    QCOMPARE(screen.stateAt(0), TileState::running);
    QCOMPARE(rig.players.made.size(), 2);
    QCOMPARE(rig.players.made[1]->volume, 0.0);
    // The second shows nothing: the queue waits 5 s for it, not longer.
    rig.advance(MultiviewScreen::kQueueWaitMs - 100);
    QCOMPARE(rig.players.made.size(), 2);
    // Without a picture from the second tile, the queue moves on to place 2 once kQueueWaitMs has
    // passed.
    rig.advance(100);
    QCOMPARE(rig.players.made.size(), 3);
    // A tile replaced while the queue runs is queued once, never started twice.
    screen.replaceSlot(3, liveSource(7));
    rig.picture(2);
    QCOMPARE(rig.players.made.size(), 4);
    QCOMPARE(rig.players.made[3]->url, liveSource(7).url);
    rig.picture(3);
    // The last picture ends the queue without another start.
    QCOMPARE(rig.players.made.size(), 4);
    QVERIFY(!screen.queueRunning());
    // Leaving closes every player.
    logTexts();
    // dispose closes every player through closeLater; settle() runs the deletions.
    screen.dispose();
    settle();
    for (const auto &made : rig.players.made)
        QVERIFY(made->closed);
    QVERIFY(logTexts().contains(QStringLiteral("MULTIVIEW zu")));
}

void TestMultiview::pictureWatchdogMarksTileButKeepsPlayer()
{
    Rig rig;
    MultiviewScreen &screen = rig.open({liveSource(0)});
    logTexts();
    // kPictureWatchdogMs without a first picture marks the tile failed with other, yet the player
    // keeps running.
    rig.advance(MultiviewScreen::kPictureWatchdogMs);
    QCOMPARE(screen.stateAt(0), TileState::failed);
    QCOMPARE(screen.errorAt(0), TileError::other);
    QVERIFY(logTexts().contains(QStringLiteral("MULTIVIEW platz=0 kein Bild nach 20 s (mpv)")));
    // As the failed tile keeps its player, the picture emitted below reaches the same start.
    QVERIFY(screen.hasPlayer(0));
    // A late picture still counts.
    rig.picture(0);
    QCOMPARE(screen.stateAt(0), TileState::running);
    // Small place of picture-in-picture decodes small.
    screen.replaceSlot(1, liveSource(1));
    settle();
    QVERIFY(rig.players.made.last()->small);
}

void TestMultiview::stallsReconnectThenGiveUp()
{
    Rig rig;
    MultiviewScreen &screen = rig.open({liveSource(0)});
    rig.picture(0);
    rig.keepMoving(0, 4000);
    QCOMPARE(rig.players.made.size(), 1); // a moving picture is no stall
    logTexts();
    // 8 s without a new position count as a drop; the first within two minutes closes the player
    // and starts a new one, leaving the tile loading.
    rig.advance(8000);
    QVERIFY(logTexts().contains(QStringLiteral("MULTIVIEW platz=0 Sender abgerissen (steht seit 8 s), 1. Mal in 2 min — neu verbinden")));
    QCOMPARE(rig.players.made.size(), 2);
    QVERIFY(rig.players.made[0]->closed);
    QCOMPARE(screen.stateAt(0), TileState::loading);
    // The second drop: the end of the stream.
    rig.picture(1);
    // A completed stream counts as the second drop and also reconnects.
    emit rig.players.made[1]->player->completedChanged(true);
    settle();
    // The log line names the reason, here the end of the stream, and the count within two minutes.
    QVERIFY(containsLine(logTexts(), QStringLiteral("(Ende des Stroms), 2. Mal in 2 min — neu verbinden")));
    QCOMPARE(rig.players.made.size(), 3);
    // The third within two minutes gives up, and does not claim the provider refused.
    rig.picture(2);
    // No position moves after this picture, so 8 s later comes the third drop within two minutes.
    rig.advance(8000);
    QVERIFY(containsLine(logTexts(), QStringLiteral("3. Mal in 2 min — aufgegeben")));
    QCOMPARE(rig.players.made.size(), 3);
    QCOMPARE(screen.stateAt(0), TileState::failed);
    QCOMPARE(screen.errorAt(0), TileError::other);
    // Giving up leaves the place without a player.
    QVERIFY(!screen.hasPlayer(0));
    QCOMPARE(screen.surfaces().at(0).toMap().value(QStringLiteral("errorText")).toString(),
             L::current()->multiviewNotOpened());
    // "Try again" forgets the drops and starts afresh.
    screen.chooseMenuEntry(0, QStringLiteral("neu"));
    settle();
    // Try again makes a fourth player at once, and its later 8 s drop is logged as the first
    // again.
    QCOMPARE(rig.players.made.size(), 4);
    rig.picture(3);
    logTexts();
    rig.advance(8000);
    QVERIFY(containsLine(logTexts(), QStringLiteral("1. Mal in 2 min — neu verbinden")));
}

void TestMultiview::dropOutsideTheWindowCountsAgain()
{
    Rig rig;
    rig.open({liveSource(0)});
    rig.picture(0);
    rig.advance(8000); // first drop
    rig.picture(1);
    // 121 s of movement puts the next drop more than two minutes after the first, so the first
    // drop falls out of the window and the count starts at 1.
    rig.keepMoving(1, 121000);
    logTexts();
    rig.advance(8000); // more than 2 min after the first
    QVERIFY(containsLine(logTexts(), QStringLiteral("1. Mal in 2 min — neu verbinden")));
}

void TestMultiview::playerErrorsAreClassified()
{
    Rig rig;
    MultiviewScreen &screen = rig.open({liveSource(0), liveSource(1)});
    rig.picture(0);
    rig.picture(1);
    logTexts();
    // A running tile that loses its sound decoder keeps its picture.
    emit rig.players.made[0]->player->errorText(QStringLiteral("AUDIO_DECODING_UNSUPPORTED"));
    QCOMPARE(screen.stateAt(0), TileState::running);
    QVERIFY(logTexts().contains(
        QStringLiteral("MULTIVIEW platz=0 fehler=geraetVoll (mpv, andere=true): AUDIO_DECODING_UNSUPPORTED")));
    // A refusal the provider answered.
    emit rig.players.made[1]->player->errorText(QStringLiteral("http: HTTP error 403 Forbidden"));
    settle();
    // A provider refusal fails the tile and closes its player.
    QCOMPARE(screen.stateAt(1), TileState::failed);
    QCOMPARE(screen.errorAt(1), TileError::providerRefused);
    QVERIFY(rig.players.made[1]->closed);
    QCOMPARE(screen.surfaces().at(1).toMap().value(QStringLiteral("errorText")).toString(),
             L::current()->multiviewProviderRefused());
    // A starting tile with the sound error fails; a stale player's events are ignored.
    screen.replaceSlot(1, liveSource(2));
    settle();
    // stale is copied into a plain pointer before the replacement, so the deletion does not clear
    // it; the check reads the record's closed flag instead.
    TilePlayer *stale = rig.players.made[2]->player;
    screen.replaceSlot(1, liveSource(3));
    settle();
    QVERIFY(!stale || rig.players.made[2]->closed);
    // The error comes from the player of source 3 while it is still starting, so unlike at a
    // running tile it fails the place.
    emit rig.players.made[3]->player->errorText(QStringLiteral("AUDIO_DECODING_UNSUPPORTED"));
    QCOMPARE(screen.stateAt(1), TileState::failed);
    // An engine that cannot be made fails the tile only.
    rig.players.failInit = true;
    screen.replaceSlot(1, liveSource(4));
    settle();
    QCOMPARE(screen.stateAt(1), TileState::failed);
    QCOMPARE(screen.stateAt(0), TileState::running);
}

void TestMultiview::layoutChangeStopsAndRestartsHiddenTiles()
{
    Rig rig(4);
    MultiviewScreen &screen = rig.open({liveSource(0), liveSource(1), liveSource(2), liveSource(3)});
    // Each of the four starts gets its picture, so the queue runs through without waiting.
    for (int i = 0; i < 4; ++i)
        rig.picture(i);
    QCOMPARE(rig.players.made.size(), 4);
    // Place 3 takes the focus and, with it, the sound.
    screen.focusTile(3);
    // Side by side shows two places, so the players of places 2 and 3 are closed while their
    // sources stay, leaving them loading.
    screen.setLayout(MultiviewLayout::sideBySide);
    settle();
    QVERIFY(rig.players.made[2]->closed && rig.players.made[3]->closed);
    QVERIFY(!rig.players.made[0]->closed && !rig.players.made[1]->closed);
    QCOMPARE(screen.soundTile(), 0); // the sound came back to a visible place
    QCOMPARE(screen.stateAt(2), TileState::loading);
    // Back in the grid the hidden places restart through the queue: place 2 at once, place 3 after
    // kQueueWaitMs, since place 2 shows no picture.
    screen.setLayout(MultiviewLayout::grid);
    settle();
    QCOMPARE(rig.players.made.size(), 5); // one after another again
    QCOMPARE(rig.players.made[4]->url, liveSource(2).url);
    rig.advance(MultiviewScreen::kQueueWaitMs);
    QCOMPARE(rig.players.made.size(), 6);
    QCOMPARE(rig.players.made[5]->url, liveSource(3).url);
}

void TestMultiview::keysMoveFocusAndSound()
{
    Rig rig(4);
    // Three sources under a limit of 4 open in the quilt; the test switches to the grid, where
    // place 3 is empty.
    MultiviewScreen &screen = rig.open({liveSource(0), liveSource(1), liveSource(2)});
    QCOMPARE(screen.layout(), MultiviewLayout::oneLargeTwoSmall);
    screen.setLayout(MultiviewLayout::grid);
    for (int i = 0; i < 3; ++i)
        rig.picture(i);
    // Focus and sound move together: Right from place 0 moves both to place 1 and mutes place 0.
    QVERIFY(screen.onKey(Qt::Key_Right, false));
    QCOMPARE(screen.soundTile(), 1);
    QCOMPARE(rig.players.made[1]->volume, 100.0);
    QCOMPARE(rig.players.made[0]->volume, 0.0);
    // Down from 1 reaches place 3 even though it holds no source.
    QVERIFY(screen.onKey(Qt::Key_Down, false));
    QCOMPARE(screen.soundTile(), 3);
    QVERIFY(screen.onKey(Qt::Key_Up, false));
    QVERIFY(screen.onKey(Qt::Key_Up, false)); // no tile above: the top bar
    QCOMPARE(screen.topBarFocus(), 0);
    // Two presses Right end on index 1, so the bar does not go past it.
    QVERIFY(screen.onKey(Qt::Key_Right, false));
    QVERIFY(screen.onKey(Qt::Key_Right, false));
    QCOMPARE(screen.topBarFocus(), 1);
    // Down leaves the bar, shown as -1.
    QVERIFY(screen.onKey(Qt::Key_Down, false));
    QCOMPARE(screen.topBarFocus(), -1);
    // OK on the empty place opens the picker; on a tile the menu.
    QVERIFY(screen.onKey(Qt::Key_Down, false));
    QCOMPARE(screen.soundTile(), 3);
    // Return on the empty place 3 asks the content port once.
    QVERIFY(screen.onKey(Qt::Key_Return, false));
    QCOMPARE(rig.content.asked, 1);
    QSignalSpy menu(&screen, &MultiviewScreen::menuRequested);
    // Left reaches place 2, which holds a tile, so Select asks for its menu with place 2 as
    // argument.
    QVERIFY(screen.onKey(Qt::Key_Left, false));
    QVERIFY(screen.onKey(Qt::Key_Select, false));
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.at(0).at(0).toInt(), 2);
    // The layout key walks the choices; other keys are left to the application.
    QVERIFY(screen.onKey(Qt::Key_M, false));
    QCOMPARE(screen.layout(), MultiviewLayout::pictureInPicture);
    QVERIFY(!screen.onKey(Qt::Key_A, false));
    // The exit button asks to leave.
    QSignalSpy leave(&screen, &MultiviewScreen::leaveRequested);
    screen.onKey(Qt::Key_Up, false);
    screen.onKey(Qt::Key_Up, false);
    screen.onKey(Qt::Key_Right, false);
    screen.onKey(Qt::Key_Return, false);
    QCOMPARE(leave.count(), 1);
}

void TestMultiview::controlsClampTheJumps()
{
    Rig rig;
    MultiviewScreen &screen = rig.open({filmSource(), liveSource(1)});
    QVERIFY(screen.isControllable(0));
    QVERIFY(!screen.isControllable(1));
    TilePlayer *film = rig.players.made[0]->player;
    emit film->positionChanged(4000);
    // A jump back from 4 s is clamped at 0, both in the shown position and in the seek, and it
    // shows the controls for place 0.
    screen.tileControl(0, QStringLiteral("zurueck"));
    QCOMPARE(screen.positionAt(0), 0);
    QCOMPARE(rig.players.made[0]->seekedTo, 0);
    QCOMPARE(screen.controlsPlace(), 0);
    // Unknown duration: forward is not limited.
    screen.tileControl(0, QStringLiteral("vor"));
    QCOMPARE(screen.positionAt(0), 30000);
    emit film->durationChanged(7200000);
    emit film->positionChanged(7190000);
    // With the duration known, forward from 7190000 stops at the duration 7200000 instead of
    // 7220000.
    QVERIFY(screen.onKey(Qt::Key_Right, false)); // the controls take the arrows
    QCOMPARE(screen.positionAt(0), 7200000);
    QVERIFY(screen.onKey(Qt::Key_Return, false));
    // Return toggles pause once; the repeated Return is handled but not acted on, so toggles stays
    // 1.
    QVERIFY(screen.onKey(Qt::Key_Return, true)); // a repeat is swallowed
    QCOMPARE(rig.players.made[0]->toggles, 1);
    // The duration 7200000 ms shows as 2:00:00.
    QCOMPARE(screen.surfaces().at(0).toMap().value(QStringLiteral("durationText")).toString(), QStringLiteral("2:00:00"));
    // Back hides the controls first; the controls also go after 6 s.
    QVERIFY(screen.back());
    QCOMPARE(screen.controlsPlace(), -1);
    screen.showControls(0);
    rig.advance(MultiviewScreen::kControlsMs);
    QCOMPARE(screen.controlsPlace(), -1);
    QSignalSpy leave(&screen, &MultiviewScreen::leaveRequested);
    // With the controls hidden back is not handled and asks to leave instead.
    QVERIFY(!screen.back());
    QCOMPARE(leave.count(), 1);
}

void TestMultiview::menuMovesTiles()
{
    Rig rig(4);
    MultiviewScreen &screen = rig.open({liveSource(0), liveSource(1), liveSource(2), liveSource(3)});
    for (int i = 0; i < 4; ++i)
        rig.picture(i);
    // Maximising place 2 from the grid.
    screen.chooseMenuEntry(2, QStringLiteral("max"));
    settle();
    QCOMPARE(screen.layout(), MultiviewLayout::maximised);
    QCOMPARE(screen.sourceAt(0)->url, liveSource(2).url);
    QCOMPARE(screen.soundTile(), 0);
    QCOMPARE(rig.players.made.size(), 4); // the players moved with their tiles
    QCOMPARE(rig.players.made[2]->volume, 100.0);
    QStringList keys;
    for (const QVariant &e : screen.menuEntries(0))
        keys << e.toMap().value(QStringLiteral("key")).toString();
    // The maximised large place offers these four menu entries, in this order.
    QCOMPARE(keys, (QStringList{"waehlen", "zurueck", "ansicht", "weg"}));
    // Removing a small place closes ranks; removing the large one moves place 1 up.
    const QString third = screen.sourceAt(3)->url;
    screen.removeTile(2);
    QCOMPARE(screen.sourceAt(2)->url, third);
    QVERIFY(!screen.occupied(3));
    const QString first = screen.sourceAt(1)->url;
    screen.removeTile(0);
    QCOMPARE(screen.sourceAt(0)->url, first);
    // Back returns to the grid.
    QVERIFY(screen.back());
    QCOMPARE(screen.layout(), MultiviewLayout::grid);
    // Show large swaps with place 0.
    const QString second = screen.sourceAt(1)->url;
    screen.chooseMenuEntry(1, QStringLiteral("gross"));
    QCOMPARE(screen.sourceAt(0)->url, second);
}

void TestMultiview::chosenContentFillsThePlace()
{
    Rig rig;
    MultiviewScreen &screen = rig.open({});
    QCOMPARE(rig.players.made.size(), 0);
    screen.tap(1); // focus and sound first, then the picker
    QCOMPARE(screen.soundTile(), 1);
    QCOMPARE(rig.content.asked, 1);
    QSignalSpy focus(&screen, &MultiviewScreen::focusBack);
    // The answer fills place 1, starts its player with sound and emits focusBack once.
    rig.content.answer(liveSource(5));
    settle();
    QCOMPARE(screen.sourceAt(1)->url, liveSource(5).url);
    QCOMPARE(rig.players.made.size(), 1);
    QCOMPARE(rig.players.made[0]->volume, 100.0);
    QCOMPARE(focus.count(), 1);
    // Leaving the picker without a choice changes nothing.
    screen.chooseMenuEntry(1, QStringLiteral("waehlen"));
    rig.content.answer(std::nullopt);
    settle();
    QCOMPARE(screen.sourceAt(1)->url, liveSource(5).url);
    QCOMPARE(rig.players.made.size(), 1);
}

void TestMultiview::backgroundPausesStallsAndResumeRestartsLiveTiles()
{
    Rig rig;
    rig.lifecycle.report(LifecycleState::resumed);
    // One live and one film tile, both running after their pictures.
    MultiviewScreen &screen = rig.open({liveSource(0), filmSource()});
    rig.picture(0);
    rig.picture(1);
    QCOMPARE(rig.players.made.size(), 2);
    rig.lifecycle.report(LifecycleState::paused);
    rig.advance(20000); // a frozen picture in the background is no drop
    QCOMPARE(rig.players.made.size(), 2);
    QCOMPARE(screen.stateAt(0), TileState::running);
    rig.lifecycle.report(LifecycleState::resumed);
    settle();
    // The live tile starts afresh; the film tile plays on.
    QCOMPARE(rig.players.made.size(), 3);
    QVERIFY(rig.players.made[0]->closed);
    QVERIFY(rig.players.made[2]->live);
    QVERIFY(!rig.players.made[1]->closed);
}

namespace {
class FakeCatalogue : public MultiviewPickerCatalogue
{
public:
    // Every live hit is offered at once, whatever the text.
    QFuture<QList<PickerHit>> allLive() override { return readyFuture(live); }
    QFuture<QList<PickerHit>> browse(PickerArea area) override
    {
        // Only the movies area has entries to browse, namely the movies in progress, empty unless
        // a test fills it.
        return readyFuture(area == PickerArea::vod ? moviesInProgress : QList<PickerHit>{});
    }
    // Records every search text and matches titles case-insensitively within the list of the asked
    // area.
    QFuture<QList<PickerHit>> search(PickerArea area, const QString &text) override
    {
        searches << text;
        QList<PickerHit> out;
        for (const PickerHit &h : area == PickerArea::series ? series : area == PickerArea::vod ? movies : live)
            if (h.title.contains(text, Qt::CaseInsensitive))
                out << h;
        return readyFuture(out);
    }
    QFuture<QList<Episode>> episodes(int) override { return readyFuture(episodeList); }
    std::optional<qint64> movieResumeMs(const PickerHit &movie) override
    {
        // Only movie 1 has a resume point, at 61 minutes.
        return movie.id == 1 ? std::optional<qint64>(61 * 60000) : std::nullopt;
    }
    // Every series gets the same progress, unset unless the test sets it.
    std::optional<PickerSeriesProgress> seriesProgress(const PickerHit &) override { return progress; }

    QList<PickerHit> live{{PickerArea::live, 1, "Das Erste", "", "http://h/live/1.ts", {}},
                          {PickerArea::live, 2, "ZDF", "", "http://h/live/2.ts", {}}};
    // Alpha and Alphabet both match alp, so the submitted movie search lists two rows.
    QList<PickerHit> movies{{PickerArea::vod, 1, "Alpha", "", "http://h/movie/1.mp4", 2020},
                            {PickerArea::vod, 2, "Alphabet", "", "http://h/movie/2.mp4", 2021}};
    QList<PickerHit> moviesInProgress;
    QList<PickerHit> series{{PickerArea::series, 9, "Serie", "", "", {}}};
    QList<Episode> episodeList;
    std::optional<PickerSeriesProgress> progress;
    QStringList searches;
};

Episode episode(int id, int season, int number)
{
    Episode e;
    e.id = id;
    e.title = QStringLiteral("Folge %1").arg(number);
    e.season = season;
    e.number = number;
    e.url = QStringLiteral("http://h/series/%1.mkv").arg(id);
    return e;
}
} // namespace

void TestMultiview::pickerListsAndPicks()
{
    TestClock clock;
    FakeCatalogue catalogue;
    // The picker runs on its own test clock, which drives the debounce.
    MultiviewPicker picker(catalogue, clock);
    picker.open();
    settle();
    // The picker opens on area 0, live, listing both channels.
    QCOMPARE(picker.areaIndex(), 0);
    QCOMPARE(picker.rows().size(), 2);
    QVERIFY(!picker.continueHeading());
    QCOMPARE(picker.title(), L::current()->multiviewChooseContent());
    // One letter still browses every channel.
    picker.setText(QStringLiteral("Z"));
    // kDebounceMs on the clock ends the typing pause, the point at which a search would start.
    clock.advance(MultiviewPicker::kDebounceMs);
    settle();
    // A single letter does not search: both channels stay listed, though only ZDF contains Z, and
    // no search reaches the catalogue.
    QCOMPARE(picker.rows().size(), 2);
    QVERIFY(catalogue.searches.isEmpty());
    // pick returns a variant that fromVariant turns back into a source; row 1 is ZDF, with no
    // start position as it is live.
    const auto live = MultiviewPicker::fromVariant(picker.pick(1));
    QVERIFY(live);
    QCOMPARE(live->kind, MultiviewKind::live);
    QCOMPARE(live->url, QStringLiteral("http://h/live/2.ts"));
    QVERIFY(!live->startMs);
    // Movies without any in progress ask for two letters.
    picker.setText(QString());
    picker.setArea(1);
    settle();
    // Area 1 is the movies area.
    QVERIFY(picker.rows().isEmpty());
    QCOMPARE(picker.emptyText(), L::current()->multiviewEnterTwoLetters());
    picker.setText(QStringLiteral("alp"));
    // submit searches at once, without waiting for the debounce time.
    picker.submit();
    settle();
    QCOMPARE(picker.rows().size(), 2);
    QVERIFY(!picker.continueHeading());
    const auto resumed = MultiviewPicker::fromVariant(picker.pick(0));
    QCOMPARE(resumed->kind, MultiviewKind::film);
    // Alpha is movie 1, so it starts at its 61-minute resume point; Alphabet starts from the
    // beginning.
    QCOMPARE(resumed->startMs, std::optional<qint64>(61 * 60000));
    QVERIFY(!MultiviewPicker::fromVariant(picker.pick(1))->startMs);
    picker.setText(QStringLiteral("zz"));
    picker.submit();
    settle();
    // A search without hits shows the nothing-found text.
    QCOMPARE(picker.emptyText(), L::current()->nothingFound());
}

void TestMultiview::pickerEpisodes()
{
    TestClock clock;
    FakeCatalogue catalogue;
    catalogue.episodeList = {episode(4, 2, 4), episode(5, 2, 5), episode(6, 2, 6)};
    // The progress names 5 and a position of 59:07 in ms; the picker then focuses index 1, the
    // episode with id and number 5.
    catalogue.progress = PickerSeriesProgress{5, (59 * 60 + 7) * 1000};
    MultiviewPicker picker(catalogue, clock);
    picker.open();
    picker.setArea(2);
    picker.setText(QStringLiteral("Se"));
    picker.submit();
    settle();
    // Picking a series returns no source but loads its episodes, which settle() lets arrive.
    QVERIFY(!picker.pick(0).isValid()); // a series opens its episodes
    settle();
    QVERIFY(picker.seriesChosen());
    QCOMPARE(picker.title(), QStringLiteral("Serie"));
    QCOMPARE(picker.focusEpisode(), 1);
    const QVariantMap row = picker.episodeRows().at(1).toMap();
    // The resumed episode's row reads season, episode, the continue text and the time as 59:07.
    QCOMPARE(row.value(QStringLiteral("line")).toString(),
             QStringLiteral("S2 · E5 · ") + L::current()->continueWatching() + QStringLiteral(" 59:07"));
    QVERIFY(row.value(QStringLiteral("resume")).toBool());
    // pickEpisode(1) gives an episode source starting at the stored 59:07.
    const auto resumed = MultiviewPicker::fromVariant(picker.pickEpisode(1));
    QCOMPARE(resumed->kind, MultiviewKind::episode);
    // The source title joins the series name, season and episode.
    QCOMPARE(resumed->title, QStringLiteral("Serie · S2 E5"));
    QCOMPARE(resumed->startMs, std::optional<qint64>((59 * 60 + 7) * 1000));
    // Only the episode with progress gets a start position.
    QVERIFY(!MultiviewPicker::fromVariant(picker.pickEpisode(2))->startMs);
    // Back leaves the episodes first, then the page.
    QVERIFY(picker.back());
    QVERIFY(!picker.seriesChosen());
    // The second back has nothing left to close inside the picker and is not handled.
    QVERIFY(!picker.back());
    // A series whose episodes cannot be loaded reads "Nothing found.".
    catalogue.episodeList.clear();
    picker.pick(0);
    settle();
    QCOMPARE(picker.emptyText(), L::current()->nothingFound());
}

QTEST_GUILESS_MAIN(TestMultiview)
#include "tst_multiview.moc"
