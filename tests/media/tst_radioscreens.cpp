// The radio's three screens in an offscreen window, driven by keys: the search page against a
// loopback directory, the station list over a real station store and profile store, and the
// player page playing a loopback ICY stream through the real media engine (null outputs).
#include "l10n/uitexts.h"
#include "media/radio/radiodirectory.h"
#include "media/radio/radioservice.h"
#include "media/radio/screens/radioscreens.h"
#include "media/radio/stationstore.h"
#include "playback/playerregistry.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "radiorig.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"
#include "support/playersupport.h"
#include "support/awaitfuture.h"
#include "support/profilesync.h"
#include "support/quickitems.h"
#include "support/settingsrig.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Telvar_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Telvar_RadioPlugin)

namespace {

QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

class AllProfiles : public RadioProfiles
{
public:
    explicit AllProfiles(const ProfileServices &store) : m_store(store) {}
    QStringList profileIds() const override { return {m_store.list().activeProfileId()}; }

private:
    const ProfileServices &m_store;
};

class NoFilm : public FilmPlayback
{
public:
    bool isPlaybackActive() const override { return false; }
};

// The route stack of the test: each page is laid over the window, the top one gets the keys.
class StackPages : public RadioPages
{
public:
    StackPages(QQmlEngine &engine, QQuickWindow &window) : m_engine(engine), m_window(window) {}
    ~StackPages() override { qDeleteAll(m_stack); }
    bool openPlayer(RadioPlayerPageState *page) override
    {
        return push(QStringLiteral("RadioPage.qml"), QStringLiteral("player"), page);
    }
    bool openSearch(RadioSearchState *page) override
    {
        return push(QStringLiteral("RadioSearchPage.qml"), QStringLiteral("search"), page);
    }
    // Back: the top page goes.
    bool close() override
    {
        if (m_stack.isEmpty())
            return false;
        m_stack.takeLast()->deleteLater();
        return true;
    }
    QQuickItem *top() const { return m_stack.isEmpty() ? nullptr : m_stack.last(); }

private:
    bool push(const QString &file, const QString &property, QObject *state)
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Radio/radio/screens/qml/") + file));
        auto *page = qobject_cast<QQuickItem *>(component.createWithInitialProperties({{property, QVariant::fromValue(state)}}));
        if (!page) {
            qWarning() << component.errorString();
            return false;
        }
        page->setParentItem(m_window.contentItem());
        page->setSize(m_window.size());
        page->setZ(m_stack.size() + 1);
        m_stack.append(page);
        return true;
    }
    QQmlEngine &m_engine;
    QQuickWindow &m_window;
    QList<QQuickItem *> m_stack;
};

// A station of the own list.
RadioStation own(const QString &id, const QString &name, const QString &group = {}, int bitrate = 0)
{
    RadioStation s;
    s.stationuuid = id;
    s.name = name;
    s.url = QStringLiteral("http://127.0.0.1:9/") + id;
    s.group = group;
    s.bitrate = bitrate;
    return s;
}

} // namespace

class TestRadioScreens : public QObject
{
    Q_OBJECT

    RadioRig m_rig;

    struct Screens
    {
        SettingsRig settings;
        CountingProfilesSync profilesSync;
        std::unique_ptr<ProfileServices> profiles;
        std::unique_ptr<StationStore> stations;
        std::unique_ptr<RadioDirectory> directory;
        std::unique_ptr<AllProfiles> profileList;
        NoFilm noFilm;
        std::unique_ptr<RadioService> service;
        PlayerRegistry registry;
    FixedPlaybackSettings playback;
    UnchangedAddresses addresses;
        QQmlEngine engine;
        QQuickWindow window;
        std::unique_ptr<StackPages> pages;
        std::unique_ptr<RadioScreenPorts> ports;
        std::unique_ptr<QQuickItem> list;

