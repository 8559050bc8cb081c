#include "sources/providers/providerjson.h"

#include "core/httpclient.h"
#include "platform/platform.h"
#include "sources/providers/catalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace od = simdjson::ondemand;

namespace {

constexpr qsizetype kRoom = qsizetype(simdjson::SIMDJSON_PADDING);
static_assert(kRoom <= HttpClientOptions::kBodyRoom, "the HTTP client leaves the room the reader needs");
// A long list is read in windows of about this size; what a window held goes back to the
// system once it is read, but for a margin before the next window.
constexpr qsizetype kWindowStep = 8 * 1024 * 1024;
constexpr qsizetype kReleaseMargin = 64 * 1024;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmedToken(std::string_view t)
{
    while (!t.empty() && isJsonSpace(t.back()))
        t.remove_suffix(1);
    return t;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The escapes of a string as Qt reads them: \u needs four hex digits; any other byte after
// the backslash stands for itself, so after the first byte of a multi-byte character the
// rest of that character is no longer valid UTF-8.
bool escapesValid(std::string_view inner)
{
    const char *p = inner.data();
    const char *end = p + inner.size();
    while ((p = static_cast<const char *>(std::memchr(p, '\\', size_t(end - p))))) {
        if (end - p < 2)
            return false;
        const unsigned char c = static_cast<unsigned char>(p[1]);
        if (c == 'u') {
            if (end - p < 6)
                return false;
            for (int i = 2; i < 6; ++i)
                if (hexValue(p[i]) < 0)
                    return false;
            p += 6;
        } else if (c >= 0x80) {
            if (end - p > 2 && (static_cast<unsigned char>(p[2]) & 0xC0) == 0x80)
                return false;
            p += 2;
        } else {
            p += 2;
        }
    }
    return true;
}

// UTF-8 text as it stands: QString::fromUtf8 would take a leading U+FEFF for a byte-order
// mark and drop it.
void appendUtf8(QString &out, const char *p, qsizetype n)
{
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        out += QChar(0xFEFF);
        p += 3;
        n -= 3;
    }
    out += QString::fromUtf8(p, n);
}

QString unescape(std::string_view inner)
{
    QString out;
    out.reserve(qsizetype(inner.size()));
    const char *p = inner.data();
    const char *end = p + inner.size();
    while (p < end) {
        const char *slash = static_cast<const char *>(std::memchr(p, '\\', size_t(end - p)));
        const char *stop = slash ? slash : end;
        if (stop > p)
            appendUtf8(out, p, qsizetype(stop - p));
        if (!slash)
            break;
        const char c = slash[1];
        switch (c) {
        case 'b': out += QChar(0x8); break;
        case 'f': out += QChar(0xc); break;
        case 'n': out += QChar(0xa); break;
        case 'r': out += QChar(0xd); break;
        case 't': out += QChar(0x9); break;
        case 'u': {
            char16_t u = 0;
            for (int i = 2; i < 6; ++i)
                u = char16_t((u << 4) | hexValue(slash[i]));
            out += QChar(u);
            p = slash + 6;
            continue;
        }
        default: out += QLatin1Char(c); break; // " \ / and every other character: itself
        }
        p = slash + 2;
    }
    return out;
}

// A number token the way Qt's parser scans it: an optional minus, a single zero or digits,
// an optional point with digits (none is fine), an optional exponent.
struct NumberShape
{
    bool valid = false;
    bool plainInteger = false; // no point, no exponent: may be read as a 64-bit integer
    bool nonZeroDigit = false; // a digit 1-9 before the exponent
    bool digits = false;       // any digit before the point
};

NumberShape shapeOf(std::string_view t)
{
    NumberShape s;
    const char *p = t.data();
    const char *end = p + t.size();
    if (p < end && *p == '-')
        ++p;
    if (p < end && *p == '0') {
        ++p;
        s.digits = true;
    } else {
        while (p < end && isDigit(*p)) {
            s.digits = true;
            s.nonZeroDigit = s.nonZeroDigit || *p != '0';
            ++p;
        }
    }
    bool point = false, exponent = false;
    if (p < end && *p == '.') {
        point = true;
        ++p;
        while (p < end && isDigit(*p)) {
            s.nonZeroDigit = s.nonZeroDigit || *p != '0';
            ++p;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        exponent = true;
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        while (p < end && isDigit(*p))
            ++p;
    }
    s.valid = p == end && !t.empty();
    s.plainInteger = !point && !exponent;
    return s;
}

// The double of a number token: std::from_chars rounds as Qt's conversion does. None where
// Qt refuses the number: no digits, out of range, or a non-zero number that rounds to zero.
std::optional<double> doubleOf(std::string_view t, const NumberShape &shape)
{
    double d = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(d))
        return std::nullopt;
    if (d == 0) {
        if (shape.nonZeroDigit)
            return std::nullopt;
        return 0.0; // Qt keeps every zero as the integer 0, so "-0" reads as 0
    }
    return d;
}

// Plain integers of up to 15 digits need no conversion to be known valid.
bool shortInteger(std::string_view t)
{
    return t.size() <= 15;
}

std::optional<qint64> int64Of(std::string_view t)
{
    qint64 n = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        return std::nullopt;
    return n;
}

} // namespace

