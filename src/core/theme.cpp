/*
 * Builds the program's colour theme from an accent choice. accentColors gives each accent's
 * primary, highlight and background colours. generateDarkScheme derives a whole dark tonal scheme
 * from one seed by hue, saturation and lightness. buildAppTheme lays the accent's own colours and
 * fixed colours over that scheme. AppTheme holds one built ThemeData, which starts as Aurum, and
 * rebuilds it whole and emits changed when setAccent gets a different accent.
 */
#include "core/theme.h"

#include <cmath>

namespace {
QColor argb(QRgb v)
{
    // The top byte of the value is alpha, so each 0xFF… value here is fully opaque.
    return QColor::fromRgba(v);
}

// A colour of the seed's hue at the given tone (0..100) with the given saturation.
QColor tone(double hue, double saturation, double t)
{
    // hslHueF gives -1 for a grey, so a colourless seed uses hue 0. The tone becomes the lightness
    // (80 gives 0.8), and saturation and lightness are held to 0..1.
    return QColor::fromHslF(float(hue < 0 ? 0 : hue), float(std::clamp(saturation, 0.0, 1.0)),
                            float(std::clamp(t / 100.0, 0.0, 1.0)));
}
} // namespace

AccentColors accentColors(AppAccent accent)
{
    switch (accent) {
    case AppAccent::nova:
        return {QStringLiteral("Nova"), argb(0xFFB3A284), argb(0xFFD8C9AE), argb(0xFF171209), std::nullopt, false};
    case AppAccent::amber:
        return {QStringLiteral("Amber"), argb(0xFFFF7A18), argb(0xFFFFB067), argb(0xFF120C06), std::nullopt, false};
    case AppAccent::aurum:
        // Aurum leaves the switch and takes the colours after it, and so does any value the switch
        // does not list.
        break;
    case AppAccent::lagoon:
        return {QStringLiteral("Lagoon"), argb(0xFF00C2C7), argb(0xFF6FE3E6), argb(0xFF061214), std::nullopt, false};
    case AppAccent::ember:
        return {QStringLiteral("Ember"), argb(0xFFE23E57), argb(0xFFFF8095), argb(0xFF140608), std::nullopt, false};
    case AppAccent::nebula:
        return {QStringLiteral("Nebula"), argb(0xFFFF9A3D), argb(0xFFFFC384), argb(0xFF0A1126), std::nullopt, false};
    case AppAccent::cobalt:
        // Only Cobalt and Twilight give their own on-primary colour; for the others the generated
        // one stays. Only Twilight sets the last flag.
        return {QStringLiteral("Cobalt"), argb(0xFF2E6BFF), argb(0xFF8AB0FF), argb(0xFF050A1A), argb(0xFFFFFFFF), false};
    case AppAccent::twilight:
        return {QStringLiteral("Twilight"), argb(0xFF2E6BFF), argb(0xFFFFA654), argb(0xFF060B1C), argb(0xFFFFFFFF), true};
    }
    return {QStringLiteral("Aurum"), argb(0xFFF2A33C), argb(0xFFF7C987), argb(0xFF171209), std::nullopt, false};
}

AppAccent appAccentFromName(const QString &name)
{
    return accentFromName(name);
}

QColor withAlpha(const QColor &c, double a)
{
    QColor out = c;
    // The factor is a share of full opacity, rounded: 0.20 gives 51 and 0.45 gives 115.
    out.setAlpha(int(std::lround(a * 255.0)));
    return out;
}

QColor mixTowardWhite(const QColor &c, double t)
{
    // Each channel moves the share t of its distance to 255: a channel of 20 at t 0.06 becomes 20
    // + 235 × 0.06 = 34.1, rounded to 34. Alpha is kept.
    auto mix = [t](int v) { return int(std::lround(v + (255 - v) * t)); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()), c.alpha());
}

TonalScheme generateDarkScheme(const QColor &seed)
{
    const double h = seed.hslHueF();
    const double s = seed.hslSaturationF();
    // Palettes of the scheme: primary keeps the seed's colourfulness, secondary is muted,
    // tertiary is turned by 60 degrees, the neutrals carry only a trace of the hue.
    const double ps = std::max(s, 0.48);
    // The primary's saturation is at least 0.48, so even a nearly grey seed gives a coloured
    // primary. A seed of saturation 0.2 gives 0.48 for the primary, 0.06 for the secondary, 0.012
    // for the neutral and 0.024 for the neutral variant.
    const double ss = std::min(s, 1.0) * 0.3;
    // fmod keeps the turned hue in 0..1: 0.9 plus one sixth is about 1.067, which wraps to 0.067.
    const double th = h < 0 ? 0 : std::fmod(h + 60.0 / 360.0, 1.0);
    const double ns = std::min(s, 1.0) * 0.06;
    const double nvs = std::min(s, 1.0) * 0.12;
    TonalScheme sc;
    // The dark pattern: each colour is a light tone (80) with dark content on it (20), and each
    // container is dark (30) with light content (90).
    sc.primary = tone(h, ps, 80);
    sc.onPrimary = tone(h, ps, 20);
    sc.primaryContainer = tone(h, ps, 30);
    sc.onPrimaryContainer = tone(h, ps, 90);
    sc.secondary = tone(h, ss, 80);
    sc.onSecondary = tone(h, ss, 20);
    sc.secondaryContainer = tone(h, ss, 30);
    sc.onSecondaryContainer = tone(h, ss, 90);
    sc.tertiary = tone(th, ps * 0.6, 80);
    sc.onTertiary = tone(th, ps * 0.6, 20);
    sc.tertiaryContainer = tone(th, ps * 0.6, 30);
    sc.onTertiaryContainer = tone(th, ps * 0.6, 90);
    sc.error = argb(0xFFFFB4AB);
    sc.onError = argb(0xFF690005);
    sc.errorContainer = argb(0xFF93000A);
    sc.onErrorContainer = argb(0xFFFFDAD6);
    sc.surface = tone(h, ns, 6);
    sc.onSurface = tone(h, ns, 90);
    sc.surfaceVariant = tone(h, nvs, 30);
    sc.onSurfaceVariant = tone(h, nvs, 80);
    sc.surfaceContainerLow = tone(h, ns, 10);
    sc.surfaceContainer = tone(h, ns, 12);
    sc.surfaceContainerHigh = tone(h, ns, 17);
    sc.outline = tone(h, nvs, 60);
    sc.outlineVariant = tone(h, nvs, 30);
    sc.inverseSurface = tone(h, ns, 90);
    sc.inversePrimary = tone(h, ps, 40);
    sc.shadow = argb(0xFF000000);
    sc.scrim = argb(0xFF000000);
    return sc;
}

