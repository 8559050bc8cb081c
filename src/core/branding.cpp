/*
 * Turns the branding JSON text into BrandingValues, with each key checked for its kind and each
 * list trimmed and capped. It then derives the brand's title, font, logo and intro choices from
 * those values. load reads the asset file on a worker thread and stores the result before its
 * future finishes, and a missing file or unreadable JSON leaves every default in place.
 */
#include "core/branding.h"

#include "core/futures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <cmath>

namespace {

// The reading stops at a key of the wrong kind.
struct WrongKind
{
};

QString memberText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 1e15 print without a decimal part, so 8080.0 gives "8080" while 1.5
        // stays "1.5"; arrays, objects and null give empty text.
        return std::trunc(d) == d && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

// A text key: none for absent or null; a non-text value ends the reading.
std::optional<QString> textKey(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Throwing unwinds to the catch in fromJsonText, so every key read after this one keeps its
    // default.
    if (!v.isString())
        throw WrongKind{};
    return v.toString();
}

QString trimmedKey(const QJsonObject &o, const char *key)
{
    return textKey(o, key).value_or(QString()).trimmed();
}

bool isTrue(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only a JSON true counts; the string "true" or the number 1 reads as false.
    return v.isBool() && v.toBool();
}

QStringList trimmedMembers(const QJsonValue &v, int limit)
{
    QStringList out;
    for (const QJsonValue &m : v.toArray()) {
        const QString t = memberText(m).trimmed();
        // Members that are empty after trimming are dropped and do not count toward the limit.
        if (!t.isEmpty())
            out << t;
        if (out.size() == limit)
            break;
    }
    return out;
}

QStringList displayEntries(const QJsonValue &show, int count)
{
    QStringList out;
    const QJsonArray list = show.toArray();
    for (int i = 0; i < count; ++i) {
        // Entry i comes from position i of the show array; a missing, empty or non-array entry
        // becomes "aus", so the result always has count entries.
        const QString t = show.isArray() && i < list.size() ? memberText(list.at(i)).trimmed() : QString();
        out << (t.isEmpty() ? QStringLiteral("aus") : t);
    }
    return out;
}

} // namespace

AccessPreset AccessPreset::fromJson(const QJsonObject &object)
{
    AccessPreset p;
    p.hosts = trimmedMembers(object.value(QLatin1String("hosts")), 10);
    p.show = displayEntries(object.value(QLatin1String("show")), p.hosts.size());
    return p;
}

BrandingValues BrandingValues::fromJsonText(const QByteArray &text)
{
    BrandingValues v;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    // Bad JSON or a top-level array returns all defaults.
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return v;
    const QJsonObject o = doc.object();
    try {
        // A blank appName keeps the product name, while the tagline is taken untrimmed and may be
        // empty.
        if (const QString name = trimmedKey(o, "appName"); !name.isEmpty())
            v.appName = name;
        if (auto tagline = textKey(o, "tagline"))
            v.tagline = *tagline;
        v.hiddenDomain = trimmedKey(o, "hiddenDomain");
        const QJsonValue domains = o.value(QLatin1String("hiddenDomains"));
        v.hiddenDomains = domains.isArray() ? trimmedMembers(domains, 10) : QStringList();
        // hiddenDomain and hiddenDomains are kept in step: a lone domain becomes a one-entry list,
        // otherwise the list's first entry becomes the domain.
        if (v.hiddenDomains.isEmpty() && !v.hiddenDomain.isEmpty())
            v.hiddenDomains = {v.hiddenDomain};
        else if (!v.hiddenDomains.isEmpty())
            v.hiddenDomain = v.hiddenDomains.first();
        v.domainShow = displayEntries(o.value(QLatin1String("domainShow")), v.hiddenDomains.size());
        for (const QJsonValue &m : o.value(QLatin1String("zugaenge")).toArray()) {
            // Members that are not objects or lack a hosts array are skipped; presets left without
            // hosts are not counted, and at most 3 are kept.
            if (!m.isObject() || !m.toObject().value(QLatin1String("hosts")).isArray())
                continue;
            AccessPreset preset = AccessPreset::fromJson(m.toObject());
            if (!preset.hosts.isEmpty())
                v.accessPresets << preset;
            if (v.accessPresets.size() == 3)
                break;
        }
        // With no usable zugaenge, the domain list and its display entries make up the one preset.
        if (v.accessPresets.isEmpty() && !v.hiddenDomains.isEmpty())
            v.accessPresets = {AccessPreset{v.hiddenDomains, v.domainShow}};
        if (const QString pos = trimmedKey(o, "logoPos"); pos == QLatin1String("oben") || pos == QLatin1String("unten"))
            v.logoPos = pos;
        if (const QString intro = trimmedKey(o, "intro"); intro == QLatin1String("zoom") || intro == QLatin1String("video"))
            v.intro = intro;
        v.introSound = isTrue(o, "introTon");
        // Preview stays on unless the key is exactly the string "aus".
        v.preview = o.value(QLatin1String("vorschau")) != QJsonValue(QStringLiteral("aus"));
        v.hasIntroSound = isTrue(o, "hasIntroTon");
        const QJsonValue reseller = o.value(QLatin1String("resellerId"));
        if (!reseller.isUndefined() && !reseller.isNull()) {
            if (!reseller.isDouble())
                throw WrongKind{};
            const double d = std::trunc(reseller.toDouble());
            // The number is truncated, so 42.9 gives 42; a value whose size is 2e9 or more gives
            // 0.
            v.resellerId = std::isfinite(d) && std::abs(d) < 2e9 ? int(d) : 0;
        }
        // The lock only holds when there is a domain to lock to.
        v.lockDomain = isTrue(o, "lockDomain") && !v.hiddenDomain.isEmpty();
        v.hasLogo = isTrue(o, "hasLogo");
        v.hasBackground = isTrue(o, "hasBackground");
        v.accent = trimmedKey(o, "accent");
        v.tmdb = trimmedKey(o, "tmdb");
        v.glass = isTrue(o, "glass");
        v.font = trimmedKey(o, "font");
        v.updateSection = trimmedKey(o, "updateSection");
    } catch (const WrongKind &) {
    }
    return v;
}

