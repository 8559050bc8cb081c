/*
 * Draws the shell's painted pictures with QPainter: the two-ring logo with its triangle, the frame
 * for adjusting picture margins, and the curtain backdrop built from the accent colours. Each
 * picture is a free function of a size and plain values. DrawnLogo, PictureMarginOverlay and
 * CurtainPainter are QML items that store those values, call update() only when assign or a colour
 * comparison reports a change, and pass their size to the function in paint().
 */
#include "painters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {
// Paints again only when the value differs; a NaN on either side counts as different.
bool assign(double &field, double v)
{
    if (field == v)
        return false;
    field = v;
    return true;
}

QColor withAlpha(QColor c, double a)
{
    c.setAlpha(int(std::lround(a * 255)));
    return c;
}

// Linear interpolation of each ARGB channel, rounded.
QColor blend(const QColor &a, const QColor &b, double t)
{
    // Example: red 200 blended toward 0 at t = 0.72 gives lround(200 - 144) = 56. At t = 0 the
    // result is a, and at t = 1 it is b.
    auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()),
                  ch(a.alpha(), b.alpha()));
}

// An arc stroke on the circle around `centre`, angles in radians growing clockwise on screen.
void strokeArc(QPainter &p, QPointF centre, double r, double start, double sweep)
{
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    // QPainterPath counts degrees counter-clockwise; on screen (y down) clockwise is negative.
    const double startDeg = -start * 180.0 / M_PI;
    const double sweepDeg = -sweep * 180.0 / M_PI;
    QPainterPath path;
    // arcMoveTo places the pen at the arc's start, so no line is drawn from the path's origin.
    path.arcMoveTo(box, startDeg);
    path.arcTo(box, startDeg, sweepDeg);
    p.drawPath(path);
}
} // namespace

