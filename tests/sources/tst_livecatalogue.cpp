// The live catalogue loader and the full download into the channel store, against a
// provider of our own on loopback; the checks' delays run on the test clock.
#include "core/futures.h"
#include "core/jsonfile.h"
#include "core/log.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/channelstore.h"
#include "sources/store/livecatalogue.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/tempdatadir.h"
#include "support/testclock.h"
#include "support/awaitfuture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QtTest>

#include <utime.h>

using Response = HttpServerFixture::Response;

namespace {

void touch(const QString &path, qint64 ms)
{
    // utime takes whole seconds, so `ms` is truncated, and the access and modification times are
    // set alike.
    struct utimbuf times{time_t(ms / 1000), time_t(ms / 1000)};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A marker instead of empty bytes, so a missing file never compares equal to an empty expected
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<fehlt>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate replaces any earlier content completely.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What the fake provider answers; the handler runs in the server's thread.
struct Replies
{
    // Guards every field below, because answer() runs in the server's thread while the test thread
    // changes the replies.
    QMutex mutex;
    // By default the provider serves the 200-channel sample and its category list.
    QByteArray live = readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_streams_first200.json"));
    QByteArray categories = readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_categories.json"));
    int liveStatus = 200;     // for the whole list; a single category always answers
    int categoryStatus = 200;

    void set(QByteArray *field, const QByteArray &value)
    {
        QMutexLocker lock(&mutex);
        *field = value;
    }
    void setStatus(int *field, int value)
    {
        QMutexLocker lock(&mutex);
        *field = value;
    }

    // Routes by the "action" query item. Unknown actions get 404, and a get_live_streams request
    // with a category_id gets the channels of `live` whose category_id matches as a string.
    Response answer(const HttpServerFixture::Request &req)
    {
        QMutexLocker lock(&mutex);
        const QString action = req.query.queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("get_live_categories"))
            return categoryStatus == 200 ? Response::json(categories) : Response(categoryStatus, "kaputt");
        if (action != QLatin1String("get_live_streams"))
            return Response(404);
        const QString category = req.query.queryItemValue(QStringLiteral("category_id"));
        if (category.isEmpty())
            return liveStatus == 200 ? Response::json(live) : Response(liveStatus, "kaputt");
        QJsonArray some;
        for (const QJsonValue &v : QJsonDocument::fromJson(live).array()) {
            if (v.toObject().value(QStringLiteral("category_id")).toString() == category)
                some.append(v);
        }
        return Response::json(QJsonDocument(some).toJson(QJsonDocument::Compact));
    }
};

class FakeView;

// Members are initialised in declaration order, so the clock, line, hidden and password exist
// before the store and loader that reference them.
struct Rig
{
    TempDataDir dir;
    TestClock clock;
    HostFailover failover{&clock};
    ProviderRequestCap cap{QString(), &clock};
    HttpServerFixture server;
    std::shared_ptr<Replies> replies = std::make_shared<Replies>();
    // The stored host names the folder; requests go to the address failover uses.
    ChannelStore::LineIdentity line{SourceKind::xtream, QStringLiteral("http://tv.example:8080"), QStringLiteral("anna")};
    QStringList hidden;
    QString password = QStringLiteral("pw");
    // The lambdas capture `this` and read the members on each call, so a test that changes
    // `hidden` or `password` changes what the store and loader see.
    ChannelStore store{dir.path(), &clock, ChannelStore::Sources{[this] { return line; }, [this] { return hidden; }}};
    LiveCatalogueLoader loader{&store, &clock, services(),
                               LiveCatalogueLoader::Sources{[this] { return connection(); }, [this] { return hidden; },
                                                            [] { return QStringLiteral("p1"); }}};
    // Created in the constructor body, after the server has started, because connection() needs
    // its base URL.
    std::shared_ptr<XtreamSource> client;
    std::unique_ptr<FakeView> view;

