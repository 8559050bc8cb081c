// The cover tile: a local picture decoded at 120 px, cropped into the 60 x 84 frame with
// rounded corners; the fallback icon for no picture, a picture that cannot be loaded, and an
// address whose scheme is not written in lower case (read as a file, which does not exist).
#include "support/tempdatadir.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_LibraryPlugin)

class TestCoverTile : public QObject
{
    Q_OBJECT
    QQmlEngine engine;
    QQuickWindow window;

    std::unique_ptr<QQuickItem> tile(const QString &source)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Telvar.Library\nCoverTile { x: 20; y: 20 }", QUrl());
        std::unique_ptr<QQuickItem> t(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("source"), source}})));
        if (!t)
            qWarning() << component.errorString();
        else
            t->setParentItem(window.contentItem());
        return t;
    }
    static QQuickItem *child(QQuickItem *root, const QString &name)
    {
        return root->findChild<QQuickItem *>(name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setColor(Qt::white);
        window.resize(100, 124);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void fallback_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("none") << QString();
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/cover.jpg");
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://images.test/p.jpg");
    }
    void fallback()
    {
        QFETCH(QString, source);
        auto t = tile(source);
        QVERIFY(t);
        QCOMPARE(t->width(), 60.0);
        QCOMPARE(t->height(), 84.0);
        QVERIFY(!t->property("remote").toBool());
        QTRY_VERIFY(child(t.get(), "coverFallback")->isVisible());
        QVERIFY(!t->property("showsPicture").toBool());
    }

    void picture()
    {
        TempDataDir dir;
        QImage red(300, 400, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(dir.file("cover.png")));
        auto t = tile(dir.file("cover.png"));
        QVERIFY(t);
        QQuickItem *picture = child(t.get(), "coverPicture");
        QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(QSizeF(picture->implicitWidth(), picture->implicitHeight()), QSizeF(120, 160)); // decoded at 120 px
        QVERIFY(!child(t.get(), "coverFallback")->isVisible());
        const QImage shot = window.grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * dpr), int(y * dpr))); };
        QCOMPARE(at(50, 62), QColor(Qt::red));
        QVERIFY(at(20, 20).green() > 200); // the corner is rounded off: the white window shows
        QCOMPARE(at(50, 21), QColor(Qt::red));
    }
};

QTEST_MAIN(TestCoverTile)
#include "tst_covertile.moc"
