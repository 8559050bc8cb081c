// The player's screen pieces over a scripted engine on a test clock: the track menu driven
// by keys alone, the HDR badge's polling, and the desktop controls of the video view.

#include "fakeengine.h"
#include "support/playersupport.h"
#include "support/testclock.h"

#include "l10n/l.h"
#include "l10n/localecontroller.h"
#include "l10n/uitexts.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"
#include "playback/trackmenu.h"
#include "playback/videoformatbadge.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

// Tests the player's track menu, HDR badge and video view against a FakeEngine whose shared
// FakeEngineState records writes and commands, with a TestClock standing in for time. Rig builds a
// PlayerController whose engine factory hands out that FakeEngine and opens a file. Tests then
// push engine reports through tracks() and playing() and read back what the controller wrote.
// Screen loads a QML snippet with the controller as an initial property into a shown window, so
// keys sent to the window reach the focused control. The QML plugins are imported statically so
// the snippets' imports resolve.
Q_IMPORT_QML_PLUGIN(Telvar_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)

namespace {

// Builds one track-list entry in the shape the engine reports; the id is passed as text and stored
// as an int.
QVariantMap audio(const QString &id, const QString &lang, const QString &codec, int channels, bool selected)
{
    return {{"type", "audio"}, {"id", id.toInt()}, {"lang", lang}, {"codec", codec},
            {"demux-channel-count", channels}, {"selected", selected}};
}
// Subtitle entries always carry the subrip codec; only id, language and selection vary.
QVariantMap sub(const QString &id, const QString &lang, bool selected)
{
    return {{"type", "sub"}, {"id", id.toInt()}, {"lang", lang}, {"codec", "subrip"}, {"selected", selected}};
}

struct Rig
{
    TestClock clock;
    PlayerRegistry registry;
    FixedPlaybackSettings playback;
    UnchangedAddresses addresses;
    // Declared before engine and controller, so it is destroyed after the FakeEngine that points
    // to it.
    FakeEngineState state;
    // Raw pointer to the engine the controller owns; it stays null until the controller calls the
    // factory, and tracks() and playing() dereference it.
    FakeEngine *engine = nullptr;
    std::unique_ptr<PlayerController> controller;

    Rig()
    {
        PlayerEnvironment env(registry, playback, addresses);
        env.clock = &clock;
        env.videoOutput = QStringLiteral("null");
        // Returns ownership to the controller while keeping a pointer, so tests can script the
        // engine the controller really uses.
        env.engineFactory = [this] {
            auto e = std::make_unique<FakeEngine>(&state);
            engine = e.get();
            return e;
        };
        controller = std::make_unique<PlayerController>(PlayerOptions{}, env);
        controller->init();
        // open() returns a future; waiting makes every test start with a file opened.
        controller->open("http://h/a.mkv").waitForFinished();
    }
    void tracks(const QVariantList &list) { engine->report("track-list", list); }
    // Reports file-loaded first, then pause as the negation of on, so playing(false) reports a
    // paused, loaded file.
    void playing(bool on)
    {
        engine->file("file-loaded");
        engine->report("pause", !on);
    }
};

// One QML piece in a shown window.
struct Screen
{
    QQmlEngine engine;
    QQuickWindow window;
    // Declared after window and engine, so the item is destroyed before both of them.
    std::unique_ptr<QQuickItem> item;