    Rig();
    CatalogueSources services() { return {&clock, &failover, &cap}; }
    SourceConnection connection() const
    {
        SourceConnection c;
        c.server = server.baseUrl().toString();
        c.user = QStringLiteral("anna");
        c.password = password;
        c.hosts = {c.server};
        return c;
    }
    // Dereferences lineDirectory() without a check, so it assumes the store has a folder for the
    // current line.
    QString path(const QString &name) { return *store.lineDirectory() + QLatin1Char('/') + name; }
    int streamRequests() const
    {
        int n = 0;
        // The comparison adds 1 for each get_live_streams request, whether or not it names a
        // category.
        for (const auto &r : server.requests())
            n += r.query.queryItemValue(QStringLiteral("action")) == QLatin1String("get_live_streams");
        return n;
    }
    // The provider's list as the store holds it.
    void storeProviderList()
    {
        // Downloads the full list into the store's file, writes the decoded categories and waits
        // for the pending writes. Clearing the recorded requests lets later request counts start
        // from zero.
        auto r = awaitFuture(liveStreamsToStore(client.get(), *store.fullListPath(), &clock), &clock);
        QVERIFY(r.ok());
        QVERIFY(store.writeCategories(decodeCategoryList(replies->categories).value).result());
        waitForPendingFileWrites();
        server.clearRequests();
    }
};

// Records what the loader hands the screen, as "<how> <channels>/<categories>".
class FakeView : public LiveCatalogueView
{
public:
    FakeView(LiveCatalogueLoader *loader, std::shared_ptr<CatalogueSource> source)
        : LiveCatalogueView(loader), m_source(std::move(source))
    {
    }

    std::optional<QString> selected;
    QStringList events;

    std::shared_ptr<CatalogueSource> source() override { return m_source; }
    std::optional<QString> selectedCategoryId() const override { return selected; }
    void prepareLoad() override {}
    void applyCatalogue(const LiveCatalogue &c, bool preliminary) override
    {
        // Preliminary views are recorded as "vorab", final ones as "zeigen".
        events << (preliminary ? QStringLiteral("vorab ") : QStringLiteral("zeigen ")) + sizes(c);
    }
    // Records the stored part at once, then waits for the full load. On success it goes through
    // applyDownloadedCatalogue ("voll"), otherwise it records "ganze Liste fehlt".
    LiveCatalogue applyStoredCatalogue(const LiveCatalogue &c, QFuture<LiveLoad> full) override
    {
        events << QStringLiteral("abgelegt ") + sizes(c);
        whenFinished(full, this, [this](const LiveLoad &r) {
            if (r.ok())
                applyDownloadedCatalogue(r.value);
            else
                events << QStringLiteral("ganze Liste fehlt");
        });
        return c;
    }
    LiveCatalogue applyDownloadedCatalogue(const LiveCatalogue &c) override
    {
        events << QStringLiteral("voll ") + sizes(c);
        return c;
    }

private:
    static QString sizes(const LiveCatalogue &c)
    {
        return QString::number(c.channels.size()) + QLatin1Char('/') + QString::number(c.categories.size());
    }
    std::shared_ptr<CatalogueSource> m_source;
};

Rig::Rig()
{
    // Without a loopback server no test in this file can run, so construction aborts.
    if (!server.start())
        qFatal("no loopback server");
    server.addRoute("GET", QStringLiteral("/player_api.php"),
                    [r = replies](const HttpServerFixture::Request &req) { return r->answer(req); });
    client = std::make_shared<XtreamSource>(connection(), services());
    view = std::make_unique<FakeView>(&loader, client);
}

} // namespace

