#pragma once
// The multiview screen's state: up to four tiles, each with its own player and its own
// connection to the provider, started one after another, watched for a missing or frozen
// picture, reconnected after a drop and given up after repeated drops; the layouts, the
// focus (which is also the sound), the controls of film tiles and the tile menu's actions.
// QML draws what this holds and hands its keys here.

#include "live/multiview/multiviewlayout.h"
#include "playback/playerenvironment.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class Clock;
class ClockTimer;
class HostFailover;
class PlayerController;
class SettingsStore;
enum class LifecycleState;

// What a tile needs of its player. The application's is a PlayerController; positions are
// in milliseconds.
class TilePlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Both throw on failure (the text is the failure's).
    virtual void init() = 0;
    virtual QFuture<void> open(const QString &url, std::optional<qint64> startMs) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void togglePause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    // Stops and disposes the player in a separate task and deletes it; failures are ignored.
    virtual void closeLater() = 0;
    // The controller the video surface draws; none for players without a picture.
    virtual PlayerController *controller() { return nullptr; }

Q_SIGNALS:
    void firstPicture();
    void errorText(const QString &text);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void playingChanged(bool playing);
    void completedChanged(bool completed);
};

class TilePlayerFactory
{
public:
    virtual ~TilePlayerFactory() = default;
    virtual std::unique_ptr<TilePlayer> make(bool live, bool small) = 0;
};

// Tiles play through PlayerController (1280x720, or 640x360 when small).
class ControllerTilePlayerFactory : public TilePlayerFactory
{
public:
    explicit ControllerTilePlayerFactory(const PlayerEnvironment &players) : m_players(players) {}
    std::unique_ptr<TilePlayer> make(bool live, bool small) override;

private:
    PlayerEnvironment m_players;
};

// The picker: a source, or none when the user left it.
class MultiviewContentPort
{
public:
    virtual ~MultiviewContentPort() = default;
    virtual QFuture<std::optional<MultiviewSource>> chooseContent() = 0;
};

struct MultiviewServices
{
    SettingsStore &settings;
    Clock &clock;
    TilePlayerFactory &players;
    MultiviewContentPort &content;
    HostFailover *failover = nullptr;   // none: URLs stay as they are
    AppLifecycle *lifecycle = nullptr;  // none: never in the background
    // The window guard at opening ("Multiview"); none on a build without it.
    std::function<void(const QString &label)> windowGuard;
};

struct MultiviewSlot;

class MultiviewScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the multiview launcher.")
    Q_PROPERTY(int layout READ layoutIndex NOTIFY changed)
    Q_PROPERTY(int soundTile READ soundTile NOTIFY changed)
    Q_PROPERTY(int topBarFocus READ topBarFocus NOTIFY changed)
    Q_PROPERTY(int controlsPlace READ controlsPlace NOTIFY changed)
    Q_PROPERTY(bool hintVisible READ hintVisible NOTIFY changed)
    Q_PROPERTY(QString hintText READ hintText CONSTANT)
    Q_PROPERTY(QVariantList places READ places NOTIFY changed)
    Q_PROPERTY(QVariantList surfaces READ surfaces NOTIFY changed)
    Q_PROPERTY(QVariantList topButtons READ topButtons NOTIFY changed)
    Q_PROPERTY(bool anyRunning READ anyRunning NOTIFY changed)
    // The stage's width / height: the small pictures keep 16:9 on any stage. The page sets it
    // from its stage size; 16:9 until then.
    Q_PROPERTY(double stageAspect READ stageAspect NOTIFY changed)
