/*
 * Renders an inline QML snippet in its own shown window for pixel checks. The root is created from
 * the bytes, parented under the content item and owned by root. grab() yields ARGB32 pixels, and
 * closeTo compares each channel, alpha included.
 */
#include "lookfixture.h"

#include <QtQml/QQmlExtensionPlugin>

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

LookScene::LookScene(const QSize &size, const QByteArray &qml)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setColor(Qt::black);
    window.resize(size);
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/look-test.qml")));
    // If creation fails or the root is not a QQuickItem, root stays empty; the warning is the only
    // sign, and item() then returns null.
    root.reset(qobject_cast<QQuickItem *>(component.create()));
    if (!root)
        qWarning().noquote() << component.errorString();
    else
        root->setParentItem(window.contentItem());
    window.show();
}

QQuickItem *LookScene::item(const QString &objectName) const
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root.get();
    return root->findChild<QQuickItem *>(objectName);
}

QImage LookScene::grab()
{
    return window.grabWindow().convertToFormat(QImage::Format_ARGB32);
}

bool closeTo(const QColor &a, const QColor &e, int t)
{
    return std::abs(a.red() - e.red()) <= t && std::abs(a.green() - e.green()) <= t
           && std::abs(a.blue() - e.blue()) <= t && std::abs(a.alpha() - e.alpha()) <= t;
}

QString describe(const QColor &c)
{
    return c.name(QColor::HexArgb);
}
