#pragma once
// The page on which the user chooses what a multiview tile shows: a live channel, a movie
// or an episode. Before two characters are typed it lists every live channel, or the movies
// and series in progress; from two characters on it filters the chosen area. A series
// opens its episode list first. The page closes with one source, or with none on Back.

#include "live/multiview/multiviewlayout.h"
#include "sources/providers/catalogue.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Clock;
class ClockTimer;

enum class PickerArea { live, vod, series };

// One row of the picker's list.
struct PickerHit
{
    PickerArea area = PickerArea::live;
    int id = 0;
    QString title;
    QString subtitle; // the category's name, when known
    QString url;      // channels and movies
    std::optional<int> year;
};

// The progress the profile has in a series: the episode it names and where it stopped.
struct PickerSeriesProgress
{
    int episodeId = 0;
    qint64 positionMs = 0;
};

// Where the picker's lists come from; every failure answers an empty list.
class MultiviewPickerCatalogue
{
public:
    virtual ~MultiviewPickerCatalogue() = default;
    virtual QFuture<QList<PickerHit>> allLive() = 0;
    // The movies or series in progress, most recently watched first.
    virtual QFuture<QList<PickerHit>> browse(PickerArea area) = 0;
    virtual QFuture<QList<PickerHit>> search(PickerArea area, const QString &text) = 0;
    // The series' episodes, seasons in ascending order.
    virtual QFuture<QList<Episode>> episodes(int seriesId) = 0;
    // The movie's resume position unless none is kept, it was removed or the movie is finished.
    virtual std::optional<qint64> movieResumeMs(const PickerHit &movie) = 0;
    virtual std::optional<PickerSeriesProgress> seriesProgress(const PickerHit &series) = 0;
};

class MultiviewPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the multiview launcher.")
    Q_PROPERTY(int area READ areaIndex NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool seriesChosen READ seriesChosen NOTIFY changed)
    Q_PROPERTY(bool continueHeading READ continueHeading NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QVariantList episodeRows READ episodeRows NOTIFY changed)
    Q_PROPERTY(int focusEpisode READ focusEpisode NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
public:
    static constexpr qint64 kDebounceMs = 350;

    MultiviewPicker(MultiviewPickerCatalogue &catalogue, Clock &clock, QObject *parent = nullptr);
    ~MultiviewPicker() override;

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void setArea(int area);
    // The source a row closes the page with; none (and the episode list opens) for a series.
    Q_INVOKABLE QVariant pick(int row);
    Q_INVOKABLE QVariant pickEpisode(int row);
    // Back: true while a series was open (its list closes), false when the page should close.
    Q_INVOKABLE bool back();
    // The page closes, with this source (none on Back).
    Q_INVOKABLE void finish(const QVariant &source);
    std::optional<MultiviewSource> result() const { return m_result; }

    void runSearch();
    int areaIndex() const { return int(m_area); }
    QString title() const;
    bool loading() const { return m_loading; }
    bool seriesChosen() const { return m_series.has_value(); }
    bool continueHeading() const { return m_continueHeading; }
    QVariantList rows() const;
    QVariantList episodeRows() const;
    int focusEpisode() const;
    QString emptyText() const;
    const QList<PickerHit> &hits() const { return m_hits; }

    static QVariant toVariant(const MultiviewSource &source);
    static std::optional<MultiviewSource> fromVariant(const QVariant &value);

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    MultiviewPickerCatalogue &m_catalogue;
    Clock &m_clock;
    PickerArea m_area = PickerArea::live;
    QString m_text;
    ClockTimer *m_debounce = nullptr;
    int m_generation = 0;
    bool m_loading = false;
    bool m_mounted = true;
    QList<PickerHit> m_hits;
    bool m_continueHeading = false;
    std::optional<PickerHit> m_series;
    QList<Episode> m_episodes;
    std::optional<PickerSeriesProgress> m_progress;
    std::optional<MultiviewSource> m_result;
    bool m_finished = false;
};
