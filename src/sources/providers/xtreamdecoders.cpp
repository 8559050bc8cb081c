/*
 * Turns player_api.php JSON replies into catalogue records: channel, movie and series lists,
 * category lists, series details with their episodes, and the ProviderError values that report
 * failures. Each list reply is handed to ProviderJson, which fills a JsonTree and calls back once
 * per top-level element. A per-kind lambda then looks up its keys in one pass with members, checks
 * each field's type, drops items of hidden categories and builds their stream addresses. That
 * lambda answers Keep, Drop or Fail. Per-list SharedTexts caches let repeated category ids and
 * extensions share one QString. Detail replies are read as a whole tree, and a wrongly typed field
 * becomes a badReply error.
 */
#include "sources/providers/xtreamdecoders.h"

#include "core/log.h"
#include "sources/providers/itemids.h"
#include "sources/providers/qualityvariants.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

// --- shared helpers -------------------------------------------------------------------

QString jsonValueText(const QJsonValue &v)
{
    // Strings come back as they are, and arrays and objects as compact JSON. Null, undefined and
    // any unmatched type all become the text "null".
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: return numberText(v.toDouble());
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("null");
}

// Counts UTF-8 characters, not bytes. For example, "é" is C3 A9: A9 has bits 10 and counts as a
// continuation, so two bytes give one character. The count assumes the input is valid UTF-8.
qint64 utf8CharCount(const QByteArray &bytes)
{
    // Every byte except continuation bytes (10xxxxxx) starts a character; eight bytes at a
    // time, as replies run to tens of megabytes.
    const char *p = bytes.constData();
    const qsizetype size = bytes.size();
    qint64 continuation = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        // One bit per continuation byte, summed by one multiplication (no popcount
        // instruction is assumed).
        const quint64 marks = ((w & ~(w << 1)) >> 7) & 0x0101010101010101ULL;
        // Multiplying by 0x0101010101010101 adds all eight byte lanes into the top byte. The sum
        // is at most 8, so no lane overflows before the shift by 56 reads it.
        continuation += qint64((marks * 0x0101010101010101ULL) >> 56);
    }
    // Any tail shorter than eight bytes is checked one byte at a time with the same 10xxxxxx test.
    for (; i < size; ++i)
        continuation += (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
    return size - continuation;
}

