// The shared look pieces rendered offscreen and probed at computed points: the drawn logo, the
// margin overlay, the picture margin's frame, full-screen area and subtitle padding, the glass
// panel's rim, card and corners, the curtain; the byte sizes and the keep-awake count.

#include "lookfixture.h"

#include "shell/look/formatting.h"
#include "shell/look/glass.h"
#include "shell/look/keepawakemarker.h"
#include "shell/look/painters.h"
#include "shell/look/picturemargin.h"

#include <QPainter>

namespace {
// Opaque reference colours for the probes. Gold and cream are the two ring colours the logo rows
// expect. Black and grey1c are what rows expect where no ring, frame or arrow is drawn.
const QColor gold(0xFFF2A33C);
const QColor cream(0xFFF5E9D7);
const QColor black(0xFF000000);
const QColor grey1c(0xFF1C1C1C);

// Lays an opaque colour over another, channel by channel, as t * alpha + u * (1 - alpha), rounded
// with std::lround; the result is opaque. Example: gold at 0.5 over black gives (121, 82, 30),
// since 0xA3 = 163 and 163 * 0.5 = 81.5 rounds away from zero to 82.
QColor over(const QColor &top, double alpha, const QColor &under)
{
    auto ch = [alpha](int t, int u) { return int(std::lround(t * alpha + u * (1 - alpha))); };
    return QColor(ch(top.red(), under.red()), ch(top.green(), under.green()), ch(top.blue(), under.blue()));
}

// Reads the pixel at the truncated integer point and fails the calling slot, through QVERIFY2's
// return, unless closeTo accepts it within tol. The message names the point and both colours via
// describe. The do/while(0) wrapper keeps the macro a single statement after an unbraced if.
#define PROBE(image, x, y, expected, tol)                                                           \
    do {                                                                                            \
        const QColor got = (image).pixelColor(int(x), int(y));                                      \
        QVERIFY2(closeTo(got, (expected), (tol)),                                                   \
                 qPrintable(QStringLiteral("at (%1, %2): %3, expected %4")                          \
                                .arg(x).arg(y).arg(describe(got), describe(expected))));            \
    } while (0)
} // namespace

// Each slot is one QtTest case; a slot ending in _data fills the table of rows that the slot of
// the same name then runs once per row.
class TestLook : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drawnLogo_data();
    void drawnLogo();
    void marginOverlay_data();
    void marginOverlay();
    void marginText();
    void frameInTvMode();
    void frameOutsideTvMode();
    void fullScreenAreaInSmallDialog();
    void glassRimSweeps();
    void opaqueCardAtLevelOne();
    void innerRadiusNeverNegative();
    void glassDecision_data();
    void glassDecision();
    void curtain();
    void formatByteSize_data();
    void formatByteSize();
    void keepAwakeCounts();
};

