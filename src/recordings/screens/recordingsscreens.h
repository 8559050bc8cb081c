#pragma once
// The states of the recordings screens: the recordings section page (timers, running tasks,
// what lies in the recordings folder), the page of one series folder, the local video player
// and the recordings folder settings page. A kids profile sees, plays and deletes only what it
// owns on every one of them, and sees only the timers it planned. The QML files of
// Telvar.Recordings draw them; the start-up hands the section its RecordingsScreens.

#include "playback/playercontroller.h"
#include "playback/playerenvironment.h"
#include "playback/volumecontrol.h"
#include "recordings/downloadmanager.h"
#include "recordings/screens/recordingslisting.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class BufferRegulator;
class Clock;
class ClockTimer;
class DownloadManager;
class RecordingTask;
class ScheduledRecordings;
class SettingsStore;
class LocalVideoPlayerState;
class RecordingsFolderPageState;

// How the screens put their pages on the route stack and reach the folder picker.
class RecordingsPages : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool openPlayer(LocalVideoPlayerState *page) = 0;
    virtual bool openFolder(RecordingsFolderPageState *page) = 0;
    // Takes the top page off the stack (Back on the player or a folder page).
    virtual bool close() = 0;
    // The folder picker, starting at `start` (empty: its own start): the chosen path, or an
    // empty text when nothing was chosen.
    virtual QFuture<QString> chooseFolder(const QString &start) = 0;
};

struct RecordingsScreenServices
{
    DownloadManager &downloads;
    ScheduledRecordings &plans;
    SettingsStore &settings;
    RecordingsPages &pages;
    PlayerEnvironment playerEnvironment;
    Clock *clock = nullptr;
};

// Seeks of a dragged slider: the first goes at once, later ones within `spacingMs` wait and
// only the newest of them is sent when the spacing has passed, so the engine never queues a
// seek per pixel.
class SeekCoalescer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSpacingMs = 250;
    SeekCoalescer(Clock &clock, std::function<void(qint64 ms)> seek, int spacingMs = kSpacingMs, QObject *parent = nullptr);
    void request(qint64 ms);
    // The drag ended: a waiting seek goes now.
    void flush();

private:
    void onSpacing();
    std::function<void(qint64)> m_seek;
    ClockTimer *m_timer;
    std::optional<qint64> m_pending;
};

// Access of the active profile to recordings: a kids profile owns what the metadata says.
class RecordingsAccess
{
public:
    explicit RecordingsAccess(DownloadManager &downloads) : m_downloads(downloads) {}
    std::optional<QString> restrictedOwner() const;
    bool mayUse(const QString &file) const;
    RecordingMetaLookup meta() const;
    QString root() const;

private:
    DownloadManager &m_downloads;
};

class LocalVideoPlayerState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The recordings screens open the local player.")
    Q_PROPERTY(QString displayTitle READ displayTitle CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool buffering READ buffering NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY positionChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY positionChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY positionChanged)
    Q_PROPERTY(PlayerController *controller READ controller CONSTANT)
    Q_PROPERTY(VolumeControl *volume READ volume CONSTANT)
public:
    LocalVideoPlayerState(const RecordingsScreenServices &services, QString file, QString url = {}, QString title = {},
                          std::optional<qint64> startMs = std::nullopt, QObject *parent = nullptr);
    ~LocalVideoPlayerState() override;

    // The title given, else the file's name with its extension, else the address' last
    // path segment, percent-decoded.
    static QString displayTitleFor(const QString &file, const QString &url, const QString &title);

    QString displayTitle() const { return displayTitleFor(m_file, m_url, m_title); }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    QString errorText() const { return m_error; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    QString positionText() const { return formatDuration(m_positionMs); }
    QString durationText() const { return formatDuration(m_durationMs); }
    double sliderValue() const;
    PlayerController *controller() const { return m_controller.get(); }
    VolumeControl *volume() const { return m_volume; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void playPause();
    // The slider moved to `value` (0..1); seeks coalesce while it is dragged.
    Q_INVOKABLE void sliderMoved(double value);
    Q_INVOKABLE void sliderReleased();
    Q_INVOKABLE void requestClose();
    // The page goes: the regulator stops and the player is disposed; nothing is kept.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void positionChanged();

private:
    void seekTo(qint64 ms);

    RecordingsScreenServices m_s;
    QString m_file;
    QString m_url;
    QString m_title;
    std::optional<qint64> m_startMs;
    std::unique_ptr<PlayerController> m_controller;
    std::unique_ptr<BufferRegulator> m_buffer;
    SeekCoalescer *m_seeks;
    VolumeControl *m_volume;
    bool m_playing = false;
    bool m_buffering = false;
    bool m_started = false;
    bool m_closed = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    QString m_error;
};

// One entry of a recordings list as QML shows it.
QVariantMap recordingTileData(const RecordingsFolderEntry &entry);

class RecordingsFolderPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The recordings page opens its folder pages.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantList files READ files NOTIFY changed)
public:
    RecordingsFolderPageState(const RecordingsScreenServices &services, QString folder, QObject *parent = nullptr);

    QString title() const { return folderName(m_folder); }
    bool loading() const { return m_loading; }
    QVariantList files() const { return m_files; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void deleteFile(const QString &file);
    Q_INVOKABLE void openFile(const QString &file);
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void closed();

private:
    RecordingsScreenServices m_s;
    RecordingsAccess m_access;
    QString m_folder;
    bool m_loading = false;
    bool m_closed = false;
    int m_generation = 0;
    QVariantList m_files;
};

class RecordingsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The recordings section makes its page state.")
    Q_PROPERTY(QVariantList timers READ timers NOTIFY timersChanged)
    Q_PROPERTY(QVariantList running READ running NOTIFY runningChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY entriesChanged)
public:
    static constexpr int kReloadAfterStopMs = 500;
    explicit RecordingsPageState(const RecordingsScreenServices &services, QObject *parent = nullptr);

    QVariantList timers() const;
    QVariantList running() const;
    QVariantList entries() const;
    bool loading() const { return m_loading; }
    QList<RecordingTask *> runningTasks() const;

    Q_INVOKABLE void reload();
    Q_INVOKABLE void removeTimer(const QString &id);
    Q_INVOKABLE void stopTask(QObject *task);
    Q_INVOKABLE void deleteFile(const QString &file);
    Q_INVOKABLE void deleteFolder(const QString &folder);
    Q_INVOKABLE void openFile(const QString &file);
    Q_INVOKABLE void openFolder(const QString &folder);
    // "{done} of {total}" or the byte size of a task row.
    Q_INVOKABLE QString taskDetail(QObject *task) const;
    // bytes ÷ total, or -1 without a known total.
    Q_INVOKABLE double taskFraction(QObject *task) const;

Q_SIGNALS:
    void timersChanged();
    void runningChanged();
    void entriesChanged();

private:
    void followTasks();

    RecordingsScreenServices m_s;
    RecordingsAccess m_access;
    QList<RecordingsFolderEntry> m_entries;
    QList<QPointer<RecordingTask>> m_followed;
    bool m_loading = false;
    int m_generation = 0;
    ClockTimer *m_reloadTimer;
};

class RecordingsFolderSettingsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The recordings screens make the folder settings state.")
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
public:
    RecordingsFolderSettingsState(const RecordingsScreenServices &services, QObject *parent = nullptr);
    QString path() const { return m_path; }
    QString subtitle() const;

    Q_INVOKABLE void choose();
    // What the picker answered (an empty text: nothing chosen).
    void chosen(const QString &folder);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void close() { m_closed = true; }

Q_SIGNALS:
    void changed();
    // The folder failed the write probe; `text` is the dialog's text.
    void refused(const QString &text);

private:
    RecordingsScreenServices m_s;
    QString m_path;
    bool m_closed = false;
};

// What the recordings section and the pages around it get: the states they draw.
class RecordingsScreens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the section its screens.")
public:
    RecordingsScreens(RecordingsScreenServices services, QObject *parent = nullptr);
    const RecordingsScreenServices &services() const { return m_s; }

    Q_INVOKABLE RecordingsPageState *makeRecordingsPage();
    Q_INVOKABLE RecordingsFolderSettingsState *makeFolderSettings();
    // The hub tile's subtitle: the chosen folder or the default text.
    Q_INVOKABLE QString folderSummary() const;
    // Plays a recording found elsewhere (the search); a kids profile only its own. False when
    // it may not or the player page could not be shown.
    bool openRecording(const QString &file);

private:
    RecordingsScreenServices m_s;
};

// The download actions of the movie and series pages: the item's running download (for a
// kids profile only its own), starting downloads with their notices, and stopping them. The
// notices go out only while the page that asked is still there.
class VodDownloads : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start-up hands the pages their downloads.")
public:
    VodDownloads(DownloadManager &downloads, SettingsStore &settings, QObject *parent = nullptr);

    RecordingTask *runningTask(const QString &sourceUrl) const;
    QFuture<RecordingTask *> downloadMovie(QObject *page, const QString &cover, std::optional<int> durationSecs,
                                           std::optional<int> ageRating, const QString &sourceUrl, const QString &title);
    void downloadEpisodes(QObject *page, const QString &cover, const QList<EpisodeDownloadEntry> &entries,
                          std::optional<int> ageRating, const QString &seriesName, const QString &label);
    // Stops a running download the active profile may stop.
    Q_INVOKABLE void stop(QObject *task);

    // "{series} S01E02 {title}", numbers padded to two digits at least.
    static QString episodeTitle(const QString &series, int season, int number, const QString &title);

Q_SIGNALS:
    void notice(const QString &text, int durationMs);
    // A download was queued or one stopped running.
    void runningChanged();

private:
    bool mayTouch(const RecordingTask *task) const;
    void followTasks();
    QList<QPointer<RecordingTask>> m_followed;

    DownloadManager &m_downloads;
    SettingsStore &m_settings;
};

// The download progress of a task as the download button shows it.
class DownloadProgress : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *task READ task WRITE setTask NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(double fraction READ fractionOrMinus NOTIFY changed) // -1: unknown
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
public:
    using QObject::QObject;
    QObject *task() const;
    void setTask(QObject *task);
    bool running() const;
    double fractionOrMinus() const { return fraction().value_or(-1.0); }
    std::optional<double> fraction() const;
    QString percentText() const;

    // bytes ÷ total clamped to 0..0.99 while a total above 0 is known.
    static std::optional<double> progressFraction(qint64 bytes, std::optional<qint64> total);
    // floor(fraction × 100) with the locale's percent pattern, else "{n} %".
    static QString formatPercent(const QLocale &locale, double fraction);

Q_SIGNALS:
    void changed();

private:
    QPointer<RecordingTask> m_task;
    QMetaObject::Connection m_connection;
};
