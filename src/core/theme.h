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

// Everything buildAppTheme gives the view tree. Every colour a screen draws comes from here:
// the accent's roles, and the fixed colours of the look that stay the same under every accent.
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

    // Fixed colours of the look.
    QColor white, black;
    QColor textQuiet;     // the text colour at 0.70: second lines, unselected labels
    QColor textFaint;     // at 0.60: small print, hints
    QColor textLine;      // at 0.50: outlines of chips and unfocused segments
    QColor textHairline;  // at 0.35: frames of notes
    QColor textWash;      // at 0.10: the fill of rows and cards on the page
    QColor frameFill;     // the focus frame: white at 61/255 inside,
    QColor frameInner;    // a white line inside the edge,
    QColor frameOuter;    // and a black line outside it
    QColor scrim;         // black at 0.60 behind modal sheets
    QColor shade;         // black at 0.54 behind text over pictures
    QColor warning;       // orange: unencrypted addresses
    QColor caution;       // amber: the set-up page's http warning
    QColor errorText;     // messages under fields
    QColor success;       // the chosen line's tick
    QColor offline;       // red accent of the offline banner
    QColor bannerMaintenance, bannerExpired, bannerWarning;
    QColor introGround, introGlow, introVersion, introTitle, introTagline, introShineEdge, introShineMid;
};

inline constexpr QRgb kTextColour = 0xFFF5E9D7;

ThemeData buildAppTheme(AppAccent accent);

// The theme as QML sees it (the singleton "Theme" of Telvar.Shell): one object whose
// properties all change together when the accent changes. The application has one; the root
// sets its accent.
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
    TELVAR_THEME_COLOUR(errorContainer)
    TELVAR_THEME_COLOUR(onErrorContainer)
    TELVAR_THEME_COLOUR(textColor)
    TELVAR_THEME_COLOUR(focusColor)
    TELVAR_THEME_COLOUR(focusOverlay)
    TELVAR_THEME_COLOUR(focusOutline)
    TELVAR_THEME_COLOUR(cardBackground)
    TELVAR_THEME_COLOUR(cardOutline)
    TELVAR_THEME_COLOUR(dialogBackground)
    TELVAR_THEME_COLOUR(dialogOutline)
    TELVAR_THEME_COLOUR(menuBackground)
    TELVAR_THEME_COLOUR(menuOutline)
    TELVAR_THEME_COLOUR(snackBackground)
    TELVAR_THEME_COLOUR(snackOutline)
    TELVAR_THEME_COLOUR(divider)
    TELVAR_THEME_COLOUR(listSelectedContent)
    TELVAR_THEME_COLOUR(listSelectedBackground)
    TELVAR_THEME_COLOUR(progress)
    TELVAR_THEME_COLOUR(outlinedButtonForeground)
    TELVAR_THEME_COLOUR(outlinedButtonOutline)
    TELVAR_THEME_COLOUR(railBackground)
    TELVAR_THEME_COLOUR(railSelected)
    TELVAR_THEME_COLOUR(railUnselectedIcon)
    TELVAR_THEME_COLOUR(railIndicator)
    TELVAR_THEME_COLOUR(barBackground)
    TELVAR_THEME_COLOUR(barIndicator)
    TELVAR_THEME_COLOUR(barSelected)
    TELVAR_THEME_COLOUR(barUnselected)
    TELVAR_THEME_COLOUR(fieldFill)
    TELVAR_THEME_COLOUR(fieldOutline)
    TELVAR_THEME_COLOUR(fieldFocusedOutline)
    TELVAR_THEME_COLOUR(white)
    TELVAR_THEME_COLOUR(black)
    TELVAR_THEME_COLOUR(textQuiet)
    TELVAR_THEME_COLOUR(textFaint)
    TELVAR_THEME_COLOUR(textLine)
    TELVAR_THEME_COLOUR(textHairline)
    TELVAR_THEME_COLOUR(textWash)
    TELVAR_THEME_COLOUR(frameFill)
    TELVAR_THEME_COLOUR(frameInner)
    TELVAR_THEME_COLOUR(frameOuter)
    TELVAR_THEME_COLOUR(scrim)
    TELVAR_THEME_COLOUR(shade)
    TELVAR_THEME_COLOUR(warning)
    TELVAR_THEME_COLOUR(caution)
    TELVAR_THEME_COLOUR(errorText)
    TELVAR_THEME_COLOUR(success)
    TELVAR_THEME_COLOUR(offline)
    TELVAR_THEME_COLOUR(bannerMaintenance)
    TELVAR_THEME_COLOUR(bannerExpired)
    TELVAR_THEME_COLOUR(bannerWarning)
    TELVAR_THEME_COLOUR(introGround)
    TELVAR_THEME_COLOUR(introGlow)
    TELVAR_THEME_COLOUR(introVersion)
    TELVAR_THEME_COLOUR(introTitle)
    TELVAR_THEME_COLOUR(introTagline)
    TELVAR_THEME_COLOUR(introShineEdge)
    TELVAR_THEME_COLOUR(introShineMid)
