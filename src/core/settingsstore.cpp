#include "core/settingsstore.h"

#include "core/wholenumbers.h"

#include "core/clock.h"
#include "core/futures.h"
#include "core/geheimfach.h"
#include "core/hashing.h"
#include "core/log.h"
#include "core/orderedjson.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

SettingsStore *g_instance = nullptr;

const QString kXtream = QStringLiteral("xtream");


// --- per-key readers: a key that is absent, null or of another type keeps its default ---

bool readText(const QJsonObject &o, const char *key, QString &field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return false;
    field = v.toString();
    return true;
}

void readBool(const QJsonObject &o, const char *key, bool &field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool())
        field = v.toBool();
}

void readNumber(const QJsonObject &o, const char *key, double &field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble() && std::isfinite(v.toDouble()))
        field = v.toDouble();
}

// A JSON integer: a number without a fraction that fits.
template <typename I>
void readInteger(const QJsonObject &o, const char *key, I &field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return;
    if (const auto n = exactWhole<I>(v.toDouble()))
        field = *n;
}

template <typename I>
std::optional<I> truncated(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    return exactWhole<I>(std::trunc(v.toDouble())); // 2^63 itself is out of range too
}

QStringList nonBlankTexts(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        if (e.isString() && !e.toString().trimmed().isEmpty())
            out << e.toString();
    return out;
}

QString valueAsText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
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

OrderedJson textList(const QStringList &list)
{
    OrderedJson a = OrderedJson::array();
    for (const QString &s : list)
        a.append(s);
    return a;
}

template <typename M>
OrderedJson numberMap(const M &map)
{
    OrderedJson o = OrderedJson::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), OrderedJson(it.value()));
    return o;
}

OrderedJson optionalText(const std::optional<QString> &v)
{
    return v ? OrderedJson(*v) : OrderedJson(QJsonValue(QJsonValue::Null));
}

} // namespace

QFuture<void> finishedFuture()
{
    return readyFuture();
}

double roundBildRandValue(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    const double rounded = std::round(value * 2.0) / 2.0;
    return std::clamp(rounded, 0.0, 10.0);
}

// --- LineMap ---------------------------------------------------------------------------

QString LineMap::value(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.first == key)
            return e.second;
    return QString();
}

bool LineMap::contains(const QString &key) const
{
    for (const auto &e : m_entries)
        if (e.first == key)
            return true;
    return false;
}

void LineMap::set(const QString &key, const QString &value)
{
    for (auto &e : m_entries)
        if (e.first == key) {
            e.second = value;
            return;
        }
    m_entries.append({key, value});
}

void LineMap::remove(const QString &key)
{
    m_entries.removeIf([&](const auto &e) { return e.first == key; });
}

LineMap LineMap::normalised(const QJsonObject &o)
{
    LineMap m;
    auto text = [&](const char *key) { return valueAsText(o.value(QLatin1String(key))); };
    for (const char *key : {"id", "name", "host", "user", "pass"})
        m.set(QLatin1String(key), text(key));
    const QString kind = text("kind");
    m.set(QStringLiteral("kind"), o.contains(QLatin1String("kind")) && !o.value(QLatin1String("kind")).isNull()
                                      ? kind : kXtream);
    m.set(QStringLiteral("url"), text("url"));
    if (text("hidden") == QLatin1String("1"))
        m.set(QStringLiteral("hidden"), QStringLiteral("1"));
    for (const char *key : {"dlmax", "hosts", "hostmode", "hostshow", "fern"})
        if (!text(key).isEmpty())
            m.set(QLatin1String(key), text(key));
    if (text("fernhosts") == QLatin1String("1"))
        m.set(QStringLiteral("fernhosts"), QStringLiteral("1"));
    if (text("leiste") == QLatin1String("0"))
        m.set(QStringLiteral("leiste"), QStringLiteral("0"));
    return m;
}

QJsonObject LineMap::toJsonObject() const
{
    QJsonObject o;
    for (const auto &e : m_entries)
        o.insert(e.first, e.second);
    return o;
}

// --- SyncMarks -------------------------------------------------------------------------

SyncMarks SyncMarks::fromJson(const QJsonValue &value)
{
    SyncMarks m;
    if (!value.isObject())
        return m;
    const QJsonObject o = value.toObject();
    m.konto = o.value(QLatin1String("konto")).toString();
    for (const QJsonValue &v : o.value(QLatin1String("fremd")).toArray())
        if (v.isString())
            m.fremd << v.toString();
    for (const QJsonValue &v : o.value(QLatin1String("weg")).toArray())
        if (v.isString())
            m.weg << v.toString();
    const QJsonObject e = o.value(QLatin1String("e")).toObject();
    for (auto it = e.begin(); it != e.end(); ++it)
        if (it.value().isObject())
            m.e.insert(it.key(), it.value());
    return m;
}

QJsonObject SyncMarks::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("konto"), konto);
    o.insert(QStringLiteral("fremd"), QJsonArray::fromStringList(fremd));
    o.insert(QStringLiteral("weg"), QJsonArray::fromStringList(weg));
    o.insert(QStringLiteral("e"), e);
    return o;
}

// --- line text helpers -----------------------------------------------------------------

QString normaliseServerUrl(const QString &address)
{
    QString t = address.trimmed();
    if (t.isEmpty())
        return QString();
    if (!t.contains(QLatin1String("://")))
        t.prepend(QLatin1String("http://"));
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return QString();
    return t;
}

