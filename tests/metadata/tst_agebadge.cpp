// The age badge as painted: nothing without a rating, the colours of each rating, a diamond
// that keeps its square's room in the layout.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

class AgeBadgeTest : public QObject
{
    Q_OBJECT

private slots:
    void painted_data()
    {
        QTest::addColumn<QString>("rating");
        QTest::addColumn<QRgb>("fill"); // 0: nothing drawn
        QTest::addColumn<QRgb>("ink");
        QTest::newRow("none") << "null" << QRgb(0) << QRgb(0);
        QTest::newRow("0") << "0" << QRgb(0xFFF5F5F5) << QRgb(0xDD000000);
        QTest::newRow("6") << "6" << QRgb(0xFFFFD400) << QRgb(0xFFFFFFFF);
        QTest::newRow("12") << "12" << QRgb(0xFF66BB44) << QRgb(0xFFFFFFFF);
        QTest::newRow("16") << "16" << QRgb(0xFF2E9BD6) << QRgb(0xFFFFFFFF);
        QTest::newRow("18") << "18" << QRgb(0xFFE53935) << QRgb(0xFFFFFFFF);
    }
    void painted()
    {
        QFETCH(QString, rating);
        QFETCH(QRgb, fill);
        QFETCH(QRgb, ink);
        QQuickWindow window;
        window.resize(200, 120);
        window.setColor(Qt::black);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Telvar.Shell\nRow { x: 40; y: 40; spacing: 0\n"
                                         "  FskBadge { objectName: \"badge\"; rating: %1; size: 40 }\n"
                                         "  Rectangle { objectName: \"after\"; width: 10; height: 10 } }")
                              .arg(rating)
                              .toUtf8(),
                          QUrl("qrc:/badge.qml"));
        std::unique_ptr<QQuickItem> row(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(row, qPrintable(component.errorString()));
        row->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *after = row->findChild<QQuickItem *>("after");
        // The turn takes no room of its own: the next item starts right after the square.
        QTRY_COMPARE(after->x(), fill ? 40.0 : 0.0);
        if (!fill)
            return;
        QQuickItem *badge = row->findChild<QQuickItem *>("badge");
        QCOMPARE(badge->property("fill").value<QColor>().rgba(), fill);
        QCOMPARE(badge->property("ink").value<QColor>().rgba(), ink);
        const QImage shot = window.grabWindow();
        // Left of the centre the fill shows; a corner of the square is empty, so it is a diamond.
        QCOMPARE(QColor(shot.pixel(40 + 6, 40 + 20)).rgb() | 0xFF000000, fill | 0xFF000000);
        QCOMPARE(QColor(shot.pixel(40 + 1, 40 + 1)).rgb(), QColor(Qt::black).rgb());
        QQuickItem *number = badge->findChild<QQuickItem *>("fskNumber");
        QCOMPARE(number->property("text").toString(), rating);
    }
};

QTEST_MAIN(AgeBadgeTest)
#include "tst_agebadge.moc"
