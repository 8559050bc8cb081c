/*
 * Holds a JSON tree whose objects keep their members in insertion order, and writes it out as text
 * itself, since QJsonObject would sort the keys. A node is a scalar, an object (a list of
 * key/value pairs plus a lazily built hash index) or an array. object() and array() start empty
 * containers that insert and append fill, and write recurses through the tree for toJson.
 * toJsonValue goes back to Qt's types and so loses the order.
 */
#include "core/orderedjson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

OrderedJson::OrderedJson(const QJsonValue &value)
{
    if (value.isObject()) {
        m_kind = Kind::Object;
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            m_members.append({it.key(), OrderedJson(it.value())});
    } else if (value.isArray()) {
        m_kind = Kind::Array;
        const QJsonArray arr = value.toArray();
        for (const QJsonValue &v : arr)
            m_items.append(OrderedJson(v));
    } else {
        // Objects and arrays are taken apart recursively in QJsonObject's key order; an undefined
        // value becomes null, as JSON has no undefined.
        m_scalar = value.isUndefined() ? QJsonValue() : value;
    }
}

OrderedJson OrderedJson::object()
{
    OrderedJson o;
    o.m_kind = Kind::Object;
    return o;
}

OrderedJson OrderedJson::array()
{
    OrderedJson a;
    a.m_kind = Kind::Array;
    return a;
}

OrderedJson &OrderedJson::insert(const QString &key, const OrderedJson &value)
{
    Q_ASSERT(m_kind == Kind::Object);
    // Below 16 members a linear scan is cheap. Once the object holds 16, a hash from key to
    // position is built one time and then kept up to date by every later insert. A repeated key
    // replaces its value where it stands, so its position does not change.
    constexpr qsizetype kScanLimit = 16;
    if (m_members.size() < kScanLimit) {
        for (auto &member : m_members) {
            if (member.first == key) {
                member.second = value;
                return *this;
            }
        }
        m_members.append({key, value});
        return *this;
    }
    if (m_index.isEmpty()) {
        m_index.reserve(m_members.size() * 2);
        for (qsizetype i = 0; i < m_members.size(); ++i)
            m_index.insert(m_members[i].first, i);
    }
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        m_members[*it].second = value;
        return *this;
    }
    m_index.insert(key, m_members.size());
    m_members.append({key, value});
    return *this;
}

OrderedJson &OrderedJson::append(const OrderedJson &value)
{
    Q_ASSERT(m_kind == Kind::Array);
    m_items.append(value);
    return *this;
}

int OrderedJson::size() const
{
    switch (m_kind) {
    case Kind::Object: return static_cast<int>(m_members.size());
    case Kind::Array: return static_cast<int>(m_items.size());
    case Kind::Scalar: break;
    }
    return 0;
}

QJsonValue OrderedJson::toJsonValue() const
{
    switch (m_kind) {
    case Kind::Object: {
        QJsonObject obj;
        for (const auto &member : m_members)
            obj.insert(member.first, member.second.toJsonValue());
        return obj;
    }
    case Kind::Array: {
        QJsonArray arr;
        for (const auto &item : m_items)
            arr.append(item.toJsonValue());
        return arr;
    }
    case Kind::Scalar: break;
    }
    return m_scalar;
}

void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

static void appendNumber(QByteArray &out, double d)
{
    if (!std::isfinite(d)) { // JSON has no NaN or infinity; QJsonDocument writes null too
        out.append("null");
        return;
    }
    // Whole numbers below 2^53 in size are exact in a double and are written without a fraction
    // (3.0 gives 3); other numbers use the shortest form that reads back to the same double (2.5
    // gives 2.5).
    if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
        out.append(QByteArray::number(static_cast<qint64>(d)));
        return;
    }
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

static void newline(QByteArray &out, int depth)
{
    out.append('\n');
    // Four spaces per nesting level.
    out.append(QByteArray(depth * 4, ' '));
}

void OrderedJson::write(QByteArray &out, bool indented, int depth) const
{
    switch (m_kind) {
    case Kind::Scalar:
        switch (m_scalar.type()) {
        case QJsonValue::Bool: out.append(m_scalar.toBool() ? "true" : "false"); break;
        case QJsonValue::Double: {
            // Integers that came in as integers keep every digit (ids beyond 2^53).
            constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
            // toInteger gives the sentinel when the value is no integer, so fractions and
            // out-of-range numbers fall back to appendNumber.
            const qint64 asInteger = m_scalar.toInteger(sentinel);
            if (asInteger != sentinel)
                out.append(QByteArray::number(asInteger));
            else
                appendNumber(out, m_scalar.toDouble());
            break;
        }
        case QJsonValue::String: appendJsonString(out, m_scalar.toString()); break;
        default: out.append("null"); break;
        }
        return;
    case Kind::Object:
        // Empty containers are written as {} or [] with no line break, even when indented.
        if (m_members.isEmpty()) {
            out.append("{}");
            return;
        }
        out.append('{');
        for (qsizetype i = 0; i < m_members.size(); ++i) {
            if (i)
                out.append(',');
            if (indented)
                newline(out, depth + 1);
            appendJsonString(out, m_members[i].first);
            // Indented output puts a space after the colon, as QJsonDocument does.
            out.append(indented ? ": " : ":");
            m_members[i].second.write(out, indented, depth + 1);
        }
        // The closing brace goes on its own line at the parent's depth.
        if (indented)
            newline(out, depth);
        out.append('}');
        return;
    case Kind::Array:
        if (m_items.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append('[');
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (i)
                out.append(',');
            if (indented)
                newline(out, depth + 1);
            m_items[i].write(out, indented, depth + 1);
        }
        if (indented)
            newline(out, depth);
        out.append(']');
        return;
    }
}

QByteArray OrderedJson::toJson(bool indented) const
{
    QByteArray out;
    write(out, indented, 0);
    // Indented text ends with a newline.
    if (indented)
        out.append('\n');
    return out;
}
