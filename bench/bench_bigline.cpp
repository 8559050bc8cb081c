// A line with 500,000 live channels, end to end as the live TV screen loads it the first
// time: the list comes from a provider on loopback (our HTTP server fixture, run in a child
// process so that its copy of the reply does not count here), is read and decoded, written
// into the channel store, and handed to a list view that renders it.
//
// Reports the longest slice of the UI thread on the way (a 1 ms timer measures the gaps
// between its ticks), the peak resident memory of the work (the peak is reset just before it
// starts) against the reply's size, and the time until the list is on screen.
//
// The second run loads the same line into the live TV model with its real stores, as the
// live screen's first visit does (one category first, then the whole list, the quality
// variants grouped), then searches and switches category, and reports the longest UI-thread
// slice of each phase.
#include "core/clock.h"
#include "core/log.h"
#include "generated.h"
#include "guimain.h"
#include "live/livetvmodel.h"
#include "platform/platform.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/xtreamsource.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/livecatalogue.h"
#include "sources/store/newitemsstore.h"
#include "support/httpserver.h"
#include "support/profilesync.h"
#include "support/settingsrig.h"
#include "uigap.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr int kChannels = 500000;

// --- the provider, in the child process ------------------------------------------------

int serve()
{
    const auto live = std::make_shared<QByteArray>(generated::channelList(kChannels));
    const auto categories = std::make_shared<QByteArray>(generated::channelCategories());
    // About one category's share, for the first visit's single-category request.
    const auto share = std::make_shared<QByteArray>(generated::channelList(kChannels / 60));
    HttpServerFixture server;
    if (!server.start())
        return 1;
    server.addRoute("GET", QStringLiteral("/player_api.php"), [live, categories, share](const HttpServerFixture::Request &req) {
        const QString action = req.query.queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("get_live_categories"))
            return HttpServerFixture::Response::json(*categories);
        if (action == QLatin1String("get_live_streams") && req.query.hasQueryItem(QStringLiteral("category_id")))
            return HttpServerFixture::Response::json(*share);
        if (action == QLatin1String("get_live_streams"))
            return HttpServerFixture::Response::json(*live);
        return HttpServerFixture::Response(404);
    });
    std::printf("%d %lld\n", int(server.port()), qlonglong(live->size()));
    std::fflush(stdout);
    // Until the measuring process closes our input.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [] {
        char c;
        if (std::fread(&c, 1, 1, stdin) != 1)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// --- the screen ------------------------------------------------------------------------

class ChannelModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_channels.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        return m_channels.at(index.row()).name;
    }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::DisplayRole, "name"}}; }
    void show(const QList<Channel> &channels)
    {
        beginResetModel();
        m_channels = channels;
        endResetModel();
    }

private:
    QList<Channel> m_channels;
};

class BenchView : public LiveCatalogueView
{
public:
    BenchView(LiveCatalogueLoader *loader, std::shared_ptr<CatalogueSource> source, ChannelModel *model)
        : LiveCatalogueView(loader), m_source(std::move(source)), m_model(model)
    {
    }
    std::shared_ptr<CatalogueSource> source() override { return m_source; }
    std::optional<QString> selectedCategoryId() const override { return std::nullopt; }
    void prepareLoad() override {}
    void applyCatalogue(const LiveCatalogue &c, bool) override { m_model->show(c.channels); }
    LiveCatalogue applyStoredCatalogue(const LiveCatalogue &c, QFuture<LiveLoad>) override
    {
        m_model->show(c.channels);
        return c;
    }
    LiveCatalogue applyDownloadedCatalogue(const LiveCatalogue &c) override
    {
        m_model->show(c.channels);
        return c;
    }

private:
    std::shared_ptr<CatalogueSource> m_source;
    ChannelModel *m_model;
};

const char *kListQml = R"(
import QtQuick
ListView {
    anchors.fill: parent
    model: channels
    delegate: Text { text: name; height: 24; width: ListView.view.width }
}
)";

