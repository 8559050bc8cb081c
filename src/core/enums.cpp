/*
 * Maps between the names stored in files and the code names of enum values, and fixes the
 * fall-back of each named reader.
 */
#include "core/enums.h"

#include <QRegularExpression>

namespace enum_detail {

QString storedName(const char *key)
{
    QString name = QString::fromLatin1(key);
    // Code names such as "private_" lose the trailing underscore, giving "private".
    if (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    return name;
}

QByteArray codeName(const QString &name)
{
    // Only plain identifiers: QMetaEnum would also accept scoped ("Type::value") and combined
    // ("a|b") forms, which a stored name must not match.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    if (!plain.match(name).hasMatch())
        return {};
    // The reverse of storedName: these two names get the underscore back, so keyToValue finds
    // "private_" and "auto_".
    if (name == QLatin1String("private") || name == QLatin1String("auto"))
        return name.toLatin1() + '_';
    return name.toLatin1();
}

} // namespace enum_detail

AppAccent accentFromName(const QString &name)
{
    return enumFromName(name, AppAccent::aurum);
}

Optik optikFromName(const QString &name)
{
    // Optik matches its names by hand; anything unknown, empty included, is klassisch.
    if (name == QLatin1String("kacheln"))
        return Optik::kacheln;
    if (name == QLatin1String("kino"))
        return Optik::kino;
    return Optik::klassisch;
}

SourceKind sourceKindFromName(const QString &name)
{
    return enumFromName(name, SourceKind::xtream);
}

PrivateKind privateKindFromName(const QString &name)
{
    return enumFromName(name, PrivateKind::video);
}

SourceType sourceTypeFromName(const QString &name)
{
    return enumFromName(name, SourceType::local);
}
