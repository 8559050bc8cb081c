// The live TV model over real stores on a temporary folder: applying catalogues, categories
// for adult and kids profiles, switching, the view memo and restore, instant TV, the head
// list and the favourites hint; views overtaken by later requests; the full load against a
// provider on loopback.
#include "core/log.h"
#include "live/livetvmodel.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/profileservices.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/newitemsstore.h"
#include "support/awaitfuture.h"
#include "support/httpserver.h"
#include "support/logtexts.h"
#include "support/settingsrig.h"

#include <QSignalSpy>
#include "channelrows.h"
#include "modelrig.h"

#include <QSemaphore>
#include <QtConcurrent>
#include <QtTest>

using Response = HttpServerFixture::Response;

namespace {

// News (n), film (f), an adult category (x) and its channel.
LiveCatalogue sampleCatalogue()
{
    LiveCatalogue c;
    // The fourth field is the adult flag and only x sets it, so x is the one id the adult checks
    // below expect, whether it is hidden or not.
    c.categories = {{QStringLiteral("n"), QStringLiteral("Nachrichten"), {}, false},
                    {QStringLiteral("f"), QStringLiteral("Film"), {}, false},
                    {QStringLiteral("x"), QStringLiteral("Nachtprogramm"), {}, true}};
    // Category n holds channels 1 and 4 and f holds 2 and 5, each pair in this order, which is why
    // a switch to f is expected to show exactly 2 then 5; channel 3 is the only one in the adult
    // category.
    c.channels = {channel(1, QStringLiteral("Tagesschau HD"), QStringLiteral("n")),
                  channel(2, QStringLiteral("Kino eins"), QStringLiteral("f")),
                  channel(3, QStringLiteral("Nachtkanal"), QStringLiteral("x")),
                  channel(4, QStringLiteral("Tagesschau SD"), QStringLiteral("n")),
                  channel(5, QStringLiteral("Kino zwei"), QStringLiteral("f"))};
    return c;
}


// The views are computed off the UI thread: waits until the one asked for last is shown.
bool settled(LiveTvModel &m)
{
    m.rows();
    // qWaitFor spins the event loop, which is what lets the worker's result reach the model; it
    // gives false if a view is still pending after 20 seconds, so callers wrap the call in
    // QVERIFY.
    return QTest::qWaitFor([&m] { return !m.viewPending(); }, 20000);
}

// Holds the view worker until released; returns once the hold runs, so every job queued
// before it has finished (its result not yet delivered: the test does not spin the loop).
class WorkerHold
{
public:
    // Both semaphores start at zero: the job releases m_started as soon as a pool thread runs it
    // and then blocks on m_gate, so the acquire below returns only once the hold really occupies a
    // worker of this pool.
    explicit WorkerHold(QThreadPool &pool)
    {
        m_job = QtConcurrent::run(&pool, [this] {
            m_started.release();
            m_gate.acquire();
        });
        m_started.acquire();
    }
    // Releasing in the destructor keeps a failed check from leaving a pool thread blocked on the
    // gate for good.
    ~WorkerHold() { release(); }
    void release()
    {
        // Once the gate was opened and waited for, the job is finished, so release() followed by
        // the destructor opens the gate only once.
        if (m_job.isFinished())
            return;
        m_gate.release();
        m_job.waitForFinished();
    }

private:
    // m_started is released by the job when it begins, m_gate by release() to let it end.
    QSemaphore m_started, m_gate;
    QFuture<void> m_job;
};

} // namespace

// Each test builds its own ModelRig, so stores and session state do not carry over from one test
// to the next.
class TestLiveTvModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function; emptying the buffer keeps lines from an earlier test out of
    // this one's log checks.
    void init() { LogBuffer::takeAll(); }
    void appliesCategoriesAndNewChannels();
    void kidsProfileGetsNoCategories();
    void switchingAndMemo();
    void restore_data();
    void restore();
    void instantTv();
    void instantTvWaitsForTheFullList();
    void headList();
    void favouritesHint();
    void overtakenViewIsNeverShown_data();
    void overtakenViewIsNeverShown();
    void fullLoadFromTheProvider();
};

