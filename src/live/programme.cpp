/*
 * Turns Xtream short-EPG replies into Programme entries and fetches them. epochSeconds reads a
 * time stamp given either as a JSON number or as a decimal string and classifies it.
 * programmeFromXtream builds one entry from two stamps and a title and description that may be
 * base64. decodeShortEpg runs that over "epg_listings" and drops entries whose stamps are missing.
 * fetchShortEpg sends the request, decodes the reply on a worker thread through QtConcurrent and
 * fulfils a promise with the result.
 */
#include "live/programme.h"

#include "core/clock.h"
#include "core/futures.h"
#include "sources/providers/xtreamsource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// The range of a date-time in ms since the epoch; seconds beyond it cannot be shown.
constexpr qint64 kMaxEpochMs = 8640000000000000LL;

enum class Stamp { ok, missing, outOfRange };

// A number is truncated toward zero (1.9 gives 1). A string must be bare decimal digits with an
// optional sign, so "12.5" or " 12" counts as missing, not out of range.
Stamp epochSeconds(const QJsonValue &value, qint64 &seconds)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The limit is checked in double so that multiplying by 1000 cannot overflow. For example,
        // 9e12 seconds gives 9e15 ms, which is above 8.64e15, so that value is in range.
        if (!std::isfinite(d) || std::fabs(d) * 1000.0 > double(kMaxEpochMs))
            return Stamp::outOfRange;
        seconds = qint64(d);
        return Stamp::ok;
    }
    if (!value.isString())
        return Stamp::missing;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = value.toString();
    if (!decimal.match(text).hasMatch())
        return Stamp::missing;
    bool ok = false;
    // A digit string too long for qint64 makes toLongLong fail, and that is reported as missing
    // rather than out of range.
    seconds = text.toLongLong(&ok);
    if (!ok)
        return Stamp::missing;
    // The bound is kept in seconds so that the later multiplication by 1000 in programmeFromXtream
    // stays inside qint64.
    if (seconds > kMaxEpochMs / 1000 || seconds < -kMaxEpochMs / 1000)
        return Stamp::outOfRange;
    return Stamp::ok;
}

} // namespace

bool isProgrammeRunningNow(const Programme &programme, const Clock &clock)
{
    return programme.isRunningAt(clock.nowMs());
}

