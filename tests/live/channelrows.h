#pragma once
// Channels as the decoders leave them (variant fields filled), and the ids of a view's rows.

#include "sources/providers/catalogue.h"
#include "sources/providers/qualityvariants.h"

#include <QList>

inline Channel channel(int id, const QString &name, const QString &category = QString())
{
    Channel c;
    c.id = id;
    c.name = name;
    if (!category.isEmpty())
        c.categoryId = category;
    QualityVariants::applyTo(c);
    return c;
}

inline QList<int> idsOf(const QList<Channel> &rows)
{
    QList<int> out;
    for (const Channel &c : rows)
        out << c.id;
    return out;
}