void TestLiveTvModel::appliesCategoriesAndNewChannels()
{
    ModelRig rig;
    // awaitFuture blocks until the store has saved f as hidden, so the very first apply already
    // filters it out.
    awaitFuture(rig.order.setHidden(QStringLiteral("live"), QStringLiteral("f"), true));
    LiveTvModel &m = rig.make();
    m.applyDownloadedCatalogue(sampleCatalogue());
    // Hidden categories are left out of the bar; the adult one counts even when hidden.
    QCOMPARE(rig.categoryIds(), (QStringList{"n", "x"}));
    QCOMPARE(m.adultCategoryIds(), QSet<QString>{QStringLiteral("x")});
    QCOMPARE(rig.session.knownAdultCategoryIds, QSet<QString>{QStringLiteral("x")});
    // The baseline is saved asynchronously, hence the polling QTRY form.
    QTRY_VERIFY(rig.newItems.liveBase()); // the first list is the baseline: nothing new
    QVERIFY(!rig.categoryIds().contains(QStringLiteral("__neu__")));

    // A later list brings an unseen channel: the new-channels category comes first.
    LiveCatalogue next = sampleCatalogue();
    next.channels << channel(9, QStringLiteral("Neu im Programm"), QStringLiteral("n"));
    m.applyDownloadedCatalogue(next);
    // The count is polled until it reaches 1, and only then is the same list applied a second
    // time; that second apply is the one whose category list is checked for the new-channels
    // entry.
    QTRY_COMPARE(rig.newItems.countRecentLive(), 1);
    m.applyDownloadedCatalogue(next);
    QCOMPARE(rig.categoryIds().first(), QStringLiteral("__neu__"));
    // The new-channels category counts the one unseen channel, 9.
    QCOMPARE(m.categories().first().name, QStringLiteral("New channels"));
    QCOMPARE(m.categories().first().count, 1);
    // A switch is computed on the view worker, so rows are only read after settled().
    m.switchCategory(kNewChannelsCategoryId);
    QVERIFY(settled(m));
    QCOMPARE(idsOf(m.rows()), QList<int>{9});
}

void TestLiveTvModel::kidsProfileGetsNoCategories()
{
    ModelRig rig;
    // The true argument makes this a kids profile; switching to it before make() means the model
    // is built for it from the start.
    const Profile kid = rig.profiles->list().createProfile(QStringLiteral("Mia"), true);
    rig.profiles->list().switchTo(kid.id);
    LiveTvModel &m = rig.make();
    m.applyDownloadedCatalogue(sampleCatalogue());
    QVERIFY(m.categories().isEmpty());
    // The set exists and is empty, which leaves no category allowed, so the settled view has no
    // rows either.
    QVERIFY(m.allowedCategories() && m.allowedCategories()->isEmpty());
    QVERIFY(settled(m));
    QVERIFY(m.rows().isEmpty());
}

void TestLiveTvModel::switchingAndMemo()
{
    ModelRig rig;
    LiveTvModel &m = rig.make();
    m.applyDownloadedCatalogue(sampleCatalogue());
    // The spy is set up after the apply, so it counts only what the switch itself emits: one
    // release with the reason text checked below.
    QSignalSpy released(&m, &LiveTvModel::releaseImages);
    m.switchCategory(QStringLiteral("f"));
    QVERIFY(settled(m));
    QCOMPARE(idsOf(m.rows()), (QList<int>{2, 5}));
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.first().first().toString(), QStringLiteral("Kategoriewechsel Live-TV"));
    // The switch is also stored as the profile's last live category, which restore falls back to
    // when no memo applies.
    QCOMPARE(rig.profiles->preferences().lastCategoryOf(QStringLiteral("live")), std::optional<QString>(QStringLiteral("f")));
    m.showFavourites(FavouriteKind::adult);
    QCOMPARE(m.viewState().category, std::optional<QString>(QStringLiteral("f"))); // kept behind the view
    // The memo in the session is keyed by memoKey() and holds both parts, so a later restore can
    // bring back the adult favourites over category f.
    const auto memo = rig.session.viewMemo.value(m.memoKey());
    QCOMPARE(memo.favouriteKind, std::optional<FavouriteKind>(FavouriteKind::adult));
    QCOMPARE(memo.category, std::optional<QString>(QStringLiteral("f")));
    // The key ends with the active line id; overtakenViewIsNeverShown sees it change to line2
    // after a line switch.
    QVERIFY(m.memoKey().endsWith(QLatin1String("|line1")));
}

