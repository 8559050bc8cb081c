/*
 * Turns chat.php JSON into ChatMessage and ChatMedium values, and packs and unpacks the voice
 * container that a message's audio holds. ChatMessage::fromJson sorts each message into one of
 * three outcomes, so a caller can tell a message to show from one it only steps past by id.
 * parseKeyList reads the extra wrapped keys from a JSON array that is nested inside a string. The
 * voice helpers format durations and choose a file extension from the audio type.
 * ChatMedium::listFromJson drops bad entries one at a time and keeps the rest.
 */
#include "support/chat/chatmessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

// --- Voice container ---------------------------------------------------------------------

QByteArray VoiceMessage::encode() const
{
    // The header ends at the first newline, so parse finds where the audio starts with a single
    // search, even when the audio bytes contain newlines.
    QByteArray out = QByteArray(kTag) + ';' + mime.toUtf8() + ';' + QByteArray::number(seconds) + '\n';
    out += audio;
    return out;
}

std::optional<VoiceMessage> VoiceMessage::parse(const QByteArray &container)
{
    if (container.isEmpty())
        return std::nullopt;
    const qsizetype n = container.indexOf('\n');
    // indexOf gives -1 when there is no newline and 0 for an empty header, and n < 1 rejects both;
    // a newline at byte 200 is past the 120-byte cap, so it is not taken as the end of a header.
    if (n < 1 || n > kMaxHeaderBytes)
        return std::nullopt;
    const QStringList fields = QString::fromUtf8(container.left(n)).split(QLatin1Char(';'));
    // A mime holding ';' splits into four fields and fails here.
    if (fields.size() != 3 || fields.at(0) != QLatin1String(kTag))
        return std::nullopt;
    VoiceMessage v;
    v.mime = fields.at(1);
    bool ok = false;
    const int seconds = fields.at(2).toInt(&ok, 10);
    // An unreadable seconds field gives 0 and does not reject the container.
    v.seconds = ok ? seconds : 0;
    v.audio = container.mid(n + 1);
    // A header with no bytes after it is not a voice message.
    if (v.audio.isEmpty())
        return std::nullopt;
    return v;
}

QString formatMinSec(int seconds)
{
    // Negative values count as 0. For 75, the minutes are 75 / 60 = 1 and the seconds are 75 % 60
    // = 15, padded to two digits: "1:15".
    const int s = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString voiceLabel(int seconds)
{
    return QStringLiteral("\U0001F3A4 ") + formatMinSec(seconds);
}

QString voiceFileExtension(const QString &mime)
{
    // The checks run in order and the first match wins. "audio/mp4" matches none of them and falls
    // through to m4a.
    if (mime.contains(QLatin1String("webm")))
        return QStringLiteral("webm");
    if (mime.contains(QLatin1String("ogg")))
        return QStringLiteral("ogg");
    if (mime.contains(QLatin1String("mpeg")))
        return QStringLiteral("mp3");
    if (mime.contains(QLatin1String("wav")))
        return QStringLiteral("wav");
    return QStringLiteral("m4a");
}

// --- Messages ----------------------------------------------------------------------------

namespace {

// A missing or null text is empty; any other non-text is a type error.
bool textField(const QJsonObject &o, const char *key, QString *out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Both an absent key and an explicit null clear the output and count as success.
    if (v.isUndefined() || v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

} // namespace

QStringList parseKeyList(const QJsonValue &value)
{
    // A value that is not a string, or an empty string, gives no keys.
    if (!value.isString() || value.toString().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QStringList keys;
    for (const QJsonValue &e : doc.array()) {
        // A single non-string element drops the whole list, not just that element.
        if (!e.isString())
            return {};
        keys << e.toString();
    }
    return keys;
}

ChatMessageDecoding ChatMessage::fromJson(const QJsonValue &value)
{
    ChatMessageDecoding d;
    // A non-object stays Dropped, the default, with no skippedId.
    if (!value.isObject())
        return d;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    // Without an id there is nothing to step past, so the result is Dropped.
    if (id.isUndefined() || id.isNull())
        return d;
    // From here on every early return is Skipped. skippedId is set only once the id itself is
    // usable.
    d.result = Decoded::Skipped;
    // The bound of 9.0e15 stays below 2^53, so any integer id that passes is held exactly by the
    // double.
    if (!id.isDouble() || !std::isfinite(id.toDouble()) || std::abs(id.toDouble()) > 9.0e15)
        return d; // an id of another type: nothing to move past
    ChatMessage &m = d.message;
    // A fractional id is truncated: 12.9 becomes 12.
    m.id = qint64(std::trunc(id.toDouble()));
    d.skippedId = m.id;
    // A missing or other sender counts as the customer.
    m.fromSupporter = o.value(QLatin1String("sender")).toString() == QLatin1String("supporter");
    // The three checks short-circuit; a wrongly typed field returns Skipped with skippedId set.
    if (!textField(o, "body", &m.text) || !textField(o, "k_cust", &m.kCust) || !textField(o, "audio", &m.audio))
        return d;
    // A bad k_more only empties kMore and never rejects the message.
    m.kMore = parseKeyList(o.value(QLatin1String("k_more")));
    const QJsonValue at = o.value(QLatin1String("at"));
    if (!at.isUndefined() && !at.isNull()) {
        if (!at.isDouble())
            return d;
        // at is read in seconds and truncated before scaling, so 12.7 becomes 12000 ms.
        const double ms = std::trunc(at.toDouble()) * 1000.0;
        // Beyond what a date can hold (QDateTime's range is far wider than any real time).
        if (!std::isfinite(ms) || std::abs(ms) > 8.64e15)
            return d;
        m.atMs = qint64(ms);
    }
    d.result = Decoded::Message;
    // Only a Skipped result carries an id.
    d.skippedId.reset();
    return d;
}

QString ChatMessage::timeLabel() const
{
    return at().toString(QStringLiteral("dd.MM. HH:mm"));
}

QVariantMap ChatMessage::toView() const
{
    QVariantMap view{{QStringLiteral("id"), id},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("fromSupporter"), fromSupporter},
                     {QStringLiteral("timeLabel"), timeLabel()}};
    // fromJson never fills voice, so only a message whose voice was set afterwards gets the two
    // voice entries.
    if (voice) {
        // This relies on the VoiceMessage metatype declaration; VoiceControls::toggle converts the
        // value back.
        view.insert(QStringLiteral("voice"), QVariant::fromValue(*voice));
        view.insert(QStringLiteral("voiceSeconds"), voice->seconds);
    }
    return view;
}

// --- Media -------------------------------------------------------------------------------

std::optional<ChatMedium> ChatMedium::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ChatMedium m;
    // A missing or non-number id reads as 0, so that medium is rejected below. The cast truncates
    // fractions.
    m.id = qint64(o.value(QLatin1String("id")).toDouble(0));
    m.art = o.value(QLatin1String("art")).toString();
    m.typ = o.value(QLatin1String("typ")).toString();
    // A missing size stays 0 and does not reject the medium.
    m.groesse = qint64(o.value(QLatin1String("groesse")).toDouble(0));
    m.k = o.value(QLatin1String("k")).toString();
    if (m.id <= 0 || m.k.isEmpty())
        return std::nullopt;
    return m;
}

QList<ChatMedium> ChatMedium::listFromJson(const QJsonValue &value)
{
    QList<ChatMedium> media;
    if (!value.isArray())
        return media;
    for (const QJsonValue &e : value.toArray()) {
        // Invalid entries are left out one by one; they do not end the list.
        if (const std::optional<ChatMedium> m = ChatMedium::fromJson(e))
            media << *m;
    }
    return media;
}
