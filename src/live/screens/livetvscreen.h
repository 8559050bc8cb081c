#pragma once
// The state of the live TV screen over the live model: the rows of the chosen view with
// their numbers, logos, favourite stars and selection, the search and the count line, the
// channel that the preview panel shows and whether its preview is wanted, and what focus,
// OK and mouse clicks on a row do. LiveTvSectionPage.qml draws it.
//
// The full-screen live player is reached through LiveFullScreenPort; while the start-up
// hands the screen none, nothing offers full screen.

#include "live/liveplayer.h"
#include "live/livetvmodel.h"
#include "live/screens/previewcontroller.h"
#include "live/screens/programmeviews.h"
#include "live/screens/tvguide.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>

#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class EpgCache;
class PreviewController;
class ProgrammeSource;

// One row of the channel list.
class LiveChannelRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        NumberRole = Qt::UserRole + 1,
        TitleRole,
        LogoRole,
        ArchiveRole,
        FavouriteRole,
        SelectedRole,
        IdRole,
        QualitiesRole
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `members`: the quality variants behind each row in a bundled view (else empty).
    void reset(QList<Channel> rows, QList<QList<Channel>> members, QSet<qint64> favourites,
               std::optional<int> selectedId);
    void setFavourites(QSet<qint64> favourites);
    void setSelected(std::optional<int> selectedId);
    const QList<Channel> &channels() const { return m_rows; }
    // The row's variants (the row's channel alone when it has none).
    QList<Channel> membersOf(int row) const;

private:
    bool isFavourite(int row) const;

    QList<Channel> m_rows;
    QList<QList<Channel>> m_members;
    QSet<qint64> m_favourites;
    std::optional<int> m_selected;
};

// How the screen opens the full-screen live player, and how the player reports back.
class LiveFullScreenPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Opens the player on `args` (the port adds the preview's hand-over); `closed` follows
    // when its page has gone.
    virtual void open(LivePlayerArgs args, PreviewController *preview) = 0;
Q_SIGNALS:
    void closed();
};

class LiveTvScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up makes the live screen through its ports.")
    Q_PROPERTY(int state READ loadState NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categoriesVariant NOTIFY changed)
    Q_PROPERTY(QVariant selectedCategory READ selectedCategoryVariant NOTIFY changed)
    Q_PROPERTY(bool favouritesShown READ favouritesShown NOTIFY changed)
    Q_PROPERTY(bool favourites18Shown READ favourites18Shown NOTIFY changed)
    Q_PROPERTY(int favouritesCount READ favouritesCount NOTIFY changed)
    Q_PROPERTY(int favourites18Count READ favourites18Count NOTIFY changed)
    Q_PROPERTY(bool kidsProfile READ kidsProfile NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(QString emptyNotice READ emptyNotice NOTIFY changed)
    Q_PROPERTY(bool waitingForFullList READ waitingForFullList NOTIFY changed)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY changed)
    Q_PROPERTY(LiveChannelRows *rows READ rowsModel CONSTANT)
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    // The preview panel's inputs.
    Q_PROPERTY(bool panelShown READ panelShown WRITE setPanelShown NOTIFY selectionChanged)
    Q_PROPERTY(bool previewArmed READ previewArmed NOTIFY selectionChanged)
    Q_PROPERTY(bool previewSwitch READ previewSwitch NOTIFY selectionChanged)
    Q_PROPERTY(int selectedId READ selectedIdOrZero NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedLogo READ selectedLogo NOTIFY selectionChanged)
    Q_PROPERTY(bool fullScreenAvailable READ fullScreenAvailable CONSTANT)
    Q_PROPERTY(bool guideAvailable READ guideAvailable CONSTANT)
    Q_PROPERTY(int jumpIndex READ jumpIndex NOTIFY jumpRequested)
    Q_PROPERTY(PreviewController *preview READ preview CONSTANT)
    Q_PROPERTY(ProgrammeSource *programmes READ programmes CONSTANT)
