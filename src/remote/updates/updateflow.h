#pragma once
// How the user meets an update: the settings' update tile with its forced check, the update
// dialog with its progress and error dialogs, the mandatory dialog that cannot be left, and
// the main shell's hook that offers a new version by itself. The root window shows the
// dialogs this object names; every flow that opens the progress dialog closes it when it ends.
//
// Where the platform installs no updates itself (Linux: the package manager brings them), the
// update dialog tells so in place of its install button, and no mandatory loop runs.

#include "remote/updates/updatemanifest.h"
#include "remote/updates/updater.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class SettingsStore;

class UpdateFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Updater *updater READ updater CONSTANT)
    Q_PROPERTY(QString dialog READ dialog NOTIFY dialogChanged)
    Q_PROPERTY(bool mandatoryShown READ mandatoryShown NOTIFY dialogChanged)
    Q_PROPERTY(QString shownVersion READ shownVersion NOTIFY dialogChanged)
    Q_PROPERTY(QString shownChangelog READ shownChangelog NOTIFY dialogChanged)
    Q_PROPERTY(bool shownBeta READ shownBeta NOTIFY dialogChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY dialogChanged)
    Q_PROPERTY(bool tileChecking READ tileChecking NOTIFY tileCheckingChanged)
    Q_PROPERTY(bool betaUpdates READ betaUpdates NOTIFY betaUpdatesChanged)

public:
    static constexpr qint64 kReofferMs = 86400LL * 1000;
    static constexpr int kMessageMs = 4000;

    UpdateFlow(Updater &updater, SettingsStore &settings, Clock &clock, QObject *parent = nullptr);
    ~UpdateFlow() override;

    Updater *updater() const { return &m_updater; }
    // "" (none), "offer" (the update dialog), "progress" or "error".
    QString dialog() const { return m_dialog; }
    bool mandatoryShown() const { return m_mandatoryShown; }
    QString shownVersion() const { return m_shown ? m_shown->version : QString(); }
    QString shownChangelog() const { return m_shown ? m_shown->changelog : QString(); }
    bool shownBeta() const { return m_shownBeta; }
    QString errorText() const { return m_errorText; }
    bool tileChecking() const { return m_tileChecking; }
    bool betaUpdates() const;
    // The test-version switch: stores the wish; the next check reads it.
    Q_INVOKABLE void setBetaUpdates(bool on);

    // The update tile: a forced check, then the update dialog or a message. `screen` is the
    // page the tile stands on; once it has gone, nothing follows the check. Taps while the
    // check runs do nothing.
    Q_INVOKABLE void checkNow(QObject *screen);
    // The update dialog's buttons: "Install now" (true), "Later" (false); Back answers nothing.
    Q_INVOKABLE void answerOffer(bool install);
    Q_INVOKABLE void dismissOffer();
    Q_INVOKABLE void closeError();

    // The update dialog flow for `offer`, called from `screen`; finishes when the flow ends.
    QFuture<void> runUpdateDialog(QObject *screen, const UpdateOffer &offer);
    // Starts the mandatory loop and shows its dialog until the loop ends.
    QFuture<void> runMandatoryDialog(QObject *screen);
    // The main shell's hook: offers the current offer when its rules say so.
    void offerFromShell(QObject *shell);

    bool updateDialogOfHookShowing() const { return m_hookUpdateShowing; }
    bool mandatoryDialogOfHookShowing() const { return m_hookMandatoryShowing; }

Q_SIGNALS:
    void dialogChanged();
    void tileCheckingChanged();
    void betaUpdatesChanged();
    // A one-line notice for the root's message area.
    void messageRequested(const QString &text, int durationMs);

private:
    void setDialog(const QString &dialog);
    void endOfferAnswer(std::optional<bool> answer);
    void closeMandatory();

    Updater &m_updater;
    SettingsStore &m_settings;
    Clock &m_clock;
    QString m_dialog;
    bool m_mandatoryShown = false;
    UpdateOffer m_shown;
    bool m_shownBeta = false;
    QString m_errorText;
    bool m_tileChecking = false;
    // What follows the update dialog's answer (none: closed without one).
    std::function<void(std::optional<bool>)> m_onAnswer;
    std::shared_ptr<QPromise<void>> m_errorClosed;
    std::shared_ptr<QPromise<void>> m_mandatoryDone;
    // The shell hook's memory for this run.
    qint64 m_lastOfferedMs = 0;
    int m_lastOfferedCode = 0;
    bool m_hookUpdateShowing = false;
    bool m_hookMandatoryShowing = false;
};