namespace {

using Id = JsonTree::Id;

// Texts that many items of one list share (category ids) are made once per list.
class SharedTexts
{
public:
    // Escaped strings are decoded each time and never cached, because their raw text differs from
    // their value. Unescaped strings are keyed by their raw bytes, so one decode serves every
    // later item with the same text.
    QString get(const JsonTree &tree, Id id)
    {
        const JsonNode &n = tree.node(id);
        if (n.escaped)
            return *tree.string(id);
        // fromRawData wraps the tree's bytes without copying, which is enough for a lookup.
        const auto it = m_texts.constFind(QByteArray::fromRawData(n.text.data(), qsizetype(n.text.size())));
        if (it != m_texts.constEnd())
            return *it;
        const QString text = *tree.string(id);
        // The key is stored as a real copy, since the raw-data wrapper points into the tree's
        // buffer and must not outlive it.
        m_texts.insert(QByteArray(n.text.data(), qsizetype(n.text.size())), text);
        return text;
    }

private:
    QHash<QByteArray, QString> m_texts;
};

// "category_id": none when missing, the text itself when it is text, else the value written
// as text.
std::optional<QString> categoryIdOf(const JsonTree &tree, Id id, SharedTexts &shared)
{
    // kNone is the value members leaves for a key the object lacks.
    if (id == JsonTree::kNone)
        return std::nullopt;
    if (tree.isString(id))
        return shared.get(tree, id);
    return jsonValueText(tree, id);
}

// Items of a hidden category are dropped unless kept; a missing category reads as "null".
bool hiddenAway(const CatalogueParseJob &job, const std::optional<QString> &category, int id)
{
    // With nothing hidden, the lookup is skipped entirely, which is the common case.
    if (job.hiddenCategories.isEmpty())
        return false;
    // Ids listed in keepIds survive even inside a hidden category. An item with no category
    // matches a hidden entry spelled "null".
    return job.hiddenCategories.contains(category ? *category : QStringLiteral("null")) && !job.keepIds.contains(id);
}

// The text a value is written as equals `expected` ("1" for a number 1 or a text "1").
bool valueTextIs(const JsonTree &tree, Id id, std::string_view expected)
{
    // This is tried in order of cost. A string is compared without decoding it, and a number by
    // its raw JSON text. Any other value, such as a bool or a number written like 1.0, falls back
    // to the text jsonValueText gives it.
    if (tree.isString(id))
        return tree.stringEquals(id, expected);
    if (tree.isNumber(id) && tree.node(id).text == expected)
        return true;
    return jsonValueText(tree, id) == QLatin1String(expected.data(), qsizetype(expected.size()));
}

// A stream address from the base of the list's addresses, in one allocation.
QString streamAddress(const QString &base, int id, QLatin1String dot, const QString &extension)
{
    // Twelve slots hold the ten digits of any int plus a sign. Digits fill the buffer from its end
    // backwards.
    char16_t digits[12];
    qsizetype n = 0;
    // Negating in unsigned arithmetic keeps INT_MIN from overflowing.
    unsigned value = id < 0 ? 0u - unsigned(id) : unsigned(id);
    do {
        digits[11 - n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value);
    if (id < 0)
        digits[11 - n++] = u'-';
    // For example, id 123 with dot ".ts" and an empty extension gives base + "123.ts" after one
    // reserve.
    QString url;
    url.reserve(base.size() + n + dot.size() + extension.size());
    url += base;
    url += QStringView(digits + 12 - n, n);
    url += dot;
    url += extension;
    return url;
}

SourceConnection connectionOf(const CatalogueParseJob &job)
{
    // Only server, user and password are copied, which is all the stream-address helpers are given
    // here. Every other field keeps its default.
    SourceConnection c;
    c.server = job.server;
    c.user = job.user;
    c.password = job.password;
    return c;
}

QString extensionOf(const std::optional<QString> &ext)
{
    // An extension that is missing or blank gives "mp4", and one like " mkv " is trimmed to "mkv".
    const QString e = ext ? ext->trimmed() : QString();
    return e.isEmpty() ? QStringLiteral("mp4") : e;
}

// What a decoder makes of one element.
enum class Take { Keep, Drop, Fail };

// A whole list reply, element by element, each record made in its place in the list. A
// field of the wrong type (Take::Fail) stops taking items; the rest of the reply is still
// read, since a reply that is not JSON at all gives an empty list rather than that error.
template <typename T, typename F>
DecodedList<T> decodeList(QByteArray raw, F &&perObject)
{
    // The character count is taken before the bytes are moved into the reader, because raw is
    // empty after the move.
    DecodedList<T> out;
    out.rawChars = utf8CharCount(raw);
    JsonTree tree;
    ProviderJson reader(std::move(raw));
    const ProviderJson::Top top = reader.forEachElement(
        tree,
        [&](const JsonTree &t, Id element) {
            // Elements that are not objects are skipped, and returning true keeps iteration going.
            if (!t.isObject(element))
                return true;
            // The record is built directly in the list and removed again unless the lambda answers
            // Keep, so kept items are never copied.
            T &item = out.items.emplaceBack();
            const Take take = perObject(t, element, item, out.error);
            if (take != Take::Keep)
                out.items.removeLast();
            return take != Take::Fail;
        },
        [&](size_t count) { out.items.reserve(qsizetype(count)); });
    // When the top level is not an array, the result is an empty list with no error, even if an
    // error was recorded while reading.
    if (top != ProviderJson::Top::Array)
        return {{}, QString(), out.rawChars};
    // After any Fail, the whole list is discarded and only the error and the character count are
    // returned.
    if (!out.error.isEmpty())
        return {{}, out.error, out.rawChars};
    return out;
}

} // namespace

// --- lists ----------------------------------------------------------------------------

namespace {

DecodedList<Channel> channelsOf(const CatalogueParseJob &job, QByteArray raw)
{
    static constexpr std::string_view keys[] = {"stream_id", "name", "stream_icon", "epg_channel_id", "category_id",
                                                "tv_archive", "tv_archive_duration", "num"};
    const QString urlBase = xtreamStreamBase(connectionOf(job), "live");
    SharedTexts categories;
    QList<std::optional<int>> numbers;
    // The lambda reads the fields of f in the order given by keys, so the two must change
    // together.
    auto decoded = decodeList<Channel>(std::move(raw), [&](const JsonTree &t, Id o, Channel &ch, QString &error) {
        Id f[std::size(keys)];
        t.members(o, keys, f);
        const auto id = asIntOrNull(t, f[0]);
        std::optional<QString> name;
        // A name of the wrong type fails the whole list even when the item would later be dropped
        // for a missing id.
        if (!textField(t, f[1], "name", name, &error))
            return Take::Fail;
        QString trimmed = name ? std::move(*name).trimmed() : QString();
        if (!id || trimmed.isEmpty())
            return Take::Drop;
        ch.categoryId = categoryIdOf(t, f[4], categories);
        // The hidden-category check runs before the logo and EPG type checks, so a hidden item
        // with a bad icon type is dropped rather than failing the list.
        if (hiddenAway(job, ch.categoryId, *id))
            return Take::Drop;
        ch.id = *id;
        ch.name = std::move(trimmed);
        if (!textField(t, f[2], "stream_icon", ch.logo, &error) || !textField(t, f[3], "epg_channel_id", ch.epgId, &error))
            return Take::Fail;
        // tv_archive counts as on when its value reads as "1", whether it was sent as the number 1
        // or the text "1".
        ch.hasArchive = valueTextIs(t, f[5], "1");
        ch.archiveDays = asIntOrNull(t, f[6]).value_or(0);
        ch.url = streamAddress(urlBase, ch.id, QLatin1String(".ts"), QString());
        QualityVariants::applyTo(ch);
        // numbers must grow exactly once per kept channel, which is why this is the last step
        // before Keep. orderChannelsByNumber depends on the two lists staying aligned.
        numbers.append(asIntOrNull(t, f[7]));
        return Take::Keep;
    });
    decoded.items = orderChannelsByNumber(std::move(decoded.items), numbers);
    return decoded;
}

DecodedList<Movie> moviesOf(const CatalogueParseJob &job, QByteArray raw)
{
    static constexpr std::string_view keys[] = {"stream_id", "category_id", "name", "container_extension", "stream_icon",
                                                "added", "year", "tmdb", "tmdb_id", "rating", "is_adult"};
    const QString urlBase = xtreamStreamBase(connectionOf(job), "movie");
    SharedTexts categories;
    SharedTexts extensions;
    return decodeList<Movie>(std::move(raw), [&](const JsonTree &t, Id o, Movie &m, QString &error) {
        Id f[std::size(keys)];
        t.members(o, keys, f);
        const auto id = asIntOrNull(t, f[0]);
        // The id is checked first, so items without one are dropped before any of their field
        // types are checked.
        if (!id)
            return Take::Drop;
        m.categoryId = categoryIdOf(t, f[1], categories);
        if (hiddenAway(job, m.categoryId, *id))
            return Take::Drop;
        std::optional<QString> name, ext;
        if (!textField(t, f[2], "name", name, &error))
            return Take::Fail;
        // Text extensions go through the shared cache. Any other value goes through textField,
        // which accepts absent or null and fails the list on other types.
        if (t.isString(f[3]))
            ext = extensions.get(t, f[3]);
        else if (!textField(t, f[3], "container_extension", ext, &error))
            return Take::Fail;
        if (!textField(t, f[4], "stream_icon", m.poster, &error))
            return Take::Fail;
        QString trimmed = name ? std::move(*name).trimmed() : QString();
        if (trimmed.isEmpty())
            return Take::Drop;
        // The name is split into a title and a possible year. The year from the name is used only
        // when the "year" field gives none.
        auto [title, nameYear] = splitTitleYear(std::move(trimmed));
        m.id = *id;
        m.name = std::move(title);
        // "added" is read as epoch seconds.
        if (const auto added = asIntOrNull(t, f[5]))
            m.added = dateFromEpochSeconds(*added);
        m.year = asIntOrNull(t, f[6]);
        if (!m.year)
            m.year = nameYear;
        m.tmdbId = asIntOrNull(t, f[7]);
        // "tmdb" takes precedence over "tmdb_id", which is read only when "tmdb" yields no
        // integer.
        if (!m.tmdbId)
            m.tmdbId = asIntOrNull(t, f[8]);
        m.rating = toDoubleOrNull(t, f[9]);
        // The item counts as adult only when is_adult reads as the integer 1; anything else,
        // including absent, counts as not adult.
        m.adult = asIntOrNull(t, f[10]) == 1;
        m.url = streamAddress(urlBase, m.id, QLatin1String("."), extensionOf(ext));
        return Take::Keep;
    });
}

DecodedList<Series> seriesOf(const CatalogueParseJob &job, QByteArray raw)
{
    static constexpr std::string_view keys[] = {"series_id", "name", "cover", "plot", "category_id",
                                                "rating", "year", "last_modified", "genre"};
    SharedTexts categories;
    return decodeList<Series>(std::move(raw), [&](const JsonTree &t, Id o, Series &s, QString &error) {
        Id f[std::size(keys)];
        t.members(o, keys, f);
        const auto id = asIntOrNull(t, f[0]);
        std::optional<QString> name;
        // The name, cover and plot types are all checked before the id and name drop test. Because
        // of that, a wrongly typed field fails the list even for an item that would be dropped.
        if (!textField(t, f[1], "name", name, &error) || !textField(t, f[2], "cover", s.cover, &error)
            || !textField(t, f[3], "plot", s.plot, &error))
            return Take::Fail;
        QString trimmed = name ? std::move(*name).trimmed() : QString();
        if (!id || trimmed.isEmpty())
            return Take::Drop;
        s.categoryId = categoryIdOf(t, f[4], categories);
        if (hiddenAway(job, s.categoryId, *id))
            return Take::Drop;
        auto [title, nameYear] = splitTitleYear(std::move(trimmed));
        s.id = *id;
        s.name = std::move(title);
        s.rating = toDoubleOrNull(t, f[5]);
        s.year = asIntOrNull(t, f[6]);
        if (!s.year)
            s.year = nameYear;
        // An absent last_modified becomes an empty string. Any other value is kept as the text
        // jsonValueText gives it.
        s.lastModified = t.isAbsent(f[7]) ? QString() : jsonValueText(t, f[7]);
        // The genre feeds the genre index only: one of another type is left out, never the series.
        std::optional<QString> genre;
        QString genreError;
        // A genre error lands in a local string that nothing reads, so the series is kept without
        // a genre.
        if (textField(t, f[8], "genre", genre, &genreError) && genre && !genre->trimmed().isEmpty())
            s.genre = genre->trimmed();
        return Take::Keep;
    });
}

} // namespace

DecodedList<Channel> decodeXtreamChannels(const CatalogueParseJob &job)
{
    // Copies the job and hands it to the rvalue overload, which may then take its text.
    return decodeXtreamChannels(CatalogueParseJob(job));
}

DecodedList<Channel> decodeXtreamChannels(CatalogueParseJob &&job)
{
    // The text is moved out first so the job can be passed on by const reference while the bytes
    // go separately to the decoder.
    QByteArray raw = std::move(job.rawText);
    return channelsOf(job, std::move(raw));
}

DecodedList<Movie> decodeXtreamMovies(const CatalogueParseJob &job)
{
    return decodeXtreamMovies(CatalogueParseJob(job));
}

DecodedList<Movie> decodeXtreamMovies(CatalogueParseJob &&job)
{
    QByteArray raw = std::move(job.rawText);
    return moviesOf(job, std::move(raw));
}

DecodedList<Series> decodeXtreamSeries(const CatalogueParseJob &job)
{
    return decodeXtreamSeries(CatalogueParseJob(job));
}

DecodedList<Series> decodeXtreamSeries(CatalogueParseJob &&job)
{
    QByteArray raw = std::move(job.rawText);
    return seriesOf(job, std::move(raw));
}

ProviderResult<QList<Category>> decodeCategoryList(const QByteArray &body)
{
    using R = ProviderResult<QList<Category>>;
    static constexpr std::string_view keys[] = {"category_name", "category_id", "stream_count", "is_adult"};
    QList<Category> out;
    QString error;
    JsonTree tree;
    // An empty body is read as an empty array, which gives an empty list and success.
    ProviderJson reader(body.isEmpty() ? QByteArray("[]") : body);
    const ProviderJson::Top top = reader.forEachElement(tree, [&](const JsonTree &t, Id e) {
        // Unlike the item lists, a non-object element fails the whole category reply here.
        if (!t.isObject(e)) {
            error = QStringLiteral("Kategorien: Eintrag ist kein Objekt");
            return false;
        }
        Id f[std::size(keys)];
        t.members(e, keys, f);
        std::optional<QString> name;
        if (!textField(t, f[0], "category_name", name, &error))
            return false;
        const QString trimmed = name ? name->trimmed() : QString();
        // An entry with no id, or a name that is blank after trimming, is skipped without any
        // error.
        if (f[1] == JsonTree::kNone || trimmed.isEmpty())
            return true;
        Category c;
        // The id is kept as text whatever its JSON type, so numeric and text ids compare alike
        // with the items' categoryId.
        c.id = jsonValueText(t, f[1]);
        c.name = trimmed;
        c.count = asIntOrNull(t, f[2]);
        c.adult = asIntOrNull(t, f[3]) == 1;
        out.append(c);
        return true;
    });
    // Errors are checked in order: unparseable JSON first, then a field error. Only after both is
    // a non-array top level accepted as an empty list.
    if (top == ProviderJson::Top::Malformed)
        return R::failure(ProviderError::badReply(QStringLiteral("Kategorien: kein JSON (%1)").arg(reader.errorText())));
    if (!error.isEmpty())
        return R::failure(ProviderError::badReply(error));
    if (top != ProviderJson::Top::Array)
        return R::success({});
    return R::success(out);
}

// --- details --------------------------------------------------------------------------

std::optional<Episode> decodeXtreamEpisode(const JsonTree &t, JsonTree::Id o, int season,
                                           const SourceConnection &connection, QString *error)
{
    static constexpr std::string_view keys[] = {"title", "container_extension", "id", "info", "episode_num"};
    Id f[std::size(keys)];
    t.members(o, keys, f);
    std::optional<QString> title, ext;
    if (!textField(t, f[0], "title", title, error) || !textField(t, f[1], "container_extension", ext, error))
        return std::nullopt;
    const auto id = asIntOrNull(t, f[2]);
    if (!id)
        return std::nullopt;
    Episode ep;
    ep.id = *id;
    QString text = title ? title->trimmed() : QString();
    // Strips an "SxxEyy -" prefix from the title, so "S01E02 - Pilot" becomes "Pilot". A title
    // without that prefix is kept whole.
    static const QRegularExpression marker(QStringLiteral("S\\d+\\s*E\\d+\\s*-\\s*(.+)$"));
    const QRegularExpressionMatch m = marker.match(text);
    if (m.hasMatch())
        text = m.captured(1).trimmed();
    if (t.isObject(f[3])) {
        static constexpr std::string_view infoKeys[] = {"releasedate", "duration", "duration_secs"};
        Id i[std::size(infoKeys)];
        t.members(f[3], infoKeys, i);
        std::optional<QString> released, duration;
        if (!textField(t, i[0], "releasedate", released, error) || !textField(t, i[1], "duration", duration, error))
            return std::nullopt;
        ep.releaseDate = parseDateOrNull(t, i[0]);
        // duration_secs wins, and the "duration" text is parsed by parseHms only when that field
        // gives no integer.
        ep.durationSecs = asIntOrNull(t, i[2]);
        if (!ep.durationSecs && duration)
            ep.durationSecs = parseHms(*duration);
    }
    if (text.isEmpty())
        text = QStringLiteral("Episode ") + jsonValueText(t, f[4]);
    ep.title = text;
    // A missing or non-integer episode number becomes 0.
    ep.number = asIntOrNull(t, f[4]).value_or(0);
    ep.season = season;
    ep.url = xtreamEpisodeUrl(connection, ep.id, extensionOf(ext));
    return ep;
}

bool parseSeasonEpisodes(const QString &key, const JsonTree &t, JsonTree::Id value, const SourceConnection &connection,
                         SeriesInfo &info, QString *error)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // Only keys that are signed decimal integers and hold an array count as seasons. Others, such
    // as "S1", are skipped and still count as success.
    if (!decimal.match(key).hasMatch() || !t.isArray(value))
        return true;
    bool ok = false;
    // toInt fails on values outside int range, and such a key is skipped like a non-numeric one.
    const int season = key.toInt(&ok);
    if (!ok)
        return true;
    QList<Episode> episodes;
    for (Id e = t.firstChild(value); e != JsonTree::kNone; e = t.nextSibling(e)) {
        if (!t.isObject(e)) {
            if (error)
                *error = QStringLiteral("Folge ist kein Objekt");
            return false;
        }
        QString err;
        const auto ep = decodeXtreamEpisode(t, e, season, connection, &err);
        // The error text, not the returned optional, decides failure. Episodes without an id are
        // just left out.
        if (!err.isEmpty()) {
            if (error)
                *error = err;
            return false;
        }
        if (ep)
            episodes.append(*ep);
    }
    // stable_sort keeps the reply's order among episodes that compareEpisodeNumber ranks equal.
    std::stable_sort(episodes.begin(), episodes.end(), compareEpisodeNumber);
    // A season whose episodes were all skipped is not inserted.
    if (!episodes.isEmpty())
        info.seasons.insert(season, episodes);
    return true;
}

