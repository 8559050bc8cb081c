/*
 * Turns the engine's track data into display labels. parseTrackList reads the engine's track list
 * into EngineTrack entries; trackLabel joins language, codec with channel layout, and title with "
 * · ", falling back to the title alone or "Spur <id>". Language codes map to native names through
 * a fixed table, codec strings to family names by substring tests, and channel text or counts to
 * layout names.
 */
#include "playback/trackinfo.h"

#include <QHash>

bool isPseudoTrackId(const QString &id)
{
    return id == QLatin1String("auto") || id == QLatin1String("no");
}

std::optional<QString> languageDisplayName(const std::optional<QString> &language, const QString &originalLabel)
{
    // Blank or whitespace-only languages give none, as does "und" below.
    if (!language || language->trimmed().isEmpty())
        return std::nullopt;
    const QString lower = language->trimmed().toLower();
    if (lower == QLatin1String("und"))
        return std::nullopt;
    if (lower == QLatin1String("orig") || lower == QLatin1String("original"))
        return originalLabel;
    // Built once on first use; three-letter and two-letter codes of a language map to the same
    // name, looked up by the trimmed lowercase code.
    static const QHash<QString, QString> names = [] {
        const QList<QPair<QStringList, QString>> table = {
            {{"ger", "deu", "de"}, QStringLiteral("Deutsch")},
            {{"eng", "en"}, QStringLiteral("English")},
            {{"fre", "fra", "fr"}, QStringLiteral("Français")},
            {{"ita", "it"}, QStringLiteral("Italiano")},
            {{"spa", "es"}, QStringLiteral("Español")},
            {{"tur", "tr"}, QStringLiteral("Türkçe")},
            {{"rus", "ru"}, QStringLiteral("Русский")},
            {{"pol", "pl"}, QStringLiteral("Polski")},
            {{"ara", "ar"}, QStringLiteral("العربية")},
            {{"nld", "dut", "nl"}, QStringLiteral("Nederlands")},
            {{"por", "pt"}, QStringLiteral("Português")},
            {{"gre", "ell", "el"}, QStringLiteral("Ελληνικά")},
            {{"ces", "cze", "cs"}, QStringLiteral("Čeština")},
            {{"swe", "sv"}, QStringLiteral("Svenska")},
            {{"dan", "da"}, QStringLiteral("Dansk")},
            {{"nor", "nob", "nb"}, QStringLiteral("Norsk")},
            {{"fin", "fi"}, QStringLiteral("Suomi")},
            {{"hun", "hu"}, QStringLiteral("Magyar")},
            {{"ron", "rum", "ro"}, QStringLiteral("Română")},
            {{"ukr", "uk"}, QStringLiteral("Українська")},
            {{"jpn", "ja"}, QStringLiteral("日本語")},
            {{"kor", "ko"}, QStringLiteral("한국어")},
            {{"chi", "zho", "zh"}, QStringLiteral("中文")},
            {{"hin", "hi"}, QStringLiteral("हिन्दी")},
        };
        QHash<QString, QString> h;
        for (const auto &[codes, name] : table)
            for (const QString &c : codes)
                h.insert(c, name);
        return h;
    }();
    const auto it = names.constFind(lower);
    if (it != names.constEnd())
        return *it;
    // An unknown code comes back as given, neither trimmed nor case-folded.
    return *language;
}

std::optional<QString> audioCodecName(const std::optional<QString> &codec)
{
    if (!codec || codec->isEmpty())
        return std::nullopt;
    const QString c = codec->toLower();
    auto has = [&](const char *w) { return c.contains(QLatin1String(w)); };
    // Tests run in order on substrings, so order decides: "eac3" contains "ac3", so the E-AC-3
    // test must come before the AC-3 one.
    if (has("truehd") || has("atmos"))
        return QStringLiteral("TrueHD");
    if (c == QLatin1String("eac3") || c == QLatin1String("ec-3") || has("eac3"))
        return QStringLiteral("E-AC-3 (Dolby Digital Plus)");
    if (c == QLatin1String("ac3") || has("ac-3"))
        return QStringLiteral("AC-3 (Dolby Digital)");
    // "dca" counts only as the whole codec string, not as a substring.
    if (has("dts") || c == QLatin1String("dca"))
        return QStringLiteral("DCA (DTS)");
    if (has("aac"))
        return QStringLiteral("AAC");
    if (has("mp3") || has("mpeg"))
        return QStringLiteral("MP3");
    if (has("opus"))
        return QStringLiteral("Opus");
    if (has("flac"))
        return QStringLiteral("FLAC");
    if (has("vorbis"))
        return QStringLiteral("Vorbis");
    if (has("pcm"))
        return QStringLiteral("PCM");
    // A codec matching none of the tests is shown uppercased, e.g. "alac" gives "ALAC".
    return codec->toUpper();
}

