#pragma once
// The picture margin for television sets that cut off the picture's edges (overscan): in TV
// mode the whole interface shrinks by a percentage of the screen width on the left and right
// and of the screen height at the top and bottom, and the margin shows black.
//
// PictureMarginFrame wraps everything below the app root and lays its content out inside the
// margin; descendants find it with ScreenInsets::of. FullScreenArea lets a full-screen page
// (intro, players, the calibration page) break out over the margin again, and
// MarginAwarePadding keeps subtitles inside the visible part while the video covers it all.
// The margin values and TV mode come from the settings store, bound by the app root.

#include <QMarginsF>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QSizeF>
#include <QString>

#include <optional>

// Pixel insets of a margin of `horizontal` % (each of left and right) and `vertical` %
// (each of top and bottom) on a screen of `screen`.
QMarginsF marginInsets(double horizontal, double vertical, const QSizeF &screen);

// The margin's text form, as in the log: BildRand(2.5 % x 1.0 %).
QString pictureMarginText(double horizontal, double vertical);

class PictureMarginFrame;

// What a descendant of a PictureMarginFrame learns about the margin.
struct ScreenInsets
{
    QMarginsF insets;
    QSizeF innerSize;

    // innerSize plus the insets: the physical screen.
    QSizeF totalSize() const;
    bool zero() const { return insets.isNull(); }

    // The nearest frame's values above `item`; nothing when `item` is not below a frame.
    static std::optional<ScreenInsets> of(const QQuickItem *item);
};

class PictureMarginFrame : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double horizontal READ horizontal WRITE setHorizontal NOTIFY marginChanged)
    Q_PROPERTY(double vertical READ vertical WRITE setVertical NOTIFY marginChanged)
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY marginChanged)
    Q_PROPERTY(double insetLeft READ insetLeft NOTIFY insetsChanged)
    Q_PROPERTY(double insetTop READ insetTop NOTIFY insetsChanged)
    Q_PROPERTY(double insetRight READ insetRight NOTIFY insetsChanged)
    Q_PROPERTY(double insetBottom READ insetBottom NOTIFY insetsChanged)
    Q_PROPERTY(QQuickItem *content READ content CONSTANT)
    Q_PROPERTY(QQmlListProperty<QObject> contentData READ contentData)
    Q_CLASSINFO("DefaultProperty", "contentData")
public:
    explicit PictureMarginFrame(QQuickItem *parent = nullptr);

    double horizontal() const { return m_horizontal; }
    void setHorizontal(double v);
    double vertical() const { return m_vertical; }
    void setVertical(double v);
    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool on);

    QMarginsF insets() const { return m_insets; }
    double insetLeft() const { return m_insets.left(); }
    double insetTop() const { return m_insets.top(); }
    double insetRight() const { return m_insets.right(); }
    double insetBottom() const { return m_insets.bottom(); }
    ScreenInsets screenInsets() const;

    // The item the application is laid out in: the inside of the margin.
    QQuickItem *content() const { return m_content; }
    QQmlListProperty<QObject> contentData();

Q_SIGNALS:
    void marginChanged();
    void insetsChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void relayout();

    double m_horizontal = 0.0;
    double m_vertical = 0.0;
    bool m_tvMode = false;
    QMarginsF m_insets;
    QQuickItem *m_content = nullptr;
};

// Base class of the items that read the nearest frame and follow its changes.
class MarginReader : public QQuickItem
{
    Q_OBJECT
public:
    explicit MarginReader(QQuickItem *parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void componentComplete() override;
    ScreenInsets current() const;
    virtual void marginUpdated() = 0;

private:
    void attach();
    QPointer<PictureMarginFrame> m_frame;
};

// A box around one child: when the margin is on and the box fills exactly the inside of the
// margin, the child covers the whole physical screen (placed at -left, -top), margin included.
class FullScreenArea : public MarginReader
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool breaksOut READ breaksOut NOTIFY breaksOutChanged)
public:
    explicit FullScreenArea(QQuickItem *parent = nullptr);
    bool breaksOut() const { return m_breaksOut; }

Q_SIGNALS:
    void breaksOutChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void marginUpdated() override { relayout(); }

private:
    void relayout();
    QQuickItem *child() const;
    bool m_breaksOut = false;
    QPointer<QQuickItem> m_watched;
};

// The padding for subtitles: 16/0/16/24, plus the margin's insets when the item spans the
// whole physical screen (as inside a FullScreenArea that breaks out).
class MarginAwarePadding : public MarginReader
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double leftPadding READ leftPadding NOTIFY paddingChanged)
    Q_PROPERTY(double topPadding READ topPadding NOTIFY paddingChanged)
    Q_PROPERTY(double rightPadding READ rightPadding NOTIFY paddingChanged)
    Q_PROPERTY(double bottomPadding READ bottomPadding NOTIFY paddingChanged)
public:
    explicit MarginAwarePadding(QQuickItem *parent = nullptr);
    QMarginsF padding() const { return m_padding; }
    double leftPadding() const { return m_padding.left(); }
    double topPadding() const { return m_padding.top(); }
    double rightPadding() const { return m_padding.right(); }
    double bottomPadding() const { return m_padding.bottom(); }

    // The padding for an item of `size` given the frame's values (none: not below a frame).
    static QMarginsF paddingFor(const QSizeF &size, const std::optional<ScreenInsets> &frame);

Q_SIGNALS:
    void paddingChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void marginUpdated() override { recompute(); }

private:
    void recompute();
    QMarginsF m_padding{16, 0, 16, 24};
};
