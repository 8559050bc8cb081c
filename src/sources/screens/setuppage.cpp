/*
 * Runs the first-run set-up page. SetupPorts bundles the store, line operations, branding, clock,
 * app port and optional hooks, and makes one SourceSetupState per page. That state holds the typed
 * fields, decides from the kind, the branding lock and the active line which fields are shown, and
 * validates them. save() branches by kind: an M3U address is stored as typed; a portal address is
 * first probed for https; an Xtream account is probed, login-tested (retrying the plain address
 * when only https failed) and optionally checked for further preset logins before it is stored.
 * Each stored path ends in afterStored, which may warn about plain http, runs the sync hook when
 * set and goes to the home route, while busy blocks a second save until a failure ends it.
 */
#include "sources/screens/setuppage.h"

#include "core/branding.h"
#include "core/futures.h"
#include "core/httpclient.h"
#include "core/log.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "sources/lines/lineoperations.h"
#include "sources/lines/linerecord.h"
#include "sources/lines/linetext.h"
#include "sources/providers/logintest.h"
#include "sources/screens/addressrows.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

const QString kHttp = QStringLiteral("http://");

} // namespace

// A 401 or 404 whose body is a JSON object counts as the API answering, while a 200 HTML page, a
// JSON array or a 502 does not.
bool answersAsPlayerApi(const HttpResponse &r)
{
    // Any failure other than a status error rejects, as does a status of zero or below or of 500
    // and up, so a broken https endpoint never moves the line.
    if (!(r.ok() || r.error == HttpError::Status) || r.status <= 0 || r.status >= 500)
        return false;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &pe);
    // A parse error, an array or a bare scalar all give false.
    return pe.error == QJsonParseError::NoError && doc.isObject();
}

QFuture<HttpsUpgrade> upgradeToHttps(const QString &address, Clock *clock)
{
    HttpsUpgrade result;
    QString text = withoutTrailingSlashes(address.trimmed());
    // A bare "host:port" would read as a scheme called "host"; it means plain http.
    if (!text.isEmpty() && !text.contains(QLatin1String("://")))
        text = kHttp + text;
    // "HTTP://" is http as well; the address keeps the scheme as the lower-case form.
    if (text.startsWith(kHttp, Qt::CaseInsensitive))
        text = kHttp + text.mid(kHttp.size());
    // plain keeps the normalised http form even after a move, so saveXtream can retry the login
    // there.
    result.plain = text;
    result.address = text;
    // An https address, another scheme or an empty text resolves at once without a probe, with
    // address unchanged and upgraded false.
    if (!text.startsWith(kHttp))
        return readyFuture(result);

    const QString candidate = QStringLiteral("https://") + text.mid(kHttp.size());
    HttpClientOptions o;
    o.connectTimeoutMs = kHttpsProbeConnectTimeoutMs;
    o.receiveTimeoutMs = kHttpsProbeReceiveTimeoutMs;
    // With no redirects followed, a 3xx pointing back to http is judged as the 3xx response itself
    // and counts only if its body is a JSON object.
    o.maxRedirects = 0;
    o.redirectRule = HttpClientOptions::RedirectRule::Never;
    // The client and a parentless context object are heap-allocated because the probe outlives
    // this call; the callback below frees both.
    auto *http = new HttpClient(o, clock);
    auto promise = startedPromise<HttpsUpgrade>();
    auto *context = new QObject;
    whenFinished(http->get(QUrl(candidate + QStringLiteral("/player_api.php"))), context,
                 [http, context, promise, result, candidate](const HttpResponse &r) mutable {
                     delete http;
                     context->deleteLater();
                     if (answersAsPlayerApi(r)) {
                         appendLog(QStringLiteral(
                             "https-Umstufung beim Einrichten: auf die verschluesselte Adresse gewechselt"));
                         result.address = candidate;
                         result.upgraded = true;
                     }
                     // Fulfilled whatever the answer, so a failed or refused probe simply leaves
                     // the http address in place.
                     fulfil(promise, result);
                 });
    return promise->future();
}