        // The stores on a fresh folder; `prepare` fills them before the list page opens.
        bool open(const QUrl &directoryUrl, const std::function<void(Screens &)> &prepare = {})
        {
            settings.load();
            profiles = std::make_unique<ProfileServices>(settings.dir.path(), &settings.clock, profilesSync, settings.store.get());
            profiles->list().load();
            stations = std::make_unique<StationStore>(settings.dir.path());
            directory = std::make_unique<RadioDirectory>(QList<QUrl>{directoryUrl}, &settings.clock);
            profileList = std::make_unique<AllProfiles>(*profiles);
            service = std::make_unique<RadioService>(settings.dir.path(), &settings.clock, *stations, *profileList, noFilm);
            if (prepare)
                prepare(*this);
            auto *env = FocusEnvironment::instance();
            env->setClock(&settings.clock);
            env->setTvMode(false);
            env->setWindow(&window);
            FocusRegistry::instance()->clear();
            engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
            window.resize(1280, 720);
            pages = std::make_unique<StackPages>(engine, window);
            PlayerEnvironment player(registry, playback, addresses);
            player.videoOutput = QStringLiteral("null");
            player.audioOutput = QStringLiteral("null");
            player.refuseSoftwareHevc = false;
            ports = std::make_unique<RadioScreenPorts>(RadioScreenServices{*stations, *directory, *service, *profiles,
                                                                           *settings.store, *pages, player, &settings.clock});
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Telvar/Radio/radio/screens/qml/RadioListPage.qml")));
            list.reset(qobject_cast<QQuickItem *>(component.create()));
            if (!list) {
                qWarning() << component.errorString();
                return false;
            }
            list->setParentItem(window.contentItem());
            list->setSize(window.size());
            window.show();
            window.requestActivate();
            if (!QTest::qWaitForWindowExposed(&window))
                return false;
            list->setProperty("services", QVariant::fromValue(ports.get()));
            return QTest::qWaitFor([this] { return state() && state()->loaded(); }, 10000);
        }
        ~Screens()
        {
            pages.reset();
            list.reset();
            auto *env = FocusEnvironment::instance();
            env->setClock(nullptr);
            env->setWindow(nullptr);
            FocusRegistry::instance()->clear();
        }
        RadioListState *state() const { return list ? list->property("state").value<RadioListState *>() : nullptr; }
        QQuickItem *top() const { return pages->top() ? pages->top() : list.get(); }
        // The top page's item, else one of the window's (dialogs live in its overlay).
        QQuickItem *item(const QString &name) const
        {
            QQuickItem *found = findItem(top(), name, ItemVisibility::VisibleOnly);
            QQuickItem *root = window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem();
            return found ? found : findItem(root, name, ItemVisibility::VisibleOnly);
        }
        QString focused() const { return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QString(); }
        void press(int key) { QTest::keyClick(&window, Qt::Key(key)); }
        void type(const QString &text)
        {
            for (QChar ch : text)
                QTest::keyClick(&window, ch.toLatin1());
        }
        QStringList names() const
        {
            const QString profile = profiles->list().activeProfileId();
            QStringList out;
            for (const RadioStation &s : stations->stationsOf(profile))
                out << s.name + QLatin1Char('|') + s.group;
            return out;
        }
        QStringList shownNames() const
        {
            QStringList out;
            for (const RadioStation &s : state()->shownStations())
                out << s.name;
            return out;
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        UiTexts::registerQmlSingleton();
        QVERIFY(m_rig.start());
    }