public:
    static constexpr qint64 kPictureWatchdogMs = 20000;
    static constexpr qint64 kStallTickMs = 2000;
    static constexpr int kStallTicks = 4;
    static constexpr qint64 kQueueWaitMs = 5000;
    static constexpr qint64 kDropWindowMs = 120000;
    static constexpr qint64 kHintMs = 8000;
    static constexpr qint64 kControlsMs = 6000;

    MultiviewScreen(MultiviewServices services, QList<MultiviewSource> sources, QObject *parent = nullptr);
    ~MultiviewScreen() override;

    void open();
    Q_INVOKABLE void dispose();

    // --- tiles ---------------------------------------------------------------------------
    void replaceSlot(int place, const MultiviewSource &source);
    void setLayout(MultiviewLayout layout);
    void applyVolumes();
    void onLifecycle(LifecycleState state);

    // --- keys, pointer, menus ---------------------------------------------------------------
    Q_INVOKABLE bool onKey(int key, bool repeat);
    // System Back: true when the screen handled it; else it asked to be left.
    Q_INVOKABLE bool back();
    Q_INVOKABLE void tap(int place);
    Q_INVOKABLE void longPress(int place) { emit menuRequested(place); }
    Q_INVOKABLE void focusTile(int place);
    Q_INVOKABLE void pressTopButton(int index);
    Q_INVOKABLE void showControls(int place);
    Q_INVOKABLE void hideControls();
    Q_INVOKABLE void tileControl(int place, const QString &action);
    Q_INVOKABLE QString menuTitle(int place) const;
    Q_INVOKABLE QVariantList menuEntries(int place) const;
    Q_INVOKABLE void chooseMenuEntry(int place, const QString &key);
    Q_INVOKABLE QVariantList layoutEntries() const;
    Q_INVOKABLE void chooseLayout(int layout);
    // The stage's size in pixels; a height of 0 counts as 16:9.
    Q_INVOKABLE void setStageSize(double width, double height);
    void chooseContent(int place);
    void removeTile(int place);
    void maximise(int place);
    void makeLarge(int place);
    void restorePreviousLayout();
    void compactSmallPlaces();
    bool isControllable(int place) const;

    // --- reading ---------------------------------------------------------------------------
    MultiviewLayout layout() const { return m_layout; }
    int layoutIndex() const { return int(m_layout); }
    int limit() const { return m_limit; }
    int soundTile() const { return m_sound; }
    int topBarFocus() const { return m_topBarFocus; }
    int controlsPlace() const { return m_controlsPlace; }
    bool hintVisible() const { return m_hintVisible; }
    QString hintText() const;
    bool anyRunning() const;
    bool disposed() const { return m_disposed; }
    double stageAspect() const { return m_stageAspect; }
    QVariantList places() const;
    QVariantList surfaces() const;
    QVariantList topButtons() const;
    // For tests: what stands in a place.
    bool occupied(int place) const;
    std::optional<MultiviewSource> sourceAt(int place) const;
    std::optional<TileState> stateAt(int place) const;
    std::optional<TileError> errorAt(int place) const;
    qint64 positionAt(int place) const;
    bool hasPlayer(int place) const;
    int queueLength() const { return int(m_queue.size()); }
    bool queueRunning() const { return m_queueRunning; }
    static QString errorMessage(TileError error);

Q_SIGNALS:
    void changed();
    void leaveRequested();
    void menuRequested(int place);
    void layoutPickerRequested();
    // The focus goes back to the screen's focus node (after a sheet or the picker).
    void focusBack();
    // The screen was left; nothing of it plays any more.
    void closed();

private:
    using SlotPtr = std::shared_ptr<MultiviewSlot>;
    int placeOf(const SlotPtr &slot) const;
    bool isVisible(int place) const;
    void removeSlot(const SlotPtr &slot);
    void closeSlot(const SlotPtr &slot);
    void runStartQueue();
    void pumpQueue();
    void completeSignal(int token);
    void startTile(const SlotPtr &slot, int place, int token);
    void onOpened(const SlotPtr &slot, int generation, int token);
    void onFirstPicture(const SlotPtr &slot, int generation);
    void onPictureWatchdog(const SlotPtr &slot, int generation);
    void onStallTick(const SlotPtr &slot, int generation);
    void onTileDropped(const SlotPtr &slot, const QString &reason);
    void onSlotError(const SlotPtr &slot, int generation, const QString &text);
    void setVolumeFor(const SlotPtr &slot, int place);
    void swapPlaces(int a, int b);
    QStringList topButtonKeys() const;
    int freeSurface() const;

    MultiviewServices m_s;
    QList<MultiviewSource> m_initial;
    std::array<SlotPtr, Multiview::kPlaces> m_slots;
    int m_sound = 0;
    int m_limit = 2;
    MultiviewLayout m_layout = MultiviewLayout::pictureInPicture;
    std::optional<MultiviewLayout> m_previousLayout;
    QList<SlotPtr> m_queue;
    bool m_queueRunning = false;
    bool m_starting = false;
    int m_signalCounter = 0;
    int m_waitToken = 0;
    bool m_signalDone = true;
    ClockTimer *m_queueTimer = nullptr;
    QHash<QString, QList<qint64>> m_dropHistory;
    bool m_disposed = false;
    bool m_opened = false;
    bool m_background = false;
    int m_topBarFocus = -1;
    int m_controlsPlace = -1;
    double m_stageAspect = 16.0 / 9.0;
    ClockTimer *m_controlsTimer = nullptr;
    bool m_hintVisible = true;
    ClockTimer *m_hintTimer = nullptr;
    bool m_singleWarning = false;
};