SetupPorts::SetupPorts(SettingsStore &store, LineOperations &operations, const Branding &branding, Clock &clock,
                       SetupAppPort &app, SetupServices later, QObject *parent)
    : QObject(parent), m_store(store), m_operations(operations), m_branding(branding), m_clock(clock), m_app(app),
      m_later(std::move(later))
{
}

// The state takes the page as its parent and is destroyed with it; it keeps a reference to these
// ports, so they must outlive it.
SourceSetupState *SetupPorts::makeState(QObject *owner)
{
    return new SourceSetupState(*this, owner);
}

SourceSetupState::SourceSetupState(const SetupPorts &ports, QObject *parent)
    : QObject(parent), m_ports(ports), m_later(ports.later()), m_store(&ports.store()),
      m_operations(&ports.operations())
{
    if (m_store) {
        const LineSettings &v = m_store->lines();
        // A managed server's host is not copied into the editable field, because showsServerField
        // hides that field for such lines.
        if (!serverManaged())
            m_server = v.host;
        m_user = v.user;
        m_password = v.password;
        // Remote setup or pairing can deliver a line while the page is shown.
        connect(m_store, &SettingsStore::changeCounterChanged, this, [this] {
            // true fills only fields that are still blank, so text the user is typing is not
            // overwritten. settingsChanged then re-reads the lock, managed and sealed properties.
            fillFromActiveLine(true);
            emit settingsChanged();
        });
    }
}

void SourceSetupState::fillFromActiveLine(bool onlyEmpty)
{
    const LineSettings &v = m_store->lines();
    // A field is replaced only when the new value is non-empty and, with onlyEmpty, the field is
    // blank after trimming. A user field of "  " with a stored "abc" becomes "abc", while "me"
    // stays "me".
    auto fill = [onlyEmpty](QString &field, const QString &value) {
        if ((!onlyEmpty || field.trimmed().isEmpty()) && !value.isEmpty())
            field = value;
    };
    if (!serverManaged())
        fill(m_server, v.host);
    fill(m_user, v.user);
    fill(m_password, v.password);
    emit fieldsChanged();
}

QString SourceSetupState::kind() const
{
    return enumName(m_kind);
}

void SourceSetupState::setKind(const QString &kind)
{
    // Any text other than "m3u" or "stalker", including an empty one, selects xtream.
    SourceKind k = SourceKind::xtream;
    if (kind == QLatin1String("m3u"))
        k = SourceKind::m3u;
    else if (kind == QLatin1String("stalker"))
        k = SourceKind::stalker;
    if (k == m_kind)
        return;
    m_kind = k;
    // Errors belong to the previous kind's fields, so they are dropped on a switch.
    m_errors.clear();
    emit kindChanged();
    emit errorsChanged();
}

bool SourceSetupState::lockedDomain() const
{
    const BrandingValues &b = m_ports.branding().values();
    // lockDomain has no effect without a non-empty hidden domain.
    return b.lockDomain && !b.hiddenDomain.isEmpty();
}

int SourceSetupState::loginCount() const
{
    if (!lockedDomain())
        return 1;
    // One login per access preset, capped at three, only when the domain is locked. Zero presets
    // give 1 and five give 3; an unlocked page always has 1.
    return std::clamp(int(m_ports.branding().values().accessPresets.size()), 1, 3);
}

bool SourceSetupState::serverManaged() const
{
    if (!m_store)
        return false;
    const LineSettings &v = m_store->lines();
    // Without a stored host nothing is managed and the server field can be typed into.
    if (v.host.trimmed().isEmpty())
        return false;
    const LineMap *line = activeLine(v);
    const bool handedOver = line && line->value(QStringLiteral("fernhosts")) == QLatin1String("1");
    // The host counts as managed when the line was handed over (its "fernhosts" value is exactly
    // "1"), is sealed, or shows its first host as something other than the bare address.
    return handedOver || isActiveLineSealed(v) || hostDisplayAt(v, 0).kind != HostDisplayKind::address;
}

bool SourceSetupState::sealedWithCredentials() const
{
    if (!m_store)
        return false;
    const LineSettings &v = m_store->lines();
    // A sealed line that already has both user and password needs no input; save then stores
    // nothing and goes straight on.
    return isActiveLineSealed(v) && !v.user.isEmpty() && !v.password.isEmpty();
}

