/*
 * Checks and sets profile PINs for a ProfileList: hashing and verifying run on the thread pool,
 * and wrong entries are counted. checkPin and checkAdultPin only queue requests. runNextPinCheck
 * drains that queue one verification at a time, holding m_checking while a check runs. Each
 * finished check goes through registerPinOutcome, which updates the failure count, the block
 * deadline and the attempts file. The count is read once, on the first loaded() signal of a list
 * whose folder is ready. A matching PIN that is still stored unhashed is handed to
 * ProfileList::upgradePin with its new hash.
 */
#include "profiles/profilepins.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/orderedjson.h"
#include "profiles/pinhash.h"
#include "profiles/profilelist.h"

#include <QDir>
#include <QJsonDocument>
#include <QtConcurrent>

// A null clock is replaced by Clock::system(), so m_clock is never null in the methods below.
ProfilePins::ProfilePins(ProfileList &profiles, Clock *clock, QObject *parent)
    : QObject(parent), m_profiles(profiles), m_clock(clock ? clock : Clock::system())
{
    // The count of wrong entries is read with the profiles, once.
    connect(&profiles, &ProfileList::loaded, this, &ProfilePins::loadPinAttempts);
}

ProfilePins::~ProfilePins() = default;

QString ProfilePins::attemptsPath() const
{
    return QDir(m_profiles.folder()).filePath(QString::fromLatin1(kPinAttemptsFile));
}

// One queued check. It covers either one profile's PIN or, with anyAdult, the PINs of all adult
// profiles. The shared promise is what the caller's future waits on.
struct ProfilePins::PinRequest
{
    bool anyAdult = false; // any adult profile with a PIN, not one profile
    QString profileId;
    QString entered;
    std::shared_ptr<QPromise<PinCheck>> promise;
};

namespace {

// From the third wrong entry on, each further one doubles the wait: 1 s, 2 s, 4 s … 5 min.
qint64 pinWaitMs(int failures)
{
    // Examples: 2 failures wait 0; 3 wait 1000 ms; 5 wait 4000 ms; 11 wait 1000 << 8 = 256000 ms.
    // From 12 on, 512000 would pass the cap, so the wait is 300000 ms. Because the shift is capped
    // at 9, a count up to 1000 cannot overflow.
    if (failures < 3)
        return 0;
    return qMin<qint64>(1000LL << qMin(failures - 3, 9), 300000);
}

struct PinCandidate
{
    QString id;
    QString stored;
};

// Runs on the thread pool: the index of the candidate the entry opens (-1: none), and the
// hash that replaces a PIN kept from before hashing.
std::pair<int, QString> verifyOffThread(const QString &entered, const QList<PinCandidate> &candidates)
{
    // Candidates are tried in order and the first match wins, so a later candidate with the same
    // PIN is never reached.
    for (int i = 0; i < candidates.size(); ++i) {
        if (!pinhash::verifyPin(entered, candidates[i].stored))
            continue;
        // A new hash is made only for a match whose stored value is not yet hashed, so a non-empty
        // second value marks an upgrade.
        return {i, pinhash::isHashed(candidates[i].stored) ? QString() : pinhash::hashPin(entered)};
    }
    return {-1, QString()};
}

} // namespace

QFuture<WriteResult> ProfilePins::setProfilePin(const QString &id, const std::optional<QString> &pin)
{
    // An unknown id fails at once with a ready future, before any hashing.
    if (!m_profiles.profileById(id))
        return QtFuture::makeReadyFuture(WriteResult::failure(QStringLiteral("unbekanntes Profil")));
    // No value, or an empty one, removes the PIN. That change is saved directly, without going
    // through the thread pool.
    if (!pin || pin->isEmpty()) {
        std::optional<Profile> p = m_profiles.profileById(id);
        p->pin.reset();
        return m_profiles.saveChangedProfile(*p);
    }
    auto promise = startedPromise<WriteResult>();
    const QString entered = *pin;
    // The hash runs on the thread pool. When it returns, the profile is looked up again, because
    // it may have been deleted in the meantime. An empty hash counts as a failure.
    whenFinished(QtConcurrent::run([entered] { return pinhash::hashPin(entered); }), this,
                 [this, id, promise](const QString &hash) {
        std::optional<Profile> p = m_profiles.profileById(id);
        if (!p || hash.isEmpty()) {
            fulfil(promise, WriteResult::failure(QStringLiteral("PIN nicht gesetzt")));
            return;
        }
        p->pin = hash;
        // The returned future completes only when the list's save does, and it carries that save's
        // WriteResult.
        whenFinished(m_profiles.saveChangedProfile(*p), this, [promise](const WriteResult &r) { fulfil(promise, r); });
    });
    return promise->future();
}

qint64 ProfilePins::pinRetryInMs() const
{
    // Uses the monotonic clock, so a change of the wall clock neither shortens nor stretches the
    // wait. The result is never negative.
    return qMax<qint64>(0, m_blockedUntil - m_clock->monotonicMs());
}

void ProfilePins::loadPinAttempts()
{
    // Reads at most once per object. While the folder is not ready the flag stays unset, so a
    // later loaded() signal tries again.
    if (m_attemptsLoaded || !m_profiles.folderReady())
        return;
    m_attemptsLoaded = true;
    const std::optional<QString> text = readValidated(attemptsPath(), isJsonObjectText);
    if (!text)
        return;
    const QJsonValue n = QJsonDocument::fromJson(text->toUtf8()).object().value(QLatin1String("fehlversuche"));
    if (!n.isDouble())
        return;
    // Clamped to 0..1000, so an edited or damaged file can neither make the count negative nor
    // push the shift in pinWaitMs past its cap.
    m_failures = int(qBound(0.0, n.toDouble(), 1000.0));
    Q_EMIT pinFailuresChanged();
    // The time already waited before the restart is not known: the wait starts again.
    if (const qint64 wait = pinWaitMs(m_failures))
        m_blockedUntil = m_clock->monotonicMs() + wait;
}

