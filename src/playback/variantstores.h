#pragma once
// What the live player learns about quality variants, kept across runs in three small JSON
// files of the data folder:
// - StreamQualityStore: per stream id the last measurement ("stream_quality.json");
// - VariantChoiceStore: per variant group the variants the automation must not switch to and
//   the one the user picked by hand ("variant_auswahl.json");
// - GoodVariantStore: per variant group the variant that proved itself ("good_variants.json").
// Each is loaded once per run (a second load returns at once, also after a failure) and
// rewrites its whole file after every change through the atomic file storage; the writes
// of one file are queued, so the file always ends with the newest content. A missing or
// unreadable file gives an empty store; write errors are ignored and the next change tries
// again with the full content.

#include "playback/streammeasurement.h"
#include "sources/providers/qualityvariants.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Clock;
class OrderedJson;

class VariantStoreFile : public QObject
{
    Q_OBJECT
public:
    // An empty folder: the store lives in memory and never writes.
    VariantStoreFile(const QString &folder, const QString &fileName, QObject *parent);

    // Reads the file once per run; completes when read.
    QFuture<void> load();
    // Writes the whole store; completes when written (whatever the outcome).
    QFuture<void> save();
    bool isLoaded() const { return m_loadStarted; }
    QString filePath() const { return m_file; }
    // What a load takes of the file's text (nothing unless it holds a JSON object), and the
    // text a save writes.
    void takeFileText(const QByteArray &text);
    QByteArray fileText() const;

protected:
    // Takes the entries of the file's object; false ends the load (entries taken so far stay).
    virtual bool takeEntries(const QJsonObject &object) = 0;
    virtual OrderedJson encode() const = 0;

private:
    QString m_file;
    bool m_loadStarted = false;
    std::shared_ptr<QFuture<void>> m_reading;
};

class StreamQualityStore : public VariantStoreFile, public MeasuredHeights
{
    Q_OBJECT
public:
    static constexpr qint64 kKeepMs = 2592000000LL; // 30 days
    static constexpr int kSameBitrateKbps = 300;

    StreamQualityStore(const QString &folder, Clock *clock, QObject *parent = nullptr);

    std::optional<StreamMeasurement> measurementOf(int streamId) const;
    std::optional<int> measuredHeight(int streamId) const override;
    // Stores a measurement unless it matches the stored one (same height, bit rate within
    // 300 kbit/s, frame rate within 1 fps); with the same height, unknown figures keep the
    // stored ones. Completes when written (at once when nothing changed).
    QFuture<void> record(int streamId, const StreamMeasurement &measurement);
    // Raised by one with every stored measurement; cached orderings compare it.
    int version() const { return m_version; }
    int size() const { return int(m_entries.size()); }

Q_SIGNALS:
    void versionChanged(int version);

protected:
    bool takeEntries(const QJsonObject &object) override;
    OrderedJson encode() const override;

private:
    Clock *m_clock;
    QHash<int, StreamMeasurement> m_entries;
    QList<int> m_order; // ids in the order they came, for a stable file
    int m_version = 0;
};

class VariantChoiceStore : public VariantStoreFile
{
    Q_OBJECT
public:
    explicit VariantChoiceStore(const QString &folder, QObject *parent = nullptr);

    // False only when the stream is switched off for the group.
    bool isIncluded(const QString &groupKey, int streamId) const;
    QFuture<void> setIncluded(const QString &groupKey, int streamId, bool included);
    // 0 when none.
    int manualChoiceOf(const QString &groupKey) const;
    QFuture<void> setManualChoice(const QString &groupKey, int streamId);

Q_SIGNALS:
    void changed();

protected:
    bool takeEntries(const QJsonObject &object) override;
    OrderedJson encode() const override;

private:
    QStringList m_offOrder;
    QHash<QString, QList<int>> m_off; // never holds an empty list
    QStringList m_choiceOrder;
    QHash<QString, int> m_choice;
};

class GoodVariantStore : public VariantStoreFile
{
    Q_OBJECT
public:
    explicit GoodVariantStore(const QString &folder, QObject *parent = nullptr);

    // 0 when none.
    int goodVariantOf(const QString &groupKey) const;
    QFuture<void> remember(const QString &groupKey, int streamId);
    QFuture<void> forget(const QString &groupKey);

protected:
    bool takeEntries(const QJsonObject &object) override;
    OrderedJson encode() const override;

private:
    QStringList m_order;
    QHash<QString, int> m_good;
};

// The three stores of one run, made by the start-up.
struct VariantStores
{
    StreamQualityStore &quality;
    VariantChoiceStore &choices;
    GoodVariantStore &good;
};