QString SourceSetupState::appName() const
{
    return m_ports.branding().values().appName;
}

QString SourceSetupState::brandFont() const
{
    return m_ports.branding().fontFamily();
}

bool SourceSetupState::showsServerField() const
{
    // The rules in order: a locked domain hides the field for every kind, a portal always shows
    // it, and Xtream shows it only for an unsealed line with an unmanaged server. M3U has its own
    // list field and never shows it.
    if (lockedDomain())
        return false;
    if (m_kind == SourceKind::stalker)
        return true;
    return m_kind == SourceKind::xtream && !sealedWithCredentials() && !serverManaged();
}

bool SourceSetupState::showsCredentials() const
{
    return m_kind == SourceKind::xtream && !sealedWithCredentials();
}

bool SourceSetupState::httpWarning() const
{
    // No warning is raised for a hidden field, even when m_server holds an http address.
    return showsServerField() && showsHttpWarning(m_server);
}

bool SourceSetupState::httpWarningFor(const QString &text) const
{
    return showsHttpWarning(text);
}

bool SourceSetupState::validate()
{
    // Each failing field gets one message under its key ("m3u", "server", "mac", "user",
    // "password"). The map replaces the old one, so fields that now pass lose their message, and
    // hidden fields never block saving.
    QVariantMap errors;
    const auto l = L::current();
    if (m_kind == SourceKind::m3u) {
        const QString t = m_m3u.trimmed();
        if (t.isEmpty())
            errors[QStringLiteral("m3u")] = l->enterAddress();
        else if (!t.startsWith(kHttp) && !t.startsWith(QLatin1String("https://")))
            errors[QStringLiteral("m3u")] = l->mustStartWithHttp();
    }
    if (showsServerField()) {
        const QString t = m_server.trimmed();
        if (t.isEmpty())
            errors[QStringLiteral("server")] = l->serverUrlMissing();
        else if (!isValidServerUrl(t))
            errors[QStringLiteral("server")] = l->mustStartWithHttp();
    }
    // The MAC is checked trimmed; its message is fixed text rather than a localised string.
    if (m_kind == SourceKind::stalker && !isValidPortalMac(m_mac.trimmed()))
        errors[QStringLiteral("mac")] = QStringLiteral("Sechs Zweiergruppen, z. B. 00:1A:79:12:34:56");
    if (showsCredentials()) {
        if (m_user.trimmed().isEmpty())
            errors[QStringLiteral("user")] = l->usernameMissing();
        if (m_password.trimmed().isEmpty())
            errors[QStringLiteral("password")] = l->passwordMissing();
    }
    m_errors = errors;
    emit errorsChanged();
    return errors.isEmpty();
}

void SourceSetupState::setBusy(bool on)
{
    // Emits only on a real change, so repeated calls do not refresh the page.
    if (on == m_busy)
        return;
    m_busy = on;
    emit busyChanged();
}

void SourceSetupState::stopWith(const QString &text)
{
    // Every failure path ends here, clearing busy so the user can correct the fields and save
    // again.
    setBusy(false);
    emit message(text);
}

QString SourceSetupState::verdictText(ZugangBefund verdict) const
{
    switch (verdict) {
    case ZugangBefund::adresseUnlesbar: return L::current()->mustStartWithHttp();
    case ZugangBefund::abgelehnt: return L::current()->loginRejected();
    // Unreachable and any unlisted verdict share the check-the-address message; gut gives an empty
    // text because it is not a failure.
    case ZugangBefund::nichtErreichbar: break;
    case ZugangBefund::gut: return QString();
    }
    return L::current()->serverNotReachableCheckAddress();
}

