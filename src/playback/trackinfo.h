#pragma once
// The audio and subtitle tracks of a stream, as the player's track menu shows them, and
// the readable labels built from the engine's track descriptions.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

struct TrackDescription
{
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    std::optional<QString> codec;    // audio only
    std::optional<QString> channels; // layout text, audio only
    std::optional<int> channelCount; // audio only

    bool operator==(const TrackDescription &) const = default;
};

struct TrackInfo
{
    QList<TrackDescription> audioTracks;
    QList<TrackDescription> subtitleTracks;
    std::optional<QString> selectedAudio;
    std::optional<QString> selectedSubtitle; // none = subtitles off

    bool operator==(const TrackInfo &) const = default;
};
Q_DECLARE_METATYPE(TrackInfo)

// Marker of the menu entry that switches subtitles off.
inline constexpr const char *kSubtitlesOffValue = "__untertitel_aus__";

// Whether an id is one of the engine's pseudo tracks ("auto", "no").
bool isPseudoTrackId(const QString &id);

// Language name for a track's language code; `originalLabel` is the catalogue's word for
// an original-language track.
std::optional<QString> languageDisplayName(const std::optional<QString> &language, const QString &originalLabel);
std::optional<QString> audioCodecName(const std::optional<QString> &codec);
std::optional<QString> channelLayoutName(const TrackDescription &track);
QString audioFormatLabel(const TrackDescription &track);
QString trackLabel(const TrackDescription &track, const QString &originalLabel);

// One entry of the engine's track list in the order libmpv lists them.
struct EngineTrack
{
    QString type; // "audio", "sub", "video"
    TrackDescription description;
    bool selected = false;
};
// Reads the engine's "track-list" node. Entries without an id are skipped.
QList<EngineTrack> parseTrackList(const QVariant &trackList);