void TestLook::drawnLogo_data()
{
    // The two stroke values go straight to the logo's stroke1 and stroke2 properties; at is the
    // probed pixel and expected its colour, checked within a tolerance of 6.
    QTest::addColumn<double>("stroke1");
    QTest::addColumn<double>("stroke2");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("expected");
    // d = 200: r = 42, w = 15; stroke1 0 puts the centres at 90 and 110, stroke1 1 at 56 and 144.
    QTest::newRow("closed: ring A left edge") << 0.0 << 0.0 << QPoint(48, 100) << gold;
    // Closed rings reach the outer edges at centre minus or plus r: 90 - 42 = 48 for A and 110 +
    // 42 = 152 for B.
    QTest::newRow("closed: ring B right edge") << 0.0 << 0.0 << QPoint(152, 100) << cream;
    // (90, 58) is A's top (100 - 42 = 58) and lies 46.5 px from B's centre, inside B's band of 42
    // ± 7.5, so cream here shows B is painted after A.
    QTest::newRow("closed: B drawn over A") << 0.0 << 0.0 << QPoint(90, 58) << cream;
    // The midpoint is 10 px from each centre, inside both holes, and with stroke2 at 0 nothing
    // else covers it.
    QTest::newRow("closed: no triangle") << 0.0 << 0.0 << QPoint(100, 100) << black;
    QTest::newRow("open: ring A top") << 1.0 << 0.0 << QPoint(56, 58) << gold;
    // 98 is exactly 42 px right of A's open centre at 56, on the ring's path, yet black: ring A's
    // gap sits on its right.
    QTest::newRow("open: ring A gap faces right") << 1.0 << 0.0 << QPoint(98, 100) << black;
    QTest::newRow("open: ring B top") << 1.0 << 0.0 << QPoint(144, 58) << cream;
    QTest::newRow("open: ring B far edge") << 1.0 << 0.0 << QPoint(186, 100) << cream;
    // 104 is 40 px left of B's centre at 144, within its band, yet black: B's gap faces left, and
    // stroke2 at 0 draws no triangle there.
    QTest::newRow("open: ring B gap left, no triangle") << 1.0 << 0.0 << QPoint(104, 100) << black;
    // With stroke2 at 1 the triangle fills the very pixel that the gap row above found black.
    QTest::newRow("open: triangle in the gap") << 1.0 << 1.0 << QPoint(98, 100) << gold;
    QTest::newRow("open: triangle near its tip") << 1.0 << 1.0 << QPoint(128, 100) << gold;
    // The tip falls between x = 128, still gold, and x = 136, black.
    QTest::newRow("open: beyond the tip") << 1.0 << 1.0 << QPoint(136, 100) << black;
    QTest::newRow("open: triangle top corner row") << 1.0 << 1.0 << QPoint(76, 70) << gold;
    // stroke2 acts as the triangle's opacity: at 0.5 the pixel is gold half over black, (121, 82,
    // 30).
    QTest::newRow("half opaque triangle") << 1.0 << 0.5 << QPoint(110, 100) << over(gold, 0.5, black);
    // A NaN stroke2 leaves the pixel black, as if no triangle were drawn.
    QTest::newRow("NaN draws no triangle") << 1.0 << qQNaN() << QPoint(110, 100) << black;
}

void TestLook::drawnLogo()
{
    QFETCH(double, stroke1);
    QFETCH(double, stroke2);
    QFETCH(QPoint, at);
    QFETCH(QColor, expected);
    // The logo fills the 200 x 200 scene, so item and image coordinates agree; both strokes are
    // set after loading and before the grab.
    LookScene scene(QSize(200, 200), "import QtQuick\nimport Telvar.Shell\nDrawnLogo { objectName: 'logo'; width: 200; height: 200 }");
    QQuickItem *logo = scene.item(QStringLiteral("logo"));
    QVERIFY(logo);
    logo->setProperty("stroke1", stroke1);
    logo->setProperty("stroke2", stroke2);
    const QImage img = scene.grab();
    PROBE(img, at.x(), at.y(), expected, 6);
}