// --- reading --------------------------------------------------------------------------

struct ProviderJson::State
{
    QByteArray body;       // with the room after the bytes; what the tree's views point into
    std::string_view json; // the bytes after a byte-order mark
    QByteArray cleaned;    // see ProviderJson::start
    od::parser parser;
};

namespace {

struct Walk
{
    JsonTree::Id add(od::value &v, std::string_view key, bool keyEscaped, int depth);
    JsonTree::Id addObject(od::object &object, JsonNode n, int depth);
    JsonTree::Id addArray(od::array &array, JsonNode n, int depth);

    // The views of a node are kept into the reply itself, also when the parser reads a
    // cleaned copy of it.
    std::string_view own(std::string_view v) const
    {
        return v.empty() ? v : std::string_view(v.data() - shift, v.size());
    }
    JsonTree::Id push(JsonNode n)
    {
        nodes->push_back(n);
        return JsonTree::Id(nodes->size() - 1);
    }
    JsonTree::Id fail(const char *why)
    {
        if (ok) {
            ok = false;
            error = QString::fromUtf8(why);
        }
        return JsonTree::kNone;
    }

    std::vector<JsonNode> *nodes = nullptr;
    std::ptrdiff_t shift = 0; // the parsed copy's address minus the reply's
    bool ok = true;
    QString error;
};

// A member's name runs from the character after its opening quote to the closing one.
std::string_view keyOf(const char *p, bool &escaped)
{
    const char *q = p;
    escaped = false;
    while (*q != '"') {
        if (*q == '\\') {
            escaped = true;
            q += 2;
        } else {
            ++q;
        }
    }
    return std::string_view(p, size_t(q - p));
}

JsonTree::Id Walk::addObject(od::object &object, JsonNode n, int depth)
{
    if (depth > ProviderJson::kMaxDepth)
        return fail("zu tief verschachtelt");
    n.kind = JsonKind::Object;
    const JsonTree::Id id = push(n);
    JsonTree::Id last = JsonTree::kNone;
    for (auto member : object) {
        od::field field;
        if (std::move(member).get(field))
            return fail("Objekt unvollständig");
        bool escaped = false;
        const std::string_view name = own(keyOf(field.key().raw(), escaped));
        if (escaped && !escapesValid(name))
            return fail("ungültige Escape-Folge");
        const JsonTree::Id child = add(field.value(), name, escaped, depth + 1);
        if (!ok)
            return JsonTree::kNone;
        if (last == JsonTree::kNone)
            (*nodes)[id].first = child;
        else
            (*nodes)[last].next = child;
        last = child;
    }
    return id;
}

JsonTree::Id Walk::addArray(od::array &array, JsonNode n, int depth)
{
    if (depth > ProviderJson::kMaxDepth)
        return fail("zu tief verschachtelt");
    n.kind = JsonKind::Array;
    const JsonTree::Id id = push(n);
    JsonTree::Id last = JsonTree::kNone;
    for (auto element : array) {
        od::value value;
        if (element.get(value))
            return fail("Liste unvollständig");
        const JsonTree::Id child = add(value, {}, false, depth + 1);
        if (!ok)
            return JsonTree::kNone;
        if (last == JsonTree::kNone)
            (*nodes)[id].first = child;
        else
            (*nodes)[last].next = child;
        last = child;
    }
    return id;
}

JsonTree::Id Walk::add(od::value &v, std::string_view key, bool keyEscaped, int depth)
{
    const std::string_view token = v.raw_json_token();
    if (token.empty())
        return fail("Wert fehlt");
    JsonNode n;
    n.key = key;
    n.keyEscaped = keyEscaped;
    switch (token.front()) {
    case '{': {
        od::object object;
        if (v.get_object().get(object))
            return fail("Objekt unlesbar");
        n.start = token.data() - shift;
        return addObject(object, n, depth);
    }
    case '[': {
        od::array array;
        if (v.get_array().get(array))
            return fail("Liste unlesbar");
        n.start = token.data() - shift;
        return addArray(array, n, depth);
    }
    case '"': {
        // Taken here rather than skipped: skipping a string that a colon follows would take
        // it for a member's name, and accept ["a": 1] as a list.
        od::raw_json_string raw;
        if (v.get_raw_json_string().get(raw))
            return fail("Text unlesbar");
        const std::string_view t = own(trimmedToken(token));
        if (t.size() < 2 || t.back() != '"')
            return fail("Text unvollständig");
        n.kind = JsonKind::String;
        n.text = t.substr(1, t.size() - 2);
        n.escaped = std::memchr(n.text.data(), '\\', n.text.size()) != nullptr;
        if (n.escaped && !escapesValid(n.text))
            return fail("ungültige Escape-Folge");
        return push(n);
    }
    default:
        break;
    }
    const std::string_view t = trimmedToken(token);
    if (t == "true") {
        n.kind = JsonKind::True;
    } else if (t == "false") {
        n.kind = JsonKind::False;
    } else if (t == "null") {
        n.kind = JsonKind::Null;
    } else {
        const NumberShape shape = shapeOf(t);
        if (!shape.valid)
            return fail("ungültiger Wert");
        if (!(shape.plainInteger && shape.digits && shortInteger(t)) && !doubleOf(t, shape))
            return fail("ungültige Zahl");
        n.kind = JsonKind::Number;
        n.text = own(t);
    }
    return push(n);
}

// A copy of the reply in which control characters inside strings, and a byte that is not
// ASCII right after a backslash, are blanks. Qt takes them as they are, simdjson refuses them
// (the second as broken UTF-8); the tree reads the strings from the reply itself, so they keep
// their characters. Bytes outside strings are left alone.
QByteArray blankedControls(std::string_view json)
{
    QByteArray copy;
    copy.reserve(qsizetype(json.size()) + kRoom);
    copy.append(json.data(), qsizetype(json.size()));
    char *p = copy.data();
    const char *end = p + copy.size();
    bool inString = false;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            if (p + 1 < end && (static_cast<unsigned char>(p[1]) < 0x20 || static_cast<unsigned char>(p[1]) >= 0x80))
                p[1] = ' ';
            ++p;
        } else if (c == '"') {
            inString = false;
        } else if (c < 0x20) {
            *p = ' ';
        }
    }
    return copy;
}