void paintDrawnLogo(QPainter &p, double d, double stroke1, double stroke2)
{
    const QColor gold(0xFFF2A33C);
    const QColor offWhite(0xFFF5E9D7);
    const QPointF c(d / 2, d / 2);
    // All sizes scale with d, the square's side: at d = 200 the rings have radius 42 and a 15 px
    // stroke.
    const double r = 0.21 * d;
    const double w = 0.075 * d;
    // e is how far each ring's centre sits from the middle. stroke1 = 0 gives 0.05 d (10 px at d =
    // 200), and stroke1 = 1 gives 0.22 d (44 px).
    const double e = (0.17 * stroke1 + 0.05) * d;

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    QPen pen(gold, w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Ring A opens to the right, ring B (drawn over it) to the left.
    strokeArc(p, QPointF(c.x() - e, c.y()), r, M_PI / 5, 8 * M_PI / 5);
    pen.setColor(offWhite);
    p.setPen(pen);
    strokeArc(p, QPointF(c.x() + e, c.y()), r, M_PI + M_PI / 5, 8 * M_PI / 5);

    if (stroke2 > 0) { // false for NaN as well
        const double g = c.x() + 0.015 * d;
        const double h = c.y();
        QPainterPath tri;
        tri.moveTo(g - 0.15 * d, h - 0.17 * d);
        tri.lineTo(g + 0.15 * d, h);
        tri.lineTo(g - 0.15 * d, h + 0.17 * d);
        tri.closeSubpath();
        QColor fill = gold;
        // Opacity follows stroke2 up to 1; larger values stay opaque.
        fill.setAlphaF(float(std::min(1.0, stroke2)));
        p.setPen(Qt::NoPen);
        p.fillPath(tri, fill);
    }
    p.restore();
}

void paintPictureMarginOverlay(QPainter &p, const QSizeF &size, double horizontal, double vertical,
                          const QColor &colour)
{
    const double W = size.width(), H = size.height();
    // Margins are percentages of each side: a 1920-wide item at horizontal 5 gives h = 96 px on
    // the left and right.
    const double h = W * horizontal / 100.0;
    const double v = H * vertical / 100.0;
    const QRectF inner(QPointF(h, v), QPointF(W - h, H - v));

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    // With odd-even filling, the two rectangles leave only the band between them, so black covers
    // the margins and the inner area gets its own grey.
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(QRectF(0, 0, W, H));
    outside.addRect(inner);
    p.fillPath(outside, QColor(0xFF000000));
    p.fillRect(inner, QColor(0xFF1C1C1C));

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // Insetting by half the 6 px pen keeps the border inside the inner rectangle.
    p.drawRect(inner.adjusted(3, 3, -3, -3));

    const double m = std::min(inner.width(), inner.height());
    // Both sizes follow the inner area's shorter side within fixed limits. At m = 500 the bracket
    // is 60 and the arrow 80; at m = 1000 they clamp to 90 and 120.
    const double bracket = std::clamp(0.12 * m, 24.0, 90.0);
    const double arrow = std::clamp(0.16 * m, 30.0, 120.0);
    struct Corner { QPointF at; double sx, sy; };
    const Corner corners[] = {
        {inner.topLeft(), 1, 1},
        {inner.topRight(), -1, 1},
        {inner.bottomLeft(), 1, -1},
        {inner.bottomRight(), -1, -1},
    };
    for (const Corner &k : corners) {
        const double x = k.at.x(), y = k.at.y(), sx = k.sx, sy = k.sy;
        // sx and sy point from each corner into the inner area, and the bracket's corner sits 7 px
        // inward.
        const QPointF q(x + 7 * sx, y + 7 * sy);
        QPainterPath br;
        br.moveTo(q.x() + sx * bracket, q.y());
        br.lineTo(q);
        br.lineTo(q.x(), q.y() + sy * bracket);
        p.setPen(QPen(colour, 14, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPath(br);

        p.setPen(QPen(colour, 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x + sx * 1.6 * arrow, y + sy * 1.6 * arrow),
                   QPointF(x + sx * 0.55 * arrow, y + sy * 0.55 * arrow));

        QPainterPath head;
        head.moveTo(x, y);
        // The head's tip is the inner corner itself, so each arrow points outward at its corner.
        // The shaft ends at 0.55 arrow, near the middle of the head's base.
        head.lineTo(x + sx * 0.75 * arrow, y + sy * 0.37 * arrow);
        head.lineTo(x + sx * 0.37 * arrow, y + sy * 0.75 * arrow);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.fillPath(head, colour);
    }
    p.restore();
}

QColor curtainBaseColour(const QColor &primary)
{
    const QColor hsl = primary.toHsl();
    const float hue = hsl.hslHueF();
    const double sat = std::clamp(double(hsl.hslSaturationF()) * 0.85, 0.0, 1.0);
    // Keeps the hue, cuts saturation by 15 % and pulls lightness into 0.16..0.30. The default
    // gold's lightness of about 0.59 becomes 0.33 and is then clamped to 0.30.
    const double light = std::clamp(double(hsl.lightnessF()) * 0.55, 0.16, 0.30);
    const QColor rgb = QColor::fromHslF(hue, float(sat), float(light), primary.alphaF()).toRgb();
    // Rebuilds the colour from rounded 8-bit channels with the original alpha.
    return QColor(int(std::lround(rgb.redF() * 255)), int(std::lround(rgb.greenF() * 255)),
                  int(std::lround(rgb.blueF() * 255)), primary.alpha());
}

void paintCurtain(QPainter &p, const QSizeF &size, const QColor &primary, const QColor &highlight,
                  const QColor &background)
{
    const double W = size.width(), H = size.height();
    const QColor black(0xFF000000);
    const QColor base = curtainBaseColour(primary);
    const QColor dark = blend(base, black, 0.72);
    const QColor light = blend(base, highlight, 0.30);
    const QColor ground = blend(background, black, 0.40);
    const QRectF all(0, 0, W, H);

    p.save();
    p.fillRect(all, ground);

    const double half = W / 2;
    for (int s : {-1, 1}) {
        double covered = 0;
        int u = 0;
        while (covered < half) {
            // Folds are about 4 % of W wide at the edge and 2.2 % near the middle, scaled by
            // 0.8..1.2 through the sine. At W = 1000, the first left fold is 40 × 0.832 ≈ 33 px
            // and the first right fold 40 × 1.168 ≈ 47 px, placed at x ≈ 953. Every fold is at
            // least 0.0176 W wide, so for W > 0 the loop ends; the last fold may reach past the
            // middle.
            const double v = ((1 - covered / half) * 0.018 + 0.022) * W
                             * ((std::sin(u * 2.39 + s) * 0.5 + 0.5) * 0.4 + 0.8);
            const double x = s < 0 ? covered : W - covered - v;
            // The extra half pixel overlaps the next fold so that no seam shows.
            const QRectF fold(x, 0, v + 0.5, H);
            QLinearGradient g(fold.left(), 0, fold.right(), 0);
            g.setColorAt(0, dark);
            g.setColorAt(0.3, base);
            g.setColorAt(0.5, light);
            g.setColorAt(0.7, base);
            g.setColorAt(1.0, dark);
            p.fillRect(fold, g);
            covered += v;
            ++u;
        }
    }

    // A dark seam, 1.2 % of W wide, shades the middle where the two halves meet.
    const double seamW = W * 0.012;
    const QRectF seam(W / 2 - seamW / 2, 0, seamW, H);
    QLinearGradient sg(seam.left(), 0, seam.right(), 0);
    sg.setColorAt(0, withAlpha(black, 0));
    sg.setColorAt(0.5, withAlpha(black, 0.70));
    sg.setColorAt(1, withAlpha(black, 0));
    p.fillRect(seam, sg);

    const double shortest = std::min(W, H);
    // Radial gradients are skipped when either side is zero.
    if (shortest > 0) {
        // The centre lies 0.125 H above the top edge, so the glow falls from above.
        QRadialGradient lightUp(QPointF(W / 2, H / 2 - 1.25 * H / 2), 1.25 * shortest);
        lightUp.setColorAt(0, withAlpha(highlight, 0.16));
        lightUp.setColorAt(1, withAlpha(black, 0));
        p.fillRect(all, lightUp);
    }

    QLinearGradient shade(0, 0, 0, H);
    shade.setColorAt(0, withAlpha(black, 0.55));
    shade.setColorAt(0.25, withAlpha(black, 0.30));
    shade.setColorAt(0.7, withAlpha(black, 0.45));
    shade.setColorAt(1.0, withAlpha(black, 0.90));
    p.fillRect(all, shade);

    if (shortest > 0) {
        QRadialGradient vignette(QPointF(W / 2, H / 2), shortest);
        vignette.setColorAt(0, withAlpha(black, 0));
        vignette.setColorAt(0.6, withAlpha(black, 0));
        vignette.setColorAt(1, withAlpha(black, 0.55));
        p.fillRect(all, vignette);
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------

DrawnLogo::DrawnLogo(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

void DrawnLogo::setLogoSize(double v)
{
    if (!assign(m_size, v))
        return;
    // The implicit size follows the logo size in both directions.
    setImplicitSize(v, v);
    update();
    emit logoSizeChanged();
}

void DrawnLogo::setStroke1(double v)
{
    if (!assign(m_stroke1, v))
        return;
    update();
    emit stroke1Changed();
}

void DrawnLogo::setStroke2(double v)
{
    if (!assign(m_stroke2, v))
        return;
    update();
    emit stroke2Changed();
}

void DrawnLogo::paint(QPainter *painter)
{
    // The area is square; only its width counts.
    paintDrawnLogo(*painter, width(), m_stroke1, m_stroke2);
}

PictureMarginOverlay::PictureMarginOverlay(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PictureMarginOverlay::setHorizontal(double v)
{
    if (!assign(m_horizontal, v))
        return;
    update();
    // Both margins share marginChanged.
    emit marginChanged();
}

void PictureMarginOverlay::setVertical(double v)
{
    if (!assign(m_vertical, v))
        return;
    update();
    emit marginChanged();
}

void PictureMarginOverlay::setColor(const QColor &c)
{
    if (c == m_colour)
        return;
    m_colour = c;
    update();
    emit colorChanged();
}

void PictureMarginOverlay::paint(QPainter *painter)
{
    paintPictureMarginOverlay(*painter, size(), m_horizontal, m_vertical, m_colour);
}

CurtainPainter::CurtainPainter(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void CurtainPainter::setPrimary(const QColor &c)
{
    if (c == m_primary)
        return;
    m_primary = c;
    update();
    emit accentChanged();
}

void CurtainPainter::setHighlight(const QColor &c)
{
    if (c == m_highlight)
        return;
    m_highlight = c;
    update();
    emit accentChanged();
}

void CurtainPainter::setBackground(const QColor &c)
{
    if (c == m_background)
        return;
    m_background = c;
    update();
    emit accentChanged();
}

void CurtainPainter::paint(QPainter *painter)
{
    paintCurtain(*painter, size(), m_primary, m_highlight, m_background);
}