void TestLook::marginOverlay_data()
{
    // size serves both as the scene size and as the overlay size. margin goes to both horizontal
    // and vertical and is in percent, as the 10 rows show.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("margin");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("expected");
    // Same ARGB value as the color given in the overlay's QML below, so frame, brackets and arrows
    // must match it within 8.
    const QColor c(0xFF00C2C7);
    const QSize hd(1920, 1080);
    // 0/0: frame over the outermost 6 px, bracket 90 from (7, 7), arrow 120 with its tip on the corner.
    QTest::newRow("0: frame band") << hd << 0.0 << QPoint(3, 540) << c;
    QTest::newRow("0: inside the frame") << hd << 0.0 << QPoint(8, 540) << grey1c;
    // The two arrow tips reach the very first and very last pixel, (0, 0) and (1919, 1079).
    QTest::newRow("0: arrow tip top-left") << hd << 0.0 << QPoint(0, 0) << c;
    QTest::newRow("0: arrow tip bottom-right") << hd << 0.0 << QPoint(1919, 1079) << c;
    // The bracket runs 90 px down from y = 7 to 97, so y = 95 lies on it and y = 110 lies past it.
    QTest::newRow("0: bracket end") << hd << 0.0 << QPoint(10, 95) << c;
    QTest::newRow("0: past the bracket") << hd << 0.0 << QPoint(10, 110) << grey1c;
    // The shaft runs along the diagonal. Since 1.6 × 120 = 192, (150, 150) lies on it and (200,
    // 200) beyond its end.
    QTest::newRow("0: arrow shaft") << hd << 0.0 << QPoint(150, 150) << c;
    QTest::newRow("0: shaft ends at 1.6 arrow") << hd << 0.0 << QPoint(200, 200) << grey1c;
    // x = 1909 mirrors x = 10 from the right edge (1919 - 10).
    QTest::newRow("0: top-right bracket") << hd << 0.0 << QPoint(1909, 95) << c;
    // 10/10: bands of 192 and 108 px, I = 1536 x 864.
    QTest::newRow("10: black band left") << hd << 10.0 << QPoint(100, 540) << black;
    QTest::newRow("10: black band top") << hd << 10.0 << QPoint(960, 50) << black;
    QTest::newRow("10: frame inside I") << hd << 10.0 << QPoint(195, 540) << c;
    QTest::newRow("10: inner area") << hd << 10.0 << QPoint(200, 540) << grey1c;
    // I's last pixel is at 192 + 1536 - 1 = 1727 across and 108 + 864 - 1 = 971 down; 3 px further
    // each way lies in the black band.
    QTest::newRow("10: arrow tip on I's corner") << hd << 10.0 << QPoint(1727, 971) << c;
    QTest::newRow("10: outside I's corner") << hd << 10.0 << QPoint(1730, 974) << black;
    // 160 x 120: bracket 24 (not 14.4), arrow 30 (not 19.2).
    QTest::newRow("small: bracket raised to 24") << QSize(160, 120) << 0.0 << QPoint(10, 29) << c;
    QTest::newRow("small: past the bracket") << QSize(160, 120) << 0.0 << QPoint(10, 34) << grey1c;
    // (20, 12) lies within 30 px of the top-left corner, where the arrow tip sits.
    QTest::newRow("small: arrow head raised to 30") << QSize(160, 120) << 0.0 << QPoint(20, 12) << c;
}

void TestLook::marginOverlay()
{
    QFETCH(QSize, size);
    QFETCH(double, margin);
    QFETCH(QPoint, at);
    QFETCH(QColor, expected);
    LookScene scene(size, "import QtQuick\nimport Telvar.Shell\nPictureMarginOverlay { objectName: 'o'; color: '#FF00C2C7' }");
    QQuickItem *o = scene.item(QStringLiteral("o"));
    QVERIFY(o);
    // The QML sets no size, so it comes from the row here; the margins follow, then one grab.
    o->setSize(size);
    o->setProperty("horizontal", margin);
    o->setProperty("vertical", margin);
    const QImage img = scene.grab();
    PROBE(img, at.x(), at.y(), expected, 8);
}

void TestLook::marginText()
{
    // Each percentage is printed with one decimal, as 0 becoming 0.0 shows.
    QCOMPARE(pictureMarginText(2.5, 1), QStringLiteral("BildRand(2.5 % x 1.0 %)"));
    QCOMPARE(pictureMarginText(0, 10), QStringLiteral("BildRand(0.0 % x 10.0 %)"));
    // marginInsets takes the horizontal percent first: 5 % of 1920 = 96 on the left and right, 2.5
    // % of 1080 = 27 on the top and bottom.
    QCOMPARE(marginInsets(5, 2.5, QSizeF(1920, 1080)), QMarginsF(96, 27, 96, 27));
}