void SourceSetupState::save()
{
    // The guards keep a second tap from starting a parallel save while a test or write is still
    // pending.
    if (m_busy || !m_store || !m_operations)
        return;
    if (!validate())
        return;
    setBusy(true);
    // A sealed Xtream line with credentials is already complete; the empty address also suppresses
    // the http warning in afterStored.
    if (m_kind == SourceKind::xtream && sealedWithCredentials()) {
        afterStored(QString());
        return;
    }
    if (m_kind == SourceKind::m3u) {
        // The playlist address is stored as typed, without any probe, and passing an empty address
        // means no http warning.
        whenFinished(m_operations->saveM3uLine(m_m3u), this, [this] { afterStored(QString()); });
        return;
    }
    if (m_kind == SourceKind::stalker) {
        // A portal address is probed first and then stored together with the MAC. A false result
        // is reported with the same fixed MAC text that validation uses, and busy ends.
        whenFinished(upgradeToHttps(m_server, &m_ports.clock()), this, [this](const HttpsUpgrade &up) {
            whenFinished(m_operations->saveStalkerLine({m_mac, up.address}), this, [this, up](bool stored) {
                if (!stored)
                    stopWith(QStringLiteral("Sechs Zweiergruppen, z. B. 00:1A:79:12:34:56"));
                else
                    afterStored(up.address);
            });
        });
        return;
    }
    saveXtream();
}

void SourceSetupState::saveXtream()
{
    // Picks the address to test: a managed line keeps its stored host, a locked domain uses the
    // branding's hidden domain, and only a typed address is probed for https.
    const LineSettings &v = m_store->lines();
    QFuture<HttpsUpgrade> main;
    if (serverManaged() || lockedDomain()) {
        HttpsUpgrade fixed;
        fixed.address = serverManaged() ? v.host : m_ports.branding().values().hiddenDomain;
        fixed.plain = fixed.address;
        // Fixed addresses have upgraded false, so a failed login is never retried on a plain form.
        main = readyFuture(fixed);
    } else {
        main = upgradeToHttps(m_server, &m_ports.clock());
    }
    // The credentials are copied now, so edits made while the tests run do not change what is
    // tested.
    const QString user = m_user;
    const QString password = m_password;
    whenFinished(main, this, [this, user, password](const HttpsUpgrade &up) {
        whenFinished(testXtreamLogin({.address = up.address, .user = user, .password = password}, &m_ports.clock()),
                     this,
                     [this, up, user, password](ZugangBefund verdict) {
            auto go = [this](const QString &address, ZugangBefund result) {
                if (result != ZugangBefund::gut) {
                    stopWith(verdictText(result));
                    return;
                }
                // Further logins are checked only on a locked domain with more than one preset,
                // starting at login 2 with none accepted yet.
                if (lockedDomain() && loginCount() > 1)
                    checkFurtherLogins(2, {}, address);
                else
                    storeXtream(address, {});
            };
            // The plain address is retried only when the address was moved to https and the login
            // there failed. The retry's verdict alone then decides, and on success the line keeps
            // the plain address.
            if (verdict == ZugangBefund::gut || !up.upgraded) {
                go(up.address, verdict);
                return;
            }
            // The API answered over https but the login did not: the account may live on
            // the plain address only.
            whenFinished(testXtreamLogin({.address = up.plain, .user = user, .password = password}, &m_ports.clock()),
                         this,
                         [go, up](ZugangBefund plainVerdict) { go(up.plain, plainVerdict); });
        });
    });
}

