#pragma once
// What runs on a channel, for the live screen: the now line under every channel row, which
// waits 500 ms before it asks the guide cache (a list scrolled past quickly asks for
// nothing), and the preview panel's guide with the now tile and the next programmes.

#include "live/programme.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <optional>

class Clock;
class ClockTimer;
class EpgCache;

class ProgrammeSource : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The live screen hands out its programme source.")
public:
    ProgrammeSource(EpgCache &cache, Clock &clock, QObject *parent = nullptr)
        : QObject(parent), cache(cache), clock(clock)
    {
    }
    EpgCache &cache;
    Clock &clock;
};

// The now line of a channel row.
class ProgrammeLine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ProgrammeSource *source MEMBER m_source NOTIFY inputsChanged)
    Q_PROPERTY(int channelId MEMBER m_channelId NOTIFY inputsChanged)
    Q_PROPERTY(int preferredId MEMBER m_preferredId NOTIFY inputsChanged)
    Q_PROPERTY(bool running READ running NOTIFY shownChanged)
    Q_PROPERTY(QString timeLine READ timeLine NOTIFY shownChanged)
    Q_PROPERTY(QString title READ title NOTIFY shownChanged)
public:
    static constexpr qint64 kLoadDelayMs = 500;
    explicit ProgrammeLine(QObject *parent = nullptr);
    ~ProgrammeLine() override;

    bool running() const { return m_running.has_value(); }
    QString timeLine() const;
    QString title() const { return m_running ? m_running->title : QString(); }
    bool loadPending() const { return m_timer != nullptr; }

Q_SIGNALS:
    void inputsChanged();
    void shownChanged();

private:
    void update();
    void show(const QList<Programme> &programmes);

    ProgrammeSource *m_source = nullptr;
    int m_channelId = 0;
    int m_preferredId = 0;
    int m_shownOwn = -1, m_shownPreferred = -1;
    std::optional<int> m_pendingId;
    ClockTimer *m_timer = nullptr;
    std::optional<Programme> m_running;
};

// The guide area of the preview panel.
class ProgrammeGuide : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ProgrammeSource *source MEMBER m_source NOTIFY inputsChanged)
    Q_PROPERTY(int channelId MEMBER m_channelId NOTIFY inputsChanged)
    Q_PROPERTY(int playId MEMBER m_playId NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY shownChanged)
    Q_PROPERTY(bool hasNow READ hasNow NOTIFY shownChanged)
    Q_PROPERTY(QString nowTitle READ nowTitle NOTIFY shownChanged)
    Q_PROPERTY(QString nowDescription READ nowDescription NOTIFY shownChanged)
    Q_PROPERTY(QString nowTile READ nowTile NOTIFY shownChanged)
    Q_PROPERTY(double progress READ progress NOTIFY shownChanged)
    Q_PROPERTY(QVariantList next READ next NOTIFY shownChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY shownChanged)
public:
    explicit ProgrammeGuide(QObject *parent = nullptr);
    ~ProgrammeGuide() override;

    bool loading() const { return m_loading; }
    bool hasNow() const { return m_now.has_value(); }
    QString nowTitle() const { return m_now ? m_now->title : QString(); }
    QString nowDescription() const { return m_now ? m_now->description.value_or(QString()) : QString(); }
    QString nowTile() const;
    double progress() const;
    QVariantList next() const;
    QString emptyText() const;

    // "{start}–{end}   ·   {remaining}" and the elapsed share, for a programme at a time.
    static QString tileLine(const Programme &programme, qint64 nowMs);
    static double elapsedShare(const Programme &programme, qint64 nowMs);

    // The minute redraw: the tile, the share and which programme runs move on.
    Q_INVOKABLE void redraw();

Q_SIGNALS:
    void inputsChanged();
    void shownChanged();

private:
    void update();
    qint64 nowMs() const;

    ProgrammeSource *m_source = nullptr;
    int m_channelId = 0;
    int m_playId = 0;
    int m_loadedFor = -1;
    bool m_loading = false;
    QList<Programme> m_programmes;
    std::optional<Programme> m_now;
    quint64 m_request = 0;
    ClockTimer *m_minuteTimer = nullptr;
};
