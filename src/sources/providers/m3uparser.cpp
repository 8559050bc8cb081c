#include "sources/providers/m3uparser.h"

#include "sources/providers/itemids.h"
#include "sources/providers/playaddress.h"
#include "sources/providers/qualityvariants.h"

#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <string_view>

namespace {

inline bool isAsciiSpace(char16_t c)
{
    // What \s matches without Unicode properties.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool isTrimSpace(QChar c) { return c.isSpace(); }

inline bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

inline bool isSeparator(char16_t c) { return isAsciiSpace(c) || c == '.' || c == '_' || c == '-'; }

inline bool isAttrNameChar(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-';
}

QStringView trimmed(QStringView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isTrimSpace(v[b]))
        ++b;
    while (e > b && isTrimSpace(v[e - 1]))
        --e;
    return v.mid(b, e - b);
}

enum class AttrKey { Other, Logo, Group, TvgId, Description, Name };

AttrKey attrKey(QStringView name)
{
    // The names that count are ASCII and at most 15 long: lower-cased into a small buffer,
    // then compared as bytes.
    if (name.size() < 6 || name.size() > 15)
        return AttrKey::Other;
    char lower[16];
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 0x80)
            return AttrKey::Other;
        lower[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
    }
    const std::string_view n(lower, size_t(name.size()));
    if (n == "tvg-id")
        return AttrKey::TvgId;
    if (n == "tvg-logo")
        return AttrKey::Logo;
    if (n == "tvg-name")
        return AttrKey::Name;
    if (n == "tvg-plot" || n == "tvg-description")
        return AttrKey::Description;
    if (n == "group-title")
        return AttrKey::Group;
    return AttrKey::Other;
}

// Every match of ([a-zA-Z0-9-]+)=\"([^\"]*)\" in order, as the regular expression finds them:
// leftmost, with the name as long as it goes to the left of the "=".
template <typename F>
void forEachAttribute(QStringView text, F &&onAttribute)
{
    const qsizetype n = text.size();
    qsizetype from = 0;
    while (from < n) {
        // The next "=" followed by a quote with a name right before it.
        qsizetype eq = -1;
        for (qsizetype i = from; i + 1 < n; ++i) {
            if (text[i] == u'=' && text[i + 1] == u'"' && i > from && isAttrNameChar(text[i - 1].unicode())) {
                eq = i;
                break;
            }
        }
        if (eq < 0)
            return;
        const qsizetype close = text.indexOf(u'"', eq + 2);
        if (close < 0) {
            // No closing quote: no match starts at this name; a later "=" cannot close one either
            // except by using a quote that does not exist.
            return;
        }
        qsizetype nameStart = eq;
        while (nameStart > from && isAttrNameChar(text[nameStart - 1].unicode()))
            --nameStart;
        onAttribute(text.mid(nameStart, eq - nameStart), text.mid(eq + 2, close - eq - 2));
        from = close + 1;
    }
}

M3uEntry startEntry(QStringView line)
{
    M3uEntry e;
    const qsizetype c = firstCommaOutsideQuotes(line);
    if (c >= 0)
        e.title = trimmed(line.mid(c + 1)).toString();
    const QStringView attributes = c >= 0 ? line.left(c) : line;
    forEachAttribute(attributes, [&](QStringView name, QStringView value) {
        if (value.isEmpty())
            return;
        switch (attrKey(name)) {
        case AttrKey::Logo: e.logo = value.toString(); break;
        case AttrKey::Group: e.group = value.toString(); break;
        case AttrKey::TvgId: e.tvgId = value.toString(); break;
        case AttrKey::Description: e.description = value.toString(); break;
        case AttrKey::Name:
            if (e.title.isEmpty())
                e.title = value.toString();
            break;
        case AttrKey::Other: break;
        }
    });
    return e;
}

