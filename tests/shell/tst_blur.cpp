// The backdrop blur under Xvfb: what lies behind it is blurred with a Gaussian of sigma 30
// (probed across a sharp red/blue edge against the normal distribution), and in TV mode or
// at performance level 1 or more the backdrop shows unblurred.
#include "lookfixture.h"

#include <QSGRendererInterface>
#include <QtTest>

#include <cmath>

namespace {
// Share of the right (blue) side that a Gaussian of sigma s mixes in at distance d left of the edge.
double blueShare(double d, double s) { return 0.5 * std::erfc(d / (s * std::sqrt(2.0))); }
} // namespace

class TestBlur : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); }

    void blurBehind_data()
    {
        QTest::addColumn<bool>("tvMode");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("blurred");
        QTest::newRow("level 0") << false << 0 << true;
        QTest::newRow("tv mode") << true << 0 << false;
        QTest::newRow("level 1") << false << 1 << false;
    }
    void blurBehind()
    {
        QFETCH(bool, tvMode);
        QFETCH(int, level);
        QFETCH(bool, blurred);
        const QByteArray qml = QByteArray("import QtQuick\n"
                                          "import Telvar.Shell\n"
                                          "Item {\n"
                                          "    width: 600; height: 300\n"
                                          "    Item {\n"
                                          "        id: picture\n"
                                          "        anchors.fill: parent\n"
                                          "        Rectangle { width: 300; height: 300; color: '#FF0000' }\n"
                                          "        Rectangle { x: 300; width: 300; height: 300; color: '#0000FF' }\n"
                                          "    }\n"
                                          "    BackdropBlur {\n"
                                          "        objectName: 'blur'\n"
                                          "        anchors.fill: parent\n"
                                          "        backdrop: picture\n")
                               + "        tvMode: " + (tvMode ? "true" : "false") + "\n"
                               + "        performanceLevel: " + QByteArray::number(level) + "\n"
                               + "        Rectangle { objectName: 'child'; x: 280; y: 260; width: 40; height: 40; color: '#00FF00' }\n"
                                 "    }\n"
                                 "}\n";
        LookScene scene(QSize(600, 300), qml);
        QVERIFY(scene.item(QStringLiteral("blur")));
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        // The child lies on top in every case.
        QTRY_VERIFY(closeTo(scene.grab().pixelColor(300, 280), QColor(0, 255, 0)));
        const QImage shot = scene.grab();
        shot.save(QStringLiteral("backdrop_blur_%1_%2.png").arg(tvMode).arg(level));
        for (int d : {0, 15, 30, 60}) {
            const QColor left = shot.pixelColor(300 - d - 1, 100);
            const QColor right = shot.pixelColor(300 + d, 100);
            if (!blurred) {
                QVERIFY2(closeTo(left, QColor(255, 0, 0)) && closeTo(right, QColor(0, 0, 255)),
                         qPrintable(describe(left) + QLatin1Char(' ') + describe(right)));
                continue;
            }
            const int blue = int(std::lround(255 * blueShare(d + 0.5, 30)));
            QVERIFY2(closeTo(left, QColor(255 - blue, 0, blue), 12), qPrintable(QString::number(d) + QLatin1Char(' ') + describe(left)));
            QVERIFY2(closeTo(right, QColor(blue, 0, 255 - blue), 12), qPrintable(QString::number(d) + QLatin1Char(' ') + describe(right)));
        }
    }
};

QTEST_MAIN(TestBlur)
#include "tst_blur.moc"