// One frame of 5 % by 2.5 % holds a page with an opaque fill, a FullScreenArea around a video item
// that carries subtitle padding, and a second padding outside the area. frameInTvMode and
// frameOutsideTvMode both load it.
static const char *const kFrameScene = R"(
import QtQuick
import Telvar.Shell
PictureMarginFrame {
    objectName: 'frame'
    width: 1920; height: 1080
    horizontal: 5; vertical: 2.5
    Item {
        objectName: 'page'
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: '#FF336699' }
        FullScreenArea {
            objectName: 'area'
            anchors.fill: parent
            Item {
                objectName: 'video'
                MarginAwarePadding { objectName: 'subtitles'; anchors.fill: parent }
            }
        }
        MarginAwarePadding { objectName: 'plainPadding'; anchors.fill: parent }
    }
})";

void TestLook::frameInTvMode()
{
    LookScene scene(QSize(1920, 1080), kFrameScene);
    auto *frame = qobject_cast<PictureMarginFrame *>(scene.item(QStringLiteral("frame")));
    QVERIFY(frame);
    // The QML leaves tvMode unset. Switching it on moves the page in by the marginText insets:
    // 1920 - 2 × 96 = 1728 and 1080 - 2 × 27 = 1026.
    frame->setTvMode(true);
    QQuickItem *page = scene.item(QStringLiteral("page"));
    QCOMPARE(page->mapToScene(QPointF(0, 0)), QPointF(96, 27));
    QCOMPARE(page->size(), QSizeF(1728, 1026));

    // The insets attached to the page hold the margin and the inner size; totalSize adds them
    // back, 1728 + 192 by 1026 + 54.
    const auto insets = ScreenInsets::of(page);
    QVERIFY(insets);
    QCOMPARE(insets->insets, QMarginsF(96, 27, 96, 27));
    QCOMPARE(insets->innerSize, QSizeF(1728, 1026));
    QCOMPARE(insets->totalSize(), QSizeF(1920, 1080));

    QQuickItem *video = scene.item(QStringLiteral("video"));
    // Inside the inset page the area breaks out, so its video child sits at the scene origin with
    // the full screen size.
    QVERIFY(scene.item(QStringLiteral("area"))->property("breaksOut").toBool());
    QCOMPARE(video->mapToScene(QPointF(0, 0)), QPointF(0, 0));
    QCOMPARE(video->size(), QSizeF(1920, 1080));

    QQuickItem *subs = scene.item(QStringLiteral("subtitles"));
    // Padding inside the area adds the insets to base values of 16 at the sides and 24 at the
    // bottom; the top comes out at 27, the inset alone.
    QCOMPARE(subs->property("leftPadding").toDouble(), 16.0 + 96);
    QCOMPARE(subs->property("topPadding").toDouble(), 27.0);
    QCOMPARE(subs->property("rightPadding").toDouble(), 16.0 + 96);
    QCOMPARE(subs->property("bottomPadding").toDouble(), 24.0 + 27);
    // The padding outside the area keeps only the base values.
    QQuickItem *plain = scene.item(QStringLiteral("plainPadding"));
    QCOMPARE(plain->property("leftPadding").toDouble(), 16.0);
    QCOMPARE(plain->property("bottomPadding").toDouble(), 24.0);

    // The first grab keeps the window's default colour; the second is taken after the window turns
    // white.
    const QImage img = scene.grab();
    scene.window.setColor(Qt::white); // the margin's black is the frame's own, not the window's
    const QImage onWhite = scene.grab();
    // (40, 540) lies in the 96 px side band and (960, 10) in the 27 px top band; exact black there
    // on a white window must come from the frame.
    PROBE(onWhite, 40, 540, black, 0);
    PROBE(onWhite, 960, 10, black, 0);
    // x = 100 lies 4 px inside the page and shows its fill exactly.
    PROBE(img, 100, 540, QColor(0xFF336699), 0);

    // Switching TV mode off drops the margin without touching the stored values.
    frame->setTvMode(false);
    // The page is full size again, the area no longer breaks out and the subtitle padding falls
    // back to 16, while horizontal still reads 5.
    QCOMPARE(page->size(), QSizeF(1920, 1080));
    QVERIFY(!scene.item(QStringLiteral("area"))->property("breaksOut").toBool());
    QCOMPARE(subs->property("leftPadding").toDouble(), 16.0);
    QCOMPARE(frame->horizontal(), 5.0);
}

