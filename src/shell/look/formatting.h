#pragma once
// Number formats that read the same in every list and language.

#include <QObject>
#include <QQmlEngine>
#include <QString>

// A byte count for the user: whole MB below 1 GiB, else GB with two decimals; always a point.
QString formatByteSize(qint64 bytes);

class Formatting : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString formatByteSize(double bytes) const { return ::formatByteSize(qint64(bytes)); }
};