// n is the 1-based login number; its fields sit at index n-2 of the further lists, so login 2
// reads index 0. The method recurses once per login and appends each accepted one before moving
// on.
void SourceSetupState::checkFurtherLogins(int n, QList<TransferLine> accepted, const QString &mainAddress)
{
    // Past the last login, the main line is stored together with every accepted further login.
    if (n > loginCount()) {
        storeXtream(mainAddress, accepted);
        return;
    }
    const QString user = m_furtherUsers.value(n - 2).trimmed();
    const QString password = m_furtherPasswords.value(n - 2).trimmed();
    // A login with both fields blank is skipped rather than reported.
    if (user.isEmpty() && password.isEmpty()) {
        checkFurtherLogins(n + 1, accepted, mainAddress);
        return;
    }
    const auto l = L::current();
    if (user.isEmpty() || password.isEmpty()) {
        stopWith(l->loginPairIncomplete(n));
        return;
    }
    // A gap is refused. With three logins, a blank login 2 and a filled login 3, n=3 gives 1 ≠ 0
    // accepted, so the user is asked to fill in login 2 first.
    if (n - 2 != accepted.size()) {
        stopWith(l->fillInLoginFirst(n - 1));
        return;
    }
    // Login n uses preset n-1 and is tested against that preset's first host only; an absent
    // preset yields empty hosts.
    const AccessPreset preset = m_ports.branding().values().accessPresets.value(n - 1);
    whenFinished(testXtreamLogin({.address = preset.hosts.value(0), .user = user, .password = password},
                                 &m_ports.clock()), this,
                 [this, n, accepted, mainAddress, preset, user, password](ZugangBefund verdict) mutable {
        if (verdict != ZugangBefund::gut) {
            // Only a rejection is named as such; every other failure is reported as not reachable,
            // prefixed with the login's number.
            const QString reason = verdict == ZugangBefund::abgelehnt ? L::current()->loginRejected()
                                                                      : L::current()->serverNotReachableCheckAddress();
            stopWith(L::current()->loginNumberReason(n, reason));
            return;
        }
        // Each accepted login carries its preset's hosts and display list for the store step.
        accepted.append(TransferLine(QString(), user, password, preset.hosts, preset.show));
        checkFurtherLogins(n + 1, accepted, mainAddress);
    });
}

void SourceSetupState::storeXtream(const QString &mainAddress, const QList<TransferLine> &further)
{
    const LineSettings &v = m_store->lines();
    // With further logins, every line goes through applyRemoteLines, with login 1 first on preset
    // 0's hosts. Otherwise a single server line is saved.
    if (!further.isEmpty()) {
        const AccessPreset first = m_ports.branding().values().accessPresets.value(0);
        QList<TransferLine> lines{TransferLine(QString(), m_user.trimmed(), m_password.trimmed(), first.hosts, first.show)};
        lines << further;
        whenFinished(m_operations->applyRemoteLines(lines), this, [this, mainAddress] { afterStored(mainAddress); });
        return;
    }
    ServerLineInput in;
    in.mainAddress = mainAddress;
    in.user = m_user;
    in.password = m_password;
    // The sealed flag of the current line is carried over, so saving does not unseal it.
    in.sealed = isActiveLineSealed(v);
    if (serverManaged()) {
        // The host list comes from the managed line, then from the branding's domains, and only
        // otherwise from the typed address alone, with no modes or display entries.
        in.hosts = hostList(v);
        in.displays = v.hostDisplays;
    } else if (lockedDomain()) {
        in.hosts = m_ports.branding().values().hiddenDomains;
        in.displays = m_ports.branding().values().domainShow;
    } else {
        in.hosts = QStringList{mainAddress};
        in.modes = QStringList();
        in.displays = QStringList();
    }
    whenFinished(m_operations->saveServerLine(in), this, [this, mainAddress] { afterStored(mainAddress); });
}

void SourceSetupState::afterStored(const QString &address)
{
    // Said where the user can read it after the page has gone: the root message area.
    if (address.startsWith(kHttp) && !serverManaged() && !lockedDomain())
        m_ports.app().showMessage(L::current()->lineStaysOnHttp(), kSetupMessageMs);
    if (m_later.pullAndReload) {
        // When a sync hook is set, the page leaves only after it finishes; its outcome is not
        // inspected.
        whenFinished(m_later.pullAndReload(), this, [this] { goHome(); });
        return;
    }
    goHome();
}

void SourceSetupState::goHome()
{
    // The route is replaced before finished is emitted.
    m_ports.app().showHomeRoute();
    emit finished();
}

void SourceSetupState::continueWithoutAccount()
{
    // Only busy blocks this; the choice takes effect even when the settings write fails.
    if (m_busy || !m_store)
        return;
    // A failed write is in the log; the choice holds for this run either way.
    whenFinished(m_store->setWithoutAccess(), this, [this](const WriteResult &) { goHome(); });
}

void SourceSetupState::transferViaPhone()
{
    if (m_busy || !m_later.pairViaPhone)
        return;
    // Only a delivered transfer leaves the page; otherwise the page stays as it is without a
    // message.
    whenFinished(m_later.pairViaPhone(), this, [this](bool delivered) {
        if (delivered)
            goHome();
    });
}
