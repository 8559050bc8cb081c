#include "support/chat/supportchat.h"

#include "core/futures.h"
#include "core/hashing.h"
#include "core/jsonfile.h"
#include "core/orderedjson.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "support/chat/chatcrypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>

namespace {

using Fields = QList<QPair<QString, QString>>;

QJsonValue replyJson(const HttpResponse &r)
{
    if (r.isJson)
        return r.json;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return {};
}

// "ok" counts only as the JSON value true.
bool okReply(const HttpResponse &r, QJsonObject *object = nullptr)
{
    if (!r.ok())
        return false;
    const QJsonValue v = replyJson(r);
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    if (object)
        *object = o;
    const QJsonValue ok = o.value(QLatin1String("ok"));
    return ok.isBool() && ok.toBool();
}

QString textOrEmpty(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

OrderedJson orderedObject(const Fields &fields)
{
    OrderedJson o = OrderedJson::object();
    for (const auto &f : fields)
        o.insert(f.first, f.second);
    return o;
}

} // namespace

SupportChat::SupportChat(SupportChatConfig config, SettingsStore &settings, ChatCrypto &crypto,
                         const ChatIdentitySource &identity, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_settings(settings), m_crypto(crypto), m_identity(identity),
      m_server(std::make_unique<ServerClient>(kTimeoutMs, kTimeoutMs, m_config.server)), m_unread(this)
{
    loadPins();
}

SupportChat::~SupportChat() = default;

QString SupportChat::chatKeyOf(const QString &server, const QString &user, const QString &password)
{
    return sha256Hex(server + QLatin1Char('|') + user + QLatin1Char('|') + password);
}

QString SupportChat::chatKey() const
{
    if (m_keyOverride && !m_keyOverride->isEmpty())
        return *m_keyOverride;
    const LineSettings &l = m_settings.lines();
    return chatKeyOf(l.host, l.user, l.password);
}

QUrl SupportChat::endpoint(const char *file) const
{
    return m_config.serverBase.resolved(QUrl(QString::fromLatin1(file)));
}

void SupportChat::addIdentity(Fields &fields) const
{
    const ChatIdentity id = m_identity.chatIdentity();
    fields.append({QStringLiteral("key"), chatKey()});
    if (!id.accountTag.isEmpty())
        fields.append({QStringLiteral("key2"), id.accountTag});
}

QFuture<HttpResponse> SupportChat::getFields(const Fields &fields, int receiveMs)
{
    QUrl url = endpoint("chat.php");
    QStringList pairs;
    for (const auto &f : fields)
        pairs << f.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(f.second));
    url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    HttpRequest request;
    request.url = url;
    if (receiveMs > 0)
        request.receiveTimeoutMs = receiveMs;
    return m_server->send(request);
}

QFuture<HttpResponse> SupportChat::post(const QUrl &url, const QByteArray &body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    return m_server->send(request);
}

QList<ChatMessage> SupportChat::openMessages(QList<ChatMessage> messages) const
{
    for (ChatMessage &m : messages) {
        QStringList candidates{m.kCust};
        candidates += m.kMore;
        const QString key = m_crypto.pickLoadedKey(candidates).value_or(m.kCust);
        const std::optional<QString> plain = m_crypto.decryptText(key, m.text);
        m.voice.reset();
        if (plain) {
            m.text = *plain;
            if (!m.audio.isEmpty()) {
                if (const std::optional<QByteArray> container = m_crypto.decryptBytes(key, m.audio))
                    m.voice = VoiceMessage::parse(*container);
            }
        } else {
            m.text = L::current()->chatNotReadable();
        }
        m.kCust.clear();
        m.kMore.clear();
        m.audio.clear();
    }
    return messages;
}

QFuture<ChatFetch> SupportChat::fetchMessages(qint64 since)
{
    Fields fields;
    addIdentity(fields);
    fields.append({QStringLiteral("since"), QString::number(since)});
    fields.append({QStringLiteral("token"), m_identity.chatIdentity().token});
    auto promise = startedPromise<ChatFetch>();
    whenFinished(getFields(fields), this, [this, promise, since](const HttpResponse &r) {
        ChatFetch fetch;
        fetch.error = r.error;
        fetch.status = r.status;
        fetch.lastId = since;
        if (!r.ok()) {
            fulfil(promise, fetch);
            return;
        }
        fetch.ok = true;
        const QJsonValue reply = replyJson(r);
        const QJsonValue list = reply.isObject() ? reply.toObject().value(QLatin1String("messages")) : QJsonValue();
        if (!list.isArray()) {
            fulfil(promise, fetch);
            return;
        }
        QList<ChatMessage> decoded;
        for (const QJsonValue &e : list.toArray()) {
            const ChatMessageDecoding d = ChatMessage::fromJson(e);
            if (d.result == ChatMessage::Decoded::Message) {
                decoded << d.message;
                fetch.lastId = std::max(fetch.lastId, d.message.id);
            } else if (d.skippedId) {
                fetch.lastId = std::max(fetch.lastId, *d.skippedId);
            }
        }
        if (decoded.isEmpty()) {
            fulfil(promise, fetch);
            return;
        }
        // The own key pair opens them; without one every message shows the not-readable text.
        whenFinished(m_crypto.publicKey(), this, [this, promise, fetch, decoded](const std::optional<QString> &) mutable {
            fetch.messages = openMessages(decoded);
            fulfil(promise, fetch);
        });
    });
    return promise->future();
}

QFuture<void> SupportChat::refreshUnread()
{
    if (!m_settings.hasLine())
        return readyFuture();
    Fields fields;
    addIdentity(fields);
    fields.append({QStringLiteral("do"), QStringLiteral("unread")});
    fields.append({QStringLiteral("token"), m_identity.chatIdentity().token});
    auto promise = startedPromise<void>();
    whenFinished(getFields(fields), this, [this, promise](const HttpResponse &r) {
        QJsonObject o;
        if (okReply(r, &o))
            m_unread.set(int(o.value(QLatin1String("unread")).toDouble(0)));
        promise->finish();
    });
    return promise->future();
}

QFuture<void> SupportChat::markSeen()
{
    Fields fields;
    addIdentity(fields);
    fields.append({QStringLiteral("token"), m_identity.chatIdentity().token});
    QUrl url = endpoint("chat.php");
    url.setQuery(QStringLiteral("do=seen"));
    auto promise = startedPromise<void>();
    whenFinished(post(url, orderedObject(fields).toJson()), this, [this, promise](const HttpResponse &r) {
        if (r.ok())
            m_unread.set(0);
        promise->finish();
    });
    return promise->future();
}

QString SupportChat::pinTagFor(const QString &chatKey)
{
    return sha256Hex(QStringLiteral("pin|") + chatKey);
}

void SupportChat::takeSupporterKey(const QString &key, const QString &tag)
{
    const bool wasChanged = supporterKeyChanged();
    const QString before = m_supporterKey;
    m_supporterKey = key;
    m_unconfirmedKey.clear();
    m_unconfirmedTag.clear();
    if (!key.isEmpty()) {
        const QString pinned = m_pins.value(tag);
        if (pinned.isEmpty()) {
            m_pins.insert(tag, key);
            savePins();
        } else if (pinned != key) {
            m_unconfirmedKey = key;
            m_unconfirmedTag = tag;
        }
    }
    if (wasChanged != supporterKeyChanged() || before != m_supporterKey)
        emit supporterKeyStateChanged();
}

void SupportChat::acceptSupporterKey()
{
    if (m_unconfirmedKey.isEmpty())
        return;
    m_pins.insert(m_unconfirmedTag, m_unconfirmedKey);
    savePins();
    m_unconfirmedKey.clear();
    m_unconfirmedTag.clear();
    emit supporterKeyStateChanged();
}

QString SupportChat::fingerprintOf(const QString &publicKey)
{
    const std::optional<QByteArray> raw = ChatCrypto::publicKeyFromBase64(publicKey);
    if (!raw)
        return {};
    const QString hex = QString::fromLatin1(sha256(*raw).left(16).toHex()).toUpper();
    QStringList groups;
    for (int i = 0; i < hex.size(); i += 4)
        groups << hex.mid(i, 4);
    return groups.join(QLatin1Char(' '));
}

QString SupportChat::supporterFingerprint() const
{
    return fingerprintOf(m_supporterKey);
}

void SupportChat::loadPins()
{
    const QString path = QDir(m_config.dataFolder).filePath(QString::fromLatin1(kPinFile));
    const std::optional<QString> text = readValidated(path, isJsonObjectText);
    const std::optional<QString> backup = text ? text : readValidated(path + QStringLiteral(".bak"), isJsonObjectText);
    if (!backup)
        return;
    const QJsonObject o = QJsonDocument::fromJson(backup->toUtf8()).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isString())
            m_pins.insert(it.key(), it.value().toString());
    }
}