class TestLiveCatalogue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Clears the log buffer before each test, so the log filters only see lines from that test.
    void init() { LogBuffer::takeAll(); }
    void fullDownloadWritesOnlyChangedLists();
    void badDownloadsKeepTheStore_data();
    void badDownloadsKeepTheStore();
    void firstVisitShowsCategoriesFirst_data();
    void firstVisitShowsCategoriesFirst();
    void storedHeadAtOnceThenMemoryCopy();
    void unreadableStoreSurvivesFailedLoads_data();
    void unreadableStoreSurvivesFailedLoads();
    void checkRefreshesOldListsAndSpacesComparisons();
    void reorderedCategoriesRepublish();
    void lineSwitchDropsTheRefresh();
};

void TestLiveCatalogue::fullDownloadWritesOnlyChangedLists()
{
    Rig r;
    const QString path = *r.store.fullListPath();
    auto first = awaitFuture(liveStreamsToStore(r.client.get(), path, &r.clock), &r.clock);
    QVERIFY(first.ok());
    // `first` reports whether the file was written, and `second` holds the channels read.
    QVERIFY(first.value.first);
    QCOMPARE(first.value.second.size(), 200);
    QCOMPARE(r.server.lastRequest().query.queryItemValue(QStringLiteral("action")), QStringLiteral("get_live_streams"));
    // The whole list is fetched in one request, without a category.
    QVERIFY(!r.server.lastRequest().query.hasQueryItem(QStringLiteral("category_id")));
    QCOMPARE(logTexts().filter(QRegularExpression(QStringLiteral("^LADEN Sender: 200 Eintraege, "))).size(), 1);

    // The file holds the rows without addresses; a reader rebuilds them for its connection.
    const auto stored = decodeChannelFile(readFile(path), QStringLiteral("http://other:1"), QStringLiteral("anna"),
                                          QStringLiteral("pw"));
    QVERIFY(stored);
    QCOMPARE(stored->size(), 200);
    QCOMPARE(stored->at(0).id, 112233);
    QCOMPARE(stored->at(0).name, QStringLiteral("UK: BBC Red Button 1 (SG)"));
    QCOMPARE(stored->at(0).url, QStringLiteral("http://other:1/live/anna/pw/112233.ts"));
    QVERIFY(!readFile(path).contains("/live/"));

    // The same list again: no rewrite, only the time of the last confirmation moves.
    const QByteArray before = readFile(path);
    // Back-dating the file by five hours makes any confirmation visible as a moved time.
    touch(path, r.clock.nowMs() - 5 * 3600 * 1000LL);
    // The wait lets the test clock run, for longer on a loaded machine: the confirmation time
    // lies within the call, not within a second of its end.
    const qint64 called = r.clock.nowMs();
    auto second = awaitFuture(liveStreamsToStore(r.client.get(), path, &r.clock), &r.clock);
    QVERIFY(second.ok());
    QVERIFY(!second.value.first);
    QCOMPARE(readFile(path), before);
    const qint64 confirmed = r.store.fullListTime()->toMSecsSinceEpoch();
    // utime and file times work in whole seconds, hence the 1000 ms slack on both ends.
    QVERIFY2(confirmed >= called - 1000 && confirmed <= r.clock.nowMs() + 1000,
             qPrintable(QStringLiteral("%1 not in %2..%3").arg(confirmed).arg(called).arg(r.clock.nowMs())));

    // One channel less on the provider: rewritten.
    QJsonArray fewer = QJsonDocument::fromJson(r.replies->live).array();
    // Dropping the last of the 200 channels must cause a rewrite, which reads back as 199.
    fewer.removeLast();
    r.replies->set(&r.replies->live, QJsonDocument(fewer).toJson(QJsonDocument::Compact));
    auto third = awaitFuture(liveStreamsToStore(r.client.get(), path, &r.clock), &r.clock);
    QVERIFY(third.value.first);
    QCOMPARE(decodeChannelFile(readFile(path), "h", "u", "p")->size(), 199);
}

