// The series page and its episode playback: the next episode across seasons, the offer
// window, the progress saves on their 30 s and 5 s boundaries, the stop within the last
// seconds of a paused episode, the resume button and the resume on open finding the same
// episode, the episode subtitle, the start from the beginning, and real 10 s clips on a
// loopback panel that play to their end so that the next episode starts and the last one
// closes the player.

#include "core/futures.h"
#include "core/log.h"
#include "playback/playbacksettings.h"
#include "playback/playerregistry.h"
#include "profiles/activepreferences.h"
#include "profiles/history.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "support/playersupport.h"
#include "support/logtexts.h"
#include "vod/episodeplayer.h"
#include "vod/seriespage.h"
#include "vodrig.h"

#include "../playback/testmedia.h"

#include <QtTest>

namespace {
Episode episode(int id, int season, int number, const QString &url = QString(), int secs = 0)
{
    Episode e;
    e.id = id;
    e.season = season;
    e.number = number;
    e.title = QStringLiteral("E%1").arg(id);
    e.url = url;
    if (secs > 0)
        e.durationSecs = secs;
    return e;
}

// The player with its engine's notifications in the test's hands.
class ProbePlayer : public EpisodePlayer
{
public:
    using EpisodePlayer::EpisodePlayer;
    void engineSays(qint64 positionMs, qint64 durationMs, bool playing)
    {
        onPlaying(playing);
        onDuration(durationMs * 1000);
        onPosition(positionMs * 1000);
    }
    void standAt(qint64 positionMs) { m_positionMs = positionMs; }
};

bool logHas(const QStringList &lines, const QString &text)
{
    return std::any_of(lines.begin(), lines.end(), [&text](const QString &l) { return l.contains(text); });
}

struct Engine
{
    PlayerRegistry registry;
    StorePlaybackSettings playback;
    UnchangedAddresses addresses;
    PlayerEnvironment env{registry, playback, addresses};
    explicit Engine(ModelRig &rig) : playback(*rig.settings.store, &rig.settings.clock)
    {
        env.videoOutput = QStringLiteral("null");
        env.audioOutput = QStringLiteral("null");
    }
    DetailPlayerServices services(ModelRig &rig, HostFailover *failover = nullptr)
    {
        return DetailPlayerServices{*rig.profiles, *rig.settings.store, failover, &rig.settings.clock, env};
    }
};

const SeriesRef kShow{7, QStringLiteral("Show"), 2020};
} // namespace

