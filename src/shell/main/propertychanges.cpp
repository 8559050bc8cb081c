#include "shell/main/propertychanges.h"

#include <QObject>

PropertyChanges::PropertyChanges(QObject *owner, const QMetaObject &type) : m_owner(owner)
{
    for (int i = type.propertyOffset(); i < type.propertyCount(); ++i) {
        const QMetaProperty property = type.property(i);
        if (!property.hasNotifySignal())
            continue;
        m_properties.append(property);
        m_last.append(property.read(owner));
    }
}

void PropertyChanges::emitChanged()
{
    // The whole look is taken before any signal goes out, so a handler that moves a value
    // again is seen by the next look and not lost in this one.
    QList<QMetaMethod> moved;
    for (int i = 0; i < m_properties.size(); ++i) {
        QVariant now = m_properties.at(i).read(m_owner);
        if (now == m_last.at(i))
            continue;
        m_last[i] = std::move(now);
        moved.append(m_properties.at(i).notifySignal());
    }
    for (const QMetaMethod &signal : moved)
        signal.invoke(m_owner, Qt::DirectConnection);
}