void TestLiveCatalogue::badDownloadsKeepTheStore_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    // Only the server error makes the call fail. The other bodies succeed with no channels.
    QTest::newRow("server error") << 500 << QByteArray() << false;
    // A reply that is no JSON list reads as no channels, which never replaces a stored list.
    QTest::newRow("not JSON") << 200 << QByteArray("<html>Wartung</html>") << true;
    QTest::newRow("truncated") << 200 << readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_streams_first200.json")).left(5000) << true;
    QTest::newRow("empty list") << 200 << QByteArray("[]") << true;
}

void TestLiveCatalogue::badDownloadsKeepTheStore()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    Rig r;
    const QString path = *r.store.fullListPath();
    // The stored file is deliberately unreadable, so the test shows a bad download does not
    // overwrite even a broken list.
    const QByteArray damaged = "{\"v\":1,\"z\":[[1,\"A\"";
    writeFile(path, damaged);
    r.replies->setStatus(&r.replies->liveStatus, status);
    r.replies->set(&r.replies->live, body);
    auto result = awaitFuture(liveStreamsToStore(r.client.get(), path, &r.clock), &r.clock);
    QCOMPARE(result.ok(), ok);
    // Nothing is written and no channels are returned, and no temporary file is left beside the
    // list.
    QVERIFY(!result.value.first);
    QVERIFY(result.value.second.isEmpty());
    QCOMPARE(readFile(path), damaged);
    QVERIFY(!QFile::exists(path + ".tmp"));
}

void TestLiveCatalogue::firstVisitShowsCategoriesFirst_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("liveStatus");
    QTest::addColumn<int>("categoryStatus");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("logged");
    // The full download fails: the category's own channels stay on view.
    QTest::newRow("whole list fails") << "35" << 500 << 200
                                      << QStringList{"vorab 0/50", "abgelegt 19/50", "ganze Liste fehlt"} << true << "";
    // Without a selection there is no per-category step: the preliminary view is followed straight
    // by the full 200/50.
    QTest::newRow("no category chosen") << "" << 200 << 200 << QStringList{"vorab 0/50", "voll 200/50"} << true << "";
    // When the categories fail nothing reaches the view and the load fails, with the logged reason
    // as the only trace.
    QTest::newRow("categories fail") << "35" << 200 << 500 << QStringList{} << false
                                     << "ABLAGE erste Kategorie nicht geholt: ";
}

void TestLiveCatalogue::firstVisitShowsCategoriesFirst()
{
    QFETCH(QString, selected);
    QFETCH(int, liveStatus);
    QFETCH(int, categoryStatus);
    QFETCH(QStringList, events);
    QFETCH(bool, ok);
    QFETCH(QString, logged);
    Rig r;
    if (!selected.isEmpty())
        r.view->selected = selected;
    r.replies->setStatus(&r.replies->liveStatus, liveStatus);
    r.replies->setStatus(&r.replies->categoryStatus, categoryStatus);
    const LiveLoad result = awaitFuture(r.loader.loadLiveCatalogue(r.view.get()), &r.clock);
    // QTRY because the full download can finish after the load's own future.
    QTRY_COMPARE(r.view->events, events);
    QCOMPARE(result.ok(), ok);
    waitForPendingFileWrites();
    const QStringList lines = logTexts();
    if (!logged.isEmpty())
        QVERIFY2(!lines.filter(logged).isEmpty(), qPrintable(lines.join('\n')));
    // The channel list is stored by its own download; the categories only with a whole one.
    QCOMPARE(QFile::exists(r.path("sender.json")), liveStatus == 200);
    QCOMPARE(QFile::exists(r.path("kategorien.json")), liveStatus == 200 && categoryStatus == 200);
}

