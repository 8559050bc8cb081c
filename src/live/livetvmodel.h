#pragma once
// The model behind the live TV screen: the active line's live catalogue as the loader brings
// it (memory copy, stored head list, full list, network), its categories in the user's order
// with the new-channels category, the adult and kids rules, switching categories and the
// favourites views, the store checks, and the conveniences that rest on an applied
// catalogue: the view the user left, instant TV after a start without the profile picker,
// the head list for a fast next start and the favourites hint after a change of line.
//
// The screen shows what the model holds and listens to its signals; the model never calls
// into the screen. The views are computed by the session's view worker: until a new view is
// ready the model keeps showing the previous one, and a view overtaken by a later request is
// dropped.

#include "core/enums.h"
#include "live/channelviews.h"
#include "sources/store/livecatalogue.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <atomic>

#include <memory>
#include <optional>

class CategoryOrderStore;
class ChannelStore;
class Clock;
class ClockTimer;
class NewItemsStore;
class ProfileServices;
class SettingsStore;
class StreamQualityStore;

// What the live screens share for the whole run.
class LiveSession : public QObject
{
    Q_OBJECT
public:
    // `instantTvPending` is the start route's flag, which the session shares.
    explicit LiveSession(bool &instantTvPending, QObject *parent = nullptr)
        : QObject(parent), instantTvPending(instantTvPending)
    {
        // One thread: the grouping memo is only ever used by the job that runs.
        viewWorker.setMaxThreadCount(1);
    }

    struct ViewMemo
    {
        std::optional<FavouriteKind> favouriteKind;
        std::optional<QString> category;
    };
    // "{profileId}|{lineId}" -> the view last left; memory only.
    QHash<QString, ViewMemo> viewMemo;
    // Set when the start skipped the profile picker; cleared once instant TV started or gave up.
    bool &instantTvPending;
    // The adult live categories of the catalogue applied last (the live player asks).
    QSet<QString> knownAdultCategoryIds;
    ChannelGroupMemo groups;
    // Computes the live views; declared after the memo so that it is waited for first.
    QThreadPool viewWorker;
};

class PreviewSupport;

struct LiveTvServices
{
    LiveCatalogueLoader &loader;
    SettingsStore &settings;
    ProfileServices &profiles;
    CategoryOrderStore &categoryOrder;
    NewItemsStore &newItems;
    ChannelStore &channelStore;
    LiveSession &session;
    Clock *clock = nullptr;
    CatalogueSources sources;
    // Measured heights rank the variants of a group; none: names alone decide.
    const StreamQualityStore *streamQuality = nullptr;
    // What keeps the preview off; none: nothing does.
    PreviewSupport *previewSupport = nullptr;
};

class LiveTvModel : public LiveCatalogueView
{
    Q_OBJECT
public:
    static constexpr qint64 kStoreCheckEveryMs = 120000;
    static constexpr qint64 kHeadWriteDelayMs = 3000;
    static constexpr int kHeadListMax = 2000;
    static constexpr qint64 kRecentMs = 28LL * 86400000;

    explicit LiveTvModel(LiveTvServices services, QObject *parent = nullptr);
    ~LiveTvModel() override;

    // --- the loader's side ---------------------------------------------------------------
    std::shared_ptr<CatalogueSource> source() override { return m_client; }
    std::optional<QString> selectedCategoryId() const override { return m_state.category; }
    void prepareLoad() override;
    void applyCatalogue(const LiveCatalogue &catalogue, bool fromStore) override;
    LiveCatalogue applyStoredCatalogue(const LiveCatalogue &catalogue, QFuture<LiveLoad> full) override;
    LiveCatalogue applyDownloadedCatalogue(const LiveCatalogue &catalogue) override;
    void onFullCatalogue(const LiveCatalogue &catalogue);

    // --- what the screen does ------------------------------------------------------------
    // The first load, once; the screen shows progress until `catalogueFuture` completes.
    void open();
    // The reload action: forgets the memory copy and downloads again.
    void reload();
    QFuture<LiveLoad> catalogueFuture() const { return m_catalogueFuture; }
    void switchCategory(const std::optional<QString> &categoryId);
    void showFavourites(FavouriteKind kind);
    void setSearchText(const QString &text);
    void requestStoreCheck();
    // The shell's section index (1 = live, -1 while the app is paused or hidden).
    void onSectionChanged(int section);
    void onResumedAfterPause();
    // The favourites hint's dialog answered; the hint is cleared either way.
    void answerFavouritesHint(bool clearFavourites);
    // The channel the keyboard focus is on in the channel list, none when it is elsewhere.
    void setFocusedChannel(std::optional<int> channelId) { m_focusedChannel = channelId; }

