/*
 * Checks for updates and installs them. check fetches version.json, and evaluate verifies the
 * optional signature header, picks the stable or test section and validates the entry. It then
 * publishes an offer, holds the offer back as waiting during a staged rollout, or clears it.
 * install downloads the installer into a new private temp folder, checks its SHA-256 and code
 * signature, starts it detached and ends the application after a delay; installOffer lets
 * concurrent callers share one install. A mandatory offer drives a retry loop with growing pauses,
 * and scheduleChecks and onTimer repeat the checks, starting that loop only once no player is
 * open.
 */
#include "remote/updates/updater.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/hashing.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "platform/installer.h"
#include "playback/playerregistry.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace {

QString installerFileName(int versionCode)
{
    // The same name is what removeEarlierDownloads looks for, so a name change must change both.
    return QStringLiteral("Telvar-Setup-%1.exe").arg(versionCode);
}

// Writes the installer to its file as it arrives and tells the share received.
class InstallerSink : public HttpBodySink
{
public:
    InstallerSink(QFile &file, std::function<void(qint64, qint64)> progress)
        : m_file(file), m_progress(std::move(progress))
    {
    }
    bool open(int status, const HttpHeaders &headers) override
    {
        // A non-2xx answer is still opened; its body is only discarded, and the client reports the
        // status.
        m_accepted = status >= 200 && status <= 299;
        for (const auto &[name, value] : headers) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                m_total = value.trimmed().toLongLong();
        }
        return true;
    }
    bool write(const QByteArray &piece) override
    {
        if (!m_accepted)
            return true; // an answer that is not the file; the client reports its status
        // A short write records the file's error text, which the completion handler checks before
        // anything else.
        if (m_file.write(piece) != piece.size()) {
            m_writeError = m_file.errorString();
            return false;
        }
        m_received += piece.size();
        // The total stays 0 without a Content-Length, and the progress callback then ignores the
        // call.
        m_progress(m_received, m_total);
        return true;
    }
    QString writeError() const { return m_writeError; }

private:
    QFile &m_file;
    std::function<void(qint64, qint64)> m_progress;
    bool m_accepted = false;
    qint64 m_total = 0;
    qint64 m_received = 0;
    QString m_writeError;
};

// One install in flight: the file in its private folder, the sink and the promise.
struct InstallRun
{
    UpdateOffer offer;
    QString folder;
    QString path;
    QFile file;
    // The sink holds a reference to file; both live in one shared InstallRun that every callback
    // keeps alive.
    std::unique_ptr<InstallerSink> sink;
    std::shared_ptr<QPromise<QString>> promise;
};

} // namespace