void TestLiveCatalogue::storedHeadAtOnceThenMemoryCopy()
{
    Rig r;
    r.storeProviderList();
    const auto stored = awaitFuture(r.store.readFullList(r.connection()), &r.clock);
    // Stores the first three channels as the head list, so the head and the full list differ in
    // size.
    r.store.writeHead(QStringLiteral("p1"), stored->mid(0, 3)).waitForFinished();
    waitForPendingFileWrites();
    logTexts();

    // The head list shows at once; the full list follows from the store, without a request.
    r.view->startFirstLoad();
    QFuture<LiveLoad> first = *r.view->firstLoad();
    // With a stored head the first load has finished on return, before the event loop runs.
    QVERIFY(first.isFinished());
    QCOMPARE(first.result().value.channels.size(), 3);
    QCOMPARE(r.view->events, QStringList{"abgelegt 3/50"});
    QTRY_COMPARE(r.view->events, (QStringList{"abgelegt 3/50", "voll 200/50"}));
    // Both lists come from the store, so the provider sees no request.
    QCOMPARE(r.server.requestCount(), 0);
    QCOMPARE(logTexts().filter(QRegularExpression(QStringLiteral("^LADEN Sender aus Ablage: 200 Eintraege, \\d+ms$"))).size(), 1);
    // A second start adds no events, because the first load runs only once per screen.
    r.view->startFirstLoad(); // only once per screen
    QCOMPARE(r.view->events, (QStringList{"abgelegt 3/50", "voll 200/50"}));

    // Within 30 minutes the memory copy serves without reading anything.
    r.view->events.clear();
    // One second short of the memory limit, the copy answers at once with the full catalogue and
    // without any LADEN log.
    r.clock.advance(LiveCatalogueLoader::kMemoryMaxAgeMs - 1000);
    QFuture<LiveLoad> again = r.loader.loadLiveCatalogue(r.view.get());
    QVERIFY(again.isFinished());
    QCOMPARE(r.view->events, QStringList{"voll 200/50"});
    QVERIFY(logTexts().filter(QStringLiteral("LADEN")).isEmpty());

    // Hiding a category gives another key: the copy is not used and the load starts anew.
    const QString key = r.loader.activeKey();
    // The key is recomputed from the current hidden list, so it changes with it and comes back
    // when the list is restored.
    r.hidden = {QStringLiteral("36")};
    QVERIFY(r.loader.activeKey() != key);
    QVERIFY(!r.loader.memoryCopy(r.loader.activeKey()));
    r.hidden.clear();
    QCOMPARE(r.loader.activeKey(), key);
    // The key holds the access data: another password is another catalogue.
    r.password = QStringLiteral("neu");
    QVERIFY(r.loader.activeKey() != key);
    r.password = QStringLiteral("pw");

    // After 30 minutes the store is read again.
    r.clock.advance(1000);
    QVERIFY(!r.loader.memoryCopy(key));
    r.view->events.clear();
    awaitFuture(r.loader.loadLiveCatalogue(r.view.get()), &r.clock);
    // After expiry the store is read again, with the head first, still without a request.
    QTRY_COMPARE(r.view->events, (QStringList{"abgelegt 3/50", "voll 200/50"}));
    QCOMPARE(r.server.requestCount(), 0);
}

void TestLiveCatalogue::unreadableStoreSurvivesFailedLoads_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logged");
    // Every call is tried once against a server error and once against empty "[]" replies.
    for (int status : {500, 200}) {
        const char *reply = status == 500 ? "server error" : "empty replies";
        QTest::addRow("load, %s", reply) << "load" << status << "";
        QTest::addRow("compare, %s", reply) << "compare" << status << "ABLAGE Kategorienvergleich gescheitert: ";
        QTest::addRow("refresh, %s", reply) << "refresh" << status << "ABLAGE Abgleich gescheitert: ";
    }
}

