/*
 * Rations calls to the provider API. acquire queues a promise per caller, and runNext spaces the
 * checks at least kSpacingMs apart on the monotonic clock. check then drops window entries older
 * than an hour and grants or refuses against the hourly cap and the guide's share of it. Granted
 * requests are counted per local day by countForDay, which loads the day file on first use and
 * rewrites it every kSaveEvery requests. m_busy keeps a single runNext/check chain going, so
 * promises settle in call order.
 */
#include "sources/providers/providerrequestcap.h"

#include "core/wholenumbers.h"

#include "core/clock.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "core/orderedjson.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <optional>

namespace {

struct DayFile
{
    QString tag;
    int count = 0;
};

// anbieter_tag.json's content; none when it is no JSON object or a field has another type.
std::optional<DayFile> decodeDayFile(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue tag = o.value(QLatin1String("tag"));
    const QJsonValue count = o.value(QLatin1String("anfragen"));
    // A missing or null field falls back to an empty tag or a zero count; only a present field of
    // another type rejects the whole file.
    if ((!tag.isUndefined() && !tag.isNull() && !tag.isString())
        || (!count.isUndefined() && !count.isNull() && !count.isDouble()))
        return std::nullopt;
    // A stored count outside int's range is clamped rather than rejected.
    return DayFile{tag.toString(), count.isDouble() ? clampedWhole<int>(count.toDouble()) : 0};
}

} // namespace

ProviderRequestCap::ProviderRequestCap(QString dataFolder, Clock *clock, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_clock(clock ? clock : Clock::system())
{
}

ProviderRequestCap::~ProviderRequestCap()
{
    // Callers still waiting learn that nothing will go out for them.
    for (auto &w : m_waiting) {
        w.promise->addResult(false);
        w.promise->finish();
    }
}

QString ProviderRequestCap::todayStamp() const
{
    const QDate d = m_clock->now().toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QFuture<bool> ProviderRequestCap::acquire(RequestBudget budget)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    m_waiting.push_back({promise, budget});
    // While a chain is already running, the new waiter is served when that chain's runNext reaches
    // it.
    if (!m_busy)
        runNext();
    return future;
}

void ProviderRequestCap::runNext()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    m_busy = true;
    // Spacing and the hour run on the monotonic clock: a wall clock set back by an hour
    // would otherwise hold every request for that hour.
    const qint64 now = m_clock->monotonicMs();
    // Spacing counts from the last granted request, since refusals do not set m_lastRequestMono.
    // Example: a grant at 1000 ms and now at 1100 ms waits 150 ms more. Before the first grant the
    // check runs at once.
    if (m_lastRequestMono && now - *m_lastRequestMono < kSpacingMs) {
        m_clock->singleShot(kSpacingMs - (now - *m_lastRequestMono), this, [this] { check(); });
        return;
    }
    check();
}

void ProviderRequestCap::check()
{
    // runNext only leads here with a non-empty queue, so front() is valid.
    const Waiting waiting = m_waiting.front();
    m_waiting.pop_front();
    bool allowed = false;
    const qint64 now = m_clock->monotonicMs();
    for (std::deque<qint64> *window : {&m_window, &m_guideWindow}) {
        // An entry exactly kWindowMs old still counts; only older ones leave the window.
        while (!window->empty() && window->front() < now - kWindowMs)
            window->pop_front();
    }
    const bool guide = waiting.budget == RequestBudget::guide;
    // The total cap is tested first, so a guide request refused at 900 logs the general message,
    // not the guide one.
    if (int(m_window.size()) >= kPerHour) {
        appendLog(QStringLiteral("NOTAUS Anbieter: %1 Anfragen in der letzten Stunde — weitere werden abgewiesen.")
                      .arg(m_window.size()));
    } else if (guide && int(m_guideWindow.size()) >= kGuidePerHour) {
        appendLog(QStringLiteral("NOTAUS Anbieter: %1 Programmanfragen in der letzten Stunde — weitere Programmanfragen "
                                 "werden abgewiesen, der Katalog behaelt seinen Anteil.")
                      .arg(m_guideWindow.size()));
    } else {
        m_lastRequestMono = m_clock->monotonicMs();
        m_window.push_back(*m_lastRequestMono);
        if (guide)
            m_guideWindow.push_back(*m_lastRequestMono);
        countForDay();
        allowed = true;
    }
    waiting.promise->addResult(allowed);
    waiting.promise->finish();
    // Continues with the next waiter; on an empty queue runNext clears m_busy so the next acquire
    // starts a new chain.
    runNext();
}

void ProviderRequestCap::loadDayFile()
{
    // Set before any reading, so an empty folder or unreadable files are not retried on every
    // request.
    m_dayLoaded = true;
    if (m_dataFolder.isEmpty())
        return;
    m_dayFile = QDir(m_dataFolder).filePath(QString::fromLatin1(kFileName));
    // The main file, else its ".bak" copy: a write cut between its steps can leave the main
    // file gone while the copy still holds the last count written whole.
    for (const QString &path : {m_dayFile, m_dayFile + QStringLiteral(".bak")}) {
        const std::optional<QByteArray> bytes = readFileCapped(path, kDayFileReadLimitBytes);
        if (!bytes)
            continue;
        if (const auto day = decodeDayFile(*bytes)) {
            m_dayTag = day->tag;
            m_dayCount = day->count;
            return;
        }
    }
    m_dayTag.clear();
    m_dayCount = 0;
}

void ProviderRequestCap::countForDay()
{
    if (!m_dayLoaded)
        loadDayFile();
    const QString today = todayStamp();
    // On a change of day, the previous day's total is logged once and the count starts again from
    // zero.
    if (m_dayTag != today) {
        if (!m_dayTag.isEmpty() && m_dayCount > 0)
            appendLog(QStringLiteral("MESSUNG [anbieter] %1: %2 Anfragen an player_api").arg(m_dayTag).arg(m_dayCount));
        m_dayTag = today;
        m_dayCount = 0;
    }
    ++m_dayCount;
    // With kSaveEvery at 20, the file is written at 20, 40, 60 and so on. Up to 19 requests
    // counted since the last write are lost if the program ends.
    if (m_dayCount % kSaveEvery == 0 && !m_dayFile.isEmpty()) {
        OrderedJson o = OrderedJson::object();
        o.insert(QStringLiteral("tag"), m_dayTag);
        o.insert(QStringLiteral("anfragen"), m_dayCount);
        writeFileQueued(m_dayFile, QString::fromUtf8(o.toJson(false))); // a failed write only loses the count
    }
}
