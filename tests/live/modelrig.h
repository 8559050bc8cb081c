/*
 * Builds the live model's stores over the settings rig's temporary folder and test clock, so the
 * live tests can share them. Members are built in declaration order: settings comes first because
 * the failover reference, the stores and the profiles point into it. The constructor loads
 * settings, writes one line with a host, user and password, and then builds profiles and the
 * catalogue loader. The loader's callbacks read settings and profiles each time they are called.
 * make() builds the model and prepares its load, and categoryIds() needs make() to have run.
 */
#pragma once
// The live model's stores on a temporary folder with an Xtream line, as the live tests share
// them.

#include "live/livetvmodel.h"
#include "profiles/activepreferences.h"
#include "profiles/favourites.h"
#include "profiles/profilelist.h"
#include "profiles/profileservices.h"
#include "profiles/watchhistory.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/newitemsstore.h"
#include "support/profilesync.h"
#include "support/settingsrig.h"

#include <memory>

struct ModelRig
{
    SettingsRig settings;
    // Binds to the failover that settings owns; this works only because settings is declared
    // above.
    HostFailover &failover = *settings.failover;
    ProviderRequestCap cap{QString(), &settings.clock};
    CategoryOrderStore order{settings.dir.path(), &settings.clock};
    // The predicate returns true for every string it is handed.
    NewItemsStore newItems{settings.dir.path(), &settings.clock, [](const QString &) { return true; }};
    ChannelStore::LineIdentity identity{SourceKind::xtream, QStringLiteral("http://tv.example"), QStringLiteral("demo")};
    // The identity callback reads the identity member on each call, so a test that changes
    // identity changes what the store sees.
    ChannelStore store{settings.dir.path(), &settings.clock,
                       ChannelStore::Sources{[this] { return identity; }, [] { return QStringList(); }}};
    CountingProfilesSync profilesSync;
    std::unique_ptr<ProfileServices> profiles;
    std::unique_ptr<LiveCatalogueLoader> loader;
    bool instantTvPending = false;
    // instantTvPending is declared above session so that it is already built when it is passed in.
    LiveSession session{instantTvPending};
    std::unique_ptr<LiveTvModel> model;

    ModelRig()
    {
        settings.load();
        settings.changeLines([](LineSettings &l) {
            l.activeId = QStringLiteral("line1");
            l.host = QStringLiteral("http://tv.example");
            l.hosts = {l.host};
            l.user = QStringLiteral("demo");
            l.password = QStringLiteral("secret");
        });
        // Built in the body rather than as members so that settings are loaded and the line is
        // written before profiles and the loader exist.
        profiles = std::make_unique<ProfileServices>(settings.dir.path(), &settings.clock, profilesSync, settings.store.get(), &order);
        profiles->list().load();
        loader = std::make_unique<LiveCatalogueLoader>(
            &store, &settings.clock, CatalogueSources{&settings.clock, &failover, &cap},
            LiveCatalogueLoader::Sources{[this] { return SourceConnection::fromSettings(settings.store->lines(), failover); },
                                         [] { return QStringList(); },
                                         [this] { return profiles->list().activeProfileId(); }});
    }
    LiveTvServices services()
    {
        return LiveTvServices{*loader, *settings.store, *profiles, order, newItems, store, session, &settings.clock,
                              CatalogueSources{&settings.clock, &failover, &cap}};
    }
    // Any earlier model is replaced, and prepareLoad runs before the reference is handed out.
    LiveTvModel &make()
    {
        model = std::make_unique<LiveTvModel>(LiveTvServices{*loader, *settings.store, *profiles, order, newItems, store,
                                                             session, &settings.clock,
                                                             CatalogueSources{&settings.clock, &failover, &cap}});
        model->prepareLoad();
        return *model;
    }
    // Dereferences model, so make() must have been called first.
    QStringList categoryIds() const
    {
        QStringList out;
        for (const Category &c : model->categories())
            out << c.id;
        return out;
    }
};