void SupportChat::savePins()
{
    if (m_config.dataFolder.isEmpty())
        return;
    QJsonObject o;
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it)
        o.insert(it.key(), it.value());
    writeFileQueued(QDir(m_config.dataFolder).filePath(QString::fromLatin1(kPinFile)),
                    QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)));
}

QFuture<SupportChannel> SupportChat::exchangeKeys(const QString &name)
{
    auto promise = startedPromise<SupportChannel>();
    whenFinished(m_crypto.publicKey(), this, [this, promise, name](const std::optional<QString> &pub) {
        if (!pub) {
            fulfil(promise, SupportChannel::NoNetwork);
            return;
        }
        const ChatIdentity id = m_identity.chatIdentity();
        Fields fields;
        addIdentity(fields);
        fields.append({QStringLiteral("pub"), *pub});
        fields.append({QStringLiteral("device"), id.device});
        fields.append({QStringLiteral("name"), name});
        fields.append({QStringLiteral("token"), id.token});
        QUrl url = endpoint("chat.php");
        url.setQuery(QStringLiteral("do=pubkey"));
        const QString asked = chatKey();
        whenFinished(post(url, orderedObject(fields).toJson()), this,
                     [this, promise, own = *pub, asked](const HttpResponse &r) {
                         QJsonObject o;
                         if (!okReply(r, &o)) {
                             fulfil(promise, SupportChannel::NoNetwork);
                             return;
                         }
                         // The chat may have switched lines meanwhile; the answer still
                         // belongs to the key it was asked for, so it is pinned under that.
                         takeSupporterKey(textOrEmpty(o, "supporterPub"), pinTagFor(asked));
                         m_customerKeys.clear();
                         const QJsonValue kunden = o.value(QLatin1String("kundePubs"));
                         if (kunden.isArray()) {
                             for (const QJsonValue &k : kunden.toArray()) {
                                 if (k.isString() && k.toString() != own)
                                     m_customerKeys << k.toString();
                             }
                         }
                         loadMedia(o.value(QLatin1String("medien")));
                         fulfil(promise, m_supporterKey.isEmpty() ? SupportChannel::NoProvider : SupportChannel::Ready);
                     });
    });
    return promise->future();
}

