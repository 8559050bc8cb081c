/*
 * Turns the overscan margin's percentages into pixel insets and lays items out around them.
 * PictureMarginFrame computes insets only in TV mode, fits its content item inside them, paints
 * black behind and emits insetsChanged. Items derived from MarginReader find the nearest frame
 * above them and recompute through marginUpdated when its insets or its content's size change.
 * FullScreenArea and MarginAwarePadding compare sizes within half a pixel to decide whether an
 * item fills the screen.
 */
#include "picturemargin.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

#include <algorithm>
#include <cmath>

namespace {
// Shortest decimal form with at least one decimal digit: 2.5 -> "2.5", 1 -> "1.0".
QString shortDecimal(double v)
{
    // NaN never compares equal to itself, so non-finite values skip the round-trip search and take
    // the default form.
    if (!std::isfinite(v))
        return QString::number(v);
    // Returns the first text with 1 to 16 decimal places that reads back as exactly `v`, so 2.5
    // stops at "2.5" and 1 at "1.0".
    for (int places = 1; places < 17; ++places) {
        QString t = QString::number(v, 'f', places);
        if (t.toDouble() == v) {
            // Trailing zeros beyond the first decimal digit go.
            while (t.endsWith(QLatin1Char('0')) && t.indexOf(QLatin1Char('.')) < t.size() - 2)
                t.chop(1);
            return t;
        }
    }
    return QString::number(v, 'f', 17);
}

// Half a pixel of slack, so a size that differs only by rounding still matches: 1824.4 is near
// 1824.
bool near(double a, double b) { return std::abs(a - b) <= 0.5; }
} // namespace

// Each percentage applies to both opposite sides: 2.5 % and 1.0 % on 1920x1080 give 48 left and
// right and 10.8 top and bottom, leaving 1824x1058.4 inside.
QMarginsF marginInsets(double horizontal, double vertical, const QSizeF &screen)
{
    const double h = screen.width() * horizontal / 100.0;
    const double v = screen.height() * vertical / 100.0;
    return QMarginsF(h, v, h, v);
}

QString pictureMarginText(double horizontal, double vertical)
{
    return QStringLiteral("BildRand(%1 % x %2 %)").arg(shortDecimal(horizontal), shortDecimal(vertical));
}

QSizeF ScreenInsets::totalSize() const
{
    // Reverses the frame's layout: 1824x1058.4 inside with insets 48/10.8 gives 1920x1080 again.
    return QSizeF(innerSize.width() + insets.left() + insets.right(),
                  innerSize.height() + insets.top() + insets.bottom());
}

std::optional<ScreenInsets> ScreenInsets::of(const QQuickItem *item)
{
    // The search starts at the parent, so an item that is itself a frame reads the frame above it;
    // the first frame found wins.
    for (const QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (auto *frame = qobject_cast<const PictureMarginFrame *>(p))
            return frame->screenInsets();
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

PictureMarginFrame::PictureMarginFrame(QQuickItem *parent)
    : QQuickItem(parent), m_content(new QQuickItem(this))
{
    // Without this flag the scene graph never calls updatePaintNode, and no black backing appears.
    setFlag(ItemHasContents);
    m_content->setObjectName(QStringLiteral("bildRandContent"));
}

void PictureMarginFrame::setHorizontal(double v)
{
    // Values are compared exactly, so a NaN always counts as a change; marginChanged fires before
    // relayout, which may then emit insetsChanged.
    if (v == m_horizontal)
        return;
    m_horizontal = v;
    emit marginChanged();
    relayout();
}

void PictureMarginFrame::setVertical(double v)
{
    if (v == m_vertical)
        return;
    m_vertical = v;
    emit marginChanged();
    relayout();
}

void PictureMarginFrame::setTvMode(bool on)
{
    if (on == m_tvMode)
        return;
    m_tvMode = on;
    emit marginChanged();
    relayout();
}

ScreenInsets PictureMarginFrame::screenInsets() const
{
    return {m_insets, m_content->size()};
}

QQmlListProperty<QObject> PictureMarginFrame::contentData()
{
    // Children declared inside the frame belong to the inner content item.
    return QQmlListProperty<QObject>(
        this, nullptr,
        [](QQmlListProperty<QObject> *list, QObject *object) {
            auto *self = static_cast<PictureMarginFrame *>(list->object);
            // Items get the content as visual parent, and every object also gets it as QObject
            // parent, so the content owns them.
            if (auto *item = qobject_cast<QQuickItem *>(object))
                item->setParentItem(self->m_content);
            object->setParent(self->m_content);
        },
        [](QQmlListProperty<QObject> *list) -> qsizetype {
            // Count and lookup read the content's QObject children; value returns null for an
            // index out of range.
            return static_cast<PictureMarginFrame *>(list->object)->m_content->children().size();
        },
        [](QQmlListProperty<QObject> *list, qsizetype i) -> QObject * {
            return static_cast<PictureMarginFrame *>(list->object)->m_content->children().value(i);
        },
        nullptr);
}

void PictureMarginFrame::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a size change can change the pixel insets; a move alone leaves the layout as it is.
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

void PictureMarginFrame::relayout()
{
    // Outside TV mode the stored margin is ignored entirely.
    const QMarginsF insets = m_tvMode ? marginInsets(m_horizontal, m_vertical, size()) : QMarginsF();
    // Compared before storing, so update and insetsChanged happen only when the pixels differ, as
    // after a resize with unchanged percentages.
    const bool changed = insets != m_insets;
    m_insets = insets;
    // Set on every call, because a resize changes the inner size even when the insets stay equal;
    // the content's width and height signals then reach MarginReader items.
    m_content->setPosition(QPointF(insets.left(), insets.top()));
    // Clamped at zero, so insets larger than the frame leave an empty content item rather than a
    // negative size.
    m_content->setSize(QSizeF(std::max(0.0, width() - insets.left() - insets.right()),
                              std::max(0.0, height() - insets.top() - insets.bottom())));
    if (changed) {
        update();
        emit insetsChanged();
    }
}

QSGNode *PictureMarginFrame::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Black behind everything while a margin is on, so the margin shows black; nothing otherwise.
    if (m_insets.isNull() || width() <= 0 || height() <= 0) {
        // Returning null after deleting the old node removes the black rectangle from the scene.
        delete old;
        return nullptr;
    }
    auto *node = static_cast<QSGRectangleNode *>(old);
    if (!node)
        node = window()->createRectangleNode();
    node->setColor(Qt::black);
    // Covers the whole frame; the content child draws above it, so black shows only in the margin.
    node->setRect(boundingRect());
    return node;
}

// ---------------------------------------------------------------------------------------------

MarginReader::MarginReader(QQuickItem *parent) : QQuickItem(parent) {}

void MarginReader::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    // A new parent or window can put the item under a different frame, so the search runs again.
    if (change == ItemParentHasChanged || change == ItemSceneChange)
        attach();
}

