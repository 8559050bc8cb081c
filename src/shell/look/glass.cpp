/*
 * Paints the three layers of a glass surface with QPainter and decides whether glass is used at
 * all. Each paint function fills a rounded box of the given size from a GlassColours set.
 * GlassPainter is the QML item that stores the part, radius, sheen and colours, schedules a
 * repaint when one changes, and passes its size and fields to the function for its part.
 */
#include "glass.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

bool useGlassDesign(int performanceLevel, const QString &profileGlass, bool glassDesign)
{
    if (performanceLevel >= 1)
        return false;
    if (profileGlass == QLatin1String("an"))
        return true;
    if (profileGlass == QLatin1String("aus"))
        return false;
    return glassDesign;
}

namespace {
QColor at(QColor c, double a)
{
    // Replaces the alpha rather than scaling it, with `a` running 0..1: 0.25 becomes lround(63.75)
    // = 64.
    c.setAlpha(int(std::lround(a * 255)));
    return c;
}

QPainterPath rounded(const QRectF &r, double radius)
{
    QPainterPath path;
    // A negative radius is treated as zero, which gives square corners.
    radius = std::max(0.0, radius);
    path.addRoundedRect(r, radius, radius);
    return path;
}
} // namespace

void paintGlassRim(QPainter &p, const QSizeF &size, double radius, double sheen, const GlassColours &c)
{
    const double W = size.width(), H = size.height();
    // From (4v - 1, -1) to (4v + 1, 1) in the box's own coordinates, -1..1 spanning each side.
    auto point = [W, H](double x, double y) { return QPointF(W / 2 * (1 + x), H / 2 * (1 + y)); };
    // The gradient axis runs diagonally, and sheen shifts it sideways by W for every 0.5. At 0 it
    // runs from the top-left to the bottom-right corner; at 0.5 it runs from the top-right corner
    // to (2W, H). Both end stops share one colour, so PadSpread fills the area beyond the band
    // evenly.
    QLinearGradient g(point(4 * sheen - 1, -1), point(4 * sheen + 1, 1));
    g.setColorAt(0, at(c.primary, 0.25));
    g.setColorAt(0.32, c.highlight);
    g.setColorAt(0.45, at(QColor(Qt::white), 0.85));
    g.setColorAt(0.62, c.primary);
    g.setColorAt(1.0, at(c.primary, 0.25));
    g.setSpread(QGradient::PadSpread);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(QRectF(0, 0, W, H), radius), g);
    p.restore();
}

void paintGlassPane(QPainter &p, const QSizeF &size, double radius, const GlassColours &c)
{
    const double W = size.width(), H = size.height();
    const QPainterPath shape = rounded(QRectF(0, 0, W, H), radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Clipping to the rounded shape also trims the 1.4 px top highlight at the corners.
    p.setClipPath(shape);
    QLinearGradient g(0, 0, W, H);
    g.setColorAt(0, at(c.primary, 0.16));
    g.setColorAt(0.45, at(c.background, 0.70));
    g.setColorAt(1.0, at(c.background, 0.86));
    p.fillRect(QRectF(0, 0, W, H), g);
    QLinearGradient line(0, 0, W, 0);
    line.setColorAt(0, at(QColor(Qt::white), 0.05));
    line.setColorAt(0.5, at(QColor(Qt::white), 0.55));
    line.setColorAt(1, at(QColor(Qt::white), 0.05));
    p.fillRect(QRectF(0, 0, W, 1.4), line);
    p.restore();
}

void paintGlassCard(QPainter &p, const QSizeF &size, double radius, const GlassColours &c)
{
    const QRectF box(0, 0, size.width(), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(box, radius), mixTowardWhite(c.background, 0.06));
    // A 1 px outline inside the edge.
    p.setPen(QPen(at(c.primary, 0.22), 1));
    p.setBrush(Qt::NoBrush);
    // Insetting by half a pixel, with the radius reduced by the same amount, keeps the 1 px pen
    // entirely inside the card's edge.
    p.drawPath(rounded(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    p.restore();
}

GlassPainter::GlassPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void GlassPainter::setPart(Part p)
{
    if (p == m_part)
        return;
    m_part = p;
    update();
    emit changed();
}

void GlassPainter::setRadius(double r)
{
    if (r == m_radius)
        return;
    m_radius = r;
    update();
    emit changed();
}

void GlassPainter::setSheen(double v)
{
    if (v == m_sheen)
        return;
    m_sheen = v;
    // Only the rim moves with the sheen.
    if (m_part == Rim)
        update();
    emit changed();
}

void GlassPainter::set(QColor &field, const QColor &c)
{
    if (c == field)
        return;
    field = c;
    // One changed signal serves every property.
    update();
    emit changed();
}

void GlassPainter::setPrimary(const QColor &c) { set(m_c.primary, c); }
void GlassPainter::setHighlight(const QColor &c) { set(m_c.highlight, c); }
void GlassPainter::setBackground(const QColor &c) { set(m_c.background, c); }

void GlassPainter::paint(QPainter *painter)
{
    switch (m_part) {
    case Rim:
        paintGlassRim(*painter, size(), m_radius, m_sheen, m_c);
        break;
    case Pane:
        paintGlassPane(*painter, size(), m_radius, m_c);
        break;
    case Card:
        paintGlassCard(*painter, size(), m_radius, m_c);
        break;
    }
}