const char *readerError(simdjson::error_code e)
{
    switch (e) {
    case simdjson::UTF8_ERROR: return "ungültiges UTF-8";
    case simdjson::UNCLOSED_STRING: return "Text ohne Ende";
    case simdjson::EMPTY: return "leer";
    case simdjson::CAPACITY:
    case simdjson::MEMALLOC: return "zu groß zum Lesen";
    default: return "ungültige Struktur";
    }
}

} // namespace

ProviderJson::ProviderJson(QByteArray body) : m_state(new State)
{
    m_state->body = withJsonRoom(std::move(body));
    std::string_view json(m_state->body.constData(), size_t(m_state->body.size()));
    // Qt skips a UTF-8 byte-order mark in front of a longer text.
    if (json.size() > 3 && json.substr(0, 3) == "\xEF\xBB\xBF")
        json.remove_prefix(3);
    m_state->json = json;
}

ProviderJson::~ProviderJson()
{
    delete m_state;
}

// Starts a document over `json` (the reply or a window of it; `readable` bytes may be read
// from its start), or over a copy with blanked control characters when it has some inside
// its strings; `shift` tells how far the parsed text lies from the reply. False with the
// reason when the bytes do not begin a document.
bool ProviderJson::start(void *document, std::string_view json, size_t readable, std::ptrdiff_t &shift)
{
    od::document &doc = *static_cast<od::document *>(document);
    od::parser &parser = m_state->parser;
    shift = 0;
    if (parser.capacity() < json.size() || parser.max_depth() < size_t(kMaxDepth) + 8) {
        if (parser.allocate(std::max<size_t>(json.size(), 64), size_t(kMaxDepth) + 8)) {
            m_error = QString::fromUtf8(readerError(simdjson::MEMALLOC));
            return false;
        }
    }
    simdjson::error_code e = parser.iterate(json.data(), json.size(), readable).get(doc);
    if (e == simdjson::UNESCAPED_CHARS || e == simdjson::UTF8_ERROR) {
        m_state->cleaned = blankedControls(json);
        shift = m_state->cleaned.constData() - json.data();
        json = std::string_view(m_state->cleaned.constData(), json.size());
        e = parser.iterate(json.data(), json.size(), size_t(m_state->cleaned.capacity())).get(doc);
    }
    if (e) {
        m_error = QString::fromUtf8(readerError(e));
        return false;
    }
    return true;
}