class TestSeriesPlayer : public QObject
{
    Q_OBJECT
    TestMedia m_media;

private slots:
    void nextEpisode_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");
        QTest::newRow("the next number in the season") << 11 << 12;
        QTest::newRow("a gap in the numbers") << 12 << 15;
        QTest::newRow("after the season's last: the lowest of the next season with episodes") << 15 << 31;
        QTest::newRow("the last of the last season") << 32 << 0;
    }
    void nextEpisode()
    {
        QFETCH(int, current);
        QFETCH(int, next);
        ModelRig rig;
        Engine engine(rig);
        ProbePlayer player(engine.services(rig), kShow);
        QMap<int, QList<Episode>> seasons{{1, {episode(11, 1, 1), episode(12, 1, 2), episode(15, 1, 10)}},
                                          {3, {episode(32, 3, 4), episode(31, 3, 2)}}};
        player.setSeasons(seasons);
        player.init(false);
        for (const auto &season : seasons)
            for (const Episode &e : season)
                if (e.id == current)
                    player.playEpisode(e);
        QCOMPARE(player.currentEpisodeId(), current);
        QCOMPARE(player.nextEpisode() ? player.nextEpisode()->id : 0, next);
    }

    void offerWindow_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("reached");
        QTest::newRow("45 min at 41:23") << qint64(2483000) << qint64(2700000) << false;
        QTest::newRow("45 min at 41:24 (92 %)") << qint64(2484000) << qint64(2700000) << true;
        QTest::newRow("20 min at 17:59") << qint64(1079000) << qint64(1200000) << false;
        QTest::newRow("20 min at 18:00 (120 s left)") << qint64(1080000) << qint64(1200000) << true;
        QTest::newRow("no length") << qint64(5000) << qint64(0) << false;
    }
    void offerWindow()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, reached);
        QCOMPARE(EpisodePlayer::offerWindowReached(position, duration), reached);
    }

    // Saves from 30 s on, then after 5 s of movement either way; leaving at exactly 30 s keeps
    // nothing and says so; a stored point at exactly 30 s starts from the beginning.
    void progressSaves()
    {
        ModelRig rig;
        Engine engine(rig);
        const QString closed = QStringLiteral("http://127.0.0.1:%1/series/demo/secret/1.ts").arg(HttpServerFixture::unusedPort());
        auto player = std::make_unique<ProbePlayer>(engine.services(rig), kShow);
        player->setSeasons({{1, {episode(1, 1, 1, closed), episode(2, 1, 2, closed)}}});
        player->init(false);
        rig.profiles->history().saveEpisodeProgress(kShow.id, episodeRefOf(episode(1, 1, 1)), 30000, 600000, kShow.title, kShow.year);
        logTexts();
        player->playEpisode(episode(1, 1, 1, closed));
        QVERIFY(logHas(logTexts(), QStringLiteral("FORTSCHRITT gelesen: S1E1 → 30s (unter 30 s, Start von vorn)")));
        auto saved = [&rig] { return rig.profiles->preferences().prefs().episodes.find(1)->pos; };
        player->engineSays(29900, 600000, true);
        QCOMPARE(saved(), qint64(30000)); // untouched
        player->engineSays(30000, 600000, true);
        QCOMPARE(saved(), qint64(30000));
        player->engineSays(34000, 600000, true);
        QCOMPARE(saved(), qint64(30000));
        player->engineSays(35000, 600000, true);
        QCOMPARE(saved(), qint64(35000));
        player->engineSays(30000, 600000, true); // a seek backwards
        QCOMPARE(saved(), qint64(30000));
        player->engineSays(31000, 600000, true);
        QVERIFY(!player->offerShown());
        player->engineSays(560000, 600000, true); // within 120 s of the end
        QVERIFY(player->offerShown());
        player->dismissNextEpisodeOffer();
        player->engineSays(570000, 600000, true);
        QVERIFY(!player->offerShown()); // not again in this episode

        player->playEpisode(episode(2, 1, 2, closed));
        player->engineSays(30000, 600000, true);
        logTexts();
        player.reset(); // the page goes
        QVERIFY(logHas(logTexts(), QStringLiteral("FORTSCHRITT NICHT gespeichert: S1E2 bei 30s von 600s")));
    }

    // Stop within the last 2 s of a paused episode saves the point and closes; it never
    // starts the next episode. A position there while paused does end the episode.
    void stopNearTheEndCloses()
    {
        ModelRig rig;
        Engine engine(rig);
        const QString closed = QStringLiteral("http://127.0.0.1:%1/s.ts").arg(HttpServerFixture::unusedPort());
        ProbePlayer player(engine.services(rig), kShow);
        player.setSeasons({{1, {episode(1, 1, 1, closed), episode(2, 1, 2, closed)}}});
        player.init(false);
        QSignalSpy closedOn(&player, &EpisodePlayer::closedOnEpisode);
        player.playEpisode(episode(1, 1, 1, closed));
        player.engineSays(590000, 600000, false);
        player.standAt(599000);
        player.stopPlayback();
        QVERIFY(!player.playbackMode());
        QCOMPARE(player.currentEpisodeId(), 0);
        QCOMPARE(closedOn.size(), 1);
        QCOMPARE(closedOn.first().first().toInt(), 1);
        QCOMPARE(rig.profiles->preferences().prefs().episodes.find(1)->pos, qint64(599000));

        player.playEpisode(episode(1, 1, 1, closed));
        player.engineSays(599000, 600000, false);
        QCOMPARE(player.currentEpisodeId(), 2); // ended: recorded and the next one started
        QVERIFY(isEpisodeDone(*rig.profiles->preferences().prefs().episodes.find(1)));
        QCOMPARE(rig.profiles->history().seriesProgress(kShow.id, kShow.title, kShow.year)->episodeId, 2);
    }

    // The progress names an episode id that now stands in another season: the button and the
    // resume on open both start it. Rows read their subtitles; a start from the beginning
    // begins with season 0.
    void seriesPage()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.seriesInfo = {{"7", VodServer::info({{0, {{1, 1, "", 90}}},
                                                   {1, {{11, 7, "", 2670}, {12, 8, "S01E08 - Pilot", 0}}},
                                                   {2, {{21, 1, "Moved", 600}}}},
                                                  QStringLiteral("A plot."))}};
        VodRig rig(panel.server.baseUrl().toString());
        Engine engine(rig.model);
        Series show;
        show.id = 7;
        show.name = QStringLiteral("Show");
        show.year = 2020;
        ProfileServices &profiles = *rig.model.profiles;
        // Progress says season 1, episode id 21 (now in season 2), number 8.
        profiles.history().saveEpisodeProgress(7, EpisodeRef{21, QStringLiteral("Moved"), 1, 8, 600}, 95000, 600000,
                                     show.name, show.year);
        SeriesPageServices services{engine.services(rig.model, &rig.model.failover), *rig.remembered,
                                    CatalogueSources{&rig.model.settings.clock, &rig.model.failover, &rig.model.cap}};
        {
            SeriesPageState page(services, show, false, false);
            page.open();
            QTRY_VERIFY_WITH_TIMEOUT((rig.model.settings.clock.advance(20), !page.infoLoading()), 10000);
            QCOMPARE(page.plot(), QStringLiteral("A plot."));
            QCOMPARE(page.shownSeason(), 0);
            QCOMPARE(page.resumeEpisode()->id, 21);
            QCOMPARE(page.resumeLabel(), QStringLiteral("Resume: S02E01 Moved from 01:35"));
            page.selectSeason(1);
            const QVariantList rows = page.episodesVariant();
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[0].toMap().value("title").toString(), QStringLiteral("Episode 7"));
            QCOMPARE(rows[0].toMap().value("subtitle").toString(), QStringLiteral("45 Min."));
            QCOMPARE(rows[1].toMap().value("title").toString(), QStringLiteral("Pilot"));
            page.close();
        }
        {
            // What the multiview button hands over.
            struct Multiview : MultiviewOpener
            {
                QList<MultiviewSource> opened;
                bool replacing = true;
                bool multiviewAvailable() const override { return true; }
                void openMultiviewWith(const MultiviewSource &source, bool replacingPage) override
                {
                    opened << source;
                    replacing = replacingPage;
                }
            } multiview;
            SeriesPageServices withMultiview = services;
            withMultiview.multiview = &multiview;
            SeriesPageState page(withMultiview, show, true, false);
            page.open();
            QTRY_VERIFY_WITH_TIMEOUT((rig.model.settings.clock.advance(20), page.player()->currentEpisodeId() != 0), 10000);
            QCOMPARE(page.player()->currentEpisodeId(), 21);
            QCOMPARE(page.shownSeason(), 2);
            QVERIFY(page.resumeLabel().isEmpty()); // it is the one playing
            // The episode that plays goes to multiview over the page, and the page's player stops.
            page.openMultiview();
            QCOMPARE(multiview.opened.size(), 1);
            QCOMPARE(multiview.opened.first().kind, MultiviewKind::episode);
            QCOMPARE(multiview.opened.first().title, QStringLiteral("Show · S2 E1"));
            QCOMPARE(multiview.opened.first().url, page.player()->currentEpisode()->url);
            QVERIFY(multiview.opened.first().startMs.has_value());
            QVERIFY(!multiview.replacing);
            QVERIFY(!page.player()->playbackMode());
            page.close();
        }
        {
            SeriesPageState page(services, show, false, true);
            page.open();
            QTRY_VERIFY_WITH_TIMEOUT((rig.model.settings.clock.advance(20), page.player()->currentEpisodeId() != 0), 10000);
            QCOMPARE(page.player()->currentEpisodeId(), 1);
            QCOMPARE(profiles.history().seriesProgress(7, show.name, show.year)->episodeId, 1);
            QCOMPARE(page.episodeSubtitle(episode(1, 0, 1, {}, 90)), QStringLiteral("2 Min. • Resume at 00:00"));
            QCOMPARE(profiles.preferences().prefs().episodes.find(21)->pos, qint64(95000)); // the others keep theirs
            page.close();
        }
    }

    // The resume on open waits for sync's check: the progress it pulls from another device
    // names the episode that starts. An episode the user starts meanwhile does not wait.
    void resumeOnOpenWaitsForTheSyncCheck()
    {
        VodServer panel;
        QVERIFY(panel.start());
        panel.seriesInfo = {{"7", VodServer::info({{1, {{11, 1, "", 600}, {12, 2, "", 600}}}}, QStringLiteral("A plot."))}};
        VodRig rig(panel.server.baseUrl().toString());
        Engine engine(rig.model);
        Series show;
        show.id = 7;
        show.name = QStringLiteral("Show");
        show.year = 2020;
        ProfileServices &profiles = *rig.model.profiles;
        const auto pulled = startedPromise<void>();
        DetailPlayerServices player = engine.services(rig.model, &rig.model.failover);
        player.syncCheck = [pulled] { return pulled->future(); };
        SeriesPageServices services{player, *rig.remembered,
                                    CatalogueSources{&rig.model.settings.clock, &rig.model.failover, &rig.model.cap}};
        SeriesPageState page(services, show, true, false);
        page.open();
        QTRY_VERIFY_WITH_TIMEOUT((rig.model.settings.clock.advance(20), !page.infoLoading()), 10000);
        QCOMPARE(page.player()->currentEpisodeId(), 0); // waiting for the check
        // What the other device watched arrives with the pull.
        profiles.history().saveEpisodeProgress(7, EpisodeRef{12, QString(), 1, 2, 600}, 95000, 600000, show.name,
                                               show.year);
        pulled->finish();
        QTRY_VERIFY_WITH_TIMEOUT((rig.model.settings.clock.advance(20), page.player()->currentEpisodeId() != 0), 10000);
        QCOMPARE(page.player()->currentEpisodeId(), 12);
        page.close();
    }

    // Real clips: season 2's first episode plays to its end, is recorded as seen and the next
    // one starts; the last one ends with the notice, the player closes and the series leaves
    // the profile's series in progress.
    void episodesPlayToTheirEnd()
    {
        QVERIFY(m_media.isValid());
        const QString file = m_media.h264Ts(10);
        QVERIFY(!file.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray clip = f.readAll();
        VodServer panel;
        QVERIFY(panel.start());
        for (const char *id : {"101", "201", "202"})
            addClipRoute(panel.server, QStringLiteral("/series/demo/secret/%1.ts").arg(QLatin1String(id)), clip);
        panel.seriesInfo = {{"7", VodServer::info({{1, {{101, 1, "One", 10}}}, {2, {{201, 1, "Two", 10}, {202, 2, "Three", 10}}}})}};
        VodRig rig(panel.server.baseUrl().toString());
        Engine engine(rig.model);
        Series show;
        show.id = 7;
        show.name = QStringLiteral("Show");
        SeriesPageServices services{engine.services(rig.model, &rig.model.failover), *rig.remembered,
                                    CatalogueSources{&rig.model.settings.clock, &rig.model.failover, &rig.model.cap}};
        SeriesPageState page(services, show, false, false);
        page.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page.infoLoading() && page.player()->ready(), 10000);
        EpisodePlayer *player = page.player();
        page.selectSeason(2);
        page.playEpisode(201);
        QVERIFY(player->playbackMode() && player->fullScreen());
        QTRY_VERIFY_WITH_TIMEOUT(player->playing() && player->durationMs() > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(player->offerShown(), 10000); // a 10 s episode is inside the last 120 s
        QTRY_COMPARE_WITH_TIMEOUT(player->currentEpisodeId(), 202, 30000);
        QVERIFY(page.isEpisodeWatched(201));
        QCOMPARE(rig.model.profiles->history().seriesProgress(7, show.name)->episodeId, 202);
        QTRY_VERIFY_WITH_TIMEOUT(!player->playbackMode(), 30000);
        QCOMPARE(player->notice(), QStringLiteral("Last episode finished."));
        QVERIFY(page.isEpisodeWatched(202));
        QVERIFY(!rig.model.profiles->history().seriesInProgress().contains(7));
        rig.model.settings.clock.advance(EpisodePlayer::kNoticeMs);
        QVERIFY(player->notice().isEmpty());
        page.close();
    }
};

QTEST_GUILESS_MAIN(TestSeriesPlayer)
#include "tst_seriesplayer.moc"
