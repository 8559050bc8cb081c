#pragma once
// Gives each property of a shell part its own change signal. The parts compute their values
// from services that signal coarsely (the settings' change counter, a profile change, an
// account status): after such a change the part looks at its properties again and emits the
// change signal of each one whose value moved, so a binding runs only when its value did.

#include <QList>
#include <QMetaProperty>
#include <QVariantList>

class QObject;

class PropertyChanges
{
public:
    // Takes the first look at `owner`'s own properties (those of `type`, not of its bases)
    // that have a change signal; call it once the owner's values can be read.
    PropertyChanges(QObject *owner, const QMetaObject &type);
    // Emits the change signal of every property whose value differs from the last look.
    void emitChanged();

private:
    QObject *m_owner;
    QList<QMetaProperty> m_properties;
    QVariantList m_last;
};
