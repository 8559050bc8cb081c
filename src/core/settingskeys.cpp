/*
 * Builds the table of settings keys: one SettingsKey per JSON key of the settings file, each with
 * a read that takes the key's value into a field of SettingsValues and a write that gives the
 * value to store. A write may give none, and then the key is left out of the file. Secret rows
 * also carry an accessor to their text field. Small row makers cover the common field types, and
 * in most of them a value of the wrong JSON type leaves the field as it was. Keys with rules of
 * their own are written out in full. settingsKeys builds the list once and returns the same list
 * on every call.
 */
#include "core/settingskeys.h"

#include "core/settingsstore.h"
#include "core/wholenumbers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

using Value = const QJsonValue &;
// The shared JSON null that nullable rows write for an empty optional.
const OrderedJson kNull = OrderedJson(QJsonValue(QJsonValue::Null));

template <typename I>
std::optional<I> truncated(Value v)
{
    if (!v.isDouble())
        return std::nullopt;
    return exactWhole<I>(std::trunc(v.toDouble())); // 2^63 itself is out of range too
}

// Keeps only string elements that are not blank, and keeps them untrimmed: [" a ", "  ", 5] gives
// [" a "].
QStringList nonBlankTexts(Value v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        if (e.isString() && !e.toString().trimmed().isEmpty())
            out << e.toString();
    return out;
}

OrderedJson textList(const QStringList &list)
{
    OrderedJson a = OrderedJson::array();
    for (const QString &s : list)
        a.append(s);
    return a;
}

// Each value is written as a JSON number, in the map's key order.
template <typename M>
OrderedJson numberMap(const M &map)
{
    OrderedJson o = OrderedJson::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), OrderedJson(it.value()));
    return o;
}

// Entries that are not numbers are dropped and the rest are kept under their keys; a non-object
// gives an empty map.
QMap<QString, double> realMap(Value v)
{
    QMap<QString, double> out;
    const QJsonObject m = v.toObject();
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it.value().isDouble())
            out.insert(it.key(), it.value().toDouble());
    return out;
}

// Like realMap, but each number is truncated to I: {"up": 38.6, "x": "a"} gives {"up": 38}.
template <typename I>
QMap<QString, I> truncatedMap(Value v)
{
    QMap<QString, I> out;
    const QJsonObject m = v.toObject();
    for (auto it = m.begin(); it != m.end(); ++it)
        if (auto n = truncated<I>(it.value()))
            out.insert(it.key(), *n);
    return out;
}

// A missing or null value keeps the current margin, and a number is rounded by roundPictureMargin.
// Any other type, such as a string, sets the margin to 0.0 instead of keeping it.
double marginValue(Value v, double current)
{
    if (v.isUndefined() || v.isNull())
        return current;
    return v.isDouble() ? roundPictureMargin(v.toDouble()) : 0.0;
}

// --- row makers: `at` is a generic lambda giving the field of a SettingsValues, `read`
// takes the key's value into the field when it is of the key's type ----------------------

