#pragma once
// Every profile's own radio stations, one ordered list per profile, in radio_stations.json.
// Screens follow the store through its revision counter.
//
// The file goes through the JSON file storage: written whole, queued, atomically, with a .bak
// copy that stands in when the main file is damaged. Until a read has succeeded the store
// never writes, so a failed read cannot replace every profile's stations with the one just
// added; a file that is damaged beyond its .bak is set aside as "radio_stations.json.damaged"
// and the store starts empty.
#include "media/radio/radiostation.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

class StationStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static constexpr char kFileName[] = "radio_stations.json";

    // An empty folder: the stations live in memory only; nothing is read or written.
    explicit StationStore(const QString &dataFolder, QObject *parent = nullptr);
    ~StationStore() override;

    int revision() const { return m_revision; }
    bool isLoaded() const { return m_loaded; }
    QString file() const { return m_file; }

    // Reads the file once per run. A call while the read runs gets the same future; after a
    // failed read the next call tries again.
    QFuture<void> load();

    QList<RadioStation> stationsOf(const QString &profileId) const;
    bool contains(const QString &profileId, const QString &stationId) const;
    // The distinct non-empty groups in plain text order, then "Ohne Rubrik" when a station
    // has no group.
    QStringList groupsOf(const QString &profileId) const;
    // The profiles that hold a list, in the order their lists came in.
    QStringList profileIds() const { return m_order; }

    // False, and nothing changes, when the profile's list holds the station already.
    bool add(const QString &profileId, const RadioStation &station, const QString &group = QString());
    // How many of the stations were appended (repeats within the batch count once).
    int addAll(const QString &profileId, const QList<RadioStation> &stations, const QString &group);
    void remove(const QString &profileId, const QString &stationId);

    // Writes every profile's list; completes when written (at once when nothing is written).
    QFuture<void> save();

    // The file's form: profile ids with their lists, in file order. Decoding skips an entry
    // that is no list and a station that is unusable or of a wrong shape.
    using ProfileLists = QList<QPair<QString, QList<RadioStation>>>;
    static ProfileLists decodeFile(const QByteArray &text);
    static QByteArray encodeFile(const ProfileLists &lists);

Q_SIGNALS:
    void revisionChanged();

private:
    void bump();
    void takeFile(const QString &text);
    QList<RadioStation> &listOf(const QString &profileId);

    QString m_file;
    QHash<QString, QList<RadioStation>> m_stations;
    QStringList m_order;
    int m_revision = 0;
    bool m_loaded = false;
    std::shared_ptr<QFuture<void>> m_reading;
};