void TestLook::frameOutsideTvMode()
{
    LookScene scene(QSize(1920, 1080), kFrameScene);
    QQuickItem *page = scene.item(QStringLiteral("page"));
    QVERIFY(page);
    const auto insets = ScreenInsets::of(page);
    QVERIFY(insets);
    // Without TV mode the page still carries attached insets, but all of them are zero, and the
    // page fills the window.
    QVERIFY(insets->zero());
    QCOMPARE(page->size(), QSizeF(1920, 1080));
    scene.window.setColor(Qt::white);
    const QImage img = scene.grab();
    // Even on a white window the corner pixel shows the page fill, so no band is drawn.
    PROBE(img, 5, 5, QColor(0xFF336699), 0);
    // The frame itself gets no insets; only items inside it do.
    QVERIFY(!ScreenInsets::of(scene.item(QStringLiteral("frame"))));
}

void TestLook::fullScreenAreaInSmallDialog()
{
    // The FullScreenArea here sits in a 600 x 400 item inside a frame already in TV mode. Unlike
    // the page-filling area of kFrameScene, it does not break out, and its child keeps its own
    // place and size.
    LookScene scene(QSize(1920, 1080), R"(
import QtQuick
import Telvar.Shell
PictureMarginFrame {
    width: 1920; height: 1080; tvMode: true; horizontal: 5; vertical: 2.5
    Item {
        width: 600; height: 400
        FullScreenArea { objectName: 'area'; anchors.fill: parent; Item { objectName: 'child' } }
    }
})");
    QQuickItem *child = scene.item(QStringLiteral("child"));
    QVERIFY(child);
    QVERIFY(!scene.item(QStringLiteral("area"))->property("breaksOut").toBool());
    QCOMPARE(child->position(), QPointF(0, 0));
    QCOMPARE(child->size(), QSizeF(600, 400));
}

// A 200 x 200 panel at the scene origin, with radius 22 and TV mode on, shared by the three glass
// slots below.
static const char *const kGlassScene = R"(
import QtQuick
import Telvar.Shell
GlassPanel { objectName: 'panel'; x: 0; y: 0; width: 200; height: 200; radius: 22; tvMode: true }
)";

void TestLook::glassRimSweeps()
{
    LookScene scene(QSize(200, 200), kGlassScene);
    QQuickItem *panel = scene.item(QStringLiteral("panel"));
    QVERIFY(panel);
    const QColor primary(0xFFF2A33C);
    // v = 0 on a 200 x 200 box: the gradient runs corner to corner, t = (x + y) / 400.
    QImage img = scene.grab();
    PROBE(img, 178, 1, over(Qt::white, 0.85, black), 8);  // t = 0.45
    PROBE(img, 49, 198, primary, 8);                       // t = 0.62
    PROBE(img, 1, 100, QColor(208, 167, 110), 6);          // t = 0.25: 79 % of the way from P at 0.25 to H
    // At the end of the run the band has moved two box widths and left: t < 0 at that point.
    panel->setProperty("sheen", 1.0);
    img = scene.grab();
    PROBE(img, 49, 198, over(primary, 0.25, black), 8);
}