    // Returns false and prints the component's errors if the snippet does not create a QQuickItem.
    // Otherwise it shows the window and returns whether it was exposed.
    bool load(const QByteArray &qml, PlayerController *controller)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // An empty URL means relative imports cannot resolve; only module imports from the qrc
        // path are used.
        component.setData(qml, QUrl());
        item.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"controller", QVariant::fromValue(controller)}})));
        if (!item) {
            qWarning() << component.errorString();
            return false;
        }
        window.resize(800, 450);
        window.setColor(QColor(30, 40, 60));
        // Visual parenting only: ownership stays with the unique_ptr.
        item->setParentItem(window.contentItem());
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // Searches the item's QObject children by objectName and yields null when none matches.
    QObject *find(const char *name) const { return item->findChild<QObject *>(QString::fromLatin1(name)); }
    void key(int k) { QTest::keyClick(&window, Qt::Key(k)); }
    // Writes a screenshot only when TELVAR_SCREENSHOT_DIR is defined at build time; otherwise it
    // does nothing.
    void save(const QString &name)
    {
#ifdef TELVAR_SCREENSHOT_DIR
        window.grabWindow().save(QStringLiteral(TELVAR_SCREENSHOT_DIR "/%1.png").arg(name));
#else
        Q_UNUSED(name);
#endif
    }
};

// Calls the menu's QML itemAt method; the result stays null if the call fails.
QQuickItem *menuItem(QObject *menu, int index)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    return item;
}

} // namespace

class TestPlaybackViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must be set before any QQuickWindow is created.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        UiTexts::registerQmlSingleton();
        // English texts, so the expected strings below match.
        LocaleController::instance().applyAppLanguage(QStringLiteral("en"));
    }

    void trackMenuEntries_data()
    {
        QTest::addColumn<QVariantList>("tracks");
        QTest::addColumn<QStringList>("audioTexts");
        QTest::addColumn<QStringList>("subtitleTexts");
        QTest::addColumn<QString>("selectedAudio");
        QTest::addColumn<bool>("subtitlesOn");
        // With nothing reported, each list holds only its disabled placeholder and no audio is
        // selected.
        QTest::newRow("nothing reported yet") << QVariantList{} << QStringList{"No other audio tracks available."}
                                              << QStringList{"No subtitles available."} << QString() << false;
        // A single audio track still shows the placeholder, since there is no other track to
        // switch to.
        QTest::newRow("one audio track") << QVariantList{audio("1", "ger", "aac", 2, true)}
                                         << QStringList{"No other audio tracks available."}
                                         << QStringList{"No subtitles available."} << QString("1") << false;
        // 6 channels read as 5.1 and 2 as Stereo. The subtitle with an empty language is labelled
        // from its id, and "Off" comes first in the subtitle list.
        QTest::newRow("two audio, two subtitles, one shown")
            << QVariantList{audio("1", "ger", "eac3", 6, true), audio("2", "orig", "aac", 2, false),
                            sub("1", "eng", false), sub("2", "", true)}
            << QStringList{"Deutsch · E-AC-3 (Dolby Digital Plus) 5.1", "Original · AAC Stereo"}
            << QStringList{"Off", "English", "Spur 2"} << QString("1") << true;
    }
    void trackMenuEntries()
    {
        QFETCH(QVariantList, tracks);
        QFETCH(QStringList, audioTexts);
        QFETCH(QStringList, subtitleTexts);
        QFETCH(QString, selectedAudio);
        QFETCH(bool, subtitlesOn);
        Rig rig;
        // An empty list is not reported at all, so the model sees no track-list.
        if (!tracks.isEmpty())
            rig.tracks(tracks);
        TrackMenuModel model;
        model.setController(rig.controller.get()); // takes the last published tracks
        auto texts = [](const QVariantList &items, bool *anyDisabled) {
            QStringList out;
            for (const QVariant &v : items) {
                out << v.toMap().value("text").toString();
                *anyDisabled |= !v.toMap().value("enabled").toBool();
            }
            return out;
        };
        bool audioDisabled = false, subDisabled = false;
        QCOMPARE(texts(model.audioItems(), &audioDisabled), audioTexts);
        QCOMPARE(texts(model.subtitleItems(), &subDisabled), subtitleTexts);
        // In these rows a one-entry list is exactly the placeholder, the only entry that is
        // disabled.
        QCOMPARE(audioDisabled, audioTexts.size() == 1);
        QCOMPARE(subDisabled, subtitleTexts.size() == 1);
        QCOMPARE(model.selectedAudio(), selectedAudio);
        QCOMPARE(model.subtitlesOn(), subtitlesOn);
        // Checks only the first and last entries; the last one is the subtitle reported as
        // selected in the third row.
        if (subtitleTexts.size() > 1) {
            // "Off" is checked exactly when no subtitle is shown.
            QCOMPARE(model.subtitleItems().first().toMap().value("checked").toBool(), !subtitlesOn);
            QCOMPARE(model.subtitleItems().last().toMap().value("checked").toBool(), subtitlesOn);
        }
    }

    void trackMenuByKeys()
    {
        Rig rig;
        rig.tracks({audio("1", "ger", "aac", 2, true), audio("2", "eng", "ac3", 6, false), sub("3", "ger", false),
                    sub("4", "eng", false)});
        Screen screen;
        QVERIFY(screen.load("import QtQuick\nimport Telvar.Playback\nTrackMenu { x: 40; y: 40 }", rig.controller.get()));
        auto *audioButton = qobject_cast<QQuickItem *>(screen.find("audioTrackButton"));
        auto *subtitleButton = qobject_cast<QQuickItem *>(screen.find("subtitleButton"));
        QObject *audioMenu = screen.find("audioTrackMenu");
        QObject *subtitleMenu = screen.find("subtitleMenu");
        QObject *icon = screen.find("subtitleIcon");
        QVERIFY(audioButton && subtitleButton && audioMenu && subtitleMenu && icon);
        QCOMPARE(icon->property("on").toBool(), false);
        // Return opens the menu of whichever button has focus.
        audioButton->forceActiveFocus();

        // Audio: the list opens on the current track; Down, OK switches to the other.
        screen.key(Qt::Key_Return);
        QTRY_VERIFY(audioMenu->property("opened").toBool());
        QCOMPARE(audioMenu->property("currentIndex").toInt(), 0);
        QCOMPARE(menuItem(audioMenu, 1)->property("text").toString(), QStringLiteral("English · AC-3 (Dolby Digital) 5.1"));
        screen.save("trackmenu_audio");
        screen.key(Qt::Key_Down);
        screen.key(Qt::Key_Return);
        QTRY_VERIFY(!audioMenu->property("visible").toBool());
        // Choosing the second entry writes its id to aid.
        QCOMPARE(rig.state.lastWrite("aid").toString(), QStringLiteral("2"));

        // Subtitles: Right reaches the button; the list opens on "Off".
        screen.key(Qt::Key_Right);
        QTRY_VERIFY(subtitleButton->hasActiveFocus());
        screen.key(Qt::Key_Return);
        QTRY_VERIFY(subtitleMenu->property("opened").toBool());
        QCOMPARE(subtitleMenu->property("currentIndex").toInt(), 0);
        screen.key(Qt::Key_Down);
        // Two Downs from "Off" pass the ger track (id 3) and land on eng (id 4).
        screen.key(Qt::Key_Down);
        screen.key(Qt::Key_Return);
        QTRY_VERIFY(!subtitleMenu->property("visible").toBool());
        QCOMPARE(rig.state.lastWrite("sid").toString(), QStringLiteral("4"));
        // The icon follows the reported selection, so the track list is reported again with sid 4
        // selected.
        rig.tracks({audio("1", "ger", "aac", 2, false), audio("2", "eng", "ac3", 6, true), sub("3", "ger", false),
                    sub("4", "eng", true)});
        QTRY_COMPARE(icon->property("on").toBool(), true);

        // Opening again shows the shown track; Up to "Off", OK switches subtitles off.
        screen.key(Qt::Key_Return);
        QTRY_VERIFY(subtitleMenu->property("opened").toBool());
        // Index 2 is eng, because index 0 is "Off".
        QCOMPARE(subtitleMenu->property("currentIndex").toInt(), 2);
        screen.save("trackmenu_subtitles");
        screen.key(Qt::Key_Up);
        screen.key(Qt::Key_Up);
        screen.key(Qt::Key_Return);
        QTRY_VERIFY(!subtitleMenu->property("visible").toBool());
        // Choosing "Off" writes sid as "no".
        QCOMPARE(rig.state.lastWrite("sid").toString(), QStringLiteral("no"));
        rig.tracks({audio("1", "ger", "aac", 2, false), audio("2", "eng", "ac3", 6, true), sub("3", "ger", false),
                    sub("4", "eng", false)});
        QTRY_COMPARE(icon->property("on").toBool(), false);
    }

    void disabledEntryChoosesNothing()
    {
        Rig rig;
        rig.tracks({audio("1", "ger", "aac", 2, true)});
        Screen screen;
        QVERIFY(screen.load("import QtQuick\nimport Telvar.Playback\nTrackMenu {}", rig.controller.get()));
        auto *audioButton = qobject_cast<QQuickItem *>(screen.find("audioTrackButton"));
        QObject *audioMenu = screen.find("audioTrackMenu");
        audioButton->forceActiveFocus();
        // Baseline, so only writes caused by the keys below are checked.
        const int writes = rig.state.writes.size();
        screen.key(Qt::Key_Return);
        QTRY_VERIFY(audioMenu->property("opened").toBool());
        QCOMPARE(menuItem(audioMenu, 0)->property("text").toString(), QStringLiteral("No other audio tracks available."));
        QCOMPARE(menuItem(audioMenu, 0)->property("enabled").toBool(), false);
        // Return on the disabled placeholder must not choose anything; Escape then closes the
        // menu.
        screen.key(Qt::Key_Return);
        screen.key(Qt::Key_Escape);
        QTRY_VERIFY(!audioMenu->property("visible").toBool());
        QCOMPARE(rig.state.writtenNames().mid(writes).filter("aid"), QStringList());
    }

    void hdrBadge_data()
    {
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<qint64>("formatKnownAfterMs");
        QTest::addColumn<bool>("reveals");
        QTest::newRow("PQ at once") << "pq" << qint64(0) << true;
        // Polls run every 1.5 s after playing starts and stop after the 11th at 16.5 s. A format
        // known at 16.0 s is still caught, one known at 16.6 s never is, even 60 s later.
        QTest::newRow("HLG known at the last poll") << "arib-std-b67" << qint64(16000) << true;
        QTest::newRow("HDR known after the last poll") << "pq" << qint64(16600) << false;
        // An SDR gamma never reveals the badge.
        QTest::newRow("SDR") << "bt.1886" << qint64(0) << false;
    }
    void hdrBadge()
    {
        QFETCH(QString, gamma);
        QFETCH(qint64, formatKnownAfterMs);
        QFETCH(bool, reveals);
        Rig rig;
        VideoFormatBadgeModel badge;
        badge.setController(rig.controller.get());
        bool everRevealed = false;
        // Records any reveal, because a reveal lasts only 8 s and may already be over when the
        // test checks.
        connect(&badge, &VideoFormatBadgeModel::revealedChanged, this, [&] { everRevealed |= badge.isRevealed(); });
        auto setFormat = [&] {
            rig.state.properties.insert("video-codec", "hevc");
            rig.state.properties.insert("video-params/pixelformat", "yuv420p10");
            rig.state.properties.insert("video-params/gamma", gamma);
        };
        // The first row's format is in place before playback starts; setting it again below
        // changes nothing.
        if (formatKnownAfterMs == 0)
            setFormat();
        rig.playing(true);
        rig.clock.advance(formatKnownAfterMs);
        setFormat();
        rig.clock.advance(17000 - formatKnownAfterMs); // polls run every 1.5 s, the 11th at 16.5 s
        if (!reveals) {
            rig.clock.advance(60000);
            QVERIFY(!everRevealed);
            return;
        }
        QVERIFY(everRevealed);
        // pq maps to PQ and arib-std-b67 to HLG.
        QCOMPARE(badge.hdrKind(), gamma == "pq" ? QStringLiteral("PQ") : QStringLiteral("HLG"));
    }

    // The first poll comes 1500 ms after playing starts, and the reveal then lasts exactly 8000
    // ms. At 1499 ms and at 8000 ms after the reveal the badge is not revealed.
    void hdrBadgeShowsEightSecondsPerStart()
    {
        Rig rig;
        rig.state.properties.insert("video-codec", "hevc");
        rig.state.properties.insert("video-params/gamma", "pq");
        Screen screen;
        QVERIFY(screen.load("import QtQuick\nimport Telvar.Playback\nVideoFormatBadge { width: 800; height: 450 }",
                            rig.controller.get()));
        auto *badge = qobject_cast<QQuickItem *>(screen.find("hdrBadge"));
        QVERIFY(badge);
        QVERIFY(!badge->isVisible());
        rig.playing(true);
        rig.clock.advance(1499);
        QVERIFY(!screen.item->property("revealed").toBool());
        rig.clock.advance(1);
        QVERIFY(screen.item->property("revealed").toBool());
        // Opacity animates, so it is waited for rather than read at once.
        QTRY_COMPARE(badge->opacity(), 1.0);
        screen.save("hdr_badge");
        rig.clock.advance(7999);
        QVERIFY(screen.item->property("revealed").toBool());
        rig.clock.advance(1);
        QVERIFY(!screen.item->property("revealed").toBool());
        QTRY_VERIFY(!badge->isVisible());
        // Playing again after a pause announces the picture once more.
        rig.playing(false);
        rig.playing(true);
        rig.clock.advance(1500);
        QVERIFY(screen.item->property("revealed").toBool());
        // Off screen, polls read nothing and reveal nothing.
        rig.clock.advance(8000);
        screen.item->setVisible(false);
        rig.playing(false);
        rig.playing(true);
        rig.clock.advance(20000);
        QVERIFY(!screen.item->property("revealed").toBool());
    }

    void desktopControls_data()
    {
        QTest::addColumn<bool>("subtitlesInView");
        // The controls show only in the view with subtitlesInView set; the other view keeps them
        // hidden even while paused.
        QTest::newRow("local-video view") << true;
        QTest::newRow("subtitle layer view") << false;
    }
    void desktopControls()
    {
        QFETCH(bool, subtitlesInView);
        Rig rig;
        Screen screen;
        QVERIFY(screen.load(QByteArray("import QtQuick\nimport Telvar.Playback\nVideoView { width: 800; height: 450; "
                                       "subtitlesInView: ") + (subtitlesInView ? "true" : "false") + " }",
                            rig.controller.get()));
        auto *controls = qobject_cast<QQuickItem *>(screen.find("videoControls"));
        QVERIFY(controls);
        rig.engine->report("duration", 120.0);
        rig.engine->report("time-pos", 30.0);
        rig.playing(false); // paused: the controls stay up
        QTRY_COMPARE(controls->isVisible(), subtitlesInView);
        if (!subtitlesInView)
            return;
        auto *bar = qobject_cast<QQuickItem *>(screen.find("positionBar"));
        auto *button = qobject_cast<QQuickItem *>(screen.find("playPauseButton"));
        // The bar follows the reported time-pos of 30 s.
        QTRY_COMPARE(bar->property("value").toDouble(), 30.0);
        screen.save("video_controls");
        button->forceActiveFocus();
        screen.key(Qt::Key_Space);
        // Space on the play button sends cycle pause rather than setting the pause state directly.
        QCOMPARE(rig.state.commands.last(), (QStringList{"cycle", "pause"}));
        bar->forceActiveFocus();
        // Right on the bar seeks from 30 to 40 seconds as an absolute position.
        screen.key(Qt::Key_Right);
        QCOMPARE(rig.state.commands.last().mid(0, 1), QStringList{"seek"});
        QCOMPARE(rig.state.commands.last().at(1).toDouble(), 40.0);
        QCOMPARE(rig.state.commands.last().at(2), QStringLiteral("absolute"));
    }
};

// Needs a GUI application, since these tests open windows.
QTEST_MAIN(TestPlaybackViews)
#include "tst_playbackviews.moc"
