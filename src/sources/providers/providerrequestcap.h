#pragma once
// Guards the providers' player API against bursts from this application: one request at a
// time, at least 250 ms apart, at most 900 in any hour, and a count per calendar day in
// anbieter_tag.json so that the log tells how many API requests a day produced.
//
// Programme-guide lookups come by the thousand when a guide grid scrolls; they draw on a
// budget of their own inside the hour's 900, so they can never use up what the catalogue
// needs (category checks, lists, series and movie details).

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class Clock;
template <typename T> class QPromise;

enum class RequestBudget {
    catalogue, // lists, details, account: the whole hour's cap
    guide,     // programme lookups: at most kGuidePerHour of it
};

class ProviderRequestCap : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSpacingMs = 250;
    static constexpr qint64 kWindowMs = 3600000;
    static constexpr int kPerHour = 900;
    static constexpr int kGuidePerHour = 600; // leaves 300 an hour that only the catalogue uses
    static constexpr int kSaveEvery = 20;
    static constexpr const char *kFileName = "anbieter_tag.json";
    static constexpr qint64 kDayFileReadLimitBytes = 65536; // the file holds two short fields

    // `dataFolder` empty: the day count is kept in memory only.
    explicit ProviderRequestCap(QString dataFolder, Clock *clock = nullptr, QObject *parent = nullptr);
    ~ProviderRequestCap() override;

    // Waits its turn (checks run strictly in call order), then true when the request may go
    // out, false when the hourly cap (or the guide's share of it) refuses it.
    QFuture<bool> acquire(RequestBudget budget = RequestBudget::catalogue);

    // The local date as YYYY-MM-DD (also the day key of the download quota).
    QString todayStamp() const;

    int dayCount() const { return m_dayCount; }
    QString dayTag() const { return m_dayTag; }
    int windowSize() const { return int(m_window.size()); }
    int guideWindowSize() const { return int(m_guideWindow.size()); }

private:
    void runNext();
    void check();
    void countForDay();
    void loadDayFile();

    QString m_dataFolder;
    Clock *m_clock;
    int m_dayCount = 0;
    QString m_dayTag;
    QString m_dayFile;
    bool m_dayLoaded = false;
    // Monotonic times (Clock::monotonicMs) of the requests let through in the last hour, and
    // of the last one; the wall clock only names the day.
    std::deque<qint64> m_window;
    std::deque<qint64> m_guideWindow; // the guide's requests among them
    std::optional<qint64> m_lastRequestMono;
    struct Waiting
    {
        std::shared_ptr<QPromise<bool>> promise;
        RequestBudget budget;
    };
    std::deque<Waiting> m_waiting;
    bool m_busy = false;
};