// Calls onEntry for every entry of the playlist, in order.
template <typename F>
void readEntries(const QString &text, F &&onEntry)
{
    const QStringView all(text);
    const qsizetype n = all.size();
    qsizetype pos = 0;
    bool open = false;
    M3uEntry entry;
    while (pos < n) {
        qsizetype end = all.indexOf(u'\n', pos);
        if (end < 0)
            end = n;
        const QStringView line = trimmed(all.mid(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty())
            continue;
        if (line.size() >= 7 && line[0] == u'#' && line[1] == u'E' && line[2] == u'X' && line[3] == u'T'
            && line[4] == u'I' && line[5] == u'N' && line[6] == u'F') {
            entry = startEntry(line);
            open = true;
            continue;
        }
        if (line.front() == u'#')
            continue;
        if (open && !entry.title.isEmpty()) {
            entry.address = line.toString();
            onEntry(std::move(entry));
            entry = M3uEntry();
        }
        open = false;
    }
}

bool isOnDemandAddress(QStringView address)
{
    // Only the extension of the path's last segment counts: ".mp4", ".mkv", ".avi", ".mov",
    // ".m4v", ".mpg" or ".mpeg", in any case. A folder called "x.mp4/", a host such as
    // "p3-6.mov.at", a "/series/" folder of a live path or a file named in the query says
    // nothing about the stream itself.
    const qsizetype scheme = address.indexOf(u"://");
    if (scheme < 0)
        return false;
    const qsizetype pathStart = address.indexOf(u'/', scheme + 3);
    if (pathStart < 0)
        return false;
    qsizetype pathEnd = address.size();
    for (qsizetype i = pathStart; i < address.size(); ++i) {
        const char16_t c = address[i].unicode();
        if (c == '?' || c == '#' || c == '|') {
            pathEnd = i;
            break;
        }
    }
    const QStringView path = address.mid(pathStart, pathEnd - pathStart);
    const QStringView segment = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView extension = segment.mid(dot + 1);
    static const char *const onDemand[] = {"mp4", "mkv", "avi", "mov", "m4v", "mpg", "mpeg"};
    for (const char *e : onDemand)
        if (extension.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int leadingNumber(const QString &digits, int fallback)
{
    bool ok = false;
    const int v = digits.toInt(&ok);
    return ok ? v : fallback;
}

// ^[\s]*[-–—:|·]+[\s]* removed.
QString stripLeadingSeparators(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isAsciiSpace(text[i].unicode()))
        ++i;
    qsizetype j = i;
    while (j < n) {
        const char16_t c = text[j].unicode();
        if (c == '-' || c == 0x2013 || c == 0x2014 || c == ':' || c == '|' || c == 0x00B7)
            ++j;
        else
            break;
    }
    if (j == i)
        return text;
    while (j < n && isAsciiSpace(text[j].unicode()))
        ++j;
    return text.mid(j);
}

} // namespace

qsizetype firstCommaOutsideQuotes(QStringView line)
{
    bool inside = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"')
            inside = !inside;
        else if (c == u',' && !inside)
            return i;
    }
    return line.indexOf(u',');
}

QString cleanM3uTitle(const QString &text)
{
    const QStringView t = trimmed(text);
    if (t.isEmpty())
        return QString();
    bool hasBlank = false, hasDotOrUnderscore = false;
    for (QChar c : t) {
        if (c == u' ')
            hasBlank = true;
        else if (c == u'.' || c == u'_')
            hasDotOrUnderscore = true;
    }
    const bool dotsToBlanks = !hasBlank && hasDotOrUnderscore;
    if (!dotsToBlanks && t.size() == text.size()) {
        // Most titles are clean already: no white space but single blanks, nothing to trim.
        bool clean = true;
        for (qsizetype i = 0; i < t.size() && clean; ++i) {
            const char16_t u = t[i].unicode();
            if (u == ' ')
                clean = t[i + 1] != u' '; // t never ends in a blank
            else if (isAsciiSpace(u))
                clean = false;
        }
        if (clean)
            return text;
    }
    QString out;
    out.reserve(t.size());
    bool pendingBlank = false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (isAsciiSpace(u) || (dotsToBlanks && (u == '.' || u == '_'))) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && !out.isEmpty())
            out.append(u' ');
        pendingBlank = false;
        out.append(c);
    }
    // What is left may still start or end with white space outside ASCII (trim again).
    return trimmed(out).toString();
}

std::optional<int> yearInParentheses(const QString &title)
{
    const QStringView t(title);
    for (qsizetype i = t.indexOf(u'('); i >= 0 && i + 5 < t.size(); i = t.indexOf(u'(', i + 1)) {
        if (isDigit(t[i + 1].unicode()) && isDigit(t[i + 2].unicode()) && isDigit(t[i + 3].unicode())
            && isDigit(t[i + 4].unicode()) && t[i + 5] == u')') {
            const int year = t.mid(i + 1, 4).toInt();
            if (year >= 1901 && year <= 2099)
                return year;
            return std::nullopt; // only the first match counts
        }
    }
    return std::nullopt;
}

