#pragma once
// The first screen of a fresh installation: the access data of one line (an Xtream server
// account, an M3U playlist address or a portal with its MAC), checked with a real login
// where it is an Xtream account, moved to https where the server really answers there as
// the API, stored through the line operations, then on to the start route's next page.
// Going on without an account is the other way in.

#include "core/enums.h"

#include <QFuture>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class Branding;
class Clock;
class SettingsStore;
class LineOperations;
struct HttpResponse;

constexpr int kHttpsProbeConnectTimeoutMs = 3000;
constexpr int kHttpsProbeReceiveTimeoutMs = 4000;
constexpr int kSetupMessageMs = 6000;

struct HttpsUpgrade
{
    QString address; // what the line is set up with
    QString plain;   // the trimmed address without trailing "/" (with "http://" put in front of a bare host)
    bool upgraded = false;
};

// The probe's answer counts only when it is a reply of the player API itself: a status
// below 500 whose body is a JSON object.
bool answersAsPlayerApi(const HttpResponse &response);
// Trimmed, trailing "/" removed; a bare "host:port" reads as "http://host:port". An http
// address is tried once over https; it moves there only when the API answers there.
QFuture<HttpsUpgrade> upgradeToHttps(const QString &address, Clock *clock = nullptr);

// The hooks of the subsystems this build does not have yet (sync, the phone transfer); an
// unset one is not called.
struct SetupServices
{
    std::function<QFuture<void>()> pullAndReload; // sync: fetch the account's data
    std::function<bool()> canPair;                // the phone transfer exists
    std::function<QFuture<bool>()> pairViaPhone;
};

// What the page asks of the application around it.
class SetupAppPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Replaces the page by the start route's next page.
    virtual void showHomeRoute() = 0;
    // A message that outlives the page.
    virtual void showMessage(const QString &text, int durationMs) = 0;
};

class SourceSetupState;

// What every set-up page is made on; the start-up makes one and hands it to the page, which
// does not load without it.
class SetupPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the set-up page its ports.")
public:
    SetupPorts(SettingsStore &store, LineOperations &operations, const Branding &branding, Clock &clock,
               SetupAppPort &app, SetupServices later = {}, QObject *parent = nullptr);

    SettingsStore &store() const { return m_store; }
    LineOperations &operations() const { return m_operations; }
    const Branding &branding() const { return m_branding; }
    Clock &clock() const { return m_clock; }
    SetupAppPort &app() const { return m_app; }
    const SetupServices &later() const { return m_later; }

    // A new page state on these ports, owned by `owner` (the page).
    Q_INVOKABLE SourceSetupState *makeState(QObject *owner);

private:
    SettingsStore &m_store;
    LineOperations &m_operations;
    const Branding &m_branding;
    Clock &m_clock;
    SetupAppPort &m_app;
    SetupServices m_later;
};

class SourceSetupState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the set-up page's ports.")
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString serverText MEMBER m_server NOTIFY fieldsChanged)
    Q_PROPERTY(QString userText MEMBER m_user NOTIFY fieldsChanged)
    Q_PROPERTY(QString passwordText MEMBER m_password NOTIFY fieldsChanged)
    Q_PROPERTY(QString m3uText MEMBER m_m3u NOTIFY fieldsChanged)
    Q_PROPERTY(QString macText MEMBER m_mac NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList furtherUsers MEMBER m_furtherUsers NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList furtherPasswords MEMBER m_furtherPasswords NOTIFY fieldsChanged)
    Q_PROPERTY(bool showPassword MEMBER m_showPassword NOTIFY showPasswordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(bool lockedDomain READ lockedDomain NOTIFY settingsChanged)
    Q_PROPERTY(int loginCount READ loginCount NOTIFY settingsChanged)
    Q_PROPERTY(bool serverManaged READ serverManaged NOTIFY settingsChanged)
    Q_PROPERTY(bool sealedWithCredentials READ sealedWithCredentials NOTIFY settingsChanged)
    Q_PROPERTY(bool canPair READ canPair CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString brandFont READ brandFont CONSTANT)
public:
    // The ports outlive every state made on them.
    explicit SourceSetupState(const SetupPorts &ports, QObject *parent = nullptr);

    QString kind() const;
    void setKind(const QString &kind);
    bool busy() const { return m_busy; }
    QVariantMap errors() const { return m_errors; }
    bool lockedDomain() const;
    int loginCount() const;
    bool serverManaged() const;
    bool sealedWithCredentials() const;
    bool canPair() const { return m_later.canPair && m_later.canPair(); }
    QString appName() const;
    QString brandFont() const;

    // Which fields the page shows for the kind and the line.
    Q_INVOKABLE bool showsServerField() const;
    Q_INVOKABLE bool showsCredentials() const;
    Q_INVOKABLE bool httpWarning() const;
    // The warning under a server field for the text as typed.
    Q_INVOKABLE bool httpWarningFor(const QString &text) const;

    // Field checks of the shown fields; true when all pass (messages in `errors`).
    Q_INVOKABLE bool validate();
    Q_INVOKABLE void save();
    Q_INVOKABLE void continueWithoutAccount();
    Q_INVOKABLE void transferViaPhone();

Q_SIGNALS:
    void kindChanged();
    void fieldsChanged();
    void showPasswordChanged();
    void busyChanged();
    void errorsChanged();
    void settingsChanged();
    // A message for the page's snack bar (6 s).
    void message(const QString &text);
    // The page was replaced by the next one (the save is complete).
    void finished();

private:
    void fillFromActiveLine(bool onlyEmpty);
    void setBusy(bool on);
    void stopWith(const QString &text);
    void saveXtream();
    void checkFurtherLogins(int n, QList<struct TransferLine> accepted, const QString &mainAddress);
    void storeXtream(const QString &mainAddress, const QList<struct TransferLine> &further);
    void afterStored(const QString &address);
    void goHome();
    QString verdictText(ZugangBefund verdict) const;

    const SetupPorts &m_ports;
    const SetupServices &m_later;
    SettingsStore *m_store;
    LineOperations *m_operations;
    SourceKind m_kind = SourceKind::xtream;
    QString m_server, m_user, m_password, m_m3u, m_mac;
    QStringList m_furtherUsers{QString(), QString()};
    QStringList m_furtherPasswords{QString(), QString()};
    bool m_showPassword = false;
    bool m_busy = false;
    QVariantMap m_errors;
};