QString normaliseServerUrlOrKeep(const QString &address)
{
    const QString n = normaliseServerUrl(address);
    return n.isEmpty() ? address : n;
}

QStringList normaliseHostDisplays(const QStringList &entries)
{
    // Canonical display texts: "aus", "name:" with a cleaned label (a blank label means
    // the address is not shown: "aus"), anything else "adresse".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    QStringList out;
    for (const QString &entry : entries) {
        const QString t = entry.trimmed();
        if (t == QLatin1String("aus")) {
            out << t;
        } else if (t.startsWith(QLatin1String("name:"))) {
            QString label = t.mid(5).replace(breaks, QStringLiteral(" ")).trimmed();
            if (label.size() > 40)
                label = label.left(40).trimmed();
            out << (label.isEmpty() ? QStringLiteral("aus") : QStringLiteral("name:") + label);
        } else {
            out << QStringLiteral("adresse");
        }
    }
    return out;
}

QStringList splitLines(const QString &text)
{
    QStringList out;
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const QString &part : text.split(breaks)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QString defaultListName(const QString &address, int lineIndex)
{
    // Only an address written with its scheme names the list; the match is case-sensitive.
    static const QRegularExpression hostPart(QStringLiteral("^https?://([^/:]+)"));
    const QString host = hostPart.match(address).captured(1);
    if (!host.isEmpty())
        return host;
    return lineIndex == 0 ? QStringLiteral("Meine Liste") : QStringLiteral("Liste %1").arg(lineIndex + 1);
}

// --- masking ---------------------------------------------------------------------------

struct SettingsStore::MaskingShared
{
    QMutex mutex;
    MaskingSource source;
};

namespace {
const void *g_maskingOwner = nullptr;
}

// --- SettingsStore ---------------------------------------------------------------------

SettingsStore::SettingsStore(QString dataFolder, Geheimfach *vault, Clock *clock, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_vault(vault),
      m_clock(clock ? clock : Clock::system()), m_masking(std::make_shared<MaskingShared>())
{
    // The log masks what this store knows of the lines. On the store's own thread the
    // answer is built from the values as they stand, so a line added or changed through
    // edit() is masked from the next log line on, before any save; other threads read the
    // snapshot that each such answer, load and save refresh.
    std::weak_ptr<MaskingShared> weak = m_masking;
    g_maskingOwner = m_masking.get();
    QThread *owner = thread();
    setMaskingSource([weak, owner, this]() -> MaskingSource {
        auto shared = weak.lock();
        if (!shared)
            return {};
        if (QThread::currentThread() == owner)
            refreshMaskingSource();
        QMutexLocker lock(&shared->mutex);
        return shared->source;
    });
}

SettingsStore::~SettingsStore()
{
    // A write still on its way reports back to this object; let it land while the object
    // can still take the report (it is then dropped with the object).
    if (m_writing)
        waitForPendingFileWrites();
    if (g_maskingOwner == m_masking.get()) {
        g_maskingOwner = nullptr;
        setMaskingSource({});
    }
    if (g_instance == this)
        g_instance = nullptr;
}

SettingsStore *SettingsStore::instance()
{
    return g_instance;
}

void SettingsStore::setInstance(SettingsStore *store)
{
    g_instance = store;
}

QString SettingsStore::filePath() const
{
    return QDir(m_dataFolder).filePath(QLatin1String(kFileName));
}

bool SettingsStore::isSettingsJson(const QString &text)
{
    return isJsonObjectText(text);
}

void SettingsStore::bumpChangeCounter()
{
    ++m_changeCounter;
    emit changeCounterChanged();
}

void SettingsStore::refreshMaskingSource()
{
    MaskingSource s;
    s.activeUser = m_v.xtreamUsername;
    s.activePassword = m_v.xtreamPassword;
    s.activeHost = m_v.xtreamHost;
    s.activeHosts = m_v.xtreamHosts;
    auto add = [](QStringList &list, const QString &v) {
        if (!v.trimmed().isEmpty() && !list.contains(v))
            list << v;
    };
    add(s.userNames, m_v.xtreamUsername);
    add(s.passwords, m_v.xtreamPassword);
    add(s.otherSecrets, m_v.m3uUrl);
    add(s.otherSecrets, m_v.tmdbApiKey);
    add(s.otherSecrets, m_v.appToken);
    for (const LineMap &line : m_v.playlists) {
        add(s.userNames, line.value(QStringLiteral("user")));
        add(s.passwords, line.value(QStringLiteral("pass")));
        add(s.otherSecrets, line.value(QStringLiteral("url")));
        add(s.otherSecrets, line.value(QStringLiteral("mac")));
    }
    QMutexLocker lock(&m_masking->mutex);
    m_masking->source = s;
}

bool SettingsStore::hasLine() const
{
    const auto filled = [](const QString &v) { return !v.trimmed().isEmpty(); };
    switch (m_v.sourceKind) {
    case SourceKind::m3u:
        return filled(m_v.m3uUrl);
    case SourceKind::stalker:
        return filled(m_v.xtreamHost) && filled(m_v.xtreamUsername);
    case SourceKind::ard:
        return true;
    case SourceKind::xtream:
        break;
    }
    return filled(m_v.xtreamHost) && filled(m_v.xtreamUsername) && filled(m_v.xtreamPassword);
}

QString SettingsStore::activeSourceKey() const
{
    const QString joined = enumName(m_v.sourceKind) + QLatin1Char('|') + m_v.xtreamHost.trimmed().toLower()
        + QLatin1Char('|') + m_v.xtreamUsername.trimmed() + QLatin1Char('|')
        + m_v.m3uUrl.trimmed().toLower();
    return sha256Hex(joined);
}

QString SettingsStore::activeLineKey() const
{
    return sha256Hex(m_v.activePlaylistId + QLatin1Char('|') + activeSourceKey());
}

void SettingsStore::activateLineMap(const LineMap &line)
{
    m_v.activePlaylistId = line.value(QStringLiteral("id"));
    m_v.xtreamHost = line.value(QStringLiteral("host"));
    m_v.xtreamUsername = line.value(QStringLiteral("user"));
    m_v.xtreamPassword = line.value(QStringLiteral("pass"));
    m_v.xtreamHosts = splitLines(line.value(QStringLiteral("hosts")));
    m_v.xtreamModi = splitLines(line.value(QStringLiteral("hostmode")));
    m_v.xtreamAnzeige = normaliseHostDisplays(splitLines(line.value(QStringLiteral("hostshow"))));
    m_v.sourceKind = sourceKindFromName(line.value(QStringLiteral("kind")));
    m_v.m3uUrl = line.value(QStringLiteral("url"));
    if (m_hooks.clearProviderCaches)
        m_hooks.clearProviderCaches();
}

bool SettingsStore::isActiveLineMap(const LineMap &line) const
{
    return line.value(QStringLiteral("id")) == m_v.activePlaylistId;
}

QString SettingsStore::newLineId() const
{
    qint64 ms = m_clock->nowMs();
    auto taken = [this](const QString &id) {
        for (const LineMap &l : m_v.playlists)
            if (l.value(QStringLiteral("id")) == id)
                return true;
        return false;
    };
    QString id = QString::number(ms, 36);
    while (taken(id))
        id = QString::number(++ms, 36);
    return id;
}

QString SettingsStore::joinedFingerprints() const
{
    if (!m_hooks.lineFingerprint)
        return QString();
    QString joined;
    for (const LineMap &l : m_v.playlists)
        joined += m_hooks.lineFingerprint(l);
    return joined;
}

QString SettingsStore::lineSlot(const LineMap &line, int index, const QString &field) const
{
    const QString id = line.value(QStringLiteral("id"));
    return id.isEmpty() ? QStringLiteral("line#%1/%2").arg(index).arg(field)
                        : QStringLiteral("line:%1/%2").arg(id, field);
}

// --- load ------------------------------------------------------------------------------

QFuture<void> SettingsStore::load()
{
    // Opening the vault runs alongside the read; it is awaited before unsealing.
    QFuture<void> opening = m_vault ? m_vault->open() : finishedFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFinished(readJsonWithBackup(filePath(), &SettingsStore::isSettingsJson, kReadLimitBytes), this,
        [this, promise, opening](const ReadResult &result) mutable {
            m_loaded = true;
            m_fileDamaged = result.damaged;
            if (!result.text) {
                refreshMaskingSource();
                promise->finish();
                return;
            }
            readKeys(QJsonDocument::fromJson(result.text->toUtf8()).object());
            auto afterVault = [this, promise] {
                finishLoad();
                promise->finish();
            };
            if (opening.isFinished())
                afterVault();
            else
                whenFinished(opening, this, afterVault);
        });
    return promise->future();
}

void SettingsStore::readKeys(const QJsonObject &o)
{
    SettingsValues &v = m_v;
    auto value = [&](const char *key) { return o.value(QLatin1String(key)); };

    readText(o, "xtreamHost", v.xtreamHost);
    if (value("xtreamHosts").isArray())
        v.xtreamHosts = nonBlankTexts(value("xtreamHosts"));
    if (value("xtreamModi").isArray())
        v.xtreamModi = nonBlankTexts(value("xtreamModi"));
    if (value("xtreamAnzeige").isArray()) {
        QStringList shows;
        for (const QJsonValue &e : value("xtreamAnzeige").toArray())
            shows << valueAsText(e);
        v.xtreamAnzeige = normaliseHostDisplays(shows);
    }
    readText(o, "favoritenHinweisFuer", v.favoritenHinweisFuer);
    readText(o, "xtreamUsername", v.xtreamUsername);
    readText(o, "xtreamPassword", v.xtreamPassword);
    readText(o, "tmdbApiKey", v.tmdbApiKey);
    {
        const QString kind = value("sourceKind").toString();
        v.sourceKind = (kind == QLatin1String("m3u") || kind == QLatin1String("stalker")
                        || kind == QLatin1String("ard"))
            ? sourceKindFromName(kind) : SourceKind::xtream;
    }
    readText(o, "m3uUrl", v.m3uUrl);
    if (value("recordingsPath").isString())
        v.recordingsPath = value("recordingsPath").toString();
    else if (value("recordingsPath").isNull())
        v.recordingsPath.reset();
    if (value("tvMode").isBool()) {
        v.tvMode = value("tvMode").toBool();
        m_tvModeDecided = true;
    }
    {
        auto margin = [&](const char *key, double current) {
            const QJsonValue m = value(key);
            if (m.isUndefined() || m.isNull())
                return current;
            return m.isDouble() ? roundBildRandValue(m.toDouble()) : 0.0;
        };
        v.bildRand = {margin("bildRandWaagerecht", v.bildRand.horizontal),
                      margin("bildRandSenkrecht", v.bildRand.vertical)};
    }
    readBool(o, "bildRandGefragt", v.bildRandGefragt);
    if (auto n = truncated<int>(value("bildRandFrageGezeigt")))
        v.bildRandFrageGezeigt = *n;
    readBool(o, "bundleChannels", v.bundleChannels);
    readBool(o, "metadatenAutomatik", v.metadatenAutomatik);
    readBool(o, "fensterVollbild", v.fensterVollbild);
    if (value("trailerYoutubeOk").isBool())
        v.trailerYoutubeOk = value("trailerYoutubeOk").toBool();
    else if (value("trailerYoutubeOk").isNull())
        v.trailerYoutubeOk.reset();
    readNumber(o, "playerVolume", v.playerVolume);
    readInteger(o, "bufferSecs", v.bufferSecs);
    readBool(o, "bufferAuto", v.bufferAuto);
    readBool(o, "autoStartOnBoot", v.autoStartOnBoot);
    readBool(o, "autoStartOnWake", v.autoStartOnWake);
    readInteger(o, "bufferLearnedLive", v.bufferLearnedLive);
    readInteger(o, "bufferLearnedVod", v.bufferLearnedVod);
    readInteger(o, "vodSortIndex", v.vodSortIndex);
    readBool(o, "vodGridView", v.vodGridView);
    readBool(o, "seriesGridView", v.seriesGridView);
    readText(o, "supportName", v.supportName);
    readInteger(o, "supportHinweisId", v.supportHinweisId);
    readText(o, "supportPubGemeldet", v.supportPubGemeldet);
    readText(o, "anzeigeName", v.anzeigeName);
    readText(o, "anzeigeLogoUrl", v.anzeigeLogoUrl);
    readText(o, "appLanguage", v.appLanguage);
    readText(o, "accent", v.accent);
    readBool(o, "accentSelbst", v.accentSelbst);
    if (value("rolloutPaare").isArray()) {
        v.rolloutPaare.clear();
        for (const QJsonValue &e : value("rolloutPaare").toArray()) {
            const QJsonArray pair = e.toArray();
            if (e.isArray() && pair.size() == 2 && pair[0].isString() && pair[1].isString())
                v.rolloutPaare.append({pair[0].toString(), pair[1].toString()});
        }
    }
    readBool(o, "glassDesign", v.glassDesign);
    readText(o, "optik", v.optik);
    readText(o, "wetterOrt", v.wetterOrt);
    readBool(o, "wetterOrtGefragt", v.wetterOrtGefragt);
    readBool(o, "betaUpdates", v.betaUpdates);
    readBool(o, "tmdbHintShown", v.tmdbHintShown);
    readBool(o, "betaEndeHinweisGezeigt", v.betaEndeHinweisGezeigt);
    readText(o, "boxBefundGezeigt", v.boxBefundGezeigt);
    if (value("boxBefundStand").isString())
        v.boxBefundStand = value("boxBefundStand").toString();
    else if (value("boxBefundStand").isNull())
        v.boxBefundStand.reset();
    readBool(o, "mediathek", v.mediathek);
    readBool(o, "radio", v.radio);
    readBool(o, "safeLiveDecoder", v.safeLiveDecoder);
    readBool(o, "safeFilmDecoder", v.safeFilmDecoder);
    readBool(o, "introAus", v.introAus);
    readBool(o, "naechsteFolgeAus", v.naechsteFolgeAus);
    readNumber(o, "videoScale", v.videoScale);
    auto realMap = [&](const char *key, QMap<QString, double> &field) {
        if (!value(key).isObject())
            return;
        field.clear();
        const QJsonObject m = value(key).toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            if (it.value().isDouble())
                field.insert(it.key(), it.value().toDouble());
    };
    realMap("learnedPixelRates", v.learnedPixelRates);
    realMap("pixelObergrenzen", v.pixelObergrenzen);
    if (value("pixelObergrenzenAm").isObject()) {
        v.pixelObergrenzenAm.clear();
        const QJsonObject m = value("pixelObergrenzenAm").toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            if (auto n = truncated<qint64>(it.value()))
                v.pixelObergrenzenAm.insert(it.key(), *n);
    }
    {
        const QJsonValue legacy = value("learnedPixelRate");
        if (legacy.isDouble() && legacy.toDouble() > 0
            && !v.learnedPixelRates.contains(QStringLiteral("copy")))
            v.learnedPixelRates.insert(QStringLiteral("copy"), legacy.toDouble());
    }
    readBool(o, "exoPlayerLive", v.exoPlayerLive);
    readBool(o, "exoPlayerFilme", v.exoPlayerFilme);
    if (value("exoPlayerFilmeConfigured").isUndefined() || value("exoPlayerFilmeConfigured").isNull())
        v.exoPlayerFilmeConfigured = o.contains(QLatin1String("exoPlayerFilme"));
    else
        readBool(o, "exoPlayerFilmeConfigured", v.exoPlayerFilmeConfigured);
    readBool(o, "tunneling", v.tunneling);
    readBool(o, "afr", v.afr);
    readBool(o, "bildwegTextur", v.bildwegTextur);
    readInteger(o, "leistungsStufe", v.leistungsStufe);
    readInteger(o, "multiviewGemessen", v.multiviewGemessen);
    readInteger(o, "multiviewManuell", v.multiviewManuell);
    readBool(o, "multiviewFensterLaeuft", v.multiviewFensterLaeuft);
    readBool(o, "multiviewFensterGesperrt", v.multiviewFensterGesperrt);
    readBool(o, "liveTexturZuLangsam", v.liveTexturZuLangsam);
    readBool(o, "liveFensterLaeuft", v.liveFensterLaeuft);
    readBool(o, "liveFensterGesperrt", v.liveFensterGesperrt);
    readBool(o, "pufferAufFilmgroesse", v.pufferAufFilmgroesse);
    if (value("playlists").isArray()) {
        v.playlists.clear();
        for (const QJsonValue &e : value("playlists").toArray())
            if (e.isObject())
                v.playlists.append(LineMap::normalised(e.toObject()));
    }
    readText(o, "activePlaylistId", v.activePlaylistId);
    if (!value("linesStand").isUndefined())
        v.linesStand = SyncMarks::fromJson(value("linesStand"));
    readBool(o, "ohneZugang", v.ohneZugang);
    if (value("keymap").isObject()) {
        QMap<QString, int> keymap;
        const QJsonObject m = value("keymap").toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            if (auto n = truncated<int>(it.value()))
                keymap.insert(it.key(), *n);
        v.keymap = keymap;
    }
    QString token;
    if (readText(o, "appToken", token) && !token.trimmed().isEmpty())
        v.appToken = token.trimmed();
}

QString SettingsStore::unsealField(const QString &slot, const QString &stored)
{
    if (stored.isEmpty())
        return stored;
    if (!stored.startsWith(QLatin1String(Geheimfach::kPrefix)))
        m_secretsUnsealedFound = true;
    const UnsealResult r = m_vault ? m_vault->unseal(stored)
                                   : UnsealResult{stored.startsWith(QLatin1String(Geheimfach::kPrefix))
                                                      ? UnsealResult::Status::Unreadable
                                                      : UnsealResult::Status::Plain,
                                                  stored.startsWith(QLatin1String(Geheimfach::kPrefix))
                                                      ? QString() : stored};
    // Remembered so that a value this device cannot open is written back as it was, and so
    // that an unchanged plain value is not lost while no key is at hand.
    m_storedSecrets.insert(slot, {stored, r.value});
    return r.value;
}

void SettingsStore::finishLoad()
{
    SettingsValues &v = m_v;
    m_secretsUnsealedFound = false;
    m_storedSecrets.clear();
    v.xtreamUsername = unsealField(QStringLiteral("xtreamUsername"), v.xtreamUsername);
    v.xtreamPassword = unsealField(QStringLiteral("xtreamPassword"), v.xtreamPassword);
    v.tmdbApiKey = unsealField(QStringLiteral("tmdbApiKey"), v.tmdbApiKey);
    v.m3uUrl = unsealField(QStringLiteral("m3uUrl"), v.m3uUrl);
    for (int i = 0; i < v.playlists.size(); ++i) {
        LineMap &line = v.playlists[i];
        for (const QString &field : {QStringLiteral("user"), QStringLiteral("pass"), QStringLiteral("url")})
            if (line.contains(field) && !line.value(field).isEmpty())
                line.set(field, unsealField(lineSlot(line, i, field), line.value(field)));
    }

    // An old file with one server and no line list.
    if (v.playlists.isEmpty() && !v.xtreamHost.trimmed().isEmpty()) {
        QJsonObject legacy{{QStringLiteral("id"), newLineId()},
                           {QStringLiteral("name"), defaultListName(normaliseServerUrlOrKeep(v.xtreamHost), 0)},
                           {QStringLiteral("host"), v.xtreamHost},
                           {QStringLiteral("user"), v.xtreamUsername},
                           {QStringLiteral("pass"), v.xtreamPassword}};
        LineMap line = LineMap::normalised(legacy);
        v.playlists = {line};
        v.activePlaylistId = line.value(QStringLiteral("id"));
        // The secrets now also live in the line: remember them under its slots.
        for (const char *field : {"user", "pass"}) {
            const QString top = QLatin1String(field) == QLatin1String("user") ? QStringLiteral("xtreamUsername")
                                                                              : QStringLiteral("xtreamPassword");
            if (m_storedSecrets.contains(top))
                m_storedSecrets.insert(lineSlot(line, 0, QLatin1String(field)), m_storedSecrets.value(top));
        }
    }

    bool changed = false;
    {
        const QString n = normaliseServerUrlOrKeep(v.xtreamHost);
        changed = n != v.xtreamHost;
        v.xtreamHost = n;
    }
    for (LineMap &line : v.playlists) {
        const QString host = line.value(QStringLiteral("host"));
        if (host.isEmpty())
            continue;
        const QString n = normaliseServerUrl(host);
        if (!n.isEmpty() && n != host) {
            line.set(QStringLiteral("host"), n);
            changed = true;
        }
    }
    for (QString &h : v.xtreamHosts)
        h = normaliseServerUrlOrKeep(h);

    if (!v.linesStand.weg.isEmpty()) {
        const QStringList gone = v.linesStand.weg;
        v.linesStand.weg.clear();
        v.playlists.removeIf([&](const LineMap &l) { return gone.contains(l.value(QStringLiteral("id"))); });
        if (gone.contains(v.activePlaylistId)) {
            if (!v.playlists.isEmpty()) {
                activateLineMap(v.playlists.first());
            } else {
                v.clearActiveLine();
            }
        }
        changed = true;
    }

    if (!v.playlists.isEmpty()) {
        const bool found = std::any_of(v.playlists.cbegin(), v.playlists.cend(),
                                       [&](const LineMap &l) { return isActiveLineMap(l); });
        if (!found)
            v.activePlaylistId = v.playlists.first().value(QStringLiteral("id"));
    }
    for (const LineMap &line : v.playlists) {
        if (!isActiveLineMap(line))
            continue;
        const QStringList hosts = splitLines(line.value(QStringLiteral("hosts")));
        const QStringList modes = splitLines(line.value(QStringLiteral("hostmode")));
        const QStringList shows = splitLines(line.value(QStringLiteral("hostshow")));
        if (!hosts.isEmpty())
            v.xtreamHosts = hosts;
        if (!modes.isEmpty())
            v.xtreamModi = modes;
        if (!shows.isEmpty())
            v.xtreamAnzeige = shows;
        break;
    }
    if (m_hooks.applyHostsToFailover)
        m_hooks.applyHostsToFailover(v.xtreamHosts, v.xtreamModi);
    refreshMaskingSource();

    if (changed)
        save();
    m_linesFingerprint = joinedFingerprints();
    if (m_secretsUnsealedFound && m_vault && m_vault->hasKey())
        save();
}

// --- save ------------------------------------------------------------------------------

QString SettingsStore::storedSecret(const QString &slot, const QString &value)
{
    const auto kept = m_storedSecrets.constFind(slot);
    const bool unchanged = kept != m_storedSecrets.cend() && kept->loaded == value;
    // What this device could not open is written back as it was, never as an empty text.
    if (unchanged && value.isEmpty())
        return kept->stored;
    if (value.isEmpty())
        return value;
    if (m_vault) {
        if (auto sealed = m_vault->seal(value))
            return *sealed;
    }
    // No device key: a secret is never written in the clear. One the file already held
    // stays as it was; a new one is left out until the vault can seal it, and what the file
    // held in its place is written back rather than lost (sealed under the key that is
    // missing now, it opens again once that key is restored).
    if (unchanged)
        return kept->stored;
    m_leftOut.insert(slot, value);
    return kept != m_storedSecrets.cend() ? kept->stored : QString();
}

QByteArray SettingsStore::serialise()
{
    const SettingsValues &v = m_v;
    OrderedJson o = OrderedJson::object();
    auto put = [&](const char *key, const OrderedJson &value) { o.insert(QLatin1String(key), value); };

    put("xtreamHost", v.xtreamHost);
    put("xtreamHosts", textList(v.xtreamHosts));
    put("xtreamModi", textList(v.xtreamModi));
    put("xtreamAnzeige", textList(v.xtreamAnzeige));
    put("favoritenHinweisFuer", v.favoritenHinweisFuer);
    put("xtreamUsername", storedSecret(QStringLiteral("xtreamUsername"), v.xtreamUsername));
    put("xtreamPassword", storedSecret(QStringLiteral("xtreamPassword"), v.xtreamPassword));
    put("tmdbApiKey", storedSecret(QStringLiteral("tmdbApiKey"), v.tmdbApiKey));
    put("sourceKind", enumName(v.sourceKind));
    put("m3uUrl", storedSecret(QStringLiteral("m3uUrl"), v.m3uUrl));
    put("recordingsPath", optionalText(v.recordingsPath));
    put("tvMode", v.tvMode);
    put("bildRandWaagerecht", v.bildRand.horizontal);
    put("bildRandSenkrecht", v.bildRand.vertical);
    put("bildRandGefragt", v.bildRandGefragt);
    put("bildRandFrageGezeigt", v.bildRandFrageGezeigt);
    put("bundleChannels", v.bundleChannels);
    put("metadatenAutomatik", v.metadatenAutomatik);
    put("fensterVollbild", v.fensterVollbild);
    put("trailerYoutubeOk", v.trailerYoutubeOk ? OrderedJson(*v.trailerYoutubeOk)
                                               : OrderedJson(QJsonValue(QJsonValue::Null)));
    put("playerVolume", v.playerVolume);
    put("bufferSecs", v.bufferSecs);
    put("bufferAuto", v.bufferAuto);
    put("autoStartOnBoot", v.autoStartOnBoot);
    put("autoStartOnWake", v.autoStartOnWake);
    put("betaUpdates", v.betaUpdates);
    put("tmdbHintShown", v.tmdbHintShown);
    put("betaEndeHinweisGezeigt", v.betaEndeHinweisGezeigt);
    put("boxBefundGezeigt", v.boxBefundGezeigt);
    put("boxBefundStand", optionalText(v.boxBefundStand));
    put("bufferLearnedLive", v.bufferLearnedLive);
    put("bufferLearnedVod", v.bufferLearnedVod);
    put("vodSortIndex", v.vodSortIndex);
    put("vodGridView", v.vodGridView);
    put("seriesGridView", v.seriesGridView);
    put("keymap", numberMap(v.keymap));
    put("supportName", v.supportName);
    put("supportHinweisId", v.supportHinweisId);
    put("supportPubGemeldet", v.supportPubGemeldet);
    put("anzeigeName", v.anzeigeName);
    put("anzeigeLogoUrl", v.anzeigeLogoUrl);
    put("appLanguage", v.appLanguage);
    put("accent", v.accent);
    put("accentSelbst", v.accentSelbst);
    {
        OrderedJson pairs = OrderedJson::array();
        for (const auto &p : v.rolloutPaare) {
            OrderedJson pair = OrderedJson::array();
            pair.append(p.first).append(p.second);
            pairs.append(pair);
        }
        put("rolloutPaare", pairs);
    }
    put("glassDesign", v.glassDesign);
    put("optik", v.optik);
    put("wetterOrt", v.wetterOrt);
    put("wetterOrtGefragt", v.wetterOrtGefragt);
    put("mediathek", v.mediathek);
    put("radio", v.radio);
    put("safeLiveDecoder", v.safeLiveDecoder);
    put("safeFilmDecoder", v.safeFilmDecoder);
    put("introAus", v.introAus);
    put("naechsteFolgeAus", v.naechsteFolgeAus);
    put("videoScale", v.videoScale);
    put("learnedPixelRates", numberMap(v.learnedPixelRates));
    put("pixelObergrenzen", numberMap(v.pixelObergrenzen));
    put("pixelObergrenzenAm", numberMap(v.pixelObergrenzenAm));
    put("exoPlayerLive", v.exoPlayerLive);
    put("exoPlayerFilme", v.exoPlayerFilme);
    put("exoPlayerFilmeConfigured", v.exoPlayerFilmeConfigured);
    put("tunneling", v.tunneling);
    put("afr", v.afr);
    put("bildwegTextur", v.bildwegTextur);
    put("leistungsStufe", v.leistungsStufe);
    put("multiviewGemessen", v.multiviewGemessen);
    put("multiviewManuell", v.multiviewManuell);
    put("multiviewFensterLaeuft", v.multiviewFensterLaeuft);
    put("multiviewFensterGesperrt", v.multiviewFensterGesperrt);
    put("liveTexturZuLangsam", v.liveTexturZuLangsam);
    put("liveFensterLaeuft", v.liveFensterLaeuft);
    put("liveFensterGesperrt", v.liveFensterGesperrt);
    put("pufferAufFilmgroesse", v.pufferAufFilmgroesse);
    {
        OrderedJson lines = OrderedJson::array();
        for (int i = 0; i < v.playlists.size(); ++i) {
            const LineMap &line = v.playlists.at(i);
            OrderedJson copy = OrderedJson::object();
            for (const auto &[key, value] : line.entries()) {
                const bool secret = key == QLatin1String("user") || key == QLatin1String("pass")
                    || key == QLatin1String("url");
                copy.insert(key, secret ? storedSecret(lineSlot(line, i, key), value) : value);
            }
            lines.append(copy);
        }
        put("playlists", lines);
    }
    put("activePlaylistId", v.activePlaylistId);
    put("linesStand", OrderedJson(QJsonValue(v.linesStand.toJson())));
    put("ohneZugang", v.ohneZugang);
    if (v.appToken != QLatin1String(kDefaultAppToken))
        put("appToken", v.appToken);
    return o.toJson(true);
}

void SettingsStore::setAsideDamagedFile()
{
    // The damaged file may still hold what a person can recover by hand; it is moved aside
    // instead of being replaced.
    for (const QString &path : {filePath(), filePath() + QStringLiteral(".bak")}) {
        if (!QFile::exists(path))
            continue;
        const QString aside = path + QLatin1String(kDamagedSuffix);
        QFile::remove(aside);
        if (QFile::copy(path, aside))
            makeOwnerOnly(aside);
        else
            qDebug().noquote() << QStringLiteral("Einstellungen: beschädigte Datei nicht gesichert: %1").arg(path);
    }
}

QFuture<WriteResult> SettingsStore::save()
{
    refreshMaskingSource();
    if (m_fileDamaged && !hasLine())
        return readyFuture(WriteResult::failure(QStringLiteral("Einstellungsdatei beschädigt, wird nicht überschrieben")));

    const QString fingerprints = joinedFingerprints();
    if (fingerprints != m_linesFingerprint) {
        m_linesFingerprint = fingerprints;
        if (m_hooks.scheduleSyncUpload)
            m_hooks.scheduleSyncUpload();
    }
    if (m_fileDamaged) {
        setAsideDamagedFile();
        m_fileDamaged = false;
    }
    if (!m_loaded) {
        WriteResult skipped;
        skipped.skipped = true;
        return readyFuture(skipped);
    }
    if (m_vault) {
        QFuture<void> opening = m_vault->open();
        if (!opening.isFinished()) {
            auto promise = std::make_shared<QPromise<WriteResult>>();
            promise->start();
            whenFinished(opening, this, [this, promise] {
                whenFinished(writeOrFold(), this, [promise](const WriteResult &r) {
                    promise->addResult(r);
                    promise->finish();
                });
            });
            return promise->future();
        }
    }
    return writeOrFold();
}

QFuture<WriteResult> SettingsStore::writeOrFold()
{
    if (!m_writing)
        return startWrite();
    if (!m_folded) {
        m_folded = std::make_shared<QPromise<WriteResult>>();
        m_folded->start();
    }
    return m_folded->future();
}

QFuture<WriteResult> SettingsStore::startWrite()
{
    m_writing = true;
    ++m_writeCount;
    const QHash<QString, QString> toldBefore = m_leftOut;
    m_leftOut.clear();
    const QString text = QString::fromUtf8(serialise());
    for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it) {
        if (toldBefore.value(it.key()) != it.value() || !toldBefore.contains(it.key())) {
            emit secretsNotSaved();
            break;
        }
    }
    auto promise = std::make_shared<QPromise<WriteResult>>();
    promise->start();
    whenFinished(writeFileQueued(filePath(), text), this, [this, promise](WriteResult r) {
        if (!r.ok && r.error.isEmpty())
            r.error = QStringLiteral("abgebrochen");
        m_writing = false;
        if (!r.ok)
            qDebug().noquote() << QStringLiteral("Einstellungen speichern fehlgeschlagen: %1").arg(r.error);
        if (auto folded = std::move(m_folded)) {
            m_folded.reset();
            whenFinished(startWrite(), this, [folded](const WriteResult &next) {
                folded->addResult(next);
                folded->finish();
            });
        }
        promise->addResult(r);
        promise->finish();
    });
    return promise->future();
}

// --- setters ---------------------------------------------------------------------------

namespace {
QFuture<void> discard(QFuture<WriteResult> f, QObject *context, std::function<void()> after = {})
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFinished(f, context, [promise, after](const WriteResult &) {
        if (after)
            after();
        promise->finish();
    });
    return promise->future();
}
} // namespace

