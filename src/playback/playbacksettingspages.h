#pragma once
// What the playback settings pages show and change: the group page's tiles, the picture-size
// page and the buffer page. Every value is read from the settings store when asked, so a
// value changed elsewhere shows at once; the setters save and then tell the user, through
// messageRequested, whether the change applies or could not be stored.

#include "core/jsonfile.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class SettingsStore;
struct PlaybackSettings;

// The number of pictures multiview shows at once: the chosen number held to 2..4.
int multiviewTileLimit(int manual);
// The picture-size label of a stored factor: the four offered sizes by name, any other
// factor as the smallest.
QString pictureSizeLabel(double factor);
// The lines of what the frame-load learning measured, shown while the size is automatic;
// empty when nothing is learned or a size is chosen.
QString measuredPictureLoadText(const PlaybackSettings &values);
// What a fixed buffer of that many seconds means for the viewer.
QString bufferVerdict(int seconds);

class PlaybackSettingsPages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    Q_PROPERTY(QString controlsSummary READ controlsSummary NOTIFY changed)
    Q_PROPERTY(double videoScale READ videoScale NOTIFY changed)
    Q_PROPERTY(QString videoScaleLabel READ videoScaleLabel NOTIFY changed)
    Q_PROPERTY(QVariantList pictureSizes READ pictureSizes NOTIFY changed)
    Q_PROPERTY(QString measuredText READ measuredText NOTIFY changed)
    Q_PROPERTY(bool safeFilm READ safeFilm NOTIFY changed)
    Q_PROPERTY(QString safeFilmSummary READ safeFilmSummary NOTIFY changed)
    Q_PROPERTY(bool safeLive READ safeLive NOTIFY changed)
    Q_PROPERTY(QString safeLiveSummary READ safeLiveSummary NOTIFY changed)
    Q_PROPERTY(int multiviewManual READ multiviewManual NOTIFY changed)
    Q_PROPERTY(QString multiviewSummary READ multiviewSummary NOTIFY changed)
    Q_PROPERTY(QVariantList multiviewChoices READ multiviewChoices NOTIFY changed)
    Q_PROPERTY(bool nextEpisodeOn READ nextEpisodeOn NOTIFY changed)
    Q_PROPERTY(QString nextEpisodeSummary READ nextEpisodeSummary NOTIFY changed)
    Q_PROPERTY(bool introOn READ introOn NOTIFY changed)
    Q_PROPERTY(QString introSummary READ introSummary NOTIFY changed)
    Q_PROPERTY(QString bufferSummary READ bufferSummary NOTIFY changed)
    Q_PROPERTY(QString startSummary READ startSummary NOTIFY changed)
    Q_PROPERTY(bool bufferAutomatic READ bufferAutomatic NOTIFY changed)
    Q_PROPERTY(int bufferFixedSeconds READ bufferFixedSeconds NOTIFY changed)
    Q_PROPERTY(QString learnedLiveText READ learnedLiveText NOTIFY changed)
    Q_PROPERTY(QString learnedVodText READ learnedVodText NOTIFY changed)

public:
    static constexpr int kMessageMs = 3000;

    explicit PlaybackSettingsPages(SettingsStore &settings, QObject *parent = nullptr);

    QString controlsSummary() const;
    double videoScale() const;
    QString videoScaleLabel() const { return pictureSizeLabel(videoScale()); }
    QVariantList pictureSizes() const;
    QString measuredText() const;
    bool safeFilm() const;
    QString safeFilmSummary() const;
    bool safeLive() const;
    QString safeLiveSummary() const;
    int multiviewManual() const;
    QString multiviewSummary() const;
    QVariantList multiviewChoices() const;
    bool nextEpisodeOn() const;
    QString nextEpisodeSummary() const;
    bool introOn() const;
    QString introSummary() const;
    QString bufferSummary() const;
    QString startSummary() const;
    bool bufferAutomatic() const;
    int bufferFixedSeconds() const;
    QString learnedLiveText() const;
    QString learnedVodText() const;

    // The four switches of the group page.
    Q_INVOKABLE void setSafeFilm(bool on);
    Q_INVOKABLE void setSafeLive(bool on);
    Q_INVOKABLE void setNextEpisodeOn(bool on);
    Q_INVOKABLE void setIntroOn(bool on);
    // The multiview choice dialog's pick (0 = automatic).
    Q_INVOKABLE void setMultiviewManual(int pictures);
    // A size of the picture-size page (0 = automatic).
    Q_INVOKABLE void chooseVideoScale(double factor);
    // The buffer page: the switch, the slider's release or a chip, each with both values.
    Q_INVOKABLE void setBuffer(bool automatic, int seconds);
    Q_INVOKABLE void resetLearnedBuffers();
    Q_INVOKABLE QString bufferVerdictFor(int seconds) const { return bufferVerdict(seconds); }

Q_SIGNALS:
    void changed();
    void messageRequested(const QString &text, int durationMs);

private:
    // After a save: the page's notice when it was written, else that it was not.
    void tellWhenSaved(const QFuture<WriteResult> &write, const QString &applies);
    void tellIfNotSaved(const QFuture<WriteResult> &write);

    SettingsStore &m_settings;
};
