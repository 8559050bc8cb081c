#pragma once
// The screens on which the viewer picks the profile to watch with: the full-screen chooser
// after the intro and the chooser dialog of the shell. Both show every profile with its
// picture and marks; choosing a profile with a PIN asks for it first. The flows live here,
// the pages hold layout and key routing only.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class ProfileServices;

struct Profile;

// What the profile screens ask of the application around them.
class ProfileScreensAppPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The main shell replaces every page (the chooser screen after a successful choice).
    virtual void showMainShell() = 0;
    // A short notice at the foot of the screen.
    virtual void showMessage(const QString &text, int durationMs) = 0;
    // The root navigator: a registered page pushed, the top page closed.
    virtual void openPage(const QString &name) = 0;
    // The same with properties set on the page besides its registered ones.
    virtual void openPageWith(const QString &name, const QVariantMap &properties) = 0;
    virtual void closePage() = 0;
};

class ProfileScreens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    // One map per profile in list order: id, name, avatarIndex, isKids, hasPin, active, marks
    // (the dialog's line: "Active · Kids profile · PIN protected").
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY changed)
    Q_PROPERTY(QString activeId READ activeId NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // The dialog's warning line: set while a kids profile is active and some adult profiles
    // can be reached from it without a PIN.
    Q_PROPERTY(QString unprotectedNotice READ unprotectedNotice NOTIFY changed)
    Q_PROPERTY(QString footLine READ footLine CONSTANT)
    Q_PROPERTY(bool pinChecking READ pinChecking NOTIFY pinCheckingChanged)

public:
    static constexpr int kNoticeMs = 4000;

    // `footLine` is the brand's title line and the version, as the chooser screen shows them.
    ProfileScreens(ProfileServices &profiles, ProfileScreensAppPort &app, QString footLine, QObject *parent = nullptr);

    QVariantList profiles() const;
    QString activeId() const;
    int count() const;
    QString unprotectedNotice() const;
    QString footLine() const { return m_footLine; }
    bool pinChecking() const { return m_checking; }

    // The title of the PIN dialog for one profile ("PIN for "{name}"").
    Q_INVOKABLE QString pinTitle(const QString &id) const;

    // A tile of the chooser screen (`inShell` false) or a row of the shell's dialog (true).
    // Without a PIN to ask, the switch happens at once; otherwise `pinWanted` asks the page
    // to show the PIN dialog, whose entry comes back through submitPin. `place` is the page
    // that asked: once it has gone, nothing more happens.
    Q_INVOKABLE void choose(QQuickItem *place, const QString &id, bool inShell);
    Q_INVOKABLE void submitPin(QQuickItem *place, const QString &id, const QString &pin, bool inShell);
    // The chooser screen right after it is first shown: with one profile it chooses that one.
    Q_INVOKABLE void chooserShown(QQuickItem *place);

Q_SIGNALS:
    void changed();
    void pinCheckingChanged();
    void pinWanted(QQuickItem *place, const QString &id, const QString &title);
    // A chosen profile became the active one.
    void switched(const QString &id);

private:
    void finishSwitch(const QString &id, bool inShell);

    ProfileServices &m_profiles;
    ProfileScreensAppPort &m_app;
    QString m_footLine;
    bool m_checking = false;
};