std::optional<ProviderJson::Top> readReplyTree(const QByteArray &body, JsonTree &tree, QString &error)
{
    // An empty body is read as an empty object, giving empty series info rather than an error.
    ProviderJson reader(body.isEmpty() ? QByteArray("{}") : body);
    const ProviderJson::Top top = reader.read(tree);
    if (top != ProviderJson::Top::Malformed)
        return top;
    error = reader.errorText();
    return std::nullopt;
}

ProviderResult<SeriesInfo> decodeSeriesInfo(const QByteArray &body, const SourceConnection &connection)
{
    using R = ProviderResult<SeriesInfo>;
    JsonTree t;
    QString error;
    const std::optional<ProviderJson::Top> top = readReplyTree(body, t, error);
    if (!top)
        return R::failure(ProviderError::badReply(QStringLiteral("Serie: kein JSON (%1)").arg(error)));
    SeriesInfo info;
    // A reply that is valid JSON but not an object gives empty info and success.
    if (*top != ProviderJson::Top::Object)
        return R::success(info);
    static constexpr std::string_view keys[] = {"episodes", "info"};
    Id f[std::size(keys)];
    t.members(t.root(), keys, f);
    if (t.isObject(f[0])) {
        // Seasons in the order of their names, one entry per name (the last one written),
        // as a JSON object holds them; two names for one number leave the later one.
        std::vector<std::pair<QString, Id>> seasons;
        for (Id c = t.firstChild(f[0]); c != JsonTree::kNone; c = t.nextSibling(c))
            seasons.emplace_back(t.keyText(c), c);
        // The sort compares names as text, so "10" comes before "2". Being stable, it keeps equal
        // names in reply order.
        std::stable_sort(seasons.begin(), seasons.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t k = 0; k < seasons.size(); ++k) {
            // Skipping any entry whose successor has the same name keeps only the last of each
            // run. For example, {"1":[a],"1":[b]} keeps b.
            if (k + 1 < seasons.size() && seasons[k + 1].first == seasons[k].first)
                continue;
            QString error;
            if (!parseSeasonEpisodes(seasons[k].first, t, seasons[k].second, connection, info, &error))
                return R::failure(ProviderError::badReply(error));
        }
    }
    if (t.isObject(f[1])) {
        static constexpr std::string_view infoKeys[] = {"plot", "description", "cast", "releaseDate", "rating",
                                                        "episode_run_time"};
        Id i[std::size(infoKeys)];
        t.members(f[1], infoKeys, i);
        std::optional<QString> plot, description, cast, released;
        QString error;
        if (!textField(t, i[0], "plot", plot, &error) || !textField(t, i[1], "description", description, &error)
            || !textField(t, i[2], "cast", cast, &error) || !textField(t, i[3], "releaseDate", released, &error))
            return R::failure(ProviderError::badReply(error));
        // The plot is taken when the key is present, and the description otherwise. A result that
        // is blank after trimming leaves info.plot unset.
        const QString p = (plot ? *plot : description.value_or(QString())).trimmed();
        if (!p.isEmpty())
            info.plot = p;
        info.cast = cast;
        info.rating = toDoubleOrNull(t, i[4]);
        info.releaseDate = parseDateOrNull(t, i[3]);
        info.episodeRunTime = asIntOrNull(t, i[5]);
    }
    return R::success(info);
}