Branding::Branding(QString assetPath, QObject *parent) : QObject(parent), m_assetPath(std::move(assetPath)) {}

QFuture<void> Branding::load()
{
    const QString path = m_assetPath;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The file is read on the thread pool; a file that will not open gives the defaults.
    whenFinished(QtConcurrent::run([path] {
                     QFile f(path);
                     if (!f.open(QIODevice::ReadOnly))
                         return BrandingValues{};
                     return BrandingValues::fromJsonText(f.readAll());
                 }),
                 this, [this, promise](const BrandingValues &v) {
                     // m_v is set before the promise finishes, so whoever waits on the returned
                     // future sees the new values.
                     m_v = v;
                     promise->finish();
                 });
    return promise->future();
}

bool Branding::isRebranded() const
{
    // A build that changes only the tagline is not rebranded, so titleLine then still shows the
    // default tagline.
    return m_v.appName != QLatin1String(BrandingValues::kProductName);
}

QString Branding::titleLine() const
{
    const QString separator = QStringLiteral(" · ");
    if (!isRebranded())
        return QLatin1String(BrandingValues::kProductName) + separator + QLatin1String(BrandingValues::kDefaultTagline);
    const QString tagline = m_v.tagline.trimmed();
    // A rebrand with a blank tagline shows the name alone, without the separator.
    return tagline.isEmpty() ? m_v.appName : m_v.appName + separator + tagline;
}

QString Branding::fontFamily() const
{
    if (m_v.font == QLatin1String("serif"))
        return QStringLiteral("Georgia");
    if (m_v.font == QLatin1String("mono"))
        return QStringLiteral("Consolas");
    if (m_v.font == QLatin1String("schmal"))
        return QStringLiteral("Arial Narrow");
    if (m_v.font == QLatin1String("hand"))
        return QStringLiteral("Segoe Script");
    // Any other font value, empty included, leaves the theme's font.
    return QString();
}

bool Branding::usesDrawnLogo() const
{
    // The drawn logo belongs to the plain product only: a logo file or a rebrand turns it off, and
    // the intro choices below then apply.
    return !m_v.hasLogo && !isRebranded();
}

bool Branding::showsBackgroundOnly() const
{
    return !usesDrawnLogo() && m_v.hasBackground;
}

bool Branding::zoomIntro() const
{
    // Unlike videoIntro, the zoom intro also needs a background image.
    return !usesDrawnLogo() && m_v.hasBackground && m_v.intro == QLatin1String("zoom");
}

bool Branding::videoIntro() const
{
    return !usesDrawnLogo() && m_v.intro == QLatin1String("video");
}