public:
    enum LoadState { Loading, Failed, Ready };
    Q_ENUM(LoadState)
    static constexpr qint64 kSelectDelayMs = 180;
    static constexpr qint64 kArmDelayMs = 1820;
    static constexpr qint64 kMouseWindowMs = 2000;

    LiveTvScreen(LiveTvServices services, EpgCache &epg, const PlayerEnvironment &players, LiveFullScreenPort *fullScreen,
                 TvGuidePort *guide = nullptr,
                 QObject *parent = nullptr);
    ~LiveTvScreen() override;

    LiveTvModel &model() { return *m_model; }
    int loadState() const { return m_loadState; }
    QString errorText() const { return m_errorText; }
    QVariantList categoriesVariant() const;
    QVariant selectedCategoryVariant() const;
    bool favouritesShown() const;
    bool favourites18Shown() const;
    int favouritesCount() const { return m_favCount; }
    int favourites18Count() const { return m_fav18Count; }
    bool kidsProfile() const;
    QString countLine() const { return m_countLine; }
    QString emptyNotice() const;
    bool waitingForFullList() const { return m_model->waitingForFullList(); }
    int rowCount() const { return m_rows.rowCount(); }
    LiveChannelRows *rowsModel() { return &m_rows; }
    QString searchText() const { return m_model->viewState().searchText; }
    bool panelShown() const { return m_panelShown; }
    void setPanelShown(bool shown);
    bool previewArmed() const { return m_previewArmed; }
    bool previewSwitch() const;
    std::optional<Channel> selectedChannel() const { return m_selected; }
    int selectedIdOrZero() const { return m_selected ? m_selected->id : 0; }
    QString selectedName() const { return m_selected ? m_selected->name : QString(); }
    QString selectedLogo() const { return m_selected ? m_selected->logo.value_or(QString()) : QString(); }
    bool fullScreenAvailable() const { return m_fullScreen != nullptr; }
    bool guideAvailable() const { return !m_guide.isNull(); }
    int jumpIndex() const { return m_jumpIndex; }
    PreviewController *preview() const { return m_preview; }
    ProgrammeSource *programmes() const { return m_programmes; }
    Clock &clock() const { return *m_clock; }

    Q_INVOKABLE void open();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void switchCategory(const QVariant &categoryId);
    Q_INVOKABLE void showFavourites(bool adult);
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void channelFocus(int row, bool focused);
    Q_INVOKABLE void channelOk(int row);
    Q_INVOKABLE void mouseDown(int row);
    Q_INVOKABLE void otherPointer() { m_lastMouseDownMs.reset(); }
    Q_INVOKABLE void toggleFavourite(int row);
    Q_INVOKABLE void stopPreview();
    // OK on the preview panel.
    Q_INVOKABLE void openSelectedFullScreen();
    // The guide button and the category bar's guide row: the guide over the rows shown now,
    // with no channel selected; nothing opens while there are no rows.
    Q_INVOKABLE void openGuide();
    Q_INVOKABLE void jumpDone() { m_jumpIndex = -1; }
    // The favourites hint's answer: clear the live favourites (true) or keep them.
    Q_INVOKABLE void answerFavouritesHint(bool clear) { m_model->answerFavouritesHint(clear); }
    // The shell's section (1 = live, -1 while paused or hidden).
    Q_INVOKABLE void onSectionChanged(int section);
    void openFullScreen(const QList<Channel> &rows, int index, const QList<Channel> &all);

Q_SIGNALS:
    void changed();
    void selectionChanged();
    // Scroll the list to the top.
    void scrollToTop();
    // Bring this row into view and give it the focus.
    void jumpRequested();
    void favouritesHintRequested(int favourites, int found);

private:
    void refresh();
    void select(const Channel &channel);
    void setArmed(bool armed);
    void clearSelection();
    void cancelFocusTimer();
    void afterFullScreen(bool wasArmed);
    qint64 nowMs() const;

    LiveTvServices m_services;
    EpgCache &m_epg;
    QPointer<LiveFullScreenPort> m_fullScreen;
    QPointer<TvGuidePort> m_guide;
    Clock *m_clock;
    std::unique_ptr<LiveTvModel> m_model;
    PreviewController *m_preview = nullptr;
    ProgrammeSource *m_programmes = nullptr;
    LiveChannelRows m_rows;
    int m_loadState = Loading;
    QString m_errorText;
    QString m_countLine;
    int m_favCount = 0;
    int m_fav18Count = 0;
    bool m_panelShown = false;
    bool m_previewArmed = false;
    std::optional<Channel> m_selected;
    std::optional<Channel> m_focused;
    std::optional<qint64> m_lastMouseDownMs;
    ClockTimer *m_focusTimer = nullptr;
    int m_jumpIndex = -1;
    bool m_inFullScreen = false;
    bool m_wasArmed = false;
};

// What the start-up hands the live section's page.
class LiveScreenPorts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the live page its ports.")
public:
    // The preview's players are made with `players`.
    LiveScreenPorts(LiveTvServices services, EpgCache &epg, const PlayerEnvironment &players,
                    LiveFullScreenPort *fullScreen, TvGuidePort *guide = nullptr,
                    QObject *parent = nullptr);
    // A new screen owned by `owner` (the page).
    Q_INVOKABLE LiveTvScreen *makeScreen(QObject *owner);
    // The screen shown now, for the shell's section changes.
    LiveTvScreen *current() const { return m_current; }

private:
    LiveTvServices m_services;
    EpgCache &m_epg;
    PlayerEnvironment m_players;
    QPointer<LiveFullScreenPort> m_fullScreen;
    QPointer<TvGuidePort> m_guide;
    QPointer<LiveTvScreen> m_current;
};
