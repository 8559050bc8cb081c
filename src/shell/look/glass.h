#pragma once

#include "core/theme.h" // mixTowardWhite
// The glass surfaces of the start pages: the rim whose gradient sweeps as a sheen, the
// translucent inner pane, and the calm opaque card that replaces both when glass is off.
// GlassPanel.qml stacks them with the shadows and the backdrop blur; the accent's colours,
// the glass decision, TV mode and the performance level are bound from outside.

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QString>

class QPainter;

// Glass is off at performance level 1 or more; otherwise the profile's "an"/"aus" decides,
// and an empty (or any other) profile value follows the device-wide glassDesign.
bool useGlassDesign(int performanceLevel, const QString &profileGlass, bool glassDesign);

struct GlassColours
{
    QColor primary{0xFFF2A33C};
    QColor highlight{0xFFF7C987};
    QColor background{0xFF171209};
};


void paintGlassRim(QPainter &p, const QSizeF &size, double radius, double sheen, const GlassColours &c);
void paintGlassPane(QPainter &p, const QSizeF &size, double radius, const GlassColours &c);
void paintGlassCard(QPainter &p, const QSizeF &size, double radius, const GlassColours &c);

class GlassLook : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE bool useGlassDesign(int performanceLevel, const QString &profileGlass, bool glassDesign) const
    {
        return ::useGlassDesign(performanceLevel, profileGlass, glassDesign);
    }
    Q_INVOKABLE QColor mixTowardWhite(const QColor &c, double t) const { return ::mixTowardWhite(c, t); }
};

class GlassPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Part part READ part WRITE setPart NOTIFY changed)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(double sheen READ sheen WRITE setSheen NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY changed)
    Q_PROPERTY(QColor highlight READ highlight WRITE setHighlight NOTIFY changed)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY changed)
public:
    enum Part { Rim, Pane, Card };
    Q_ENUM(Part)

    explicit GlassPainter(QQuickItem *parent = nullptr);
    Part part() const { return m_part; }
    void setPart(Part p);
    double radius() const { return m_radius; }
    void setRadius(double r);
    double sheen() const { return m_sheen; }
    void setSheen(double v);
    QColor primary() const { return m_c.primary; }
    void setPrimary(const QColor &c);
    QColor highlight() const { return m_c.highlight; }
    void setHighlight(const QColor &c);
    QColor background() const { return m_c.background; }
    void setBackground(const QColor &c);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    void set(QColor &field, const QColor &c);
    Part m_part = Rim;
    double m_radius = 22;
    double m_sheen = 0;
    GlassColours m_c;
};