void TestLook::opaqueCardAtLevelOne()
{
    LookScene scene(QSize(200, 200), kGlassScene);
    QQuickItem *panel = scene.item(QStringLiteral("panel"));
    QVERIFY(panel);
    // Profile "an" together with performance level 1 turns glass off, the same case as the first
    // glassDecision row.
    panel->setProperty("profileGlass", QStringLiteral("an"));
    panel->setProperty("performanceLevel", 1);
    QVERIFY(!panel->property("glass").toBool());
    const QImage img = scene.grab();
    PROBE(img, 100, 100, QColor(0xFF252018), 1);                        // S6 of aurum
    // The outermost column is gold at 0.22 over the card colour. One column in is plain card
    // again, which bounds the outline's width.
    PROBE(img, 0, 100, over(QColor(0xFFF2A33C), 0.22, QColor(0xFF252018)), 4); // 1 px outline
    PROBE(img, 1, 100, QColor(0xFF252018), 2);
}

void TestLook::innerRadiusNeverNegative()
{
    LookScene scene(QSize(200, 200), kGlassScene);
    QQuickItem *panel = scene.item(QStringLiteral("panel"));
    QVERIFY(panel);
    // A radius of 2 would leave a negative inner radius once the rim is taken off; innerRadius is
    // held at 0 instead.
    panel->setProperty("radius", 2.0);
    QCOMPARE(panel->property("innerRadius").toDouble(), 0.0);
    // The pane's corner is square: its corner pixel is pane, like its neighbour along the edge.
    const QImage img = scene.grab();
    // Matching (4, 3) and differing from (1, 3) shows the pane reaching into a square corner while
    // the outer column is something else.
    QVERIFY(closeTo(img.pixelColor(3, 3), img.pixelColor(4, 3), 6));
    QVERIFY(!closeTo(img.pixelColor(3, 3), img.pixelColor(1, 3), 6));
}

void TestLook::glassDecision_data()
{
    // level is the performance level, profile the profile's glass setting, device the device
    // default, and glass the expected decision.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("glass");
    // Any level above 0 rules out glass, whatever the profile and the device say.
    QTest::newRow("profile on, level 1") << 1 << "an" << true << false;
    // At level 0, an explicit "an" or "aus" overrides the device; an empty setting takes the
    // device's value.
    QTest::newRow("profile on") << 0 << "an" << false << true;
    QTest::newRow("profile off, device on") << 0 << "aus" << true << false;
    QTest::newRow("empty follows device on") << 0 << "" << true << true;
    QTest::newRow("empty follows device off") << 0 << "" << false << false;
    QTest::newRow("level 2") << 2 << "" << true << false;
}

void TestLook::glassDecision()
{
    QFETCH(int, level);
    QFETCH(QString, profile);
    QFETCH(bool, device);
    QFETCH(bool, glass);
    // useGlassDesign is a free function and is checked here without any scene.
    QCOMPARE(useGlassDesign(level, profile, device), glass);
}