    // A new profile: the empty state leads to the search page; a quick filter, one station
    // added, the rest taken over, the name search after two letters — all by keys.
    void searchAddsAndTakesOver()
    {
        Screens s;
        QVERIFY(s.open(m_rig.directory.baseUrl()));
        QTRY_COMPARE(s.focused(), QStringLiteral("radioEmptyAdd"));
        QVERIFY(!s.item(QStringLiteral("radio-check"))); // nothing to check yet
        s.press(Qt::Key_Return);
        QVERIFY(s.pages->top());
        auto *search = s.pages->top()->property("search").value<RadioSearchState *>();
        QVERIFY(search);
        // It opens on the most played stations of Germany.
        QTRY_COMPARE(search->state(), int(RadioSearchState::Ready));
        QCOMPARE(text(s.item(QStringLiteral("radioSearchCount"))), QStringLiteral("3 stations"));
        QCOMPARE(search->groupName(), QStringLiteral("Deutschland"));

        // Into the quick filters and down to "Klassik", which asks for the tag "classical".
        QTRY_COMPARE(s.focused(), QStringLiteral("radio-search-field"));
        s.press(Qt::Key_Left);
        QVERIFY(s.window.activeFocusItem() && s.item(QStringLiteral("categoryBar-radio-add"))->isAncestorOf(s.window.activeFocusItem()));
        for (int i = 0; i < 7; ++i)
            s.press(Qt::Key_Down);
        s.press(Qt::Key_Return);
        QTRY_COMPARE(search->filterId(), QStringLiteral("klassik"));
        QTRY_COMPARE(search->count(), 4);
        QCOMPARE(m_rig.directory.lastRequest().query.queryItemValue(QStringLiteral("tag")), QStringLiteral("classical"));

        // Right into the result: the take-over button, then the first row, whose OK adds it.
        s.press(Qt::Key_Right);
        QTRY_COMPARE(s.focused(), QStringLiteral("radio-search-field"));
        s.press(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("radioTakeOverAll"));
        s.press(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("radio-result-0"));
        s.press(Qt::Key_Return);
        QCOMPARE(s.names(), QStringList{QStringLiteral("Klassik 1|Klassik")});
        QCOMPARE(text(s.item(QStringLiteral("radioNotice"))), QStringLiteral("“Klassik 1” is now in your list."));
        QTRY_COMPARE(text(s.item(QStringLiteral("radio-mark-0"))), QStringLiteral("✔"));
        // A row in the list no longer reacts.
        s.press(Qt::Key_Return);
        QCOMPARE(s.stations->stationsOf(s.profiles->list().activeProfileId()).size(), 1);

        // Take over all: the three others, then nothing more.
        s.press(Qt::Key_Up);
        QCOMPARE(s.focused(), QStringLiteral("radioTakeOverAll"));
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.focused(), QStringLiteral("radioTakeOverConfirm"));
        s.press(Qt::Key_Return);
        QTRY_COMPARE(text(s.item(QStringLiteral("radioNotice"))), QStringLiteral("3 stations taken over — under “Klassik”."));
        QCOMPARE(s.stations->stationsOf(s.profiles->list().activeProfileId()).size(), 4);
        const int revision = s.stations->revision();
        QTRY_COMPARE(s.focused(), QStringLiteral("radioTakeOverAll"));
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.focused(), QStringLiteral("radioTakeOverConfirm"));
        s.press(Qt::Key_Return);
        QTRY_COMPARE(text(s.item(QStringLiteral("radioNotice"))), QStringLiteral("They were all already in your list."));
        QCOMPARE(s.stations->revision(), revision);