bool ProviderJson::start(void *document, std::ptrdiff_t &shift)
{
    // Everything up to the end of the allocation may be read, and the byte after the text is
    // the terminating zero of the byte array, so the parser never meets stale bytes there.
    const std::string_view json = m_state->json;
    const size_t readable = size_t(m_state->body.constData() + m_state->body.capacity() - json.data());
    return start(document, json, readable, shift);
}

namespace {

// After the top-level value only white space may follow.
bool atEnd(od::document &doc)
{
    const char *where = nullptr;
    return doc.current_location().get(where) == simdjson::OUT_OF_BOUNDS;
}

// The first character of the top-level value; 0 when it has none.
char topCharacter(od::document &doc)
{
    std::string_view token;
    if (doc.raw_json_token().get(token) || token.empty())
        return 0;
    return token.front();
}

} // namespace

ProviderJson::Top ProviderJson::read(JsonTree &tree)
{
    tree.m_nodes.clear();
    tree.m_bytes = m_state->body;
    od::document doc;
    Walk walk;
    if (!start(&doc, walk.shift))
        return Top::Malformed;
    walk.nodes = &tree.m_nodes;
    const char first = topCharacter(doc);
    JsonNode n;
    std::string_view token;
    if (doc.raw_json_token().get(token) == simdjson::SUCCESS)
        n.start = token.data() - walk.shift;
    if (first == '[') {
        od::array array;
        if (doc.get_array().get(array))
            walk.fail("Liste unvollständig");
        else
            walk.addArray(array, n, 1);
    } else if (first == '{') {
        od::object object;
        if (doc.get_object().get(object))
            walk.fail("Objekt unvollständig");
        else
            walk.addObject(object, n, 1);
    } else {
        walk.fail("weder Liste noch Objekt");
    }
    if (walk.ok && !atEnd(doc))
        walk.fail("Zeichen nach dem Ende");
    if (!walk.ok) {
        m_error = walk.error;
        tree.m_nodes.clear();
        return Top::Malformed;
    }
    return first == '[' ? Top::Array : Top::Object;
}