void TestLiveCatalogue::unreadableStoreSurvivesFailedLoads()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QString, logged);
    Rig r;
    const QByteArray damaged = "{\"v\":1,\"z\":[[1,\"A\"";
    // All three stored files (channels, categories and the p1 head) start out damaged.
    const QStringList files{r.path("sender.json"), r.path("kategorien.json"), r.path("kopf_p1.json")};
    for (const QString &file : files)
        writeFile(file, damaged);
    r.replies->setStatus(&r.replies->liveStatus, status);
    r.replies->setStatus(&r.replies->categoryStatus, status);
    r.replies->set(&r.replies->live, "[]");
    r.replies->set(&r.replies->categories, "[]");

    if (call == QLatin1String("load")) {
        const LiveLoad result = awaitFuture(r.loader.loadLiveCatalogue(r.view.get()), &r.clock);
        // A failed load shows nothing and leaves no memory copy.
        QVERIFY(!result.ok());
        QVERIFY(r.view->events.isEmpty());
        QVERIFY(!r.loader.memoryCopy(r.loader.activeKey()));
    } else if (call == QLatin1String("compare")) {
        awaitFuture(r.loader.compareStoredCategories(), &r.clock);
        // The comparison gives up without fetching channels.
        QCOMPARE(r.streamRequests(), 0);
    } else {
        awaitFuture(r.loader.refreshChannelStore(true), &r.clock);
        QCOMPARE(r.loader.freshRevision(), 0);
    }
    waitForPendingFileWrites();
    for (const QString &file : files)
        QCOMPARE(readFile(file), damaged);
    const QStringList lines = logTexts();
    if (!logged.isEmpty())
        QCOMPARE(lines.filter(logged).size(), 1);
    // No log line may contain the password.
    QVERIFY(lines.filter(QStringLiteral("pw")).isEmpty());
    // A failure must not leave a check pending.
    QVERIFY(!r.loader.checkPending());

    // Once the provider answers, the damaged lists are replaced.
    r.replies->setStatus(&r.replies->liveStatus, 200);
    r.replies->setStatus(&r.replies->categoryStatus, 200);
    r.replies->set(&r.replies->live, readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_streams_first200.json")));
    r.replies->set(&r.replies->categories, readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_categories.json")));
    QVERIFY(awaitFuture(r.loader.loadLiveCatalogue(r.view.get()), &r.clock).ok());
    waitForPendingFileWrites();
    QCOMPARE(awaitFuture(r.store.readFullList(r.connection()), &r.clock)->size(), 200);
    QCOMPARE(r.store.readCategories()->size(), 50);
}

void TestLiveCatalogue::checkRefreshesOldListsAndSpacesComparisons()
{
    Rig r;
    r.storeProviderList();
    const QString list = *r.store.fullListPath();
    // Lets the 15 s pass and the check run to its end.
    auto runCheck = [&r] {
        r.clock.advance(LiveCatalogueLoader::kCheckDelayMs);
        QElapsedTimer guard;
        guard.start();
        while (r.loader.checkPending() && guard.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(1);
            r.clock.advance(50);
        }
        QVERIFY(!r.loader.checkPending());
    };

    // A fresh list: a comparison 15 s later, which finds nothing new.
    const qint64 scheduledAt = r.clock.nowMs();
    r.loader.scheduleStoreCheck();
    QVERIFY(r.loader.checkPending());
    // 100 ms before the delay ends, nothing has been requested yet.
    r.clock.advance(LiveCatalogueLoader::kCheckDelayMs - 100);
    QCOMPARE(r.server.requestCount(), 0);
    runCheck();
    QCOMPARE(logTexts().filter(QStringLiteral("ABLAGE Kategorien verglichen, geaendert=false")).size(), 1);
    QCOMPARE(r.streamRequests(), 0);

    // 60 s after the first request: too soon for another comparison; 120 s after: due.
    r.clock.advance(scheduledAt + 60000 - r.clock.nowMs());
    r.loader.scheduleStoreCheck();
    QVERIFY(!r.loader.checkPending());
    r.clock.advance(60000);
    r.loader.scheduleStoreCheck();
    QVERIFY(r.loader.checkPending());
    runCheck();
    QCOMPARE(logTexts().filter(QStringLiteral("ABLAGE Kategorien verglichen")).size(), 1);

    // A list dated in the future counts as stale: the whole list is fetched again.
    touch(list, r.clock.nowMs() + 3600 * 1000LL);
    r.server.clearRequests();
    r.loader.scheduleStoreCheck();
    runCheck();
    QCOMPARE(r.streamRequests(), 1);
    QCOMPARE(logTexts().filter(QStringLiteral("ABLAGE Sender abgeglichen, geaendert=false")).size(), 1);
    // Confirmed unchanged: its time is now, so the next check only compares.
    QVERIFY(qAbs(r.store.fullListTime()->toMSecsSinceEpoch() - r.clock.nowMs()) < 2000);
    // Nothing changed, so no fresh catalogue is published.
    QCOMPARE(r.loader.freshRevision(), 0);

    // An hour old is stale again.
    touch(list, r.clock.nowMs() - 3600 * 1000LL);
    r.server.clearRequests();
    r.loader.scheduleStoreCheck();
    runCheck();
    QCOMPARE(r.streamRequests(), 1);
}

void TestLiveCatalogue::reorderedCategoriesRepublish()
{
    Rig r;
    r.storeProviderList();
    // The provider now sends the same categories in another order.
    QJsonArray reversed;
    // prepend() reverses the category order while keeping the same entries.
    for (const QJsonValue &v : QJsonDocument::fromJson(r.replies->categories).array())
        reversed.prepend(v);
    r.replies->set(&r.replies->categories, QJsonDocument(reversed).toJson(QJsonDocument::Compact));
    const QByteArray channelsBefore = readFile(*r.store.fullListPath());
    QSignalSpy fresh(&r.loader, &LiveCatalogueLoader::freshLiveCatalogueChanged);

    awaitFuture(r.loader.compareStoredCategories(), &r.clock);
    const QStringList lines = logTexts();
    QCOMPARE(lines.filter(QStringLiteral("ABLAGE Kategorien verglichen, geaendert=true")).size(), 1);
    // The changed order is detected and followed by a channel refresh in the same call.
    QCOMPARE(lines.filter(QStringLiteral("ABLAGE Sender abgeglichen, geaendert=true")).size(), 1);
    // Exactly one freshLiveCatalogueChanged emission, carrying all 200 channels and the categories
    // in the provider's new order.
    QCOMPARE(fresh.size(), 1);
    QCOMPARE(r.loader.freshLiveCatalogue()->channels.size(), 200);
    QCOMPARE(r.loader.freshLiveCatalogue()->categories.first().id,
             reversed.first().toObject().value(QStringLiteral("category_id")).toString());
    QVERIFY(r.loader.memoryCopy(r.loader.activeKey()));
    // The channel file was equal and stays; the categories file takes the new order.
    QCOMPARE(readFile(*r.store.fullListPath()), channelsBefore);
    // The categories file is written asynchronously, so the pending writes must finish before it
    // is read back.
    waitForPendingFileWrites();
    QCOMPARE(r.store.readCategories()->first().id, r.loader.freshLiveCatalogue()->categories.first().id);
}

void TestLiveCatalogue::lineSwitchDropsTheRefresh()
{
    Rig r;
    r.storeProviderList();
    QFuture<void> refresh = r.loader.refreshChannelStore(true);
    // The user hides a category while the refresh runs: its result belongs to the old key.
    r.hidden = {QStringLiteral("36")};
    awaitFuture(refresh, &r.clock);
    QCOMPARE(logTexts().filter(QStringLiteral("ABLAGE Sender abgeglichen, geaendert=true")).size(), 1);
    // The refresh logs its change but publishes nothing: no fresh revision, no fresh catalogue and
    // no memory copy for the new key.
    QCOMPARE(r.loader.freshRevision(), 0);
    QVERIFY(!r.loader.freshLiveCatalogue());
    QVERIFY(!r.loader.memoryCopy(r.loader.activeKey()));
}

QTEST_GUILESS_MAIN(TestLiveCatalogue)
#include "tst_livecatalogue.moc"