std::optional<M3uEpisodeMatch> matchM3uEpisode(QStringView t)
{
    const qsizetype n = t.size();
    // (.*?)[\s._-]*[sS](\d{1,2})[\s._-]*[eE](\d{1,3})(.*)$ — the earliest start that matches.
    // The separator run before the season mark is greedy, and a separator is never an "s",
    // so only the end of the run can hold the mark: each run is walked once.
    auto tryAt = [&](qsizetype s, qsizetype groupEnd) -> std::optional<M3uEpisodeMatch> {
        if (s >= n || (t[s] != u's' && t[s] != u'S'))
            return std::nullopt;
        for (int seasonDigits = 2; seasonDigits >= 1; --seasonDigits) {
            qsizetype d = s + 1;
            qsizetype k = 0;
            while (k < seasonDigits && d + k < n && isDigit(t[d + k].unicode()))
                ++k;
            if (k != seasonDigits)
                continue;
            qsizetype e = d + k;
            while (e < n && isSeparator(t[e].unicode()))
                ++e;
            if (e >= n || (t[e] != u'e' && t[e] != u'E'))
                continue;
            qsizetype f = e + 1;
            qsizetype m = 0;
            while (m < 3 && f + m < n && isDigit(t[f + m].unicode()))
                ++m;
            if (m == 0)
                continue;
            return M3uEpisodeMatch{t.left(groupEnd).toString(), t.mid(d, k).toString(), t.mid(f, m).toString(),
                                   t.mid(f + m).toString()};
        }
        return std::nullopt;
    };
    for (qsizetype i = 0; i < n;) {
        if (isSeparator(t[i].unicode())) {
            qsizetype j = i;
            while (j < n && isSeparator(t[j].unicode()))
                ++j;
            // Starting anywhere inside the run leads to the same mark at j; the earliest wins.
            if (auto m = tryAt(j, i))
                return m;
            i = j;
            continue;
        }
        if (auto m = tryAt(i, i))
            return m;
        ++i;
    }
    // (.*?)[\s._-]+(\d{1,2})x(\d{1,3})(.*)$ — at least one separator before the season number.
    for (qsizetype i = 0; i < n;) {
        if (!isSeparator(t[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && isSeparator(t[j].unicode()))
            ++j;
        for (int seasonDigits = 2; seasonDigits >= 1; --seasonDigits) {
            qsizetype k = 0;
            while (k < seasonDigits && j + k < n && isDigit(t[j + k].unicode()))
                ++k;
            if (k != seasonDigits)
                continue;
            const qsizetype x = j + k;
            if (x >= n || t[x] != u'x')
                continue;
            qsizetype m = 0;
            while (m < 3 && x + 1 + m < n && isDigit(t[x + 1 + m].unicode()))
                ++m;
            if (m == 0)
                continue;
            return M3uEpisodeMatch{t.left(i).toString(), t.mid(j, k).toString(), t.mid(x + 1, m).toString(),
                                   t.mid(x + 1 + m).toString()};
        }
        i = j;
    }
    return std::nullopt;
}

QList<M3uEntry> readM3uEntries(const QString &text)
{
    QList<M3uEntry> out;
    readEntries(text, [&](M3uEntry &&e) { out.append(std::move(e)); });
    return out;
}

M3uParseResult parseM3u(const QString &text)
{
    M3uParseResult r;
    QHash<int, qsizetype> seriesIndex;
    // Live channels are most of a playlist: room for every entry spares the list its
    // growth steps, each of which moves every channel read so far.
    const qsizetype entries = QStringView(text).count(u"#EXTINF");
    r.channels.reserve(entries);
    readEntries(text, [&](M3uEntry &&e) {
        if (!isNetworkPlayAddress(e.address, PlayAddressSchemes::Streaming)) {
            if (r.refusedAddresses++ == 0)
                r.firstRefusedAddress = e.address;
            return;
        }
        // Items carry the trimmed group title, as the category ids do, so that filtering
        // by a category finds its items even when the playlist pads the title.
        if (e.group)
            e.group = e.group->trimmed();
        const bool onDemand = isOnDemandAddress(e.address);
        if (onDemand) {
            if (const auto m = matchM3uEpisode(e.title)) {
                const QString seriesName = cleanM3uTitle(m->name);
                if (!seriesName.isEmpty()) {
                    const int seriesId = stableItemId(u"m3u-series:", seriesName.toLower());
                    if (!seriesIndex.contains(seriesId)) {
                        Series s;
                        s.id = seriesId;
                        s.name = seriesName;
                        s.year = yearInParentheses(e.title);
                        s.cover = e.logo;
                        s.plot = e.description;
                        s.categoryId = e.group;
                        seriesIndex.insert(seriesId, r.series.size());
                        r.series.append(std::move(s));
                    }
                    Episode ep;
                    ep.id = stableItemId(u"m3u-ep:", e.address);
                    ep.season = leadingNumber(m->season, 1);
                    ep.number = leadingNumber(m->episode, 0);
                    ep.title = cleanM3uTitle(stripLeadingSeparators(m->rest));
                    if (ep.title.isEmpty())
                        ep.title = QStringLiteral("S%1 E%2").arg(ep.season).arg(ep.number);
                    ep.url = e.address;
                    auto it = r.episodes.find(seriesId);
                    if (it == r.episodes.end())
                        it = r.episodes.insert(seriesId, newEpisodeList());
                    it->append(std::move(ep));
                    return;
                }
            }
            Movie mv;
            mv.id = stableItemId(u"m3u-vod:", e.address);
            mv.name = cleanM3uTitle(e.title);
            mv.url = e.address;
            mv.year = yearInParentheses(e.title);
            mv.plot = e.description;
            mv.poster = e.logo;
            mv.categoryId = e.group;
            r.movies.append(std::move(mv));
            return;
        }
        Channel ch;
        ch.id = stableItemId(u"m3u-live:", e.address);
        ch.name = cleanM3uTitle(e.title);
        ch.url = std::move(e.address);
        ch.logo = std::move(e.logo);
        ch.categoryId = std::move(e.group);
        ch.epgId = std::move(e.tvgId);
        QualityVariants::applyTo(ch);
        r.channels.append(std::move(ch));
    });
    if (r.channels.capacity() > 2 * r.channels.size() + 64)
        r.channels.squeeze();
    for (auto it = r.episodes.begin(); it != r.episodes.end(); ++it)
        std::stable_sort(it->begin(), it->end(), [](const Episode &a, const Episode &b) {
            return a.season != b.season ? a.season < b.season : a.number < b.number;
        });
    return r;
}

M3uParseResult parseM3u(const QByteArray &utf8)
{
    // Pieces of at least 1 MB: below that the threads cost more than they save.
    constexpr qsizetype kMinPiece = 1 << 20;
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype pieceCount = std::min<qsizetype>(threads, utf8.size() / kMinPiece);
    if (pieceCount < 2)
        return parseM3u(QString::fromUtf8(utf8));

    // Cut right after a line feed that an #EXTINF line follows: the reader resets its entry
    // at every #EXTINF line, so each piece reads exactly as it does within the whole. A
    // line feed is never part of a multi-byte sequence, so the pieces decode as the whole.
    QList<QByteArrayView> pieces;
    const QByteArrayView all(utf8);
    qsizetype start = 0;
    for (qsizetype k = 1; k < pieceCount; ++k) {
        const qsizetype target = std::max(start, all.size() * k / pieceCount);
        const qsizetype cut = all.indexOf("\n#EXTINF", target);
        if (cut < 0)
            break;
        pieces.append(all.sliced(start, cut + 1 - start));
        start = cut + 1;
    }
    pieces.append(all.sliced(start));

    QList<M3uParseResult> parts = QtConcurrent::blockingMapped<QList<M3uParseResult>>(
        pieces, [](QByteArrayView piece) { return parseM3u(QString::fromUtf8(piece)); });

    M3uParseResult r;
    qsizetype channels = 0, movies = 0;
    for (const M3uParseResult &p : parts) {
        channels += p.channels.size();
        movies += p.movies.size();
    }
    r.channels.reserve(channels);
    r.movies.reserve(movies);
    QSet<int> known;
    for (M3uParseResult &p : parts) {
        for (Channel &c : p.channels)
            r.channels.append(std::move(c));
        for (Movie &m : p.movies)
            r.movies.append(std::move(m));
        // A series belongs where its first episode entry stands; its episodes are kept in
        // playlist order and sorted once more, as the whole playlist sorts them.
        for (Series &s : p.series) {
            if (known.contains(s.id))
                continue;
            known.insert(s.id);
            r.series.append(std::move(s));
        }
        for (auto it = p.episodes.cbegin(); it != p.episodes.cend(); ++it) {
            auto mine = r.episodes.find(it.key());
            if (mine == r.episodes.end())
                r.episodes.insert(it.key(), it.value());
            else
                mine->append(it.value());
        }
        if (p.refusedAddresses > 0 && r.refusedAddresses == 0)
            r.firstRefusedAddress = p.firstRefusedAddress;
        r.refusedAddresses += p.refusedAddresses;
    }
    for (auto it = r.episodes.begin(); it != r.episodes.end(); ++it)
        std::stable_sort(it->begin(), it->end(), [](const Episode &a, const Episode &b) {
            return a.season != b.season ? a.season < b.season : a.number < b.number;
        });
    return r;
}