namespace {

// A long top-level list cut into windows at commas between its elements, about `step` bytes
// each, so that each is read as a list of its own: the parser's index of one window is all it
// holds at a time. Positions count from the list's opening bracket. Not ok when the text does
// not look like one list with nothing after it; the reply is then read in one piece, which
// finds what is wrong with it.
struct ListCuts
{
    std::vector<size_t> cuts; // the commas where one window ends and the next begins
    size_t open = 0;          // the opening bracket
    size_t close = 0;         // the closing bracket
    size_t elements = 0;      // at most this many elements
    bool ok = false;
};

ListCuts cutsOf(std::string_view json, size_t step)
{
    ListCuts out;
    const char *base = json.data();
    const char *p = base;
    const char *end = base + json.size();
    while (p < end && isJsonSpace(*p))
        ++p;
    if (p == end || *p != '[')
        return out;
    out.open = size_t(p - base);
    int depth = 0;
    size_t commas = 0;
    bool content = false;
    size_t windowStart = out.open;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '"') {
            // To the closing quote: one not preceded by an odd run of backslashes.
            const char *q = p + 1;
            for (;;) {
                q = static_cast<const char *>(std::memchr(q, '"', size_t(end - q)));
                if (!q)
                    return out;
                const char *b = q;
                while (b > p + 1 && b[-1] == '\\')
                    --b;
                if ((q - b) % 2 == 0)
                    break;
                ++q;
            }
            p = q;
            content = true;
        } else if (c == '[' || c == '{') {
            ++depth;
            content = content || depth > 1;
        } else if (c == ']' || c == '}') {
            if (--depth == 0) {
                out.close = size_t(p - base);
                break;
            }
            if (depth < 0)
                return out;
        } else if (c == ',' && depth == 1) {
            ++commas;
            if (size_t(p - base) - windowStart >= step) {
                out.cuts.push_back(size_t(p - base));
                windowStart = size_t(p - base);
            }
        } else if (!isJsonSpace(c)) {
            content = true;
        }
    }
    if (p == end)
        return out;
    for (++p; p < end; ++p)
        if (!isJsonSpace(*p))
            return out;
    out.elements = content ? commas + 1 : 0;
    out.ok = true;
    return out;
}

} // namespace