QFuture<std::optional<QString>> SupportChat::supporterKeyFor(const QString &lineKey)
{
    auto promise = startedPromise<std::optional<QString>>();
    whenFinished(m_crypto.publicKey(), this, [this, promise, lineKey](const std::optional<QString> &pub) {
        if (!pub) {
            fulfil(promise, std::optional<QString>());
            return;
        }
        const ChatIdentity id = m_identity.chatIdentity();
        Fields fields{{QStringLiteral("key"), lineKey}};
        if (!id.accountTag.isEmpty())
            fields.append({QStringLiteral("key2"), id.accountTag});
        fields.append({QStringLiteral("pub"), *pub});
        fields.append({QStringLiteral("device"), id.device});
        fields.append({QStringLiteral("token"), id.token});
        QUrl url = endpoint("chat.php");
        url.setQuery(QStringLiteral("do=pubkey"));
        whenFinished(post(url, orderedObject(fields).toJson()), this, [promise](const HttpResponse &r) {
            QJsonObject o;
            fulfil(promise, okReply(r, &o) ? std::optional<QString>(textOrEmpty(o, "supporterPub"))
                                           : std::optional<QString>());
        });
    });
    return promise->future();
}

QFuture<bool> SupportChat::send(const QString &text, const QByteArray *attachmentIn, const QString &name)
{
    auto promise = startedPromise<bool>();
    std::optional<QByteArray> attachment;
    if (attachmentIn)
        attachment = *attachmentIn;
    auto sealAndPost = [this, promise, text, attachment, name]() {
        // A supporter key other than the pinned one is not sealed to until the user took it.
        if (supporterKeyChanged()) {
            fulfil(promise, false);
            return;
        }
        QFuture<std::optional<SealedMessage>> sealing =
            attachment ? m_crypto.encryptWithAttachment(text, *attachment, m_supporterKey, m_customerKeys)
                       : m_crypto.encryptMessage(text, m_supporterKey, m_customerKeys);
        whenFinished(sealing, this, [this, promise, name, withAudio = attachment.has_value()](
                                        const std::optional<SealedMessage> &sealed) {
            if (!sealed) {
                fulfil(promise, false);
                return;
            }
            const ChatIdentity id = m_identity.chatIdentity();
            OrderedJson body = OrderedJson::object();
            body.insert(QStringLiteral("key"), chatKey());
            if (!id.accountTag.isEmpty())
                body.insert(QStringLiteral("key2"), id.accountTag);
            body.insert(QStringLiteral("body"), sealed->body);
            if (withAudio)
                body.insert(QStringLiteral("audio"), sealed->audio);
            body.insert(QStringLiteral("kCust"), sealed->kCust);
            body.insert(QStringLiteral("kSupp"), sealed->kSupp);
            OrderedJson more = OrderedJson::array();
            for (const QString &k : sealed->kMore)
                more.append(k);
            body.insert(QStringLiteral("kMore"), more);
            body.insert(QStringLiteral("name"), name);
            body.insert(QStringLiteral("token"), id.token);
            QUrl url = endpoint("chat.php");
            url.setQuery(QStringLiteral("do=send"));
            whenFinished(post(url, body.toJson()), this, [this, promise](const HttpResponse &r) {
                if (r.ok() || r.status > 0)
                    emit chatActivity();
                fulfil(promise, okReply(r));
            });
        });
    };
    if (!m_supporterKey.isEmpty()) {
        sealAndPost();
    } else {
        whenFinished(exchangeKeys(name), this, [promise, sealAndPost](SupportChannel channel) {
            if (channel != SupportChannel::Ready)
                fulfil(promise, false);
            else
                sealAndPost();
        });
    }
    return promise->future();
}

