#pragma once
// The VPN settings page's state: the outgoing address, the switches, the server choice and
// the stored configurations with their editor and the import of an .ovpn file. It reads and
// writes the store and follows it after each of its own actions; it starts no connection.

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Clock;
class VpnService;
class VpnStore;

// What the page needs of the application around it.
class VpnPagePort
{
public:
    virtual ~VpnPagePort() = default;
    // The file picker for files with one of the endings; the chosen path, or empty.
    virtual QFuture<QString> chooseFile(const QStringList &extensions, const QString &title) = 0;
    // A message at the foot of the window for `ms`.
    virtual void showMessage(const QString &text, int ms) = 0;
    virtual void closePage() = 0;
};

class VpnPageState;

// Handed to the page by the start-up; makes the page's state when the page opens.
class VpnScreens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
public:
    VpnScreens(VpnStore &store, VpnService &service, VpnPagePort &port, Clock &clock, QObject *parent = nullptr);
    // Opening the page starts one outgoing-address check.
    Q_INVOKABLE VpnPageState *makePage(QObject *owner);
    VpnStore &store() const { return m_store; }
    VpnService &service() const { return m_service; }
    VpnPagePort &port() const { return m_port; }
    Clock &clock() const { return m_clock; }

private:
    VpnStore &m_store;
    VpnService &m_service;
    VpnPagePort &m_port;
    Clock &m_clock;
};

class VpnPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by VpnScreens")
    Q_PROPERTY(QString outgoingText READ outgoingText NOTIFY addressChanged)
    Q_PROPERTY(bool checkBusy READ checkBusy NOTIFY addressChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString accountsHeading READ accountsHeading NOTIFY changed)
    Q_PROPERTY(QVariantList configs READ configs NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY editorChanged)
    Q_PROPERTY(bool editingExisting READ editingExisting NOTIFY editorChanged)
    Q_PROPERTY(bool editorUnreadable READ editorUnreadable NOTIFY editorChanged)
    Q_PROPERTY(QString editorName MEMBER m_name NOTIFY editorChanged)
    Q_PROPERTY(QString editorText MEMBER m_text NOTIFY editorChanged)
    Q_PROPERTY(QString editorUser MEMBER m_user NOTIFY editorChanged)
    Q_PROPERTY(QString editorPassword MEMBER m_password NOTIFY editorChanged)
    Q_PROPERTY(QString editorError READ editorError NOTIFY editorChanged)
public:
    static constexpr int kMessageMs = 4000;
    // An .ovpn file is a few kilobytes; anything far beyond is no configuration.
    static constexpr qint64 kMaxImportBytes = 1024 * 1024;

    VpnPageState(const VpnScreens &screens, QObject *parent = nullptr);

    QString outgoingText() const;
    bool checkBusy() const;
    bool enabled() const;
    bool autoConnect() const;
    QString mode() const;
    QString accountsHeading() const;
    // One card per live configuration: "id", "name", "subtitle", "fixed" (its radio is filled).
    QVariantList configs() const;
    bool canAdd() const;
    bool editorOpen() const { return m_editorOpen; }
    bool editingExisting() const { return !m_editId.isEmpty(); }
    bool editorUnreadable() const { return m_unreadable; }
    QString editorError() const { return m_error; }
    QString editorName() const { return m_name; }
    QString editorText() const { return m_text; }

    Q_INVOKABLE void measureAgain();
    // Each awaits the store; the page follows its change counter.
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void setAutoConnect(bool on);
    Q_INVOKABLE void setMode(const QString &name);
    Q_INVOKABLE void chooseFixed(const QString &id);
    Q_INVOKABLE void removeConfig(const QString &id);
    // The editor: empty id for a new configuration.
    Q_INVOKABLE void openEditor(const QString &id);
    Q_INVOKABLE void cancelEditor();
    // False while the dialog stays open (a configuration text that is refused).
    Q_INVOKABLE bool saveEditor();
    Q_INVOKABLE void loadFile();
    Q_INVOKABLE void close();

    // The import's step after the picker; public for the tests.
    void importFile(const QString &path);
    // The last store operation the page started (tests await it).
    QFuture<void> lastStoreOperation() const { return m_lastOperation; }

Q_SIGNALS:
    void changed();
    void addressChanged();
    void editorChanged();

private:
    void track(const QFuture<void> &operation);

    const VpnScreens &m_screens;
    bool m_editorOpen = false;
    QString m_editId;
    bool m_unreadable = false;
    QString m_name;
    QString m_text;
    QString m_user;
    QString m_password;
    QString m_error;
    QFuture<void> m_lastOperation;
};

// The text to show when a configuration asks for directives this player refuses.
QString refusedConfigurationMessage(const QStringList &directives);
// The name of an imported file without its folders and a final ".ovpn" in any case.
QString configNameFromPath(const QString &path);
