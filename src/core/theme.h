#pragma once
// The one look of Telvar: a dark theme coloured by one of eight accents. An accent carries
// its label and four colours; the theme derives every colour the standard controls use from
// it. Screens that paint their own surfaces read the accent's colours from here too.

#include "core/enums.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

struct AccentColors
{
    QString label;
    QColor primary;
    QColor highlight;
    QColor background;
    std::optional<QColor> onPrimary; // none: the generated scheme's colour stays
    bool twilightFlag = false;
};

// The accent table, in picker order (index 0..7).
AccentColors accentColors(AppAccent accent);
// The stored name exactly (case matters), else aurum.
AppAccent appAccentFromName(const QString &name);

// Colour X with its alpha set to round(a * 255).
QColor withAlpha(const QColor &c, double a);
// Each channel c becomes c + (255 - c) * t, rounded; alpha stays.
QColor mixTowardWhite(const QColor &c, double t);

// The colours of the dark tonal scheme generated from a seed colour, before the accent
// replaces its own roles. Tones follow the dark-scheme assignments of Material Design 3
// (primary 80, on-primary 20, containers 30/90, neutral surfaces 6..24); hue and chroma are
// taken from the seed in HSL, a close equivalent of the HCT palette.
struct TonalScheme
{
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLow, surfaceContainer, surfaceContainerHigh;
    QColor outline, outlineVariant, inverseSurface, inversePrimary, shadow, scrim;
};
TonalScheme generateDarkScheme(const QColor &seed);

// Everything buildAppTheme gives the view tree.
struct ThemeData
{
    AppAccent accent = AppAccent::aurum;
    TonalScheme scheme; // with the accent's replacements applied
    QColor canvas;      // B
    QColor pageBackground;
    QColor focusColor;  // white at 0.20
    QColor textColor;   // FFF5E9D7 for every text style
    // Controls.
    QColor appBarBackground, appBarLine;   double appBarLineWidth = 1.4;
    QColor cardBackground, cardOutline;    double cardRadius = 14;
    QColor dialogBackground, dialogOutline; double dialogRadius = 18;
    QColor menuBackground, menuOutline;    double menuRadius = 12;
    QColor snackBackground, snackText, snackOutline; double snackRadius = 12;
    QColor drawerBackground, drawerLine;
    QColor divider;                        double dividerThickness = 1;
    QColor listSelectedContent, listSelectedBackground;
    QColor progress;
    QColor focusOverlay;                   // switches and buttons while focused
    QColor focusOutline;                   double focusOutlineWidth = 4;
    QColor outlinedButtonForeground, outlinedButtonOutline; double outlinedButtonOutlineWidth = 1;
    QColor railBackground, railSelected, railUnselectedIcon, railIndicator; int railSelectedWeight = 600;
    QColor barBackground, barIndicator, barSelected, barUnselected; int barLabelSize = 12;
    QColor fieldFill, fieldOutline, fieldFocusedOutline; double fieldRadius = 12;
    double fieldOutlineWidth = 1, fieldFocusedOutlineWidth = 2, fieldLabelGap = 4;
    int colourAnimationMs = 200;
};

inline constexpr QRgb kTextColour = 0xFFF5E9D7;

ThemeData buildAppTheme(AppAccent accent);

// The theme as QML sees it: one object whose properties all change together when the accent
// changes.
class AppTheme : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString accentName READ accentName NOTIFY changed)
#define TELVAR_THEME_COLOUR(name) Q_PROPERTY(QColor name READ name NOTIFY changed)
    TELVAR_THEME_COLOUR(primary)
    TELVAR_THEME_COLOUR(onPrimary)
    TELVAR_THEME_COLOUR(secondary)
    TELVAR_THEME_COLOUR(highlight)
    TELVAR_THEME_COLOUR(background)
    TELVAR_THEME_COLOUR(canvas)
    TELVAR_THEME_COLOUR(surface)
    TELVAR_THEME_COLOUR(surfaceContainerLow)
    TELVAR_THEME_COLOUR(surfaceContainerHigh)
    TELVAR_THEME_COLOUR(onSurfaceVariant)
    TELVAR_THEME_COLOUR(error)
    TELVAR_THEME_COLOUR(textColor)
    TELVAR_THEME_COLOUR(focusColor)
    TELVAR_THEME_COLOUR(focusOverlay)
    TELVAR_THEME_COLOUR(focusOutline)
    TELVAR_THEME_COLOUR(cardOutline)
    TELVAR_THEME_COLOUR(dialogOutline)
    TELVAR_THEME_COLOUR(snackBackground)
    TELVAR_THEME_COLOUR(snackOutline)
    TELVAR_THEME_COLOUR(divider)
    TELVAR_THEME_COLOUR(outlinedButtonOutline)
#undef TELVAR_THEME_COLOUR
    Q_PROPERTY(int colourAnimationMs READ colourAnimationMs CONSTANT)
public:
    explicit AppTheme(QObject *parent = nullptr);
    void setAccent(AppAccent accent);
    const ThemeData &data() const { return m_d; }

    QString accentName() const;
    QColor primary() const { return m_d.scheme.primary; }
    QColor onPrimary() const { return m_d.scheme.onPrimary; }
    QColor secondary() const { return m_d.scheme.secondary; }
    QColor highlight() const { return accentColors(m_d.accent).highlight; }
    QColor background() const { return m_d.pageBackground; }
    QColor canvas() const { return m_d.canvas; }
    QColor surface() const { return m_d.scheme.surface; }
    QColor surfaceContainerLow() const { return m_d.scheme.surfaceContainerLow; }
    QColor surfaceContainerHigh() const { return m_d.scheme.surfaceContainerHigh; }
    QColor onSurfaceVariant() const { return m_d.scheme.onSurfaceVariant; }
    QColor error() const { return m_d.scheme.error; }
    QColor textColor() const { return m_d.textColor; }
    QColor focusColor() const { return m_d.focusColor; }
    QColor focusOverlay() const { return m_d.focusOverlay; }
    QColor focusOutline() const { return m_d.focusOutline; }
    QColor cardOutline() const { return m_d.cardOutline; }
    QColor dialogOutline() const { return m_d.dialogOutline; }
    QColor snackBackground() const { return m_d.snackBackground; }
    QColor snackOutline() const { return m_d.snackOutline; }
    QColor divider() const { return m_d.divider; }
    QColor outlinedButtonOutline() const { return m_d.outlinedButtonOutline; }
    int colourAnimationMs() const { return m_d.colourAnimationMs; }

Q_SIGNALS:
    void changed();

private:
    ThemeData m_d;
};
