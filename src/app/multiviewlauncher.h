#pragma once
// The way into multiview: the rail's page of further sections opens it without a source, the
// live player, movie page and series page with the one they showed;
// the launcher makes the screen's state, shows its page, leaves it on the screen's request
// and opens the picker for a tile. The picker's lists come from the global search.

#include "live/multiview/multiviewopener.h"
#include "live/screens/multiviewpicker.h"
#include "live/screens/multiviewscreen.h"
#include "sources/providers/xtreamsource.h"

#include <QPointer>

class ActiveLine;
class AppLifecycle;
class AppNavigator;
class ProfileServices;
class SearchCatalogue;

// The picker's lists come from the global search, so they pass the same profile filters
// (hidden categories, the kids filter) and rank alike; a series' episodes come from the
// active line, resume points from the profile.
class SearchMultiviewCatalogue : public QObject, public MultiviewPickerCatalogue
{
    Q_OBJECT
public:
    SearchMultiviewCatalogue(SearchCatalogue &search, ActiveLine &line, CatalogueSources sources,
                             ProfileServices &profiles, QObject *parent = nullptr);
    QFuture<QList<PickerHit>> allLive() override;
    QFuture<QList<PickerHit>> browse(PickerArea area) override;
    QFuture<QList<PickerHit>> search(PickerArea area, const QString &text) override;
    QFuture<QList<Episode>> episodes(int seriesId) override;
    std::optional<qint64> movieResumeMs(const PickerHit &movie) override;
    std::optional<PickerSeriesProgress> seriesProgress(const PickerHit &series) override;

private:
    SearchCatalogue &m_search;
    ActiveLine &m_line;
    CatalogueSources m_sources;
    ProfileServices &m_profiles;
};

class MultiviewLauncher : public QObject, public MultiviewContentPort, public MultiviewOpener
{
    Q_OBJECT
public:
    static constexpr const char *kPage = "MultiviewPage";
    static constexpr const char *kPickerPage = "MultiviewPicker";

    struct Services
    {
        AppNavigator &navigator;
        SettingsStore &settings;
        Clock &clock;
        TilePlayerFactory &players;
        MultiviewPickerCatalogue &catalogue;
        HostFailover *failover = nullptr;
        AppLifecycle *lifecycle = nullptr;
        std::function<void(const QString &label)> windowGuard;
    };

    explicit MultiviewLauncher(Services services, QObject *parent = nullptr);

    // `replacingPage`: multiview takes the place of the page on top instead of covering it.
    void openMultiview(const QList<MultiviewSource> &sources, bool replacingPage = false);
    bool multiviewAvailable() const override;
    void openMultiviewWith(const MultiviewSource &source, bool replacingPage) override;
    QFuture<std::optional<MultiviewSource>> chooseContent() override;
    // What is on screen, for tests; null when none.
    MultiviewScreen *current() const { return m_current; }
    MultiviewPicker *picker() const { return m_picker; }

private:
    Services m_s;
    QPointer<MultiviewScreen> m_current;
    QPointer<MultiviewPicker> m_picker;
};

// The detail pages are made before multiview in the start; they reach it through this relay,
// which the start points at the launcher once it exists.
class MultiviewRelay : public MultiviewOpener
{
public:
    void setTarget(MultiviewLauncher *launcher) { m_target = launcher; }
    bool multiviewAvailable() const override { return m_target && m_target->multiviewAvailable(); }
    void openMultiviewWith(const MultiviewSource &source, bool replacingPage) override
    {
        if (m_target)
            m_target->openMultiviewWith(source, replacingPage);
    }

private:
    QPointer<MultiviewLauncher> m_target;
};