void TestLiveTvModel::restore_data()
{
    QTest::addColumn<int>("memoFav");        // -1 no memo, 0 none, 1 normal, 2 ab18
    QTest::addColumn<QString>("memoCategory"); // "-" none
    QTest::addColumn<bool>("kids");
    QTest::addColumn<bool>("favourites");
    QTest::addColumn<QString>("lastCategory");
    QTest::addColumn<int>("fav");
    QTest::addColumn<QString>("category");
    // In this row the memo's f wins over the stored last category n. In the third row the memo
    // names a category the catalogue lacks, so it is dropped and the last category f is shown.
    QTest::newRow("memo category") << 0 << "f" << false << true << "n" << 0 << "f";
    QTest::newRow("memo all channels") << 0 << "-" << false << false << "n" << 0 << "-";
    QTest::newRow("memo category gone: ignored") << 0 << "gone" << false << false << "f" << 0 << "f";
    // A memo with favourites keeps its favourites kind 2 even when its category is gone; only the
    // category falls back to the last one, f.
    QTest::newRow("memo favourites, category gone: last") << 2 << "gone" << false << false << "f" << 2 << "f";
    QTest::newRow("no memo, favourites: normal view") << -1 << "-" << false << true << "f" << 1 << "f";
    // Without memo or last category the first category of the bar, n, is chosen.
    QTest::newRow("no memo, no last: the first") << -1 << "-" << false << false << "" << 0 << "n";
    QTest::newRow("last category gone: the first") << -1 << "-" << false << false << "gone" << 0 << "n";
    // The kids profile has no categories and the adult memo is not used, so the view is all
    // channels, written as -.
    QTest::newRow("ab18 memo ignored for kids") << 2 << "f" << true << false << "" << 0 << "-";
}

void TestLiveTvModel::restore()
{
    QFETCH(int, memoFav);
    QFETCH(QString, memoCategory);
    QFETCH(bool, kids);
    QFETCH(bool, favourites);
    QFETCH(QString, lastCategory);
    QFETCH(int, fav);
    QFETCH(QString, category);
    ModelRig rig;
    if (kids)
        rig.profiles->list().switchTo(rig.profiles->list().createProfile(QStringLiteral("Mia"), true).id);
    // Channel 2 is in the sample, so rows with favourites can restore a favourites view that has a
    // channel in it.
    if (favourites)
        rig.profiles->favourites().toggleLiveFavourite(2);
    // An empty column means no stored last category.
    if (!lastCategory.isEmpty())
        rig.profiles->preferences().setLastCategory(QStringLiteral("live"), lastCategory);
    LiveTvModel &m = rig.make();
    // The memo goes in after make(), since memoKey() comes from the model, and before the first
    // apply, after which restored() is checked.
    if (memoFav >= 0) {
        LiveSession::ViewMemo memo;
        if (memoFav > 0)
            memo.favouriteKind = memoFav == 1 ? FavouriteKind::normal : FavouriteKind::adult;
        if (memoCategory != QLatin1String("-"))
            memo.category = memoCategory;
        rig.session.viewMemo.insert(m.memoKey(), memo);
    }
    m.applyDownloadedCatalogue(sampleCatalogue());
    QVERIFY(m.restored());
    // Maps the shown favourites kind back to the column's codes: none 0, normal 1, adult 2.
    const int shownFav = !m.viewState().favouriteKind ? 0 : *m.viewState().favouriteKind == FavouriteKind::normal ? 1 : 2;
    QCOMPARE(shownFav, fav);
    QCOMPARE(m.viewState().category.value_or(QStringLiteral("-")), category);
    // The restore writes its chosen category back into the memo, so memo and view agree
    // afterwards.
    QCOMPARE(rig.session.viewMemo.value(m.memoKey()).category, m.viewState().category);
}