void ProfilePins::savePinAttempts()
{
    // Without a ready folder, the count stays in memory only.
    if (!m_profiles.folderReady())
        return;
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("fehlversuche"), m_failures);
    writeFileQueued(attemptsPath(), QString::fromUtf8(o.toJson(false)));
}

PinCheck ProfilePins::registerPinOutcome(bool ok)
{
    // The file is written and pinFailuresChanged emitted only when the count moved. A success
    // after no failures writes nothing.
    const int before = m_failures;
    if (ok) {
        m_failures = 0;
        m_blockedUntil = 0;
    } else {
        // Every failure is counted and saved, even those below the threshold; the block itself
        // starts at the third.
        ++m_failures;
        if (const qint64 wait = pinWaitMs(m_failures))
            m_blockedUntil = m_clock->monotonicMs() + wait;
    }
    if (m_failures != before) {
        savePinAttempts();
        Q_EMIT pinFailuresChanged();
    }
    return ok ? PinCheck::Accepted : PinCheck::Wrong;
}

QFuture<PinCheck> ProfilePins::checkPin(const QString &id, const QString &entered)
{
    // Both entry points only queue the request. runNextPinCheck may fulfil the promise before its
    // future is returned, and the caller still receives that result.
    auto request = std::make_shared<PinRequest>(PinRequest{false, id, entered, startedPromise<PinCheck>()});
    m_queue.push_back(request);
    runNextPinCheck();
    return request->promise->future();
}

QFuture<PinCheck> ProfilePins::checkAdultPin(const QString &entered)
{
    auto request = std::make_shared<PinRequest>(PinRequest{true, QString(), entered, startedPromise<PinCheck>()});
    m_queue.push_back(request);
    runNextPinCheck();
    return request->promise->future();
}

void ProfilePins::runNextPinCheck()
{
    // The loop keeps going past requests answered without hashing (no PIN, unknown profile,
    // blocked). It stops once a verification is running; the completion calls back here for the
    // rest.
    while (!m_checking && !m_queue.empty()) {
        const std::shared_ptr<PinRequest> request = m_queue.front();
        m_queue.pop_front();
        QList<PinCandidate> candidates;
        if (request->anyAdult) {
            for (const Profile &p : adultProfilesWithPin())
                candidates.append({p.id, *p.pin});
            // With no adult PIN set at all, the adult check passes.
            if (candidates.isEmpty()) {
                fulfil(request->promise, PinCheck::Accepted);
                continue;
            }
        } else {
            const std::optional<Profile> p = m_profiles.profileById(request->profileId);
            // An unknown profile is answered Wrong without counting a failure.
            if (!p) {
                fulfil(request->promise, PinCheck::Wrong);
                continue;
            }
            if (!p->hasPin()) {
                fulfil(request->promise, PinCheck::Accepted);
                continue;
            }
            candidates.append({p->id, *p->pin});
        }
        // The block is checked only for requests that would need a verification. So a profile
        // without a PIN opens even while blocked, and a blocked request adds no failure.
        if (pinRetryInMs() > 0) {
            fulfil(request->promise, PinCheck::Wait);
            continue;
        }
        m_checking = true;
        const QString entered = request->entered;
        // The candidates are copied into the task, so later changes to the list do not reach a
        // check already running.
        whenFinished(QtConcurrent::run([entered, candidates] { return verifyOffThread(entered, candidates); }), this,
                     [this, request, candidates](const std::pair<int, QString> &result) {
            m_checking = false;
            const int matched = result.first;
            // The stored value the check saw goes to upgradePin together with its new hash.
            if (matched >= 0 && !result.second.isEmpty()) // a PIN from before hashing
                m_profiles.upgradePin(candidates[matched].id, candidates[matched].stored, result.second);
            // The outcome is registered on this thread before the next request is taken, so that
            // request sees the updated block.
            fulfil(request->promise, registerPinOutcome(matched >= 0));
            runNextPinCheck();
        });
    }
}

QList<Profile> ProfilePins::adultProfilesWithPin() const
{
    QList<Profile> out;
    for (const Profile &p : m_profiles.profiles())
        if (!p.isKids && p.hasPin())
            out.append(p);
    return out;
}

QList<Profile> ProfilePins::adultProfilesWithoutPin() const
{
    QList<Profile> out;
    for (const Profile &p : m_profiles.profiles())
        if (!p.isKids && !p.hasPin())
            out.append(p);
    return out;
}

QList<Profile> ProfilePins::unprotectedAdults(const Profile &profile) const
{
    // Only a kids profile has unprotected adults to report; for an adult profile the list is
    // empty.
    return profile.isKids ? adultProfilesWithoutPin() : QList<Profile>();
}

EinstellungenZugang ProfilePins::settingsAccessMode() const
{
    // An adult active profile gets frei. A kids profile gets offenMitHinweis when no adult has a
    // PIN, and nurMitPin otherwise.
    if (!m_profiles.activeProfile().isKids)
        return EinstellungenZugang::frei;
    return adultProfilesWithPin().isEmpty() ? EinstellungenZugang::offenMitHinweis : EinstellungenZugang::nurMitPin;
}