// Starts the provider; its port and the reply's size in MB, port 0 when it did not start.
QPair<int, double> startProvider(QProcess &provider)
{
    provider.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!provider.waitForReadyRead(600000))
        return {0, 0};
    const QList<QByteArray> head = provider.readLine().trimmed().split(' ');
    return {head.value(0).toInt(), head.value(1).toDouble() / 1048576.0};
}

void BM_bigLine(benchmark::State &state)
{
    QProcess provider;
    const auto [port, replyMb] = startProvider(provider);
    if (!port) {
        state.SkipWithError("the provider did not start");
        return;
    }

    for (auto _ : state) {
        QTemporaryDir dir;
        Clock *clock = Clock::system();
        HostFailover failover(clock);
        ProviderRequestCap cap(QString(), clock);
        const CatalogueSources services{clock, &failover, &cap};
        SourceConnection connection;
        connection.server = QStringLiteral("http://127.0.0.1:%1").arg(port);
        connection.user = QStringLiteral("bench");
        connection.password = QStringLiteral("bench");
        connection.hosts = {connection.server};
        ChannelStore store(dir.path(), clock,
                           ChannelStore::Sources{[&] { return ChannelStore::LineIdentity{SourceKind::xtream, connection.server, connection.user}; },
                                                 [] { return QStringList(); }});
        LiveCatalogueLoader loader(&store, clock, services,
                                   LiveCatalogueLoader::Sources{[&] { return connection; }, [] { return QStringList(); },
                                                                [] { return QStringLiteral("p1"); }});
        ChannelModel model;
        BenchView view(&loader, std::make_shared<XtreamSource>(connection, services), &model);

        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("channels"), &model);
        QQuickWindow window;
        window.resize(1280, 720);
        window.show();
        QQmlComponent component(&engine);
        component.setData(kListQml, QUrl());
        auto *list = qobject_cast<QQuickItem *>(component.create());
        if (!list) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        list->setParentItem(window.contentItem());
        bool framed = false;
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { framed = true; });
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        // The screen is up and shows its rows before the list arrives (making a list's first
        // rows, about 17 ms here whatever the list's length, belongs to opening the screen).
        QList<Channel> placeholder(40);
        for (qsizetype i = 0; i < placeholder.size(); ++i)
            placeholder[i].name = QStringLiteral("…");
        model.show(placeholder);
        framed = false;
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        // From here on: the work.
        LogBuffer::takeAll();
        const qint64 startRss = platform::residentMemoryBytes();
        const bool peakReset = platform::resetPeakResidentMemory();
        QElapsedTimer total;
        total.start();
        UiGapMeter gaps;
        gaps.start();

        // A real event loop, as the application runs one: deferred deletions happen in it.
        QEventLoop loop;
        QFuture<LiveLoad> load = loader.loadLiveCatalogue(&view);
        QFutureWatcher<LiveLoad> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, [&] {
            // On screen: the next frame after the list was handed over.
            framed = false;
            QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            window.update();
        });
        watcher.setFuture(load);
        loop.exec();
        gaps.stop();
        const double seconds = double(total.nsecsElapsed()) / 1e9;
        const qint64 peak = platform::peakResidentMemoryBytes();

        if (!load.result().ok() || model.rowCount() != kChannels) {
            state.SkipWithError("the list did not arrive whole");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["channels"] = double(model.rowCount());
        state.counters["MB_reply"] = replyMb;
        state.counters["max_ui_slice_ms"] = gaps.longestMs();
        state.counters["max_ui_busy_ms"] = gaps.busiestMs();
        if (peakReset) {
            state.counters["MB_peak_rss"] = double(peak) / 1048576.0;
            state.counters["MB_peak_over_start"] = double(peak - startRss) / 1048576.0;
            state.counters["peak_over_reply"] = double(peak - startRss) / 1048576.0 / replyMb;
        }
        for (const auto &line : LogBuffer::takeAll())
            if (line.text.startsWith(QLatin1String("LADEN Sender:")))
                state.SetLabel(line.text.toStdString());
        delete list;
    }
    provider.closeWriteChannel();
    provider.waitForFinished(10000);
}
BENCHMARK(BM_bigLine)->Name("line_500k/download_decode_store_show")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);