void TestLiveTvModel::instantTv()
{
    ModelRig rig;
    rig.profiles->preferences().rememberLastChannel(3, true); // adult: never played at once
    rig.session.instantTvPending = true;
    LiveTvModel &m = rig.make();
    QSignalSpy opened(&m, &LiveTvModel::openFullScreen);
    m.applyDownloadedCatalogue(sampleCatalogue());
    QVERIFY(!rig.session.instantTvPending); // a full list without a usable channel: given up
    QVERIFY(settled(m));
    // Advancing the test clock by 1 ms gives a deferred open the chance to fire; none does.
    rig.settings.clock.advance(1);
    QCOMPARE(opened.count(), 0);

    // The last free channel lies outside the view: its category is chosen first.
    ModelRig second;
    // Channel 5 lies in f, and favourite 1 would otherwise make the restore open the normal
    // favourites (see restore_data), where 5 is missing; so the view is moved to category f
    // without a favourites kind.
    second.profiles->preferences().rememberLastChannel(5, false);
    second.profiles->favourites().toggleLiveFavourite(1);
    second.session.instantTvPending = true;
    LiveTvModel &n = second.make();
    QSignalSpy played(&n, &LiveTvModel::openFullScreen);
    n.applyDownloadedCatalogue(sampleCatalogue());
    QVERIFY(!second.session.instantTvPending);
    QVERIFY(settled(n));
    QCOMPARE(n.viewState().category, std::optional<QString>(QStringLiteral("f")));
    QVERIFY(!n.viewState().favouriteKind);
    QVERIFY(logTexts().contains(QStringLiteral("SOFORT-TV Kino zwei")));
    QCOMPARE(played.count(), 0); // after the next frame
    second.settings.clock.advance(1);
    QCOMPARE(played.count(), 1);
    // The open carries the rows of the chosen view, channels 2 and 5, and index 1, the place of
    // channel 5 in them.
    QCOMPARE(idsOf(played.first().at(0).value<QList<Channel>>()), (QList<int>{2, 5}));
    QCOMPARE(played.first().at(1).toInt(), 1);
}

void TestLiveTvModel::instantTvWaitsForTheFullList()
{
    ModelRig rig;
    rig.profiles->preferences().rememberLastChannel(5, false);
    rig.session.instantTvPending = true;
    LiveTvModel &m = rig.make();
    LiveCatalogue head = sampleCatalogue();
    // Only channel 1 is in the stored list, so channel 5 cannot be found yet and instant TV stays
    // pending.
    head.channels = {head.channels.at(0)};
    auto full = startedPromise<LiveLoad>();
    // The future is that of the full download still running; the model keeps waiting for it.
    m.applyStoredCatalogue(head, full->future());
    QVERIFY(m.waitingForFullList());
    QVERIFY(rig.session.instantTvPending);
    QVERIFY(!m.headWritePending()); // no head list while a partial list is shown
    LiveCatalogue without = sampleCatalogue();
    // removeLast drops channel 5, the remembered one.
    without.channels.removeLast();
    fulfil(full, LiveLoad::success(without));
    // The fulfilled promise's result reaches the model through the event loop, hence the polling
    // form.
    QTRY_VERIFY(!m.waitingForFullList());
    QVERIFY(!rig.session.instantTvPending); // the full list lacks it too
}

