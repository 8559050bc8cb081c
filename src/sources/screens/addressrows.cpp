/*
 * Holds the form's editing state for a line's addresses: ten text fields, a visible row count and
 * one mode per address. reload fills them from the settings store, and the ForSaving methods hand
 * them back. A row is locked by the brand's locked domain, by a sealed line, or by a stored
 * display that is not an address; locked rows save their stored address. Mode changes go through
 * chooseAddressMode. rowsChanged and modesChanged tell QML which properties to read again.
 */
#include "sources/screens/addressrows.h"

#include "core/branding.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "sources/lines/lineoperations.h"
#include "sources/lines/linetext.h"
#include "sources/lines/linerecord.h"
#include "sources/lines/linetext.h"

#include <QUrl>

bool isValidServerUrl(const QString &text)
{
    // Valid exactly when normaliseServerUrl makes something of the text.
    return !normaliseServerUrl(text).isEmpty();
}

bool showsHttpWarning(const QString &text)
{
    // The scheme is the same in any case: "HTTP://" goes unencrypted as well.
    return text.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

QList<AdressModus> chooseAddressMode(QList<AdressModus> modes, int index, AdressModus mode)
{
    // A negative index leaves the list untouched.
    if (index < 0)
        return modes;
    // Example: two modes and index 3 first grow the list to four autos, then the choice applies.
    while (modes.size() <= index)
        modes.append(AdressModus::auto_);
    switch (mode) {
    case AdressModus::an:
        // Example: four autos with "an" at index 3 give [aus, aus, aus, an].
        for (int i = 0; i < modes.size(); ++i)
            modes[i] = i == index ? AdressModus::an : AdressModus::aus;
        break;
    case AdressModus::auto_:
        for (AdressModus &m : modes)
            m = AdressModus::auto_;
        break;
    case AdressModus::aus:
        modes[index] = AdressModus::aus;
        break;
    }
    return modes;
}

AddressRowsState::AddressRowsState(SettingsStore *store, LineOperations *operations, const Branding &branding,
                                   QObject *parent)
    : QObject(parent), m_store(store), m_operations(operations), m_branding(branding)
{
    reload();
}

void AddressRowsState::reload()
{
    // All ten fields are reset, so every index below kMaxRows stays valid whatever the store
    // holds.
    m_fields = QStringList();
    for (int i = 0; i < kMaxRows; ++i)
        m_fields << QString();
    m_modes.clear();
    if (m_store) {
        const LineSettings &v = m_store->lines();
        const QStringList stored = hostList(v);
        // A line with no host list still shows its single host in the first row.
        if (stored.isEmpty())
            m_fields[0] = v.host;
        for (int i = 0; i < stored.size() && i < kMaxRows; ++i)
            m_fields[i] = stored[i];
        // At least two rows always show and at most ten. None stored gives 2; twelve stored give
        // 10, and the two extra addresses are not loaded.
        m_rowCount = std::clamp(int(stored.size()), 2, kMaxRows);
        for (int i = 0; i < kMaxRows; ++i) {
            // Any text other than aus or an, a missing entry included, reads as auto.
            const QString t = v.hostModes.value(i);
            m_modes.append(t == QLatin1String("aus") ? AdressModus::aus
                           : t == QLatin1String("an") ? AdressModus::an
                                                      : AdressModus::auto_);
        }
    } else {
        m_rowCount = 2;
        for (int i = 0; i < kMaxRows; ++i)
            m_modes.append(AdressModus::auto_);
    }
    emit rowsChanged();
    emit modesChanged();
}

QStringList AddressRowsState::modeTexts() const
{
    QStringList out;
    for (AdressModus m : m_modes)
        out << hostModeText(m);
    return out;
}

bool AddressRowsState::brandingLocksAddresses() const
{
    const BrandingValues &b = m_branding.values();
    return b.lockDomain && !b.hiddenDomain.isEmpty();
}

bool AddressRowsState::sealed() const
{
    // Without a store nothing is sealed.
    return m_store && isActiveLineSealed(m_store->lines());
}

int AddressRowsState::storedCount() const
{
    return m_store ? int(hostList(m_store->lines()).size()) : 0;
}

bool AddressRowsState::canAddRow() const
{
    return m_rowCount < kMaxRows && !brandingLocksAddresses() && !sealed();
}

void AddressRowsState::setAddress(int index, const QString &text)
{
    // Out-of-range indexes and unchanged text are ignored, so no signal fires for them.
    if (index < 0 || index >= kMaxRows || m_fields[index] == text)
        return;
    m_fields[index] = text;
    emit rowsChanged();
}

bool AddressRowsState::isRowLocked(int index) const
{
    if (brandingLocksAddresses() || sealed())
        return true;
    // With a store, a row whose stored display is a name or off is locked as well. Without a
    // store, only the brand decides.
    return m_store && hostDisplayAt(m_store->lines(), index).kind != HostDisplayKind::address;
}

QString AddressRowsState::validateUrl(int index, const QString &text) const
{
    const QString t = text.trimmed();
    // Only the main row must be filled; an empty extra row passes.
    if (t.isEmpty())
        return index == 0 ? L::current()->serverUrlMissing() : QString();
    return isValidServerUrl(t) ? QString() : L::current()->mustStartWithHttp();
}

QString AddressRowsState::rowTitle(int index) const
{
    if (m_store) {
        const HostDisplay d = hostDisplayAt(m_store->lines(), index);
        // A row shown by name takes that label as its title; any other row gets the main or
        // numbered extra title.
        if (d.kind == HostDisplayKind::name)
            return d.label;
    }
    return index == 0 ? L::current()->mainUrl() : L::current()->extraUrl(index);
}

bool AddressRowsState::showsReadOnlyRow(int index) const
{
    // Only stored rows can show read-only, and a row switched off does not show.
    if (!m_store || index >= storedCount())
        return false;
    return hostDisplayAt(m_store->lines(), index).kind != HostDisplayKind::off;
}

QString AddressRowsState::readOnlyAddress(int index) const
{
    // A sealed line reveals no address here, and neither does a row shown by name or switched off.
    if (!m_store || sealed())
        return QString();
    const HostDisplay d = hostDisplayAt(m_store->lines(), index);
    if (d.kind != HostDisplayKind::address)
        return QString();
    return hostList(m_store->lines()).value(index);
}

QString AddressRowsState::modeDescription(const QString &mode) const
{
    const AdressModus m = hostModeFromText(mode);
    if (m == AdressModus::aus)
        return L::current()->addressModeOffDescription();
    if (m == AdressModus::an)
        return L::current()->addressModeOnlyDescription();
    return L::current()->addressModeAutoDescription();
}

void AddressRowsState::chooseMode(int index, const QString &mode)
{
    m_modes = chooseAddressMode(m_modes, index, hostModeFromText(mode));
    emit modesChanged();
    // A sealed line has no Save: its choice is stored at once.
    if (sealed() && m_operations)
        m_operations->setHostModes(m_modes);
}

void AddressRowsState::addRow()
{
    if (!canAddRow())
        return;
    ++m_rowCount;
    emit rowsChanged();
}

bool AddressRowsState::validateAll() const
{
    // Only the shown rows count. Locked rows are skipped, since their stored address is saved
    // instead.
    for (int i = 0; i < m_rowCount; ++i) {
        if (!isRowLocked(i) && !validateUrl(i, m_fields[i]).isEmpty())
            return false;
    }
    return true;
}

QStringList AddressRowsState::addressesForSaving() const
{
    const QStringList stored = m_store ? hostList(m_store->lines()) : QStringList();
    QStringList out;
    for (int i = 0; i < kMaxRows; ++i)
        out << (isRowLocked(i) ? stored.value(i) : m_fields[i]);
    return out;
}

QStringList AddressRowsState::displaysForSaving() const
{
    QStringList out;
    for (int i = 0; i < kMaxRows; ++i)
        out << (m_store ? hostDisplayAt(m_store->lines(), i).text() : QStringLiteral("adresse"));
    return out;
}