std::optional<QString> channelLayoutName(const TrackDescription &track)
{
    // The channel text wins over the count: "5.1(side)" gives "5.1". Text matching none of the
    // layouts falls through to the count.
    if (track.channels && !track.channels->isEmpty()) {
        const QString l = track.channels->toLower();
        if (l.contains(QLatin1String("7.1")))
            return QStringLiteral("7.1");
        if (l.contains(QLatin1String("5.1")))
            return QStringLiteral("5.1");
        if (l.contains(QLatin1String("2.1")))
            return QStringLiteral("2.1");
        if (l.contains(QLatin1String("mono")))
            return QStringLiteral("Mono");
        if (l.contains(QLatin1String("stereo")))
            return QStringLiteral("Stereo");
    }
    // Only counts 1, 2, 6 and 8 are named; a missing count reads as 0, and 4 channels likewise
    // give none.
    switch (track.channelCount.value_or(0)) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    case 6:
        return QStringLiteral("5.1");
    case 8:
        return QStringLiteral("7.1");
    default:
        return std::nullopt;
    }
}

QString audioFormatLabel(const TrackDescription &track)
{
    QStringList parts;
    if (auto c = audioCodecName(track.codec))
        parts << *c;
    if (auto l = channelLayoutName(track))
        parts << *l;
    // E.g. "AAC Stereo"; empty when both codec and layout are unknown.
    return parts.join(QLatin1Char(' '));
}

QString trackLabel(const TrackDescription &track, const QString &originalLabel)
{
    QStringList parts;
    if (auto lang = languageDisplayName(track.language, originalLabel))
        parts << *lang;
    const QString format = audioFormatLabel(track);
    if (!format.isEmpty())
        parts << format;
    const QString title = track.title ? track.title->trimmed() : QString();
    if (!parts.isEmpty()) {
        QString label = parts.join(QStringLiteral(" · "));
        // The title is added only when the label does not already contain it in any case: "English
        // · AC-3 (Dolby Digital) 5.1" with title "english" stays as it is.
        if (!title.isEmpty() && !label.toLower().contains(title.toLower()))
            label += QStringLiteral(" · ") + title;
        return label;
    }
    if (!title.isEmpty())
        return title;
    return QStringLiteral("Spur %1").arg(track.id);
}

namespace {
std::optional<QString> textField(const QVariantMap &m, const char *key)
{
    const auto it = m.constFind(QLatin1String(key));
    // A missing, invalid or null field gives none; any other value goes through toString and may
    // be empty.
    if (it == m.constEnd() || !it->isValid() || it->isNull())
        return std::nullopt;
    return it->toString();
}
} // namespace

QList<EngineTrack> parseTrackList(const QVariant &trackList)
{
    QList<EngineTrack> out;
    const QVariantList list = trackList.toList();
    for (const QVariant &entry : list) {
        const QVariantMap m = entry.toMap();
        const auto id = textField(m, "id");
        // Entries without an id, including non-map entries that convert to empty maps, are
        // skipped.
        if (!id)
            continue;
        EngineTrack t;
        t.type = m.value(QStringLiteral("type")).toString();
        t.selected = m.value(QStringLiteral("selected")).toBool();
        t.description.id = *id;
        t.description.title = textField(m, "title");
        t.description.language = textField(m, "lang");
        // Codec and channel fields are read only for audio tracks.
        if (t.type == QLatin1String("audio")) {
            t.description.codec = textField(m, "codec");
            t.description.channels = textField(m, "demux-channels");
            bool ok = false;
            // "demux-channel-count" is used when present and convertible to a number; otherwise
            // "audio-channels" is tried.
            int n = m.value(QStringLiteral("demux-channel-count")).toInt(&ok);
            if (!ok || !m.contains(QStringLiteral("demux-channel-count")))
                n = m.value(QStringLiteral("audio-channels")).toInt(&ok);
            // A count is set only when the last conversion succeeded and one of the two keys
            // exists: "demux-channel-count" 6 gives 6; without it, "audio-channels" 2 gives 2.
            if (ok && (m.contains(QStringLiteral("demux-channel-count")) || m.contains(QStringLiteral("audio-channels"))))
                t.description.channelCount = n;
        }
        out.append(t);
    }
    return out;
}