void TestLiveTvModel::headList()
{
    ModelRig rig;
    rig.profiles->favourites().toggleLiveFavourite(4); // one variant of "Tagesschau"
    rig.profiles->preferences().setLastCategory(QStringLiteral("live"), QStringLiteral("x"));
    QVERIFY(rig.store.lineDirectory());
    LiveTvModel &m = rig.make();
    LiveCatalogue big = sampleCatalogue();
    // 2500 more channels in x, the start category, give more candidates than the head list may
    // hold, so it is cut to kHeadListMax.
    for (int i = 0; i < 2500; ++i)
        big.channels << channel(100 + i, QStringLiteral("Nacht %1").arg(i), QStringLiteral("x"));
    m.applyDownloadedCatalogue(big);
    QVERIFY(m.headWritePending());
    // The head list is written only after kHeadWriteDelayMs on the test clock;
    // waitForPendingFileWrites then waits for the file itself.
    rig.settings.clock.advance(LiveTvModel::kHeadWriteDelayMs);
    waitForPendingFileWrites();
    // The head is stored per profile and per connection, so it is read back with the active
    // profile and the line built from the settings.
    const auto head = rig.store.readHead(rig.profiles->list().activeProfileId(),
                                         SourceConnection::fromSettings(rig.settings.store->lines(), rig.failover));
    QVERIFY(head);
    QCOMPARE(head->size(), LiveTvModel::kHeadListMax);
    // Both variants of the favourite, then the start category, in provider order.
    QCOMPARE(idsOf(head->mid(0, 4)), (QList<int>{1, 3, 4, 100}));
}

void TestLiveTvModel::favouritesHint()
{
    ModelRig rig;
    rig.profiles->favourites().toggleLiveFavourite(2);
    // Channel 77 is not in the catalogue; with favourites 2 and 77 the hint below carries 2 and 1.
    rig.profiles->favourites().toggleLiveFavourite(77);
    // The hint mark names a line other than the active one, line1.
    rig.settings.changeLines([](LineSettings &l) { l.favouritesHintFor = QStringLiteral("other"); });
    LiveTvModel &m = rig.make();
    QSignalSpy hint(&m, &LiveTvModel::favouritesHintRequested);
    m.applyDownloadedCatalogue(sampleCatalogue());
    rig.settings.clock.advance(1);
    QCOMPARE(hint.count(), 0); // for a line that is not the active one: waits
    rig.settings.changeLines([](LineSettings &l) { l.favouritesHintFor = QStringLiteral("line1"); });
    m.applyDownloadedCatalogue(sampleCatalogue());
    rig.settings.clock.advance(1);
    QCOMPARE(hint.count(), 1);
    QCOMPARE(hint.first().at(0).toInt(), 2);
    QCOMPARE(hint.first().at(1).toInt(), 1);
    // Agreeing clears the live favourites and the hint mark.
    m.answerFavouritesHint(true);
    QVERIFY(rig.profiles->favourites().liveFavourites().isEmpty());
    QVERIFY(rig.settings.store->lines().favouritesHintFor.isEmpty());

    // No favourites: cleared without asking.
    rig.settings.changeLines([](LineSettings &l) { l.favouritesHintFor = QStringLiteral("line1"); });
    m.applyDownloadedCatalogue(sampleCatalogue());
    rig.settings.clock.advance(1);
    // The count is still 1: no second hint was emitted.
    QCOMPARE(hint.count(), 1);
    QVERIFY(rig.settings.store->lines().favouritesHintFor.isEmpty());
}

void TestLiveTvModel::overtakenViewIsNeverShown_data()
{
    QTest::addColumn<bool>("lineSwitch");  // else two category switches
    QTest::addColumn<bool>("holdFirst");   // the first request waits in the queue, else it ran
    QTest::newRow("category, queued") << false << true;
    QTest::newRow("category, computed") << false << false;
    QTest::newRow("line switch, queued") << true << true;
    QTest::newRow("line switch, computed") << true << false;
}