QString formatClockTime(const QDateTime &time)
{
    const QTime t = time.toLocalTime().time();
    return QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

std::optional<QString> decodeBase64Text(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    // The URL-safe alphabet is chosen only when '-' or '_' appears; any other text is decoded with
    // the standard alphabet.
    const bool urlSafe = text.contains(QLatin1Char('-')) || text.contains(QLatin1Char('_'));
    QByteArray::Base64Options options = QByteArray::AbortOnBase64DecodingErrors;
    if (urlSafe)
        options |= QByteArray::Base64UrlEncoding;
    // Latin-1 conversion turns characters beyond it into "?", which no alphabet holds.
    if (ascii.size() != text.size() || ascii.size() % 4 == 1)
        return text;
    // Plain text made only of base64 characters still decodes here, so only the UTF-8 check below
    // can send such a text back unchanged.
    const auto decoded = QByteArray::fromBase64Encoding(ascii, options);
    if (!decoded)
        return text;
    // Stateless, so each call is decoded on its own. On invalid UTF-8, hasError sends back the
    // original text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString out = utf8(*decoded);
    if (utf8.hasError())
        return text;
    return out;
}

std::optional<Programme> programmeFromXtream(const QJsonObject &entry, QString *error)
{
    qint64 start = 0;
    qint64 stop = 0;
    const Stamp s = epochSeconds(entry.value(QLatin1String("start_timestamp")), start);
    const Stamp e = epochSeconds(entry.value(QLatin1String("stop_timestamp")), stop);
    std::optional<QString> title;
    std::optional<QString> description;
    // The texts are checked before the stamps, so a title that is not text fails the listing even
    // when a stamp is missing.
    if (!optionalJsonText(entry, "title", title, error)
        || !optionalJsonText(entry, "description", description, error))
        return std::nullopt;
    // A missing stamp drops the entry silently, because `error` is left empty.
    if (s == Stamp::missing || e == Stamp::missing)
        return std::nullopt;
    if (s == Stamp::outOfRange || e == Stamp::outOfRange) {
        if (error)
            *error = QStringLiteral("Zeitstempel ausserhalb des Bereichs");
        return std::nullopt;
    }
    Programme p;
    // The range checks in epochSeconds keep these products inside qint64.
    p.startMs = start * 1000;
    p.endMs = stop * 1000;
    // An absent or empty title makes decodeBase64Text answer none, which gives the placeholder
    // dash; any present title gives some text.
    p.title = decodeBase64Text(title.value_or(QString())).value_or(QString::fromUtf8(kProgrammeWithoutTitle));
    if (auto text = decodeBase64Text(description.value_or(QString()))) {
        // Replaces the two-character sequence backslash-n with a real line break, after decoding.
        text->replace(QLatin1String("\\n"), QLatin1String("\n"));
        p.description = *text;
    }
    return p;
}

ProviderResult<QList<Programme>> decodeShortEpg(const QByteArray &body)
{
    using R = ProviderResult<QList<Programme>>;
    QJsonParseError pe{};
    // An empty body parses as "{}" and so gives an empty, successful list.
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("{}") : body, &pe);
    if (pe.error != QJsonParseError::NoError)
        return R::failure(ProviderError::badReply(QStringLiteral("Programm: kein JSON: %1").arg(pe.errorString())));
    QList<Programme> out;
    if (!doc.isObject())
        return R::success(out);
    const QJsonValue listings = doc.object().value(QLatin1String("epg_listings"));
    if (!listings.isArray())
        return R::success(out);
    const QJsonArray entries = listings.toArray();
    out.reserve(entries.size());
    for (const QJsonValue &v : entries) {
        if (!v.isObject())
            return R::failure(ProviderError::badReply(QStringLiteral("Programm: Eintrag ist kein Objekt")));
        QString error;
        // Entries that come back empty without an error are skipped; an error text fails the whole
        // listing.
        if (auto p = programmeFromXtream(v.toObject(), &error))
            out.append(std::move(*p));
        else if (!error.isEmpty())
            return R::failure(ProviderError::badReply(QStringLiteral("Programm: ") + error));
    }
    return R::success(out);
}

QFuture<ProviderResult<QList<Programme>>> fetchShortEpg(XtreamSource &client, int streamId, int limit)
{
    using R = ProviderResult<QList<Programme>>;
    // Connections of other kinds answer an empty list at once, without a request.
    if (client.connection().kind != SourceKind::xtream)
        return readyFuture(R::success({}));
    auto promise = startedPromise<R>();
    const QList<QPair<QString, QString>> keys{{QStringLiteral("action"), QStringLiteral("get_short_epg")},
                                              {QStringLiteral("stream_id"), QString::number(streamId)},
                                              {QStringLiteral("limit"), QString::number(limit)}};
    // Lets the reply callback see whether the client is gone.
    QPointer<XtreamSource> self(&client);
    whenFinished(client.apiGet(keys, RequestBudget::guide), &client, [self, promise](const ProviderResult<QByteArray> &r) {
        if (!r.ok() || !self) {
            // A request error is passed on as it is; a client that is gone gives a default
            // ProviderError.
            fulfil(promise, r.ok() ? R::failure(ProviderError{}) : R::failure(r.error));
            return;
        }
        // Decoding runs on the thread pool. The result returns through whenFinished with the
        // client as context before it fulfils the promise.
        whenFinished(QtConcurrent::run(&decodeShortEpg, r.value), self.data(),
                     [promise](const R &decoded) { fulfil(promise, decoded); });
    });
    return promise->future();
}
