#pragma once
// The keys of settings.json, one row each in the order the file is written: the row reads
// its key into the values and writes it back, so that reading and writing walk the same
// table. A key that is absent, null or of another type keeps its default; keys the table
// does not know are not kept.

#include "core/orderedjson.h"
#include "core/settingsvalues.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QList>

#include <functional>
#include <optional>

// What a row needs besides the values.
struct SettingsKeyIo
{
    // Writing: the text stored for a secret in its slot (sealed, or what the file held).
    std::function<QString(const QString &slot, const QString &value)> storedSecret;
    // Reading: the file decided TV mode itself.
    bool tvModeDecided = false;
};

struct SettingsKey
{
    QLatin1String name;
    // `file` is the whole object, for the rows that look at a neighbour or an old key.
    std::function<void(const QJsonValue &value, const QJsonObject &file, SettingsValues &, SettingsKeyIo &)> read;
    // Nothing: the key is not written.
    std::function<std::optional<OrderedJson>(const SettingsValues &, SettingsKeyIo &)> write;
    // A text stored sealed: its field (the slot is the key's name).
    std::function<QString &(SettingsValues &)> secret;
};

const QList<SettingsKey> &settingsKeys();

// A JSON value as the text a line field holds: texts as they are, numbers and flags in their
// written form, arrays and objects as compact JSON.
QString settingsValueAsText(const QJsonValue &value);
