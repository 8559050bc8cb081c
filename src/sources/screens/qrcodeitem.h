#pragma once
// A QR code of a text, drawn in black modules on white, filling the item's square.

#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QString>
#include <QVector>

class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    int modules() const { return m_size; }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    int m_size = 0;
    QVector<bool> m_dark;
};

// The modules of a text's QR code (medium error correction), row by row; empty on failure.
QVector<bool> qrModules(const QString &text, int *size);