void TestLiveTvModel::overtakenViewIsNeverShown()
{
    QFETCH(bool, lineSwitch);
    QFETCH(bool, holdFirst);
    ModelRig rig;
    LiveTvModel &m = rig.make();
    LiveCatalogue other;
    other.categories = {{QStringLiteral("m"), QStringLiteral("Musik"), {}, false}};
    // The other line's catalogue: one music category with channels 21 and 22, which are what the
    // final view shows after the line switch.
    other.channels = {channel(21, QStringLiteral("Musik eins"), QStringLiteral("m")),
                      channel(22, QStringLiteral("Musik zwei"), QStringLiteral("m"))};
    // For category switches the sample is shown and settled first, so the first request is only
    // the switch to f.
    if (!lineSwitch) {
        m.applyDownloadedCatalogue(sampleCatalogue());
        QVERIFY(settled(m));
    }
    QList<QList<int>> shown;
    // Every change is recorded with the rows it shows, so any overtaken channel that reached the
    // screen, even briefly, is caught.
    connect(&m, &LiveTvModel::changed, &m, [&] { shown << idsOf(m.rows()); });
    // The channels of the first request: all of the sample for a line switch, else the f channels
    // 2 and 5.
    const QSet<int> overtaken = lineSwitch ? QSet<int>{1, 2, 3, 4, 5} : QSet<int>{2, 5};
    auto first = [&] {
        if (lineSwitch)
            m.applyDownloadedCatalogue(sampleCatalogue());
        else
            m.switchCategory(QStringLiteral("f"));
    };
    // With holdFirst the hold is taken before the first request, which then waits queued behind
    // it; otherwise the first request is computed before the hold runs, but its result is not
    // delivered yet.
    std::optional<WorkerHold> hold;
    if (holdFirst)
        hold.emplace(rig.session.viewWorker);
    first();
    if (!holdFirst)
        hold.emplace(rig.session.viewWorker);
    // The first view must still be pending here, or the case would not overtake anything.
    QVERIFY(m.viewPending());
    if (lineSwitch) {
        // The active line is switched before the other catalogue arrives, so its channels belong
        // to line2.
        rig.settings.changeLines([](LineSettings &l) { l.activeId = QStringLiteral("line2"); });
        m.applyDownloadedCatalogue(other);
    } else {
        // The second request is the adult category x, whose only channel is 3.
        m.switchCategory(QStringLiteral("x"));
    }
    // Only now may the worker go on, letting the first result arrive after the second request was
    // made.
    hold->release();
    QVERIFY(settled(m));
    QCOMPARE(idsOf(m.rows()), lineSwitch ? (QList<int>{21, 22}) : (QList<int>{3}));
    for (const QList<int> &ids : std::as_const(shown)) {
        for (int id : ids)
            QVERIFY2(!overtaken.contains(id), qPrintable(QStringLiteral("shown: %1").arg(id)));
    }
    if (lineSwitch) {
        QVERIFY(m.memoKey().endsWith(QLatin1String("|line2")));
        // Only the new line's grouping is kept.
        QCOMPARE(rig.session.groups.size(), 1);
        // The one grouping kept is the one for the channels now shown.
        QVERIFY(rig.session.groups.find(m.channels(), std::nullopt, {}, 0));
    }
}

void TestLiveTvModel::fullLoadFromTheProvider()
{
    HttpServerFixture server;
    QVERIFY(server.start());
    // Answers the two catalogue actions from shared sample files and every other action with 404.
    server.addRoute("GET", QStringLiteral("/player_api.php"), [](const HttpServerFixture::Request &r) {
        const QString action = r.query.queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("get_live_categories"))
            return Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_categories.json")));
        if (action == QLatin1String("get_live_streams"))
            return Response::json(readSharedSample(QStringLiteral("xtream/tellytv_hellraiser_get_live_streams_first200.json")));
        return Response(404);
    });
    ModelRig rig;
    // The line's host and its host list both point at the loopback server.
    rig.settings.changeLines([&server](LineSettings &l) {
        l.host = server.baseUrl().toString();
        l.hosts = {l.host};
    });
    LiveTvModel &m = rig.make();
    m.open();
    const LiveLoad loaded = awaitFuture(m.catalogueFuture(), &rig.settings.clock);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error.text));
    // The first visit of a line shows one category at once, then the full list.
    for (int i = 0; i < 400 && m.waitingForFullList(); ++i) {
        QTest::qWait(2);
        rig.settings.clock.advance(50);
    }
    // The full list holds the 200 streams served.
    QCOMPARE(m.channels().size(), 200);
    QVERIFY(!m.categories().isEmpty());
    QVERIFY(!m.waitingForFullList());
    QVERIFY(m.restored());
    QVERIFY(settled(m));
    QVERIFY(!m.rows().isEmpty());
}

QTEST_GUILESS_MAIN(TestLiveTvModel)
#include "tst_livetvmodel.moc"
