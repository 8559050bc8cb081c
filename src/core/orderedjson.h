#pragma once
// QJsonObject sorts its keys when it writes. Files whose key order is fixed (the settings
// file, the catalogue store) are written through this one writer, which keeps the order in
// which keys were inserted. Reading stays with QJsonDocument.

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

class OrderedJson
{
public:
    enum class Kind { Scalar, Object, Array };

    // A scalar (null, bool, number, string). An object or array passed here is converted
    // recursively; its object keys then come out in QJsonObject's (sorted) order.
    OrderedJson(const QJsonValue &value = QJsonValue());
    OrderedJson(const QString &text) : OrderedJson(QJsonValue(text)) {}
    OrderedJson(const char *text) : OrderedJson(QJsonValue(QString::fromUtf8(text))) {}
    OrderedJson(bool value) : OrderedJson(QJsonValue(value)) {}
    OrderedJson(int value) : OrderedJson(QJsonValue(value)) {}
    OrderedJson(qint64 value) : OrderedJson(QJsonValue(value)) {}
    OrderedJson(double value) : OrderedJson(QJsonValue(value)) {}

    static OrderedJson object();
    static OrderedJson array();

    Kind kind() const { return m_kind; }

    // Objects: adds the key at the end, or replaces the value of an existing key in place.
    OrderedJson &insert(const QString &key, const OrderedJson &value);
    // Arrays: adds at the end.
    OrderedJson &append(const OrderedJson &value);

    int size() const;

    // UTF-8 JSON text. Indented output uses four spaces, as QJsonDocument does.
    QByteArray toJson(bool indented = false) const;
    QJsonValue toJsonValue() const;

private:
    void write(QByteArray &out, bool indented, int depth) const;

    Kind m_kind = Kind::Scalar;
    QJsonValue m_scalar;
    QList<QPair<QString, OrderedJson>> m_members;
    // Key -> position in m_members, built once an object grows past a few keys, so that
    // filling a large object stays linear.
    QHash<QString, qsizetype> m_index;
    QList<OrderedJson> m_items;
};

// Appends `text` as a JSON string literal (with quotes and escapes) to `out`.
void appendJsonString(QByteArray &out, const QString &text);
