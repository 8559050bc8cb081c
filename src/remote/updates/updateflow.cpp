/*
 * Keeps the update UI state that the root window shows (the dialog name, the mandatory flag and
 * the shown offer) and drives the Updater through checks and installs. The update dialog flow
 * parks its continuation in m_onAnswer, and endOfferAnswer consumes it exactly once. The
 * continuation can then move to the progress dialog and the error dialog, and it finishes the
 * flow's promise when the flow ends. The mandatory dialog follows Updater::mandatoryRunningChanged
 * and finishes m_mandatoryDone when the loop stops. The shell hook limits how often it offers,
 * using the version code, a one-day gap and flags that block overlapping dialogs.
 */
#include "remote/updates/updateflow.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "remote/updates/updater.h"

UpdateFlow::UpdateFlow(Updater &updater, SettingsStore &settings, Clock &clock, QObject *parent)
    : QObject(parent), m_updater(updater), m_settings(settings), m_clock(clock)
{
    // betaUpdates is read straight from the device settings, so any device change re-announces it.
    connect(&m_settings, &SettingsStore::deviceChanged, this, &UpdateFlow::betaUpdatesChanged);
    // The mandatory dialog closes itself once the loop ends.
    connect(&m_updater, &Updater::mandatoryRunningChanged, this, [this] {
        // closeMandatory does nothing unless the mandatory dialog was raised by
        // runMandatoryDialog.
        if (!m_updater.mandatoryRunning())
            closeMandatory();
    });
}

UpdateFlow::~UpdateFlow()
{
    // A pending update-dialog continuation runs as "no answer", which finishes its flow's promise;
    // the error and mandatory promises finish next, so futures handed out earlier complete.
    endOfferAnswer(std::nullopt);
    if (m_errorClosed)
        m_errorClosed->finish();
    if (m_mandatoryDone)
        m_mandatoryDone->finish();
}

void UpdateFlow::setDialog(const QString &dialog)
{
    // dialogChanged also carries the shown offer and error text, so callers that change those emit
    // it themselves when the name stays the same.
    if (dialog == m_dialog)
        return;
    m_dialog = dialog;
    emit dialogChanged();
}

void UpdateFlow::checkNow(QObject *screen)
{
    // The flag is cleared only in the check's continuation, so taps during a running check are
    // ignored.
    if (m_tileChecking)
        return;
    m_tileChecking = true;
    emit tileCheckingChanged();
    // Becomes null if the page is destroyed before the check ends.
    QPointer<QObject> caller(screen);
    whenFinished(m_updater.check(true), this, [this, caller](bool ok) {
        m_tileChecking = false;
        emit tileCheckingChanged();
        // tileChecking is reset first, so the tile recovers even when its page is gone.
        if (!caller)
            return;
        // A successful check whose offer is held back by a rollout leaves the offer null and lands
        // in the "newest version" message; a failed check shows the "unreachable" message.
        if (ok && m_updater.offer()) {
            runUpdateDialog(caller, m_updater.offer());
            return;
        }
        emit messageRequested(ok ? L::current()->updateNewestVersion() : L::current()->updateServerUnreachable(),
                              kMessageMs);
    });
}

void UpdateFlow::endOfferAnswer(std::optional<bool> answer)
{
    if (!m_onAnswer)
        return;
    // Moved out and nulled before the call, so the callback runs at most once and may install a
    // new m_onAnswer without losing it.
    auto onAnswer = std::move(m_onAnswer);
    m_onAnswer = nullptr;
    onAnswer(answer);
}

void UpdateFlow::answerOffer(bool install)
{
    // Only meaningful while the update dialog is showing; stray calls are ignored.
    if (m_dialog != QLatin1String("offer"))
        return;
    setDialog(QString());
    endOfferAnswer(install);
}

void UpdateFlow::dismissOffer()
{
    if (m_dialog != QLatin1String("offer"))
        return;
    setDialog(QString());
    endOfferAnswer(std::nullopt);
}

void UpdateFlow::closeError()
{
    if (m_dialog != QLatin1String("error"))
        return;
    setDialog(QString());
    // Taken out before finish(), so code reacting to the finished promise already sees no pending
    // error dialog.
    if (m_errorClosed) {
        auto closed = std::move(m_errorClosed);
        m_errorClosed.reset();
        closed->finish();
    }
}