QFuture<bool> SupportChat::sendText(const QString &text, const QString &name)
{
    return send(text, nullptr, name);
}

QFuture<bool> SupportChat::sendVoice(const VoiceMessage &voice, const QString &name)
{
    const QByteArray container = voice.encode();
    return send(voiceLabel(voice.seconds), &container, name);
}

QFuture<std::optional<QByteArray>> SupportChat::downloadMedium(const ChatMedium &medium)
{
    QString cacheFile;
    if (medium.typ == QLatin1String("video") && !m_config.cacheFolder.isEmpty()) {
        const QString folder = m_config.cacheFolder + QStringLiteral("/haendler");
        if (QDir().mkpath(folder)) {
            cacheFile = folder + QStringLiteral("/m_%1.bin").arg(medium.id);
            QFile f(cacheFile);
            if (f.exists() && f.size() == medium.groesse && f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                if (bytes.size() == medium.groesse)
                    return readyFuture(std::optional<QByteArray>(bytes));
            }
        }
    }
    const ChatIdentity id = m_identity.chatIdentity();
    Fields fields{{QStringLiteral("do"), QStringLiteral("medium")}, {QStringLiteral("id"), QString::number(medium.id)}};
    addIdentity(fields);
    fields.append({QStringLiteral("token"), id.token});
    auto promise = startedPromise<std::optional<QByteArray>>();
    whenFinished(getFields(fields, kMediumReceiveMs), this, [promise, cacheFile](const HttpResponse &r) {
        if (!r.ok() || r.body.isEmpty()) {
            fulfil(promise, std::optional<QByteArray>());
            return;
        }
        if (!cacheFile.isEmpty()) {
            QFile f(cacheFile);
            if (openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Truncate)) {
                f.write(r.body);
                f.flush();
                f.close();
            }
        }
        fulfil(promise, std::optional<QByteArray>(r.body));
    });
    return promise->future();
}

