#pragma once
// What the support chat receives from chat.php: messages of a conversation and the media a
// provider leaves with the server (contact pictures, the seller's message of an expired
// line), and the voice-message container that a message's audio opens to.

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

struct VoiceMessage
{
    static constexpr const char *kTag = "telvar-sprach/1";
    static constexpr const char *kRecordedMime = "audio/mp4";
    static constexpr int kMaxHeaderBytes = 120;

    QString mime;
    int seconds = 0;
    QByteArray audio;

    // "telvar-sprach/1;<mime>;<seconds>\n" followed by the audio bytes.
    QByteArray encode() const;
    static std::optional<VoiceMessage> parse(const QByteArray &container);
    bool operator==(const VoiceMessage &) const = default;
};

// 75 gives "1:15", 5 gives "0:05".
QString formatMinSec(int seconds);
// The text body of a voice message, for readers without voice support: "🎤 1:15".
QString voiceLabel(int seconds);
// The file extension a player expects for the audio type.
QString voiceFileExtension(const QString &mime);

struct ChatMessageDecoding;

struct ChatMessage
{
    qint64 id = 0;
    bool fromSupporter = false;
    QString text;  // sealed as received; the plain text once opened
    qint64 atMs = 0; // milliseconds since 1970 (UTC)
    QString kCust;
    QStringList kMore;
    QString audio;
    std::optional<VoiceMessage> voice;

    QDateTime at() const { return QDateTime::fromMSecsSinceEpoch(atMs).toLocalTime(); }
    // Day, month, hour and minute in local time, two digits each: "05.03. 09:07".
    QString timeLabel() const;
    // What a bubble shows: id, text, fromSupporter, timeLabel, and voice (a VoiceMessage)
    // with voiceSeconds when it carries one.
    QVariantMap toView() const;

    enum class Decoded {
        Message, // `message` holds it
        Dropped, // not an object, or without id
        Skipped, // a field of the wrong type: the message is left out, `skippedId` moves past it
    };
    static ChatMessageDecoding fromJson(const QJsonValue &value);
};

struct ChatMessageDecoding
{
    ChatMessage::Decoded result = ChatMessage::Decoded::Dropped;
    ChatMessage message;
    std::optional<qint64> skippedId;
};

// "k_more": a text holding a JSON array of texts; anything else gives no keys.
QStringList parseKeyList(const QJsonValue &value);

struct ChatMedium
{
    qint64 id = 0;
    QString art; // "ablauf" for an expired line's seller message, else the messenger
    QString typ; // "bild", "video", "link"
    qint64 groesse = 0;
    QString k;   // the medium's key, wrapped for this customer

    static std::optional<ChatMedium> fromJson(const QJsonValue &value);
    static QList<ChatMedium> listFromJson(const QJsonValue &value);
    // A contact picture: not the expiry medium, and a picture.
    bool isPictureContact() const { return art != QLatin1String("ablauf") && typ == QLatin1String("bild"); }
};

struct ChatMediaImage
{
    QString art;
    QByteArray bytes;
    bool operator==(const ChatMediaImage &) const = default;
};

Q_DECLARE_METATYPE(ChatMessage)
Q_DECLARE_METATYPE(VoiceMessage)