namespace {
template <typename T>
QList<T> ofCategory(const QList<T> &items, const std::optional<QString> &categoryId)
{
    // With no category given, the whole list is returned unchanged.
    if (!categoryId)
        return items;
    QList<T> out;
    for (const T &item : items)
        if (item.categoryId == *categoryId)
            out.append(item);
    return out;
}
} // namespace

QList<Movie> filterMoviesByCategory(const QList<Movie> &movies, const std::optional<QString> &categoryId)
{
    return ofCategory(movies, categoryId);
}

QList<Series> filterSeriesByCategory(const QList<Series> &series, const std::optional<QString> &categoryId)
{
    return ofCategory(series, categoryId);
}

// --- errors ---------------------------------------------------------------------------

ProviderError ProviderError::none()
{
    ProviderError e;
    e.kind = Kind::None;
    e.http = HttpError::None;
    // Clears the text explicitly so that none() carries no message.
    e.text.clear();
    return e;
}

ProviderError ProviderError::fromResponse(const HttpResponse &r)
{
    ProviderError e;
    e.kind = Kind::Http;
    e.http = r.error;
    e.status = r.status;
    // The body is kept only when a status arrived, and it is cut to kKeptBodyBytes.
    if (r.status > 0)
        e.body = r.body.left(kKeptBodyBytes);
    QString text = httpErrorName(r.error);
    // Status errors add the HTTP code. Other errors add the transport's error text when it has
    // one, and the result goes through maskSecrets.
    if (r.error == HttpError::Status)
        text += QStringLiteral(" %1").arg(r.status);
    else if (!r.errorText.isEmpty())
        text += QStringLiteral(": ") + r.errorText;
    e.text = maskSecrets(text);
    return e;
}