QFuture<void> SupportChat::loadMedia(const QJsonValue &medien)
{
    m_media = ChatMedium::listFromJson(medien);
    QList<ChatMedium> pictures;
    for (const ChatMedium &m : std::as_const(m_media)) {
        if (m.isPictureContact())
            pictures << m;
    }
    auto promise = startedPromise<void>();
    auto images = std::make_shared<QList<ChatMediaImage>>();
    // One picture after another, in list order; a failing one is left out.
    auto next = std::make_shared<std::function<void(int)>>();
    *next = [this, promise, images, pictures, next](int i) {
        if (i >= pictures.size()) {
            m_images = *images;
            emit mediaImagesChanged();
            promise->finish();
            *next = nullptr; // breaks the cycle
            return;
        }
        const ChatMedium medium = pictures.at(i);
        if (m_mediaBytes.contains(medium.id)) {
            images->append({medium.art, m_mediaBytes.value(medium.id)});
            (*next)(i + 1);
            return;
        }
        whenFinished(downloadMedium(medium), this, [this, images, next, medium, i](const std::optional<QByteArray> &sealed) {
            if (!sealed) {
                (*next)(i + 1);
                return;
            }
            whenFinished(m_crypto.decryptMedium(medium.k, *sealed), this,
                         [this, images, next, medium, i](const std::optional<QByteArray> &bytes) {
                             if (bytes) {
                                 m_mediaBytes.insert(medium.id, *bytes);
                                 images->append({medium.art, *bytes});
                             }
                             (*next)(i + 1);
                         });
        });
    };
    (*next)(0);
    return promise->future();
}

QVariantList SupportChat::mediaImagesForView() const
{
    QVariantList list;
    for (const ChatMediaImage &image : m_images) {
        QVariantMap entry;
        entry.insert(QStringLiteral("art"), image.art);
        entry.insert(QStringLiteral("source"), QStringLiteral("data:image;base64,") + QString::fromLatin1(image.bytes.toBase64()));
        list << entry;
    }
    return list;
}

QFuture<std::optional<QString>> SupportChat::linkProvider(const QString &code)
{
    if (!m_settings.hasLine())
        return readyFuture(std::optional<QString>());
    Fields fields;
    addIdentity(fields);
    fields.append({QStringLiteral("code"), code.trimmed()});
    auto promise = startedPromise<std::optional<QString>>();
    whenFinished(post(endpoint("attach.php"), orderedObject(fields).toJson()), this, [promise](const HttpResponse &r) {
        QJsonObject o;
        fulfil(promise, okReply(r, &o) ? std::optional<QString>(textOrEmpty(o, "name")) : std::optional<QString>());
    });
    return promise->future();
}

QFuture<void> SupportChat::registerKeyOnce()
{
    if (!m_settings.hasLine())
        return readyFuture();
    auto promise = startedPromise<void>();
    whenFinished(m_crypto.publicKey(), this, [this, promise](const std::optional<QString> &pub) {
        if (!pub) {
            promise->finish();
            return;
        }
        const QString marker = chatKey().left(12) + QLatin1Char(':') + *pub;
        if (marker == m_settings.device().supportKeyReported) {
            promise->finish();
            return;
        }
        whenFinished(exchangeKeys(m_settings.device().supportName), this, [this, promise, marker](SupportChannel c) {
            if (c != SupportChannel::NoNetwork)
                m_settings.setSupportKeyReported(marker);
            promise->finish();
        });
    });
    return promise->future();
}