QFuture<void> SettingsStore::setTmdbApiKey(const QString &key)
{
    m_v.tmdbApiKey = key.trimmed();
    return discard(save(), this, [this] { bumpChangeCounter(); });
}

QFuture<void> SettingsStore::setBuffer(std::optional<bool> bufferAuto, std::optional<int> bufferSecs)
{
    m_v.bufferSecs = std::clamp(bufferSecs.value_or(m_v.bufferSecs), 3, 120);
    m_v.bufferAuto = bufferAuto.value_or(m_v.bufferAuto);
    return discard(save(), this);
}

QFuture<void> SettingsStore::resetLearnedBuffers()
{
    m_v.bufferLearnedLive = 0;
    m_v.bufferLearnedVod = 0;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setBildRand(BildRand margin)
{
    const BildRand rounded{roundBildRandValue(margin.horizontal), roundBildRandValue(margin.vertical)};
    const bool differs = rounded != m_v.bildRand;
    m_v.bildRand = rounded;
    m_v.bildRandGefragt = true;
    if (differs)
        emit bildRandChanged();
    return discard(save(), this);
}

QFuture<void> SettingsStore::setPixelObergrenze(const QString &pathKey, std::optional<double> limit)
{
    if (limit && *limit > 0) {
        m_v.pixelObergrenzen.insert(pathKey, *limit);
        m_v.pixelObergrenzenAm.insert(pathKey, m_clock->nowMs());
    } else {
        m_v.pixelObergrenzen.remove(pathKey);
        m_v.pixelObergrenzenAm.remove(pathKey);
    }
    return discard(save(), this);
}

QFuture<void> SettingsStore::setLearnedPixelRate(const QString &pathKey, double rate)
{
    if (!(rate > 0))
        return finishedFuture();
    m_v.learnedPixelRates.insert(pathKey, rate);
    return discard(save(), this);
}

QFuture<void> SettingsStore::setMultiviewFensterLaeuft(bool running)
{
    if (m_v.multiviewFensterLaeuft == running)
        return finishedFuture();
    m_v.multiviewFensterLaeuft = running;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setMultiviewFensterGesperrt()
{
    m_v.multiviewFensterGesperrt = true;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setLiveFenster(std::optional<bool> liveFensterLaeuft,
                                            std::optional<bool> liveTexturZuLangsam)
{
    bool differs = false;
    if (liveFensterLaeuft && *liveFensterLaeuft != m_v.liveFensterLaeuft) {
        m_v.liveFensterLaeuft = *liveFensterLaeuft;
        differs = true;
    }
    if (liveTexturZuLangsam && *liveTexturZuLangsam != m_v.liveTexturZuLangsam) {
        m_v.liveTexturZuLangsam = *liveTexturZuLangsam;
        differs = true;
    }
    return differs ? discard(save(), this) : finishedFuture();
}

QFuture<void> SettingsStore::setLeistungsStufe(int level)
{
    m_v.leistungsStufe = level;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setFensterVollbild(bool on)
{
    if (m_v.fensterVollbild == on)
        return finishedFuture();
    m_v.fensterVollbild = on;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setOhneZugang()
{
    if (m_v.ohneZugang)
        return finishedFuture();
    m_v.ohneZugang = true;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setSupportHinweisId(int id)
{
    if (id <= m_v.supportHinweisId)
        return finishedFuture();
    m_v.supportHinweisId = id;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setSupportPubGemeldet(const QString &marker)
{
    if (m_v.supportPubGemeldet == marker)
        return finishedFuture();
    m_v.supportPubGemeldet = marker;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setTvMode()
{
    m_v.tvMode = true;
    m_tvModeDecided = true;
    return discard(save(), this);
}

QFuture<void> SettingsStore::restoreBildwegTextur()
{
    m_v.bildwegTextur = true;
    return discard(save(), this);
}

QFuture<void> SettingsStore::setExoPlayerFilmeFromProbe(bool value)
{
    if (m_v.exoPlayerFilmeConfigured || m_v.exoPlayerFilme == value)
        return finishedFuture();
    m_v.exoPlayerFilme = value;
    return discard(save(), this);
}

QFuture<void> SettingsStore::clearFavoritenHinweisFuer()
{
    if (m_v.favoritenHinweisFuer.isEmpty())
        return finishedFuture();
    m_v.favoritenHinweisFuer.clear();
    return discard(save(), this);
}

QFuture<void> SettingsStore::adoptLinesAccount(const QString &accountKey)
{
    if (!m_hooks.linesAccountId || !m_hooks.adoptAccount)
        return finishedFuture();
    const std::optional<QString> id = m_hooks.linesAccountId(accountKey);
    if (!id)
        return finishedFuture();
    m_hooks.adoptAccount(*id, m_v.playlists, m_v.linesStand);
    return discard(save(), this);
}
