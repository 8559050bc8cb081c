/*
 * Reads the access lines from the settings store for the line chip and picker, and turns each
 * change-counter signal of the store into a revision step and one changed signal, so all four QML
 * properties re-read together.
 */
#include "shell/main/linechoice.h"

#include "core/settingsstore.h"
#include "l10n/l.h"

LineChoice::LineChoice(SettingsStore *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    if (m_settings)
        connect(m_settings, &SettingsStore::changeCounterChanged, this, [this] {
            // The revision rises by one on every store change, even one that leaves the lines
            // alone, so a binding on it always sees a new value.
            ++m_revision;
            emit changed();
        });
}

QString LineChoice::lineName(int index) const
{
    if (!m_settings || index < 0 || index >= m_settings->lines().all.size())
        return QString();
    const QString name = m_settings->lines().all.at(index).value(QStringLiteral("name")).trimmed();
    return name.isEmpty() ? L::current()->unnamedLine() : name;
}

QList<int> LineChoice::lineIndices() const
{
    QList<int> out;
    // Without a store the list is empty, matching lineName giving "" and currentLineIndex giving
    // -1.
    const int n = m_settings ? int(m_settings->lines().all.size()) : 0;
    for (int i = 0; i < n; ++i)
        out.append(i);
    return out;
}

int LineChoice::currentLineIndex() const
{
    if (!m_settings)
        return -1;
    const QString active = m_settings->lines().activeId;
    if (active.isEmpty())
        return -1; // no active line; a line without "id" matches nothing
    const auto &lines = m_settings->lines().all;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).value(QStringLiteral("id")) == active)
            return i;
    }
    return -1;
}

QVariantList LineChoice::lineIndicesVariant() const
{
    QVariantList out;
    for (int i : lineIndices())
        out.append(i);
    return out;
}