const QStringList &Updater::installerArguments()
{
    // Built once on first use; the same switches go to every installer start.
    static const QStringList arguments{QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"),
                                       QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RESTARTAPPLICATIONS")};
    return arguments;
}

Updater::Updater(UpdaterConfig config, SettingsStore &settings, Clock &clock, PlayerRegistry &players,
                 platform::InstallerLauncher &launcher, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_settings(settings), m_clock(clock), m_players(players),
      m_launcher(launcher),
      m_client(std::make_unique<ServerClient>(kTimeoutMs, kTimeoutMs, m_config.server, &clock))
{
    // Single-shot, so every failed mandatory attempt arms exactly one next attempt.
    m_pauseTimer = m_clock.createTimer(this);
    m_pauseTimer->setSingleShot(true);
    connect(m_pauseTimer, &ClockTimer::timeout, this, &Updater::mandatoryAttempt);
}

Updater::~Updater() = default;

bool Updater::installsUpdates() const
{
    return m_launcher.installsUpdates();
}

QString Updater::installedLine() const
{
    // Example: version "2.1" and build 210 give "Installiert: 2.1 (210)".
    return QStringLiteral("Installiert: %1 (%2)").arg(m_config.installedVersion).arg(m_config.installedBuild);
}

// --- The check -------------------------------------------------------------------------------

QFuture<bool> Updater::check(bool force)
{
    // A reseller's build without its own section never looks for updates.
    if (m_config.resellerId > 0 && m_config.updateSection.isEmpty())
        return readyFuture(false);
    const qint64 nowMs = m_clock.nowMs();
    // Inside the gap an unforced check reports success without a request. A pending mandatory
    // offer lifts the gap, so the loop's offer is refreshed on every timer tick.
    if (!force && !hasMandatoryOffer() && nowMs - m_lastCheckMs < kCheckGapMs)
        return readyFuture(true);
    // Set before the request, so a failed check counts too.
    m_lastCheckMs = nowMs;
    QUrl url = m_config.manifestUrl;
    QUrlQuery query;
    // The current milliseconds as the query make each request URL different.
    query.addQueryItem(QStringLiteral("t"), QString::number(nowMs));
    url.setQuery(query);
    auto promise = startedPromise<bool>();
    whenFinished(m_client->get(url), this, [this, promise](const HttpResponse &response) {
        fulfil(promise, evaluate(response));
    });
    return promise->future();
}

bool Updater::evaluate(const HttpResponse &response)
{
    const auto failed = [](const QString &reason) {
        appendLog(QStringLiteral("Update: Pruefung fehlgeschlagen (%1).").arg(reason));
        return false;
    };
    // Transport errors and non-2xx statuses fail the check, and the offer stays as it was.
    if (!response.ok())
        return failed(downloadErrorText(response));

    // A manifest that carries the maker's signature must carry a valid one.
    const QByteArray signature = response.header(kSignatureHeader).trimmed();
    // Checked only when both the header and the key exist, so a manifest without the header passes
    // unchecked.
    if (!signature.isEmpty() && !m_config.signingKey.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(signature);
        // Bad Base64 and a failed verification of the raw body bytes both reject the whole
        // manifest.
        if (!decoded || !ed25519Verify(m_config.signingKey, response.body, decoded.decoded)) {
            appendLog(QStringLiteral("Update: Signatur von version.json passt nicht — ignoriert."));
            return false;
        }
    }

    QJsonValue body = response.json;
    if (!response.isJson) {
        // Wrapped in a list, so that a body holding a bare value parses as what it is.
        QJsonParseError error{};
        // Example: a body of 5 becomes [5], a single element that the object test then rejects; a
        // body of 1,2 yields two elements and fails here.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + response.body + "]", &error);
        if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
            return failed(QStringLiteral("JSON unlesbar: %1").arg(error.errorString()));
        body = doc.array().at(0);
    }
    if (!body.isObject()) {
        appendLog(QStringLiteral("Update: version.json ist keine Tabelle — ignoriert."));
        return false;
    }
    const QJsonObject root = body.toObject();

    try {
        const QString stable = manifest::stableSection(m_config.updateSection);
        const QJsonValue stableEntry = root.value(stable);
        // Without the user's opt-in the test entry is undefined, so isNewerUpdate returns false.
        const QJsonValue testEntry = m_settings.device().betaUpdates
                                         ? root.value(manifest::testSection(m_config.updateSection))
                                         : QJsonValue(QJsonValue::Undefined);
        setBetaOffer(manifest::isNewerUpdate(testEntry, stableEntry, m_config.installedBuild));
        const QJsonValue chosen = m_betaOffer ? testEntry : stableEntry;
        // A missing section clears the offer yet counts as a successful check; any waiting offer
        // is left untouched.
        if (!chosen.isObject()) {
            appendLog(QStringLiteral("Update: Abschnitt \"%1\" fehlt in version.json — diese Variante bekommt kein Update.")
                          .arg(stable));
            setOffer(nullptr);
            return true;
        }
        const QJsonObject entry = chosen.toObject();
        // Wrong types or out-of-range values throw and are caught below as a failed check.
        const int versionCode = int(manifest::wholeNumber(entry, "versionCode", std::numeric_limits<int>::max()));
        const QString url = manifest::text(entry, "url");
        // An unusable entry fails the check and leaves the current offer and waiting state
        // unchanged.
        if (versionCode <= 0 || !url.startsWith(QLatin1String("https://"))) {
            appendLog(QStringLiteral("Update: Eintrag unbrauchbar (versionCode=%1, url=\"%2\").")
                          .arg(versionCode)
                          .arg(url.isEmpty() ? QStringLiteral("-") : url));
            return false;
        }
        const QString digest = manifest::text(entry, "sha256").trimmed().toLower();
        // A bad digest clears the offer but counts as success, since the manifest itself was read.
        if (!manifest::isSha256Hex(digest)) {
            qDebug().noquote() << "Update: Eintrag ohne gueltige sha256 — ignoriert.";
            setOffer(nullptr);
            return true;
        }
        // Not newer than what is installed: both the offer and any waiting version are cleared.
        if (versionCode <= m_config.installedBuild) {
            setOffer(nullptr);
            setWaiting(std::nullopt);
            return true;
        }
        auto info = std::make_shared<UpdateInfo>();
        info->version = manifest::text(entry, "version");
        info->versionCode = versionCode;
        info->url = url;
        info->changelog = manifest::text(entry, "changelog");
        const QJsonValue mandatory = entry.value(QLatin1String("mandatory"));
        // Only a JSON true counts; a string "true" or the number 1 gives false.
        info->mandatory = mandatory.isBool() && mandatory.toBool();
        info->sha256 = digest;
        const std::optional<qint64> release = manifest::releaseTime(entry, *info, deviceId(), m_clock.nowMs());
        if (!release) {
            // Read before setWaiting clears it, to spot the moment a held-back version becomes
            // released.
            const bool wasWaiting = m_waiting.has_value();
            setWaiting(std::nullopt);
            // info is always a new object here, so this always emits offerChanged.
            setOffer(info);
            // The released signal fires only when this object had been holding the version back.
            if (wasWaiting)
                notifyReleased(info);
            // Starts the loop at once; installMandatory ignores the call if the loop already runs.
            if (info->mandatory)
                installMandatory();
        } else {
            // While waiting, the offer is null, so the UI offers nothing until a later check
            // passes the release moment.
            setWaiting(WaitingOffer{*release, info});
            setOffer(nullptr);
        }
        return true;
    } catch (const ManifestError &e) {
        return failed(QString::fromStdString(e.what()));
    }
}

QString Updater::deviceId()
{
    // Cached after the first call for the rest of this object's life.
    if (m_deviceId)
        return *m_deviceId;
    QFile file(QDir(m_config.dataFolder).filePath(QStringLiteral("device.id")));
    if (file.open(QIODevice::ReadOnly)) {
        // Surrounding whitespace is dropped; an empty file falls through to a generated id.
        const QString id = QString::fromUtf8(file.readAll()).trimmed();
        if (!id.isEmpty()) {
            m_deviceId = id;
            return id;
        }
    }
    // Written nowhere: such a device takes a new place in every run.
    m_deviceId = QString::number(quint64(m_clock.nowUs()), 16);
    return *m_deviceId;
}

void Updater::notifyReleased(const UpdateOffer &offer)
{
    emit released(offer->version);
}

QString Updater::downloadErrorText(const HttpResponse &response)
{
    switch (response.error) {
    case HttpError::ConnectTimeout:
        return QStringLiteral("Zeitueberschreitung beim Verbinden");
    case HttpError::ReceiveTimeout:
        return QStringLiteral("Uebertragung stehen geblieben");
    case HttpError::Refused:
    case HttpError::Network:
        return QStringLiteral("Verbindung unterbrochen");
    case HttpError::Status:
        return QStringLiteral("Server antwortete %1").arg(response.status);
    default:
        // Other errors use the client's text, or the error's name when that text is empty.
        return response.errorText.isEmpty() ? httpErrorName(response.error) : response.errorText;
    }
}

// --- Values ----------------------------------------------------------------------------------

void Updater::setOffer(UpdateOffer offer)
{
    // A new offer is a new object: the listeners hear of every check that sets one.
    if (offer == m_offer)
        return;
    m_offer = std::move(offer);
    emit offerChanged();
}

void Updater::setWaiting(std::optional<WaitingOffer> waiting)
{
    // Same when both are empty, or when both hold the same offer object with the same release
    // time.
    const bool same = (!waiting && !m_waiting)
                      || (waiting && m_waiting && waiting->offer == m_waiting->offer
                          && waiting->releaseMs == m_waiting->releaseMs);
    if (same)
        return;
    m_waiting = std::move(waiting);
    emit waitingOfferChanged();
}

void Updater::setBetaOffer(bool on)
{
    if (on == m_betaOffer)
        return;
    m_betaOffer = on;
    emit betaOfferChanged();
}

void Updater::setProgress(std::optional<double> value)
{
    // Optional comparison: nullopt and 0.0 differ, so hiding the bar and an empty bar are distinct
    // states.
    if (value == m_progress)
        return;
    m_progress = value;
    emit progressChanged();
}

void Updater::setMandatoryRunning(bool on)
{
    if (on == m_mandatoryRunning)
        return;
    m_mandatoryRunning = on;
    emit mandatoryRunningChanged();
}

void Updater::setAttempt(int n)
{
    if (n == m_attempt)
        return;
    m_attempt = n;
    emit attemptChanged();
}

void Updater::setLastError(std::optional<QString> text)
{
    if (text == m_lastError)
        return;
    m_lastError = std::move(text);
    emit lastErrorChanged();
}

// --- Install ---------------------------------------------------------------------------------

QFuture<QString> Updater::installOffer(const UpdateOffer &offer)
{
    // The update dialog and the mandatory loop never run two installs side by side: the second
    // caller waits for the first one's result.
    if (m_installing && !m_installing->isFinished())
        return *m_installing;
    // Kept until it finishes, so later callers join this install.
    QFuture<QString> running = install(offer);
    m_installing = running;
    return running;
}

QFuture<QString> Updater::hashFile(const QString &path)
{
    // Empty when the file cannot be read.
    return QtConcurrent::run([path]() -> QString { return sha256FileHex(path).value_or(QString()); });
}

void Updater::removeEarlierDownloads(int versionCode) const
{
    // A file for the same version from an earlier attempt goes before the new download.
    QDir temp(m_config.temporaryFolder);
    // Only this updater's own download folders, matched by their name prefix.
    const QStringList folders =
        temp.entryList({QString::fromLatin1(kFolderPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        QDir folder(temp.filePath(name));
        // Only folders that hold the same version's installer are removed; others stay.
        if (folder.exists(installerFileName(versionCode)))
            folder.removeRecursively();
    }
}

QFuture<QString> Updater::install(UpdateOffer offer)
{
    // Without a valid digest nothing is downloaded, since the file could not be checked.
    if (!offer || !manifest::isSha256Hex(offer->sha256))
        return readyFuture(QString::fromUtf8(kNoDigest));
    if (!m_launcher.installsUpdates())
        return readyFuture(QString::fromUtf8(kPackageManaged));

    // Shared by every callback, so the file, sink and promise outlive this function.
    auto run = std::make_shared<InstallRun>();
    run->offer = offer;
    run->promise = startedPromise<QString>();
    // fail and the progress callback check this before touching the Updater, which may be gone by
    // then.
    QPointer<Updater> self(this);
    // Callers get only the generic kDownloadFailed text; the detailed reason goes to the debug log
    // with secrets masked.
    const auto fail = [self, run](const QString &reason) {
        if (run->file.isOpen())
            run->file.close();
        if (!run->folder.isEmpty())
            QDir(run->folder).removeRecursively();
        if (self)
            self->setProgress(std::nullopt);
        qDebug().noquote() << "Windows-Update fehlgeschlagen:" << maskSecrets(reason);
        fulfil(run->promise, QString::fromUtf8(kDownloadFailed));
    };

    // Zero shows an empty bar before the first byte arrives.
    setProgress(0.0);
    removeEarlierDownloads(offer->versionCode);
    // A folder of its own that only this user can enter, and a file made anew in it: nothing
    // else can put or swap a program there between the download and the start.
    QTemporaryDir folder(QDir(m_config.temporaryFolder).filePath(QString::fromLatin1(kFolderPrefix) + QStringLiteral("XXXXXX")));
    if (!folder.isValid()) {
        fail(QStringLiteral("Speicher des Geraets: %1").arg(folder.errorString()));
        return run->promise->future();
    }
    // The download outlives this scope, so the folder is kept. It is removed on failure or
    // rejection; after a successful start it stays until removeEarlierDownloads meets the same
    // version again.
    folder.setAutoRemove(false);
    run->folder = folder.path();
    run->path = QDir(run->folder).filePath(installerFileName(offer->versionCode));
    run->file.setFileName(run->path);
    // NewOnly fails if the file already exists, so the file is always created by this run.
    if (!run->file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(QStringLiteral("Speicher des Geraets: %1").arg(run->file.errorString()));
        return run->promise->future();
    }
    // Example: 5 MB of a 10 MB Content-Length gives 0.5; more bytes than announced stay at 1.0.
    run->sink = std::make_unique<InstallerSink>(run->file, [self](qint64 received, qint64 total) {
        if (self && total > 0)
            self->setProgress(std::min(1.0, double(received) / double(total)));
    });

    HttpRequest request;
    request.url = QUrl(offer->url);
    request.receiveTimeoutMs = kDownloadReceiveTimeoutMs;
    request.sink = run->sink.get();
    whenFinished(m_client->send(request), this, [this, run, fail](const HttpResponse &response) {
        // Read before checking the response, because a local write failure explains a broken
        // transfer better.
        const QString writeError = run->sink->writeError();
        const bool flushed = run->file.flush();
        run->file.close();
        if (!writeError.isEmpty())
            return fail(QStringLiteral("Speicher des Geraets: %1").arg(writeError));
        if (!response.ok())
            return fail(downloadErrorText(response));
        if (!flushed)
            return fail(QStringLiteral("Speicher des Geraets: %1").arg(run->file.errorString()));
        setProgress(std::nullopt); // the bar runs without end while the digest is computed
        QFuture<QString> digest = hashFile(run->path);
        whenFinished(digest, this, [this, run, fail](const QString &actual) {
            // An empty digest means hashFile could not read the file.
            if (actual.isEmpty())
                return fail(QStringLiteral("Speicher des Geraets: Datei nicht lesbar"));
            // A digest mismatch reports its own text, not the generic one, and removes the file at
            // once.
            if (actual != run->offer->sha256) {
                QDir(run->folder).removeRecursively();
                fulfil(run->promise, QString::fromUtf8(kDigestMismatch));
                return;
            }
            // The digest says the server's file arrived; the signature says it is the maker's.
            QString reason;
            if (!m_launcher.verifySignature(run->path, m_config.installerSigner, &reason)) {
                QDir(run->folder).removeRecursively();
                appendLog(QStringLiteral("Update %1: Installer abgelehnt (%2).").arg(run->offer->versionCode).arg(reason));
                fulfil(run->promise, QString::fromUtf8(kSignatureRefused));
                return;
            }
            // The installer starts detached with the fixed switches, so it keeps running after
            // this process ends.
            if (!m_launcher.startDetached(run->path, installerArguments(), &reason))
                return fail(reason);
            appendLog(QStringLiteral("Update %1: Installer gestartet.").arg(run->offer->versionCode));
            // The application ends only after kExitDelayMs; the empty result tells the callers
            // that the installer started.
            m_clock.singleShot(kExitDelayMs, this, [this] { m_launcher.endApplication(0); });
            fulfil(run->promise, QString());
        });
    });
    return run->promise->future();
}

// --- Mandatory loop --------------------------------------------------------------------------

qint64 Updater::mandatoryPauseMs(int attempt)
{
    static constexpr qint64 kPausesS[] = {60, 120, 300, 600, 1800};
    // Attempt 1 waits 60 s, 2 waits 120 s, 3 waits 300 s, 4 waits 600 s, and 5 or more waits 1800
    // s; 0 clamps to the first pause.
    return kPausesS[std::clamp(attempt, 1, 5) - 1] * 1000;
}

void Updater::installMandatory()
{
    // Only one loop at a time, and only for a mandatory offer on a platform that installs.
    if (m_mandatoryRunning || !hasMandatoryOffer() || !m_launcher.installsUpdates())
        return;
    setMandatoryRunning(true);
    setLastError(std::nullopt);
    // The attempt count restarts for each loop, and the first attempt makes it 1.
    setAttempt(0);
    // A new loop starts with the permission flag cleared.
    if (m_permissionMissing) {
        m_permissionMissing = false;
        emit permissionMissingChanged();
    }
    // The first attempt runs immediately; only retries wait on the pause timer.
    mandatoryAttempt();
}

void Updater::mandatoryAttempt()
{
    // Read afresh every time: a newer offer from a later check is the one installed.
    if (!m_mandatoryRunning)
        return;
    // The offer is gone or no longer mandatory, so the loop stops and the dialog closes.
    if (!hasMandatoryOffer())
        return endMandatoryLoop();
    const int n = m_attempt + 1;
    setAttempt(n);
    // A copy of the offer, so the log names the version this attempt tried even if a check
    // replaces m_offer.
    const UpdateOffer offer = m_offer;
    whenFinished(installOffer(offer), this, [this, n, offer](const QString &text) {
        if (text.isEmpty())
            return; // the installer runs; Telvar ends
        setLastError(text);
        appendLog(QStringLiteral("Pflicht-Update %1: Anlauf %2 fehlgeschlagen — %3").arg(offer->versionCode).arg(n).arg(text));
        // The pause grows with the attempt number n, up to 30 minutes.
        m_pauseTimer->start(mandatoryPauseMs(n));
    });
}

void Updater::endMandatoryLoop()
{
    // Stops a pending retry; the attempt count and last error stay for display.
    m_pauseTimer->stop();
    setMandatoryRunning(false);
    setProgress(std::nullopt);
}

// --- Check timer -----------------------------------------------------------------------------

void Updater::scheduleChecks()
{
    // Created on the first call and reused afterwards.
    if (!m_checkTimer) {
        m_checkTimer = m_clock.createTimer(this);
        m_checkTimer->setSingleShot(true);
        connect(m_checkTimer, &ClockTimer::timeout, this, &Updater::onTimer);
    }
    // Restarted on every call, with the shorter mandatory interval while a mandatory offer is
    // pending.
    m_checkTimer->stop();
    m_timerIntervalMs = hasMandatoryOffer() ? kMandatoryTimerMs : kTimerMs;
    m_checkTimer->start(m_timerIntervalMs);
}

void Updater::onTimer()
{
    // An unforced check, which still goes out when a mandatory offer is pending.
    whenFinished(check(false), this, [this](bool) {
        // The loop waits until no player is open; otherwise the next tick tries again.
        if (hasMandatoryOffer() && !m_mandatoryRunning && m_players.openPlayerCount() == 0)
            installMandatory();
        // Re-armed after every check, whatever its result.
        scheduleChecks();
    });
}

bool Updater::timerArmed() const
{
    // False before scheduleChecks is first called.
    return m_checkTimer && m_checkTimer->isActive();
}

qint64 Updater::timerIntervalMs() const
{
    // 0 until scheduleChecks first sets it.
    return m_timerIntervalMs;
}
