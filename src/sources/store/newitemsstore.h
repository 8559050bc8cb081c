#pragma once
// When each live channel, movie and series of the tracked line was first seen, so that live
// TV, the movie and series screens and the start page can mark new items. One line at a
// time, in new_items.json; the first list of a line is its baseline (stamp 0, never new).
//
// Lines are told apart by the settings store's active line key (the line's id with its kind,
// host, user and playlist address): playlist, portal and library lines, and two lines that
// share host and user, each get their own marks.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class Clock;

class NewItemsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int changeCount READ changeCount NOTIFY changeCountChanged)
public:
    static constexpr qint64 kRecentLiveMs = 2419200000LL; // 28 days
    static constexpr int kNewStampCap = 500;

    struct SeriesMark
    {
        QString mod;
        qint64 seen = 0;
    };

    // noHiddenCategories(section): the category order store's answer; else the application's.
    NewItemsStore(QString dataFolder, Clock *clock = nullptr,
                  std::function<bool(const QString &section)> noHiddenCategories = {}, QObject *parent = nullptr);

    ~NewItemsStore() override;
    QString filePath() const;

    QFuture<void> load();
    void save();
    void switchAccount(const QString &account);

    QFuture<void> updateLive(const QSet<int> &ids, const QString &account);
    QFuture<void> updateVod(const QHash<int, std::optional<QDateTime>> &addedDates, const QString &account,
                            bool complete);
    QFuture<void> noteSeries(const QHash<int, QString> &changeTexts, const QString &account, bool complete = false);
    QFuture<void> reset();

    int countRecentLive() const;
    qint64 firstSeen(int seriesId) const;
    qint64 movieFirstSeen(int movieId) const;

    int changeCount() const { return m_changeCount; }
    bool loaded() const { return m_loaded; }
    QString account() const { return m_account; }
    bool liveBase() const { return m_liveBase; }
    bool vodBase() const { return m_vodBase; }
    bool seriesBase() const { return m_seriesBase; }
    const QHash<int, qint64> &live() const { return m_live; }
    const QHash<int, qint64> &vod() const { return m_vod; }
    const QHash<int, SeriesMark> &series() const { return m_series; }

    // The file's text for the current state (also what the benchmark measures).
    QByteArray encode() const;
    // Reads a file's text into the fields; stops at the first malformed part, keeping the rest.
    void decode(const QByteArray &text);

    // Waits until the last asked-for save is on disk (tests and quit).
    void waitForWrites();

Q_SIGNALS:
    void changeCountChanged();

private:
    void bump();
    void clearMarks();
    void writeNext();
    qint64 nowMs() const;

    QString m_dataFolder;
    Clock *m_clock;
    std::function<bool(const QString &)> m_noHidden;

    QString m_account;
    bool m_liveBase = false;
    bool m_vodBase = false;
    bool m_seriesBase = false;
    QHash<int, qint64> m_live;
    QHash<int, qint64> m_vod;
    QHash<int, SeriesMark> m_series;
    QHash<int, qint64> m_addedTimes;
    int m_changeCount = 0;
    bool m_loaded = false;
    bool m_canSave = false;
    QFuture<void> m_loading;

    bool m_writing = false;
    // The next save's encoding over a shared copy of the marks, run by the write job: a big
    // line's marks take far longer to encode than a frame.
    std::function<QByteArray()> m_pendingEncode;
    QFuture<bool> m_write;
};
