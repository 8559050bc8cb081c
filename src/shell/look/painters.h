#pragma once
// Pictures drawn in code: the logo mark of the intro (for builds without a brand logo
// picture), the picture-margin overlay of the calibration page and the first-start question,
// and the theatre curtain behind the cinema start page. Each item paints again only when one
// of its own values changes; numbers are compared as values, a NaN always counts as changed.

#include <QColor>
#include <QQmlEngine>
#include <QQuickPaintedItem>

class QPainter;

// The logo mark on a square of side `d`: two open rings, `stroke1` (0..1) how far they stand
// apart, and a play triangle between them whose opacity is `stroke2`.
void paintDrawnLogo(QPainter &p, double d, double stroke1, double stroke2);

// The margin frame for a margin of `horizontal`/`vertical` % on a canvas of `size`.
void paintPictureMarginOverlay(QPainter &p, const QSizeF &size, double horizontal, double vertical,
                          const QColor &colour);

// The curtain's base colour: the accent's primary with its lightness scaled by 0.55 (kept
// within 0.16..0.30) and its saturation by 0.85.
QColor curtainBaseColour(const QColor &primary);
void paintCurtain(QPainter &p, const QSizeF &size, const QColor &primary, const QColor &highlight,
                  const QColor &background);

class DrawnLogo : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double size READ logoSize WRITE setLogoSize NOTIFY logoSizeChanged)
    Q_PROPERTY(double stroke1 READ stroke1 WRITE setStroke1 NOTIFY stroke1Changed)
    Q_PROPERTY(double stroke2 READ stroke2 WRITE setStroke2 NOTIFY stroke2Changed)
public:
    explicit DrawnLogo(QQuickItem *parent = nullptr);
    double logoSize() const { return m_size; }
    void setLogoSize(double v);
    double stroke1() const { return m_stroke1; }
    void setStroke1(double v);
    double stroke2() const { return m_stroke2; }
    void setStroke2(double v);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void logoSizeChanged();
    void stroke1Changed();
    void stroke2Changed();

private:
    double m_size = 120;
    double m_stroke1 = 0;
    double m_stroke2 = 0;
};

class PictureMarginOverlay : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double horizontal READ horizontal WRITE setHorizontal NOTIFY marginChanged)
    Q_PROPERTY(double vertical READ vertical WRITE setVertical NOTIFY marginChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit PictureMarginOverlay(QQuickItem *parent = nullptr);
    double horizontal() const { return m_horizontal; }
    void setHorizontal(double v);
    double vertical() const { return m_vertical; }
    void setVertical(double v);
    QColor color() const { return m_colour; }
    void setColor(const QColor &c);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void marginChanged();
    void colorChanged();

private:
    double m_horizontal = 0;
    double m_vertical = 0;
    QColor m_colour = QColor(0xFFF2A33C);
};

// The painting of CurtainBackdrop; the accent's three colours are bound by the page.
class CurtainPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY accentChanged)
    Q_PROPERTY(QColor highlight READ highlight WRITE setHighlight NOTIFY accentChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY accentChanged)
public:
    explicit CurtainPainter(QQuickItem *parent = nullptr);
    QColor primary() const { return m_primary; }
    void setPrimary(const QColor &c);
    QColor highlight() const { return m_highlight; }
    void setHighlight(const QColor &c);
    QColor background() const { return m_background; }
    void setBackground(const QColor &c);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void accentChanged();

private:
    // aurum, the fallback accent, until the page binds the effective one.
    QColor m_primary = QColor(0xFFF2A33C);
    QColor m_highlight = QColor(0xFFF7C987);
    QColor m_background = QColor(0xFF171209);
};