ThemeData buildAppTheme(AppAccent accent)
{
    const AccentColors a = accentColors(accent);
    const QColor P = a.primary, H = a.highlight, B = a.background;
    const QColor white = argb(0xFFFFFFFF);
    // The background lifted 6 % and 11 % toward white: S6 for cards, drawers, rails and bars, S11
    // for dialogs, menus and snack bars.
    const QColor S6 = mixTowardWhite(B, 0.06);
    const QColor S11 = mixTowardWhite(B, 0.11);

    ThemeData d;
    d.accent = accent;
    // The generated scheme fills every slot. Then primary, secondary and the surfaces are replaced
    // by the accent's own colours, so they match the accent exactly while the other slots stay
    // derived.
    d.scheme = generateDarkScheme(P);
    d.scheme.primary = P;
    if (a.onPrimary)
        d.scheme.onPrimary = *a.onPrimary;
    d.scheme.secondary = H;
    d.scheme.surface = S6;
    d.scheme.surfaceContainerLow = S6;
    d.scheme.surfaceContainerHigh = S11;
    d.canvas = B;
    d.pageBackground = B;
    d.focusColor = withAlpha(white, 0.20);
    d.textColor = argb(kTextColour);

    d.appBarBackground = B;
    d.appBarLine = withAlpha(P, 0.45);
    d.cardBackground = S6;
    d.cardOutline = withAlpha(P, 0.34);
    d.dialogBackground = S11;
    d.dialogOutline = withAlpha(P, 0.45);
    d.menuBackground = S11;
    d.menuOutline = withAlpha(P, 0.40);
    d.snackBackground = S11;
    d.snackText = argb(kTextColour);
    d.snackOutline = withAlpha(P, 0.45);
    d.drawerBackground = S6;
    d.drawerLine = withAlpha(P, 0.45);
    d.divider = withAlpha(white, 0.07);
    d.listSelectedContent = H;
    d.listSelectedBackground = withAlpha(P, 0.16);
    d.progress = P;
    d.focusOverlay = withAlpha(white, 0.20);
    d.focusOutline = white;
    d.outlinedButtonForeground = H;
    d.outlinedButtonOutline = withAlpha(P, 0.70);
    d.railBackground = S6;
    d.railSelected = H;
    d.railUnselectedIcon = withAlpha(white, 0.70);
    d.railIndicator = withAlpha(P, 0.30);
    d.barBackground = S6;
    d.barIndicator = withAlpha(P, 0.30);
    d.barSelected = H;
    d.barUnselected = withAlpha(white, 0.70);
    d.fieldFill = withAlpha(white, 0.04);
    d.fieldOutline = withAlpha(P, 0.34);
    d.fieldFocusedOutline = P;

    const QColor text = argb(kTextColour);
    d.white = white;
    d.black = argb(0xFF000000);
    d.textQuiet = withAlpha(text, 0.70);
    d.textFaint = withAlpha(text, 0.60);
    d.textLine = withAlpha(text, 0.50);
    d.textHairline = withAlpha(text, 0.35);
    d.textWash = withAlpha(text, 0.10);
    d.frameFill = argb(0x3DFFFFFF);
    d.frameInner = white;
    d.frameOuter = d.black;
    d.scrim = withAlpha(d.black, 0.60);
    d.shade = withAlpha(d.black, 0.54);
    d.warning = argb(0xFFFF9800);
    d.caution = argb(0xFFFFB300);
    d.errorText = argb(0xFFE57373);
    d.success = argb(0xFF4CAF50);
    d.offline = argb(0xFFFF5252);
    d.bannerMaintenance = QColor(179, 38, 30);
    d.bannerExpired = QColor(183, 28, 28);
    d.bannerWarning = QColor(230, 81, 0);
    // The intro draws the product's own warm colours whatever the accent.
    d.introGround = argb(0xFF171209);
    d.introGlow = argb(0xFF221A10);
    d.introVersion = argb(0xFFB3A284);
    d.introTitle = text;
    d.introTagline = argb(0xFFF2A33C);
    // The shine band's colours (F5E9D7, F2A33C, F5E9D7) multiplied with the title's.
    d.introShineEdge = argb(0xFFEBD5B5);
    d.introShineMid = argb(0xFFE99533);
    return d;
}

AppTheme::AppTheme() : m_d(buildAppTheme(AppAccent::aurum)) {}

AppTheme *AppTheme::instance()
{
    // Created on the first call; every later call returns the same object.
    static AppTheme *theme = new AppTheme;
    return theme;
}

void AppTheme::setAccent(AppAccent accent)
{
    // The same accent neither rebuilds the theme nor emits changed.
    if (accent == m_d.accent)
        return;
    m_d = buildAppTheme(accent);
    emit changed();
}

QString AppTheme::accentName() const
{
    return enumName(m_d.accent);
}