ProviderJson::Top ProviderJson::walkElements(JsonTree &tree, ElementSink *sink)
{
    tree.m_nodes.clear();
    const std::string_view json = m_state->json;
    size_t lead = 0;
    while (lead < json.size() && isJsonSpace(json[lead]))
        ++lead;
    const char first = lead < json.size() ? json[lead] : 0;
    if (first == '{')
        return read(tree) == Top::Malformed ? Top::Malformed : (tree.m_nodes.clear(), Top::Object);
    if (first != '[') {
        read(tree); // not a document; reading it tells why
        tree.m_nodes.clear();
        return Top::Malformed;
    }

    // A long list is read window by window, so the parser's index covers one window at a time
    // instead of the whole reply. A reply held by nobody else is cut in place (the comma
    // between two windows becomes their brackets) and its pages go back to the system as the
    // windows pass; a shared one is copied window by window into one scratch buffer.
    const bool own = m_state->body.isDetached();
    ListCuts cuts;
    if (json.size() >= size_t(kWindowStep) * 2)
        cuts = cutsOf(json, size_t(kWindowStep));
    if (!cuts.ok) {
        cuts = ListCuts();
        cuts.close = json.size() - 1;
    }

    Walk walk;
    walk.nodes = &tree.m_nodes;
    bool taking = true;
    bool counted = false;
    const bool inPlace = cuts.ok && own;
    char *data = inPlace ? m_state->body.data() + (json.data() - m_state->body.constData()) : nullptr;
    QByteArray scratch;
    size_t windowStart = cuts.ok ? cuts.open : 0;
    for (size_t w = 0; w <= cuts.cuts.size(); ++w) {
        const bool last = w == cuts.cuts.size();
        const size_t windowEnd = last ? json.size() : cuts.cuts[w] + 1;
        std::string_view window = json.substr(windowStart, windowEnd - windowStart);
        size_t readable = size_t(m_state->body.constData() + m_state->body.capacity() - window.data());
        if (inPlace && !last) {
            data[cuts.cuts[w]] = ']'; // the comma closes this window...
        } else if (cuts.ok) {
            // "[", the window's elements, "]" (the last window keeps its own closing bracket).
            scratch.resize(0);
            scratch.reserve(qsizetype(window.size()) + kRoom);
            scratch.append('[');
            scratch.append(window.data() + 1, qsizetype(window.size() - (last ? 1 : 2)));
            if (!last)
                scratch.append(']');
            readable = size_t(scratch.capacity());
            window = std::string_view(scratch.constData(), size_t(scratch.size()));
        }
        od::document doc;
        std::ptrdiff_t shift = 0;
        if (!start(&doc, window, readable, shift))
            return Top::Malformed;
        // The tree's views point into the reply, wherever the parser read the window from.
        walk.shift = shift + (window.data() - (json.data() + windowStart));
        od::array array;
        if (doc.get_array().get(array)) {
            m_error = QStringLiteral("Liste unvollständig");
            return Top::Malformed;
        }
        if (!counted) {
            // Counting walks the structure once more without reading a value; it lets the
            // decoder make its list once at its final size instead of growing it.
            size_t count = cuts.elements;
            if (!cuts.ok && array.count_elements().get(count)) {
                m_error = QStringLiteral("Liste unvollständig");
                return Top::Malformed;
            }
            sink->expect(count);
            counted = true;
        }
        for (auto element : array) {
            od::value value;
            if (element.get(value)) {
                m_error = QStringLiteral("Liste unvollständig");
                tree.m_nodes.clear();
                return Top::Malformed;
            }
            tree.m_nodes.clear();
            const JsonTree::Id id = walk.add(value, {}, false, 2);
            if (!walk.ok) {
                m_error = walk.error;
                tree.m_nodes.clear();
                return Top::Malformed;
            }
            if (taking)
                taking = sink->take(tree, id);
        }
        tree.m_nodes.clear();
        if (!atEnd(doc)) {
            m_error = QStringLiteral("Zeichen nach dem Ende");
            return Top::Malformed;
        }
        if (!last) {
            if (inPlace) {
                data[cuts.cuts[w]] = '['; // ...and opens the next
                // Nothing before the next window is read again.
                platform::releasePages(data + windowStart, qsizetype(cuts.cuts[w] - windowStart) - kReleaseMargin);
            }
            windowStart = cuts.cuts[w];
        }
    }
    return Top::Array;
}

qsizetype jsonRoom()
{
    return kRoom;
}

QByteArray withJsonRoom(QByteArray body)
{
    // Reading past the bytes stays inside the allocation; the bytes there are never used.
    if (body.capacity() - body.size() >= kRoom)
        return body;
    QByteArray padded;
    padded.reserve(body.size() + kRoom);
    padded.append(body);
    return padded;
}

// --- the tree -------------------------------------------------------------------------

namespace {

bool keyIs(const JsonNode &n, std::string_view name)
{
    if (!n.keyEscaped)
        return n.key == name;
    const QString text = unescape(n.key);
    return text == QLatin1String(name.data(), qsizetype(name.size()));
}

} // namespace

