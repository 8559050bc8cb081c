#pragma once
// The screens on which the user manages access lines after the first start: the access
// overview, the account details page with its line list, and the category order editor.
// Their logic lives in the states below; the pages hold layout and key routing only.

#include "core/enums.h"
#include "core/settingsvalues.h"
#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class AddressRowsState;
class Branding;
class ProviderRequestCap;
class CategoryOrderStore;
class Clock;
class HostFailover;
class LineOperations;
class SettingsStore;
class VpnConnectionState;
struct ProviderAccountInfo;

// What the screens ask of the application around them.
class SourceScreensAppPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // After the last line went: the set-up page replaces every page.
    virtual void showSetupPage() = 0;
    // Opens an address in the system's browser; a failure is ignored.
    virtual void openExternally(const QString &address) = 0;
    // The root navigator: a registered page pushed, the top page closed.
    virtual void openPage(const QString &name) = 0;
    // The same with properties set on the page besides its registered ones.
    virtual void openPageWith(const QString &name, const QVariantMap &properties) = 0;
    virtual void closePage() = 0;
};

// --- pure rules of the screens, for the states and their tests ----------------------------

// How a line's address is named in lists: empty for a sealed line, else by the first entry of
// its "hostshow": hidden gives empty, a label gives the label, else its "host".
QString lineServerLabel(const LineMap &line);
// One row of the editor's line list: "id", "title", "subtitle", "active", "inBar". A playlist
// address is never shown in the clear: an M3U line names only its list's host.
QVariantMap lineListRow(const LineMap &line, const QString &activeId);
// One entry of the access overview: "id", "title", "subtitle", "active".
QVariantMap accessSummaryEntry(const LineMap &line, const QString &activeId);
// The subtitle of the overview's "Add or change playlist" tile.
QString accessEditorSubtitle(const LineSettings &lines);
// The removal question of a line: "title" and "text".
QVariantMap removalQuestion(const LineSettings &lines, const QString &id);

// The status card of the active Xtream line: "shown", "expired", "dateLine", "statusLine",
// "connectionsLine" (each line empty when its field is missing).
QVariantMap accountStatusCard(const ProviderAccountInfo &info, qint64 nowMs);

// A category name's country code: leading signs, two to four capitals, optional blanks and
// one sign ("DE| Sport", "|UK| News"); empty when the name carries none.
QString countryCodeOf(const QString &name);
struct CategoryBlock
{
    QString code; // empty: a single category outside any country block
    QList<Category> categories;
};
// Blocks in order of first appearance; a code seen once makes no block of its own.
QList<CategoryBlock> categoryBlocks(const QList<Category> &list);
QList<CategoryBlock> countryBlocks(const QList<Category> &list);
enum class MoveTarget { top, up, down, bottom };
// The list with the country's block moved as a whole; unchanged for an unknown code.
QList<Category> moveCountryBlock(const QList<Category> &list, const QString &code, MoveTarget target);

// --- the states --------------------------------------------------------------------------

class SourceEditorState;
class AccessSettingsState;
class CategoryOrderEditorState;

