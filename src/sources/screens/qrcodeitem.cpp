/*
 * Encodes a text into QR modules with libqrencode and paints them as a QML item, computing the
 * modules again only when the text changes.
 */
#include "sources/screens/qrcodeitem.h"

#include <QPainter>

#include <qrencode.h>

QVector<bool> qrModules(const QString &text, int *size)
{
    *size = 0;
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest size that fits the UTF-8 bytes.
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    QVector<bool> dark(code->width * code->width);
    for (int i = 0; i < dark.size(); ++i)
        dark[i] = code->data[i] & 1;
    *size = code->width;
    QRcode_free(code);
    return dark;
}

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_dark = qrModules(text, &m_size);
    emit textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    painter->fillRect(boundingRect(), Qt::white);
    // A failed encoding leaves a plain white item.
    if (m_size == 0)
        return;
    const qreal side = std::min(width(), height());
    // Example: 21 modules in a 210×300 item give 10-pixel cells in the top-left square.
    const qreal cell = side / m_size;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size; ++x)
            if (m_dark[y * m_size + x])
                painter->drawRect(QRectF(x * cell, y * cell, cell + 0.3, cell + 0.3));
}