void TestLook::curtain()
{
    // Very dark primaries still give a base of lightness 0.16; bright ones stop at 0.30.
    QCOMPARE(curtainBaseColour(QColor(0xFF101010)), QColor(41, 41, 41));
    QCOMPARE(curtainBaseColour(QColor(0xFFFFFFFF)), QColor(77, 77, 77));
    QVERIFY(std::abs(curtainBaseColour(QColor(0xFFF2A33C)).lightnessF() - 0.30) < 0.01);

    auto render = [](const QSize &size, const QColor &primary) {
        // An empty size gets a 1 x 1 image so a QPainter can open on it, while paintCurtain still
        // receives the empty size.
        QImage img(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        paintCurtain(p, size, primary, QColor(0xFFF7C987), QColor(0xFF171209));
        return img;
    };
    const QImage a = render(QSize(800, 450), QColor(0xFFF2A33C));
    // Equal inputs must give identical images, and a different primary must change the image.
    QCOMPARE(render(QSize(800, 450), QColor(0xFFF2A33C)), a);
    QVERIFY(render(QSize(800, 450), QColor(0xFF00C2C7)) != a);
    // The middle seam is darker than the folds beside it; the corners darker than the middle.
    const int seamLeft = a.pixelColor(400 - 12, 225).lightness();
    // The seam may be at most as light as the fold 12 px to its left; the + 1 turns < into ≤ on
    // integer lightness.
    QVERIFY(a.pixelColor(400, 225).lightness() < seamLeft + 1);
    QVERIFY(a.pixelColor(5, 445).lightness() < a.pixelColor(200, 225).lightness());
    // Width 0: only the ground, and the fold loop ends at once.
    render(QSize(0, 450), QColor(0xFFF2A33C));

    // The same painting goes through the CurtainPainter item in a scene, and its centre must not
    // be plain black.
    LookScene scene(QSize(400, 300), "import QtQuick\nimport Telvar.Shell\nCurtainPainter { width: 400; height: 300 }");
    QVERIFY(scene.root);
    const QImage onScreen = scene.grab();
    QVERIFY(onScreen.pixelColor(200, 150) != QColor(Qt::black));
}

void TestLook::formatByteSize_data()
{
    // Sizes below 1 GiB show as whole MB rounded half up; from 1 GiB on they show as GB with two
    // decimals, both in steps of 1024.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 MB";
    // 524288 is exactly half of 1048576, so it rounds up to 1 MB, while one byte less rounds down
    // to 0.
    QTest::newRow("half a MiB rounds up") << qint64(524288) << "1 MB";
    QTest::newRow("just under half") << qint64(524287) << "0 MB";
    // One byte under a GiB rounds to 1024 MB but stays in MB.
    QTest::newRow("byte under a GiB") << qint64(1073741823) << "1024 MB";
    QTest::newRow("one GiB") << qint64(1073741824) << "1.00 GB";
    QTest::newRow("one and a half") << qint64(1610612736) << "1.50 GB";
    // 5 << 40 is 5 × 1024 GiB = 5120 GiB, still written in GB.
    QTest::newRow("no larger unit") << (qint64(5) << 40) << "5120.00 GB";
}

void TestLook::formatByteSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    // The leading :: picks the global formatter over this slot of the same name.
    QCOMPARE(::formatByteSize(bytes), text);
}

void TestLook::keepAwakeCounts()
{
    QList<bool> calls;
    // The applier records each on or off it is asked to apply. It captures calls by reference, so
    // it is cleared again before calls goes out of scope.
    KeepAwakeMarker::setApplier([&calls](bool on) { calls << on; });
    {
        LookScene scene(QSize(100, 100), R"(
import QtQuick
import Telvar.Shell
Item {
    KeepAwakeMarker { objectName: 'one'; active: true }
    KeepAwakeMarker { objectName: 'two'; active: false }
})");
        QQuickItem *one = scene.item(QStringLiteral("one"));
        QQuickItem *two = scene.item(QStringLiteral("two"));
        QVERIFY(one && two);
        // Created active: counted at once.
        QCOMPARE(KeepAwakeMarker::activeCount(), 1);
        QCOMPARE(calls, QList<bool>{true});
        two->setProperty("active", true);
        // Activating the second marker raises the count to 2.
        QCOMPARE(KeepAwakeMarker::activeCount(), 2);
        // One of two stops: still awake.
        one->setProperty("active", false);
        QCOMPARE(KeepAwakeMarker::activeCount(), 1);
        QCOMPARE(calls.last(), true);
        // Flipping repeatedly counts once at any time.
        for (int i = 0; i < 3; ++i) {
            one->setProperty("active", true);
            one->setProperty("active", true);
            one->setProperty("active", false);
        }
        QCOMPARE(KeepAwakeMarker::activeCount(), 1);
        // From here on, calls holds only what the removal triggers.
        calls.clear();
        // Removing the active one releases its count.
        delete two;
        QCOMPARE(KeepAwakeMarker::activeCount(), 0);
        // Deleting the last active marker drops the count to 0 and applies off exactly once.
        QCOMPARE(calls, QList<bool>{false});
    }
    // Destroying the scene with its remaining inactive marker leaves nothing counted.
    QCOMPARE(KeepAwakeMarker::activeCount(), 0);
    // An empty applier detaches the lambda that refers to calls.
    KeepAwakeMarker::setApplier({});
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