        // One letter keeps the filter's result; the second one searches by name 600 ms later.
        QTRY_COMPARE(s.focused(), QStringLiteral("radioTakeOverAll"));
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Return);
        s.type(QStringLiteral("a"));
        s.settings.clock.advance(RadioSearchState::kTypingDelayMs);
        QCOMPARE(search->filterId(), QStringLiteral("klassik"));
        QCOMPARE(search->groupName(), QStringLiteral("Klassik"));
        QTRY_COMPARE(search->count(), 4);
        s.type(QStringLiteral("b"));
        s.settings.clock.advance(RadioSearchState::kTypingDelayMs - 1);
        QCOMPARE(search->searchText(), QStringLiteral("a"));
        s.settings.clock.advance(1);
        QCOMPARE(search->groupName(), QStringLiteral("Suche: ab"));
        QTRY_COMPARE(search->count(), 1);
        search->add(0);
        QCOMPARE(s.names().last(), QStringLiteral("Abba 1|Suche: ab"));

        // Back ends the typing first and stays on the page; the next Back returns to the
        // list, where the additions are.
        s.press(Qt::Key_Escape);
        QVERIFY(s.pages->top());
        s.press(Qt::Key_Escape);
        QTRY_VERIFY(!s.pages->top());
        QTRY_COMPARE(s.state()->stationCount(), 5);
        QVERIFY(s.item(QStringLiteral("radio-check")));
        QVERIFY(s.state()->groupBarShown());
    }

    // Groups, sorting, dead marks, stars and removal on the list page.
    void listGroupsSortsMarksAndRemoves()
    {
        Screens s;
        QVERIFY(s.open(m_rig.directory.baseUrl(), [](Screens &x) {
            QVERIFY(finishes(x.stations->load()));
            const QString p = x.profiles->list().activeProfileId();
            x.stations->add(p, own(QStringLiteral("a"), QStringLiteral("beta"), QStringLiteral("Pop"), 128));
            x.stations->add(p, own(QStringLiteral("b"), QStringLiteral("Alpha"), {}, 0));
            x.stations->add(p, own(QStringLiteral("c"), QStringLiteral("Gamma"), QStringLiteral("Pop"), 320));
            x.settings.dir.write(QStringLiteral("radio.json"), R"({"befund": {"geprueftAm": 1, "tot": ["b"], "dazu": {}, "weg": {}}})");
            QVERIFY(finishes(x.service->loadFindings()));
        }));
        RadioListState *state = s.state();
        QCOMPARE(s.shownNames(), (QStringList{"beta", "Alpha", "Gamma"}));
        QVERIFY(state->groupBarShown());
        QCOMPARE(state->groupsVariant().size(), 3);
        QCOMPARE(state->groupsVariant().at(0).toMap().value("name").toString(), QStringLiteral("All (3)"));
        QCOMPARE(state->groupsVariant().at(2).toMap().value("id").toString(), QStringLiteral("Ohne Rubrik"));
        // The dead mark after the details, in the error colour.
        QTRY_VERIFY(text(s.item(QStringLiteral("radio-details-1"))).endsWith(QStringLiteral("  ·  no longer answers")));

        state->setSortMode(QStringLiteral("alpha"));
        QCOMPARE(s.shownNames(), (QStringList{"Alpha", "beta", "Gamma"}));
        state->setSortMode(QStringLiteral("qualitaet"));
        QCOMPARE(s.shownNames(), (QStringList{"Gamma", "beta", "Alpha"}));

        // "Ohne Rubrik" shows the stations without a group; removing its last one falls back
        // to all, and with one group left the bar goes.
        state->chooseGroup(QStringLiteral("Ohne Rubrik"));
        QCOMPARE(s.shownNames(), QStringList{"Alpha"});
        QTRY_VERIFY(s.item(QStringLiteral("radio-row-0")));
        s.item(QStringLiteral("radio-row-0"))->forceActiveFocus();
        s.press(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("radio-star-0"));
        s.press(Qt::Key_Return);
        QCOMPARE(s.profiles->preferences().prefs().radioFavorites, QStringList{"b"});
        s.press(Qt::Key_Right);
        QCOMPARE(s.focused(), QStringLiteral("radio-remove-0"));
        s.press(Qt::Key_Return);
        QCOMPARE(state->currentGroup(), QStringLiteral("__alle__"));
        QCOMPARE(s.shownNames(), (QStringList{"Gamma", "beta"}));
        QVERIFY(!state->groupBarShown());
        // The favourite stays in the profile.
        QCOMPARE(s.profiles->preferences().prefs().radioFavorites, QStringList{"b"});

        // The check asks first, with the number of stations.
        QTRY_VERIFY(s.item(QStringLiteral("radio-check")));
        s.item(QStringLiteral("radio-check"))->forceActiveFocus();
        s.press(Qt::Key_Return);
        QTRY_VERIFY(text(s.item(QStringLiteral("radio-check-text"))).startsWith(QStringLiteral("Your 2 stations are contacted once")));
        QTRY_COMPARE(s.focused(), QStringLiteral("radio-check-now"));
        s.press(Qt::Key_Left);
        s.press(Qt::Key_Return); // Cancel
        QTRY_VERIFY(!s.item(QStringLiteral("radio-check-text")));
        QVERIFY(s.service->findings().deadIds.contains(QStringLiteral("b")));
    }

    // Older radio favourites come into an empty list once, under "Favoriten"; a list that
    // has stations keeps them only as stars.
    void favouritesTakenOver_data()
    {
        QTest::addColumn<bool>("hasStations");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty list") << false << QStringList{"Old 1|Favoriten", "Old 2|Favoriten"};
        QTest::newRow("own stations") << true << QStringList{"Mine|"};
    }
    void favouritesTakenOver()
    {
        QFETCH(bool, hasStations);
        QFETCH(QStringList, expected);
        Screens s;
        QVERIFY(s.open(m_rig.directory.baseUrl(), [hasStations](Screens &x) {
            for (const char *id : {"old-1", "unknown", "old-2"})
                x.profiles->favourites().toggleRadioFavourite(QString::fromLatin1(id));
            if (hasStations) {
                QVERIFY(finishes(x.stations->load()));
                x.stations->add(x.profiles->list().activeProfileId(), own(QStringLiteral("m"), QStringLiteral("Mine")));
            }
        }));
        QTRY_COMPARE(s.names(), expected);
        QCOMPARE(s.profiles->preferences().prefs().radioFavorites.size(), 3);
    }

    // The player page: the now-playing title of a real ICY stream, the unreachable message,
    // stepping within the list it was opened with, and the own-stations button.
    void playerShowsTitleAndSteps()
    {
        Screens s;
        QVERIFY(s.open(m_rig.directory.baseUrl(), [this](Screens &x) {
            QVERIFY(finishes(x.stations->load()));
            const QJsonArray list = QJsonDocument::fromJson(m_rig.stations(QStringLiteral("Berlin"), 2)).array();
            for (const QJsonValue &v : list)
                x.stations->add(x.profiles->list().activeProfileId(), *RadioStation::fromJson(v));
        }));
        QTRY_VERIFY(s.item(QStringLiteral("radio-row-0")));
        s.item(QStringLiteral("radio-row-0"))->forceActiveFocus();
        s.press(Qt::Key_Return);
        QVERIFY(s.pages->top());
        auto *player = s.pages->top()->property("player").value<RadioPlayerPageState *>();
        QVERIFY(player);
        QTRY_COMPARE(s.focused(), QStringLiteral("radio-inhalt"));
        QCOMPARE(text(s.item(QStringLiteral("radioStationName"))), QStringLiteral("Berlin 1"));
        QVERIFY(!player->canGoBack());
        QTRY_COMPARE_WITH_TIMEOUT(text(s.item(QStringLiteral("radioStatus"))), QStringLiteral("Artist - Second"), 30000);

        // Left at the first station does nothing; Right plays the next, which is gone.
        s.press(Qt::Key_Left);
        QCOMPARE(player->index(), 0);
        s.press(Qt::Key_Right);
        QCOMPARE(text(s.item(QStringLiteral("radioStationName"))), QStringLiteral("Berlin 2"));
        QTRY_COMPARE_WITH_TIMEOUT(text(s.item(QStringLiteral("radioStatus"))),
                                  QStringLiteral("This station cannot be reached right now.\nThe directory is open — stations move or stop broadcasting."),
                                  20000);
        QVERIFY(!player->canGoOn());
        s.press(Qt::Key_Right);
        QCOMPARE(player->index(), 1);

        // Out of the own list from the title bar; the list page no longer shows it.
        s.press(Qt::Key_Up);
        QCOMPARE(s.focused(), QStringLiteral("radioOwnList"));
        s.press(Qt::Key_Return);
        QVERIFY(!s.stations->contains(s.profiles->list().activeProfileId(), QStringLiteral("berlin-2")));
        QVERIFY(!player->inOwnList());
        QCOMPARE(s.shownNames(), QStringList{"Berlin 1"});
        // Stepping still uses the list the page was opened with.
        s.press(Qt::Key_Down);
        QCOMPARE(s.focused(), QStringLiteral("radio-inhalt"));
        s.press(Qt::Key_Left);
        QCOMPARE(text(s.item(QStringLiteral("radioStationName"))), QStringLiteral("Berlin 1"));
        QVERIFY(player->inOwnList());
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Return);
        QVERIFY(player->inOwnList());
        QCOMPARE(s.state()->stationCount(), 2);

        // Back leaves the page, which ends the radio.
        s.press(Qt::Key_Escape);
        QTRY_VERIFY(!s.pages->top());
        QTRY_VERIFY(!s.registry.isPlaybackActive());
    }
};

QTEST_MAIN(TestRadioScreens)
#include "tst_radioscreens.moc"
