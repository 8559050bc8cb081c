#pragma once
// The audio and subtitle tracks of the stream a player plays, as the engine reports them.
// The engine reports empty lists between files and at the end of one; the published list
// only grows for the rest of the stream. The subtitle tracks and the first subtitle texts
// of each stream go into the log.

#include "playback/trackinfo.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class PlayerStream;

class TrackModel : public QObject
{
    Q_OBJECT
public:
    explicit TrackModel(const PlayerStream &stream, QObject *parent = nullptr);

    std::optional<TrackInfo> info() const { return m_info; }

    // A new stream: nothing is published yet.
    void reset();
    // The engine's "track-list" node changed.
    void update(const QVariant &trackList);
    // The engine shows a subtitle text at a position (microseconds).
    void subtitleTextShown(const QVariant &text, qint64 positionUs);

Q_SIGNALS:
    void trackInfoChanged(const TrackInfo &info);

private:
    void logSubtitleTracks();

    const PlayerStream &m_stream;
    QString m_signature;
    std::optional<TrackInfo> m_info;
    QString m_lastSubtitleTrackLine;
    int m_subtitleTextCount = 0;
};