ProviderError ProviderError::capRefused()
{
    ProviderError e;
    e.kind = Kind::CapRefused;
    // A refusal by the cap is reported with HTTP kind Canceled, next to its own CapRefused kind.
    e.http = HttpError::Canceled;
    e.text = QString::fromUtf8(kCapRefusedText);
    return e;
}

ProviderError ProviderError::badReply(const QString &reason)
{
    ProviderError e;
    e.kind = Kind::BadReply;
    e.http = HttpError::None;
    // The reason passes maskSecrets, since it can contain reader text taken from the reply.
    e.text = maskSecrets(reason);
    return e;
}

ProviderError ProviderError::noCategories(const QString &action)
{
    ProviderError e;
    e.kind = Kind::NoCategories;
    e.http = HttpError::None;
    // The action is kept separately so that callers can see which category request returned
    // nothing.
    e.action = action;
    e.text = QStringLiteral("Exception: no categories (%1)").arg(action);
    return e;
}

ProviderError ProviderError::notAvailable(const QString &what)
{
    ProviderError e;
    e.kind = Kind::NotAvailable;
    e.http = HttpError::None;
    // Used for a line whose kind has no catalogue source, as the header describes.
    e.text = QStringLiteral("%1: nicht verfügbar").arg(what);
    return e;
}
