#pragma once
// Provider replies read with simdjson's on-demand parser, straight into a light tree of
// views into the reply, without a QJsonDocument in between. The grammar and the values are
// those of QJsonDocument::fromJson, quirks included, so the decoders built on it answer as
// they did when they read through Qt: a byte-order mark is skipped, the top level must be an
// array or an object, nesting deeper than 1024 is refused, ".5" and "1." are numbers while a
// number that overflows or rounds to zero is not, an unknown escape such as \x stands for the
// character itself, lone surrogates in \u escapes are kept, and of two members with one name
// the last counts.
//
// Long lists are handed over one element at a time (forEachElement), so the tree of one
// element is all that is held besides the reply; short replies are read whole (read).

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

enum class JsonKind : quint8 { Null, False, True, Number, String, Array, Object };

struct JsonNode
{
    static constexpr quint32 kNone = 0xffffffffu;

    std::string_view key;  // members: the name as written between its quotes
    std::string_view text; // strings: as written between the quotes; numbers: the token
    const char *start = nullptr; // containers: the opening bracket
    quint32 next = kNone;  // the next member or element of the same container
    quint32 first = kNone; // containers: the first member or element
    JsonKind kind = JsonKind::Null;
    bool keyEscaped = false; // the name holds backslash escapes
    bool escaped = false;    // the string holds backslash escapes
};

// One element's values (or a whole short reply). Ids stay valid until the tree is read
// again. The views point into the reply: a tree read whole keeps the reply with it, so it may
// outlive its reader; an element's tree is only valid while forEachElement hands it over.
class JsonTree
{
public:
    using Id = quint32;
    static constexpr Id kNone = JsonNode::kNone;

    Id root() const { return m_nodes.empty() ? kNone : 0; }
    const JsonNode &node(Id id) const { return m_nodes[id]; }
    JsonKind kind(Id id) const { return id == kNone ? JsonKind::Null : m_nodes[id].kind; }

    bool isObject(Id id) const { return id != kNone && m_nodes[id].kind == JsonKind::Object; }
    bool isArray(Id id) const { return id != kNone && m_nodes[id].kind == JsonKind::Array; }
    bool isString(Id id) const { return id != kNone && m_nodes[id].kind == JsonKind::String; }
    bool isNumber(Id id) const { return id != kNone && m_nodes[id].kind == JsonKind::Number; }
    // Missing or null: what a QJsonValue reads as undefined or null.
    bool isAbsent(Id id) const { return id == kNone || m_nodes[id].kind == JsonKind::Null; }

    // The last member of `object` with that name; none when it has none or is no object.
    Id member(Id object, std::string_view name) const;
    // For each name, the last member with it (kNone when missing), in one pass over the members.
    void members(Id object, std::span<const std::string_view> names, Id *found) const;
    // The members or elements in order: for (Id c = firstChild(x); c != kNone; c = nextSibling(c)).
    Id firstChild(Id id) const { return id == kNone ? kNone : m_nodes[id].first; }
    Id nextSibling(Id id) const { return m_nodes[id].next; }
    // A member's name as text.
    QString keyText(Id id) const;

    // The text of a string (none for another kind).
    std::optional<QString> string(Id id) const;
    // A number as QJsonValue::toDouble gives it (0 for another kind).
    double number(Id id) const;
    // The value as QJsonValue would hold it (Undefined for none).
    QJsonValue toJsonValue(Id id) const;
    // The compact JSON text of an array or object, as QJsonDocument writes it.
    QString compactText(Id id) const;

    // Whether the string's text equals `ascii` (no escapes needed in it).
    bool stringEquals(Id id, std::string_view ascii) const;

private:
    friend class ProviderJson;
    std::vector<JsonNode> m_nodes;
    QByteArray m_bytes; // the reply the views point into, for a tree read whole (read())
};

class ProviderJson
{
public:
    // What the reply's top level turned out to be.
    enum class Top { Malformed, Array, Object };

    // The reader needs room after the bytes; a body without it is copied once. A reply body
    // read by the HTTP client for a decoder has the room already (see withJsonRoom). A body
    // handed over as the only reference to its bytes (moved in) is given back to the system
    // piece by piece while forEachElement passes over it, so a long list is not held whole
    // next to the records made from it.
    explicit ProviderJson(QByteArray body);
    ~ProviderJson();
    ProviderJson(const ProviderJson &) = delete;
    ProviderJson &operator=(const ProviderJson &) = delete;

    // The whole reply as one tree; its root is the top-level array or object.
    Top read(JsonTree &tree);

    // A top-level array handed over element by element; `element` is the element's id in
    // `tree`, which is emptied for each. `onCount` first learns how many elements follow (to
    // reserve room for them). Once onElement answers false the remaining elements are only
    // checked. A top-level object is checked and answered as Top::Object, without a call.
    // Malformed JSON anywhere answers Top::Malformed, whatever was handed over before.
    template <typename F, typename C>
    Top forEachElement(JsonTree &tree, F &&onElement, C &&onCount)
    {
        struct Call final : ElementSink
        {
            F &f;
            C &c;
            Call(F &fn, C &cn) : f(fn), c(cn) {}
            void expect(size_t count) override { c(count); }
            bool take(const JsonTree &t, JsonTree::Id id) override { return f(t, id); }
        } call(onElement, onCount);
        return walkElements(tree, &call);
    }
    template <typename F>
    Top forEachElement(JsonTree &tree, F &&onElement)
    {
        return forEachElement(tree, std::forward<F>(onElement), [](size_t) {});
    }

    // Why the reply did not read (for the failure text); empty when it read.
    QString errorText() const { return m_error; }

    static constexpr int kMaxDepth = 1024;

private:
    struct ElementSink
    {
        virtual void expect(size_t count) = 0;
        virtual bool take(const JsonTree &tree, JsonTree::Id element) = 0;

    protected:
        ~ElementSink() = default;
    };
    Top walkElements(JsonTree &tree, ElementSink *sink);
    bool start(void *document, std::ptrdiff_t &shift);
    bool start(void *document, std::string_view json, size_t readable, std::ptrdiff_t &shift);

    struct State;
    State *m_state;
    QString m_error;
};

// A body with the room after its bytes that the reader needs, so it is not copied again.
QByteArray withJsonRoom(QByteArray body);
// The room the reader needs after the bytes.
qsizetype jsonRoom();

// --- values the way the catalogue decoders read them ----------------------------------
// The same rules as the QJsonValue parsers of catalogue.h, over a tree value.
std::optional<int> asIntOrNull(const JsonTree &tree, JsonTree::Id id);
std::optional<double> toDoubleOrNull(const JsonTree &tree, JsonTree::Id id);
std::optional<QDateTime> parseDateOrNull(const JsonTree &tree, JsonTree::Id id);
// jsonValueText over a tree value: whole numbers without a fraction, null (and none) "null".
QString jsonValueText(const JsonTree &tree, JsonTree::Id id);
// A field read as text: text, or missing or null (none); any other kind is false with
// "Feld <name> ist kein Text" in `error`.
bool textField(const JsonTree &tree, JsonTree::Id id, std::string_view name, std::optional<QString> &out,
               QString *error);