JsonTree::Id JsonTree::member(Id object, std::string_view name) const
{
    Id found = kNone;
    members(object, std::span<const std::string_view>(&name, 1), &found);
    return found;
}

void JsonTree::members(Id object, std::span<const std::string_view> names, Id *found) const
{
    for (size_t i = 0; i < names.size(); ++i)
        found[i] = kNone;
    if (!isObject(object))
        return;
    for (Id c = m_nodes[object].first; c != kNone; c = m_nodes[c].next) {
        const JsonNode &n = m_nodes[c];
        for (size_t i = 0; i < names.size(); ++i) {
            if (n.keyEscaped ? keyIs(n, names[i]) : (n.key.size() == names[i].size() && n.key == names[i])) {
                found[i] = c;
                break;
            }
        }
    }
}

QString JsonTree::keyText(Id id) const
{
    // A name keeps a leading U+FEFF, so that looking it up behaves as in an object Qt parsed
    // (where "\uFEFFname" is not "name").
    const JsonNode &n = m_nodes[id];
    if (n.keyEscaped)
        return unescape(n.key);
    QString out;
    appendUtf8(out, n.key.data(), qsizetype(n.key.size()));
    return out;
}

std::optional<QString> JsonTree::string(Id id) const
{
    if (!isString(id))
        return std::nullopt;
    const JsonNode &n = m_nodes[id];
    return n.escaped ? unescape(n.text) : QString::fromUtf8(n.text.data(), qsizetype(n.text.size()));
}

bool JsonTree::stringEquals(Id id, std::string_view ascii) const
{
    if (!isString(id))
        return false;
    const JsonNode &n = m_nodes[id];
    if (!n.escaped)
        return n.text == ascii;
    return unescape(n.text) == QLatin1String(ascii.data(), qsizetype(ascii.size()));
}

double JsonTree::number(Id id) const
{
    if (!isNumber(id))
        return 0;
    const std::string_view t = m_nodes[id].text;
    return doubleOf(t, shapeOf(t)).value_or(0);
}

