#pragma once
// A shown window that renders one inline QML scene of the Telvar.Shell look pieces, and a
// pixel probe with a tolerance for anti-aliasing and gradient interpolation.

#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

class LookScene
{
public:
    LookScene(const QSize &size, const QByteArray &qml);
    QQuickItem *item(const QString &objectName) const;
    QImage grab();

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

// True when every channel of `actual` lies within `tolerance` of `expected`.
bool closeTo(const QColor &actual, const QColor &expected, int tolerance = 4);
QString describe(const QColor &c);