QFuture<void> UpdateFlow::runUpdateDialog(QObject *screen, const UpdateOffer &offer)
{
    if (!offer)
        return readyFuture();
    // A mandatory offer goes to its own dialog where the platform installs it.
    if (offer->mandatory && m_updater.installsUpdates())
        return runMandatoryDialog(screen);

    // Finished on every end of the flow: no answer, "Later", the caller gone, no platform install,
    // the installer started, or the error dialog closed.
    auto done = startedPromise<void>();
    // A dialog still open from another caller gives way to this one.
    endOfferAnswer(std::nullopt);
    // Snapshot for shownVersion, shownChangelog and shownBeta, which keep describing this offer
    // even if the Updater's offer changes meanwhile.
    m_shown = offer;
    m_shownBeta = m_updater.betaOffer();
    QPointer<QObject> caller(screen);
    m_onAnswer = [this, caller, offer, done](std::optional<bool> answer) {
        // Back, replacement by another caller and destruction arrive as nullopt, and "Later"
        // arrives as false. On a platform that installs nothing, the dialog's notice is the whole
        // flow.
        if (!answer || !*answer || !caller || !m_updater.installsUpdates()) {
            done->finish();
            return;
        }
        setDialog(QStringLiteral("progress"));
        // installOffer hands back the running install's future if one is already under way.
        whenFinished(m_updater.installOffer(offer), this, [this, caller, done](const QString &text) {
            // The progress dialog goes with the end of its flow, whatever the end was.
            if (m_dialog == QLatin1String("progress"))
                setDialog(QString());
            // An empty text means the installer started; a text from a flow whose page is gone is
            // dropped.
            if (text.isEmpty() || !caller) {
                done->finish();
                return;
            }
            m_errorText = text;
            m_errorClosed = startedPromise<void>();
            setDialog(QStringLiteral("error"));
            // Re-announced so that errorText is re-read even when the dialog name was already
            // "error".
            emit dialogChanged();
            whenFinished(m_errorClosed->future(), this, [done] { done->finish(); });
        });
    };
    setDialog(QStringLiteral("offer"));
    // Re-announced because the dialog may already be "offer" from a replaced caller, in which case
    // setDialog emitted nothing, yet the shown offer changed.
    emit dialogChanged();
    return done->future();
}

QFuture<void> UpdateFlow::runMandatoryDialog(QObject *)
{
    // Does nothing when the loop already runs, the offer is not mandatory, or the platform
    // installs nothing.
    m_updater.installMandatory();
    if (!m_updater.mandatoryRunning())
        return readyFuture(); // no loop to watch (the offer is gone or no longer mandatory)
    // A second caller while the loop runs shares the first caller's future and does not raise the
    // dialog again.
    if (m_mandatoryDone)
        return m_mandatoryDone->future();
    m_mandatoryDone = startedPromise<void>();
    // Cleared only by closeMandatory, when the Updater reports that the loop has ended.
    m_mandatoryShown = true;
    emit dialogChanged();
    return m_mandatoryDone->future();
}

void UpdateFlow::closeMandatory()
{
    if (!m_mandatoryShown)
        return;
    m_mandatoryShown = false;
    emit dialogChanged();
    if (m_mandatoryDone) {
        // Taken out before finish() so that follow-up code sees no pending mandatory promise.
        auto done = std::move(m_mandatoryDone);
        m_mandatoryDone.reset();
        done->finish();
    }
}

void UpdateFlow::offerFromShell(QObject *shell)
{
    const UpdateOffer offer = m_updater.offer();
    if (!offer || !shell)
        return;
    // The mandatory path bypasses the once-a-day rule; the flag only prevents stacking dialogs
    // until the loop's future finishes.
    if (offer->mandatory && m_updater.installsUpdates()) {
        if (m_hookMandatoryShowing)
            return;
        m_hookMandatoryShowing = true;
        whenFinished(runMandatoryDialog(shell), this, [this] { m_hookMandatoryShowing = false; });
        return;
    }
    const qint64 nowMs = m_clock.nowMs();
    if (m_hookUpdateShowing)
        return;
    // Example: code 120 offered at time t; 120 again before t + 86,400,000 ms is skipped, 121
    // shows at once, and 120 shows again after the day. Both memories start at 0, so the first
    // offer always passes.
    if (!(offer->versionCode > m_lastOfferedCode || nowMs - m_lastOfferedMs > kReofferMs))
        return;
    // Recorded before the dialog opens, so the gap counts from the offer, not from its answer.
    m_lastOfferedMs = nowMs;
    m_lastOfferedCode = offer->versionCode;
    m_hookUpdateShowing = true;
    // The flag drops when the dialog flow's future finishes, however it ended.
    whenFinished(runUpdateDialog(shell, offer), this, [this] { m_hookUpdateShowing = false; });
}

bool UpdateFlow::betaUpdates() const
{
    return m_settings.device().betaUpdates;
}

void UpdateFlow::setBetaUpdates(bool on)
{
    // Copied, changed and written back as a whole device record.
    DeviceSettings device = m_settings.device();
    if (device.betaUpdates == on)
        return;
    device.betaUpdates = on;
    m_settings.setDevice(device);
    // The signal waits for the save to finish, whatever its WriteResult.
    whenFinished(m_settings.save(), this, [this](const WriteResult &) { emit betaUpdatesChanged(); });
}