#undef TELVAR_THEME_COLOUR
    Q_PROPERTY(int colourAnimationMs READ colourAnimationMs CONSTANT)
public:
    // The application's one theme.
    static AppTheme *instance();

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
    QColor errorContainer() const { return m_d.scheme.errorContainer; }
    QColor onErrorContainer() const { return m_d.scheme.onErrorContainer; }
#define TELVAR_THEME_FIELD(name) QColor name() const { return m_d.name; }
    TELVAR_THEME_FIELD(textColor)
    TELVAR_THEME_FIELD(focusColor)
    TELVAR_THEME_FIELD(focusOverlay)
    TELVAR_THEME_FIELD(focusOutline)
    TELVAR_THEME_FIELD(cardBackground)
    TELVAR_THEME_FIELD(cardOutline)
    TELVAR_THEME_FIELD(dialogBackground)
    TELVAR_THEME_FIELD(dialogOutline)
    TELVAR_THEME_FIELD(menuBackground)
    TELVAR_THEME_FIELD(menuOutline)
    TELVAR_THEME_FIELD(snackBackground)
    TELVAR_THEME_FIELD(snackOutline)
    TELVAR_THEME_FIELD(divider)
    TELVAR_THEME_FIELD(listSelectedContent)
    TELVAR_THEME_FIELD(listSelectedBackground)
    TELVAR_THEME_FIELD(progress)
    TELVAR_THEME_FIELD(outlinedButtonForeground)
    TELVAR_THEME_FIELD(outlinedButtonOutline)
    TELVAR_THEME_FIELD(railBackground)
    TELVAR_THEME_FIELD(railSelected)
    TELVAR_THEME_FIELD(railUnselectedIcon)
    TELVAR_THEME_FIELD(railIndicator)
    TELVAR_THEME_FIELD(barBackground)
    TELVAR_THEME_FIELD(barIndicator)
    TELVAR_THEME_FIELD(barSelected)
    TELVAR_THEME_FIELD(barUnselected)
    TELVAR_THEME_FIELD(fieldFill)
    TELVAR_THEME_FIELD(fieldOutline)
    TELVAR_THEME_FIELD(fieldFocusedOutline)
    TELVAR_THEME_FIELD(white)
    TELVAR_THEME_FIELD(black)
    TELVAR_THEME_FIELD(textQuiet)
    TELVAR_THEME_FIELD(textFaint)
    TELVAR_THEME_FIELD(textLine)
    TELVAR_THEME_FIELD(textHairline)
    TELVAR_THEME_FIELD(textWash)
    TELVAR_THEME_FIELD(frameFill)
    TELVAR_THEME_FIELD(frameInner)
    TELVAR_THEME_FIELD(frameOuter)
    TELVAR_THEME_FIELD(scrim)
    TELVAR_THEME_FIELD(shade)
    TELVAR_THEME_FIELD(warning)
    TELVAR_THEME_FIELD(caution)
    TELVAR_THEME_FIELD(errorText)
    TELVAR_THEME_FIELD(success)
    TELVAR_THEME_FIELD(offline)
    TELVAR_THEME_FIELD(bannerMaintenance)
    TELVAR_THEME_FIELD(bannerExpired)
    TELVAR_THEME_FIELD(bannerWarning)
    TELVAR_THEME_FIELD(introGround)
    TELVAR_THEME_FIELD(introGlow)
    TELVAR_THEME_FIELD(introVersion)
    TELVAR_THEME_FIELD(introTitle)
    TELVAR_THEME_FIELD(introTagline)
    TELVAR_THEME_FIELD(introShineEdge)
    TELVAR_THEME_FIELD(introShineMid)
#undef TELVAR_THEME_FIELD
    int colourAnimationMs() const { return m_d.colourAnimationMs; }
    // A theme colour at another opacity (screens bind to the colour, so they follow it).
    Q_INVOKABLE QColor alpha(const QColor &colour, double a) const { return withAlpha(colour, a); }

Q_SIGNALS:
    void changed();

private:
    AppTheme();
    ThemeData m_d;
};
