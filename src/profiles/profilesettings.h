#pragma once
// The sports and navigation-rail choices of one chosen profile, for the editors that may work
// on a profile other than the active one. The active profile's values live in the store and
// change through ActivePreferences' setters; another profile's are read from and written into its own
// preferences file, every other key of that file left as it was.

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class ProfileServices;

class ProfileSettings
{
public:
    QString profileId;
    bool active = false;  // the profile was the active one when the record was loaded
    QJsonObject document; // another profile's preferences as read; empty for the active one
    QStringList sports;
    QMap<QString, QStringList> sportLeagues;
    QStringList sportClubs;
    bool tickerGoals = true;
    std::optional<QString> tickerMode;
    QList<int> sectionsBar;
    bool linesInBar = true;

    static ProfileSettings load(ProfileServices *profiles, const QString &profileId);

    // Stores the record's choices. The future says whether they were written; errors are
    // swallowed, and a failed write asks for no upload.
    QFuture<bool> save();
    // The automatic league moves: the leagues' stamp rises by exactly 1, no other changes.
    QFuture<bool> setSportLeagues(const QMap<QString, QStringList> &leagues);
    // Replaces the held document and writes it as the other profile's file.
    QFuture<bool> writeOtherProfile(const QJsonObject &doc);
    // The held document's stamps with text keys and integer values.
    QMap<QString, qint64> readSettingsAt() const;

private:
    // The decision is taken when the choice is stored: a profile made active since the load
    // has its preferences in the store, which would overwrite a direct write of its file.
    bool activeNow() const;
    void readDocument();

    QPointer<ProfileServices> m_store;
    bool m_fileDamaged = false; // the file exists but could not be read: set aside before a write
};