    // --- what the screen shows -----------------------------------------------------------
    const ChannelViewState &viewState() const { return m_state; }
    const QList<Category> &categories() const { return m_categories; }
    const QList<Channel> &channels() const { return m_channels; }
    const std::optional<QSet<QString>> &allowedCategories() const { return m_allowed; }
    const QSet<QString> &adultCategoryIds() const { return m_adultCategoryIds; }
    bool waitingForFullList() const { return m_waitingForFullList; }
    bool restored() const { return m_restored; }
    QString newChannelsName() const { return m_newChannelsName; }
    // The rows of the view shown; asks for a new view first when the favourites, hidden
    // categories, marks or the bundling switch changed since it was asked for.
    QList<Channel> rows();
    // True while a view is being computed; `changed` tells when it is shown.
    bool viewPending() const { return m_view.generation != m_generation; }
    // The row of the view shown that holds the channel (-1 when none), and the rows with
    // that row showing this channel even when it is not its group's best variant.
    QPair<int, QList<Channel>> positionInView(int channelId);
    // The quality variants behind each row of the view shown, best first; empty when the
    // view is not bundled.
    QList<QList<Channel>> rowMembers();
    int visibleCount() const { return m_visibleCount; }
    int favouriteCount(FavouriteKind kind);
    bool isAdultChannel(const Channel &channel);
    bool headWritePending() const;

    // The view memo's key for the active profile and line.
    QString memoKey() const;
    void saveViewMemo();
    void restoreView();
    void instantTv(const QList<Channel> &channels, bool fromStore);
    void scheduleHeadWrite();
    void writeHeadList();
    void offerFavouritesHint(const QList<Channel> &channels);

Q_SIGNALS:
    // The state changed: redraw.
    void changed();
    // Scroll the channel list to the top and clear the selection and the armed preview.
    void viewReset();
    // Open the full-screen player on `rows` at `index`; `all` is the catalogue's whole list.
    void openFullScreen(const QList<Channel> &rows, int index, const QList<Channel> &all);
    // Ask whether to clear the live favourites: `favourites` in the profile, `found` of them
    // in the new line.
    void favouritesHintRequested(int favourites, int found);
    // The image cache may be emptied (the start-up wires the memory watch), with the reason.
    void releaseImages(const QString &reason);
    // The channel that kept the focus in a republished catalogue is at this row now.
    void jumpTarget(int row);

private:
    ChannelViewInputs viewInputs() const;
    // Starts the computation of the view for the current state and inputs.
    void requestView();
    void refreshViewIfInputsChanged();
    void onViewReady(const LiveViewResult &result);
    void enterCategory(const std::optional<QString> &categoryId);
    void afterNextFrame(std::function<void()> step);
    std::optional<QString> startCategory() const;
    bool hasCategory(const QString &id) const;
    void onPublishedCatalogue();

    LiveTvServices m_s;
    Clock *m_clock;
    std::shared_ptr<CatalogueSource> m_client;
    ChannelViewState m_state;
    QList<Category> m_categories;
    QList<Channel> m_channels;
    std::optional<QSet<QString>> m_allowed;
    QSet<QString> m_adultCategoryIds;
    ChannelViewInputs m_inputs; // of the last request; the channel list is the one applied
    // Raised by every request; the worker skips a request overtaken before it started.
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
    LiveViewResult m_view;      // the view shown
    std::optional<Channel> m_instantChannel; // instant TV waiting for a view
    std::optional<int> m_jumpChannel;        // a republished list's focused channel
    int m_visibleCount = 0;
    QString m_newChannelsName;
    bool m_waitingForFullList = false;
    bool m_restored = false;
    bool m_opened = false;
    QFuture<LiveLoad> m_catalogueFuture;
    ClockTimer *m_headTimer = nullptr;
    ClockTimer *m_checkTimer = nullptr;
    int m_section = 1;
    std::optional<int> m_focusedChannel;
};
