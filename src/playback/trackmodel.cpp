/*
 * Turns the engine's track list into a TrackInfo and publishes it through trackInfoChanged only
 * when the track ids or the selection change. Within one stream, a list with fewer real audio
 * tracks than the published one is ignored, and so is an empty list once something has been
 * published, until reset. After each publish that has subtitles, a summary line of the subtitle
 * tracks goes to the log. For each new summary line, up to 12 shown subtitle texts are logged.
 */
#include "playback/trackmodel.h"

#include "core/log.h"
#include "playback/playerstream.h"

#include <QList>
#include <QPair>
#include <QStringList>

TrackModel::TrackModel(const PlayerStream &stream, QObject *parent) : QObject(parent), m_stream(stream) {}

void TrackModel::reset()
{
    // With the signature and info cleared, the next update publishes even when the new stream's
    // list matches the old one.
    m_signature.clear();
    m_info.reset();
    m_lastSubtitleTrackLine.clear();
    m_subtitleTextCount = 0;
}

void TrackModel::update(const QVariant &trackList)
{
    const QList<EngineTrack> tracks = parseTrackList(trackList);
    int realAudio = 0;
    QStringList audioIds, subIds;
    QString currentAudio = QStringLiteral("no"), currentSub = QStringLiteral("no");
    for (const EngineTrack &t : tracks) {
        if (t.type == QLatin1String("audio")) {
            audioIds << t.description.id;
            if (!isPseudoTrackId(t.description.id))
                ++realAudio;
            if (t.selected)
                currentAudio = t.description.id;
        } else if (t.type == QLatin1String("sub")) {
            subIds << t.description.id;
            if (t.selected)
                currentSub = t.description.id;
        }
    }
    const int known = m_info ? int(m_info->audioTracks.size()) : 0;
    // Example: 3 audio tracks are published, and the engine now lists 2 real ones, so the update
    // is dropped. Zero real tracks are dropped once info exists, but an empty list is still
    // published while nothing has been published yet.
    if (realAudio < known || (realAudio == 0 && m_info))
        return;
    // Example: audio ids 1,2, subtitle id 1, audio 2 selected and no subtitle selected give
    // "1,2|1|2,no". Pseudo ids are part of it too.
    const QString signature = QStringList{audioIds.join(QLatin1Char(',')), subIds.join(QLatin1Char(',')),
                                          currentAudio + QLatin1Char(',') + currentSub}
                                  .join(QLatin1Char('|'));
    if (signature == m_signature)
        return;
    m_signature = signature;

    TrackInfo info;
    for (const EngineTrack &t : tracks) {
        if (isPseudoTrackId(t.description.id))
            continue;
        if (t.type == QLatin1String("audio")) {
            info.audioTracks.append(t.description);
        } else if (t.type == QLatin1String("sub")) {
            // Only the id, title and language are copied for subtitles, so the audio-only fields
            // stay empty in subtitle descriptions.
            TrackDescription d;
            d.id = t.description.id;
            d.title = t.description.title;
            d.language = t.description.language;
            info.subtitleTracks.append(d);
        }
    }
    if (!isPseudoTrackId(currentAudio))
        info.selectedAudio = currentAudio;
    if (!isPseudoTrackId(currentSub))
        info.selectedSubtitle = currentSub;
    m_info = info;
    Q_EMIT trackInfoChanged(info);
    if (!info.subtitleTracks.isEmpty())
        logSubtitleTracks();
}

void TrackModel::logSubtitleTracks()
{
    // Reads the track list directly from the stream, one property per field, and stops after 64
    // entries however many the engine reports.
    const int count = int(propertyInt(m_stream.readProperty(QStringLiteral("track-list/count"))).value_or(0));
    QStringList entries;
    for (int i = 0; i < count && i < 64; ++i) {
        auto field = [&](const char *name) {
            return m_stream.readProperty(QStringLiteral("track-list/%1/%2").arg(i).arg(QLatin1String(name)));
        };
        if (field("type") != QStringLiteral("sub"))
            continue;
        QString entry = QStringLiteral("#%1 %2 „%3\" %4")
                            .arg(field("id").value_or(QString()), field("lang").value_or(QStringLiteral("?")),
                                 field("title").value_or(QString()), field("codec").value_or(QStringLiteral("?")));
        QStringList flags;
        // Each engine flag that reads "yes" adds its short label. A track that is forced and
        // hearing-impaired gets " [forced,SDH]".
        const QList<QPair<const char *, const char *>> flagNames = {{"forced", "forced"},
                                                                    {"default", "default"},
                                                                    {"hearing-impaired", "SDH"},
                                                                    {"external", "extern"},
                                                                    {"selected", "AKTIV"}};
        for (const auto &[prop, label] : flagNames)
            if (field(prop) == QStringLiteral("yes"))
                flags << QString::fromLatin1(label);
        if (!flags.isEmpty())
            entry += QStringLiteral(" [") + flags.join(QLatin1Char(',')) + QLatin1Char(']');
        entries << entry;
    }
    const QString lang = m_stream.readProperty(QStringLiteral("current-tracks/audio/lang")).value_or(QStringLiteral("?"));
    const QString line = QStringLiteral("UNTERTITEL %1 Spuren, Ton=%2: %3")
                             .arg(entries.size())
                             .arg(lang, entries.join(QStringLiteral(" · ")));
    // Repeated identical summaries are not logged again. A new summary restarts the text counter,
    // so each distinct track set logs up to 12 subtitle texts.
    if (line == m_lastSubtitleTrackLine)
        return;
    m_lastSubtitleTrackLine = line;
    m_subtitleTextCount = 0;
    appendLog(line);
}

void TrackModel::subtitleTextShown(const QVariant &value, qint64 positionUs)
{
    // Once 12 texts are logged for the current summary, or the value is invalid, nothing is done.
    if (m_subtitleTextCount >= 12 || !value.isValid())
        return;
    QStringList kept;
    for (const QString &l : value.toString().split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            kept << l;
    // Blank lines are dropped and the rest are joined. For example, "Hello\n\nWorld" becomes
    // "Hello / World".
    QString text = kept.join(QStringLiteral(" / ")).trimmed();
    if (text.isEmpty())
        return;
    ++m_subtitleTextCount;
    // Carriage returns left from CRLF lines become spaces, so the log entry stays on one line.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Longer texts keep their first 80 characters plus an ellipsis.
    if (text.size() > 80)
        text = text.left(80) + QStringLiteral("…");
    // Integer division: 1,500,000 µs is logged as 1 s.
    const qint64 seconds = positionUs / 1000000;
    appendLog(QStringLiteral("UNTERTITEL-TEXT bei %1s (Spur %2): „%3\"")
                  .arg(seconds)
                  .arg(m_stream.readProperty(QStringLiteral("sid")).value_or(QStringLiteral("?")), text));
}