// What every line screen is made on; the start-up makes one and hands it to the pages.
class SourceScreenPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the line screens their ports.")
public:
    // `cap` may be none (a test's client goes uncapped).
    SourceScreenPorts(SettingsStore &store, LineOperations &operations, const Branding &branding,
                      HostFailover &failover, ProviderRequestCap *cap, CategoryOrderStore &categoryOrder,
                      Clock &clock, SourceScreensAppPort &app, const VpnConnectionState *vpn = nullptr,
                      QObject *parent = nullptr);

    SettingsStore &store() const { return m_store; }
    LineOperations &operations() const { return m_operations; }
    const Branding &branding() const { return m_branding; }
    HostFailover &failover() const { return m_failover; }
    ProviderRequestCap *cap() const { return m_cap; }
    CategoryOrderStore &categoryOrder() const { return m_categoryOrder; }
    Clock &clock() const { return m_clock; }
    SourceScreensAppPort &app() const { return m_app; }
    const VpnConnectionState *vpn() const { return m_vpn; }

    // A saved line fetches the account's data from the user's other devices; none: nothing to fetch.
    void setPullAndReload(std::function<QFuture<void>()> pull) { m_pullAndReload = std::move(pull); }
    QFuture<void> pullAndReload() const;

    Q_INVOKABLE void openPage(const QString &name) { m_app.openPage(name); }
    Q_INVOKABLE void closePage() { m_app.closePage(); }
    Q_INVOKABLE SourceEditorState *makeEditor(QObject *owner);
    Q_INVOKABLE AccessSettingsState *makeAccessOverview(QObject *owner);
    // section: "live", "vod" or "series".
    Q_INVOKABLE CategoryOrderEditorState *makeCategoryEditor(const QString &section, QObject *owner);
    // The editor of another profile's order (empty or the active profile: the loaded one).
    Q_INVOKABLE CategoryOrderEditorState *makeCategoryEditorFor(const QString &section, const QString &profileId,
                                                                QObject *owner);
    Q_INVOKABLE void openPageWith(const QString &name, const QVariantMap &properties)
    {
        m_app.openPageWith(name, properties);
    }

private:
    SettingsStore &m_store;
    LineOperations &m_operations;
    const Branding &m_branding;
    HostFailover &m_failover;
    ProviderRequestCap *m_cap;
    CategoryOrderStore &m_categoryOrder;
    Clock &m_clock;
    SourceScreensAppPort &m_app;
    const VpnConnectionState *m_vpn;
    std::function<QFuture<void>()> m_pullAndReload;
};

// The overview of the access group: the lines with their state and the editor's tile.
class AccessSettingsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the line screens' ports.")
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString editorSubtitle READ editorSubtitle NOTIFY changed)
    Q_PROPERTY(QString publicListAddress READ publicListAddress CONSTANT)
    Q_PROPERTY(bool hasVpn READ hasVpn CONSTANT)
    Q_PROPERTY(QString vpnSubtitle READ vpnSubtitle NOTIFY changed)
public:
    static constexpr const char *kPublicListAddress = "https://github.com/iptv-org/iptv";

    AccessSettingsState(const SourceScreenPorts &ports, QObject *parent = nullptr);
    QVariantList entries() const;
    QString editorSubtitle() const;
    QString publicListAddress() const { return QString::fromLatin1(kPublicListAddress); }
    Q_INVOKABLE void openPublicList();
    // The VPN tile: only where the build has a VPN; its subtitle follows the switch.
    bool hasVpn() const;
    QString vpnSubtitle() const;
    // The overview is shown again after a page it opened (the VPN's own store changed there).
    Q_INVOKABLE void refresh() { emit changed(); }

Q_SIGNALS:
    void changed();

private:
    const SourceScreenPorts &m_ports;
};