// Runs the event loop until `done` holds (checked at every model change and every 20 ms).
bool runUntil(LiveTvModel &model, const std::function<bool()> &done, int timeoutMs = 600000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&model, &LiveTvModel::changed, &loop, [&] {
        if (done())
            loop.quit();
    }, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(20);
    loop.exec();
    return done();
}

void BM_liveModel(benchmark::State &state)
{
    QProcess provider;
    const auto [port, replyMb] = startProvider(provider);
    if (!port) {
        state.SkipWithError("the provider did not start");
        return;
    }
    for (auto _ : state) {
        Clock *clock = Clock::system();
        SettingsRig settings;
        settings.load();
        const QString server = QStringLiteral("http://127.0.0.1:%1").arg(port);
        settings.changeLines([&server](LineSettings &l) {
            l.activeId = QStringLiteral("line1");
            l.host = server;
            l.hosts = {server};
            l.user = QStringLiteral("bench");
            l.password = QStringLiteral("bench");
        });
        HostFailover &failover = *settings.failover;
        ProviderRequestCap cap(QString(), clock);
        const CatalogueSources services{clock, &failover, &cap};
        CategoryOrderStore order(settings.dir.path(), clock);
        NewItemsStore newItems(settings.dir.path(), clock, [](const QString &) { return true; });
        ChannelStore store(settings.dir.path(), clock,
                           ChannelStore::Sources{[&] { return ChannelStore::LineIdentity{SourceKind::xtream, server, QStringLiteral("bench")}; },
                                                 [] { return QStringList(); }});
        CountingProfilesSync profilesSync;
        ProfileServices profiles(settings.dir.path(), clock, profilesSync, settings.store.get(), &order);
        profiles.list().load();
        LiveCatalogueLoader loader(&store, clock, services,
                                   LiveCatalogueLoader::Sources{[&] { return SourceConnection::fromSettings(settings.store->lines(), failover); },
                                                                [] { return QStringList(); },
                                                                [&] { return profiles.list().activeProfileId(); }});
        bool instantTvPending = false;
        LiveSession session(instantTvPending);
        LiveTvModel model(LiveTvServices{loader, *settings.store, profiles, order, newItems, store, session, clock, services});
        model.prepareLoad();

        LogBuffer::takeAll();
        UiGapMeter gaps;
        QElapsedTimer total;
        total.start();
        gaps.start();
        model.open();
        const bool loaded = runUntil(model, [&] {
            return model.catalogueFuture().isFinished() && !model.waitingForFullList() && !model.viewPending()
                && model.channels().size() == kChannels;
        });
        gaps.stop();
        const double seconds = double(total.nsecsElapsed()) / 1e9;
        if (!loaded) {
            state.SkipWithError("the list did not arrive whole");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["channels"] = double(model.channels().size());
        state.counters["rows"] = double(model.rows().size());
        state.counters["MB_reply"] = replyMb;
        state.counters["load_max_ui_slice_ms"] = gaps.longestMs();
        state.counters["load_max_ui_busy_ms"] = gaps.busiestMs();

        // All channels (a grouping memo miss with the hidden-category filter), a search over
        // them, and back to a category.
        gaps.start();
        model.switchCategory(std::nullopt);
        const bool all = runUntil(model, [&] { return !model.viewPending(); });
        model.setSearchText(QStringLiteral("Channel 4711"));
        const bool searched = runUntil(model, [&] { return !model.viewPending(); });
        model.switchCategory(QStringLiteral("7"));
        const bool category = runUntil(model, [&] { return !model.viewPending(); });
        gaps.stop();
        if (!all || !searched || !category) {
            state.SkipWithError("a view did not arrive");
            return;
        }
        state.counters["views_max_ui_slice_ms"] = gaps.longestMs();
        state.counters["views_max_ui_busy_ms"] = gaps.busiestMs();
        LogBuffer::takeAll();
    }
    provider.closeWriteChannel();
    provider.waitForFinished(10000);
}
BENCHMARK(BM_liveModel)->Name("line_500k/into_live_model")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--serve") == 0) {
            QCoreApplication app(argc, argv);
            return serve();
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runGuiBenchmarks(argc, argv);
}