// Written as the field holds it.
template <typename At, typename Read>
SettingsKey plain(const char *name, At at, Read read)
{
    // The read ignores the file object and the io. The write always yields the field converted to
    // OrderedJson, so these keys are never left out. The empty fourth member means the row has no
    // secret accessor.
    return {QLatin1String(name),
            [at, read](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) { read(v, at(s)); },
            [at](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> { return at(s); },
            {}};
}

// Written as the field holds it, or null when it holds nothing.
template <typename At, typename Read>
SettingsKey nullable(const char *name, At at, Read read)
{
    return {QLatin1String(name),
            [at, read](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) { read(v, at(s)); },
            [at](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> {
                // An empty optional is written as an explicit null, so the key stays in the file.
                return at(s) ? OrderedJson(*at(s)) : kNull;
            },
            {}};
}

void readText(Value v, QString &field)
{
    // Any other type leaves the field as it was.
    if (v.isString())
        field = v.toString();
}

template <typename At>
SettingsKey text(const char *name, At at)
{
    return plain(name, at, readText);
}

template <typename At>
SettingsKey secret(const char *name, At at)
{
    // Reading stays plain text reading. Only the write is replaced, so the value on disk is
    // whatever io.storedSecret gives for this key's name and the field's text.
    SettingsKey key = text(name, at);
    key.write = [at, name](const SettingsValues &s, SettingsKeyIo &io) -> std::optional<OrderedJson> {
        return io.storedSecret(QLatin1String(name), at(s));
    };
    // Gives other code the field by reference, so it can reach the text of each secret row.
    key.secret = [at](SettingsValues &s) -> QString & { return at(s); };
    return key;
}

template <typename At>
SettingsKey flag(const char *name, At at)
{
    return plain(name, at, [](Value v, bool &field) {
        if (v.isBool())
            field = v.toBool();
    });
}

template <typename At>
SettingsKey real(const char *name, At at)
{
    return plain(name, at, [](Value v, double &field) {
        // A non-number or a non-finite number leaves the field unchanged.
        if (v.isDouble() && std::isfinite(v.toDouble()))
            field = v.toDouble();
    });
}

// A JSON integer: a number without a fraction that fits.
template <typename At>
SettingsKey whole(const char *name, At at)
{
    // The field's own integer type picks the range. Unlike count, exactWhole gets the raw double,
    // so 8.0 is taken but 8.5 or an out-of-range number leaves the field as it was.
    return plain(name, at, [](Value v, auto &field) {
        using I = std::remove_reference_t<decltype(field)>;
        if (!v.isDouble())
            return;
        if (const auto n = exactWhole<I>(v.toDouble()))
            field = *n;
    });
}

// A count whose fraction is dropped.
template <typename At>
SettingsKey count(const char *name, At at)
{
    // Here 2.9 is stored as 2; a number that does not fit int after truncation leaves the field
    // unchanged.
    return plain(name, at, [](Value v, int &field) {
        if (auto n = truncated<int>(v))
            field = *n;
    });
}

template <typename At>
SettingsKey margin(const char *name, At at)
{
    // Always assigns: marginValue decides whether to keep, round or reset.
    return plain(name, at, [](Value v, double &field) { field = marginValue(v, field); });
}

// Only QString and bool are defined, so orNull rows can hold only std::optional of these two
// types.
template <typename T>
std::optional<T> valueOf(Value v);
template <>
std::optional<QString> valueOf(Value v)
{
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}
template <>
std::optional<bool> valueOf(Value v)
{
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

// A value or null; null clears it.
template <typename At>
SettingsKey orNull(const char *name, At at)
{
    // A missing key is undefined, not null, so it keeps the field; only an explicit null clears
    // it. A value of the wrong type also keeps the field.
    return nullable(name, at, [](Value v, auto &field) {
        using T = typename std::remove_reference_t<decltype(field)>::value_type;
        if (v.isNull())
            field.reset();
        else if (const std::optional<T> given = valueOf<T>(v))
            field = *given;
    });
}

template <typename At>
SettingsKey texts(const char *name, At at)
{
    return {QLatin1String(name),
            [at](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) {
                // An array replaces the whole list, with an empty one if every element was blank;
                // any other type keeps it.
                if (v.isArray())
                    at(s) = nonBlankTexts(v);
            },
            [at](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> { return textList(at(s)); },
            {}};
}

template <typename At, typename Read>
SettingsKey map(const char *name, At at, Read readMap)
{
    return {QLatin1String(name),
            [at, readMap](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) {
                // An object replaces the whole map with the entries readMap keeps. The write
                // always goes through numberMap, so only maps of numbers fit this maker.
                if (v.isObject())
                    at(s) = readMap(v);
            },
            [at](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> { return numberMap(at(s)); },
            {}};
}

// Keys with rules of their own.

SettingsKey hostDisplays()
{
    // Kept as texts here; the line logic brings them to their canonical form when it settles
    // the loaded lines.
    return {QLatin1String("xtreamAnzeige"),
            [](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) {
                if (!v.isArray())
                    return;
                QStringList shows;
                for (const QJsonValue &e : v.toArray())
                    shows << settingsValueAsText(e);
                s.lines.hostDisplays = shows;
            },
            [](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> {
                return textList(s.lines.hostDisplays);
            },
            {}};
}

SettingsKey sourceKind()
{
    return {QLatin1String("sourceKind"),
            [](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) {
                // Only the three names reach sourceKindFromName. Anything else, including a
                // non-string (whose toString is empty), sets xtream, so this read always sets the
                // kind.
                const QString kind = v.toString();
                s.lines.kind = (kind == QLatin1String("m3u") || kind == QLatin1String("stalker")
                                || kind == QLatin1String("ard"))
                    ? sourceKindFromName(kind) : SourceKind::xtream;
            },
            [](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> { return enumName(s.lines.kind); },
            {}};
}

SettingsKey tvMode()
{
    return {QLatin1String("tvMode"),
            [](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &io) {
                if (!v.isBool())
                    return;
                s.look.tvMode = v.toBool();
                // Set only when a boolean was actually read, so the io can tell a file that chose
                // a mode from one that did not.
                io.tvModeDecided = true;
            },
            [](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> { return s.look.tvMode; },
            {}};
}

SettingsKey rolloutPairs()
{
    return {QLatin1String("rolloutPaare"),
            [](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) {
                if (!v.isArray())
                    return;
                // The list is cleared only for an array. Elements that are not two strings are
                // dropped, so [["a","b"], ["c"], 3] keeps one pair.
                s.lines.rolloutPairs.clear();
                for (const QJsonValue &e : v.toArray()) {
                    const QJsonArray pair = e.toArray();
                    if (e.isArray() && pair.size() == 2 && pair[0].isString() && pair[1].isString())
                        s.lines.rolloutPairs.append({pair[0].toString(), pair[1].toString()});
                }
            },
            [](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> {
                OrderedJson pairs = OrderedJson::array();
                for (const auto &p : s.lines.rolloutPairs) {
                    OrderedJson pair = OrderedJson::array();
                    pair.append(p.first).append(p.second);
                    pairs.append(pair);
                }
                return pairs;
            },
            {}};
}

SettingsKey learnedPixelRates()
{
    return {QLatin1String("learnedPixelRates"),
            [](Value v, const QJsonObject &file, SettingsValues &s, SettingsKeyIo &) {
                QMap<QString, double> &rates = s.playback.learnedPixelRates;
                if (v.isObject())
                    rates = realMap(v);
                // The one rate of older files stands for the copying path.
                const QJsonValue legacy = file.value(QLatin1String("learnedPixelRate"));
                // The older single rate goes in under "copy" only when it is a positive number and
                // the map has no "copy" entry yet. {"learnedPixelRate": 2.5} alone gives {"copy":
                // 2.5}. The write gives only the map, so the older key is not written back by this
                // row.
                if (legacy.isDouble() && legacy.toDouble() > 0 && !rates.contains(QStringLiteral("copy")))
                    rates.insert(QStringLiteral("copy"), legacy.toDouble());
            },
            [](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> {
                return numberMap(s.playback.learnedPixelRates);
            },
            {}};
}

SettingsKey exoPlayerMoviesConfigured()
{
    return {QLatin1String("exoPlayerFilmeConfigured"),
            [](Value v, const QJsonObject &file, SettingsValues &s, SettingsKeyIo &) {
                // Files from before the flag: a choice written by hand counts as configured.
                if (v.isUndefined() || v.isNull())
                    s.playback.exoPlayerMoviesConfigured = file.contains(QLatin1String("exoPlayerFilme"));
                else if (v.isBool())
                    s.playback.exoPlayerMoviesConfigured = v.toBool();
            },
            [](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> {
                return s.playback.exoPlayerMoviesConfigured;
            },
            {}};
}

SettingsKey playlists()
{
    // The line fields whose values are written through storedSecret.
    static const QStringList kSealedFields = {QStringLiteral("user"), QStringLiteral("pass"), QStringLiteral("url")};
    return {QLatin1String("playlists"),
            [](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) {
                if (!v.isArray())
                    return;
                // The lines are replaced only for an array; each object is normalised and other
                // elements are dropped.
                s.lines.all.clear();
                for (const QJsonValue &e : v.toArray())
                    if (e.isObject())
                        s.lines.all.append(LineMap::normalised(e.toObject()));
            },
            [](const SettingsValues &s, SettingsKeyIo &io) -> std::optional<OrderedJson> {
                OrderedJson lines = OrderedJson::array();
                // The index i is the position in s.lines.all, not in the file that was read, since
                // dropped elements shift it.
                for (int i = 0; i < s.lines.all.size(); ++i) {
                    const LineMap &line = s.lines.all.at(i);
                    OrderedJson copy = OrderedJson::object();
                    // Entries keep their order. Only user, pass and url go through storedSecret,
                    // under a slot that lineSecretSlot derives from the line, its index and the
                    // field; all other entries are copied as they are.
                    for (const auto &[key, value] : line.entries())
                        copy.insert(key, kSealedFields.contains(key)
                                             ? io.storedSecret(lineSecretSlot(line, i, key), value) : value);
                    lines.append(copy);
                }
                return lines;
            },
            {}};
}

SettingsKey syncMarks()
{
    return {QLatin1String("linesStand"),
            [](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) {
                // Any present value, even null or one of a wrong type, is handed to
                // SyncMarks::fromJson; only a missing key keeps the current marks.
                if (!v.isUndefined())
                    s.lines.syncMarks = SyncMarks::fromJson(v);
            },
            [](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> {
                return OrderedJson(QJsonValue(s.lines.syncMarks.toJson()));
            },
            {}};
}

SettingsKey appToken()
{
    return {QLatin1String("appToken"),
            [](Value v, const QJsonObject &, SettingsValues &s, SettingsKeyIo &) {
                // The token is stored trimmed, and a blank or non-string value keeps the current
                // one.
                if (v.isString() && !v.toString().trimmed().isEmpty())
                    s.device.appToken = v.toString().trimmed();
            },
            [](const SettingsValues &s, SettingsKeyIo &) -> std::optional<OrderedJson> {
                // The built-in token is left out of the file, so a written appToken is always one
                // that differs from the default.
                if (s.device.appToken == QLatin1String(kDefaultAppToken))
                    return std::nullopt;
                return s.device.appToken;
            },
            {}};
}

// The field of a SettingsValues, for both const and non-const values.
#define FIELD(path) [](auto &s) -> auto & { return s.path; }

QList<SettingsKey> makeKeys()
{
    // Rows come in this order in settingsKeys(). Five rows go through storedSecret on write: the
    // four secret() rows and playlists.
    return {
        text("xtreamHost", FIELD(lines.host)),
        texts("xtreamHosts", FIELD(lines.hosts)),
        texts("xtreamModi", FIELD(lines.hostModes)),
        hostDisplays(),
        text("favoritenHinweisFuer", FIELD(lines.favouritesHintFor)),
        secret("xtreamUsername", FIELD(lines.user)),
        secret("xtreamPassword", FIELD(lines.password)),
        secret("tmdbApiKey", FIELD(content.tmdbApiKey)),
        sourceKind(),
        secret("m3uUrl", FIELD(lines.playlistUrl)),
        orNull("recordingsPath", FIELD(content.recordingsPath)),
        tvMode(),
        margin("bildRandWaagerecht", FIELD(look.margin.horizontal)),
        margin("bildRandSenkrecht", FIELD(look.margin.vertical)),
        flag("bildRandGefragt", FIELD(look.marginAsked)),
        count("bildRandFrageGezeigt", FIELD(look.marginQuestionShown)),
        flag("bundleChannels", FIELD(content.bundleChannels)),
        flag("metadatenAutomatik", FIELD(content.automaticMetadata)),
        flag("fensterVollbild", FIELD(look.fullScreenWindow)),
        orNull("trailerYoutubeOk", FIELD(content.youtubeTrailersAllowed)),
        real("playerVolume", FIELD(playback.volume)),
        whole("bufferSecs", FIELD(playback.bufferSeconds)),
        flag("bufferAuto", FIELD(playback.bufferAutomatic)),
        flag("autoStartOnBoot", FIELD(device.autoStartOnBoot)),
        flag("autoStartOnWake", FIELD(device.autoStartOnWake)),
        flag("betaUpdates", FIELD(device.betaUpdates)),
        flag("tmdbHintShown", FIELD(content.tmdbHintShown)),
        flag("tmdbKeyRemoved", FIELD(content.tmdbKeyRemoved)),
        flag("betaEndeHinweisGezeigt", FIELD(device.betaEndNoticeShown)),
        text("boxBefundGezeigt", FIELD(device.boxFindingShown)),
        orNull("boxBefundStand", FIELD(device.boxFindingDate)),
        whole("bufferLearnedLive", FIELD(playback.learnedBufferLive)),
        whole("bufferLearnedVod", FIELD(playback.learnedBufferVod)),
        whole("vodSortIndex", FIELD(content.vodSortIndex)),
        flag("vodGridView", FIELD(content.vodGridView)),
        flag("seriesGridView", FIELD(content.seriesGridView)),
        map("keymap", FIELD(look.keymap), truncatedMap<int>),
        text("supportName", FIELD(device.supportName)),
        whole("supportHinweisId", FIELD(device.supportNoticeId)),
        text("supportPubGemeldet", FIELD(device.supportKeyReported)),
        text("anzeigeName", FIELD(look.displayName)),
        text("anzeigeLogoUrl", FIELD(look.displayLogoUrl)),
        text("appLanguage", FIELD(look.appLanguage)),
        text("accent", FIELD(look.accent)),
        flag("accentSelbst", FIELD(look.accentChosen)),
        rolloutPairs(),
        flag("glassDesign", FIELD(look.glassDesign)),
        text("optik", FIELD(look.appearance)),
        text("wetterOrt", FIELD(content.weatherPlace)),
        flag("wetterOrtGefragt", FIELD(content.weatherPlaceAsked)),
        flag("mediathek", FIELD(content.mediaLibrary)),
        flag("radio", FIELD(content.radio)),
        flag("safeLiveDecoder", FIELD(playback.safeLiveDecoder)),
        flag("safeFilmDecoder", FIELD(playback.safeMovieDecoder)),
        flag("introAus", FIELD(playback.introOff)),
        flag("naechsteFolgeAus", FIELD(playback.nextEpisodeOff)),
        real("videoScale", FIELD(playback.videoScale)),
        learnedPixelRates(),
        map("pixelObergrenzen", FIELD(playback.pixelLimits), realMap),
        map("pixelObergrenzenAm", FIELD(playback.pixelLimitsSetAt), truncatedMap<qint64>),
        flag("exoPlayerLive", FIELD(playback.exoPlayerLive)),
        flag("exoPlayerFilme", FIELD(playback.exoPlayerMovies)),
        exoPlayerMoviesConfigured(),
        flag("tunneling", FIELD(playback.tunneling)),
        flag("afr", FIELD(playback.afr)),
        flag("bildwegTextur", FIELD(playback.textureVideoPath)),
        whole("leistungsStufe", FIELD(playback.performanceLevel)),
        whole("multiviewGemessen", FIELD(playback.multiviewMeasured)),
        whole("multiviewManuell", FIELD(playback.multiviewManual)),
        flag("multiviewFensterLaeuft", FIELD(playback.multiviewWindowRunning)),
        flag("multiviewFensterGesperrt", FIELD(playback.multiviewWindowLocked)),
        flag("liveTexturZuLangsam", FIELD(playback.liveTextureTooSlow)),
        flag("liveFensterLaeuft", FIELD(playback.liveWindowRunning)),
        flag("liveFensterGesperrt", FIELD(playback.liveWindowLocked)),
        flag("pufferAufFilmgroesse", FIELD(playback.bufferToMovieSize)),
        playlists(),
        text("activePlaylistId", FIELD(lines.activeId)),
        syncMarks(),
        flag("ohneZugang", FIELD(lines.withoutAccess)),
        appToken(),
    };
}

#undef FIELD

} // namespace

const QList<SettingsKey> &settingsKeys()
{
    // Built on the first call, with the thread-safe initialisation of a function-local static, and
    // then shared by every caller.
    static const QList<SettingsKey> keys = makeKeys();
    return keys;
}

QString settingsValueAsText(const QJsonValue &v)
{
    // The text form of any JSON value: a string as it is, a bool as "true" or "false", arrays and
    // objects as compact JSON, and null or undefined as empty text.
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // A whole number below 1e15 in size prints without a fraction (42.0 gives "42"); the bound
        // keeps the qint64 cast far from overflow. Others use QString::number's default form, so
        // 2.5 gives "2.5" and 1e15 gives "1e+15".
        if (std::trunc(d) == d && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}