// The page "Account details": the line list, the account status, the Xtream access of the
// active line and the display card.
class SourceEditorState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the line screens' ports.")
    Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(bool sealed READ sealed NOTIFY linesChanged)
    Q_PROPERTY(AddressRowsState *rows READ rows CONSTANT)
    Q_PROPERTY(QString userText MEMBER m_user NOTIFY fieldsChanged)
    Q_PROPERTY(QString passwordText MEMBER m_password NOTIFY fieldsChanged)
    Q_PROPERTY(QString displayName MEMBER m_displayName NOTIFY fieldsChanged)
    Q_PROPERTY(QString logoUrl MEMBER m_logoUrl NOTIFY fieldsChanged)
    Q_PROPERTY(bool showPassword MEMBER m_showPassword NOTIFY showPasswordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(bool statusLoading READ statusLoading NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap status READ status NOTIFY statusChanged)
public:
    static constexpr int kShortMessageMs = 4000;
    static constexpr int kLongMessageMs = 6000;

    SourceEditorState(const SourceScreenPorts &ports, QObject *parent = nullptr);

    QVariantList lines() const;
    bool sealed() const;
    AddressRowsState *rows() const { return m_rows; }
    bool busy() const { return m_busy; }
    QVariantMap errors() const { return m_errors; }
    bool statusLoading() const { return m_statusLoading; }
    QVariantMap status() const { return m_status; }

    // Fields, address rows and the account status again from the store.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadAccountInfo();
    Q_INVOKABLE void switchTo(const QString &id);
    Q_INVOKABLE void setInBar(const QString &id, bool shown);
    Q_INVOKABLE QString lineName(const QString &id) const;
    Q_INVOKABLE void rename(const QString &id, const QString &name);
    Q_INVOKABLE QVariantMap removalQuestion(const QString &id) const;
    Q_INVOKABLE void remove(const QString &id);
    // The "New playlist" dialog's fields by name; kind "xtream", "m3u" or "stalker".
    Q_INVOKABLE void addLine(const QVariantMap &fields);
    Q_INVOKABLE bool validate();
    Q_INVOKABLE void save();
    Q_INVOKABLE void saveDisplayCard();

Q_SIGNALS:
    void linesChanged();
    void fieldsChanged();
    void showPasswordChanged();
    void busyChanged();
    void errorsChanged();
    void statusChanged();
    void message(const QString &text, int durationMs);

private:
    void setBusy(bool on);

    const SourceScreenPorts &m_ports;
    AddressRowsState *m_rows;
    QString m_user, m_password, m_displayName, m_logoUrl;
    bool m_showPassword = false;
    bool m_busy = false;
    QVariantMap m_errors;
    bool m_statusLoading = false;
    QVariantMap m_status;
    int m_statusGeneration = 0;
};

// The categories of one section in the user's order, with their visibility; every change is
// stored at once. Leaving after a change raises the settings' change counter.
class CategoryOrderEditorState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the line screens' ports.")
    Q_PROPERTY(QString section READ section CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
    Q_PROPERTY(QVariantMap errorPanel READ errorPanel NOTIFY loadChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY loadChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList countryRows READ countryRows NOTIFY rowsChanged)
    Q_PROPERTY(bool countryViewOffered READ countryViewOffered NOTIFY rowsChanged)
    Q_PROPERTY(bool countryView READ countryView WRITE setCountryView NOTIFY rowsChanged)
public:
    // `order`: the store of the profile whose order is edited, the ports' own when none.
    CategoryOrderEditorState(const SourceScreenPorts &ports, QString section, QObject *parent = nullptr,
                             CategoryOrderStore *order = nullptr);
    ~CategoryOrderEditorState() override;

    QString section() const { return m_section; }
    bool loading() const { return m_loading; }
    bool failed() const { return !m_errorPanel.isEmpty(); }
    QVariantMap errorPanel() const { return m_errorPanel; }
    // "id", "name", "count" (-1 when none), "hidden".
    QVariantList rows() const;
    // "code", "size", "state" ("on", "off", "mixed").
    QVariantList countryRows() const;
    bool countryViewOffered() const;
    bool countryView() const;
    void setCountryView(bool on);
    QList<Category> shown() const { return m_shown; }
    bool changed() const { return m_changed; }

    Q_INVOKABLE void load();
    // target: 0 top, 1 up, 2 down, 3 bottom. The row that holds the moved item afterwards.
    Q_INVOKABLE int move(int row, int target);
    Q_INVOKABLE int moveCountry(int row, int target);
    // A row dragged and dropped: taken out and put in at `dropIndex`, counted in the list
    // without it. The row that holds it afterwards.
    Q_INVOKABLE int dropAt(int row, int dropIndex);
    Q_INVOKABLE void setVisible(int row, bool visible);
    Q_INVOKABLE void toggleCountry(int row);
    // Ends the editor: a change raises the settings' change counter once.
    Q_INVOKABLE void leave();

Q_SIGNALS:
    void loadChanged();
    void rowsChanged();

private:
    void saveOrder();

    const SourceScreenPorts &m_ports;
    CategoryOrderStore &m_order;
    QString m_section;
    bool m_loading = false;
    bool m_loadedOnce = false;
    QVariantMap m_errorPanel;
    QList<Category> m_shown;
    std::optional<bool> m_countryChoice;
    bool m_changed = false;
    bool m_left = false;
    int m_generation = 0;
};