QJsonValue JsonTree::toJsonValue(Id id) const
{
    if (id == kNone)
        return QJsonValue(QJsonValue::Undefined);
    const JsonNode &n = m_nodes[id];
    switch (n.kind) {
    case JsonKind::Null: return QJsonValue(QJsonValue::Null);
    case JsonKind::False: return QJsonValue(false);
    case JsonKind::True: return QJsonValue(true);
    case JsonKind::String: return QJsonValue(*string(id));
    case JsonKind::Number: {
        // Qt keeps a plain integer that fits 64 bits exactly, and any other number that is
        // whole and fits as that integer.
        if (shapeOf(n.text).plainInteger)
            if (const auto i = int64Of(n.text))
                return QJsonValue(*i);
        const double d = number(id);
        if (std::floor(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return QJsonValue(qint64(d));
        return QJsonValue(d);
    }
    case JsonKind::Array: {
        QJsonArray a;
        for (Id c = n.first; c != kNone; c = m_nodes[c].next)
            a.append(toJsonValue(c));
        return a;
    }
    case JsonKind::Object: {
        QJsonObject o;
        for (Id c = n.first; c != kNone; c = m_nodes[c].next)
            o.insert(keyText(c), toJsonValue(c)); // a later member of the same name replaces
        return o;
    }
    }
    return QJsonValue(QJsonValue::Undefined);
}

QString JsonTree::compactText(Id id) const
{
    if (!isArray(id) && !isObject(id))
        return QString();
    // The container's own text: up to its closing bracket, strings skipped. The document
    // has been read whole, so the brackets match.
    const char *p = m_nodes[id].start;
    int depth = 0;
    const char *q = p;
    for (;; ++q) {
        const char c = *q;
        if (c == '"') {
            for (++q; *q != '"'; ++q)
                if (*q == '\\')
                    ++q;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0)
                break;
        }
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(p, qsizetype(q - p + 1)));
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

// --- values ---------------------------------------------------------------------------

std::optional<int> asIntOrNull(const JsonTree &tree, JsonTree::Id id)
{
    if (tree.isNumber(id)) {
        const std::string_view t = tree.node(id).text;
        if (t.size() <= 9 && shapeOf(t).plainInteger) {
            int n = 0;
            std::from_chars(t.data(), t.data() + t.size(), n);
            return n;
        }
        return wholeIntOf(tree.number(id));
    }
    if (tree.isString(id)) {
        const JsonNode &n = tree.node(id);
        if (!n.escaped) {
            // Plain ASCII text: read in place, the same rules as decimalIntOf.
            std::string_view t = n.text;
            bool ascii = true;
            for (char c : t)
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (ascii) {
                auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
                while (!t.empty() && space(t.front()))
                    t.remove_prefix(1);
                while (!t.empty() && space(t.back()))
                    t.remove_suffix(1);
                bool negative = false;
                if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
                    negative = t.front() == '-';
                    t.remove_prefix(1);
                }
                if (t.empty())
                    return std::nullopt;
                for (char c : t)
                    if (!isDigit(c))
                        return std::nullopt;
                qint64 value = 0;
                for (char c : t) {
                    value = value * 10 + (c - '0');
                    if (value > qint64(std::numeric_limits<int>::max()) + 1)
                        return std::nullopt;
                }
                if (negative)
                    value = -value;
                if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
                    return std::nullopt;
                return int(value);
            }
        }
        return decimalIntOf(*tree.string(id));
    }
    return std::nullopt;
}

std::optional<double> toDoubleOrNull(const JsonTree &tree, JsonTree::Id id)
{
    if (tree.isNumber(id))
        return tree.number(id);
    if (!tree.isString(id))
        return std::nullopt;
    const JsonNode &n = tree.node(id);
    if (!n.escaped && n.text.size() <= 64) {
        // Short ASCII text (a rating such as "7.5") read without making a string first.
        char16_t wide[64];
        bool ascii = true;
        for (size_t i = 0; i < n.text.size() && ascii; ++i) {
            const unsigned char c = static_cast<unsigned char>(n.text[i]);
            ascii = c < 0x80;
            wide[i] = c;
        }
        if (ascii)
            return realOf(QStringView(wide, qsizetype(n.text.size())));
    }
    return realOf(*tree.string(id));
}

std::optional<QDateTime> parseDateOrNull(const JsonTree &tree, JsonTree::Id id)
{
    if (!tree.isString(id))
        return std::nullopt;
    return parseDateText(*tree.string(id));
}

QString jsonValueText(const JsonTree &tree, JsonTree::Id id)
{
    switch (tree.kind(id)) {
    case JsonKind::Null: return QStringLiteral("null");
    case JsonKind::False: return QStringLiteral("false");
    case JsonKind::True: return QStringLiteral("true");
    case JsonKind::Number: {
        const std::string_view t = tree.node(id).text;
        if (t.size() <= 15 && shapeOf(t).plainInteger && t != "-0")
            return QString::fromLatin1(t.data(), qsizetype(t.size()));
        return numberText(tree.number(id));
    }
    case JsonKind::String: return *tree.string(id);
    case JsonKind::Array:
    case JsonKind::Object: return tree.compactText(id);
    }
    return QStringLiteral("null");
}

bool textField(const JsonTree &tree, JsonTree::Id id, std::string_view name, std::optional<QString> &out,
               QString *error)
{
    if (tree.isString(id)) {
        out = tree.string(id);
        return true;
    }
    out.reset();
    if (tree.isAbsent(id))
        return true;
    if (error)
        *error = QStringLiteral("Feld %1 ist kein Text").arg(QLatin1String(name.data(), qsizetype(name.size())));
    return false;
}