void MarginReader::componentComplete()
{
    QQuickItem::componentComplete();
    // Runs once QML has finished building the item, when its parent chain is in place.
    attach();
}

ScreenInsets MarginReader::current() const
{
    // Without a frame this is all zero, which zero() reports as no margin.
    return m_frame ? m_frame->screenInsets() : ScreenInsets{};
}

void MarginReader::attach()
{
    PictureMarginFrame *frame = nullptr;
    for (QQuickItem *p = parentItem(); p && !frame; p = p->parentItem())
        frame = qobject_cast<PictureMarginFrame *>(p);
    if (frame != m_frame) {
        if (m_frame) {
            // Cuts the old frame's and its content's connections before connecting the new frame,
            // so a frame no longer above is ignored.
            disconnect(m_frame, nullptr, this, nullptr);
            disconnect(m_frame->content(), nullptr, this, nullptr);
        }
        m_frame = frame;
        if (frame) {
            connect(frame, &PictureMarginFrame::insetsChanged, this, &MarginReader::marginUpdated);
            connect(frame->content(), &QQuickItem::widthChanged, this, &MarginReader::marginUpdated);
            connect(frame->content(), &QQuickItem::heightChanged, this, &MarginReader::marginUpdated);
        }
    }
    // Called even when the frame is unchanged, so the subclass recomputes after every parent or
    // scene change.
    marginUpdated();
}

// ---------------------------------------------------------------------------------------------

FullScreenArea::FullScreenArea(QQuickItem *parent) : MarginReader(parent) {}

QQuickItem *FullScreenArea::child() const
{
    // Only the first child item is laid out and watched; further children keep their own geometry.
    const auto children = childItems();
    return children.isEmpty() ? nullptr : children.first();
}

void FullScreenArea::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    MarginReader::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

void FullScreenArea::itemChange(ItemChange change, const ItemChangeData &data)
{
    MarginReader::itemChange(change, data);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        relayout();
}

void FullScreenArea::relayout()
{
    const ScreenInsets s = current();
    // Breaks out only when the area occupies exactly the whole inside of the margin.
    const bool out = !s.zero() && near(width(), s.innerSize.width()) && near(height(), s.innerSize.height());
    QQuickItem *c = child();
    // Connections move with the first child; the new child's implicit size is followed at once and
    // on every change.
    if (c != m_watched) {
        // The lambdas use this as context, so this disconnect removes them too.
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = c;
        if (c) {
            // Without a size of its own the area takes its child's natural size.
            auto follow = [this] {
                if (m_watched) {
                    setImplicitSize(m_watched->implicitWidth(), m_watched->implicitHeight());
                }
            };
            connect(c, &QQuickItem::implicitWidthChanged, this, follow);
            connect(c, &QQuickItem::implicitHeightChanged, this, follow);
            follow();
        }
    }
    if (c) {
        if (out) {
            // On 1920x1080 with insets 48/10.8 the child goes to (-48, -10.8) at 1920x1080,
            // covering the black margin.
            c->setPosition(QPointF(-s.insets.left(), -s.insets.top()));
            c->setSize(s.totalSize());
        } else {
            c->setPosition(QPointF(0, 0));
            c->setSize(size());
        }
    }
    if (out != m_breaksOut) {
        m_breaksOut = out;
        emit breaksOutChanged();
    }
}

// ---------------------------------------------------------------------------------------------

MarginAwarePadding::MarginAwarePadding(QQuickItem *parent) : MarginReader(parent) {}

QMarginsF MarginAwarePadding::paddingFor(const QSizeF &size, const std::optional<ScreenInsets> &frame)
{
    QMarginsF padding(16, 0, 16, 24);
    // Insets are added only for an item of the whole physical screen: insets 48/10.8 on 1920x1080
    // give 64, 10.8, 64, 34.8; no frame or a zero margin keeps the base.
    if (frame && !frame->zero()) {
        const QSizeF total = frame->totalSize();
        if (near(size.width(), total.width()) && near(size.height(), total.height()))
            padding += frame->insets;
    }
    return padding;
}

void MarginAwarePadding::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    MarginReader::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        recompute();
}

void MarginAwarePadding::recompute()
{
    const QMarginsF p = paddingFor(size(), ScreenInsets::of(this));
    if (p != m_padding) {
        m_padding = p;
        emit paddingChanged();
    }
}
