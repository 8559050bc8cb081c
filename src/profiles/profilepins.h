#pragma once
// The PINs of the profiles and the adult check a kids profile asks for. PINs are hashed and
// checked on the thread pool (the slow hash would stall the screen); the futures complete on
// this object's thread. Checks run one after another, so the wait after wrong entries holds
// for entries made at once as well. The count of wrong entries survives a restart
// (kPinAttemptsFile), and so does the wait it calls for.

#include "core/enums.h"
#include "core/jsonfile.h"
#include "profiles/profile.h"

#include <QFuture>
#include <QObject>

#include <deque>
#include <memory>
#include <optional>

class Clock;
class ProfileList;

enum class PinCheck {
    Accepted,
    Wrong,
    Wait, // too many wrong entries: no check until pinRetryInMs() has passed
};

class ProfilePins : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pinFailures READ pinFailures NOTIFY pinFailuresChanged)

public:
    // The count of wrong PIN entries in a row: {"fehlversuche": n}.
    static constexpr const char *kPinAttemptsFile = "pin_versuche.json";

    ProfilePins(ProfileList &profiles, Clock *clock, QObject *parent = nullptr);
    ~ProfilePins() override;

    // Sets (hashed) or removes the PIN of a profile and saves it as a user change.
    QFuture<WriteResult> setProfilePin(const QString &id, const std::optional<QString> &pin);
    QFuture<PinCheck> checkPin(const QString &id, const QString &entered);
    // Like checkPin over every adult profile that has a PIN (the adult check).
    QFuture<PinCheck> checkAdultPin(const QString &entered);
    qint64 pinRetryInMs() const;
    int pinFailures() const { return m_failures; }

    QList<Profile> adultProfilesWithPin() const;
    QList<Profile> adultProfilesWithoutPin() const;
    QList<Profile> unprotectedAdults(const Profile &profile) const;
    EinstellungenZugang settingsAccessMode() const;

Q_SIGNALS:
    void pinFailuresChanged();

private:
    struct PinRequest;
    void runNextPinCheck();
    PinCheck registerPinOutcome(bool ok);
    void loadPinAttempts();
    void savePinAttempts();
    QString attemptsPath() const;

    ProfileList &m_profiles;
    Clock *m_clock;
    int m_failures = 0;
    qint64 m_blockedUntil = 0;
    bool m_attemptsLoaded = false;
    std::deque<std::shared_ptr<PinRequest>> m_queue;
    bool m_checking = false;
};
