#pragma once
// The address block of a line's form: one row per address (main address first, up to ten),
// each with its text, its read-only form where the address is locked, and its address mode.
// It always edits the active line as the settings store holds it; nothing reaches the store
// before the form saves, except mode choices of a sealed line, which are stored at once.

#include "core/enums.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

class Branding;
class SettingsStore;
class LineOperations;

// The text, with "http://" put in front when it holds no "://", parses as http(s) with a host.
bool isValidServerUrl(const QString &text);
// The warning shows while the typed text begins with exactly "http://".
bool showsHttpWarning(const QString &text);
// A mode choice for address `index`: "an" leaves it the only one, "auto" puts every address
// on automatic, "aus" switches only this one off. The list grows with auto up to the index.
QList<AdressModus> chooseAddressMode(QList<AdressModus> modes, int index, AdressModus mode);

class AddressRowsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Whoever places the address rows hands in their state.")
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(QStringList addresses READ addresses NOTIFY rowsChanged)
    Q_PROPERTY(QStringList modes READ modeTexts NOTIFY modesChanged)
    Q_PROPERTY(bool sealed READ sealed NOTIFY rowsChanged)
    Q_PROPERTY(bool canAddRow READ canAddRow NOTIFY rowsChanged)
    Q_PROPERTY(int storedCount READ storedCount NOTIFY rowsChanged)
public:
    static constexpr int kMaxRows = 10;

    // Whoever places the rows hands in the store, the line logic and the brand.
    AddressRowsState(SettingsStore *store, LineOperations *operations, const Branding &branding,
                     QObject *parent = nullptr);

    // Fields, row count and modes again from the store.
    Q_INVOKABLE void reload();

    int rowCount() const { return m_rowCount; }
    QStringList addresses() const { return m_fields; }
    QStringList modeTexts() const;
    QList<AdressModus> modeList() const { return m_modes; }
    bool sealed() const;
    bool canAddRow() const;
    int storedCount() const;

    Q_INVOKABLE void setAddress(int index, const QString &text);
    Q_INVOKABLE bool isRowLocked(int index) const;
    // "" when the field passes, else the message.
    Q_INVOKABLE QString validateUrl(int index, const QString &text) const;
    Q_INVOKABLE bool httpWarning(const QString &text) const { return showsHttpWarning(text); }
    Q_INVOKABLE QString rowTitle(int index) const;
    // The read-only row: shown at all, and the stored address under its title.
    Q_INVOKABLE bool showsReadOnlyRow(int index) const;
    Q_INVOKABLE QString readOnlyAddress(int index) const;
    Q_INVOKABLE bool showsModeSelectorReadOnly() const { return storedCount() >= 2; }
    Q_INVOKABLE QString modeDescription(const QString &mode) const;
    Q_INVOKABLE void chooseMode(int index, const QString &mode);
    Q_INVOKABLE void addRow();
    // Every shown editable field passes.
    Q_INVOKABLE bool validateAll() const;

    // The ten entries each that the form's save hands to the store.
    QStringList addressesForSaving() const;
    QStringList modesForSaving() const { return modeTexts(); }
    QStringList displaysForSaving() const;

Q_SIGNALS:
    void rowsChanged();
    void modesChanged();

private:
    bool brandingLocksAddresses() const;

    SettingsStore *m_store;
    LineOperations *m_operations;
    const Branding &m_branding;
    QStringList m_fields;
    int m_rowCount = 2;
    QList<AdressModus> m_modes;
};
