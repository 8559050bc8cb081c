#pragma once
// One viewer of the device and the document that holds all of them ("profiles.json").
// Records keep their field change times so two copies of one profile can be reconciled.

#include "core/orderedjson.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct Profile
{
    QString id;
    QString name;
    bool isKids = false;
    std::optional<QString> pin; // the stored form (see pinhash.h); none when unprotected
    int avatarIndex = 0;
    int maxAgeRating = 12;
    QHash<QString, QStringList> allowed; // section -> allowed category ids
    QStringList allowedOrder;            // sections in the order they were read or added
    qint64 at = 0;
    bool autoCreated = false; // JSON "auto"
    bool del = false;
    QString accent;
    QString lang;
    QString glass;
    QString appearance;
    bool startPage = true;
    bool instantTv = false;
    bool tileCovers = true;
    QString preview;
    int newArrivalsHours = 24;
    bool newArrivalsFilms = true;
    bool newArrivalsSeries = true;
    QStringList newArrivalsFilmCategories;
    QStringList newArrivalsSeriesCategories;
    QHash<QString, qint64> fAt;

    bool hasPin() const { return pin.has_value() && !pin->isEmpty(); }
    void setAllowed(const QString &section, const QStringList &ids);

    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const;
    // Nothing when id or name is missing or null. Sets *wrongKind when a typed key holds a
    // value of another kind, which makes the whole document unreadable.
    static std::optional<Profile> fromJson(const QJsonObject &o, bool *wrongKind = nullptr);

    // The record's JSON without the meta keys id, at, fAt, auto and del.
    QJsonObject syncedFields() const;
    // at = now, fAt of every given key = now, auto cleared.
    void stampFields(const QSet<QString> &keys, qint64 nowMs);
};

bool isProfileMetaKey(const QString &key);

// Reconciles two copies of one profile's record (same id, JSON form of profiles.json) field by
// field: the copy with the newer at is the base, each field goes to the copy that changed it
// last (its fAt entry, else its at), and a field the newer copy left out is removed. The
// result depends only on the two copies and their order; A wins ties unless only A is an
// automatic profile.
QJsonObject mergeProfileRecords(const QJsonObject &a, const QJsonObject &b);

// Base-36 text of a time in ms (digits 0-9, a-z), the profile store's ids.
QString toBase36(qint64 value);
