#pragma once
// The application's theme in QML: `Theme` in Telvar.Shell is the one AppTheme that the root
// colours with the effective accent, so every screen of every area draws in the same colours.

#include "core/theme.h"

#include <QQmlEngine>

struct ThemeSingleton
{
    Q_GADGET
    QML_FOREIGN(AppTheme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
public:
    static AppTheme *create(QQmlEngine *, QJSEngine *engine)
    {
        AppTheme *theme = AppTheme::instance();
        engine->setObjectOwnership(theme, QJSEngine::CppOwnership);
        return theme;
    }
};
